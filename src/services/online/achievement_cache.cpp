/*
 * Keeps undelivered achievement posts in a doubly linked list, mirrors it to a save file and
 * re-sends the entries one at a time. Adding, removing and re-ordering entries rewrite the file
 * whole, while freeing the list leaves the file alone. The tick is a state machine: it posts the
 * head entry and waits, the service's answer changes only the state, and a later tick removes the
 * entry or moves it to the tail and counts down. Building and reading the file image share one
 * byte layout and must change together.
 */
#include "services/online/achievement_cache.h"

#include <cstring>
#include <new>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "platform/thread/thread.h"

namespace {

CMutex g_lock("comsachievementcache");

struct CacheList {
    AchievementCacheEntry* head = nullptr;
    AchievementCacheEntry* tail = nullptr;
    int32_t count = 0;
};

// The cache, its sender's progress and the service it sends to (g_lock guards
// the list and the sender).
struct Cache {
    CacheList list;
    AchievementSendState state = AchievementSendState::Idle;
    AchievementCacheEntry* current = nullptr;
    int32_t backoff = 0;
    bool loggedIn = false;
    AchievementService service;
};
Cache g_cache;

constexpr const char* kUserName = "player";
constexpr const char* kFileName = "playerachievementcache.dat";

AchievementCacheEntry* NewEntry(uint32_t kind, const char* name, size_t nameLength, uint32_t value) {
    // Header, name and terminator share one block, so a single MEM_FREE releases the entry and the
    // name must never be freed by itself. A 5-character name adds 6 bytes to the header.
    void* block = MEM_ALLOC(sizeof(AchievementCacheEntry) + nameLength + 1);
    auto* entry = new (block) AchievementCacheEntry;
    entry->kind = kind;
    entry->value = value;
    entry->name = reinterpret_cast<char*>(entry + 1);
    std::memcpy(entry->name, name, nameLength);
    entry->name[nameLength] = '\0';
    return entry;
}

void Unlink(AchievementCacheEntry* entry) {
    if (entry->previous != nullptr)
        entry->previous->next = entry->next;
    else
        g_cache.list.head = entry->next;
    if (entry->next != nullptr)
        entry->next->previous = entry->previous;
    else
        g_cache.list.tail = entry->previous;
    // Cleared so that the entry can be handed straight to Append, as the refusal step does.
    entry->next = entry->previous = nullptr;
    --g_cache.list.count;
}

void Append(AchievementCacheEntry* entry) {
    entry->next = nullptr;
    entry->previous = g_cache.list.tail;
    if (g_cache.list.tail != nullptr)
        g_cache.list.tail->next = entry;
    else
        g_cache.list.head = entry;
    g_cache.list.tail = entry;
    ++g_cache.list.count;
}

// Adds to the list without saving; false beyond the limit.
bool AddEntry(uint32_t kind, const char* name, size_t nameLength, uint32_t value) {
    // The test runs before the append: a list of 2048 still takes one more, and at 2049 adds are
    // turned away.
    if (g_cache.list.count > ACHIEVEMENT_CACHE_LIMIT) return false;
    Append(NewEntry(kind, name, nameLength, value));
    return true;
}

// Written byte by byte, so the order is the same on any machine and the address needs no
// alignment; names of varying length put these fields at odd offsets.
void WriteLE32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t ReadLE32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Writes the list; an empty list writes an empty file only when asked.
void SaveList(bool evenEmpty) {
    if (Achievement_GetUserName() == nullptr) return;
    if (g_cache.list.count == 0) {
        // An emptied cache must overwrite its file, or the next load would bring back entries that
        // were already removed.
        if (evenEmpty) LoadSave_WriteSaveFile(kFileName, "", 0);
        return;
    }
    int32_t size = 0;
    uint8_t* image = AchievementCache_BuildImage(&size);
    if (image == nullptr) return;
    LoadSave_WriteSaveFile(kFileName, image, size);
    MEM_FREE(image);
}

void RemoveEntry(AchievementCacheEntry* entry) {
    // Forgets the sender's entry before it is freed, so that a later Accepted or Refused step does
    // not touch freed memory.
    if (entry == g_cache.current) g_cache.current = nullptr;
    Unlink(entry);
    entry->~AchievementCacheEntry();
    MEM_FREE(entry);
    SaveList(true);
}

void Post(AchievementCacheEntry* entry) {
    if (entry->kind == 1) {
        if (g_cache.service.postCached != nullptr) g_cache.service.postCached(entry->kind, entry->name, entry->value);
        return;
    }
    float value;
    // Copies the bits instead of converting the number: a stored 0x3F800000 is posted as 1.0, not
    // as 1065353216.
    std::memcpy(&value, &entry->value, sizeof value);
    if (g_cache.service.postCachedFloat != nullptr) g_cache.service.postCachedFloat(entry->kind, entry->name, value);
}

}  // namespace

void Achievement_SetService(const AchievementService& service) { g_cache.service = service; }
void Achievement_SetLoggedIn(bool loggedIn) { g_cache.loggedIn = loggedIn; }
bool Achievement_LoggedIn() { return g_cache.loggedIn; }
const char* Achievement_GetUserName() { return kUserName; }
const char* AchievementCache_FileName() { return kFileName; }

uint8_t* AchievementCache_BuildImage(int32_t* sizeOut) {
    size_t size = 0;
    for (const AchievementCacheEntry* e = g_cache.list.head; e != nullptr; e = e->next)
        size += 9 + std::strlen(e->name);
    *sizeOut = 0;
    // The size is reported as int32_t, so a larger image is refused. Callers see null with a size
    // of 0, as for an empty list.
    if (size == 0 || size > 0x7fffffff) return nullptr;
    auto* image = static_cast<uint8_t*>(MEM_ALLOC(size));
    uint8_t* at = image;
    for (const AchievementCacheEntry* e = g_cache.list.head; e != nullptr; e = e->next) {
        const size_t length = std::strlen(e->name);
        WriteLE32(at, e->kind);
        std::memcpy(at + 4, e->name, length + 1);
        // The value follows kind, name and terminator. For the name "ab" the kind is at 0, the
        // name at 4, the zero byte at 6 and the value at 7, 11 bytes in all.
        WriteLE32(at + 5 + length, e->value);
        at += 9 + length;
    }
    *sizeOut = static_cast<int32_t>(size);
    return image;
}

int32_t AchievementCache_AddImage(const uint8_t* bytes, int32_t size) {
    int32_t added = 0;
    size_t offset = 0;
    const size_t end = size > 0 ? static_cast<size_t>(size) : 0;
    // Each entry needs its kind, a terminated name and its value inside the file.
    while (end - offset >= 9) {
        const uint8_t* name = bytes + offset + 4;
        // The search stops at the end of the image, so an unterminated name ends the walk instead
        // of reading past the buffer.
        const auto* zero = static_cast<const uint8_t*>(std::memchr(name, 0, end - offset - 4));
        if (zero == nullptr) break;
        const size_t length = static_cast<size_t>(zero - name);
        // A terminator may be found with fewer than four value bytes behind it. Checking the full
        // length here also keeps offset from passing end, so the unsigned subtraction in the loop
        // condition cannot wrap.
        if (end - offset < 9 + length) break;
        if (!AddEntry(ReadLE32(bytes + offset), reinterpret_cast<const char*>(name), length, ReadLE32(zero + 1))) break;
        ++added;
        offset += 9 + length;
    }
    return added;
}

void AchievementCache_Load() {
    CMutexLock hold(g_lock);
    // Emptied first, so that a repeated load does not append the file's entries to those already
    // held.
    AchievementCache_Free();
    g_cache.state = AchievementSendState::Idle;
    g_cache.backoff = 0;
    if (Achievement_GetUserName() == nullptr) return;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_LoadSaveFile(kFileName, &size);
    if (bytes == nullptr) return;
    AchievementCache_AddImage(bytes, size);
    // Written once, in the list's form, when that differs from the file (a damaged
    // tail, entries past the limit); a sound file is left as it is.
    int32_t kept = 0;
    uint8_t* image = AchievementCache_BuildImage(&kept);
    // Sizes are compared first, so memcmp runs only on buffers of equal length. When no entry
    // could be kept, image is null and the file stays untouched.
    if (image != nullptr && (kept != size || std::memcmp(image, bytes, static_cast<size_t>(size)) != 0))
        LoadSave_WriteSaveFile(kFileName, image, kept);
    MEM_FREE(image);
    MEM_FREE(bytes);
}

void AchievementCache_Add(uint32_t kind, const char* name, uint32_t value) {
    if (name == nullptr) name = "";
    CMutexLock hold(g_lock);
    // Saves only when the entry was taken; at the limit the file is not rewritten.
    if (AddEntry(kind, name, std::strlen(name), value)) SaveList(false);
}

void AchievementCache_Save() {
    CMutexLock hold(g_lock);
    SaveList(false);
}

void AchievementCache_Remove(AchievementCacheEntry* entry) {
    if (entry == nullptr) return;
    CMutexLock hold(g_lock);
    RemoveEntry(entry);
}

void AchievementCache_Tick() {
    if (!g_cache.loggedIn) return;
    CMutexLock hold(g_lock);
    // An empty list stops the state machine as well, so a back-off in progress resumes counting
    // only once an entry is added. It also guarantees the Idle step a head entry.
    if (g_cache.list.count == 0) return;
    switch (g_cache.state) {
        case AchievementSendState::Idle: {
            g_cache.current = g_cache.list.head;
            // Set before the post goes out, because AchievementCache_Answer ignores an answer that
            // finds another state.
            g_cache.state = AchievementSendState::Waiting;
            if (g_cache.current->kind >= 1 && g_cache.current->kind <= 3) {
                Post(g_cache.current);
            } else {
                // Kinds outside 1 to 3 have no post, so no answer would ever come; the entry is
                // dropped instead of holding up those behind it.
                RemoveEntry(g_cache.current);
                g_cache.backoff = ACHIEVEMENT_CACHE_BACKOFF_STEPS;
                g_cache.state = AchievementSendState::BackingOff;
            }
            break;
        }
        case AchievementSendState::Waiting:
            break;
        case AchievementSendState::Accepted:
            // Current is null if the entry was removed while the service had it; the state still
            // has to return to Idle.
            if (g_cache.current != nullptr) RemoveEntry(g_cache.current);
            g_cache.state = AchievementSendState::Idle;
            break;
        case AchievementSendState::Refused:
            g_cache.backoff = ACHIEVEMENT_CACHE_BACKOFF_STEPS;
            g_cache.state = AchievementSendState::BackingOff;
            if (g_cache.current != nullptr) {
                // Moving the refused entry to the tail lets the others be tried before it comes
                // round again, and the save keeps that order for the next start.
                Unlink(g_cache.current);
                Append(g_cache.current);
                SaveList(false);
            }
            g_cache.current = nullptr;
            break;
        case AchievementSendState::BackingOff:
            // From 600, as many ticks count down to 0, one more returns to Idle, and the tick
            // after that posts the next head.
            if (g_cache.backoff < 1)
                g_cache.state = AchievementSendState::Idle;
            else
                --g_cache.backoff;
            break;
    }
}

void AchievementCache_Answer(bool accepted) {
    CMutexLock hold(g_lock);
    // Only the first answer to a post counts; a second one, or one that comes when nothing is
    // waiting, leaves the state alone.
    if (g_cache.state == AchievementSendState::Waiting)
        g_cache.state = accepted ? AchievementSendState::Accepted : AchievementSendState::Refused;
}

void AchievementCache_Free() {
    AchievementCacheEntry* entry = g_cache.list.head;
    while (entry != nullptr) {
        // The next pointer is read before the block that holds it is freed.
        AchievementCacheEntry* next = entry->next;
        entry->~AchievementCacheEntry();
        MEM_FREE(entry);
        entry = next;
    }
    g_cache.list = CacheList{};
    g_cache.current = nullptr;
}

int32_t AchievementCache_Count() { return g_cache.list.count; }
const AchievementCacheEntry* AchievementCache_Head() { return g_cache.list.head; }
AchievementSendState AchievementCache_State() { return g_cache.state; }
int32_t AchievementCache_Backoff() { return g_cache.backoff; }

void AchievementCache_Reset() {
    CMutexLock hold(g_lock);
    AchievementCache_Free();
    // Overwrites the list pointers along with the state, login and service, so the entries have to
    // be freed first or they would leak.
    g_cache = Cache{};
}
