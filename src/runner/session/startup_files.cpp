// The start-up's dealings with the platform: window events, the program's paths,
// the '@' expansion of the working folder, the "-headless" crash handlers and the
// splash file.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <initializer_list>

#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "core/vm/vm_quit.h"
#include "draw/overlay/debug_panel.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "runner/session/command_line.h"
#include "runner/session/startup.h"

namespace {

constexpr size_t kPathCapacity = 2048;

// The cached paths (managed texts, null until asked for or set).
struct StartupPaths {
    char* programPath = nullptr;
    char* gameFolder = nullptr;
    char* savePrePend = nullptr;
    char* saveFolderName = nullptr;
};
StartupPaths g_paths;

// The splash image, read at its first frame and freed after the last.
struct SplashImage {
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    bool tried = false;
    int32_t texture = -1;
};
SplashImage g_splash;

bool g_quitRequested = false;

void ReplaceText(char*& slot, const char* value) {
    MEM_FREE(slot);
    slot = value != nullptr ? String_Dup(value) : nullptr;
}

// A name part that would leave the folder or name nothing.
bool IsUnsafeComponent(const char* begin, size_t length) {
    if (length == 0) return true;
    if (length == 1 && begin[0] == '.') return true;
    if (length == 2 && begin[0] == '.' && begin[1] == '.') return true;
    return false;
}

// Writes a whole text to the standard output with write(2) only.
void WriteStdout(const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void CrashSignalHandler(int) {
    static const char kLine[] = "Exception detected during the unit tests!\n";
    WriteStdout(kLine, sizeof kLine - 1);
    _exit(1);
}

void TerminateHandler() { UnitTest_ErrorHandler(0, "std::terminate", 0, GetProgramPath()); }

}  // namespace

// ---- Window events --------------------------------------------------------------

void ProcessMessages() {
    if (PlatformEvents_Pump()) return;
    RunFlags.Running = false;
    g_quitRequested = true;
}

bool QuitRequested() { return g_quitRequested; }

void ClearQuitRequest() {
    g_quitRequested = false;
    VMRun.QuitRequested = false;
}

void PostQuit() { PlatformEvents_PostQuit(); }

// ---- Paths -----------------------------------------------------------------------

const char* GetProgramPath() {
    if (g_paths.programPath == nullptr) {
        char buffer[kPathCapacity];
        ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        g_paths.programPath = length > 0 ? String_DupRange(buffer, static_cast<size_t>(length)) : String_Dup("");
    }
    return g_paths.programPath;
}

const char* GetGameFolder() {
    if (g_paths.gameFolder == nullptr) {
        const char* file = RunVars.DataFile != nullptr ? RunVars.DataFile : "";
        const char* slash = std::strrchr(file, '/');
        if (slash == nullptr) slash = std::strrchr(file, '\\');
        g_paths.gameFolder =
            slash != nullptr ? String_DupRange(file, static_cast<size_t>(slash - file) + 1) : String_Dup("");
    }
    return g_paths.gameFolder;
}

void SetSaveFolderName(const char* name) { ReplaceText(g_paths.saveFolderName, name); }

void SetSavePrePend(const char* prefix) {
    // A prefix names the save area itself (a chained game's folder): the file
    // mappings write there, and a game name set later changes nothing. An empty
    // one lets the next game name choose the area again.
    LoadSave_SetSaveAreaFolder(prefix);
    const char* area = prefix != nullptr && prefix[0] != '\0' ? LoadSave_GetSaveArea() : "";
    ReplaceText(g_paths.savePrePend, area[0] != '\0' ? area : prefix);
}

const char* GetSavePrePend() {
    if (g_paths.savePrePend == nullptr) g_paths.savePrePend = String_Dup("");
    if (g_paths.savePrePend[0] != '\0') return g_paths.savePrePend;
    if (g_paths.saveFolderName == nullptr || g_paths.saveFolderName[0] == '\0') return g_paths.savePrePend;
    // The per-user save area of the game, named safely after the project.
    LoadSave_SetGameName(g_paths.saveFolderName);
    const char* area = LoadSave_GetSaveArea();
    if (area == nullptr || area[0] == '\0') return g_paths.savePrePend;
    ReplaceText(g_paths.savePrePend, area);
    LogConsole->Output("SavePrePend = %s\n", g_paths.savePrePend);
    return g_paths.savePrePend;
}

char* MakeAbsolutePath(const char* path) {
    if (path == nullptr || path[0] == '\0') return String_Dup("");
    char joined[kPathCapacity * 2];
    if (path[0] == '/') {
        Format_Bounded(joined, sizeof joined, "%s", path);
    } else {
        char cwd[kPathCapacity];
        if (getcwd(cwd, sizeof cwd) == nullptr) return String_Dup(path);
        Format_Bounded(joined, sizeof joined, "%s/%s", cwd, path);
    }
    // Lexical clean-up: "" and "." parts vanish, ".." takes back the previous part.
    char out[kPathCapacity * 2];
    size_t length = 0;
    const char* p = joined;
    while (*p != '\0') {
        while (*p == '/') ++p;
        const char* begin = p;
        while (*p != '\0' && *p != '/') ++p;
        size_t part = static_cast<size_t>(p - begin);
        if (part == 0 || (part == 1 && begin[0] == '.')) continue;
        if (part == 2 && begin[0] == '.' && begin[1] == '.') {
            while (length > 0 && out[length - 1] != '/') --length;
            if (length > 0) --length;
            continue;
        }
        if (length + 1 + part >= sizeof out) break;
        out[length++] = '/';
        std::memcpy(out + length, begin, part);
        length += part;
    }
    if (length == 0) out[length++] = '/';
    return String_DupRange(out, length);
}

// ---- '@' expansion ------------------------------------------------------------------

bool UnflattenFileName(const char* name) {
    if (name == nullptr || std::strchr(name, '@') == nullptr) return false;
    size_t length = std::strlen(name);
    if (length >= kPathCapacity) return false;
    char target[kPathCapacity];
    std::memcpy(target, name, length + 1);

    // Every part must name something inside the working folder: no empty part (a
    // leading '@' would make the path absolute), no "." or "..".
    size_t partStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || target[i] == '@' || target[i] == '/') {
            if (target[i] == '/') return false;
            if (IsUnsafeComponent(target + partStart, i - partStart)) return false;
            partStart = i + 1;
        }
    }

    // Make the folders one by one; each must be a real folder, not a link that
    // could lead out of the working folder.
    for (size_t i = 0; i < length; ++i) {
        if (target[i] != '@') continue;
        target[i] = '\0';
        mkdir(target, 0777);
        struct stat info;
        if (lstat(target, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        target[i] = '/';
    }
    // A file already at the new name stays; the flattened one is kept too.
    return renameat2(AT_FDCWD, name, AT_FDCWD, target, RENAME_NOREPLACE) == 0;
}

void UnpackFlattenedFiles() {
    DIR* folder = opendir(".");
    if (folder == nullptr) return;
    // The names are gathered first: the folder changes as files move.
    char** names = nullptr;
    size_t count = 0;
    while (dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' || std::strchr(name, '@') == nullptr) continue;  // hidden, or nothing to do
        struct stat info;
        if (lstat(name, &info) != 0 || !S_ISREG(info.st_mode)) continue;  // folders, links, devices
        if ((info.st_mode & S_IWUSR) == 0) continue;                      // read-only
        names = static_cast<char**>(MEM_REALLOC(names, (count + 1) * sizeof(char*)));
        names[count++] = String_Dup(name);
    }
    closedir(folder);
    for (size_t i = 0; i < count; ++i) {
        UnflattenFileName(names[i]);
        MEM_FREE(names[i]);
    }
    MEM_FREE(names);
}

// ---- Crash handlers ------------------------------------------------------------------

void UnitTest_InstallHandlers() {
    // An alternate stack lets the handler run after a stack overflow.
    static uint8_t alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = CrashSignalHandler;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
    std::set_terminate(TerminateHandler);
}

void UnitTest_ExceptionHandler() {
    CrashSignalHandler(0);
    _exit(1);
}

void UnitTest_ErrorHandler(int32_t type, const char* file, int32_t line, const char* module) {
    char text[1024];
    size_t length = Format_Bounded(text, sizeof text, "Error type %d at %s line %d in %s", type,
                                   file != nullptr ? file : "", line, module != nullptr ? module : "");
    WriteStdout(text, length);
    _exit(1);
}

// ---- Splash --------------------------------------------------------------------------

bool Splash_Exists() {
    char path[kPathCapacity];
    Format_Bounded(path, sizeof path, "%ssplash.png", GetGameFolder());
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

SplashRect Splash_Placement(float windowWidth, float windowHeight, float imageWidth, float imageHeight) {
    SplashRect rect{0.0f, 0.0f, 1.0f, 1.0f};
    if (windowWidth <= 0.0f || windowHeight <= 0.0f || imageWidth <= 0.0f || imageHeight <= 0.0f) return rect;
    float windowRatio = windowWidth / windowHeight;
    float imageRatio = imageWidth / imageHeight;
    if (windowRatio > imageRatio) {
        float margin = (1.0f - imageRatio / windowRatio) / 2.0f;
        rect.left = margin;
        rect.right = 1.0f - margin;
    } else if (windowRatio < imageRatio) {
        float margin = (1.0f - windowRatio / imageRatio) / 2.0f;
        rect.top = margin;
        rect.bottom = 1.0f - margin;
    }
    return rect;
}

void Splash_Draw(int32_t frame) {
    if (frame < 0) {
        GR_Texture_Free(g_splash.texture);
        MEM_FREE(g_splash.bytes);
        g_splash = SplashImage{};
        return;
    }
    if (!g_splash.tried) {
        g_splash.tried = true;
        char path[kPathCapacity];
        Format_Bounded(path, sizeof path, "%ssplash.png", GetGameFolder());
        g_splash.bytes = LoadSave_LoadWholeFile(path, &g_splash.size);
        size_t length = 0;
        TextureImageInfo info;
        if (g_splash.bytes != nullptr && g_splash.size > 0 &&
            TextureM_InspectImage(g_splash.bytes, static_cast<size_t>(g_splash.size), &length, &info) !=
                TEXTURE_IMAGE_NONE) {
            g_splash.texture = GR_Texture_CreateFromData(info.width, info.height, g_splash.bytes, length);
        }
    }
    const TextureListEntry* image = GR_Texture_Entry(g_splash.texture);
    if (image == nullptr || image->texture == nullptr || image->width <= 0 || image->height <= 0) return;

    int32_t backWidth = 0, backHeight = 0;
    Graphics_GetBackBufferSize(&backWidth, &backHeight);
    const auto W = static_cast<float>(backWidth), H = static_cast<float>(backHeight);
    const SplashRect r = Splash_Placement(W, H, image->width, image->height);
    // Window pixels, y down, under an orthographic projection of depth 1 to 32000.
    float view[16], projection[16];
    Matrix_ViewOfArea(view, 0, 0, W, H, 0, -16000.0f);
    Matrix_Ortho(projection, W, -H, 1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_VIEW, view);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    Graphics_SetDepthRange(ProjectionDepthRange{true, 1.0f, 32000.0f});
    const float u = GR_Texture_GetUVWidth(g_splash.texture), v = GR_Texture_GetUVHeight(g_splash.texture);
    const float left = r.left * W, right = r.right * W, top = r.top * H, bottom = r.bottom * H;
    auto* fan = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLEFAN, image->texture, sizeof(Vertex24), 4));
    fan[0] = Vertex24{left, top, 1.0f, 0xFFFFFFFFu, 0, 0};
    fan[1] = Vertex24{right, top, 1.0f, 0xFFFFFFFFu, u, 0};
    fan[2] = Vertex24{right, bottom, 1.0f, 0xFFFFFFFFu, u, v};
    fan[3] = Vertex24{left, bottom, 1.0f, 0xFFFFFFFFu, 0, v};
}

void Splash_Show() {
    if (RunFlags.HeadlessNoSplash || !Splash_Exists()) return;
    const bool interpolation = Graphics_GetInterpolation();
    Graphics_SetInterpolation(true);
    for (int32_t i = 0; i < 5; ++i) {
        Graphics_BeginFrame();
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);
        Splash_Draw(i);
        Debug_DrawOverlay();
        Graphics_EndFrame(true);
        ProcessMessages();
    }
    Graphics_SetInterpolation(interpolation);
    Splash_Draw(-1);
}

// Frees the cached paths (ResetRunLoop and the end of the process).
void Startup_FreePaths(bool keepProgramPath) {
    MEM_FREE(g_paths.gameFolder);
    g_paths.gameFolder = nullptr;
    if (!keepProgramPath) {
        MEM_FREE(g_paths.programPath);
        g_paths.programPath = nullptr;
        MEM_FREE(g_paths.savePrePend);
        g_paths.savePrePend = nullptr;
        MEM_FREE(g_paths.saveFolderName);
        g_paths.saveFolderName = nullptr;
    }
}
