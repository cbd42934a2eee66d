// Image files that sprites and backgrounds are loaded from at run time: finding a
// game's file (the save area first, then the game folder), telling web addresses
// from file names, and decoding PNG, JPEG or GIF data into one picture.
//
// Main thread only (the PNG decoder has one state).
#pragma once

#include <cstddef>
#include <cstdint>

class BitmapLoader;
struct HTTP_REQ_CONTEXT;

// The Other event that delivers a finished image download ("Image Loaded").
constexpr int32_t IMAGE_LOADED_EVENT_SUBTYPE = 60;

// Whether the name begins with "http://" or "https://" (exactly, lower case).
bool ImageFile_IsWebAddress(const char* name);

// Whether a file of that name is in the save area or the game folder.
bool ImageFile_Exists(const char* name);
// The whole file of that name from the save area or else the game folder, as a new
// MemoryManager block (the caller frees it); null when it is in neither place or
// cannot be read.
uint8_t* ImageFile_Read(const char* name, int32_t* sizeOut);

// How ImageFile_Decode tells a PNG: by its signature only, or as whatever is left
// once JPEG and GIF did not apply (the PNG decoder still checks the data).
enum class PngCheck { Signature, Fallback };

// Decodes the data by its first bytes: FF D8 FF as JPEG, "GIF8" as GIF, and
// otherwise (or when those fail) as PNG. A picture whose size is out of bounds,
// or data that is damaged or cut short, gives null. The loader is the caller's.
BitmapLoader* ImageFile_Decode(const uint8_t* data, size_t size, PngCheck png);
// The size the data's header gives, read the way ImageFile_Decode tells the format,
// without decoding anything; false when no header gives one, or when the data
// cannot hold a picture of that size (the decoders refuse it: every caller takes
// the same bounds).
bool ImageFile_HeaderSize(const uint8_t* data, size_t size, PngCheck png, int32_t* width, int32_t* height);

// The address for a log line: a user name and password in it are left out.
void ImageFile_LoggableAddress(char* dest, size_t capacity, const char* url);

// Whether a finished download brought any data.
bool ImageFile_Arrived(const HTTP_REQ_CONTEXT* context);
// The "async_load" map of a finished image download into the asset at `index`:
// "filename" (the URL), "id", "http_status", "status" (0 when data arrived, else -1).
int32_t ImageFile_ResultMap(const HTTP_REQ_CONTEXT* context, int32_t index);
