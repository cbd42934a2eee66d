// mp3tone OUTPUT SAMPLES CHANNELS RATE FREQUENCY
// Encodes SAMPLES sample frames of a sine tone (amplitude 0.5, the same on every
// channel) as MP3 with Debian's LAME library, for the music layer's tests and
// benchmark (the runner itself decodes with libmpg123 and never links the encoder).
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: mp3tone OUTPUT SAMPLES CHANNELS RATE FREQUENCY\n");
        return 2;
    }
    const long samples = std::atol(argv[2]);
    const int channels = std::atoi(argv[3]);
    const int rate = std::atoi(argv[4]);
    const double frequency = std::atof(argv[5]);
    // atol and atoi give 0 for text that is no number, so a bad CHANNELS or RATE is caught here.
    // Zero samples are allowed, and the frequency is not tested.
    if (samples < 0 || channels < 1 || channels > 2 || rate < 8000) {
        std::fprintf(stderr, "mp3tone: bad arguments\n");
        return 2;
    }
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    // Equal input and output rates keep LAME from resampling. All settings have to be made before
    // lame_init_params, which applies them.
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    if (lame_init_params(lame) < 0) {
        std::fprintf(stderr, "mp3tone: the encoder refused the parameters\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr int kChunk = 4096;
    std::vector<short> pcm(static_cast<size_t>(kChunk) * 2);
    // LAME's stated worst case for one call is 1.25 bytes per sample plus 7200, here 5120 + 7200 =
    // 12320 bytes.
    std::vector<unsigned char> mp3(static_cast<size_t>(kChunk) * 5 / 4 + 7200);
    bool ok = true;
    for (long done = 0; done < samples && ok;) {
        const int n = static_cast<int>(samples - done < kChunk ? samples - done : kChunk);
        for (int i = 0; i < n; ++i) {
            // The phase comes from the absolute position done + i, so the tone runs on smoothly
            // from chunk to chunk. At 48000 Hz, a 1000 Hz tone peaks at 16383 on sample 12, a
            // quarter turn.
            const short v = static_cast<short>(
                16383.0 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(done + i) / rate));
            for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i * channels + c)] = v;
        }
        // The interleaved call expects left and right pairs, so mono goes through the plain call
        // with no right channel.
        const int bytes =
            channels == 1
                ? lame_encode_buffer(lame, pcm.data(), nullptr, n, mp3.data(), static_cast<int>(mp3.size()))
                : lame_encode_buffer_interleaved(lame, pcm.data(), n, mp3.data(), static_cast<int>(mp3.size()));
        // Zero bytes is a normal result while LAME is still collecting a frame. A negative one is
        // an error and must be caught before the cast to size_t.
        ok = bytes >= 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(bytes), out) == static_cast<size_t>(bytes);
        done += n;
    }
    // Brings out the samples LAME still holds; without it the end of the tone would be lost.
    const int tail = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    ok = ok && tail >= 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(tail), out) == static_cast<size_t>(tail);
    lame_close(lame);
    // fclose stands first so that the file is closed even after an earlier failure.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) std::fprintf(stderr, "mp3tone: could not write %s\n", argv[1]);
    return ok ? 0 : 1;
}
