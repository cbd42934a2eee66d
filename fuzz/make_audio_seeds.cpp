// Writes seeds for fuzz_audio_chunks into a folder: an image of two sounds whose
// AUDO chunk holds a small WAV image and the Ogg file given on the command line,
// behind the 16 bytes that place the two chunks.
//   fuzz_audio_seeds FOLDER OGGFILE
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Low byte first whatever the host's byte order: 0x3F800000 goes out as 00 00 80 3F.
void Put(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes already there and never grows the vector, so at + 3 must lie inside it. It
// fills in fields written as zero before their values were known.
void Patch(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Wav() {
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Put(w, 16);
    Put(w, 1 | 1u << 16);  // PCM, mono
    Put(w, 22050);
    // Bytes a second: 22050 samples of 2 bytes each.
    Put(w, 44100);
    Put(w, 2 | 16u << 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Put(w, 8);
    for (int i = 0; i < 8; ++i) w.push_back(static_cast<uint8_t>(i * 31));
    // The RIFF size leaves out the tag and itself: 52 bytes in all give 44.
    Patch(w, 4, static_cast<uint32_t>(w.size() - 8));
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_audio_seeds FOLDER OGGFILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    // A file that cannot be opened reads as empty, which makes the second entry zero bytes long.
    const std::vector<uint8_t> ogg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<uint8_t> entries[2] = {Wav(), ogg};
    std::vector<uint8_t> image(16, 0);
    const uint32_t nameA = static_cast<uint32_t>(image.size());
    // The explicit length keeps the zeros between the names; the four strings start 0, 6, 16 and
    // 22 bytes in.
    for (const char c : std::string("snd_a\0snd_a.wav\0snd_b\0snd_b.ogg", 32)) image.push_back(static_cast<uint8_t>(c));
    image.push_back(0);
    while (image.size() % 4 != 0) image.push_back(0);
    // SOND: two records.
    const uint32_t sond = static_cast<uint32_t>(image.size());
    Put(image, 2);
    // Offsets count from the image's start. The count and two offsets take 12 bytes and a record
    // nine words, so with sond at 52 the records lie at 64 and 100.
    Put(image, sond + 12);
    Put(image, sond + 12 + 36);
    const int32_t kinds[2] = {101, 103};
    const uint32_t names[2] = {nameA, nameA + 16};
    for (int i = 0; i < 2; ++i) {
        Put(image, names[i]);
        Put(image, static_cast<uint32_t>(kinds[i]));
        Put(image, 0);
        Put(image, names[i] + 6);
        Put(image, 0);
        Put(image, 0x3F800000u);  // volume 1.0
        Put(image, 0);
        Put(image, 0);
        Put(image, static_cast<uint32_t>(i));
    }
    // AUDO: two entries inside the chunk.
    const uint32_t audo = static_cast<uint32_t>(image.size());
    Put(image, 2);
    Put(image, 0);
    Put(image, 0);
    for (int i = 0; i < 2; ++i) {
        // Patched before the length is appended, so the offset leads to the length word, not the
        // data: with audo at 136, the entries start at 148 and 204.
        Patch(image, audo + 4 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(image.size()));
        Put(image, static_cast<uint32_t>(entries[i].size()));
        image.insert(image.end(), entries[i].begin(), entries[i].end());
    }
    // The leading 16 bytes can be filled only now that both chunks' places and sizes are known.
    Patch(image, 0, sond);
    Patch(image, 4, audo - sond);
    Patch(image, 8, audo);
    Patch(image, 12, static_cast<uint32_t>(image.size()) - audo);
    const std::string path = std::string(argv[1]) + "/two_sounds";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out.good() ? 0 : 1;
}
