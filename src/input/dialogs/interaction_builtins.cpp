// The interaction group's builtins (interaction_builtins.h).
#include "input/dialogs/interaction_builtins.h"

#include <cstdlib>
#include <string>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "input/dialogs/dialogs.h"
#include "input/io.h"
#include "input/keyboard_builtins.h"
#include "net/debugger.h"
#include "platform/window/window.h"
#include "render/d3d/d3d_primitives.h"
#include "render/window/graphics_window.h"

namespace {

// Wraps the pointer-style setter so that the builtins, which receive their result by reference,
// can write it in one short call.
inline void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
// F_GetString and ChooserResult pass the buffer of a local std::string, so the text has to be
// taken over before this call returns.
inline void SetText(ScriptValue& result, const char* text) { ScriptValue_NewString(&result, text); }

// Title for the question, input and async message dialogs. A window without a caption gives an
// empty string here, so the dialog calls get a non-null title.
const char* Caption() {
    const char* caption = Window_Caption();
    return caption != nullptr ? caption : "";
}

// An argument of any kind as the dialogs show it: its text form with '#' as a
// line break and "\#" as '#'.
std::string DialogText(const ScriptValue* args, int32_t index) {
    // The text is a fresh heap block owned by this function. It has to be released with MEM_FREE,
    // which is why the result is copied into a std::string first.
    char* text = ScriptValue_ToNewText(&args[index]);
    // Rewrites the buffer in place, so it has to run before the copy is taken.
    String_HashToNewline(text);
    std::string out(text);
    MEM_FREE(text);
    return out;
}

// Turns a null argument text into "", because callers build a std::string from the result and
// constructing one from a null pointer is undefined. Unlike DialogText, it leaves '#' as it
// stands.
const char* StringArg(const ScriptValue* args, int32_t index) {
    const char* text = ZQGS(args, index);
    return text != nullptr ? text : "";
}

// The window's message pump (the frame loop's, which also notices a quit).
void PumpMessages() {
    // An installed hook takes over the pumping completely; the platform pump below is the fallback
    // when there is none.
    if (VM_ServiceHooks().processMessages != nullptr) {
        VM_ServiceHooks().processMessages();
    } else if (!PlatformEvents_Pump()) {
        // The platform pump returned false, so the run flag is cleared here. The function still
        // returns normally, and the calling builtin finishes its work.
        RunFlags.Running = false;
    }
}

// ---- Splash screens ------------------------------------------------------------------

struct SplashSettings {
    // These initialisers are also the reset state: Interaction_ResetSplash assigns a newly built
    // SplashSettings, so a new member needs a sensible default here.
    std::string caption;
    // The on/off settings are plain bool members because F_SplashSetFlag addresses them through a
    // pointer to a bool member. A further flag needs a member here and a row in the table.
    bool fullscreen = false, adapt = false, border = false, top = false, main = false, cursor = false;
    bool interrupt = false, stopKey = false, stopMouse = false;
    int32_t width = 0, height = 0, colour = 0;
    // Starts at 1.0 while the other numbers start at 0.
    double scale = 1.0;
} g_splash;

void F_SplashSetCaption(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The assignment copies the text, so the setting does not depend on the argument's lifetime.
    g_splash.caption = StringArg(args, 0);
}

// One setter body serves the boolean settings. The member is chosen at compile time, which gives
// each table row a separate function with the ordinary builtin signature. The splash_set_top row,
// for example, instantiates it with &SplashSettings::top and so writes g_splash.top.
template <bool SplashSettings::*Flag>
void F_SplashSetFlag(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_splash.*Flag = ZQGB(args, 0);
}

// Both numbers are stored as given, without a range check, so zero and negative sizes are kept
// too.
void F_SplashSetSize(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_splash.width = ZQGI32(args, 0);
    g_splash.height = ZQGI32(args, 1);
}

// Writes the same field that show_text sets from its third argument, so whichever ran last decides
// the colour.
void F_SplashSetColor(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_splash.colour = ZQGI32(args, 0);
}

// Read as a real, so fractional scales such as 0.5 keep their value.
void F_SplashSetScale(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_splash.scale = ZQGR(args, 0);
}

// A failure is reported with the abort flag false, the same flag show_error passes on from its
// script. Input is cleared after a successful show and also when the report returns. The image and
// text variants below follow the same pattern.
void ShowVideo() {
    if (!Splash_ShowVideo()) ReportRuntimeError("Video file not found (or name too long).", false);
    IO_Clear();
}
void ShowImage() {
    if (!Splash_ShowImage()) ReportRuntimeError("Image file not found.", false);
    IO_Clear();
}
void ShowText() {
    if (!Splash_ShowText()) ReportRuntimeError("Text file not found.", false);
    IO_Clear();
}

void F_SplashShowVideo(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    (void)ZQGS(args, 0);
    (void)ZQGB(args, 1);
    ShowVideo();
}
void F_SplashShowImage(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    (void)ZQGS(args, 0);
    (void)ZQGI32(args, 1);
    ShowImage();
}
void F_SplashShowText(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    (void)ZQGS(args, 0);
    (void)ZQGI32(args, 1);
    ShowText();
}
void F_ShowImage(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    (void)ZQGS(args, 0);
    // The flag goes into the shared splash settings and outlasts this call. It stays until
    // splash_set_fullscreen, another show_* call with this argument or a reset replaces it.
    g_splash.fullscreen = ZQGB(args, 1);
    (void)ZQGI32(args, 2);
    ShowImage();
}
void F_ShowVideo(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    (void)ZQGS(args, 0);
    // Set before ShowVideo runs, and kept afterwards as in F_ShowImage.
    g_splash.fullscreen = ZQGB(args, 1);
    (void)ZQGB(args, 2);
    ShowVideo();
}
void F_ShowText(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    (void)ZQGS(args, 0);
    g_splash.fullscreen = ZQGB(args, 1);
    // The third argument replaces the colour from splash_set_color, and the new value remains
    // after the text has been shown.
    g_splash.colour = ZQGI32(args, 2);
    (void)ZQGI32(args, 3);
    ShowText();
}

// ---- Errors, information, the message styling family ---------------------------------------

void F_ShowError(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Copied into a local string before the second argument is read, so no borrowed pointer is
    // held across that call.
    const std::string message = StringArg(args, 0);
    // Passed on unchanged: true asks for the error to end the run, false reports it and lets the
    // script go on.
    const bool abort = ZQGB(args, 1);
    ReportRuntimeError(message.c_str(), abort);
}

// Writes a console line and clears input; the script's result is not touched. The row registers it
// with no arguments.
void F_ShowInfo(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("show_info(str) not supported\n");
    IO_Clear();
}

void F_LoadInfo(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("load_info(str) not supported\n");
    // The script receives 0 whatever it passed.
    SetReal(result, 0.0);
}

void F_ShowMessageExt(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("show_message_ext(str,but1,but2,but3) not impleneted\n");
    // The fixed answer here is 1, while the menu builtins below answer 0, so a script that
    // branches on the result takes the branch for 1.
    SetReal(result, 1.0);
    IO_Clear();
}

// The styling family logs its line and ignores its arguments.
template <const char* Line>
void F_LogOnly(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The line goes through "%s" rather than serving as the format itself, so a percent sign in a
    // message would be printed and not interpreted.
    MessageConsole->Output("%s", Line);
}
// These lines are named arrays because a string literal cannot be a template argument, while the
// address of an array with static storage can. Each array selects its own instance of F_LogOnly in
// the table.
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";

void F_ShowMenu(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("show_menu(str,default) not implemented.\n");
    // The default given by the script is not consulted: show_menu answers 0 even when another
    // default was passed.
    SetReal(result, 0.0);
    IO_Clear();
}
void F_ShowMenuPos(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("show_menu_pos(X,Y,str,default) not implemented.\n");
    SetReal(result, 0.0);
    IO_Clear();
}
void F_GetColor(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("get_color(def) is not implemented\n");
    SetReal(result, 0.0);
    IO_Clear();
}
void F_GetDirectory(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("get_directory(dname) not implemented.\n");
    // Answers with an empty string, the same value a cancelled file chooser gives, so scripts can
    // test both alike.
    SetText(result, "");
    IO_Clear();
}
void F_GetDirectoryAlt(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    MessageConsole->Output("get_directory_alt(capt,root) not implemented.\n");
    SetText(result, "");
    IO_Clear();
}

// Messages are pumped before the clear, so input still waiting in the queue is taken in and then
// wiped. In the reverse order that input would arrive after the clear and survive it.
void F_IoClear(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    PumpMessages();
    IO_Clear();
}
// Pumps without clearing, so the input that arrives stays visible to the script.
void F_IoHandle(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { PumpMessages(); }
// Accepts its argument so that scripts calling it still run; it has no effect and leaves the
// result alone.
void F_BrowserInputCapture(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// ---- Dialogs ---------------------------------------------------------------------------

// While a modal dialog holds the main thread, a connected debugger is answered from
// the debugger's service thread.
class DebuggerServiceDuringDialog {
public:
    // The connection is sampled once and remembered, so the destructor's choice matches what the
    // constructor did even if the debugger connects or disconnects while the dialog is open.
    DebuggerServiceDuringDialog() : on_(Debug_IsConnected()) {
        if (on_) Debug_StartThread();
    }
    // Runs at the end of the enclosing block, so the thread is also stopped if the dialog call
    // leaves by an exception.
    ~DebuggerServiceDuringDialog() {
        if (on_) Debug_StopThread();
    }
    // A copy would carry the same flag and stop the thread a second time, so copying is ruled out.
    DebuggerServiceDuringDialog(const DebuggerServiceDuringDialog&) = delete;
    DebuggerServiceDuringDialog& operator=(const DebuggerServiceDuringDialog&) = delete;

private:
    // True if this object started the service thread and therefore has to stop it.
    bool on_;
};

void F_ShowMessage(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string text = DialogText(args, 0);
    {
        // The inner block limits the service to the modal call: it starts just before the dialog
        // opens and ends before input is cleared. The other modal builtins below use the same
        // shape.
        DebuggerServiceDuringDialog service;
        ShowMessage(text.c_str());
    }
    // Clears input once the dialog has closed, so keys or clicks used to dismiss it do not reach
    // the game.
    IO_Clear();
}

void F_ShowQuestion(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string text = DialogText(args, 0);
    bool yes = false;
    {
        DebuggerServiceDuringDialog service;
        yes = Dialog_Question(Caption(), text.c_str());
    }
    // The answer becomes 1 for yes and 0 for everything else, closing the dialog without an answer
    // included if that returns false.
    SetReal(result, yes ? 1.0 : 0.0);
    IO_Clear();
}

void F_GetString(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The prompt keeps its '#' characters, while the default goes through DialogText, which
    // converts them and also accepts an argument of another kind, such as a number.
    const std::string prompt = StringArg(args, 0);
    const std::string defaultText = DialogText(args, 1);
    std::string answer;
    bool given = false;
    {
        DebuggerServiceDuringDialog service;
        given = Dialog_InputQuery(Caption(), prompt.c_str(), defaultText.c_str(), &answer);
    }
    // Anything the dialog left in the buffer is dropped on cancel, so the script sees an empty
    // string. It cannot tell this from an empty answer that was confirmed.
    if (!given) answer.clear();
    SetText(result, answer.c_str());
    IO_Clear();
}

void F_GetInteger(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string prompt = StringArg(args, 0);
    const std::string defaultText = DialogText(args, 1);
    std::string answer;
    bool given = false;
    {
        DebuggerServiceDuringDialog service;
        given = Dialog_InputQuery(Caption(), prompt.c_str(), defaultText.c_str(), &answer);
    }
    // Cancelled: the result is left undefined.
    if (given) {
        // Reads the leading number and ignores the rest: "12abc" gives 12, while "abc" and an
        // empty answer give 0. Nothing is rounded, so "3.7" stays 3.7.
        SetReal(result, std::strtod(answer.c_str(), nullptr));
    }
    IO_Clear();
}

// The script receives the number returned by Dialog_ShowMessageAsync. No debugger service is
// started around the call, unlike in the modal F_ShowMessage.
void F_ShowMessageAsync(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string text = DialogText(args, 0);
    SetReal(result, Dialog_ShowMessageAsync(Caption(), text.c_str()));
    IO_Clear();
}

void F_ShowQuestionAsync(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string text = DialogText(args, 0);
    SetReal(result, Dialog_ShowQuestionAsync(Caption(), text.c_str()));
    IO_Clear();
}

// Also registered as get_integer_async, so the request is the same for both names and no
// conversion to a number happens here. Input is not cleared, unlike in the two async builtins
// above.
void F_GetStringAsync(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string prompt = StringArg(args, 0);
    const std::string defaultText = DialogText(args, 1);
    SetReal(result, Dialog_GetStringAsync(Caption(), prompt.c_str(), defaultText.c_str()));
}

void F_GetLoginAsync(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string user = StringArg(args, 0);
    (void)ZQGS(args, 1);  // the password is never prefilled
    SetReal(result, Dialog_LoginAsync(user.c_str(), nullptr));
}

// Shared end of the four file choosers. The two-argument builtins pass null for folder and title,
// while the _ext ones pass strings that may be empty but are not null.
void ChooserResult(ScriptValue& result, bool save, const char* filter, const char* name, const char* folder,
                   const char* title) {
    std::string path;
    const bool chosen = save ? Dialog_GetSaveFileName(filter, name, folder, title, &path)
                             : Dialog_GetOpenFileName(filter, name, folder, title, &path);
    // The path is used only after a confirmed choice; a cancelled chooser gives the script an
    // empty string.
    SetText(result, chosen ? path.c_str() : "");
    IO_Clear();
}

void F_GetOpenFilename(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Local copies keep both texts alive while the chooser is open.
    const std::string filter = StringArg(args, 0), name = StringArg(args, 1);
    ChooserResult(result, false, filter.c_str(), name.c_str(), nullptr, nullptr);
}
void F_GetSaveFilename(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string filter = StringArg(args, 0), name = StringArg(args, 1);
    ChooserResult(result, true, filter.c_str(), name.c_str(), nullptr, nullptr);
}
void F_GetOpenFilenameExt(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string filter = StringArg(args, 0), name = StringArg(args, 1);
    const std::string folder = StringArg(args, 2), title = StringArg(args, 3);
    ChooserResult(result, false, filter.c_str(), name.c_str(), folder.c_str(), title.c_str());
}
void F_GetSaveFilenameExt(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string filter = StringArg(args, 0), name = StringArg(args, 1);
    const std::string folder = StringArg(args, 2), title = StringArg(args, 3);
    ChooserResult(result, true, filter.c_str(), name.c_str(), folder.c_str(), title.c_str());
}

}  // namespace

// Each row's count has to cover the highest argument index its function reads: F_ShowText reads
// args[3], so its row says 4. The header's extern declaration gives this const array external
// linkage; without it the array would be private to this unit.
const BuiltinFunctionDef kInteractionFunctions[] = {
    {"splash_set_caption", F_SplashSetCaption, 1},
    {"splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullscreen>, 1},
    {"splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1},
    {"splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1},
    {"splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1},
    {"splash_set_main", F_SplashSetFlag<&SplashSettings::main>, 1},
    {"splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1},
    {"splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1},
    {"splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1},
    {"splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1},
    {"splash_set_size", F_SplashSetSize, 2},
    {"splash_set_color", F_SplashSetColor, 1},
    {"splash_set_scale", F_SplashSetScale, 1},
    {"splash_show_video", F_SplashShowVideo, 2},
    {"splash_show_image", F_SplashShowImage, 2},
    {"splash_show_text", F_SplashShowText, 2},
    {"show_image", F_ShowImage, 3},
    {"show_video", F_ShowVideo, 3},
    {"show_text", F_ShowText, 4},
    {"show_error", F_ShowError, 2},
    {"show_info", F_ShowInfo, 0},
    {"load_info", F_LoadInfo, 1},
    {"show_message_ext", F_ShowMessageExt, 4},
    {"message_background", F_LogOnly<kMessageBackground>, 1},
    {"message_button", F_LogOnly<kMessageButton>, 1},
    {"message_text_font", F_LogOnly<kMessageTextFont>, 4},
    {"message_button_font", F_LogOnly<kMessageButtonFont>, 4},
    {"message_input_font", F_LogOnly<kMessageInputFont>, 4},
    {"message_alpha", F_LogOnly<kMessageAlpha>, 1},
    {"message_mouse_color", F_LogOnly<kMessageMouseColor>, 1},
    {"message_input_color", F_LogOnly<kMessageInputColor>, 1},
    {"message_position", F_LogOnly<kMessagePosition>, 2},
    {"message_size", F_LogOnly<kMessageSize>, 2},
    {"message_caption", F_LogOnly<kMessageCaption>, 2},
    {"show_menu", F_ShowMenu, 2},
    {"show_menu_pos", F_ShowMenuPos, 4},
    {"get_color", F_GetColor, 1},
    {"get_directory", F_GetDirectory, 1},
    {"get_directory_alt", F_GetDirectoryAlt, 2},
    {"io_clear", F_IoClear, 0},
    {"io_handle", F_IoHandle, 0},
    {"browser_input_capture", F_BrowserInputCapture, 1},
};
// Computed here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere.
const int32_t kInteractionFunctionCount =
    static_cast<int32_t>(sizeof kInteractionFunctions / sizeof kInteractionFunctions[0]);

// get_string_async and get_integer_async share one function, so a change to F_GetStringAsync
// affects both names.
const BuiltinFunctionDef kDialogFunctions[] = {
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_open_filename", F_GetOpenFilename, 2},
    {"get_save_filename", F_GetSaveFilename, 2},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
};
const int32_t kDialogFunctionCount = static_cast<int32_t>(sizeof kDialogFunctions / sizeof kDialogFunctions[0]);

// Adds the tables in the order the header documents. The keyboard table is defined in another
// unit, so it is handed over together with its count.
void InitInteractionFunctions() {
    Function_AddTable(kInteractionFunctions);
    Function_AddTable(BuiltinFunctionTable{kKeyboardMouseFunctions, kKeyboardMouseFunctionCount});
    Function_AddTable(kDialogFunctions);
}

// Replaces the whole struct at once: the caption becomes empty, the flags false, the sizes and
// colour 0 and the scale 1.0.
void Interaction_ResetSplash() { g_splash = SplashSettings{}; }
