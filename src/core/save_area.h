// Where the game's files live. The game names its files by plain names; reads map
// them into the game folder (the folder of the game data file), writes into the
// per-user save area ($XDG_DATA_HOME/<game>/, by default ~/.local/share/<game>/).
// An absolute name elsewhere is refused unless the user picked it in a file dialog
// or a component allowed its folder. Every whole-file read, write and existence
// test of the runner goes through the functions below.
//
// Containment: a mapped path never leaves its folder. Names are resolved against the
// current folder and their "." and ".." parts removed before any test; a folder
// test matches the folder itself or a path below it, never a sibling whose name
// merely starts the same; a name holding a backslash is refused; a result that
// does not fit the caller's buffer is refused rather than cut; a result in the
// game folder or the save area whose existing parts lead out of it through a
// symbolic link is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// Capacity of the callers' path buffers.
constexpr size_t LOADSAVE_PATH_CAPACITY = 2048;

struct AllowedPathEntry {
    AllowedPathEntry* next;
    char* path;      // owned, resolved absolute path
    uint8_t prefix;  // 1: allows the folder and everything below it; 0: exactly this file
};

struct AllowedPathList {
    AllowedPathEntry* head = nullptr;
};

// Files the user chose to open (read) and to save (write), and folders whose
// contents may be written. LoadSave_ClearAllowedPaths frees them and puts them
// back as a process starts.
struct AllowedPaths {
    AllowedPathList ReadList;
    AllowedPathList WriteList;
};
// Main thread only.
extern AllowedPaths LoadSave;

// Folders. The game folder is the folder of the game data file (a trailing '/' is
// added); until it is set it is the current folder. The working folder is the
// `working_directory` text (may be empty). The game name selects the save area.
void LoadSave_SetGameFolder(const char* folder);
void LoadSave_SetWorkingFolder(const char* folder);
void LoadSave_SetGameName(const char* gameName);
// A save area named as a folder (a chained game's, chosen by the game that launched
// it): from now on the save area is that folder, and the game name selects none
// until an empty or null folder clears it again.
void LoadSave_SetSaveAreaFolder(const char* folder);
// The save area with its trailing '/', and the game folder with its trailing '/'.
const char* LoadSave_GetSaveArea();
const char* LoadSave_GetGameFolder();

// The game name as a single safe folder name: separators, control characters and
// the characters Windows forbids in names (< > : " | ? *) become '_'; a name of
// only dots, or an empty one, becomes "_"; at most 255 bytes, cut at a character
// boundary. Writes into dest (capacity bytes, terminated).
void LoadSave_SafeFolderName(char* dest, size_t capacity, const char* gameName);

// Read mapping: the path of the name in the game folder, or an empty text when refused.
void LoadSave_MapGamePath(char* dest, size_t capacity, const char* name);
// Write mapping: the path of the name in the save area, or an empty text when
// refused (logged as "Error! not allowing save with filename '%s'\n"; a name of
// the save area that leads out of it is named by its place there, with the folder).
void LoadSave_MapSavePath(char* dest, size_t capacity, const char* name);
// The mapping for what acts on a name itself (a removal, a rename, a file renamed
// into its place): as LoadSave_MapSavePath, but only the folder holding the name
// must stay inside the save area; the name's own link is never followed, so a
// link there is removed or replaced, never what it leads to.
void LoadSave_MapSaveName(char* dest, size_t capacity, const char* name);

bool LoadSave_IsAllowedPath(const AllowedPathList& list, const char* fullPath);
bool LoadSave_IsAllowedPrefix(const AllowedPathList& list, const char* path);
// Prepends an entry holding the resolved form of the path: relative to the current
// folder, every existing part's links followed and each ".." taken from where they
// lead, the parts not there yet kept as plain names. A path that cannot be resolved
// (a backslash, a dangling link, a loop) adds nothing.
void LoadSave_AddAllowedPath(AllowedPathList& list, const char* path, bool prefix);
// Adds the absolute folder as a prefix entry when its resolved form lies in one of
// the folders (each resolved the same way); answers whether it was added. What is
// checked is exactly what is stored.
bool LoadSave_AddAllowedFolderWithin(AllowedPathList& list, const char* path, const char* const* folders,
                                     size_t folderCount);
// Drops every entry of both lists (shut-down and tests).
void LoadSave_ClearAllowedPaths();

// The whole file at exactly this path, as a new MemoryManager block of max(size, 1)
// zero-filled bytes (the caller frees it), or null when it cannot be read (size
// left alone). Only regular files of at most 2^31 - 1 bytes are read.
uint8_t* LoadSave_LoadWholeFile(const char* path, int32_t* sizeOut);
// Whether a regular file at exactly this path opens for reading.
bool LoadSave_CanOpenFile(const char* path);
// Replaces the file at exactly this path with the bytes, creating the missing
// folders first; the old file stays intact until the new one is complete.
bool LoadSave_WriteWholeFile(const char* path, const void* data, int32_t size);

// A file written in pieces that takes the place of the file at its path only once
// it is complete: the pieces go to a new file beside the target (the missing
// folders made first), renamed over the target on success and removed otherwise,
// so the old file stays intact until then and no part of a failed one is left.
struct LoadSaveReplacement {
    int fd = -1;
    char path[LOADSAVE_PATH_CAPACITY] = {};
    char temp[LOADSAVE_PATH_CAPACITY + 32] = {};
};
bool LoadSave_BeginReplacement(LoadSaveReplacement* file, const char* path);
bool LoadSave_WriteReplacement(LoadSaveReplacement* file, const void* data, size_t size);
// Keeps the new file (answers whether it took the target's place) or, with `keep`
// false or after a failed write, removes it.
bool LoadSave_FinishReplacement(LoadSaveReplacement* file, bool keep);

// What stands at a name of the save area (mapped as LoadSave_MapSaveName), looked
// at without opening it: a regular file (directly or through a link that stays in
// the save area) is the only kind a save is read from. The mapped path goes to
// pathOut when given (empty when refused). It looks once the queued save files are
// written (core/save_writer.h), but for `queuedNeverThere`: the caller knows that no
// queued write names the file, and it looks at once.
enum class LoadSaveFileKind {
    Missing,
    Regular,
    LinkOut,
    DanglingLink,
    Folder,
    Fifo,
    Device,
    Other,
    Unreadable,
    Refused
};
LoadSaveFileKind LoadSave_SaveFileKind(const char* name, char* pathOut, size_t capacity, bool queuedNeverThere = false);

// Makes the entries of the folder holding the path reach the disk (after a rename
// into it); answers whether that was done.
bool LoadSave_SyncFolderOf(const char* path);

// Says on the message console, in one line, that the file at the path could not be
// written: its name, its folder and the reason for the error number ("no space
// left on the disk", "the folder is read-only", ...).
void LoadSave_ReportWriteFailure(const char* path, int error);

// Whether the path, with every link among its existing parts followed, still lies
// in the folder (or is the folder) once the folder's own links are followed too.
// A folder that does not exist holds nothing that could lead out: true.
bool LoadSave_StaysInside(const char* path, const char* folder);

uint8_t* LoadSave_LoadGameFile(const char* name, int32_t* sizeOut);
uint8_t* LoadSave_LoadSaveFile(const char* name, int32_t* sizeOut);
bool LoadSave_GameFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The whole file from the save area when it is there, else from the game folder; null
// when neither has it.
uint8_t* LoadSave_LoadSaveOrGameFile(const char* name, int32_t* sizeOut);
// Maps the name for writing, creates the missing folders and replaces the file with
// the bytes. The old file stays intact until the new one is complete.
bool LoadSave_WriteSaveFile(const char* name, const void* data, int32_t size);

// Hook run after the options file beside the game data was read; nothing to do here.
void LoadSave_ReadIniOptions();
