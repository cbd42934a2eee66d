// Input recording and playback over a plain run of frame records (io_record.h).
#include "input/io_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "input/io.h"

namespace {

// Saves the input frame of each step as a fixed-size little-endian record and feeds such records
// back into IO.Frame in a later run. One shared RecordState holds the mode, file name, open file
// and waiting record. IO_SetRecordFile only stores the choice, and IO_OpenRecordFile acts on it.
// When recording, IO_RecordFrame encodes the frame before a step and IO_CommitRecord appends it
// afterwards; in playback, IO_PlaybackFrame reads a record and IO_DecodeFrame checks it before the
// frame changes. Encode and Decode must walk the same fields in the same order, as the file
// carries no header or tags.
struct RecordState {
    bool record = false;
    bool playback = false;
    char* fileName = nullptr;  // managed text, null when none was given
    FILE* file = nullptr;
    bool ended = false;  // playback met the end of the file (or a damaged record)
    int64_t frames = 0;  // records read or written
    // The record of the step running now, written once the step has run.
    uint8_t pending[IO_RECORD_FRAME_BYTES] = {};
    bool hasPending = false;
};
RecordState g_record;

// Little-endian field writers and readers over one record.
class Writer {
public:
    explicit Writer(uint8_t* out) : out_(out) {}
    void Bytes(const uint8_t* from, size_t n) {
        std::memcpy(out_ + at_, from, n);
        at_ += n;
    }
    void U16(uint16_t v) {
        out_[at_++] = static_cast<uint8_t>(v);
        out_[at_++] = static_cast<uint8_t>(v >> 8);
    }
    void I32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        // Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01. The
        // unsigned copy keeps the shifts well defined for negative values.
        for (int shift = 0; shift < 32; shift += 8) out_[at_++] = static_cast<uint8_t>(u >> shift);
    }

private:
    // Borrowed, and written without a bounds check: the buffer must hold IO_RECORD_FRAME_BYTES,
    // the full length Encode writes.
    uint8_t* out_;
    size_t at_ = 0;
};

class Reader {
public:
    explicit Reader(const uint8_t* in) : in_(in) {}
    void Bytes(uint8_t* to, size_t n) {
        std::memcpy(to, in_ + at_, n);
        at_ += n;
    }
    uint16_t U16() {
        const uint16_t v = static_cast<uint16_t>(in_[at_] | (in_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    int32_t I32() {
        uint32_t u = 0;
        for (int shift = 0; shift < 32; shift += 8) u |= static_cast<uint32_t>(in_[at_++]) << shift;
        return static_cast<int32_t>(u);
    }

private:
    const uint8_t* in_;
    size_t at_ = 0;
};

constexpr int32_t kButtons = kIOButtonCount;

// Each mouse field is written for all devices before the next field starts, so merging the loops
// into one per device would change the file layout. A field added here needs the same place in
// Decode and a larger IO_RECORD_FRAME_BYTES.
void Encode(const InputFrameState& f, uint8_t* out) {
    Writer w(out);
    w.U16(f.lastChar);
    for (uint16_t unit : f.text) w.U16(unit);
    w.I32(f.lastKey);
    w.I32(f.currentKey);
    w.Bytes(f.keyDown, kIOKeyCount);
    w.Bytes(f.keyReleased, kIOKeyCount);
    w.Bytes(f.keyPressed, kIOKeyCount);
    for (const MouseDeviceState& m : f.mouse) w.I32(m.lastButton);
    for (const MouseDeviceState& m : f.mouse) w.I32(m.currentButton);
    for (const MouseDeviceState& m : f.mouse) w.Bytes(m.down, kButtons);
    for (const MouseDeviceState& m : f.mouse) w.Bytes(m.released, kButtons);
    for (const MouseDeviceState& m : f.mouse) w.Bytes(m.pressed, kButtons);
    for (const MouseDeviceState& m : f.mouse) w.Bytes(&m.wheelUp, 1);
    for (const MouseDeviceState& m : f.mouse) w.Bytes(&m.wheelDown, 1);
    w.I32(f.cursorScreenX);
    w.I32(f.cursorScreenY);
    w.I32(f.mouseX);
    w.I32(f.mouseY);
}

// Fills only the fields a record carries; other members of *f stay as the caller left them.
void Decode(const uint8_t* in, InputFrameState* f) {
    Reader r(in);
    f->lastChar = r.U16();
    for (uint16_t& unit : f->text) unit = r.U16();
    f->lastKey = r.I32();
    f->currentKey = r.I32();
    r.Bytes(f->keyDown, kIOKeyCount);
    r.Bytes(f->keyReleased, kIOKeyCount);
    r.Bytes(f->keyPressed, kIOKeyCount);
    for (MouseDeviceState& m : f->mouse) m.lastButton = r.I32();
    for (MouseDeviceState& m : f->mouse) m.currentButton = r.I32();
    for (MouseDeviceState& m : f->mouse) r.Bytes(m.down, kButtons);
    for (MouseDeviceState& m : f->mouse) r.Bytes(m.released, kButtons);
    for (MouseDeviceState& m : f->mouse) r.Bytes(m.pressed, kButtons);
    for (MouseDeviceState& m : f->mouse) r.Bytes(&m.wheelUp, 1);
    for (MouseDeviceState& m : f->mouse) r.Bytes(&m.wheelDown, 1);
    f->cursorScreenX = r.I32();
    f->cursorScreenY = r.I32();
    f->mouseX = r.I32();
    f->mouseY = r.I32();
}

bool FlagsValid(const uint8_t* flags, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (flags[i] > 1) return false;
    }
    return true;
}

// What the game could not have been shown, or null.
const char* FrameFault(const InputFrameState& f) {
    if (!FlagsValid(f.keyDown, kIOKeyCount) || !FlagsValid(f.keyReleased, kIOKeyCount) ||
        !FlagsValid(f.keyPressed, kIOKeyCount)) {
        return "a key flag is neither 0 nor 1";
    }
    for (const MouseDeviceState& m : f.mouse) {
        if (!FlagsValid(m.down, kButtons) || !FlagsValid(m.released, kButtons) || !FlagsValid(m.pressed, kButtons) ||
            m.wheelUp > 1 || m.wheelDown > 1) {
            return "a mouse flag is neither 0 nor 1";
        }
        if (m.lastButton < 0 || m.lastButton > kButtons || m.currentButton < 0 || m.currentButton > kButtons) {
            return "a mouse button is outside 0..3";
        }
    }
    // One zero unit anywhere is enough. It returns from the whole function, so a check added after
    // this loop would be skipped for terminated text.
    for (uint16_t unit : f.text) {
        if (unit == 0) return nullptr;
    }
    return "the typed text has no end";
}

void StopPlayback() { g_record.ended = true; }

}  // namespace

// Takes effect at the next IO_OpenRecordFile; a file already open is left alone.
void IO_SetRecordFile(bool record, bool playback, const char* fileName) {
    if (g_record.fileName != nullptr) MemoryManager::Free(g_record.fileName);
    g_record.fileName = fileName != nullptr ? String_Dup(fileName) : nullptr;
    g_record.record = record;
    g_record.playback = playback;
}

void IO_OpenRecordFile() {
    if ((!g_record.record && !g_record.playback) || g_record.fileName == nullptr) return;
    IO_CloseRecordFile();
    g_record.ended = false;
    g_record.frames = 0;
    // From here IO_RecordActive answers false, even if the open below fails.
    if (g_record.playback) g_record.record = false;
    // Recording empties an existing file of that name. Binary mode keeps Windows from translating
    // bytes such as 0x0A inside a record.
    g_record.file = std::fopen(g_record.fileName, g_record.playback ? "rb" : "w+b");
    if (g_record.file == nullptr) {
        LogConsole->Output("Unable to open the %s file '%s': %s\n", g_record.playback ? "playback" : "recording",
                           g_record.fileName, std::strerror(errno));
        return;
    }
    // The buffering mode has to be set before the first read or write on the stream.
    std::setvbuf(g_record.file, nullptr, _IONBF, 0);
}

void IO_CloseRecordFile() {
    g_record.hasPending = false;
    if (g_record.file == nullptr) return;
    std::fclose(g_record.file);
    g_record.file = nullptr;
}

void IO_ForgetRecordFile() {
    IO_CloseRecordFile();
    if (g_record.fileName != nullptr) MemoryManager::Free(g_record.fileName);
    // Comes last because it overwrites the only pointers to the name and the file, which must be
    // released by then.
    g_record = RecordState{};
}

// Both queries answer the chosen mode, not whether a file is open: playback stays active after its
// records run out or its file failed to open.
bool IO_RecordActive() { return g_record.record; }
bool IO_PlaybackActive() { return g_record.playback; }

void IO_EncodeFrame(const InputFrameState& frame, uint8_t out[IO_RECORD_FRAME_BYTES]) { Encode(frame, out); }

bool IO_DecodeFrame(const uint8_t* bytes, size_t length, InputFrameState* frame, const char** error) {
    if (length > static_cast<size_t>(IO_RECORD_FRAME_BYTES)) length = IO_RECORD_FRAME_BYTES;
    // The bytes there are go over the frame's own record, so the fields (or the part
    // of a field) they do not reach keep their values.
    uint8_t record[IO_RECORD_FRAME_BYTES];
    Encode(*frame, record);
    if (length > 0) std::memcpy(record, bytes, length);
    // Decoding into a copy carries over the members a record does not hold, and leaves *frame
    // untouched if a fault turns up.
    InputFrameState decoded = *frame;
    Decode(record, &decoded);
    // Judges the merged record, not just the bytes supplied. With a length of 2054, for example,
    // the low two bytes of lastKey come from the input and the high two from the frame.
    const char* fault = FrameFault(decoded);
    if (fault == nullptr) *frame = decoded;
    if (error != nullptr) *error = fault;
    return fault == nullptr;
}

void IO_RecordFrame() {
    // Tests only for an open file, not for the mode; callers learn that from IO_RecordActive.
    if (g_record.file == nullptr) return;
    // The frame as the step starts: the game may change it while the step runs.
    Encode(IO.Frame, g_record.pending);
    g_record.hasPending = true;
}

void IO_CommitRecord() {
    if (g_record.file == nullptr || !g_record.hasPending) return;
    // Cleared before the write, so a record that fails is not tried again at the next commit.
    g_record.hasPending = false;
    if (std::fwrite(g_record.pending, 1, sizeof g_record.pending, g_record.file) != sizeof g_record.pending) {
        // A negative count marks a failure already reported: later commits still try to write, but
        // neither log again nor count.
        if (g_record.frames >= 0) {
            LogConsole->Output("Recording to '%s' failed at step %lld: %s\n", g_record.fileName,
                               static_cast<long long>(g_record.frames + 1), std::strerror(errno));
        }
        g_record.frames = -1;  // reported once
        return;
    }
    std::fflush(g_record.file);
    if (g_record.frames >= 0) ++g_record.frames;
}

void IO_PlaybackFrame() {
    if (g_record.file == nullptr || g_record.ended) return;
    uint8_t record[IO_RECORD_FRAME_BYTES];
    const size_t got = std::fread(record, 1, sizeof record, g_record.file);
    // Set before decoding, so a partial last record is still applied once. A file of two records
    // and 10 bytes gives those 10 bytes on the third call and nothing on the fourth.
    if (got < sizeof record) StopPlayback();
    // The file ended exactly between two records, so the frame keeps its values.
    if (got == 0) return;
    const char* fault = nullptr;
    if (!IO_DecodeFrame(record, got, &IO.Frame, &fault)) {
        LogConsole->Output("Playback file '%s' is damaged at step %lld (%s): playback stops there\n", g_record.fileName,
                           static_cast<long long>(g_record.frames + 1), fault);
        StopPlayback();
        return;
    }
    ++g_record.frames;
}
