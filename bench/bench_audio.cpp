// Legacy sample plays: 10,000 `Sound_Play` calls of one sample (four sources in
// turn) beside the bare alSourcef, alSourcei and alSourcePlay on the same sources.
//
// Whole-file Ogg decoding of a three-minute stereo file (made at build time by the
// encoder tool) through the asset path (an asset decoded at load: Tremor into one
// block, uploaded into one OpenAL buffer), beside Tremor's plain decode loop over
// the same bytes in memory (ov_open_callbacks, ov_read into a block). Runs on
// OpenAL Soft's null back end unless ALSOFT_DRIVERS says otherwise.
//
// Buffer sounds: making and freeing one from 1 MiB of a game buffer beside bare
// alGenBuffers, alBufferData and alDeleteBuffers of the same bytes. The tick's
// emitter update of 64 emitters with 2 playing voices each beside a plain loop
// making the same alSource3f calls on the same sources.
//
// Legacy music: a three-minute MP3 through the music layer's decoder beside
// libmpg123's plain loop.
//
// Streams: the three-minute file through a streaming channel beside Tremor's plain
// loop over the same file; 8, 32 and 128 looping streams played for 30 s with the
// workers' pass times and source restarts (and a sync group's fails) reported.
//
// Sync groups: one block of a group of 4 stereo tracks beside 4 plain Tremor decodes
// of 64 KB and a plain mixing loop; how many tracks a block decodes with 3 muted.
//
// The builtin frame: audio_is_playing and audio_sound_gain of a playing voice called
// 10,000 times through the builtin table (`Builtin_CallByIndex`), beside
// `Audio_IsPlaying` and `Audio_SetGain` called directly; the program also counts the
// heap allocations of those builtin calls, which should be none. Beside them the
// floor of the call path: a builtin of the benchmark's own, called as
// audio_sound_gain is, that reads no argument and calls `Audio_SetGain` with the
// anchor's own values (no gate, no argument reads).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>
#include <mpg123.h>
#include <tremor/ivorbisfile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/audio_builtins.h"
#include "audio/engine/audio_buffer_sound.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_sync_group.h"
#include "audio/engine/audio_voice.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/music_player.h"
#include "audio/sound.h"
#include "bench_ratio.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"

// Heap allocations are counted while g_countAllocations is set (glibc's allocator
// under a counting malloc).
extern "C" void* __libc_malloc(size_t size);
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};
}  // namespace
extern "C" void* malloc(size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

class Quiet final : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

const std::vector<uint8_t>& OggFile() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(VELMOR_BENCH_OGG, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_Ours_DecodeOggWhole(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = OggFile();
    CAudioAsset asset;
    asset.LoadFromChunk("bench.ogg", kSoundKindDecoded, 1.0f, 0, 0);
    asset.audoData = ogg.data();
    asset.audoSize = static_cast<uint32_t>(ogg.size());
    for (auto _ : state) {
        Audio_PrepareAsset(&asset, 0);
        if (asset.alBuffer == 0 || asset.alBuffer == kAudioNoBuffer) state.SkipWithError("no buffer");
        ALint size = 0;
        alGetBufferi(asset.alBuffer, AL_SIZE, &size);
        benchmark::DoNotOptimize(size);
        asset.FreeBuffer();
    }
}
BENCHMARK(BM_Ours_DecodeOggWhole)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

struct PlainSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

size_t PlainRead(void* out, size_t size, size_t count, void* source) {
    auto* s = static_cast<PlainSource*>(source);
    size_t n = size * count;
    if (n > s->size - s->position) n = s->size - s->position;
    std::memcpy(out, s->data + s->position, n);
    s->position += n;
    return n;
}

int PlainSeek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<PlainSource*>(source);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->position)
                                                  : static_cast<ogg_int64_t>(s->size);
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(s->size)) return -1;
    s->position = static_cast<size_t>(target);
    return 0;
}

long PlainTell(void* source) { return static_cast<long>(static_cast<PlainSource*>(source)->position); }

void BM_Anchor_TremorDecodeLoop(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = OggFile();
    for (auto _ : state) {
        PlainSource source{ogg.data(), ogg.size(), 0};
        OggVorbis_File file;
        if (ov_open_callbacks(&source, &file, nullptr, 0, {PlainRead, PlainSeek, nullptr, PlainTell}) < 0) {
            state.SkipWithError("ov_open_callbacks");
            break;
        }
        const vorbis_info* info = ov_info(&file, -1);
        const size_t bytes = static_cast<size_t>(ov_pcm_total(&file, -1)) * static_cast<size_t>(info->channels) * 2;
        char* block = static_cast<char*>(std::malloc(bytes));
        size_t done = 0;
        int bitstream = 0;
        while (done < bytes) {
            const long got = ov_read(&file, block + done, static_cast<int>(bytes - done), &bitstream);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        benchmark::DoNotOptimize(block[done / 2]);
        std::free(block);
        ov_clear(&file);
    }
}
BENCHMARK(BM_Anchor_TremorDecodeLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

// A mono 16-bit 44.1 kHz WAV image of `samples` samples, sample i being sample(i).
template <class Sample>
std::vector<uint8_t> MonoWav16(uint32_t samples, Sample sample) {
    std::vector<uint8_t> wav(44 + samples * 2, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
    std::memcpy(&wav[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 44100);
    put32(28, 44100 * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&wav[36], "data", 4);
    put32(40, samples * 2);
    for (uint32_t i = 0; i < samples; ++i) put16(44 + 2 * i, sample(i));
    return wav;
}

// A 10 ms mono 16-bit WAV image of silence, as one sample's slot.
int32_t LegacySlot() {
    static const int32_t slot = [] {
        const std::vector<uint8_t> wav = MonoWav16(441, [](uint32_t) { return uint16_t{0}; });
        return Sound_LoadSlotFromStream(wav.data(), static_cast<uint32_t>(wav.size()), 0);
    }();
    return slot;
}

constexpr int kPlays = 10000;

void BM_Ours_LegacySoundPlay(benchmark::State& state) {
    const int32_t slot = LegacySlot();
    if (Sound_Slot(slot) == nullptr || Sound_Slot(slot)->sample == nullptr) state.SkipWithError("no sample");
    for (auto _ : state) {
        for (int i = 0; i < kPlays; ++i) Sound_Play("bench.wav", slot, false);
    }
}
BENCHMARK(BM_Ours_LegacySoundPlay)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(9);

void BM_Anchor_BareSourcePlay(benchmark::State& state) {
    const SoundSlot* s = Sound_Slot(LegacySlot());
    if (s == nullptr || s->sample == nullptr) {
        state.SkipWithError("no sample");
        return;
    }
    const ALuint* sources = s->sample->sources;
    for (auto _ : state) {
        for (int i = 0; i < kPlays; ++i) {
            const ALuint source = sources[i & 3];
            alSourcef(source, AL_GAIN, 1.0f);
            alSourcei(source, AL_LOOPING, AL_FALSE);
            alSourcePlay(source);
        }
    }
}
BENCHMARK(BM_Anchor_BareSourcePlay)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(9);

constexpr int32_t kMiB = 1 << 20;

// One game buffer of 1 MiB of 16-bit stereo samples.
int32_t MiBBuffer() {
    static const int32_t index = [] {
        const int32_t b = Buffer_Create(kMiB, 0, 1);
        uint8_t* data = Buffer_Data(b)->GetData();
        for (int32_t i = 0; i < kMiB; ++i) data[i] = static_cast<uint8_t>(i * 13);
        return b;
    }();
    return index;
}

void BM_Ours_BufferSoundCreateFree(benchmark::State& state) {
    const int32_t buffer = MiBBuffer();
    for (auto _ : state) {
        const int32_t id = Audio_CreateBufferSound(buffer, kAudioFormatS16, 44100, 0, 0, kAudioStereo);
        if (id < 0) state.SkipWithError("no buffer sound");
        Audio_FreeBufferSound(id);
    }
}
BENCHMARK(BM_Ours_BufferSoundCreateFree)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Anchor_BareBufferData(benchmark::State& state) {
    const uint8_t* data = Buffer_Data(MiBBuffer())->GetData();
    for (auto _ : state) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO16, data, kMiB, 44100);
        alDeleteBuffers(1, &buffer);
    }
}
BENCHMARK(BM_Anchor_BareBufferData)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

constexpr int32_t kEmitters = 64;

// 64 emitters with two looping voices each, made once.
const std::vector<int32_t>& PlayingEmitters() {
    static const std::vector<int32_t> emitters = [] {
        std::vector<int32_t> made;
        const int32_t sound = Audio_CreateBufferSound(MiBBuffer(), kAudioFormatS16, 44100, 0, 0, kAudioStereo);
        for (int32_t i = 0; i < kEmitters; ++i) {
            const int32_t e = Audio_CreateEmitter();
            Audio_SetEmitterPosition(e, i, 2 * i, 0);
            Audio_SetEmitterVelocity(e, 1, 0, 0);
            Audio_PlaySound(e, sound, 1, 1);
            Audio_PlaySound(e, sound, 1, 1);
            made.push_back(e);
        }
        return made;
    }();
    return emitters;
}

void BM_Ours_EmitterUpdate(benchmark::State& state) {
    PlayingEmitters();
    for (auto _ : state) Audio_UpdateEmitters();
}
BENCHMARK(BM_Ours_EmitterUpdate)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Anchor_PlainSourceLoop(benchmark::State& state) {
    std::vector<ALuint> sources;
    for (int32_t e : PlayingEmitters()) {
        const CAudioEmitter* emitter = Audio_EmitterAt(e);
        for (int32_t i = 0; i < emitter->voiceCount; ++i) sources.push_back(emitter->voices[i]->Source());
    }
    if (sources.size() != 2 * kEmitters) state.SkipWithError("voices missing");
    for (auto _ : state) {
        for (size_t i = 0; i < sources.size(); ++i) {
            const float x = static_cast<float>(i / 2);
            alSource3f(sources[i], AL_POSITION, x, 2 * x, 0.0f);
            alSource3f(sources[i], AL_VELOCITY, 1.0f, 0.0f, 0.0f);
        }
    }
}
BENCHMARK(BM_Anchor_PlainSourceLoop)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

// Preparing an audio group of 133 short WAV sounds (the built-in game's effects
// group) as the loader does, beside a plain loop of the same library calls over the
// same images. Buffers are deleted outside the timing.
constexpr int32_t kGroupSounds = 133;

const std::vector<uint8_t>& GroupWav() {
    static const std::vector<uint8_t> wav =
        MonoWav16(4410, [](uint32_t i) { return static_cast<uint16_t>((i * 37) & 0x3FFF); });
    return wav;
}

void BM_Ours_PrepareGroup(benchmark::State& state) {
    const std::vector<uint8_t>& wav = GroupWav();
    Audio.Assets.SetLength(kGroupSounds);
    for (int32_t i = 0; i < kGroupSounds; ++i) {
        auto* asset = new CAudioAsset();
        asset->LoadFromChunk("bench.wav", kSoundKindWav, 1.0f, 1, i);
        asset->audoData = wav.data();
        asset->audoSize = static_cast<uint32_t>(wav.size());
        Audio.Assets[i] = asset;
    }
    Audio.Groups.Create(2);
    Audio.Groups.AssignAssets();
    for (auto _ : state) {
        Audio_PrepareGroup(1);
        state.PauseTiming();
        for (CAudioAsset* asset : Audio.Assets) {
            if (asset->alBuffer == 0 || asset->alBuffer == kAudioNoBuffer) state.SkipWithError("no buffer");
            asset->FreeBuffer();
        }
        state.ResumeTiming();
    }
    Audio.Groups.Free();
    Audio.Assets.SetLength(0);
}
BENCHMARK(BM_Ours_PrepareGroup)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(9);

void BM_Anchor_PlainBufferLoop(benchmark::State& state) {
    const std::vector<uint8_t>& wav = GroupWav();
    std::vector<ALuint> buffers(kGroupSounds);
    for (auto _ : state) {
        for (int32_t i = 0; i < kGroupSounds; ++i) {
            alGetError();
            alutGetError();
            buffers[i] = alutCreateBufferFromFileImage(wav.data(), static_cast<ALsizei>(wav.size()));
            if (alutGetError() != ALUT_ERROR_NO_ERROR || alGetError() != AL_NO_ERROR) state.SkipWithError("alut");
        }
        state.PauseTiming();
        alDeleteBuffers(kGroupSounds, buffers.data());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Anchor_PlainBufferLoop)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(9);

// ---- Legacy music ----------------------------------------------------------------------------
//
// A three-minute stereo MP3 (made at build time by tools/mp3tone) decoded through the
// music layer's decoder in the worker's blocks, beside libmpg123's plain loop
// (mpg123_open, mpg123_read) over the same file.

void BM_Ours_MusicDecode(benchmark::State& state) {
    std::vector<char> block(32768);
    for (auto _ : state) {
        CMusicDecoder decoder;
        const char* why = "";
        if (!decoder.Open(VELMOR_BENCH_MP3, &why)) {
            state.SkipWithError(why);
            break;
        }
        int64_t bytes = 0;
        for (int32_t got; (got = decoder.Read(block.data(), 32768, false)) > 0;) bytes += got;
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Ours_MusicDecode)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

void BM_Anchor_Mpg123Loop(benchmark::State& state) {
    mpg123_init();
    std::vector<unsigned char> block(32768);
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        if (h == nullptr || mpg123_open(h, VELMOR_BENCH_MP3) != MPG123_OK) {
            state.SkipWithError("mpg123_open");
            break;
        }
        int64_t bytes = 0;
        size_t got = 0;
        for (int result = MPG123_OK; result == MPG123_OK || result == MPG123_NEW_FORMAT;) {
            result = mpg123_read(h, block.data(), block.size(), &got);  // the first read reports the format
            bytes += static_cast<int64_t>(got);
        }
        benchmark::DoNotOptimize(bytes);
        mpg123_close(h);
        mpg123_delete(h);
    }
}
BENCHMARK(BM_Anchor_Mpg123Loop)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

// ---- Streams ---------------------------------------------------------------------------------
//
// The three-minute file streamed through a channel as a worker drives it (opened from
// its file, decoded block by block into the channel's two halves and uploaded into
// its buffer), beside Tremor's plain loop over the same file (ov_open, ov_read into a
// 64 KB block).

void BM_Ours_StreamChannel(benchmark::State& state) {
    CAudioAsset asset;
    asset.streamed = true;
    asset.compressed = true;
    asset.resolvedPath = String_Dup(VELMOR_BENCH_OGG);
    SOggChannel channel;
    channel.AllocateDecodeArea(true);
    channel.asset = &asset;
    for (auto _ : state) {
        if (!channel.Open()) {
            state.SkipWithError("the channel did not open the file");
            break;
        }
        channel.state = SOggChannel::kPlaying;
        int64_t bytes = 0;
        for (int32_t got; (got = channel.Fill(channel.buffers[0], false)) > 0;) bytes += got;
        benchmark::DoNotOptimize(bytes);
        channel.Stop();
    }
    channel.FreeDecodeArea();
}
BENCHMARK(BM_Ours_StreamChannel)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

void BM_Anchor_TremorFileLoop(benchmark::State& state) {
    std::vector<char> block(65536);
    for (auto _ : state) {
        std::FILE* f = std::fopen(VELMOR_BENCH_OGG, "rb");
        OggVorbis_File file;
        if (f == nullptr || ov_open(f, &file, nullptr, 0) < 0) {
            state.SkipWithError("ov_open");
            break;
        }
        int64_t bytes = 0;
        for (;;) {
            int32_t filled = 0;
            int bitstream = 0;
            while (filled < 65536) {
                const long got = ov_read(&file, block.data() + filled, 65536 - filled, &bitstream);
                if (got <= 0) break;
                filled += static_cast<int32_t>(got);
            }
            if (filled == 0) break;
            bytes += filled;
        }
        benchmark::DoNotOptimize(bytes);
        ov_clear(&file);
    }
}
BENCHMARK(BM_Anchor_TremorFileLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(9);

// Looping streams played for a while on the null back end (VELMOR_BENCH_STREAM_SECONDS,
// 30 by default) with the tick every 16 ms: the workers' worst and 99th-percentile
// pass and the sources restarted after running dry. Then a sync group of 4 tracks of
// the same file plays as long on its own worker.
struct StreamRun {
    int32_t streams = 0;
    int32_t playing = 0;
    OggPassStats stats;
};
std::vector<StreamRun> g_streamRuns;
int32_t g_groupFails = -1;
int64_t g_groupSeconds = 0;

int32_t StreamSeconds() {
    const char* text = std::getenv("VELMOR_BENCH_STREAM_SECONDS");
    const int32_t seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 30;
}

void TickFor(int32_t seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Sound_Tick();
    }
}

void RunStreams() {
    const std::string file = VELMOR_BENCH_OGG;
    LoadSave_SetGameFolder(file.substr(0, file.rfind('/')).c_str());
    const int32_t stream = Audio_CreateStream(file.substr(file.rfind('/') + 1).c_str());
    if (stream < 0) return;
    const int32_t seconds = StreamSeconds();
    for (const int32_t count : {8, 32, 128}) {
        // Fresh workers for each count, so their statistics are this run's.
        Audio_SetChannelCount(2);
        Audio_SetChannelCount(128);
        StreamRun run;
        run.streams = count;
        for (int32_t i = 0; i < count; ++i) run.playing += Audio_PlaySimpleSound(stream, 1, 1) >= kAudioVoiceBase;
        TickFor(seconds);
        for (int32_t w = 0; w < Audio.Ogg.WorkerCount(); ++w) {
            const OggPassStats stats = Audio.Ogg.Worker(w)->Stats();
            run.stats.passes += stats.passes;
            run.stats.restarts += stats.restarts;
            if (stats.worstMicroseconds > run.stats.worstMicroseconds)
                run.stats.worstMicroseconds = stats.worstMicroseconds;
            if (stats.p99Microseconds > run.stats.p99Microseconds) run.stats.p99Microseconds = stats.p99Microseconds;
        }
        Audio_StopAll(true);
        Sound_Tick();
        g_streamRuns.push_back(run);
    }
    const int32_t group = Audio_CreateSyncGroup(true);
    for (int32_t t = 0; t < 4; ++t) Audio_PlayInSyncGroup(group, stream);
    Audio_PlaySyncGroup(group);
    TickFor(seconds);
    g_groupFails = Audio_GetSyncGroup(group)->Fails();
    g_groupSeconds = Audio_GetSyncGroup(group)->PlayedPosition() / 44100;
    Audio_DestroySyncGroup(group);
    Audio_DestroyStream(stream);
}

void PrintStreamRuns() {
    for (const StreamRun& run : g_streamRuns) {
        std::printf(
            "%3d looping streams (%d playing), %d s: worker pass worst %lld us, p99 <= %lld us, %lld passes, "
            "%d source restarts (target 0 at 32)\n",
            run.streams, run.playing, StreamSeconds(), static_cast<long long>(run.stats.worstMicroseconds),
            static_cast<long long>(run.stats.p99Microseconds), static_cast<long long>(run.stats.passes),
            run.stats.restarts);
    }
    std::printf("sync group of 4 tracks on its worker, %d s: %lld s queued, %d fails (target 0)\n", StreamSeconds(),
                static_cast<long long>(g_groupSeconds), g_groupFails);
}

// ---- Sync groups ---------------------------------------------------------------------------
//
// One block of a group of 4 stereo tracks (all of them the three-minute file in
// memory): the group's pass after OpenAL finished a block (a loopback device's mixer,
// run outside the timing, plays it), beside 4 plain Tremor decodes of 64 KB and a
// plain loop mixing the same samples. The pass also uploads its block.

struct LoopbackDevice {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALCcontext* previous = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    LoopbackDevice() {
        auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (open == nullptr || render == nullptr) return;
        device = open(nullptr);
        const ALCint attributes[] = {
            ALC_FREQUENCY, 44100, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, 0};
        context = device != nullptr ? alcCreateContext(device, attributes) : nullptr;
        previous = alcGetCurrentContext();
        if (context != nullptr) alcMakeContextCurrent(context);
    }
    ~LoopbackDevice() {
        alcMakeContextCurrent(previous);
        if (context != nullptr) alcDestroyContext(context);
        if (device != nullptr) alcCloseDevice(device);
    }
};

constexpr int32_t kGroupBlockFrames = 16384;

// A group of four tracks, `audible` of them at gain 1, on the loopback device.
struct BenchGroup {
    LoopbackDevice loopback;
    CAudioAsset assets[4];
    COggSyncGroup* group = nullptr;
    std::vector<int16_t> rendered = std::vector<int16_t>(2 * kGroupBlockFrames);
    explicit BenchGroup(int32_t audible) {
        const std::vector<uint8_t>& ogg = OggFile();
        group = new COggSyncGroup();
        group->SetLoop(true);
        group->Create(0, 32, false);
        for (int32_t t = 0; t < 4; ++t) {
            assets[t].compressed = true;
            assets[t].compressedData = ogg.data();
            assets[t].compressedSize = static_cast<int32_t>(ogg.size());
            assets[t].gain = t < audible ? 1.0f : 0.0f;
            group->AddTrack(&assets[t], false, 0.0f, 1);
        }
        group->Start();
        group->Pass();
    }
    ~BenchGroup() { delete group; }
    // OpenAL plays one block, so the next pass mixes one.
    void PlayBlock() { loopback.render(loopback.device, rendered.data(), kGroupBlockFrames); }
};

void BM_Ours_SyncGroupBlock(benchmark::State& state) {
    BenchGroup bench(4);
    if (bench.loopback.context == nullptr) {
        state.SkipWithError("no loopback device");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench.PlayBlock();
        state.ResumeTiming();
        bench.group->Pass();
    }
    if (bench.group->Fails() != 0) state.SkipWithError("the source ran dry");
}
BENCHMARK(BM_Ours_SyncGroupBlock)->Unit(benchmark::kMicrosecond)->Iterations(200)->Apply(bench::Repeated);

void BM_Anchor_FourDecodesAndMix(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = OggFile();
    PlainSource sources[4];
    OggVorbis_File files[4];
    for (int32_t t = 0; t < 4; ++t) {
        sources[t] = PlainSource{ogg.data(), ogg.size(), 0};
        ov_open_callbacks(&sources[t], &files[t], nullptr, 0, {PlainRead, PlainSeek, nullptr, PlainTell});
    }
    std::vector<char> block(65536);
    std::vector<int16_t> mix(32768);
    for (auto _ : state) {
        std::memset(mix.data(), 0, 65536);
        for (OggVorbis_File& file : files) {
            int32_t filled = 0;
            int bitstream = 0;
            while (filled < 65536) {
                const long got = ov_read(&file, block.data() + filled, 65536 - filled, &bitstream);
                if (got <= 0) {
                    ov_raw_seek(&file, 0);
                    continue;
                }
                filled += static_cast<int32_t>(got);
            }
            const auto* samples = reinterpret_cast<const int16_t*>(block.data());
            for (int32_t i = 0; i < 32768; ++i) {
                const int32_t v = mix[i] + samples[i];
                mix[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
            }
        }
        benchmark::DoNotOptimize(mix.data());
    }
    for (OggVorbis_File& file : files) ov_clear(&file);
}
BENCHMARK(BM_Anchor_FourDecodesAndMix)->Unit(benchmark::kMicrosecond)->Iterations(200)->Apply(bench::Repeated);

// Tracks decoded per block with 3 of the 4 muted.
double g_mutedDecodesPerBlock = -1.0;
void CountMutedDecodes() {
    BenchGroup bench(1);
    if (bench.loopback.context == nullptr) return;
    for (int32_t block = 0; block < 20; ++block) {
        bench.PlayBlock();
        bench.group->Pass();
    }
    g_mutedDecodesPerBlock = static_cast<double>(bench.group->TrackDecodes()) /
                             static_cast<double>(bench.group->MixPosition() / kGroupBlockFrames);
}

// ---- The builtin frame -------------------------------------------------------------------

constexpr int kCalls = 10000;

// A looping voice of a 1 s buffer sound, and the builtins' ids.
struct BuiltinFrame {
    int32_t voice = -1;
    int32_t isPlaying = -1;
    int32_t soundGain = -1;
    int32_t gainFloor = -1;
};
int32_t g_floorVoice = -1;
// The floor builtin: the back end the anchor calls, with its values.
void GainFloorBuiltin(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    Audio_SetGain(g_floorVoice, 0.5f, 0);
}
const BuiltinFrame& Frame() {
    static const BuiltinFrame frame = [] {
        BuiltinFrame f;
        const int32_t buffer = Buffer_Create(88200, 0, 1);
        std::memset(Buffer_Data(buffer)->GetData(), 0, 88200);
        const int32_t sound = Audio_CreateBufferSound(buffer, 4, 44100, 0, 0, 0);
        f.voice = Audio_PlaySimpleSound(sound, 1, 1);
        Function_Find("audio_is_playing", &f.isPlaying);
        Function_Find("audio_sound_gain", &f.soundGain);
        g_floorVoice = f.voice;
        f.gainFloor = Function_Add("bench_sound_gain_floor", GainFloorBuiltin, 3) - 1;
        return f;
    }();
    return frame;
}

void BM_Ours_IsPlayingBuiltin(benchmark::State& state) {
    const BuiltinFrame& f = Frame();
    if (!Audio_IsPlaying(f.voice)) state.SkipWithError("no voice");
    ScriptValue args[1] = {ScriptValue::Real(f.voice)};
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            ScriptValue result = ScriptValue::Undefined();
            Builtin_CallByIndex(f.isPlaying, result, nullptr, nullptr, 1, args);
            benchmark::DoNotOptimize(result);
        }
    }
}
BENCHMARK(BM_Ours_IsPlayingBuiltin)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Anchor_IsPlayingDirect(benchmark::State& state) {
    const BuiltinFrame& f = Frame();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            bool playing = Audio_IsPlaying(f.voice);
            benchmark::DoNotOptimize(playing);
        }
    }
}
BENCHMARK(BM_Anchor_IsPlayingDirect)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

// audio_sound_gain's arguments handed to the builtin the frame names `Id`.
template <int32_t BuiltinFrame::*Id>
void CallWithGainArguments(benchmark::State& state) {
    const BuiltinFrame& f = Frame();
    ScriptValue args[3] = {ScriptValue::Real(f.voice), ScriptValue::Real(0.5), ScriptValue::Real(0)};
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            ScriptValue result = ScriptValue::Undefined();
            Builtin_CallByIndex(f.*Id, result, nullptr, nullptr, 3, args);
            benchmark::DoNotOptimize(result);
        }
    }
}

void BM_Ours_SoundGainBuiltin(benchmark::State& state) { CallWithGainArguments<&BuiltinFrame::soundGain>(state); }
BENCHMARK(BM_Ours_SoundGainBuiltin)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

// The call path alone, called as audio_sound_gain is.
void BM_Floor_SoundGainCallPath(benchmark::State& state) { CallWithGainArguments<&BuiltinFrame::gainFloor>(state); }
BENCHMARK(BM_Floor_SoundGainCallPath)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Anchor_SoundGainDirect(benchmark::State& state) {
    const BuiltinFrame& f = Frame();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) Audio_SetGain(f.voice, 0.5f, 0);
    }
}
BENCHMARK(BM_Anchor_SoundGainDirect)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

// The allocations of kCalls calls of each builtin.
long g_frameAllocations = -1;
void CountFrameAllocations() {
    const BuiltinFrame& f = Frame();
    ScriptValue one[1] = {ScriptValue::Real(f.voice)};
    ScriptValue three[3] = {ScriptValue::Real(f.voice), ScriptValue::Real(0.5), ScriptValue::Real(0)};
    g_allocations = 0;
    g_countAllocations = true;
    for (int i = 0; i < kCalls; ++i) {
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(f.isPlaying, result, nullptr, nullptr, 1, one);
        Builtin_CallByIndex(f.soundGain, result, nullptr, nullptr, 3, three);
    }
    g_countAllocations = false;
    g_frameAllocations = g_allocations.load();
}
void PrintFrameAllocations(const bench::RatioReporter&) {
    PrintStreamRuns();
    std::printf("sync group of 4 tracks with 3 muted: %.2f tracks decoded per block (target 1)\n",
                g_mutedDecodesPerBlock);
    std::printf("heap allocations in %d calls of audio_is_playing and audio_sound_gain: %ld (target 0)\n", kCalls,
                g_frameAllocations);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    Quiet quiet;
    LogConsole = &quiet;
    Audio_SetNoAudio(false);
    Audio_SetNewSystem(true);
    Sound_Start();
    InitSoundFunctions();
    RunStreams();
    CountFrameAllocations();
    CountMutedDecodes();
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"BM_Ours_DecodeOggWhole", "BM_Anchor_TremorDecodeLoop", "(target <= 1.1)"},
                              {"BM_Ours_LegacySoundPlay", "BM_Anchor_BareSourcePlay", "(target <= 1.2)"},
                              {"BM_Ours_BufferSoundCreateFree", "BM_Anchor_BareBufferData", "(target <= 1.1)"},
                              {"BM_Ours_EmitterUpdate", "BM_Anchor_PlainSourceLoop", "(target <= 1.3)"},
                              {"BM_Ours_PrepareGroup", "BM_Anchor_PlainBufferLoop", "(target <= 1.1)"},
                              {"BM_Ours_IsPlayingBuiltin", "BM_Anchor_IsPlayingDirect", "(target <= 1.2)"},
                              {"BM_Ours_SoundGainBuiltin", "BM_Anchor_SoundGainDirect", "(target <= 1.2)"},
                              {"BM_Floor_SoundGainCallPath", "BM_Anchor_SoundGainDirect", "(floor: the call path)"},
                              {"BM_Ours_MusicDecode", "BM_Anchor_Mpg123Loop", "(target <= 1.1)"},
                              {"BM_Ours_StreamChannel", "BM_Anchor_TremorFileLoop", "(target <= 1.1)"},
                              {"BM_Ours_SyncGroupBlock", "BM_Anchor_FourDecodesAndMix", "(target <= 1.2)"}},
                             PrintFrameAllocations);
    Sound_Quit();
    return status;
}
