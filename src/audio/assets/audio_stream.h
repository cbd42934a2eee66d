// The streaming side of the engine: `COggAudio` owns the workers that decode
// streamed and compressed sounds onto the sources of the pool (source s streams
// through worker s mod 4, channel s div 4).
//
// The workers are not built yet: a play on a stream answers -1 (the voice does not
// start), the other commands do nothing and no channel exists. The probe that
// measures a stream is real.
#pragma once

#include <cstdint>

class CAudioAsset;
class CAudioVoice;

// One channel of a worker: the part of its state the main thread reads.
struct SOggChannel {
    int32_t buffersPlayed = 0;  // 64 KB blocks recycled since the start or the last seek
    float startOffset = 0.0f;   // seconds
};

class COggAudio {
public:
    // `workers` workers, each with room for ceil(sources / workers) channels.
    void Init(int32_t workers, int32_t sources);
    // Ends every worker and sync group.
    void Shutdown();
    // Writes the workers' log text and releases every streamed voice whose channel ended.
    void Update();
    // Channel index, or -1 when the sound does not start.
    int32_t PlaySound(int32_t source, CAudioAsset* asset, bool loop, float startOffset, uint32_t userValue,
                      int32_t syncGroup);
    void StopSound(int32_t source);
    void SeekSound(int32_t source, float seconds);
    void PauseSound(int32_t source);
    void ResumeSound(int32_t source);
    // The channel of a source, or null when its worker does not exist.
    SOggChannel* FindChannel(int32_t source, int32_t syncGroup = -1);
    // Resolves a streamed asset's file in the game folder once, then `Ogg_ProbeFile`.
    void ProbeStream(CAudioAsset* asset);

    int32_t WorkerCount() const { return workerCount_; }
    int32_t ChannelTotal() const { return channelTotal_; }

private:
    int32_t workerCount_ = 0;
    int32_t channelTotal_ = 0;
};

extern COggAudio g_OggAudio;

// Maps a streamed asset's file name into the game folder and keeps the path when the
// file exists (nothing when it already has one).
void Audio_ResolveStreamPath(CAudioAsset* asset);
