// The builtin variables that ignore the calling instance: the script call's
// arguments, special values, the room and the flow between rooms, score, lives
// and health with their captions, the game's identity and folders, input state,
// time, the current event and the error state. The room's size, backgrounds and
// views are in room_variables.cpp.
#include <cstring>
#include <ctime>

#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "core/value/value_string.h"
#include "core/vm/vm.h"
#include "data/file/file_system.h"
#include "input/io.h"
#include "render/debug/debug_overlay.h"
#include "render/texture/surface.h"
#include "runner/events/action_relative.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/loader/game_data.h"
#include "runner/loader/working_directory.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/room_commands.h"
#include "runner/session/startup.h"
#include "runner/variables/builtin_variables.h"
#include "runner/variables/variable_values.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "stdlib/date_builtins.h"

using namespace builtin_vars;

namespace {

// Numbers passed to PerformEventAll together with EVENT_OTHER: SetLives sends this one, SetHealth
// the next.
constexpr int32_t kEventNoMoreLives = 6;
constexpr int32_t kEventNoMoreHealth = 9;

// ---- Script arguments ------------------------------------------------------------

void SetUndefined(ScriptValue* out) { AnswerValue(out, ScriptValue::Undefined()); }

// Argument N of the running call, or null when the call has fewer.
ScriptValue* Argument(int32_t n) {
    // Args is tested along with the count, so callers need a single null check. With ArgCount 2, n
    // = 1 gives &Args[1] and n = 2 gives null.
    return n >= 0 && n < VMRun.ArgCount && VMRun.Args != nullptr ? &VMRun.Args[n] : nullptr;
}

// N is a template parameter because a getter receives only the instance, an array index and the
// output, so each argumentN row needs a function of its own.
template <int32_t N>
bool GetArgumentN(CInstance*, int32_t arrayIndex, ScriptValue* out) {
    const ScriptValue* argument = Argument(N);
    // A missing argument is no error here, unlike in BuiltinVariable_GetArgument: the read
    // succeeds and yields undefined.
    if (argument == nullptr) {
        SetUndefined(out);
        return true;
    }
    // arrayIndex is passed on as received, so the same call serves a plain argument3 and an
    // element such as argument3[2].
    ScriptValue_ArrayGet(out, argument, arrayIndex);
    return true;
}

template <int32_t N>
bool SetArgumentN(CInstance*, int32_t arrayIndex, const ScriptValue* value) {
    ScriptValue* argument = Argument(N);
    // Answers true although nothing was written, so an assignment to a missing argument counts as
    // handled, not as refused.
    if (argument == nullptr) return true;
    // Writes into the running call's own argument slot, so later reads in that call, through
    // argumentN or argument[N], see the new value.
    ScriptValue_ArraySet(argument, value, arrayIndex);
    return true;
}

bool GetArgumentRelative(CInstance*, int32_t, ScriptValue* out) {
    return AnswerReal(out, Actions.argument_relative ? 1.0 : 0.0);
}

// ---- Special values --------------------------------------------------------------

bool GetDebugMode(CInstance*, int32_t, ScriptValue* out) {
    // The header holds the inverse flag: bit 0 set means disabled, so a field of 0 answers 1 and a
    // field of 1 answers 0. The other bits are masked out.
    return AnswerReal(out, (GameData_Header().debuggerDisabled & 1) == 0 ? 1.0 : 0.0);
}
bool GetPointerInvalid(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue value = ScriptValue::Pointer(nullptr);
    // The value keeps its pointer kind and only the payload becomes -1, which tells it apart from
    // pointer_null.
    value.v64 = -1;
    return AnswerValue(out, value);
}
bool GetPointerNull(CInstance*, int32_t, ScriptValue* out) { return AnswerValue(out, ScriptValue::Pointer(nullptr)); }
bool GetUndefined(CInstance*, int32_t, ScriptValue* out) { return AnswerValue(out, ScriptValue::Undefined()); }
bool GetNull(CInstance*, int32_t, ScriptValue* out) { return AnswerValue(out, ScriptValue::Null()); }

// ---- Room and flow ---------------------------------------------------------------

bool GetRoom(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.RoomIndex); }
// RunVars.RoomIndex is not written here. The rounded index goes to Command_RoomGoto, so assigning
// room is a request for a room change and not a plain store.
bool SetRoom(CInstance*, int32_t, const ScriptValue* value) {
    Command_RoomGoto(Rounded(value));
    return true;
}
bool GetRoomFirst(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Room_First()); }
bool GetRoomLast(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Room_Last()); }

bool GetTransitionKind(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.transition_kind); }
// The assigned value is dropped: whatever a script writes, the message is logged and the kind goes
// back to 0.
bool SetTransitionKind(CInstance*, int32_t, const ScriptValue*) {
    LogConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    RunVars.transition_kind = 0;
    return true;
}
// Reads are a constant 0, and the setter below accepts a write and discards it, so the assignment
// still reports success.
bool GetTransitionSteps(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, 0.0); }
bool SetTransitionSteps(CInstance*, int32_t, const ScriptValue*) { return true; }

// Counts the same active list that GetInstanceId walks, so the useful indices of instance_id run
// from 0 to instance_count - 1. Without a current room the answer is 0.
bool GetInstanceCount(CInstance*, int32_t, ScriptValue* out) {
    return AnswerReal(out, RunVars.Room != nullptr ? RunVars.Room->activeInstances.count : 0);
}
// The id of the i-th instance of the active list; -4 (noone) outside it.
bool GetInstanceId(CInstance*, int32_t index, ScriptValue* out) {
    const CInstanceList* list = RunVars.Room != nullptr ? &RunVars.Room->activeInstances : nullptr;
    if (list == nullptr || index < 0 || index >= list->count) return AnswerReal(out, SELECTOR_NOONE);
    const CInstance* instance = list->first;
    // The list is linked, so the cost grows with the index: index 2 takes two steps from first,
    // and a script loop over all ids is quadratic. The null test ends the walk early if the chain
    // is shorter than count, and the answer is then SELECTOR_NOONE.
    for (int32_t i = 0; i < index && instance != nullptr; ++i) instance = instance->next;
    return AnswerReal(out, instance != nullptr ? instance->id : SELECTOR_NOONE);
}

// ---- Score, lives and health -----------------------------------------------------

bool GetScore(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.score); }
// Score is stored rounded and raises no event at any value, unlike lives and health.
bool SetScore(CInstance*, int32_t, const ScriptValue* value) {
    RunVars.score = Rounded(value);
    return true;
}

bool GetLives(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.lives); }
bool SetLives(CInstance*, int32_t, const ScriptValue* value) {
    const int32_t old = RunVars.lives;
    RunVars.lives = Rounded(value);
    // Raised only on the crossing: going from 1 to 0 performs the event, going from 0 to -1 does
    // not. The new value is stored beforehand, so the event's code already reads it.
    if (old > 0 && RunVars.lives < 1) PerformEventAll(EVENT_OTHER, kEventNoMoreLives);
    return true;
}

bool GetHealth(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.health); }
bool SetHealth(CInstance*, int32_t, const ScriptValue* value) {
    const double old = RunVars.health;
    RunVars.health = Number(value);
    // Health is a double, so the limit is 0 itself, not 1 as for lives: 0.5 to 0.25 raises
    // nothing, while 0.25 to 0 or to -5 performs the event. A further drop from there does not
    // repeat it.
    if (old > 0.0 && RunVars.health <= 0.0) PerformEventAll(EVENT_OTHER, kEventNoMoreHealth);
    return true;
}

// The member pointer is fixed at compile time, so one body serves show_score, show_lives and
// show_health while every row still gets a plain function without extra parameters.
template <bool RunGameValues::*Flag>
bool GetShowFlag(CInstance*, int32_t, ScriptValue* out) {
    return AnswerReal(out, RunVars.*Flag ? 1.0 : 0.0);
}
template <bool RunGameValues::*Flag>
bool SetShowFlag(CInstance*, int32_t, const ScriptValue* value) {
    RunVars.*Flag = RoundedAboveHalf(value);
    // Only show_score marks the caption as changed, and it does so even when the flag keeps its
    // old value; the other two flags leave CaptionChanged alone.
    if (Flag == &RunGameValues::show_score) RunVars.CaptionChanged = true;
    return true;
}

// A kept text of a string value: the value's own record (shared); any other
// value keeps its text form.
SharedString* TextRecordOf(const ScriptValue* value) {
    // The kind is tested before str is read, since other kinds keep something else in the value.
    // The reference added here belongs to the caller, who must store it or give it back.
    if (value->Kind() == KIND_STRING && value->str != nullptr) {
        value->str->Inc();
        return value->str;
    }
    // The text form is a temporary owned by this function: it is freed once the record has been
    // made from it. A null text turns into an empty one.
    char* text = ScriptValue_ToNewText(value);
    SharedString* record = SharedString::New(text != nullptr ? text : "");
    MEM_FREE(text);
    return record;
}

template <SharedString* RunGameValues::*Caption>
bool GetCaption(CInstance*, int32_t, ScriptValue* out) {
    SharedString* caption = RunVars.*Caption;
    if (caption == nullptr) return AnswerString(out, "");
    // Freeing out may drop a reference to this very record, but RunVars still holds its own, so
    // the record survives until Inc. The fields are then filled in by hand so that the value
    // shares the record.
    ScriptValue_Free(out);
    caption->Inc();
    out->str = caption;
    out->flags = 0;
    out->kind = KIND_STRING;
    return true;
}
template <SharedString* RunGameValues::*Caption>
bool SetCaption(CInstance*, int32_t, const ScriptValue* value) {
    // Must come before the release. In caption_score = caption_score the new and the old record
    // are the same, and the extra reference keeps it alive while the old one is dropped.
    SharedString* record = TextRecordOf(value);
    SharedString_Release(RunVars.*Caption);
    // RunVars takes over the reference that TextRecordOf handed out, so no Dec follows, unlike in
    // SetErrorLast.
    RunVars.*Caption = record;
    return true;
}

// ---- Game identity and folders ---------------------------------------------------

bool GetGameId(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.game_id); }
bool GetGameGuid(CInstance*, int32_t, ScriptValue* out) { return AnswerString(out, ""); }
bool GetGameDisplayName(CInstance*, int32_t, ScriptValue* out) {
    return AnswerString(out, GameData_Header().displayName);
}
bool GetGameProjectName(CInstance*, int32_t, ScriptValue* out) {
    return AnswerString(out, GameData_Header().projectName);
}
bool GetGameSaveId(CInstance*, int32_t, ScriptValue* out) { return AnswerString(out, GetSavePrePend()); }
bool GetWorkingDirectory(CInstance*, int32_t, ScriptValue* out) { return AnswerString(out, WorkingDirectory_Get()); }
bool GetTempDirectory(CInstance*, int32_t, ScriptValue* out) { return AnswerString(out, TempDirectory_Get()); }
// The program's folder without a trailing separator.
bool GetProgramDirectory(CInstance*, int32_t, ScriptValue* out) {
    const char* path = GetProgramPath();
    const char* slash = std::strrchr(path, '/');
    // A backslash is looked for only when the path has no forward slash at all. For
    // /opt/game/runner the last slash is at offset 9, which gives /opt/game.
    if (slash == nullptr) slash = std::strrchr(path, '\\');
    // Without a separator the length is 0 and the answer is an empty text. A path like /runner,
    // whose only slash comes first, ends the same way.
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - path) : 0;
    // The value adopts the duplicated range as its own text, so there is nothing to free here.
    ScriptValue_AdoptString(out, String_DupRange(path, length), static_cast<int32_t>(length));
    return true;
}

// ---- Input -----------------------------------------------------------------------

bool GetMouseX(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Dispatch_MouseRoomX()); }
bool GetMouseY(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Dispatch_MouseRoomY()); }
bool GetMouseButton(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, IO_GetCurrentButton(0)); }
bool SetMouseButton(CInstance*, int32_t, const ScriptValue* value) {
    IO_SetCurrentButton(Rounded(value), 0);
    return true;
}
bool GetMouseLastButton(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, IO_GetLastButton(0)); }
bool SetMouseLastButton(CInstance*, int32_t, const ScriptValue* value) {
    IO_SetLastButton(Rounded(value), 0);
    return true;
}
bool GetKeyboardKey(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, IO_GetCurrentKey()); }
bool SetKeyboardKey(CInstance*, int32_t, const ScriptValue* value) {
    IO_SetCurrentKey(Rounded(value));
    return true;
}
bool GetKeyboardLastKey(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, IO_GetLastKey()); }
bool SetKeyboardLastKey(CInstance*, int32_t, const ScriptValue* value) {
    IO_SetLastKey(Rounded(value));
    return true;
}
bool GetKeyboardLastChar(CInstance*, int32_t, ScriptValue* out) {
    // A 16-bit unit, the form SetKeyboardLastChar stores, takes at most three bytes in UTF-8,
    // which leaves the fourth for the terminator.
    char text[4];
    char* cursor = text;
    // The encoder moves the cursor past the bytes it wrote, so the terminator lands directly
    // behind them whatever the length.
    UTF8_Encode(&cursor, IO_GetLastChar());
    *cursor = '\0';
    return AnswerString(out, text);
}
// The first byte of a string's text, sign-extended as the character handler's units
// are; other values change nothing.
bool SetKeyboardLastChar(CInstance*, int32_t, const ScriptValue* value) {
    if (const char* text = ScriptValue_GetString(value)) {
        // Going through signed char fills the upper byte with the sign bit: 0x41 stays 0x0041, but
        // 0xE9 becomes 0xFFE9. For an empty text the first byte is its terminator, so 0 is stored.
        IO_SetLastChar(static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[0]))));
    }
    return true;
}
bool GetKeyboardString(CInstance*, int32_t, ScriptValue* out) { return AnswerString(out, IO_GetKeyboardString()); }
bool SetKeyboardString(CInstance*, int32_t, const ScriptValue* value) {
    IO_SetKeyboardString(ScriptValue_GetString(value));
    return true;
}
bool GetCursorSprite(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.cursor_sprite); }
bool SetCursorSprite(CInstance*, int32_t, const ScriptValue* value) {
    RunVars.cursor_sprite = Rounded(value);
    return true;
}

// ---- Time ------------------------------------------------------------------------

bool GetFps(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.fps); }
// The debug overlay measures it, whether it is shown or not.
bool GetFpsReal(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Debug_FrameRate()); }
bool GetCurrentTime(CInstance*, int32_t, ScriptValue* out) {
    // The division runs before the conversion to double, so the part below a millisecond is
    // dropped: 1234999 microseconds answer 1234.
    return AnswerReal(out, static_cast<double>(Timing_GetMicroseconds() / 1000));
}

// One calendar field of the current time; 0 when the time cannot be broken down.
enum class DatePart { Year, Month, Day, Weekday, Hour, Minute, Second };
// Every read fetches the time again, so current_minute and current_second read one after the other
// may belong to different moments, for example on either side of a full minute.
template <DatePart Part>
bool GetDatePart(CInstance*, int32_t, ScriptValue* out) {
    const std::tm& now = *Date_GetCurrentTime();
    switch (Part) {
        case DatePart::Year:
            // tm_year counts from 1900, so 124 answers 2024.
            return AnswerReal(out, now.tm_year + 1900.0);
        case DatePart::Month:
            // tm_mon runs from 0 to 11, so January answers 1 and December 12.
            return AnswerReal(out, now.tm_mon + 1);
        case DatePart::Day:
            return AnswerReal(out, now.tm_mday);
        case DatePart::Weekday:
            // tm_wday starts at 0 for Sunday and is passed on unshifted, so Saturday answers 6.
            return AnswerReal(out, now.tm_wday);
        case DatePart::Hour:
            return AnswerReal(out, now.tm_hour);
        case DatePart::Minute:
            return AnswerReal(out, now.tm_min);
        case DatePart::Second:
            return AnswerReal(out, now.tm_sec);
    }
    // Reached by none of the enumerators, as each has a case that returns.
    return false;
}

// ---- Events and errors -----------------------------------------------------------

template <int32_t CurrentEventState::*Field>
bool GetEventField(CInstance*, int32_t, ScriptValue* out) {
    // Field selects the member of the shared CurrentEvent, so the answer is whatever event is
    // recorded there at the moment of the read.
    return AnswerReal(out, CurrentEvent.*Field);
}
bool GetSecureMode(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, 0.0); }
bool GetErrorOccurred(CInstance*, int32_t, ScriptValue* out) {
    return AnswerReal(out, RuntimeError.Occurred ? 1.0 : 0.0);
}
bool SetErrorOccurred(CInstance*, int32_t, const ScriptValue* value) {
    // The limit is 0.5 inclusive: 0.4 and negative numbers clear the flag, 0.5 and 1 set it.
    RuntimeError.Occurred = Number(value) >= 0.5;
    return true;
}
bool GetErrorLast(CInstance*, int32_t, ScriptValue* out) {
    const SharedString* text = Error_GetLastText();
    // With no last text kept, the script reads an empty string and not undefined.
    return AnswerString(out, text != nullptr ? text->text : "");
}
bool SetErrorLast(CInstance*, int32_t, const ScriptValue* value) {
    SharedString* record = TextRecordOf(value);
    Error_SetLastText(record);
    // Gives back the reference from TextRecordOf. Error_SetLastText therefore needs a reference of
    // its own if it keeps the record beyond this point.
    record->Dec();
    return true;
}
bool GetApplicationSurface(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Surface_ApplicationId()); }

}  // namespace

// Here the array index picks the argument itself, whereas in GetArgumentN it picks an element
// inside an argument that N has already chosen.
bool BuiltinVariable_GetArgument(CInstance*, int32_t arrayIndex, ScriptValue* out) {
    const ScriptValue* argument = Argument(arrayIndex);
    if (argument == nullptr) {
        Error_Fatal("%s", "illegal access of argument, argument is not provided to script");
        // Gives out a definite value in case Error_Fatal returns.
        SetUndefined(out);
        return true;
    }
    ScriptValue_Free(out);
    ScriptValue_Copy(out, argument);
    return true;
}

bool BuiltinVariable_SetArgument(CInstance*, int32_t arrayIndex, const ScriptValue* value) {
    // Both -1 and 16 turn into 0 and so write argument 0, where the getter would treat -1 as an
    // illegal access. Index 5 stays 5 and takes effect only in a call with at least 6 arguments.
    const int32_t n = arrayIndex < 0 || arrayIndex > 15 ? 0 : arrayIndex;
    // ARRAY_INDEX_NONE replaces the argument as a whole, because the script's index was already
    // used up in choosing the argument.
    if (ScriptValue* argument = Argument(n)) ScriptValue_ArraySet(argument, value, ARRAY_INDEX_NONE);
    return true;
}

// The count is not capped at 16. In a call with 20 arguments, argument[19] reads the last one,
// although only the first 16 have names of their own.
bool BuiltinVariable_GetArgumentCount(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, VMRun.ArgCount); }

// Inserting, removing or moving a row shifts the id of every variable registered after it, the
// room and state tables included. With 84 instance variables ahead, argument0 in row 2 gets id 86.
// On the argumentN rows the last field must equal the template argument, since RegisterTable marks
// the variable with it; argument itself keeps -1, as its index is known only at run time.
const BuiltinVariableDef kGlobalVariables[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", BuiltinVariable_GetArgument, BuiltinVariable_SetArgument},
    {"argument0", GetArgumentN<0>, SetArgumentN<0>, 0},
    {"argument1", GetArgumentN<1>, SetArgumentN<1>, 1},
    {"argument2", GetArgumentN<2>, SetArgumentN<2>, 2},
    {"argument3", GetArgumentN<3>, SetArgumentN<3>, 3},
    {"argument4", GetArgumentN<4>, SetArgumentN<4>, 4},
    {"argument5", GetArgumentN<5>, SetArgumentN<5>, 5},
    {"argument6", GetArgumentN<6>, SetArgumentN<6>, 6},
    {"argument7", GetArgumentN<7>, SetArgumentN<7>, 7},
    {"argument8", GetArgumentN<8>, SetArgumentN<8>, 8},
    {"argument9", GetArgumentN<9>, SetArgumentN<9>, 9},
    {"argument10", GetArgumentN<10>, SetArgumentN<10>, 10},
    {"argument11", GetArgumentN<11>, SetArgumentN<11>, 11},
    {"argument12", GetArgumentN<12>, SetArgumentN<12>, 12},
    {"argument13", GetArgumentN<13>, SetArgumentN<13>, 13},
    {"argument14", GetArgumentN<14>, SetArgumentN<14>, 14},
    {"argument15", GetArgumentN<15>, SetArgumentN<15>, 15},
    {"argument_count", BuiltinVariable_GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"null", GetNull, nullptr},
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetTransitionSteps, SetTransitionSteps},
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"game_id", GetGameId, nullptr},
    {"game_guid", GetGameGuid, nullptr},
    {"game_display_name", GetGameDisplayName, nullptr},
    {"game_project_name", GetGameProjectName, nullptr},
    {"game_save_id", GetGameSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
};
// Computed beside the array because the header declares it without a size, so sizeof would not
// work elsewhere. A new row is counted without a second edit.
const int32_t kGlobalVariableCount = static_cast<int32_t>(sizeof kGlobalVariables / sizeof kGlobalVariables[0]);

// These rows follow the room table, so their ids also depend on how long that table and
// kGlobalVariables are. Where a row names a RunGameValues member, getter and setter must name the
// same one, or a script would write one field and read back another.
const BuiltinVariableDef kStateVariables[] = {
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", GetMouseButton, SetMouseButton},
    {"mouse_lastbutton", GetMouseLastButton, SetMouseLastButton},
    {"keyboard_key", GetKeyboardKey, SetKeyboardKey},
    {"keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey},
    {"keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"show_score", GetShowFlag<&RunGameValues::show_score>, SetShowFlag<&RunGameValues::show_score>},
    {"show_lives", GetShowFlag<&RunGameValues::show_lives>, SetShowFlag<&RunGameValues::show_lives>},
    {"show_health", GetShowFlag<&RunGameValues::show_health>, SetShowFlag<&RunGameValues::show_health>},
    {"caption_score", GetCaption<&RunGameValues::caption_score>, SetCaption<&RunGameValues::caption_score>},
    {"caption_lives", GetCaption<&RunGameValues::caption_lives>, SetCaption<&RunGameValues::caption_lives>},
    {"caption_health", GetCaption<&RunGameValues::caption_health>, SetCaption<&RunGameValues::caption_health>},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDatePart<DatePart::Year>, nullptr},
    {"current_month", GetDatePart<DatePart::Month>, nullptr},
    {"current_day", GetDatePart<DatePart::Day>, nullptr},
    {"current_weekday", GetDatePart<DatePart::Weekday>, nullptr},
    {"current_hour", GetDatePart<DatePart::Hour>, nullptr},
    {"current_minute", GetDatePart<DatePart::Minute>, nullptr},
    {"current_second", GetDatePart<DatePart::Second>, nullptr},
    {"event_type", GetEventField<&CurrentEventState::event_type>, nullptr},
    {"event_number", GetEventField<&CurrentEventState::event_number>, nullptr},
    {"event_object", GetEventField<&CurrentEventState::event_object>, nullptr},
    {"event_action", GetEventField<&CurrentEventState::event_action>, nullptr},
    {"secure_mode", GetSecureMode, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", GetApplicationSurface, nullptr},
};
// RegisterTable receives only a pointer and this count, so the count must stay tied to the array
// above.
const int32_t kStateVariableCount = static_cast<int32_t>(sizeof kStateVariables / sizeof kStateVariables[0]);
