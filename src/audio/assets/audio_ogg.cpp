/*
 * Feeds Ogg bytes held in memory to Tremor, and either decodes them whole into a new OpenAL buffer
 * or only measures the stream. The OggMem callbacks present an OggMemorySource to the decoder as
 * if it were a file. Both DecompressOgg and Ogg_ProbeFile open a stream, read its figures and must
 * reach ov_clear once the open has succeeded. Log lines pass through a sink kept per thread, so
 * the same decoding code can run on the main thread and on a loader.
 */
#include "audio/assets/audio_ogg.h"

#include <AL/al.h>
#include <tremor/ivorbisfile.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"

namespace {

constexpr ogg_int64_t kOvEInval = -131;  // OV_EINVAL: the stream has no total (not seekable)

// The seek callback goes through a lambda because ogg_int64_t and int64_t may be distinct types of
// the same width, which would make the function pointers incompatible.
ov_callbacks MemoryCallbacks() {
    ov_callbacks callbacks;
    callbacks.read_func = &OggMem_Read;
    callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) {
        return OggMem_Seek(source, static_cast<int64_t>(offset), whence);
    };
    callbacks.close_func = &OggMem_Close;
    callbacks.tell_func = &OggMem_Tell;
    return callbacks;
}

const char* NameOf(const CAudioAsset* asset) { return asset->fileName != nullptr ? asset->fileName : ""; }

// Buffer storage that the application maps and writes in place (OpenAL Soft's
// map_buffer extension, experimental in older versions).
constexpr unsigned kMapWriteBit = 0x02;  // AL_MAP_WRITE_BIT_SOFT
struct MappedBuffers {
    using Storage = void (*)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency,
                             unsigned flags);
    using Map = void* (*)(ALuint buffer, ALsizei offset, ALsizei length, unsigned access);
    using Unmap = void (*)(ALuint buffer);
    bool available = false;
    Storage storage = nullptr;
    Map map = nullptr;
    Unmap unmap = nullptr;
};

// Both names of the extension are accepted, since they share the same entry points. The result
// counts as available only when all three functions were found, so callers test one flag.
MappedBuffers FindMappedBuffers() {
    MappedBuffers api;
    if (!alIsExtensionPresent("AL_SOFT_map_buffer") && !alIsExtensionPresent("AL_SOFTX_map_buffer")) return api;
    api.storage = reinterpret_cast<MappedBuffers::Storage>(alGetProcAddress("alBufferStorageSOFT"));
    api.map = reinterpret_cast<MappedBuffers::Map>(alGetProcAddress("alMapBufferSOFT"));
    api.unmap = reinterpret_cast<MappedBuffers::Unmap>(alGetProcAddress("alUnmapBufferSOFT"));
    api.available = api.storage != nullptr && api.map != nullptr && api.unmap != nullptr;
    return api;
}

// Reads 16-bit samples until the block is full, the stream ends or fails; the bytes read.
int32_t ReadAll(OggVorbis_File* file, char* block, int32_t capacity) {
    // One ov_read call may return far less than was asked for, hence the loop. An error ends it
    // like the end of the stream does, and the caller sees it as a count below the capacity.
    int32_t done = 0;
    while (done < capacity) {
        int bitstream = 0;
        const long got = ov_read(file, block + done, capacity - done, &bitstream);
        if (got == 0) break;
        if (got < 0) {
            Audio_ThreadLog("ov_read error: %d\n", static_cast<int>(got));
            break;
        }
        done += static_cast<int32_t>(got);
    }
    return done;
}

// Each thread has its own pair, so a loader that installs a sink does not redirect the lines of
// the main thread.
thread_local AudioLogSink t_logSink = nullptr;
thread_local void* t_logContext = nullptr;

}  // namespace

// The context is kept as a bare pointer: it must stay valid until the thread installs another sink
// or null.
void Audio_SetThreadLogSink(AudioLogSink sink, void* context) {
    t_logSink = sink;
    t_logContext = context;
}

void Audio_ThreadLog(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (t_logSink != nullptr) {
        t_logSink(t_logContext, line);
    } else {
        // The finished line is passed as an argument, so a percent sign in a file name is not
        // taken for a format.
        LogConsole->Output("%s", line);
    }
}

// Returns bytes where fread would return items; the two agree for an item size of 1. A position at
// or past the end gives 0, which the decoder takes as the end of the data.
size_t OggMem_Read(void* destination, size_t itemSize, size_t itemCount, void* source) {
    auto* in = static_cast<OggMemorySource*>(source);
    if (in->position < 0 || in->position >= in->size || itemSize == 0) return 0;
    const size_t left = static_cast<size_t>(in->size - in->position);
    // The division tests for overflow before multiplying; an oversized request saturates and is
    // then cut to the bytes left.
    size_t wanted = itemCount <= SIZE_MAX / itemSize ? itemSize * itemCount : SIZE_MAX;
    if (wanted > left) wanted = left;
    std::memcpy(destination, in->data + in->position, wanted);
    in->position += static_cast<int32_t>(wanted);
    return wanted;
}

// With 1000 bytes and the position at 200, SEEK_CUR with 50 gives 250. SEEK_END with 0 gives 1000,
// which is valid although nothing can be read there.
int OggMem_Seek(void* source, int64_t offset, int whence) {
    auto* in = static_cast<OggMemorySource*>(source);
    int64_t from;
    switch (whence) {
        case SEEK_SET:
            from = 0;
            break;
        case SEEK_CUR:
            from = in->position;
            break;
        case SEEK_END:
            from = in->size;
            break;
        default:
            return -1;
    }
    // The target is computed without overflow: offsets beyond the int32 range are outside anyway.
    if (offset < -static_cast<int64_t>(INT32_MAX) * 2 || offset > static_cast<int64_t>(INT32_MAX) * 2) {
        // A failed seek parks the position at the end, so a read that follows gets nothing instead
        // of bytes from the old place.
        in->position = in->size;
        return -1;
    }
    const int64_t target = from + offset;
    if (target < 0 || target > in->size) {
        in->position = in->size;
        return -1;
    }
    in->position = static_cast<int32_t>(target);
    return 0;
}

// Nothing is released: the bytes belong to the asset.
int OggMem_Close(void*) { return 0; }

long OggMem_Tell(void* source) { return static_cast<OggMemorySource*>(source)->position; }

uint32_t DecompressOgg(CAudioAsset* asset) {
    if (asset->compressedData == nullptr || asset->compressedSize <= 0) return 0;
    Audio_ThreadLog("Decoding ogg %s ...\n", NameOf(asset));
    // The decoder keeps a pointer to this local, so ov_clear has to run before the function
    // returns.
    OggMemorySource source{asset->compressedData, asset->compressedSize, 0};
    OggVorbis_File file;
    const int opened = ov_open_callbacks(&source, &file, nullptr, 0, MemoryCallbacks());
    if (opened < 0) {
        Audio_ThreadLog("Error %d opening ogg stream for %s\n", opened, NameOf(asset));
        return 0;
    }
    const vorbis_info* info = ov_info(&file, -1);
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        Audio_ThreadLog("Ogg %s has %d channels at %ld Hz: only mono and stereo are decoded\n", NameOf(asset),
                        info != nullptr ? info->channels : 0, info != nullptr ? info->rate : 0L);
        ov_clear(&file);
        return 0;
    }
    const int64_t frameBytes = info->channels == 1 ? 2 : 4;
    // Dividing the limit avoids overflow in the product: stereo allows 2147483647 / 4 = 536870911
    // frames. A negative total is an error code of Tremor.
    if (total < 0 || total > INT32_MAX / frameBytes) {
        Audio_ThreadLog("Ogg %s has a sample total of %lld: no buffer is made\n", NameOf(asset),
                        static_cast<long long>(total));
        ov_clear(&file);
        return 0;
    }
    // 44100 stereo frames make 176400 bytes.
    const int32_t expected = static_cast<int32_t>(total * frameBytes);
    const ALenum format = info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    const ALsizei rate = static_cast<ALsizei>(info->rate);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // Decoded straight into the buffer's own storage where OpenAL lets us map it, so
    // the samples are written once and never copied; otherwise into a block of ours.
    const MappedBuffers mapped = FindMappedBuffers();
    char* block = nullptr;
    bool intoBuffer = false;
    if (mapped.available && expected > 0 && buffer != 0) {
        // OpenAL holds an error until it is read, so an old one is dropped here to let the next
        // check speak for the storage call alone.
        alGetError();
        mapped.storage(buffer, format, nullptr, expected, rate, kMapWriteBit);
        if (alGetError() == AL_NO_ERROR) {
            block = static_cast<char*>(mapped.map(buffer, 0, expected, kMapWriteBit));
            intoBuffer = block != nullptr;
        }
        // Drops what a refused storage or map call left behind; the fallback below then starts
        // without an error.
        alGetError();
    }
    // At least one byte is requested, so an empty stream still gets a block and null keeps meaning
    // that the allocation failed.
    if (!intoBuffer)
        block = static_cast<char*>(MemoryManager::TryAlloc(expected > 0 ? expected : 1, __FILE__, __LINE__));
    if (block == nullptr) {
        Audio_ThreadLog("ERROR: failed to allocate buffer of %d bytes for sound %s\n", expected, NameOf(asset));
        alDeleteBuffers(1, &buffer);
        alGetError();
        ov_clear(&file);
        return 0;
    }
    const int32_t done = ReadAll(&file, block, expected);
    if (done != expected) Audio_ThreadLog("Ogg unexpected decompressed size: %d (expected: %d)\n", done, expected);
    if (intoBuffer && done == expected) {
        mapped.unmap(buffer);
    } else if (intoBuffer) {
        // A short stream: the buffer holds exactly the bytes read.
        char* copy = static_cast<char*>(MemoryManager::TryAlloc(done > 0 ? done : 1, __FILE__, __LINE__));
        if (copy != nullptr) std::memcpy(copy, block, static_cast<size_t>(done));
        // OpenAL refuses new data for a mapped buffer, so the unmap comes before alBufferData.
        mapped.unmap(buffer);
        if (copy != nullptr) {
            alBufferData(buffer, format, copy, done, rate);
            MEM_FREE(copy);
        }
    } else {
        alBufferData(buffer, format, block, done, rate);
        MEM_FREE(block);
    }
    // The loader thread calls this too: the error is logged here, not through the
    // main thread's repeat table.
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        Audio_ThreadLog("OpenAL error: %d (DecompressOgg: alBufferData)\n", error);
    }
    ov_clear(&file);
    return buffer;
}

// Only headers and totals are read; no samples are decoded. A streamed asset is measured from its
// file, any other from its bytes in memory.
void Ogg_ProbeFile(CAudioAsset* asset) {
    OggVorbis_File file;
    OggMemorySource source{asset->compressedData, asset->compressedSize, 0};
    if (asset->streamed) {
        if (asset->resolvedPath == nullptr) {
            Audio_ResolveStreamPath(asset);
            if (asset->resolvedPath == nullptr) {
                char mapped[1024] = "";
                if (asset->fileName != nullptr) LoadSave_MapGamePath(mapped, sizeof mapped, asset->fileName);
                LogConsole->Output("can't find file for %s at %s\n", NameOf(asset), mapped);
                return;
            }
        }
        FILE* f = std::fopen(asset->resolvedPath, "rb");
        if (f == nullptr) return;
        if (ov_open(f, &file, nullptr, 0) < 0) {
            // A failed ov_open leaves the file with the caller; after a successful one ov_clear
            // closes it.
            std::fclose(f);
            return;
        }
    } else {
        if (asset->compressedData == nullptr || asset->compressedSize <= 0) return;
        if (ov_open_callbacks(&source, &file, nullptr, 0, MemoryCallbacks()) < 0) return;
    }
    if (const vorbis_info* info = ov_info(&file, -1)) {
        asset->rate = static_cast<int32_t>(info->rate);
        asset->channels = info->channels;
    }
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    asset->sampleCount = total;
    if (total == kOvEInval || total < 0 || asset->rate <= 0) {
        asset->length = 0.0f;
    } else {
        // 661500 samples at 44100 Hz give 15 seconds. The division is done in double because a
        // float cannot hold large totals exactly.
        asset->length = static_cast<float>(static_cast<double>(total) / asset->rate);
    }
    ov_clear(&file);  // closes the file too
}
