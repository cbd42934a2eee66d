#include "data/file/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/exit_folder.h"
#include "core/save_area.h"
#include "core/vm/vm.h"
#include "data/file/desktop_opener.h"

extern char** environ;

namespace {

// Deepest folder nesting Directory_Delete walks; deeper trees are left alone
// rather than running out of descriptors or stack.
constexpr int kMaxDeleteDepth = 256;

std::vector<std::string> g_findNames;
std::string g_tempDirectory;
std::vector<std::string> g_params;
std::vector<pid_t> g_children;  // started without waiting, reaped when done

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Offset of the last separator of either kind; -1 when there is none.
ptrdiff_t LastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    if (back == nullptr || (slash != nullptr && slash > back)) back = slash;
    return back != nullptr ? back - path : -1;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool MatchFrom(const char* pattern, const char* name) {
    // Iterative wildcard match with one back-tracking point for the last '*'.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern != '\0' && (*pattern == '?' || LowerAscii(*pattern) == LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Whether the entry's links keep it in the folder its listing came from.
bool EntryStaysInside(const std::string& path) {
    const char* save = LoadSave_GetSaveArea();
    const char* game = LoadSave_GetGameFolder();
    size_t saveLength = std::strlen(save);
    size_t gameLength = std::strlen(game);
    if (saveLength > 0 && path.compare(0, saveLength, save) == 0) return LoadSave_StaysInside(path.c_str(), save);
    if (gameLength > 0 && path.compare(0, gameLength, game) == 0) return LoadSave_StaysInside(path.c_str(), game);
    return true;  // a folder the user chose
}

void SearchOne(const char* pattern, int32_t mask) {
    if (pattern == nullptr || pattern[0] == '\0') return;
    const char* slash = std::strrchr(pattern, '/');
    if (slash == nullptr) return;
    std::string folder(pattern, static_cast<size_t>(slash - pattern));
    if (folder.empty()) folder = "/";
    const char* namePattern = slash + 1;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!FileFind_Matches(namePattern, name)) continue;
        std::string full = folder == "/" ? "/" + std::string(name) : folder + "/" + name;
        if (!EntryStaysInside(full)) continue;
        const int32_t attributes = File_GetAttributes(full.c_str());
        const bool isFolder = (attributes & FILE_ATTR_DIRECTORY) != 0;
        bool take;
        if (isFolder) {
            take = (mask & FILE_ATTR_DIRECTORY) != 0;
        } else {
            take = (mask & ~FILE_ATTR_DIRECTORY) == 0 || (attributes & 0x37 & mask) != 0;
        }
        if (take) FileFind_AddName(name);
    }
    ::closedir(dir);
}

// Removes everything inside the open folder, then nothing else; depth counts
// the nesting left.
bool DeleteContents(int dirFd, int depth) {
    if (depth <= 0) return false;
    int listFd = ::dup(dirFd);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            // A folder without write permission cannot lose its entries: made
            // writable (and searchable) first, as a read-only file would be.
            if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
                ::fchmod(child, (st.st_mode & 07777) | S_IRWXU);
            }
            bool inner = DeleteContents(child, depth - 1);
            ::close(child);
            if (!inner || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            ok = false;  // a link is removed itself: its target stays
        }
    }
    return ok;
}

void ReapChildren() {
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        pid_t done = ::waitpid(g_children[i], &status, WNOHANG);
        if (done == g_children[i] || (done < 0 && errno == ECHILD)) {
            g_children.erase(g_children.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// Splits a parameter text as a command line is split: blanks and control
// characters separate, double quotes group (and are removed).
void SplitParameters(const char* text, std::vector<std::string>& out) {
    if (text == nullptr) return;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        while (*p != 0 && *p <= ' ') ++p;
        if (*p == 0) break;
        std::string token;
        bool quoted = false;
        while (*p != 0 && (quoted || *p > ' ')) {
            if (*p == '"')
                quoted = !quoted;
            else
                token.push_back(static_cast<char>(*p));
            ++p;
        }
        out.push_back(std::move(token));
    }
}

constexpr int kWaitSliceMilliseconds = 50;

// Waits for the child's end in slices of at most 50 ms, pumping the window's
// events between them, so the window stays responsive and a quick program returns
// at once. Answers the wait status.
int WaitPumping(pid_t pid) {
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done < 0) continue;
        if (pidFd >= 0) {
            pollfd p{pidFd, POLLIN, 0};
            ::poll(&p, 1, kWaitSliceMilliseconds);  // readable once the child has ended
        } else {
            // No pidfd (an older kernel): looks 1 ms apart within the slice.
            for (int i = 0; i < kWaitSliceMilliseconds; ++i) {
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == pid) {
                    break;  // ended: reaped below
                }
                ::poll(nullptr, 0, 1);
            }
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (VM_ServiceHooks().processMessages != nullptr) VM_ServiceHooks().processMessages();
    }
    if (pidFd >= 0) ::close(pidFd);
    return status;
}

bool Spawn(const std::vector<std::string>& args, const char* folder, bool wait) {
    if (args.empty() || args[0].empty()) return false;
    ReapChildren();
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder != nullptr && folder[0] != '\0') posix_spawn_file_actions_addchdir_np(&actions, folder);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    if (!wait) {
        g_children.push_back(pid);
        return true;
    }
    const int status = WaitPumping(pid);
    // The C library reports a program it could not run as exit status 127.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

}  // namespace

std::string File_GetCurrentDirectory() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

bool File_Exists(const char* path) {
    struct stat st;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &st) != 0) return false;
    return !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode);
}

bool Directory_Exists(const char* path) {
    struct stat st;
    return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string File_GetDirectory(const char* path) {
    if (path == nullptr) return {};
    const ptrdiff_t at = LastSeparator(path);
    if (at <= 0) return {};
    return std::string(path, static_cast<size_t>(at));
}

char File_DirectorySeparator(const char* path) {
    if (path == nullptr) return 0;
    const ptrdiff_t at = LastSeparator(path);
    return at < 0 ? 0 : path[at];
}

std::string FileName_GetName(const char* path) {
    if (path == nullptr) return {};
    const ptrdiff_t at = LastSeparator(path);
    return at < 0 ? std::string(path) : std::string(path + at + 1);
}

std::string FileName_GetDrive(const char* path) {
    if (path == nullptr) return {};
    const char c = path[0];
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':') return std::string(path, 2);
    return {};
}

std::string FileName_GetExtension(const char* path) {
    const std::string name = FileName_GetName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string FileName_ChangeExtension(const char* path, const char* extension) {
    if (path == nullptr) return {};
    const char* ext = extension != nullptr ? extension : "";
    const char* dot = std::strrchr(path, '.');
    if (dot != nullptr) return std::string(path, static_cast<size_t>(dot - path)) + ext;
    std::string result(path);
    if (ext[0] != '\0' && ext[0] != '.') result += '.';
    return result + ext;
}

bool Directory_Create(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string folder(path);
    if (folder.size() >= 2 && IsSeparator(folder.back())) folder.pop_back();
    if (folder.size() <= 2 || Directory_Exists(folder.c_str())) return true;
    const std::string parent = File_GetDirectory(folder.c_str());
    if (parent.empty()) return folder[0] == '/' && ::mkdir(folder.c_str(), 0777) == 0;
    if (!Directory_Create(parent.c_str())) return false;
    return (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) && Directory_Exists(folder.c_str());
}

bool File_CreateParentDirectory(const char* path) {
    const std::string parent = File_GetDirectory(path);
    if (parent.empty()) return false;
    return Directory_Create(parent.c_str());
}

bool Directory_Delete(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool emptied = DeleteContents(fd, kMaxDeleteDepth);
    ::close(fd);
    return emptied && ::rmdir(path) == 0;
}

int32_t File_GetAttributes(const char* path) {
    struct stat st;
    if (path == nullptr || path[0] == '\0' || ::stat(path, &st) != 0) return 0;
    int32_t bits = 0;
    if ((st.st_mode & S_IWUSR) == 0) bits |= FILE_ATTR_READONLY;
    const std::string name = FileName_GetName(path);
    if (name.size() > 1 && name[0] == '.' && name != "..") bits |= FILE_ATTR_HIDDEN;
    if (S_ISDIR(st.st_mode))
        bits |= FILE_ATTR_DIRECTORY;
    else if (S_ISREG(st.st_mode))
        bits |= FILE_ATTR_ARCHIVE;
    else
        bits |= FILE_ATTR_SYSTEM;
    return bits;
}

void FileFind_Clear() { g_findNames.clear(); }

void FileFind_AddName(const char* name) {
    if (name == nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    for (const std::string& known : g_findNames) {
        if (known == name) return;
    }
    g_findNames.emplace_back(name);
}

void FileFind_Search(const char* savePattern, const char* gamePattern, int32_t mask) {
    SearchOne(savePattern, mask);
    SearchOne(gamePattern, mask);
}

int32_t FileFind_Count() { return static_cast<int32_t>(g_findNames.size()); }

const char* FileFind_Name(int32_t index) {
    if (index < 0 || index >= FileFind_Count()) return nullptr;
    return g_findNames[static_cast<size_t>(index)].c_str();
}

bool FileFind_Matches(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    if (std::strcmp(pattern, "*.*") == 0) return true;
    return MatchFrom(pattern, name);
}

namespace {

// How long a temporary folder nobody holds must have been left alone before it
// counts as left behind: a runner of an older build holds no lock on its folder,
// and one just made is locked a moment after it exists.
constexpr time_t kLeftBehindSeconds = 10 * 60;

int g_tempLock = -1;  // the open temporary folder, locked while this process runs

// Whether the folder's name ("qx_ttt_<pid>_XXXXXX") names a process that no longer
// exists. False for a name without a process id (an older build's) and for a
// process that exists, whoever it is now.
bool MakerIsGone(const char* name) {
    const char* digits = name + 7;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '_' || errno != 0 || pid <= 0 || pid > INT32_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the folders of this kind under `base` that the user owns and that no
// running process holds locked, once their maker is gone (its process id, in the
// name, names no process) or they have not changed for a while (a folder of an
// older build, or one whose maker's id is in use again): what a runner ended by
// SIGKILL, the out-of-memory killer, a crash or an out-of-memory end left behind.
void RemoveLeftBehindFolders(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "qx_ttt_", 7) != 0) continue;
        const std::string path = base + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (now - st.st_mtime < kLeftBehindSeconds && !MakerIsGone(entry->d_name)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
        ::close(fd);
    }
    ::closedir(dir);
    for (const std::string& path : stale) Directory_Delete(path.c_str());
}

// Every ordinary end of the process (exit after a fatal error included) removes
// the folder.
void DeleteTempDirectoryAtExit() { TempDirectory_Delete(); }

}  // namespace

bool TempDirectory_Init() {
    if (!g_tempDirectory.empty()) return true;
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] != '/') base = "/tmp";
    std::string folder(base);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    RemoveLeftBehindFolders(folder);
    std::string pattern = folder + "/qx_ttt_" + std::to_string(::getpid()) + "_XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) return false;  // mkdtemp makes it 0700
    g_tempDirectory = text.data();
    ExitFolder_Set(g_tempDirectory.c_str());  // the out-of-memory end removes it too
    // Held for the life of the process: a later runner sees the folder is in use.
    g_tempLock = ::open(g_tempDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (g_tempLock >= 0) ::flock(g_tempLock, LOCK_EX | LOCK_NB);
    static bool s_atExit = false;
    if (!s_atExit) s_atExit = std::atexit(DeleteTempDirectoryAtExit) == 0;
    return true;
}

const char* TempDirectory_Get() { return g_tempDirectory.c_str(); }

void TempDirectory_Delete() {
    if (g_tempDirectory.empty()) return;
    ExitFolder_Set(nullptr);
    Directory_Delete(g_tempDirectory.c_str());
    g_tempDirectory.clear();
    if (g_tempLock >= 0) ::close(g_tempLock);
    g_tempLock = -1;
}

void FileSystem_SetParameters(const char* const* params, int32_t count) {
    g_params.clear();
    for (int32_t i = 0; i < count; ++i) g_params.emplace_back(params[i] != nullptr ? params[i] : "");
}

int32_t FileSystem_ParameterCount() { return static_cast<int32_t>(g_params.size()); }

const char* FileSystem_Parameter(int32_t index) {
    if (index < 0 || index >= FileSystem_ParameterCount()) return nullptr;
    return g_params[static_cast<size_t>(index)].c_str();
}

void FileSystem_Init(const char* const* params, int32_t count) {
    FileSystem_SetParameters(params, count);
    TempDirectory_Init();
}

void FileSystem_Shutdown() {
    TempDirectory_Delete();
    FileFind_Clear();
    g_params.clear();
    ReapChildren();
}

bool Program_Execute(const char* program, const char* parameters, const char* folder, bool wait) {
    if (program == nullptr || program[0] == '\0') return false;
    std::vector<std::string> args{program};
    SplitParameters(parameters, args);
    return Spawn(args, folder, wait);
}

bool Shell_Execute(const char* file, const char* parameters, const char* folder) {
    (void)parameters;  // the opener takes the one file or address
    // Through the opener's one door: a URL is checked as url_open checks it, and
    // every road shares its one-a-second limit.
    return Opener_Open(file, OpenerRoad::Shell, folder) == 0;
}
