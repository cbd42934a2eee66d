/*
 * Expands the header's builtin list into the table given to the registry, and clears or closes the
 * file handles and INI behind those builtins.
 */
#include "data/file/file_functions.h"

#include "core/registry/builtin_registry.h"
#include "data/file/file_handles.h"
#include "data/file/ini_builtins.h"

// Stringizes the script name, so the file_eof row becomes {"file_eof", F_FileEof, 0}.
#define VELMOR_FILE_FUNCTION_ROW(name, function, count) {#name, function, count},
const BuiltinFunctionDef kFileFunctions[] = {VELMOR_FILE_FUNCTIONS(VELMOR_FILE_FUNCTION_ROW)};
#undef VELMOR_FILE_FUNCTION_ROW
const int32_t kFileFunctionCount = static_cast<int32_t>(sizeof kFileFunctions / sizeof kFileFunctions[0]);

void InitFileFunctions() {
    File_ResetBinaryTable();
    File_ResetTextTable();
    Function_AddTable(Builtin_MakeTable(kFileFunctions));
}

void File_CloseAll() {
    File_CloseHandles();
    Ini_Shutdown();
}
