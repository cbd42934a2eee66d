// Unpacking zip archives into the save area (libzip).
//
// Entry names come from the archive, so each is checked before anything is
// written: absolute names, drive prefixes, backslashes and ".." parts are refused,
// links and other entries that are not plain files are skipped, every path written
// must lie under the destination folder (no link among its existing parts leading
// out), and the archive's files may hold at most ZIP_EXTRACT_MAX_TOTAL bytes
// together.
#pragma once

#include <cstdint>

// The most the files of one archive may unpack to, together (bytes written).
constexpr int64_t ZIP_EXTRACT_MAX_TOTAL = 512ll * 1024 * 1024;

// Writes every file entry of a size above 0 of the archive at `archivePath` under
// the folder `folder` (both exact paths), streamed in blocks; answers the archive's
// entry count less the entries that failed (0 when it cannot be opened: "Unable to
// open %s for decompression"). An entry fails when it gives fewer or more bytes
// than its recorded size, fails its CRC, would take the bytes written past the
// limit, or cannot be written; it leaves no file. When `names` is given,
// "folder/name" of entry i < slots goes to names + i * slotSize (at most
// slotSize - 1 characters). A refused or failed entry is logged and the others go on.
int32_t Command_ZipUnzip(const char* archivePath, const char* folder, int32_t slots, int32_t slotSize, char* names);

// zip_unzip: the archive read from the save area when it is there, else from the
// game folder when it is there, else named in the save area; the folder mapped into
// the save area. Answers Command_ZipUnzip's count.
int32_t File_ZipUnzip(const char* file, const char* folder);
