/*
 * Turns a byte range of a game buffer into a sound asset and later takes it down again. Creation
 * checks format, source buffer, channel layout and range before it takes a slot, so a refused call
 * leaves the table and the buffer's use count as they were. The id handed out is a fixed base plus
 * the slot, and freeing subtracts the base again. Audio.BufferSounds is the shared state: a null
 * entry is a free slot, and the lowest one is reused first.
 */
#include "audio/engine/audio_buffer_sound.h"

#include <AL/al.h>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "data/buffer/buffer.h"

namespace {

constexpr int32_t kBufferSoundTableGrowth = 16;
constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 48000;

CAudioAsset* BufferSoundAt(int32_t slot) {
    return slot >= 0 && slot < Audio.BufferSounds.Length() ? Audio.BufferSounds[slot] : nullptr;
}

int32_t TakeSlot() {
    for (int32_t i = 0; i < Audio.BufferSounds.Length(); ++i) {
        if (Audio.BufferSounds[i] == nullptr) return i;
    }
    // With no free entry, the old length is the new slot: a full table of 16 answers 16 and grows
    // to 32. The slot isn't reserved, so the caller must fill it before the next call.
    const int32_t slot = Audio.BufferSounds.Length();
    Audio.BufferSounds.SetLength(slot + kBufferSoundTableGrowth);
    return slot;
}

ALenum OpenALFormat(int32_t format, int32_t channels) {
    // 3D sounds get a mono format because OpenAL positions only mono buffers in space.
    const bool stereo = channels == kAudioStereo;
    if (format == kAudioFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

}  // namespace

int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
    if (format != kAudioFormatU8 && format != kAudioFormatS16) {
        ReportRuntimeError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* buffer = Buffer_Data(bufferIndex);
    if (buffer == nullptr) {
        LogConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    const int32_t used = buffer->usedSize;
    if (used <= 0) {
        LogConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    rate = rate < kMinRate ? kMinRate : (rate > kMaxRate ? kMaxRate : rate);
    if (channels != kAudioMono && channels != kAudioStereo && channels != kAudio3d) {
        ReportRuntimeError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d",
                           false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // In 64 bits, and never an empty or negative range: OpenAL reads only used bytes.
    if (length < 0 || offset >= used || static_cast<int64_t>(offset) + length > used) {
        LogConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
            length);
        return -1;
    }
    // The range check left offset below used, so this is at least 1: 100 used bytes from offset 40
    // give 60.
    if (length == 0) length = used - offset;

    const int32_t slot = TakeSlot();
    auto* asset = new CAudioAsset();
    Audio.BufferSounds[slot] = asset;
    ALuint alBuffer = 0;
    alGenBuffers(1, &alBuffer);
    Audio_CheckALError("Audio_CreateBufferSound(1)");
    alBufferData(alBuffer, OpenALFormat(format, channels), buffer->GetData() + offset, length, rate);
    Audio_CheckALError("Audio_CreateBufferSound(2)");

    const int32_t sampleChannels = channels == kAudioStereo ? 2 : 1;
    const int32_t bytesPerSample = format == kAudioFormatU8 ? 1 : 2;
    asset->alBuffer = alBuffer;
    asset->channels = sampleChannels;
    asset->rate = rate;
    // Seconds, from the clamped rate: 88200 bytes of 16-bit stereo at 44100 last 88200 / (44100 *
    // 2 * 2) = 0.5.
    asset->length =
        static_cast<float>(static_cast<double>(length) / (static_cast<double>(rate) * sampleChannels * bytesPerSample));
    asset->sourceBuffer = bufferIndex;
    // Pairs with the decrement in Audio_FreeBufferSound, which finds the buffer again through
    // sourceBuffer.
    ++buffer->inUseCount;
    return kAudioBufferSoundBase + slot;
}

int32_t Audio_FreeBufferSound(int32_t id) {
    // Widened first, since subtracting the base from a very negative id would overflow 32 bits.
    const int64_t slot = static_cast<int64_t>(id) - kAudioBufferSoundBase;
    if (slot < 0 || slot >= Audio.BufferSounds.Length()) return 0;
    CAudioAsset* asset = BufferSoundAt(static_cast<int32_t>(slot));
    if (asset == nullptr) return 0;
    // Voices stop before the asset goes, as OpenAL refuses to delete a buffer still attached to a
    // source.
    for (CAudioVoice* voice : Audio.Voices) {
        if (voice != nullptr && voice->assetId == id) voice->Stop(true);
    }
    if (IBuffer* source = Buffer_Data(asset->sourceBuffer); source != nullptr && source->inUseCount > 0) {
        --source->inUseCount;
    }
    delete asset;
    // Opens the slot for TakeSlot, so a later sound can get this same id.
    Audio.BufferSounds[static_cast<int32_t>(slot)] = nullptr;
    return 1;
}

int32_t Audio_FindBufferSoundSlot(uint32_t alBuffer) {
    for (int32_t i = 0; i < Audio.BufferSounds.Length(); ++i) {
        const CAudioAsset* asset = Audio.BufferSounds[i];
        if (asset != nullptr && asset->alBuffer == alBuffer) return i;
    }
    return -1;
}
