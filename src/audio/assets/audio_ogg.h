// Ogg Vorbis through Tremor: the memory source the decoder reads compressed bytes
// with, whole-file decoding into one OpenAL buffer, and the probe that measures a
// stream (rate, channels, samples, length).
#pragma once

#include <cstddef>
#include <cstdint>

class CAudioAsset;

// A read position over an asset's compressed bytes; the decoder's data source.
struct OggMemorySource {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
};

// Tremor's callbacks over an OggMemorySource.
size_t OggMem_Read(void* destination, size_t itemSize, size_t itemCount, void* source);
int OggMem_Seek(void* source, int64_t offset, int whence);
int OggMem_Close(void* source);
long OggMem_Tell(void* source);

// Log lines of the decoding helpers. They go to the log console, unless the calling
// thread installed a sink (loader and worker threads collect their lines under their
// lock; the main thread writes them at its next tick). A line keeps 255 characters.
using AudioLogSink = void (*)(void* context, const char* line);
void Audio_SetThreadLogSink(AudioLogSink sink, void* context);
void Audio_ThreadLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Decodes the asset's compressed bytes whole into a new OpenAL buffer (16-bit, mono
// or stereo at the stream's rate). 0 when there are no bytes, the stream does not
// open, has more than two channels, a negative or unknown sample total, or a
// decoded size a buffer cannot hold (each logged).
uint32_t DecompressOgg(CAudioAsset* asset);

// Fills length, rate, channels and sample count from the asset's file (streamed) or
// its compressed bytes; leaves them as they were when the stream does not open.
void Ogg_ProbeFile(CAudioAsset* asset);
