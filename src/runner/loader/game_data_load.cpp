// Finding and reading the game data image, "options.ini" and the debug file beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/legacy/sound_hardware.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "data/file/ini_file.h"
#include "platform/dialog/message_box.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data_state.h"
#include "runner/loader/options.h"

using gamedata::g_state;

namespace {

bool IsFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The whole file in a managed block (one spare byte so that an empty file still has
// a block); null when it cannot be read or does not fit 32 bits, with the reason in
// `reason`. Only a regular file is read: a folder, a FIFO or a device is refused
// without waiting on it (the open does not block).
uint8_t* LoadWholeFile(const char* path, uint32_t* size, std::string* reason) {
    *size = 0;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
    }
    uint8_t* bytes = nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *reason = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        *reason = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        *reason = "not a regular file";
    } else if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX - 1) {
        *reason = "too large for a game image";
    } else {
        const size_t length = static_cast<size_t>(info.st_size);
        bytes = static_cast<uint8_t*>(MEM_ALLOC(length + 1));
        size_t done = 0;
        errno = 0;
        while (done < length) {
            const ssize_t got = ::read(fd, bytes + done, length - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        if (done == length) {
            *size = static_cast<uint32_t>(length);
        } else {
            *reason = done < length && errno != 0 ? std::strerror(errno) : "the file changed while it was read";
            MEM_FREE(bytes);
            bytes = nullptr;
        }
    }
    ::close(fd);
    return bytes;
}

uint8_t* LoadWholeFile(const char* path, uint32_t* size) {
    std::string reason;
    return LoadWholeFile(path, size, &reason);
}

// Everything before the last '/' (else the last '\\'), or npos with neither.
size_t FolderEnd(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}

void ReadOptionsFile(const std::string& source, RunnerIniSettings* settings) {
    size_t folder = FolderEnd(source);
    if (folder == std::string::npos) return;
    std::string path = source.substr(0, folder) + "/options.ini";
    LogConsole->Output("Checking if INIFile %s Exists\n", path.c_str());
    if (!IsFile(path)) {
        LogConsole->Output("!!!!No INI File %s\n", path.c_str());
        return;
    }
    // Held for the whole run: the virtual buttons, the save-area and the sound
    // options read it too when their modules land. The runner's own file is read
    // from its path as it is (the game's INI files go through the save area) and the
    // object has no file name, so it is never written.
    uint32_t size = 0;
    uint8_t* text = LoadWholeFile(path.c_str(), &size);
    g_state.ini = new CIniFile(nullptr, false);
    if (text != nullptr) {
        text[size] = 0;
        g_state.ini->ParseText(reinterpret_cast<const char*>(text));
        MEM_FREE(text);
    }
    // The save area's and the sound hardware's options come before the runner's own.
    LoadSave_ReadIniOptions();
    SoundHardware_ReadIniOptions(g_state.ini);
    if (settings != nullptr) ReadOptionsIni(*g_state.ini, *settings);
}

void ReadDebugFile(const std::string& source) {
    size_t folder = FolderEnd(source);
    size_t dot = source.rfind('.');
    std::string path = (dot != std::string::npos && (folder == std::string::npos || dot > folder))
                           ? source.substr(0, dot) + ".zqdebug"
                           : source + ".zqdebug";
    if (!IsFile(path)) return;
    uint32_t size = 0;
    uint8_t* data = LoadWholeFile(path.c_str(), &size);
    if (data != nullptr) GameData_ReadDebugChunks(data, size);
}

}  // namespace

const char* ChooseGameFile() {
    // This platform has no open-file dialog: a game is named by "-game" or lies
    // beside the program as "data.win".
    return nullptr;
}

bool GameData_HasEmbeddedImage() {
    CompiledGameLink link{};
    GetCompiledGameLink(&link);
    return link.image != nullptr && link.imageSize > 0;
}

bool RunnerLoadGame(const GameLoadParams& params, RunnerIniSettings* settings) {
    g_state.error[0] = 0;
    const char* dataFile = params.dataFile;
    LogConsole->Output("RunnerLoadGame: %s\n", dataFile ? dataFile : "(null)");
    g_state.params = params;
    g_state.params.dataFile = nullptr;  // the texts are the caller's
    g_state.params.programPath = nullptr;

    MEM_FREE(g_state.link);
    g_state.link = static_cast<CompiledGameLink*>(MEM_ALLOC_CLEAR(sizeof(CompiledGameLink)));
    GetCompiledGameLink(g_state.link);
    if (g_state.link->faults != nullptr && g_state.link->faults[0] != nullptr) {
        int32_t count = 0;
        for (const char* const* fault = g_state.link->faults; *fault != nullptr; ++fault, ++count) {
            LogConsole->Output("%s\n", *fault);
        }
        gamedata::SetError("the compiled game cannot run: %s%s", g_state.link->faults[0],
                           count > 1 ? " (and more in the log)" : "");
        return false;
    }
    bool embedded = g_state.link->image != nullptr && g_state.link->imageSize > 0;

    std::string source;
    if (embedded) {
        source = params.programPath ? params.programPath : "";
    } else if (dataFile != nullptr && dataFile[0] != 0) {
        source = dataFile;
        LogConsole->Output("RunnerLoadGame() - %s\n", source.c_str());
    } else {
        const char* chosen = ChooseGameFile();
        if (chosen == nullptr) {
            gamedata::SetError("no game data file was given");
            return false;
        }
        source = chosen;
    }
    MEM_FREE(g_state.sourceName);
    g_state.sourceName = String_Dup(source.c_str());

    ReadOptionsFile(source, settings);
    ReadDebugFile(source);

    LogConsole->Output("Reading File %s\n", source.c_str());
    uint8_t* image = nullptr;
    uint32_t size = 0;
    std::string reason;
    if (embedded) {
        // A copy: the loader patches code and texture-page entries in place, and the
        // program's own image may lie in read-only memory.
        size = g_state.link->imageSize;
        image = static_cast<uint8_t*>(MEM_ALLOC(size));
        std::memcpy(image, g_state.link->image, size);
    } else {
        image = LoadWholeFile(source.c_str(), &size, &reason);
        if (image != nullptr) {
            LogConsole->Output("Loaded File %s(%d)\n", source.c_str(), static_cast<int32_t>(size));
        } else {
            LogConsole->Output("FAILED to load File %s\n", source.c_str());
        }
    }
    if (g_state.ownsImage) MEM_FREE(g_state.image);
    g_state.image = image;
    g_state.ownsImage = image != nullptr;
    g_state.view.base = image;
    g_state.view.size = size;
    g_state.validatedImage = nullptr;

    if (image == nullptr) {
        char text[1024];
        // The line every runner gives, then the reason this system gives.
        Format_Bounded(text, sizeof text, "Unable to find game!!: %s\n%s: %s", dataFile ? dataFile : source.c_str(),
                       source.c_str(), reason.empty() ? "cannot be read" : reason.c_str());
        MessageBox_Show("Error", text, MessageBoxKind::Error);
        gamedata::SetError("%s", text);
        return false;
    }
    if (size >= 4 && (std::memcmp(image, "FORM", 4) == 0 || std::memcmp(image, "MROF", 4) == 0)) {
        LogConsole->Output("IFF wad found\n");
        Wad_Prepare(image, size);
    }
    return true;
}
