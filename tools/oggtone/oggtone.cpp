// oggtone OUTPUT SAMPLES CHANNELS RATE FREQUENCY [CHANGE_AT FREQUENCY2]
// Encodes SAMPLES sample frames of a sine tone (amplitude 0.5, the same on every
// channel) as Ogg Vorbis; from sample frame CHANGE_AT on, the tone is FREQUENCY2 Hz
// (a mark a test can find, such as a loop point). The stream's last granule position is SAMPLES, so a
// decoder reports exactly that many samples.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

// libogg keeps a page's header and body in separate buffers; they have to be written one after the
// other, header first. A short write of either gives false.
bool WritePage(std::FILE* out, const ogg_page& page) {
    return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) ==
               static_cast<size_t>(page.header_len) &&
           std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) == static_cast<size_t>(page.body_len);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: oggtone OUTPUT SAMPLES CHANNELS RATE FREQUENCY [CHANGE_AT FREQUENCY2]\n");
        return 2;
    }
    const long samples = std::atol(argv[2]);
    const int channels = std::atoi(argv[3]);
    const long rate = std::atol(argv[4]);
    const double frequency = std::atof(argv[5]);
    // Without the optional pair the change lies at the end and both frequencies are equal, so the
    // loop below needs no second case.
    const long changeAt = argc == 8 ? std::atol(argv[6]) : samples;
    const double frequency2 = argc == 8 ? std::atof(argv[7]) : frequency;
    if (samples < 0 || changeAt < 0 || channels < 1 || channels > 8 || rate < 8000) {
        std::fprintf(stderr, "oggtone: bad arguments\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0) {
        std::fprintf(stderr, "oggtone: the encoder refuses %d channels at %ld Hz\n", channels, rate);
        return 1;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "oggtone");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The file holds one logical stream, so a fixed serial number is enough.
    ogg_stream_init(&stream, 1);

    // A Vorbis stream begins with these three packets in this order; a decoder cannot start
    // without them.
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // The flush below ends the page after the headers even if it is not full, because Vorbis
    // requires the audio to begin on a fresh page.
    bool ok = true;
    while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out, page);

    constexpr long kChunk = 4096;
    long done = 0;
    bool ended = false;
    while (!ended) {
        // For 10000 samples the passes take 4096, 4096 and 1808, and then one pass with 0 tells
        // the encoder that the input is over.
        const long count = samples - done < kChunk ? samples - done : kChunk;
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (long i = 0; i < count; ++i) {
                // The phase runs on across the change, so the tone has no click there.
                const long n = done + i;
                // Time is split into seconds before and after the change. At 48000 Hz with the
                // change at 24000, sample 36000 gives before = 0.5 and after = 0.25, and each part
                // is multiplied by its own frequency.
                const double before = static_cast<double>(n < changeAt ? n : changeAt) / static_cast<double>(rate);
                const double after = static_cast<double>(n < changeAt ? 0 : n - changeAt) / static_cast<double>(rate);
                const float value = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * (frequency * before + frequency2 * after)));
                // The encoder takes one array of floats per channel, not interleaved samples.
                for (int c = 0; c < channels; ++c) buffer[c][i] = value;
            }
            done += count;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));  // 0 marks the end
        // One write may complete several blocks or none, so each level is drained: blocks, then
        // their packets, then the pages that have filled up.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    ok = ok && WritePage(out, page);
                    // The page that carries the end-of-stream mark is the last one and ends the
                    // outer loop.
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // If the closing pass brought no such page, what is left is written and the loop ends
        // here; otherwise it would go on with a count of 0.
        if (count == 0 && !ended) {
            while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out, page);
            ended = true;
        }
    }
    // The block and the dsp state are cleared before info, which the dsp state still refers to.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // fclose is evaluated first, so the file is closed whatever ok says, and an error in its final
    // flush counts as a failure.
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "oggtone: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
