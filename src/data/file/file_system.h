// The file-system operations under the file builtins: existence tests, path
// splitting, folder creation and removal, the file-find list, file attributes,
// the runner's temporary folder, the command-line parameters and starting
// programs. Paths given to the operations that touch the disk are exact paths
// (already mapped by the caller); the name functions work on texts only and
// take both '\' and '/' as separators.
#pragma once

#include <cstdint>
#include <string>

// Attribute bits of File_GetAttributes and the file-find mask.
constexpr int32_t FILE_ATTR_READONLY = 1;
constexpr int32_t FILE_ATTR_HIDDEN = 2;
constexpr int32_t FILE_ATTR_SYSTEM = 4;
constexpr int32_t FILE_ATTR_DIRECTORY = 16;
constexpr int32_t FILE_ATTR_ARCHIVE = 32;

std::string File_GetCurrentDirectory();
// Something exists at the path that is neither a folder nor a device.
bool File_Exists(const char* path);
bool Directory_Exists(const char* path);

// The part before the last separator ('\\' or '/', whichever comes later); empty
// when there is none or it is the first character.
std::string File_GetDirectory(const char* path);
// Which separator File_GetDirectory cut at ('\\' or '/'), 0 when none.
char File_DirectorySeparator(const char* path);
// The part after the last separator of either kind; the whole path when there is none.
std::string FileName_GetName(const char* path);
// A drive letter and its colon at the start of the path, else empty.
std::string FileName_GetDrive(const char* path);
// The file-name part's extension from its last dot on, else empty.
std::string FileName_GetExtension(const char* path);
// The path with its extension replaced (see filename_change_ext).
std::string FileName_ChangeExtension(const char* path, const char* extension);

// Creates the folder and its missing parents; true when it exists afterwards.
// Relative paths are refused (false).
bool Directory_Create(const char* path);
// Directory_Create of the part before the path's last separator.
bool File_CreateParentDirectory(const char* path);
// Removes the folder and everything in it. Links met inside are removed
// themselves, never followed; a path that is itself a link, or not a folder, is
// left alone (false). True when the folder is gone.
bool Directory_Delete(const char* path);

// Attribute bits of the path (read-only 1, hidden 2, folder 16, archive 32), 0
// when nothing is there. A link is described by what it points at.
int32_t File_GetAttributes(const char* path);

// The file-find list: unique names in the order first found.
void FileFind_Clear();
void FileFind_AddName(const char* name);
// Adds the names matching the save-area pattern, then the game-folder pattern
// (either may be empty). The wildcards '*' and '?' work in the last part only,
// letters match in either case, and "*.*" matches every name. Entries whose
// links lead out of `saveRoot` or `gameRoot` are skipped.
void FileFind_Search(const char* savePattern, const char* gamePattern, int32_t mask);
int32_t FileFind_Count();
// The name at the index, or null.
const char* FileFind_Name(int32_t index);
// Whether a name matches a pattern as FileFind_Search matches them.
bool FileFind_Matches(const char* pattern, const char* name);

// The temporary folder: made under $TMPDIR (else /tmp) as "qx_ttt_<pid>_XXXXXX",
// mode 0700, by TempDirectory_Init and held locked while the process runs; removed
// with its contents by TempDirectory_Delete, which every exit through exit() also
// runs (the out-of-memory end, which leaves through _Exit, removes it through
// ExitFolder_Remove).
// TempDirectory_Init first removes the user's folders of this kind there that no
// process holds and whose maker's process is gone, or (a name without a process id,
// or an id in use again) that have not changed for ten minutes: left by a killed run.
bool TempDirectory_Init();
const char* TempDirectory_Get();  // "" when none was made
void TempDirectory_Delete();

// The command-line parameters (copies): parameter 0 is the program as invoked.
void FileSystem_SetParameters(const char* const* params, int32_t count);
int32_t FileSystem_ParameterCount();
const char* FileSystem_Parameter(int32_t index);  // null outside 0..count-1

// Start-up (temporary folder, parameters) and shut-down (temporary folder removed,
// parameters freed, started programs reaped when done).
void FileSystem_Init(const char* const* params, int32_t count);
void FileSystem_Shutdown();

// Starts the program with the parameters split into arguments as a command line
// is (blanks separate, double quotes group); no shell is involved. With a working
// folder the program starts there. With wait the call returns when the program
// has ended. False for a missing program or when it cannot be started.
bool Program_Execute(const char* program, const char* parameters, const char* folder, bool wait);
// Opens the file (or address) with the desktop's opener ("xdg-open"), not waiting,
// through the opener's one door (data/file/desktop_opener.h, the shell's road): a
// URL is checked as url_open checks it (refusals logged and reported there), a
// plain path is handed over as it is (not one that is empty or begins with '-'),
// and one opener starts a second whatever the road. True when it was started.
bool Shell_Execute(const char* file, const char* parameters, const char* folder);
