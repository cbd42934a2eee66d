// Writes the seeds of the fuzz targets of outside files, one folder each under the
// folder named: extn (EXTN chunks placed as the chunk and binding targets take
// them), audio (a WAV image, MP3 frames, sound_add files and an audio group file
// behind the audio files target's choice byte; the Ogg seed is tools/oggtone's),
// group (audio group files behind the group target's sounds),
// skeleton (a skeleton's JSON and atlas), buffer (calls and files), font (TrueType
// files made here), model (d3d model texts) and steam (cloud files).
//   fuzz_reader_seeds FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_writer.h"
#include "draw/skeleton/skeleton_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::filesystem::path g_root;

void Save(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(g_root / folder);
    FILE* f = std::fopen((g_root / folder / name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
void U16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void U32(Bytes& b, uint32_t v) {
    U16(b, v >> 16);
    U16(b, v & 0xFFFF);
}
void Le16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(Bytes& b, uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- EXTN ----

// The image with its first 8 bytes placing the EXTN chunk's data.
Bytes PlacedExtension(std::vector<std::optional<dataimage::ExtensionPackageDesc>> packages) {
    dataimage::GameImageDesc d;
    d.customChunks.push_back(dataimage::ExtensionChunk(std::move(packages)));
    Bytes image = dataimage::BuildGameImage(d);
    const int64_t chunk = dataimage::FindChunk(image, "EXTN");
    const uint32_t size = dataimage::ReadU32(image, static_cast<size_t>(chunk) + 4);
    dataimage::WriteU32(image, 0, static_cast<uint32_t>(chunk + 8));
    dataimage::WriteU32(image, 4, size);
    return image;
}

void ExtensionSeeds() {
    dataimage::ExtensionFunctionDesc a{"ext_a", 1, 11, 2, "ext_a", {2, 1}};
    dataimage::ExtensionFunctionDesc b{"ext_b", 2, 12, 1, "ext_b", {1}};
    dataimage::ExtensionFunctionDesc c{"ext_c", 3, 11, 2, "ext_c", {2, 2}};  // found as _ext_c_8
    dataimage::ExtensionFunctionDesc cb{"ext_cb", 4, 11, 2, "ext_RegisterCallbacks", {}};
    dataimage::ExtensionFunctionDesc script{"scr_f", 5, 11, 2, "scr_f", {2}};
    dataimage::ExtensionFileDesc library{"ext.so", "", "ext_init", 1, {a, b, c, cb}};
    dataimage::ExtensionFileDesc scripts{"ext.qsl", "", "", 4, {script}};
    dataimage::ExtensionFileDesc missing{
        "missing.so", "", "", 1, {dataimage::ExtensionFunctionDesc{"m", 6, 11, 2, "m", {}}}};
    Save("extn", "library", PlacedExtension({dataimage::ExtensionPackageDesc{"pkg", "", "", {library, scripts}}}));
    Save("extn", "two-packages",
         PlacedExtension({dataimage::ExtensionPackageDesc{"one", "t2", "t3", {missing}}, std::nullopt,
                          dataimage::ExtensionPackageDesc{"two", "", "", {std::nullopt, library}}}));
}

// ---- Audio ----

Bytes Wav(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames) {
    const uint32_t bytes = frames * channels * (bits / 8);
    Bytes w = Text("RIFF");
    Le32(w, 36 + bytes);
    const Bytes wave = Text("WAVEfmt ");
    w.insert(w.end(), wave.begin(), wave.end());
    Le32(w, 16);
    Le16(w, 1);
    Le16(w, channels);
    Le32(w, rate);
    Le32(w, rate * channels * (bits / 8));
    Le16(w, channels * (bits / 8));
    Le16(w, bits);
    const Bytes data = Text("data");
    w.insert(w.end(), data.begin(), data.end());
    Le32(w, bytes);
    for (uint32_t i = 0; i < bytes; ++i) w.push_back(static_cast<uint8_t>((i * 37) & 0xFF));
    return w;
}

// Silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, 417 bytes each): a header
// and zero side information and main data.
Bytes Mp3(int frames) {
    Bytes m;
    for (int f = 0; f < frames; ++f) {
        U32(m, 0xFFFB9064u);
        m.resize(m.size() + 413, 0);
    }
    return m;
}

// An audio group file: FORM, then an AUDO chunk of two entries (a WAV and an empty slot).
Bytes GroupFile() {
    const Bytes wav = Wav(1, 8000, 8, 64);
    Bytes body;
    Le32(body, 2);
    Le32(body, 16 + 12);  // the first entry, right after the table
    Le32(body, 0);
    Le32(body, static_cast<uint32_t>(wav.size()));
    body.insert(body.end(), wav.begin(), wav.end());
    Bytes file = Text("FORM");
    Le32(file, static_cast<uint32_t>(body.size() + 8));
    const Bytes audo = Text("AUDO");
    file.insert(file.end(), audo.begin(), audo.end());
    Le32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void AudioSeeds() {
    Save("audio", "wav-mono-8", Join({{0}, Wav(1, 8000, 8, 200)}));
    Save("audio", "wav-stereo-16", Join({{0}, Wav(2, 22050, 16, 300)}));
    Save("audio", "mp3-frames", Join({{2}, Mp3(6)}));
    Save("audio", "sound-add-wav", Join({{0x13}, Wav(1, 11025, 16, 100)}));
    Save("audio", "sound-add-mp3", Join({{0xB3}, Mp3(3)}));
    Save("audio", "group-file", Join({{4}, GroupFile()}));
    // The group target's input: the sound count less one, a byte a sound (kind in
    // the low two bits, 0 a WAV image; entry index above them), then the file.
    Save("group", "wav-and-empty-slot", Join({{1, 0x00, 0x04}, GroupFile()}));
    Save("group", "index-past-table", Join({{2, 0x00, 0x08, 0x01}, GroupFile()}));
}

// ---- Skeletons, buffers, models, cloud files ----

Bytes SkeletonInput(const std::string& json, const std::string& atlas) {
    Bytes b;
    Le16(b, static_cast<uint32_t>(json.size()));
    return Join({b, Text(json), Text(atlas)});
}

void SkeletonSeeds() {
    Save("skeleton", "hero", SkeletonInput(skeleton_fixture::Json(), skeleton_fixture::Atlas()));
    Save("skeleton", "bones-only",
         SkeletonInput(R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "rotation": 30}], "slots": []})",
                       skeleton_fixture::Atlas()));
}

// The buffer target's input: the calls' length, the calls, then the file.
Bytes BufferInput(const Bytes& calls, const Bytes& file) {
    Bytes b;
    Le16(b, static_cast<uint32_t>(calls.size()));
    return Join({b, calls, file});
}

void BufferSeeds() {
    // Call indices of the target's list: 0 buffer_load, 1 load_ext, 2 load_partial,
    // 3 read, 4 peek, 5 seek, 6 base64_decode, 7 base64_decode_ext, 8 create.
    // Argument bytes: 2 + n is the number n; 24 + 10k the file's name, 25 + 10k its text.
    const Bytes reads = {0, 24, 3, 2, 7, 3, 2, 8, 3, 2, 12, 4, 2, 3, 13, 5, 2, 3, 4, 3, 2, 13};
    Bytes file;
    for (int i = 0; i < 64; ++i) file.push_back(static_cast<uint8_t>(i * 7 + 1));
    Save("buffer", "load-and-read", BufferInput(reads, file));
    const Bytes text = {0, 24, 3, 2, 13, 6, 25, 3, 3, 13, 8, 66, 3, 2, 7, 2, 25, 2};
    Save("buffer", "base64", BufferInput(text, Text("SGVsbG8sIHdvcmxkIQ==")));
    Save("buffer", "base64-text-read", BufferInput({6, 25, 3, 2, 13}, Text("AAECAwQFBgcICQ==")));
}

void ModelSeeds() {
    Save("model", "triangle",
         Text("100\n5\n0 4 0 0 0 0 0 0 0 0 0\n2 0 0 0 0 0 0 0 0 0 0\n2 10 0 0 0 0 0 0 0 0 0\n"
              "2 0 10 0 0 0 0 0 0 0 0\n1 0 0 0 0 0 0 0 0 0 0\n"));
    Save("model", "shapes",
         Text("100\n6\n10 0 0 0 8 8 8 1 1 0 0\n11 0 0 0 4 4 12 1 1 1 16\n12 0 0 0 4 4 8 1 1 1 8\n"
              "13 0 0 0 6 6 6 1 1 12 0\n14 0 0 0 10 0 10 1 1 0 0\n15 0 0 0 10 10 0 1 1 0 0\n"));
    Save("model", "coloured",
         Text("100\n4\n0 5 0 0 0 0 0 0 0 0 0\n3 0 0 0 255 1 0 0 0 0 0\n9 1 2 3 0 0 1 0.5 0.5 65280 0.5\n"
              "1 0 0 0 0 0 0 0 0 0 0\n"));
}

void SteamSeeds() {
    Save("steam", "save-text", Join({{0}, Text("level=3\nscore=1200\n")}));
    Save("steam", "zero-inside", Join({{1}, Text(std::string("ab\0cd", 5))}));
    Save("steam", "json", Join({{3}, Text(R"({"a": [1, 2, 3], "b": "text"})")}));
}

// ---- TrueType ----

struct Table {
    std::string tag;
    Bytes data;
};

uint32_t CheckSum(const Bytes& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

// A glyph of one closed contour through the points (on the curve).
Bytes Glyph(const std::vector<std::pair<int16_t, int16_t>>& points) {
    Bytes g;
    int16_t x0 = 0x7FFF, y0 = 0x7FFF, x1 = -0x7FFF, y1 = -0x7FFF;
    for (const auto& [x, y] : points) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    U16(g, 1);
    for (int16_t v : {x0, y0, x1, y1}) U16(g, static_cast<uint16_t>(v));
    U16(g, static_cast<uint32_t>(points.size() - 1));
    U16(g, 0);  // no instructions
    for (size_t i = 0; i < points.size(); ++i) g.push_back(0x01);
    int16_t at = 0;
    for (const auto& p : points) {
        U16(g, static_cast<uint16_t>(p.first - at));
        at = p.first;
    }
    at = 0;
    for (const auto& p : points) {
        U16(g, static_cast<uint16_t>(p.second - at));
        at = p.second;
    }
    if (g.size() % 2 != 0) g.push_back(0);
    return g;
}

// A TrueType file of three glyphs (an empty .notdef, a square, a triangle) mapped
// from 'A' and 'B' (and, with `wide`, from U+4E00 too through a second segment).
Bytes TrueType(bool wide) {
    const std::vector<Bytes> glyphs = {Bytes{}, Glyph({{50, 0}, {50, 700}, {550, 700}, {550, 0}}),
                                       Glyph({{0, 0}, {300, 700}, {600, 0}})};
    Bytes glyf, loca;
    for (const Bytes& g : glyphs) {
        U16(loca, static_cast<uint32_t>(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
    }
    U16(loca, static_cast<uint32_t>(glyf.size() / 2));

    Bytes head;
    U32(head, 0x00010000);
    U32(head, 0x00010000);
    U32(head, 0);  // check-sum adjustment
    U32(head, 0x5F0F3CF5);
    U16(head, 0x000B);
    U16(head, 1000);
    head.resize(head.size() + 16, 0);  // created, modified
    for (int16_t v : {0, 0, 600, 700}) U16(head, static_cast<uint16_t>(v));
    U16(head, 0);  // mac style
    U16(head, 8);
    U16(head, 2);
    U16(head, 0);  // short offsets
    U16(head, 0);

    Bytes hhea;
    U32(hhea, 0x00010000);
    for (int16_t v : {800, -200, 0}) U16(hhea, static_cast<uint16_t>(v));
    U16(hhea, 650);
    for (int16_t v : {0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0}) U16(hhea, static_cast<uint16_t>(v));
    U16(hhea, 3);

    Bytes maxp;
    U32(maxp, 0x00010000);
    U16(maxp, 3);
    for (uint32_t v : {4u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) U16(maxp, v);

    Bytes hmtx;
    for (uint32_t advance : {500u, 650u, 620u}) {
        U16(hmtx, advance);
        U16(hmtx, 0);
    }

    // cmap: one format 4 subtable for Windows Unicode BMP.
    std::vector<std::pair<uint16_t, uint16_t>> segments = {{65, 66}};
    if (wide) segments.push_back({0x4E00, 0x4E00});
    segments.push_back({0xFFFF, 0xFFFF});
    Bytes sub;
    const auto segX2 = static_cast<uint32_t>(segments.size() * 2);
    U16(sub, 4);
    U16(sub, 16 + segX2 * 4);
    U16(sub, 0);
    U16(sub, segX2);
    U16(sub, 2);
    U16(sub, 0);
    U16(sub, 0);
    for (const auto& s : segments) U16(sub, s.second);
    U16(sub, 0);
    for (const auto& s : segments) U16(sub, s.first);
    for (const auto& s : segments) {
        // The delta that takes the segment's first character to its glyph ('A' 1,
        // U+4E00 2); the closing segment's 1 takes U+FFFF to glyph 0.
        const int32_t delta = s.first == 0xFFFF ? 1 : (s.first == 65 ? 1 : 2) - s.first;
        U16(sub, static_cast<uint32_t>(delta) & 0xFFFF);
    }
    for (size_t i = 0; i < segments.size(); ++i) U16(sub, 0);
    Bytes cmap;
    U16(cmap, 0);
    U16(cmap, 1);
    U16(cmap, 3);
    U16(cmap, 1);
    U32(cmap, 12);
    cmap.insert(cmap.end(), sub.begin(), sub.end());

    Bytes name;
    U16(name, 0);
    U16(name, 0);
    U16(name, 6);
    Bytes post;
    U32(post, 0x00030000);
    post.resize(32, 0);

    std::vector<Table> tables = {{"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
                                 {"loca", loca}, {"maxp", maxp}, {"name", name}, {"post", post}};
    Bytes file;
    U32(file, 0x00010000);
    const auto count = static_cast<uint32_t>(tables.size());
    U16(file, count);
    U16(file, 128);  // search range for 9 tables: 8 x 16
    U16(file, 3);
    U16(file, count * 16 - 128);
    uint32_t offset = 12 + 16 * count;
    Bytes body;
    for (const Table& t : tables) {
        const Bytes tag = Text(t.tag);
        file.insert(file.end(), tag.begin(), tag.end());
        U32(file, CheckSum(t.data));
        U32(file, offset + static_cast<uint32_t>(body.size()));
        U32(file, static_cast<uint32_t>(t.data.size()));
        body.insert(body.end(), t.data.begin(), t.data.end());
        while (body.size() % 4 != 0) body.push_back(0);
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void FontSeeds() {
    Save("font", "small-ascii", Join({{12, 0}, TrueType(false)}));
    Save("font", "bold-wide", Join({{30, 5}, TrueType(true)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    ExtensionSeeds();
    AudioSeeds();
    SkeletonSeeds();
    BufferSeeds();
    ModelSeeds();
    SteamSeeds();
    FontSeeds();
    return 0;
}
