// libFuzzer target: streamed Ogg playback over hostile bytes, on OpenAL Soft's null
// device. One channel of the streaming side plays the input as a worker's pass does:
// it opens the stream (bit 0 of the first byte: from a file of its own as a
// streamed sound, else from memory as a compressed one), starts it (bit 1: looping;
// the second byte: a start offset), refills its buffers a few times, seeks (the
// third byte) and refills again, then stops. Nothing may read outside the input,
// loop without end or keep a decoder, block or buffer afterwards.
#include <AL/al.h>
#include <AL/alc.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "audio/sound.h"
#include "audio_null_device.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "fuzz_support.h"
#include "platform/thread/thread.h"

namespace {

constexpr int32_t kFills = 4;

uint32_t g_source = 0;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    fuzz::StartAudioOnNullDevice();
    alGenSources(1, &g_source);
    if (alGetError() != AL_NO_ERROR) std::abort();
}

// The channel's lines are dropped, but each is formed.
void DropLine(void*, const char*) {}

void Play(CAudioAsset* asset, bool loop, int32_t startMilliseconds, int32_t seekMilliseconds) {
    CMutex lock("OggMutex");
    SOggChannel channel;
    channel.lock = &lock;
    channel.logLine = DropLine;
    channel.source = g_source;
    channel.asset = asset;
    channel.inUse = true;
    channel.AllocateDecodeArea(true);
    if (channel.Start(loop, startMilliseconds)) {
        // Refills as a pass does once OpenAL has played the buffers (the null device
        // plays at its own pace, so the buffers are taken off here).
        for (int32_t i = 0; i < kFills && channel.state != SOggChannel::kIdle; ++i) {
            alSourceStop(g_source);
            Audio_UnqueueAll(g_source);
            if (channel.Fill(channel.buffers[i & 1], loop) == 0) break;
        }
        channel.Update(loop);
        if (channel.Seek(seekMilliseconds)) {
            for (int32_t i = 0; i < 2 && channel.state != SOggChannel::kIdle; ++i) channel.Decode(loop);
        }
        (void)channel.PcmTotal();
    }
    channel.Stop();
    channel.FreeDecodeArea();
    alSourceStop(g_source);
    Audio_UnqueueAll(g_source);
    alSourcei(g_source, AL_BUFFER, 0);
    alGetError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    StartOnce();
    const bool fromFile = (data[0] & 1) != 0;
    const bool loop = (data[0] & 2) != 0;
    const int32_t start = data[1] * 40;
    const int32_t seek = data[2] * 40;
    // An exact-size copy, so a read past the stream shows under ASan.
    std::vector<uint8_t> bytes(data + 3, data + size);
    auto* asset = new CAudioAsset();
    if (fromFile) {
        const std::string path = fuzz::WriteScratchFile("stream.ogg", bytes.data(), bytes.size());
        asset->LoadFromChunk("stream.ogg", kSoundKindStreamed, 1.0f, 0, 0);
        asset->resolvedPath = String_Dup(path.c_str());
    } else {
        asset->LoadFromChunk("stream", kSoundKindCompressed, 1.0f, 0, 0);
        asset->compressedData = bytes.empty() ? nullptr : bytes.data();
        asset->compressedSize = static_cast<int32_t>(bytes.size());
    }
    Play(asset, loop, start, seek);
    delete asset;
    return 0;
}
