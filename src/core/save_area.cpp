#include "core/save_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/save_area_upkeep.h"
#include "core/save_writer.h"

constinit AllowedPaths LoadSave;

namespace {

// The faults a test asks the writes for.
struct WriteFaults {
    // LoadSave_SetWriteFault: the first write that fails (counting from 1), the
    // error it fails with (0: none), and the writes begun since it was set.
    int32_t writeFaultFirst = 0;
    int writeFaultError = 0;
    int32_t writesBegun = 0;
    // LoadSave_SetKillPoint: the point the run dies at (0: none), and the points
    // passed since it was set.
    int32_t killPoint = 0;
    int32_t savePoints = 0;
    // LoadSave_SetFlushToDisk.
    bool flushToDisk = true;
    // LoadSave_SetFlushDelay: milliseconds each flush waits first (0: none).
    int32_t flushDelayMs = 0;
};
WriteFaults g_faults;

// Longest resolved path we work with; longer names are refused.
constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxName = 255;

// The folders the start-up sets for every game.
struct Folders {
    char gameFolder[kMaxPath] = {};  // with trailing '/', empty until set
    char workingFolder[kMaxPath] = {};
    char saveArea[kMaxPath] = {};  // with trailing '/', empty until the game name is set
    bool saveAreaSet = false;
    bool saveAreaNamedFolder = false;  // the area is a folder given as such, not the game name's
};
Folders g_folders;

// Copies src into dest when it fits (terminator included); answers whether it did.
bool CopyText(char* dest, size_t capacity, const char* src) {
    size_t n = std::strlen(src);
    if (n >= capacity) return false;
    std::memcpy(dest, src, n + 1);
    return true;
}

// Joins a folder (with or without its trailing '/') and a rest (with or without a
// leading '/') with exactly one separator. Answers false when it does not fit.
bool JoinPath(char* dest, size_t capacity, const char* folder, const char* rest) {
    size_t flen = std::strlen(folder);
    while (flen > 0 && folder[flen - 1] == '/') --flen;
    while (*rest == '/') ++rest;
    size_t rlen = std::strlen(rest);
    size_t total = flen + 1 + rlen;
    if (capacity == 0 || total >= capacity) return false;
    std::memcpy(dest, folder, flen);
    dest[flen] = '/';
    std::memcpy(dest + flen + 1, rest, rlen);
    dest[total] = '\0';
    return true;
}

bool CurrentFolder(char* out, size_t capacity) {
    if (::getcwd(out, capacity) == nullptr) return false;
    return out[0] == '/';
}

// `name` made absolute against the current folder (nothing resolved yet). Refused:
// an empty name, a backslash, a result that does not fit.
bool AbsoluteName(const char* name, char* joined, size_t size) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '\\') != nullptr) return false;
    if (name[0] == '/') return CopyText(joined, size, name);
    char cwd[kMaxPath];
    return CurrentFolder(cwd, sizeof cwd) && JoinPath(joined, size, cwd, name);
}

// The absolute form of a name: relative names are taken from the current folder,
// empty, "." and ".." parts are removed (".." never climbs above the root). A name
// holding a backslash is refused: it is a Windows separator the game cannot mean
// literally, and letting it through would hide ".." parts from this resolution.
bool ResolveFullPath(const char* name, char* out, size_t capacity) {
    if (name == nullptr || name[0] == '\0' || capacity < 2) return false;
    if (std::strchr(name, '\\') != nullptr) return false;

    char joined[kMaxPath * 2];
    if (!AbsoluteName(name, joined, sizeof joined)) return false;

    // Walk the parts, keeping the start offsets of the parts written so far.
    size_t len = 0;
    size_t starts[kMaxPath / 2];
    size_t depth = 0;
    const char* p = joined;
    while (*p != '\0') {
        while (*p == '/') ++p;
        if (*p == '\0') break;
        const char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        size_t partLen = static_cast<size_t>(end - p);
        if (partLen == 1 && p[0] == '.') {
            // stays
        } else if (partLen == 2 && p[0] == '.' && p[1] == '.') {
            if (depth > 0) len = starts[--depth];
        } else {
            if (depth == sizeof starts / sizeof starts[0]) return false;
            if (len + 1 + partLen >= capacity) return false;
            starts[depth++] = len;
            out[len++] = '/';
            std::memcpy(out + len, p, partLen);
            len += partLen;
        }
        p = end;
    }
    if (len == 0) out[len++] = '/';
    out[len] = '\0';
    return true;
}

// Prepends an entry holding a copy of the resolved path.
void AddResolvedPath(AllowedPathList& list, const char* resolved, bool prefix) {
    size_t n = std::strlen(resolved);
    auto* entry = static_cast<AllowedPathEntry*>(MEM_ALLOC_CLEAR(sizeof(AllowedPathEntry)));
    entry->path = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(entry->path, resolved, n + 1);
    entry->prefix = prefix ? 1 : 0;
    entry->next = list.head;
    list.head = entry;
}

// The path a name leads to when it is opened or created: relative names are taken
// from the current folder; each part that exists has its links followed, so a ".."
// after it climbs from where the link leads, as the system does; parts that do not
// exist yet are kept as plain names (creating them makes plain folders), "." and
// empty parts are dropped and ".." never climbs above the root. Refused: a
// backslash, a part that exists but cannot be followed (a dangling link, a loop,
// no permission, a file used as a folder), a result that does not fit.
bool ResolveExistingLinks(const char* name, char* out, size_t capacity) {
    if (name == nullptr || name[0] == '\0' || capacity < 2) return false;
    if (std::strchr(name, '\\') != nullptr) return false;
    char joined[kMaxPath * 2];
    if (!AbsoluteName(name, joined, sizeof joined)) return false;
    char resolved[PATH_MAX] = "";
    size_t len = 0;  // resolved is "" for the root
    const char* p = joined;
    while (*p != '\0') {
        while (*p == '/') ++p;
        if (*p == '\0') break;
        const char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        size_t partLen = static_cast<size_t>(end - p);
        if (partLen == 1 && p[0] == '.') {
            // stays
        } else if (partLen == 2 && p[0] == '.' && p[1] == '.') {
            // What is resolved so far holds no link: its parent is the text before its last '/'.
            while (len > 0 && resolved[len - 1] != '/') --len;
            if (len > 0) --len;
            resolved[len] = '\0';
        } else {
            if (len + 1 + partLen >= sizeof resolved) return false;
            resolved[len] = '/';
            std::memcpy(resolved + len + 1, p, partLen);
            len += 1 + partLen;
            resolved[len] = '\0';
            char real[PATH_MAX];
            if (::realpath(resolved, real) != nullptr) {
                if (!CopyText(resolved, sizeof resolved, real)) return false;
                len = std::strlen(resolved);
                if (len == 1) {  // the root
                    len = 0;
                    resolved[0] = '\0';
                }
            } else {
                // Only a part that is not there at all is kept as it is written.
                struct stat st;
                if (errno != ENOENT || ::lstat(resolved, &st) == 0 || errno != ENOENT) return false;
            }
        }
        p = end;
    }
    if (len == 0) return CopyText(out, capacity, "/");
    return CopyText(out, capacity, resolved);
}

// Whether path is the folder itself or lies below it. The folder may carry a
// trailing '/'. On a match, *rest points at what follows the folder: empty, or a
// '/' and the rest. An empty folder matches nothing.
bool IsInFolder(const char* path, const char* folder, const char** rest) {
    size_t flen = std::strlen(folder);
    if (flen == 0) return false;
    while (flen > 0 && folder[flen - 1] == '/') --flen;  // "/" becomes 0: everything
    if (std::strncmp(path, folder, flen) != 0) return false;
    char next = path[flen];
    if (next != '\0' && next != '/') return false;
    if (rest != nullptr) *rest = path + flen;
    return true;
}

// Decodes one UTF-8 sequence (1 to 4 bytes); a broken sequence yields its lead byte.
uint32_t NextCodePoint(const unsigned char*& p) {
    uint32_t c = *p++;
    if (c < 0x80) return c;
    int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : 0;
    uint32_t cp = c & (0x3Fu >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (*p++ & 0x3Fu);
    }
    return cp;
}

// Lower case of the letters of the Latin, Greek and Cyrillic blocks.
uint32_t LowerCodePoint(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

bool EqualIgnoringCase(const char* a, const char* b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    while (*pa != 0 && *pb != 0) {
        if (LowerCodePoint(NextCodePoint(pa)) != LowerCodePoint(NextCodePoint(pb))) return false;
    }
    return *pa == 0 && *pb == 0;
}

void EnsureGameFolder() {
    if (g_folders.gameFolder[0] != '\0') return;
    char cwd[kMaxPath];
    if (CurrentFolder(cwd, sizeof cwd)) JoinPath(g_folders.gameFolder, sizeof g_folders.gameFolder, cwd, "");
}

void EnsureSaveArea() {
    if (!g_folders.saveAreaSet) LoadSave_SetGameName(nullptr);
}

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (the password database's home when HOME is unset).
bool UserDataFolder(char* out, size_t capacity) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return CopyText(out, capacity, xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = ::getpwuid(::getuid());
        home = (pw != nullptr) ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return false;
    return JoinPath(out, capacity, home, ".local/share");
}

// Creates every missing folder of path up to its last '/'.
bool CreateParentFolders(const char* path) {
    char folder[kMaxPath];
    const char* last = std::strrchr(path, '/');
    if (last == nullptr || last == path) return true;
    size_t n = static_cast<size_t>(last - path);
    if (n >= sizeof folder) return false;
    std::memcpy(folder, path, n);
    folder[n] = '\0';
    for (size_t i = 1; i <= n; ++i) {
        if (folder[i] != '/' && folder[i] != '\0') continue;
        char saved = folder[i];
        folder[i] = '\0';
        if (::mkdir(folder, 0777) != 0 && errno != EEXIST) return false;
        folder[i] = saved;
    }
    struct stat st;
    return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Why a write failed, in the player's words.
const char* WriteFailureReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "no space left on the disk";
        case EROFS:
            return "the folder is read-only";
        case EACCES:
        case EPERM:
            return "no permission to write there (read-only)";
        case EISDIR:
        case ENOTDIR:
        case ELOOP:
        case EEXIST:
            return "something that is not a file stands in its place";
        case EFBIG:
            return "the file would pass the file-size limit";
        default:
            return std::strerror(error);
    }
}

}  // namespace

// One line on the message console naming the file, its folder and the reason.
void LoadSave_ReportWriteFailure(const char* path, int error) {
    if (MessageConsole == nullptr) return;
    const char* slash = std::strrchr(path, '/');
    const int folderLength = slash != nullptr ? static_cast<int>(slash - path) + 1 : 0;
    char line[LOADSAVE_PATH_CAPACITY * 2];
    Format_Bounded(line, sizeof line, "ERROR!!! :: Could not write %s in the folder %.*s: %s\n",
                   slash != nullptr ? slash + 1 : path, folderLength, path, WriteFailureReason(error));
    if (!LoadSave_DeferReport(line)) MessageConsole->Output("%s", line);
}

namespace {

// Opens a regular file for reading without ever blocking: the type is checked
// before the open (a FIFO's open waits for a writer, a device's may act), the open
// itself does not wait, and the file opened must be the regular file checked (a
// name swapped in between is refused).
int OpenRegularFile(const char* path, struct stat* st) {
    if (path == nullptr || path[0] == '\0') return -1;
    struct stat before;
    if (::stat(path, &before) != 0 || !S_ISREG(before.st_mode)) return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_dev != before.st_dev || st->st_ino != before.st_ino) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Flushes a file or folder to the disk (after the slow disk a test asks for).
int Flush(int fd) {
    if (g_faults.flushDelayMs > 0) {
        struct timespec delay = {g_faults.flushDelayMs / 1000, (g_faults.flushDelayMs % 1000) * 1000000L};
        while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
        }
    }
    return ::fsync(fd);
}

// Makes the folder's entries (a rename, a new name) reach the disk.
bool SyncFolder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = Flush(fd) == 0 || errno == EINVAL;  // a file system without folder syncs
    ::close(fd);
    return ok;
}

// The folder part of a path ("/" for a name at the root), into out.
bool FolderPart(const char* path, char* out, size_t capacity) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return CopyText(out, capacity, ".");
    const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (n >= capacity) return false;
    std::memcpy(out, path, n);
    out[n] = '\0';
    return true;
}

bool IsChosenFile(const AllowedPathList& list, const char* fullPath) {
    for (const AllowedPathEntry* e = list.head; e != nullptr; e = e->next) {
        if (e->prefix == 0 && EqualIgnoringCase(fullPath, e->path)) return true;
    }
    return false;
}

bool StaysInAllowedFolder(const AllowedPathList& list, const char* fullPath) {
    for (const AllowedPathEntry* e = list.head; e != nullptr; e = e->next) {
        if (e->prefix != 0 && IsInFolder(fullPath, e->path, nullptr) && LoadSave_StaysInside(fullPath, e->path)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LoadSave_SetGameFolder(const char* folder) {
    g_folders.gameFolder[0] = '\0';
    if (folder == nullptr || folder[0] == '\0') return;
    char resolved[kMaxPath];
    if (ResolveFullPath(folder, resolved, sizeof resolved)) {
        JoinPath(g_folders.gameFolder, sizeof g_folders.gameFolder, resolved, "");
    }
}

void LoadSave_SetWorkingFolder(const char* folder) {
    g_folders.workingFolder[0] = '\0';
    if (folder == nullptr || folder[0] == '\0') return;
    char resolved[kMaxPath];
    if (ResolveFullPath(folder, resolved, sizeof resolved)) {
        JoinPath(g_folders.workingFolder, sizeof g_folders.workingFolder, resolved, "");
    }
}

void LoadSave_SafeFolderName(char* dest, size_t capacity, const char* gameName) {
    if (dest == nullptr || capacity == 0) return;
    size_t limit = capacity - 1 < kMaxName ? capacity - 1 : kMaxName;
    size_t n = 0;
    bool onlyDots = true;
    const auto* p = reinterpret_cast<const unsigned char*>(gameName != nullptr ? gameName : "");
    while (*p != 0) {
        // Keep whole UTF-8 sequences only, so the cut never splits a character.
        size_t seq = 1;
        if (*p >= 0xF0)
            seq = 4;
        else if (*p >= 0xE0)
            seq = 3;
        else if (*p >= 0xC0)
            seq = 2;
        bool complete = true;
        for (size_t i = 1; i < seq; ++i) {
            if ((p[i] & 0xC0) != 0x80) complete = false;
        }
        if (!complete || (seq == 1 && *p >= 0x80)) {
            seq = 1;  // a stray byte becomes '_'
        }
        if (n + seq > limit) break;
        unsigned char c = *p;
        if (seq == 1) {
            bool bad = c < 0x20 || c == 0x7F || c >= 0x80 || std::strchr("/\\<>:\"|?*", c) != nullptr;
            dest[n++] = bad ? '_' : static_cast<char>(c);
            if (c != '.') onlyDots = false;
        } else {
            std::memcpy(dest + n, p, seq);
            n += seq;
            onlyDots = false;
        }
        p += seq;
    }
    if (n == 0 || onlyDots) {
        for (size_t i = 0; i < n; ++i) dest[i] = '_';
        if (n == 0 && limit > 0) dest[n++] = '_';
    }
    dest[n] = '\0';
}

void LoadSave_SetSaveAreaFolder(const char* folder) {
    g_folders.saveArea[0] = '\0';
    if (folder == nullptr || folder[0] == '\0') {
        // Worked out again from the next game name.
        g_folders.saveAreaNamedFolder = false;
        g_folders.saveAreaSet = false;
        return;
    }
    g_folders.saveAreaNamedFolder = true;
    g_folders.saveAreaSet = true;
    char resolved[kMaxPath];
    if (ResolveFullPath(folder, resolved, sizeof resolved))
        JoinPath(g_folders.saveArea, sizeof g_folders.saveArea, resolved, "");
}

void LoadSave_SetGameName(const char* gameName) {
    if (g_folders.saveAreaNamedFolder) return;
    char safe[kMaxName + 1];
    LoadSave_SafeFolderName(safe, sizeof safe, gameName);
    char base[kMaxPath];
    char area[kMaxPath];
    g_folders.saveArea[0] = '\0';
    g_folders.saveAreaSet = true;
    if (!UserDataFolder(base, sizeof base)) {
        if (!CurrentFolder(base, sizeof base)) return;
    }
    char resolved[kMaxPath];
    if (!ResolveFullPath(base, resolved, sizeof resolved)) return;
    if (!JoinPath(area, sizeof area, resolved, safe)) return;
    JoinPath(g_folders.saveArea, sizeof g_folders.saveArea, area, "");
}

const char* LoadSave_GetSaveArea() {
    EnsureSaveArea();
    return g_folders.saveArea;
}

const char* LoadSave_GetGameFolder() {
    EnsureGameFolder();
    return g_folders.gameFolder;
}

void LoadSave_MapGamePath(char* dest, size_t capacity, const char* name) {
    if (dest == nullptr || capacity == 0) return;
    dest[0] = '\0';
    char full[kMaxPath];
    if (!ResolveFullPath(name, full, sizeof full)) return;
    char cwd[kMaxPath];
    if (!CurrentFolder(cwd, sizeof cwd)) return;
    EnsureGameFolder();

    const char* rest = nullptr;
    bool ok = false;
    bool inGameFolder = true;
    if (IsInFolder(full, cwd, &rest)) {
        ok = IsInFolder(full, g_folders.gameFolder, nullptr) ? CopyText(dest, capacity, full)
                                                             : JoinPath(dest, capacity, g_folders.gameFolder, rest);
    } else if (IsInFolder(full, g_folders.workingFolder, &rest)) {
        ok = JoinPath(dest, capacity, g_folders.gameFolder, rest);
    } else if (LoadSave_IsAllowedPath(LoadSave.ReadList, full)) {
        inGameFolder = false;
        ok = CopyText(dest, capacity, full);
    }
    if (ok && inGameFolder) ok = LoadSave_StaysInside(dest, g_folders.gameFolder);
    if (!ok) dest[0] = '\0';
}

namespace {

// The save-area mapping of LoadSave_MapSavePath (`followLast`: the name's own
// links count) and LoadSave_MapSaveName (only the folder holding the name must
// stay inside; the name itself is never followed).
void MapSave(char* dest, size_t capacity, const char* name, bool followLast) {
    if (dest == nullptr || capacity == 0) return;
    dest[0] = '\0';
    char full[kMaxPath];
    if (!ResolveFullPath(name, full, sizeof full)) {
        if (name != nullptr && name[0] != '\0') {
            LogConsole->Output("Error! not allowing save with filename '%s'\n", name);
        }
        return;
    }
    char cwd[kMaxPath];
    if (!CurrentFolder(cwd, sizeof cwd)) cwd[0] = '\0';
    EnsureSaveArea();
    bool allowed = LoadSave_IsAllowedPath(LoadSave.WriteList, full);

    const char* rest = nullptr;
    // A path the user chose that lands in the save area anyway is reported, so a
    // chosen file that is not where the user asked is visible in the log.
    bool inSaveArea = true;
    bool ok;
    // The program started from a folder above the game's own (the program run by
    // its path from a parent folder): the game's files are placed by the game's
    // folder, the more specific base, so its saves land in one place wherever the
    // program was started from.
    const char* workingRest = nullptr;
    const bool underWorking = IsInFolder(full, g_folders.workingFolder, &workingRest);
    const bool workingInsideCwd = cwd[0] != '\0' && underWorking && IsInFolder(g_folders.workingFolder, cwd, nullptr) &&
                                  std::strlen(g_folders.workingFolder) > std::strlen(cwd) + 1;
    if (workingInsideCwd) {
        ok = g_folders.saveArea[0] != '\0' && JoinPath(dest, capacity, g_folders.saveArea, workingRest);
    } else if (cwd[0] != '\0' && IsInFolder(full, cwd, &rest)) {
        ok = g_folders.saveArea[0] != '\0' && JoinPath(dest, capacity, g_folders.saveArea, rest);
    } else if (IsInFolder(full, g_folders.workingFolder, &rest)) {
        ok = g_folders.saveArea[0] != '\0' && JoinPath(dest, capacity, g_folders.saveArea, rest);
    } else if (IsInFolder(full, g_folders.saveArea, nullptr)) {
        ok = CopyText(dest, capacity, full);
    } else {
        // Outside: a file the user chose, or a path below an allowed folder whose
        // links (planted since it was allowed) do not lead out of that folder.
        inSaveArea = false;
        ok = (IsChosenFile(LoadSave.WriteList, full) || StaysInAllowedFolder(LoadSave.WriteList, full)) &&
             CopyText(dest, capacity, full);
    }
    if (ok && inSaveArea) {
        char checked[kMaxPath];
        // The save area itself is always its own folder.
        if (followLast || !FolderPart(dest, checked, sizeof checked) ||
            !IsInFolder(checked, g_folders.saveArea, nullptr))
            CopyText(checked, sizeof checked, dest);
        if (!LoadSave_StaysInside(checked, g_folders.saveArea)) {
            // Named by where it is in the save area, not by the name the game gave.
            LogConsole->Output("Error! not allowing save with filename '%s': it leads out of the save folder %s\n",
                               dest, g_folders.saveArea);
            dest[0] = '\0';
            return;
        }
    }
    if (!ok) {
        dest[0] = '\0';
        LogConsole->Output("Error! not allowing save with filename '%s'\n", full);
        return;
    }
    if (allowed && inSaveArea) LogConsole->Output("Warning! Save location - redirected to: '%s'\n", dest);
}

}  // namespace

void LoadSave_MapSavePath(char* dest, size_t capacity, const char* name) { MapSave(dest, capacity, name, true); }

void LoadSave_MapSaveName(char* dest, size_t capacity, const char* name) { MapSave(dest, capacity, name, false); }

bool LoadSave_IsAllowedPath(const AllowedPathList& list, const char* fullPath) {
    if (fullPath == nullptr) return false;
    for (const AllowedPathEntry* e = list.head; e != nullptr; e = e->next) {
        if (e->prefix != 0 ? IsInFolder(fullPath, e->path, nullptr) : EqualIgnoringCase(fullPath, e->path)) {
            return true;
        }
    }
    return false;
}

bool LoadSave_IsAllowedPrefix(const AllowedPathList& list, const char* path) {
    if (path == nullptr) return false;
    for (const AllowedPathEntry* e = list.head; e != nullptr; e = e->next) {
        if (e->prefix != 0 && IsInFolder(path, e->path, nullptr)) return true;
    }
    return false;
}

void LoadSave_AddAllowedPath(AllowedPathList& list, const char* path, bool prefix) {
    char resolved[kMaxPath];
    if (!ResolveExistingLinks(path, resolved, sizeof resolved)) return;
    AddResolvedPath(list, resolved, prefix);
}

bool LoadSave_AddAllowedFolderWithin(AllowedPathList& list, const char* path, const char* const* folders,
                                     size_t folderCount) {
    char resolved[kMaxPath];
    if (path == nullptr || path[0] != '/' || !ResolveExistingLinks(path, resolved, sizeof resolved)) return false;
    for (size_t i = 0; i < folderCount; ++i) {
        char folder[kMaxPath];
        if (folders[i] == nullptr || folders[i][0] != '/') continue;
        if (!ResolveExistingLinks(folders[i], folder, sizeof folder)) continue;
        if (IsInFolder(resolved, folder, nullptr)) {
            AddResolvedPath(list, resolved, true);
            return true;
        }
    }
    return false;
}

void LoadSave_ClearAllowedPaths() {
    for (AllowedPathList* list : {&LoadSave.ReadList, &LoadSave.WriteList}) {
        AllowedPathEntry* e = list->head;
        while (e != nullptr) {
            AllowedPathEntry* next = e->next;
            MEM_FREE(e->path);
            MEM_FREE(e);
            e = next;
        }
    }
    LoadSave = AllowedPaths{};
}

uint8_t* LoadSave_LoadWholeFile(const char* path, int32_t* sizeOut) {
    LoadSave_WaitForWrites();
    struct stat st;
    int fd = OpenRegularFile(path, &st);
    if (fd < 0) return nullptr;
    if (st.st_size < 0 || st.st_size > INT32_MAX) {
        ::close(fd);
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(size > 0 ? size : 1));
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, block + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != size) {
        MEM_FREE(block);
        return nullptr;
    }
    if (sizeOut != nullptr) *sizeOut = static_cast<int32_t>(size);
    return block;
}

bool LoadSave_CanOpenFile(const char* path) {
    LoadSave_WaitForWrites();
    struct stat st;
    int fd = OpenRegularFile(path, &st);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

uint8_t* LoadSave_LoadGameFile(const char* name, int32_t* sizeOut) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapGamePath(path, sizeof path, name);
    return LoadSave_LoadWholeFile(path, sizeOut);
}

uint8_t* LoadSave_LoadSaveFile(const char* name, int32_t* sizeOut) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof path, name);
    return LoadSave_LoadWholeFile(path, sizeOut);
}

bool LoadSave_GameFileExists(const char* name) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapGamePath(path, sizeof path, name);
    return LoadSave_CanOpenFile(path);
}

bool LoadSave_SaveFileExists(const char* name) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof path, name);
    return LoadSave_CanOpenFile(path);
}

uint8_t* LoadSave_LoadSaveOrGameFile(const char* name, int32_t* sizeOut) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_LoadSaveFile(name, sizeOut);
    if (LoadSave_GameFileExists(name)) return LoadSave_LoadGameFile(name, sizeOut);
    return nullptr;
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, int32_t size) {
    if (size < 0 || (size > 0 && data == nullptr)) return false;
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof path, name);
    return LoadSave_WriteWholeFile(path, data, size);
}

bool LoadSave_WriteWholeFile(const char* path, const void* data, int32_t size) {
    if (size < 0 || (size > 0 && data == nullptr)) return false;
    LoadSaveReplacement file;
    if (!LoadSave_BeginReplacement(&file, path)) return false;
    const bool written = LoadSave_WriteReplacement(&file, data, static_cast<size_t>(size));
    return LoadSave_FinishReplacement(&file, written);
}

void LoadSave_SetWriteFault(int32_t first, int error) {
    g_faults.writeFaultFirst = first;
    g_faults.writeFaultError = error;
    g_faults.writesBegun = 0;
}

void LoadSave_SetKillPoint(int32_t point) {
    g_faults.killPoint = point;
    g_faults.savePoints = 0;
}

void LoadSave_AtSavePoint() {
    if (g_faults.killPoint > 0 && ++g_faults.savePoints >= g_faults.killPoint) ::kill(::getpid(), SIGKILL);
}

void LoadSave_SetFlushToDisk(bool flush) { g_faults.flushToDisk = flush; }

void LoadSave_SetFlushDelay(int32_t milliseconds) { g_faults.flushDelayMs = milliseconds > 0 ? milliseconds : 0; }

bool LoadSave_SyncFolderOf(const char* path) {
    if (!g_faults.flushToDisk) return true;
    char folder[kMaxPath];
    return path != nullptr && FolderPart(path, folder, sizeof folder) && SyncFolder(folder);
}

LoadSaveFileKind LoadSave_SaveFileKind(const char* name, char* pathOut, size_t capacity, bool queuedNeverThere) {
    if (!queuedNeverThere) LoadSave_WaitForWrites();
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSaveName(path, sizeof path, name);
    if (pathOut != nullptr && capacity > 0 && !CopyText(pathOut, capacity, path)) pathOut[0] = '\0';
    if (path[0] == '\0') return LoadSaveFileKind::Refused;
    struct stat st;
    if (::lstat(path, &st) != 0) return errno == ENOENT ? LoadSaveFileKind::Missing : LoadSaveFileKind::Unreadable;
    if (S_ISLNK(st.st_mode)) {
        if (!LoadSave_StaysInside(path, g_folders.saveArea)) {
            // Where it leads is not looked at: a link out counts as one whatever is there.
            return ::stat(path, &st) != 0 ? LoadSaveFileKind::DanglingLink : LoadSaveFileKind::LinkOut;
        }
        if (::stat(path, &st) != 0) return LoadSaveFileKind::DanglingLink;
    }
    if (S_ISREG(st.st_mode)) return LoadSaveFileKind::Regular;
    if (S_ISDIR(st.st_mode)) return LoadSaveFileKind::Folder;
    if (S_ISFIFO(st.st_mode)) return LoadSaveFileKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return LoadSaveFileKind::Device;
    return LoadSaveFileKind::Other;
}

bool LoadSave_BeginReplacement(LoadSaveReplacement* file, const char* path) {
    LoadSave_WaitForWrites();
    file->fd = -1;
    if (path == nullptr || path[0] == '\0') return false;
    if (!CopyText(file->path, sizeof file->path, path)) return false;
    if (g_faults.writeFaultError != 0 && ++g_faults.writesBegun >= g_faults.writeFaultFirst) {
        LoadSave_ReportWriteFailure(path, g_faults.writeFaultError);
        errno = g_faults.writeFaultError;
        return false;
    }
    if (!CreateParentFolders(path)) {
        LoadSave_ReportWriteFailure(path, errno);
        return false;
    }
    // Written beside the target and renamed over it, so a failed write (a full
    // disk, an unwritable folder, bad input) leaves the previous file as it was. A
    // name taken already (left by an earlier run that had this process number, as
    // runs in a container often do) is passed over for the next one.
    static uint32_t s_counter = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        Format_Bounded(file->temp, sizeof file->temp, "%s.tmp%d.%u", path, static_cast<int>(::getpid()), ++s_counter);
        file->fd = ::open(file->temp, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (file->fd >= 0 || errno != EEXIST) break;
    }
    if (file->fd < 0) LoadSave_ReportWriteFailure(path, errno);
    return file->fd >= 0;
}

bool LoadSave_WriteReplacement(LoadSaveReplacement* file, const void* data, size_t size) {
    if (file->fd < 0) return false;
    if (size == 0) return true;
    if (data == nullptr || !WriteAll(file->fd, static_cast<const uint8_t*>(data), size)) {
        const int error = data == nullptr ? EINVAL : errno;
        ::close(file->fd);
        file->fd = -1;
        ::unlink(file->temp);
        LoadSave_ReportWriteFailure(file->path, error);
        return false;
    }
    return true;
}

bool LoadSave_FinishReplacement(LoadSaveReplacement* file, bool keep) {
    if (file->fd < 0) return false;  // never opened, or a write failed and removed it
    // The data reaches the disk before the name does, and the name right after: a
    // crash at any point leaves the old file or the new one whole, never an empty one.
    bool ok = !keep || !g_faults.flushToDisk || Flush(file->fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(file->fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    file->fd = -1;
    if (ok && keep) {
        LoadSave_AtSavePoint();
        ok = ::rename(file->temp, file->path) == 0;
        if (!ok) error = errno;
        if (ok) {
            LoadSave_SyncFolderOf(file->path);
            LoadSave_AtSavePoint();
        }
    }
    if (!ok || !keep) ::unlink(file->temp);
    // A write the caller gave up on was reported (or meant) by the caller.
    if (keep && !ok) LoadSave_ReportWriteFailure(file->path, error);
    return ok && keep;
}

bool LoadSave_StaysInside(const char* path, const char* folder) {
    if (path == nullptr || folder == nullptr || folder[0] == '\0') return false;
    if (!IsInFolder(path, folder, nullptr)) return false;
    char realFolder[PATH_MAX];
    if (::realpath(folder, realFolder) == nullptr) {
        // A folder that is not there holds nothing; one that cannot be resolved
        // for any other reason (a link loop, no permission) is not trusted.
        struct stat st;
        return errno == ENOENT && ::lstat(folder, &st) != 0;
    }
    char candidate[kMaxPath];
    if (!CopyText(candidate, sizeof candidate, path)) return false;
    size_t folderLength = std::strlen(folder);
    while (folderLength > 1 && folder[folderLength - 1] == '/') --folderLength;
    // The longest part of the path that exists decides: below it nothing exists,
    // so nothing further can lead elsewhere.
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(candidate, resolved) != nullptr) return IsInFolder(resolved, realFolder, nullptr);
        struct stat st;
        if (::lstat(candidate, &st) == 0) return false;  // a dangling link, a loop, no permission
        if (errno != ENOENT) return false;
        char* last = std::strrchr(candidate, '/');
        if (last == nullptr || static_cast<size_t>(last - candidate) < folderLength) return true;
        *last = '\0';
    }
}

bool LoadSave_IsStaleTemporaryName(const char* name, int ownPid) {
    // "<name>.tmp<pid>.<n>": digits after ".tmp", a dot, digits to the end.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || dot[1] == '\0' || std::strspn(dot + 1, "0123456789") != std::strlen(dot + 1)) return false;
    const char* digits = dot;
    while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    if (digits == dot || digits - name < 5 || std::strncmp(digits - 4, ".tmp", 4) != 0) return false;
    if (dot - digits > 9) return false;
    const int pid = std::atoi(digits);
    if (pid <= 0 || pid == ownPid) return false;
    // A process of that number still running (or not ours to signal) may be writing it.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

int32_t LoadSave_RemoveStaleTemporaries() {
    const char* area = LoadSave_GetSaveArea();
    if (area == nullptr || area[0] == '\0') return 0;
    DIR* folder = ::opendir(area);
    if (folder == nullptr) return 0;
    const int ownPid = static_cast<int>(::getpid());
    int32_t removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (!LoadSave_IsStaleTemporaryName(entry->d_name, ownPid)) continue;
        // Removed by name whatever it is (a link goes, never what it leads to); a
        // folder is left alone.
        struct stat st;
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(folder);
    if (removed > 0 && LogConsole != nullptr)
        LogConsole->Output("Removed %d unfinished file(s) of an earlier run from %s\n", removed, area);
    return removed;
}

void LoadSave_ReadIniOptions() {}
