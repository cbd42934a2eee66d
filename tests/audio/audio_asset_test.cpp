// Sound assets: the SOND and AUDO readers, the kinds, preparation of WAV images and
// whole Ogg files, and the asset queries.
#include <AL/al.h>

#include "audio/assets/audio_ogg.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_engine.h"
#include "audio_test_support.h"

namespace audio_asset_test {

using namespace audiotest;

// One row of the kind test: a SOND kind and the flags the loaded asset must carry for it. The
// row's index doubles as the asset's id, so the order of the rows must match the order of the
// sounds built from them.
struct KindCase {
    int32_t kind;
    bool streamed;
    bool compressed;
    bool decodeAtLoad;
};

// These tests work on the asset table alone and prepare no OpenAL buffer. Freeing the assets after
// each test matters because the table is global: sounds left behind would change the counts and
// ids that the next test expects.
class AssetTableTest : public ::testing::Test {
protected:
    void SetUp() override { Audio_SetNewSystem(true); }
    void TearDown() override { Audio_FreeAssets(); }
};

TEST_F(AssetTableTest, KindsSetTheirFlags) {
    const KindCase cases[] = {
        {0, false, false, false},  // older data: a WAV image
        {5, true, true, false},    // older data: streamed
        {100, true, true, false},  {101, false, false, false}, {102, false, true, false},
        {103, false, false, true}, {104, false, false, false},  // above 103: as 101
    };
    // The elements are optional because a SOND table may hold empty slots. The entry -1 given here
    // binds no audio bytes, so the flags must follow from the kind alone.
    std::vector<std::optional<dataimage::SoundDesc>> sounds;
    for (const KindCase& c : cases) sounds.push_back(Sound("snd_kind" + std::to_string(c.kind), c.kind, -1));
    const SoundImage image = BuildSoundImage(sounds, {});
    LoadSoundImage(image);
    ASSERT_EQ(Audio_GetAssetCount(), static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].kind);
        const CAudioAsset* asset = Audio_GetAsset(static_cast<int32_t>(i));
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->streamed, cases[i].streamed);
        EXPECT_EQ(asset->compressed, cases[i].compressed);
        EXPECT_EQ(asset->decodeAtLoad, cases[i].decodeAtLoad);
        // The type tells streamed from not streamed and nothing more: kind 102 is compressed yet
        // answers 0, while kinds 5 and 100 answer 1.
        EXPECT_EQ(Audio_GetType(static_cast<int32_t>(i)), cases[i].streamed ? 1 : 0);
    }
}

TEST_F(AssetTableTest, RecordFieldsAndDefaults) {
    dataimage::SoundDesc s = Sound("snd_laser", kSoundKindWav, 0, 0.25f);
    s.pitch = 0.75f;  // the legacy pan: not the asset's pitch
    // A group other than 0 is put in the record so that the check for group 0 further down shows
    // the loader replacing it, not merely passing on a zero.
    s.group = 3;
    const SoundImage image = BuildSoundImage({s, std::nullopt}, {MakeWav(10)});
    LoadSoundImage(image);
    ASSERT_EQ(Audio_GetAssetCount(), 2);
    const CAudioAsset* asset = Audio_GetAsset(0);
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->fileName, "snd_laser.wav");
    EXPECT_FLOAT_EQ(asset->gain, 0.25f);
    EXPECT_FLOAT_EQ(asset->pitch, 1.0f);
    // Loading only reads the records. Until the asset is prepared it has no buffer, and the length
    // -1 marks it as not measured yet.
    EXPECT_EQ(asset->alBuffer, 0u);
    EXPECT_FLOAT_EQ(asset->length, -1.0f);
    EXPECT_EQ(asset->channels, 1);
    // Without audio groups every asset falls into group 0 and binds its entry there.
    EXPECT_EQ(asset->group, 0);
    ASSERT_NE(asset->audoData, nullptr);
    // The size is that of the WAV bytes alone, without the four-byte count stored in front of them
    // in the chunk.
    EXPECT_EQ(asset->audoSize, MakeWav(10).size());
    EXPECT_EQ(0, std::memcmp(asset->audoData, MakeWav(10).data(), asset->audoSize));
    // The empty slot: no asset, no name.
    EXPECT_EQ(Audio_GetAsset(1), nullptr);
    EXPECT_STREQ(Audio_GetName(1), "<undefined>");
    EXPECT_EQ(Audio_GetAssetNameAt(1), nullptr);
    EXPECT_STREQ(Audio_GetName(0), "snd_laser");
    EXPECT_FLOAT_EQ(Audio_GetAssetGain(0), 0.25f);
    // Id 7 is past the two slots of the table. Asking for its gain gives the neutral 1 instead of
    // failing.
    EXPECT_FLOAT_EQ(Audio_GetAssetGain(7), 1.0f);
}

TEST_F(AssetTableTest, TheLastOfTwoEqualNamesIsFound) {
    const SoundImage image =
        BuildSoundImage({Sound("snd_a", 101, -1), Sound("snd_twin", 101, -1), Sound("snd_twin", 101, -1)}, {});
    LoadSoundImage(image);
    // The twins sit at indices 1 and 2, and the later one must win, so 2 is expected.
    EXPECT_EQ(Audio_FindAsset("snd_twin"), 2);
    EXPECT_EQ(Audio_FindAsset("snd_a"), 0);
    EXPECT_EQ(Audio_FindAsset("SND_A"), -1);  // case matters
    EXPECT_EQ(Audio_FindAsset("snd_none"), -1);
}

TEST_F(AssetTableTest, IdRanges) {
    const SoundImage image = BuildSoundImage({Sound("snd_a", 101, -1)}, {});
    LoadSoundImage(image);
    // The other tables are filled by hand. Buffer sounds start at id 100000 and streams at 300000,
    // so Streams[1] is reached as 300001, while the unset Streams[0] makes 300000 answer null.
    Audio.BufferSounds.SetLength(1);
    Audio.BufferSounds[0] = new CAudioAsset();
    Audio.Streams.SetLength(2);
    Audio.Streams[1] = new CAudioAsset();
    EXPECT_NE(Audio_GetAsset(0), nullptr);
    EXPECT_EQ(Audio_GetAsset(1), nullptr);
    EXPECT_EQ(Audio_GetAsset(-1), nullptr);
    EXPECT_EQ(Audio_GetAsset(100000), Audio.BufferSounds[0]);
    EXPECT_EQ(Audio_GetAsset(100001), nullptr);
    // 200000 is a valid queue id by its range, but the lookup gives no asset for it here; being in
    // a range does not mean that something is there.
    EXPECT_EQ(Audio_GetAsset(200000), nullptr);
    EXPECT_EQ(Audio_GetAsset(300000), nullptr);
    EXPECT_EQ(Audio_GetAsset(300001), Audio.Streams[1]);
    EXPECT_EQ(Audio_GetAsset(400001), nullptr);  // a voice id names no asset
    // Existence is about sound assets and playing voices only.
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(100000));
    EXPECT_FALSE(Audio_Exists(400001));
    EXPECT_TRUE(Audio_IsQueueId(200000) && Audio_IsQueueId(299999) && !Audio_IsQueueId(300000));
    EXPECT_TRUE(Audio_IsStreamId(300000) && !Audio_IsStreamId(400000));
}

TEST_F(AssetTableTest, AudioEntriesAreCheckedAgainstTheChunk) {
    // Sound 0 binds entry 0; 1 names an entry past the table; 2 an empty entry;
    // 3 an entry whose length runs past the chunk; 4 an entry outside the chunk.
    SoundImage image = BuildSoundImage({Sound("snd_ok", 101, 0), Sound("snd_far", 101, 9), Sound("snd_empty", 101, 1),
                                        Sound("snd_long", 101, 2), Sound("snd_outside", 101, 3)},
                                       {MakeWav(4), std::nullopt, MakeWav(4), MakeWav(4)});
    // The chunk body begins with a four-byte count, followed by one four-byte offset per entry,
    // counted from the start of the image. The offset of entry n is therefore at body + 4 + 4 * n,
    // which puts entry 2 at body + 12.
    const uint32_t body = image.audoOffset;
    // Entry 2's byte count runs one byte past the chunk's end.
    const uint32_t entry2 = dataimage::ReadU32(image.bytes, body + 4 + 8);
    // The space left for the data is the chunk's end minus the entry's start minus its own
    // four-byte count. With a chunk ending at 1200 and an entry at 1150, 46 bytes would just fit,
    // so 47 is written: the smallest length that must be refused.
    dataimage::WriteU32(image.bytes, entry2, image.audoOffset + image.audoSize - entry2 - 4 + 1);
    // Entry 3 points at the SOND chunk, inside the image but outside the audio chunk.
    dataimage::WriteU32(image.bytes, body + 4 + 12, image.sondOffset);
    LogCapture log;
    LoadSoundImage(image);
    EXPECT_NE(Audio_GetAsset(0)->audoData, nullptr);
    // A bad entry costs the sound its bytes, not its place: the asset still exists, so the ids of
    // the sounds after it do not move. The log names entries, not sounds: sound 3 is the one
    // reported as entry 2.
    for (int32_t i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Audio_GetAsset(i)->audoData, nullptr);
    }
    EXPECT_NE(log.Text().find("entry 2 runs past the end of the audio chunk"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("entry 3 lies outside the audio chunk"), std::string::npos) << log.Text();
}

TEST_F(AssetTableTest, MalformedChunksAreRefusedAndChangeNothing) {
    const SoundImage good = BuildSoundImage({Sound("snd_keep", 101, 0)}, {MakeWav(4)});
    // A good table is loaded first, so that each refusal below can be seen to leave it in place.
    LoadSoundImage(good);
    const uint32_t size = static_cast<uint32_t>(good.bytes.size());
    char why[256];
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t offset;
        uint32_t chunkSize;
    };
    // Gives a copy of the good image with one change made to it, so each case fails for its own
    // reason and the damage does not add up.
    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = good.bytes;
        change(b);
        return b;
    };
    // The cases go from the outside in: the chunk's bounds, its count, the pointer to a record,
    // then the strings the record points to. The record pointer at size - 8 starts inside the
    // image, but only eight bytes remain there, fewer than a record needs.
    const Case cases[] = {
        {"chunk past the end", good.bytes, good.sondOffset, size},
        {"no count", good.bytes, good.sondOffset, 2},
        {"count too large", damaged([&](auto& b) { dataimage::WriteU32(b, good.sondOffset, 1000); }), good.sondOffset,
         good.sondSize},
        {"record outside", damaged([&](auto& b) { dataimage::WriteU32(b, good.sondOffset + 4, size - 8); }),
         good.sondOffset, good.sondSize},
        {"name outside",
         damaged([&](auto& b) { dataimage::WriteU32(b, dataimage::ReadU32(b, good.sondOffset + 4), size + 100); }),
         good.sondOffset, good.sondSize},
        {"unterminated file name", damaged([&](auto& b) {
             // The file name's offset is the fourth word of the record, hence + 12. It is pointed
             // at the image's last byte, which is then made non-zero, so the name starts inside
             // the image but meets no terminator before its end.
             dataimage::WriteU32(b, dataimage::ReadU32(b, good.sondOffset + 4) + 12, size - 1);
             b.back() = 'x';
         }),
         good.sondOffset, good.sondSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each call, so that a message found afterwards was written by this refusal
        // and not by the one before.
        why[0] = '\0';
        EXPECT_FALSE(
            Audio_Load(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.offset, c.chunkSize, why, sizeof why));
        EXPECT_NE(why[0], '\0');
        // The table read before is intact.
        ASSERT_EQ(Audio_GetAssetCount(), 1);
        EXPECT_STREQ(Audio_GetName(0), "snd_keep");
    }
    // An audio chunk too short for its own entry table binds nothing.
    EXPECT_FALSE(Audio_WAVs(good.bytes.data() + good.audoOffset, 2, good.bytes.data(), 0));
    std::vector<uint8_t> big = good.bytes;
    // 0x40000000 entries of four bytes make 2^32 bytes, which wraps to 0 in 32-bit arithmetic. A
    // bounds check done by such a multiplication would let this count through.
    dataimage::WriteU32(big, good.audoOffset, 0x40000000);
    EXPECT_FALSE(Audio_WAVs(big.data() + good.audoOffset, good.audoSize, big.data(), 0));
}

TEST(OggMemorySourceTest, ReadSeekTell) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The source is the bytes, their count and the read position. The functions follow the stdio
    // conventions that vorbisfile expects of its callbacks: an item size and count for reading, 0
    // or -1 for seeking.
    OggMemorySource source{bytes, 10, 0};
    uint8_t out[16] = {};
    EXPECT_EQ(OggMem_Read(out, 1, 4, &source), 4u);
    EXPECT_EQ(OggMem_Tell(&source), 4);
    // Four of the ten bytes are gone, so a request for 16 gets six, and the last of them, out[5],
    // is byte 9.
    EXPECT_EQ(OggMem_Read(out, 1, 16, &source), 6u);  // only what is left
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(OggMem_Read(out, 1, 16, &source), 0u);
    EXPECT_EQ(OggMem_Seek(&source, 2, SEEK_SET), 0);
    EXPECT_EQ(OggMem_Tell(&source), 2);
    EXPECT_EQ(OggMem_Seek(&source, 3, SEEK_CUR), 0);
    EXPECT_EQ(OggMem_Tell(&source), 5);
    EXPECT_EQ(OggMem_Seek(&source, -1, SEEK_END), 0);
    EXPECT_EQ(OggMem_Tell(&source), 9);
    EXPECT_EQ(OggMem_Seek(&source, 0, 7), -1);  // unknown whence
    EXPECT_EQ(OggMem_Tell(&source), 9);
    EXPECT_EQ(OggMem_Seek(&source, 11, SEEK_SET), -1);  // past the end: at the end
    EXPECT_EQ(OggMem_Tell(&source), 10);
    // Ten minus eleven lies before the start. The seek is refused and the position still reads 10.
    EXPECT_EQ(OggMem_Seek(&source, -11, SEEK_END), -1);
    EXPECT_EQ(OggMem_Tell(&source), 10);
    // The extreme negative offset must be refused like any other target before the start, without
    // overflowing on the way.
    EXPECT_EQ(OggMem_Seek(&source, INT64_MIN, SEEK_CUR), -1);
    EXPECT_EQ(OggMem_Close(&source), 0);
}

TEST_F(AssetTableTest, ProbeMeasuresCompressedBytes) {
    const std::vector<uint8_t> ogg = ReadFixture("tone_stereo.ogg");
    CAudioAsset asset;
    asset.compressedData = ogg.data();
    asset.compressedSize = static_cast<int32_t>(ogg.size());
    Ogg_ProbeFile(&asset);
    EXPECT_EQ(asset.rate, 44100);
    EXPECT_EQ(asset.channels, 2);
    // Samples are counted per channel: the stereo second is 44100, not 88200, and 44100 divided by
    // the rate gives the length 1.
    EXPECT_EQ(asset.sampleCount, 44100);
    EXPECT_FLOAT_EQ(asset.length, 1.0f);
    // Bytes that are no Ogg stream leave the fields alone.
    const uint8_t junk[64] = {'O', 'g', 'g', 'S'};
    // The junk starts with the Ogg page mark, so looking at the first four bytes is not enough to
    // refuse it. A fresh asset has length 0, unlike the -1 of one loaded from the table.
    CAudioAsset bad;
    bad.compressedData = junk;
    bad.compressedSize = sizeof junk;
    Ogg_ProbeFile(&bad);
    EXPECT_EQ(bad.rate, 0);
    EXPECT_FLOAT_EQ(bad.length, 0.0f);
}

TEST_F(AssetTableTest, StreamedAssetsFindTheirFileInTheGameFolder) {
    const SoundImage image = BuildSoundImage({Sound("mus_missing", kSoundKindStreamed, -1)}, {});
    LoadSoundImage(image);
    // Capturing starts after the load, so the message looked for comes from the probe. The failed
    // search leaves the path null and the length negative, still unmeasured.
    LogCapture log;
    CAudioAsset* asset = Audio_GetAsset(0);
    Audio.Ogg.ProbeStream(asset);
    EXPECT_EQ(asset->resolvedPath, nullptr);
    EXPECT_NE(log.Text().find("can't find file for mus_missing.ogg at "), std::string::npos) << log.Text();
    EXPECT_LT(asset->length, 0.0f);
}

// ---- With a device ---------------------------------------------------------------------------------

class AssetPrepareTest : public AudioEngineTest {};

TEST_F(AssetPrepareTest, WavLengthFromItsBuffer) {
    // 176400 data bytes of 16-bit stereo at 44100 Hz: one second.
    const SoundImage image = BuildSoundImage({Sound("snd_second", 101, 0)}, {MakeWav(44100, 2)});
    LoadSoundImage(image);
    // Loading must come first: it binds the bytes from which preparation makes the buffers.
    Audio_PrepareAll();
    const CAudioAsset* asset = Audio_GetAsset(0);
    ASSERT_NE(asset->alBuffer, 0u);
    ALint size = 0;
    alGetBufferi(asset->alBuffer, AL_SIZE, &size);
    EXPECT_EQ(size, 176400);
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 1.0f);
    EXPECT_FLOAT_EQ(asset->length, 1.0f);  // kept: a second ask reads no buffer
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 1.0f);
    // An id past the table answers -1, the same value an unmeasured asset holds.
    EXPECT_FLOAT_EQ(Audio_GetLength(5), -1.0f);
}

TEST_F(AssetPrepareTest, WholeOggDecodeMakesOneBufferOfTheExactSize) {
    const SoundImage image = BuildSoundImage({Sound("snd_tone", kSoundKindDecoded, 0)}, {ReadFixture("tone_mono.ogg")});
    LoadSoundImage(image);
    LogCapture log;
    Audio_PrepareAll();
    const CAudioAsset* asset = Audio_GetAsset(0);
    ASSERT_NE(asset->alBuffer, 0u);
    ALint size = 0, channels = 0, bits = 0, frequency = 0;
    alGetBufferi(asset->alBuffer, AL_SIZE, &size);
    alGetBufferi(asset->alBuffer, AL_CHANNELS, &channels);
    alGetBufferi(asset->alBuffer, AL_BITS, &bits);
    alGetBufferi(asset->alBuffer, AL_FREQUENCY, &frequency);
    // One second of 16-bit mono at 44100 Hz is 44100 * 2 = 88200 bytes. The missing size warning
    // checked below shows that the decoder produced as much as it had reckoned with.
    EXPECT_EQ(size, 88200);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(frequency, 44100);
    EXPECT_NE(log.Text().find("Decoding ogg snd_tone.ogg ..."), std::string::npos);
    EXPECT_EQ(log.Text().find("unexpected decompressed size"), std::string::npos) << log.Text();
    EXPECT_EQ(asset->compressedData, asset->audoData);  // the bytes are not copied
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 1.0f);
}

TEST_F(AssetPrepareTest, DecodeRefusals) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> junk(200, 0x5A);
    const Case cases[] = {
        {"three channels", ReadFixture("tone_3ch.ogg"), "only mono and stereo are decoded"},
        {"not an Ogg stream", junk, "opening ogg stream for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioAsset asset;
        // Without a file name the decoder must still be able to log its refusal.
        asset.fileName = nullptr;
        asset.compressedData = c.bytes.data();
        asset.compressedSize = static_cast<int32_t>(c.bytes.size());
        LogCapture log;
        EXPECT_EQ(DecompressOgg(&asset), 0u);
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
    }
    // An asset with no compressed bytes at all also gives 0, the OpenAL name for no buffer.
    CAudioAsset empty;
    EXPECT_EQ(DecompressOgg(&empty), 0u);
}

TEST_F(AssetPrepareTest, CompressedAndStreamedAssetsMakeNoBuffer) {
    const std::vector<uint8_t> ogg = ReadFixture("tone_mono.ogg");
    const SoundImage image =
        BuildSoundImage({Sound("snd_comp", kSoundKindCompressed, 0), Sound("mus_stream", kSoundKindStreamed, -1),
                         Sound("snd_badwav", kSoundKindWav, 1)},
                        {ogg, std::vector<uint8_t>(64, 1)});
    LoadSoundImage(image);
    Audio_PrepareAll();
    const CAudioAsset* compressed = Audio_GetAsset(0);
    // Preparation leaves this kind compressed and only points it at its chunk bytes, so no buffer
    // is expected even though the Ogg stream is valid.
    EXPECT_EQ(compressed->alBuffer, 0u);
    EXPECT_EQ(compressed->compressedData, compressed->audoData);
    EXPECT_EQ(compressed->compressedSize, static_cast<int32_t>(ogg.size()));
    EXPECT_EQ(Audio_GetAsset(1)->audoData, nullptr);  // no entry: nothing to prepare
    EXPECT_EQ(Audio_GetAsset(1)->alBuffer, 0u);
    EXPECT_EQ(Audio_GetAsset(2)->alBuffer, 0u);  // freealut refuses the image quietly
    // The compressed asset is measured from its bytes.
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 1.0f);
}

}  // namespace audio_asset_test
