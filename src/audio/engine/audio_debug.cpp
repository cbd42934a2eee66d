/*
 * Draws two text-and-box pages of live audio state, asking OpenAL and the sync group for their
 * values anew on each call, so nothing is kept between frames. The page functions do no drawing of
 * their own: text goes through Print, which formats it, and from there, like boxes and width
 * queries, through the function table g_draw. The sync page takes its group id from the value that
 * Audio_SetSyncGroupDebug stored, so that setter has to run first with an id other than -1.
 */
#include "audio/engine/audio_debug.h"

#include <AL/al.h>

#include <cstdarg>
#include <cstdio>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_sync_group.h"
#include "render/debug/debug_overlay.h"

namespace {

void OverlayPrint(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    // The text is already formatted, so it goes through "%s"; a percent sign in a file name would
    // otherwise be read as a conversion.
    Debug_Print(x, y, outline, colour, "%s", text);
}
void OverlayRect(float x, float y, float width, float height, uint32_t colour) {
    Debug_DrawRect(x, y, width, height, colour);
}
int32_t OverlayTextWidth(const char* text) { return Debug_TextWidth(text, -1); }

constexpr AudioDebugDrawing kOverlay{OverlayPrint, OverlayRect, OverlayTextWidth};
// Held by value and read by both pages at each drawing call, so a replacement takes effect from
// the next call on.
AudioDebugDrawing g_draw = kOverlay;

constexpr float kLineHeight = 14.0f;
constexpr float kTop = 100.0f;
constexpr uint32_t kOutline = 0x0FF00000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kMarker = 0xFF0000FFu;
constexpr float kBufferWidth = 100.0f;
// The box width of 100 plus a gap of 5 pixels.
constexpr float kBufferStep = 105.0f;

// The attribute lets the compiler check the arguments (from the 6th on) against the format string
// (the 5th).
void Print(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Print(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    // Longer text is cut to 511 characters and still ends in a terminator, so a long file name
    // cannot run past the array.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_draw.print(x, y, outline, colour, text);
}

}  // namespace

// Copies the struct, so the caller's object need not outlive the call. Its three pointers are
// called without a null test, so all of them have to be set.
void Audio_SetDebugDrawing(const AudioDebugDrawing* drawing) { g_draw = drawing != nullptr ? *drawing : kOverlay; }

void Audio_SetDebug(bool on) { Debug_SetOverlayFlags(on ? DEBUG_OVERLAY_AUDIO : 0); }

void Audio_SetSyncGroupDebug(int32_t group) {
    // The value -1 does double duty: it clears the flags here and, stored as the group below,
    // makes Audio_DrawSyncDebug return at once.
    Debug_SetOverlayFlags(group == -1 ? 0 : DEBUG_OVERLAY_AUDIO_SYNC);
    Audio_SetSyncDebugGroup(group);
}

void Audio_DrawDebug() {
    // Column widths are measured from runs of a wide letter on each call, so the columns follow
    // whatever font the drawing functions use.
    const float w3 = static_cast<float>(g_draw.textWidth("MMM"));
    const float w5 = static_cast<float>(g_draw.textWidth("MMMMM"));
    const float w8 = static_cast<float>(g_draw.textWidth("MMMMMMMM"));
    float y = kTop;
    for (int32_t i = 0; i < Audio_SourceCount(); ++i) {
        const ALuint source = Audio_Source(i);
        // Audio_Source answers 0 when the pool has no sources, although the count may still be
        // above 0.
        if (source == 0) continue;
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        // Only a drawn source moves y on, so the rows stay packed however many sources are
        // skipped.
        if (state != AL_PLAYING) continue;
        ALint queued = 0, processed = 0, buffer = 0, offset = 0;
        ALfloat gain = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        alGetSourcei(source, AL_BUFFER, &buffer);
        alGetSourcef(source, AL_GAIN, &gain);
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        ALint size = 0, bits = 0, channels = 0;
        // Buffer 0 means no buffer in OpenAL. The three values then stay 0, and a size of 0 later
        // suppresses the play head.
        if (buffer != 0) {
            alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
            alGetBufferi(static_cast<ALuint>(buffer), AL_BITS, &bits);
            alGetBufferi(static_cast<ALuint>(buffer), AL_CHANNELS, &channels);
        }
        float x = 10.0f;
        Print(x, y, kOutline, kWhite, "%d", static_cast<int>(source));
        x = 10.0f + w8;
        Print(x, y, kOutline, kWhite, "%d", buffer);
        x = 10.0f + 2.0f * w8;
        Print(x, y, kOutline, kWhite, "%d", processed);
        x += w3;
        Print(x, y, kOutline, kWhite, "%d", queued);
        x += w3;
        // Gain is shown as an integer scaled by 65536: 1.0 prints 65536 and 0.5 prints 32768.
        Print(x, y, kOutline, kWhite, "%d", static_cast<int>(gain * 65536.0f));
        x += w5;
        Print(x, y, kOutline, kWhite, "%08x", static_cast<unsigned>(offset));
        x += w8;
        for (int32_t j = 0; j < queued; ++j) {
            g_draw.rect(x, y, kBufferWidth, kLineHeight, kWhite);
            Print(x + 40.0f, y, kOutline, kMarker, "%d", j);
            // A buffer whose size reads 0 has no play head to place.
            if (j == 0 && size > 0) {
                // Turns the offset in sample frames into bytes, then into a share of the box. For
                // 16-bit stereo with a size of 65536, offset 4096 gives 4096 * 100 * 2 * 2 / 65536
                // = 25 pixels. Starting from a double keeps the product from overflowing an
                // integer. OpenAL counts the offset from the start of the whole queue, so the mark
                // can move beyond box 0.
                const double head = static_cast<double>(offset) * kBufferWidth * (bits / 8) * channels / size;
                g_draw.rect(x + static_cast<float>(head), y, 1.0f, kLineHeight, kMarker);
            }
            x += kBufferStep;
        }
        y += kLineHeight;
    }
}

void Audio_DrawSyncDebug() {
    const int32_t id = Audio_SyncDebugGroup();
    if (id == -1) return;
    COggSyncGroup* group = Audio_GetSyncGroup(id);
    // The stored id can name a group that does not exist, so the lookup is tested separately from
    // the -1 case.
    if (group == nullptr) return;
    constexpr uint32_t kBlack = 0xFF000000u;
    Print(10.0f, kTop, kBlack, kWhite, "Audio Sync Debug %d, %d channels, %d fails", id, group->TrackCount(),
          group->Fails());
    float y = kTop + 2.0f * kLineHeight;
    float x = 10.0f;
    const ALuint source = group->Source();
    // These zeros stand when the group has no source: no boxes are drawn, and state 0 matches none
    // of the state tests below.
    ALint queued = 0, offset = 0, state = 0;
    if (source != 0) {
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    const CAudioAsset* first = nullptr;
    if (group->TrackCount() > 0) first = group->TrackAsset(0);
    // The play head is scaled by the first track's channel count alone; 1 stands in when there is
    // no first asset.
    const int32_t firstChannels = first != nullptr ? first->channels : 1;
    for (int32_t j = 0; j < queued; ++j) {
        g_draw.rect(x, y, kBufferWidth, kLineHeight, kWhite);
        if (j == 0) {
            // As on the audio page, but with 2 bytes per sample and 65536 bytes per buffer taken
            // as fixed: offset 8192 in stereo gives 8192 * 100 * 2 * 2 / 65536 = 50 pixels.
            const double head = static_cast<double>(offset) * kBufferWidth * 2.0 * firstChannels / 65536.0;
            g_draw.rect(x + static_cast<float>(head), y, 1.0f, kLineHeight, kMarker);
        }
        x += kBufferStep;
    }
    Print(10.0f, y, kBlack, kWhite, "%d buffers queued", static_cast<int>(queued));
    y += 2.0f * kLineHeight;
    // False for a source that has never been started and for a group without a source; the first
    // figure of each track line then prints as 0.
    const bool decoding = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
    for (int32_t j = 0; j < group->TrackCount(); ++j) {
        CAudioAsset* asset = group->TrackAsset(j);
        int32_t rate = 44100;
        if (asset != nullptr) {
            // A rate of 0 or less counts as not yet known. The rate is read after the probe, so a
            // value filled in there shows on this same line.
            if (asset->rate <= 0) Audio.Ogg.ProbeStream(asset);
            rate = asset->rate;
        }
        // Read once into a local, so the test for zero and the modulo below use the same number
        // even if another thread stores a new one between them. With a total of 100000, mix
        // position 250000 gives place 50000.
        const long long total = group->Track(j).totalSamples.load(std::memory_order_relaxed);
        // A track of unknown length has no place in the mix to show.
        const long long place = total > 0 ? group->MixPosition() % total : 0;
        // The gain picks a colour per track, with a missing asset counted as silent. The state
        // tests that follow override it for all tracks alike, so the gain colour survives only
        // while the source plays or when there is none.
        uint32_t colour = asset != nullptr && asset->gain > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
        if (state == AL_INITIAL) colour = 0xFF00FFFFu;
        if (state == AL_PAUSED) colour = 0xFFFF0000u;
        if (state == AL_STOPPED) colour = 0xFFFF00FFu;
        Print(10.0f, y, kBlack, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", j,
              asset != nullptr && asset->fileName != nullptr ? asset->fileName : "NULL", decoding ? total : 0LL,
              asset != nullptr ? asset->channels : 1, rate, total, place);
        y += kLineHeight;
    }
}
