// The file family of builtins ("File.."): open files, file, directory and file
// name builtins, command-line parameters, programs and the environment, INI files,
// JSON (data/json) and zip extraction; the HTTP requests that end the family are
// services' (services/http_builtins.h, added after this table).
// One list gives the table's rows in registration order and declares each builtin.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// X(script name, function, argument count)
#define VELMOR_FILE_FUNCTIONS(X)                               \
    X(file_bin_open, F_FileBinOpen, 2)                         \
    X(file_bin_rewrite, F_FileBinRewrite, 1)                   \
    X(file_bin_close, F_FileBinClose, 1)                       \
    X(file_bin_position, F_FileBinPosition, 1)                 \
    X(file_bin_size, F_FileBinSize, 1)                         \
    X(file_bin_seek, F_FileBinSeek, 2)                         \
    X(file_bin_read_byte, F_FileBinReadByte, 1)                \
    X(file_bin_write_byte, F_FileBinWriteByte, 2)              \
    X(file_text_open_from_string, F_FileTextOpenFromString, 1) \
    X(file_text_open_read, F_FileTextOpenRead, 1)              \
    X(file_text_open_write, F_FileTextOpenWrite, 1)            \
    X(file_text_open_append, F_FileTextOpenAppend, 1)          \
    X(file_text_close, F_FileTextClose, 1)                     \
    X(file_text_eof, F_FileTextEof, 1)                         \
    X(file_text_eoln, F_FileTextEoln, 1)                       \
    X(file_text_read_string, F_FileTextReadString, 1)          \
    X(file_text_read_real, F_FileTextReadReal, 1)              \
    X(file_text_readln, F_FileTextReadln, 1)                   \
    X(file_text_write_string, F_FileTextWriteString, 2)        \
    X(file_text_write_real, F_FileTextWriteReal, 2)            \
    X(file_text_writeln, F_FileTextWriteln, 1)                 \
    X(file_open_read, F_FileOpenRead, 1)                       \
    X(file_open_write, F_FileOpenWrite, 1)                     \
    X(file_open_append, F_FileOpenAppend, 1)                   \
    X(file_close, F_FileClose, 0)                              \
    X(file_eof, F_FileEof, 0)                                  \
    X(file_read_string, F_FileReadString, 0)                   \
    X(file_read_real, F_FileReadReal, 0)                       \
    X(file_readln, F_FileReadln, 0)                            \
    X(file_write_string, F_FileWriteString, 1)                 \
    X(file_write_real, F_FileWriteReal, 1)                     \
    X(file_writeln, F_FileWriteln, 0)                          \
    X(file_exists, F_FileExists, 1)                            \
    X(file_delete, F_FileDelete, 1)                            \
    X(file_rename, F_FileRename, 2)                            \
    X(file_copy, F_FileCopy, 2)                                \
    X(directory_exists, F_DirectoryExists, 1)                  \
    X(directory_create, F_DirectoryCreate, 1)                  \
    X(directory_destroy, F_DirectoryDestroy, 1)                \
    X(file_find_first, F_FileFindFirst, 2)                     \
    X(file_find_next, F_FileFindNext, 0)                       \
    X(file_find_close, F_FileFindClose, 0)                     \
    X(file_attributes, F_FileAttributes, 2)                    \
    X(filename_name, F_FilenameName, 1)                        \
    X(filename_path, F_FilenamePath, 1)                        \
    X(filename_dir, F_FilenameDir, 1)                          \
    X(filename_drive, F_FilenameDrive, 1)                      \
    X(filename_ext, F_FilenameExt, 1)                          \
    X(filename_change_ext, F_FilenameChangeExt, 2)             \
    X(execute_program, F_ExecuteProgram, 3)                    \
    X(execute_shell, F_ExecuteShell, 2)                        \
    X(parameter_count, F_ParameterCount, 0)                    \
    X(parameter_string, F_ParameterString, 1)                  \
    X(environment_get_variable, F_EnvironmentGetVariable, 1)   \
    X(ini_open_from_string, F_IniOpenFromString, 1)            \
    X(ini_open, F_IniOpen, 1)                                  \
    X(ini_close, F_IniClose, 0)                                \
    X(ini_read_string, F_IniReadString, 3)                     \
    X(ini_read_real, F_IniReadReal, 3)                         \
    X(ini_write_string, F_IniWriteString, 3)                   \
    X(ini_write_real, F_IniWriteReal, 3)                       \
    X(ini_key_exists, F_IniKeyExists, 2)                       \
    X(ini_section_exists, F_IniSectionExists, 1)               \
    X(ini_key_delete, F_IniKeyDelete, 2)                       \
    X(ini_section_delete, F_IniSectionDelete, 1)               \
    X(json_encode, F_JsonEncode, 1)                            \
    X(json_decode, F_JsonDecode, 1)                            \
    X(zip_unzip, F_ZipUnzip, 2)

#define VELMOR_DECLARE_FILE_FUNCTION(name, function, count) \
    void function(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
VELMOR_FILE_FUNCTIONS(VELMOR_DECLARE_FILE_FUNCTION)
#undef VELMOR_DECLARE_FILE_FUNCTION

extern const BuiltinFunctionDef kFileFunctions[];
extern const int32_t kFileFunctionCount;

// Clears the file slots and adds kFileFunctions to the builtin function table (the
// first part of the family's registrar, BuiltinFamily::File).
void InitFileFunctions();

// Shut-down: writes back every text, binary and older-style file still open for
// writing and the current INI when it has changed, then releases them.
void File_CloseAll();

// Ends the file search a game left open (what file_find_close does): the found
// names go and file_find_next answers "" until the next file_find_first.
void File_EndSearch();
