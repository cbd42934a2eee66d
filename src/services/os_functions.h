// The builtins over the OS, device and display queries (services/os_queries.h)
// and the text encoders and digests: os_get_language, os_get_region,
// display_get_dpi_x, display_get_dpi_y, os_is_network_connected, os_get_info,
// base64_encode, base64_decode, md5_string_unicode, md5_string_utf8, md5_file,
// sha1_string_unicode, sha1_string_utf8 and sha1_file, for the platform-service
// builtins to register.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

extern const BuiltinFunctionDef kOsQueryFunctions[];
extern const int32_t kOsQueryFunctionCount;

// The digests of the builtins as texts (out holds 33 / 41 bytes): of the text's
// bytes (utf8), of its UTF-16 little-endian code units (unicode), or of a file
// of the save area (first, read in pieces) or the game folder; a file in
// neither, or one that does not open, digests to "".
void OS_Md5StringUtf8(const char* text, char out[33]);
void OS_Md5StringUnicode(const char* text, char out[33]);
void OS_Md5File(const char* name, char out[33]);
void OS_Sha1StringUtf8(const char* text, char out[41]);
void OS_Sha1StringUnicode(const char* text, char out[41]);
void OS_Sha1File(const char* name, char out[41]);
