// File, directory and file-name builtins, command-line parameters, programs and
// the environment. Names go through the save-area mapping: tests and reads look
// in the save area and the game folder, changes happen only in the save area.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/save_area_upkeep.h"
#include "core/save_writer.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/file/file_functions.h"
#include "data/file/file_system.h"
#include "data/file/mapped_path.h"

namespace {

// The search of file_find_first / file_find_next: whether it found anything, and
// the name it is at.
struct FileSearch {
    bool found = false;
    int32_t cursor = 0;
};
FileSearch g_search;

void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
void SetText(ScriptValue& result, const std::string& text) { ScriptValue_SetString(&result, text.c_str()); }

// Whether a mapped path lies strictly inside the save area (never the area itself).
bool InsideSaveArea(const std::string& path) {
    const std::string area = LoadSave_GetSaveArea();  // with its trailing '/'
    return !area.empty() && path.size() > area.size() && path.compare(0, area.size(), area) == 0;
}

// The save-area path of a name when the file is there and lies inside the save
// area; empty otherwise.
std::string SaveAreaFile(const char* name) {
    if (name == nullptr || !LoadSave_SaveFileExists(name)) return {};
    std::string path = File_MapSavePath(name);
    return InsideSaveArea(path) ? path : std::string();
}

// The save-area path of a name itself, when something that is not a folder stands
// there and the folder holding it lies in the save area (a link there is the name
// itself: never followed); empty otherwise.
std::string SaveAreaName(const char* name) {
    if (name == nullptr) return {};
    LoadSave_WaitForWrites();
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSaveName(path, sizeof path, name);
    struct stat st;
    if (!InsideSaveArea(path) || ::lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return {};
    return path;
}

// The folder of a path for filename_path and filename_dir: the path's own folder
// part, else the folder of where the name maps to. *separator is the separator
// that ended the folder.
std::string FolderOf(const char* path, char* separator) {
    std::string dir = File_GetDirectory(path);
    *separator = File_DirectorySeparator(path);
    if (!dir.empty()) return dir;
    const std::string mapped = File_MapReadPath(path);
    if (mapped.empty()) return {};
    *separator = File_DirectorySeparator(mapped.c_str());
    return File_GetDirectory(mapped.c_str());
}

const char* RequiredPath(const ScriptValue* args, const char* builtin) {
    const char* path = ZQGS(args, 0);
    if (path == nullptr) {
        std::string message = std::string("null string passed to ") + builtin;
        ReportRuntimeError(message.c_str(), true);
    }
    return path;
}

}  // namespace

void F_FileExists(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    const bool found = name != nullptr && (LoadSave_SaveFileExists(name) || LoadSave_GameFileExists(name));
    SetReal(result, found ? 1 : 0);
}

// Removes the name whatever stands there but a folder: a link is removed, not what
// it leads to, and a FIFO or a device is never opened.
void F_FileDelete(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string path = SaveAreaName(ZQGS(args, 0));
    if (path.empty()) return;
    LoadSave_AtSavePoint();
    const bool removed = ::unlink(path.c_str()) == 0;
    if (removed) LoadSave_AtSavePoint();
    SetReal(result, removed ? 1 : 0);
}

// Renames a file of the save area; whatever the new name held (a link included) is
// replaced by it, and the change reaches the disk before the answer.
void F_FileRename(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const std::string from = SaveAreaFile(ZQGS(args, 0));
    if (from.empty()) return;
    const char* newName = ZQGS(args, 1);
    char to[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSaveName(to, sizeof to, newName);
    if (to[0] == '\0') {
        SetReal(result, 0);
        return;
    }
    LoadSave_AtSavePoint();
    const bool renamed = std::rename(from.c_str(), to) == 0;
    if (renamed) {
        LoadSave_SyncFolderOf(to);
        LoadSave_AtSavePoint();
    }
    SetReal(result, renamed ? 1 : 0);
}

void F_FileCopy(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetReal(result, -1);
    const char* source = ZQGS(args, 0);
    const char* destination = ZQGS(args, 1);
    const std::string sourcePath = File_MapReadPath(source);
    int32_t size = 0;
    uint8_t* bytes = LoadSave_LoadWholeFile(sourcePath.c_str(), &size);
    if (bytes == nullptr) {
        LogConsole->Output("Unable to open source file %s\n", source != nullptr ? source : "");
        return;
    }
    const std::string destinationPath = File_MapSavePath(destination);
    const bool ok = LoadSave_WriteWholeFile(destinationPath.c_str(), bytes, size);
    MEM_FREE(bytes);
    if (!ok) {
        LogConsole->Output("Unable to open destination file %s\n", destination != nullptr ? destination : "");
        return;
    }
    SetReal(result, 0);
}

void F_DirectoryExists(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    const bool found = name != nullptr && (Directory_Exists(File_MapSavePath(name).c_str()) ||
                                           Directory_Exists(File_MapGamePath(name).c_str()));
    SetReal(result, found ? 1 : 0);
}

void F_DirectoryCreate(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    SetReal(result, name != nullptr && Directory_Create(File_MapSavePath(name).c_str()) ? 1 : 0);
}

void F_DirectoryDestroy(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    if (name == nullptr) return;
    // Only a folder inside the save area, never the area itself; the walk removes
    // links without following them.
    const std::string path = File_MapSavePath(name);
    if (InsideSaveArea(path)) Directory_Delete(path.c_str());
}

void F_FileFindFirst(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* mask = ZQGS(args, 0);
    const int32_t attributes = ZQGI32(args, 1);
    SetText(result, "");
    g_search = FileSearch{};
    FileFind_Clear();
    if (mask == nullptr) return;
    FileFind_Search(File_MapSavePath(mask).c_str(), File_MapGamePath(mask).c_str(), attributes);
    if (FileFind_Count() > 0) {
        g_search.found = true;
        SetText(result, FileFind_Name(0));
    }
}

void F_FileFindNext(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetText(result, "");
    if (!g_search.found) return;
    if (g_search.cursor < FileFind_Count()) ++g_search.cursor;
    if (const char* name = FileFind_Name(g_search.cursor)) SetText(result, name);
}

void F_FileFindClose(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { File_EndSearch(); }

void File_EndSearch() {
    if (g_search.found) FileFind_Clear();
    g_search = FileSearch{};
}

void F_FileAttributes(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    const std::string path = File_MapReadPath(name);
    SetReal(result, path.empty() ? 0 : File_GetAttributes(path.c_str()));
}

void F_FilenameName(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetText(result, FileName_GetName(ZQGS(args, 0)));
}

void F_FilenamePath(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* path = RequiredPath(args, "filename_path");
    if (path == nullptr) return;
    char separator = 0;
    std::string dir = FolderOf(path, &separator);
    // The folder keeps the separator the path used, so a path of this system
    // joins back into a working path.
    if (!dir.empty()) dir += separator == '/' ? '/' : '\\';
    SetText(result, dir);
}

void F_FilenameDir(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* path = RequiredPath(args, "filename_dir");
    if (path == nullptr) return;
    char separator = 0;
    std::string dir = FolderOf(path, &separator);
    if (dir.size() >= 2 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    SetText(result, dir);
}

void F_FilenameDrive(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetText(result, FileName_GetDrive(ZQGS(args, 0)));
}

void F_FilenameExt(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetText(result, FileName_GetExtension(ZQGS(args, 0)));
}

void F_FilenameChangeExt(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetText(result, FileName_ChangeExtension(ZQGS(args, 0), ZQGS(args, 1)));
}

void F_ExecuteProgram(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* program = ZQGS(args, 0);
    const char* parameters = ZQGS(args, 1);
    const bool wait = ZQGB(args, 2);
    const std::string folder = File_GetCurrentDirectory();
    if (Program_Execute(program, parameters, folder.c_str(), wait)) {
        SetReal(result, 0);
        return;
    }
    LogConsole->Output("Cannot execute %s\n", program != nullptr ? program : "");
    SetReal(result, -1);
}

void F_ExecuteShell(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* program = ZQGS(args, 0);
    const char* parameters = ZQGS(args, 1);
    SetReal(result, 0);
    if (program == nullptr) return;
    const std::string folder = File_GetCurrentDirectory();
    if (!Shell_Execute(program, parameters, folder.c_str())) {
        LogConsole->Output("Cannot execute %s\n", program);
        SetReal(result, -1);
    }
}

void F_ParameterCount(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetReal(result, FileSystem_ParameterCount());
}

void F_ParameterString(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* parameter = FileSystem_Parameter(ZQGI32(args, 0));
    SetText(result, parameter != nullptr ? parameter : "");
}

void F_EnvironmentGetVariable(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    SetText(result, value != nullptr ? value : "");
}
