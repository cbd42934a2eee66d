#include "core/exit_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kMaxDepth = 64;         // levels of subfolders removed
constexpr int kPassesPerFolder = 64;  // rereads of a folder while entries go
char g_path[4096];
std::atomic<bool> g_named{false};

// The directory entry records of the kernel's getdents64.
struct LinuxDirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes everything inside the open folder. Each pass reads the folder from its
// start and removes what it lists, until a pass lists nothing: removing entries
// while reading may make a read skip some.
bool RemoveContents(int folder, int depth) {
    if (depth <= 0) return false;
    alignas(8) char records[2048];  // on the stack: nothing is allocated
    for (int pass = 0; pass < kPassesPerFolder; ++pass) {
        if (::lseek(folder, 0, SEEK_SET) != 0) return false;
        bool listed = false;
        bool failed = false;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, folder, records, sizeof records);
            if (got < 0) return false;
            if (got == 0) break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const LinuxDirent64*>(records + at);
                at += entry->d_reclen;
                if (IsDotOrDotDot(entry->d_name)) continue;
                listed = true;
                if (entry->d_type != DT_DIR && ::unlinkat(folder, entry->d_name, 0) == 0) continue;
                if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN && errno != EISDIR) {
                    failed = true;
                    continue;
                }
                const int sub = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) {
                    failed = true;
                    continue;
                }
                const bool emptied = RemoveContents(sub, depth - 1);
                ::close(sub);
                if (!emptied || ::unlinkat(folder, entry->d_name, AT_REMOVEDIR) != 0) failed = true;
            }
        }
        if (!listed) return true;
        if (failed) return false;
    }
    return false;
}

}  // namespace

void ExitFolder_Set(const char* path) {
    g_named.store(false);
    if (path == nullptr || path[0] != '/' || std::strlen(path) >= sizeof g_path) return;
    std::memcpy(g_path, path, std::strlen(path) + 1);
    g_named.store(true);
}

const char* ExitFolder_Get() { return g_named.load() ? g_path : ""; }

bool ExitFolder_Remove() {
    if (!g_named.exchange(false)) return true;
    const int folder = ::open(g_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return errno == ENOENT;
    const bool emptied = RemoveContents(folder, kMaxDepth);
    ::close(folder);
    return emptied && ::rmdir(g_path) == 0;
}
