// The game data loader against images from the data-image writer: a round trip of
// every chunk the loader reads, the old and new code formats, and damaged images.
#include "loader/game_data_test_support.h"

namespace game_data_test {
namespace {

using namespace dataimage;
using namespace gamedatatest;

// One rich image goes through both passes, and the results are read from three places: the
// loader's own getters, the fake registries that record what it registered, and the image buffer
// itself, whose operand words the load rewrites in place.
TEST_F(GameDataTest, EveryChunkRoundTrips) {
    std::vector<uint8_t> image = BuildGameImage(RichImage());
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();

    const GameHeader& h = GameData_Header();
    EXPECT_EQ(h.version, 15);
    EXPECT_EQ(h.debuggerDisabled, 0);
    EXPECT_STREQ(h.configName, "Release");
    EXPECT_STREQ(h.projectName, "Quasivex");
    EXPECT_STREQ(h.displayName, "Quasivex - Orlund");
    EXPECT_EQ(h.gameId, 4242);
    EXPECT_EQ(h.lastInstanceId, 100123u);
    EXPECT_EQ(h.lastTileId, 10000456u);
    EXPECT_EQ(h.windowWidth, 1280);
    EXPECT_EQ(h.windowHeight, 720);
    EXPECT_EQ(h.flags, kHeaderFlagSteam | 0x0200);
    EXPECT_EQ(h.steamAppId, 987654u);
    EXPECT_EQ(h.optionBits, 0x1122334455667788ull);
    EXPECT_EQ(h.identity[3], 21);
    ASSERT_EQ(h.roomOrderCount, 3);
    EXPECT_EQ(h.roomOrder[0], 3);
    EXPECT_EQ(h.roomOrder[2], 2);
    EXPECT_TRUE(GameData_NewFormat());
    EXPECT_EQ(GameData_CompatibilityLevel(), 800);
    EXPECT_EQ(FakeRegistries::builtinRegistrations, 1);

    // Code records.
    ASSERT_TRUE(GameData_CodePresent());
    ASSERT_EQ(GameData_CodeCount(), 3);
    struct CodeRow {
        const char* name;
        int32_t length;
        uint16_t locals;
        uint16_t arguments;
        int32_t shared;
    };
    // The last two rows describe one body. scr_move_tail has the same length as scr_move and
    // differs in its shared offset of 8, which puts its entry two words into that body.
    const CodeRow rows[] = {{"gml_Object_obj_ship_Step_0", 28, 3, 1, 0},
                            {"gml_Script_scr_move", 20, 0, 2, 0},
                            {"gml_Script_scr_move_tail", 20, 0, 2, 8}};
    // The record order is the code index that scripts refer to, so a row is matched by position
    // and not looked up by name.
    for (int32_t i = 0; i < 3; ++i) {
        GameCodeRecord record;
        ASSERT_TRUE(GameData_GetCodeRecord(i, &record));
        EXPECT_STREQ(record.name, rows[i].name);
        EXPECT_EQ(record.length, rows[i].length);
        EXPECT_EQ(record.locals, rows[i].locals);
        EXPECT_EQ(record.arguments, rows[i].arguments);
        EXPECT_EQ(record.sharedBodyOffset, rows[i].shared);
    }
    GameCodeRecord shared, body;
    GameData_GetCodeRecord(2, &shared);
    GameData_GetCodeRecord(1, &body);
    // A record with a shared offset still points at the start of the body. The offset has to be
    // added by whoever runs the code, or the tail would run from scr_move's first instruction.
    EXPECT_EQ(shared.bytecode, body.bytecode);
    // Index 3 is one past the last record. The null output pointer also shows that the range check
    // comes before a write to the record.
    EXPECT_FALSE(GameData_GetCodeRecord(3, nullptr));
    EXPECT_TRUE(GameData_IsValidCodeIndex(2));
    EXPECT_FALSE(GameData_IsValidCodeIndex(3));
    EXPECT_FALSE(GameData_IsValidCodeIndex(-1));

    // Variables: names set with their scopes, then every reference patched; the
    // operand keeps its top four bits.
    EXPECT_EQ(FakeRegistries::sizedGlobals, 4);
    EXPECT_EQ(FakeRegistries::sizedInstances, 9);
    ASSERT_EQ(FakeRegistries::setNames.size(), 3u);
    // A tuple is the name, its scope and its slot. The slot comes back in the patched operands
    // below: hp in slot 5 becomes 100005 and score in slot 2 becomes 100002.
    EXPECT_EQ(FakeRegistries::setNames[0], std::make_tuple(std::string("hp"), -1, 5));
    EXPECT_EQ(FakeRegistries::setNames[1], std::make_tuple(std::string("score"), -5, 2));
    EXPECT_EQ(FakeRegistries::setNames[2], std::make_tuple(std::string("x"), -6, -6));
    // Word 1 is the operand of the instruction at word 0. Its low bits held the link to the next
    // reference and now hold 100000 + 5, while the 0xA in the top four bits is kept.
    EXPECT_EQ(WordAt(image, CodeWordOffset(0, 1)), 0xA0000000u | 100005u);
    // The second reference to hp sits in another code body, so the chain was followed across
    // bodies. This operand had no top bits set, which leaves the plain 100005.
    EXPECT_EQ(WordAt(image, CodeWordOffset(1, 1)), 100005u);
    EXPECT_EQ(WordAt(image, CodeWordOffset(0, 3)), 0x20000000u | 100002u);
    // Instruction words stay as they were.
    EXPECT_EQ(WordAt(image, CodeWordOffset(0, 0)), kPushVar);

    // Functions and local tables.
    EXPECT_EQ(WordAt(image, CodeWordOffset(0, 5)), 7u);
    // Both call sites hold the same function index, 7. Unlike a variable operand it carries no
    // 100000 base.
    EXPECT_EQ(WordAt(image, CodeWordOffset(1, 3)), 7u);
    ASSERT_EQ(FakeRegistries::localTables.size(), 2u);
    EXPECT_EQ(FakeRegistries::localTables[0].first, "gml_Script_scr_move");
    EXPECT_EQ(FakeRegistries::localTables[0].second, (std::vector<std::string>{"dx", "dy"}));
    // A code body without named locals still gets its table registered, with an empty list, so the
    // registry sees two tables here and not one.
    EXPECT_TRUE(FakeRegistries::localTables[1].second.empty());

    // Strings.
    bool found = false;
    // The stored length must agree with the terminating zero, because callers may use either one
    // to find the end of a text.
    for (int32_t i = 0; i < GameData_StringCount(); ++i) {
        uint32_t length = 0;
        const char* text = GameData_String(i, &length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::strlen(text), length);
        found = found || std::strcmp(text, "Hello, world") == 0;
    }
    EXPECT_TRUE(found);
    // The index equal to the count is already out of range and gives null. The length pointer may
    // be null too.
    EXPECT_EQ(GameData_String(GameData_StringCount(), nullptr), nullptr);

    // Options.
    EXPECT_TRUE(Options.ShowCursor);
    EXPECT_TRUE(Options.NewAudio);
    EXPECT_TRUE(Options.PauseWithoutFocus);
    EXPECT_TRUE(Options.UnsetVariableIsError);
    EXPECT_FALSE(Options.FullScreen);
    EXPECT_EQ(Options.WindowColour, 0x123456);
    EXPECT_EQ(Options.Resolution, 3);
    ASSERT_EQ(Options.ConstantCount, 3);
    EXPECT_STREQ(Options.ConstantNames[2], "Difficulty");
    EXPECT_STREQ(Options.ConstantValues[2], "hard");
    EXPECT_EQ(Options.VersionMajor, 2);
    EXPECT_EQ(Options.VersionMinor, 11);
}

// Version 14 stores the older opcodes, so Code_Load has to rewrite instructions as well as
// operands. The image is built twice: first with two chains that claim one operand, which must be
// refused, then in a valid form whose upgraded words are compared one by one.
TEST_F(GameDataTest, OldFormatUpgradesBytecodeAndFollowsWiderChains) {
    GameImageDesc d;
    d.header.version = 14;
    // Old opcodes: 0x41 (old index 1) with an int operand; 0x11 (old 17, a compare);
    // 0x56 (old 22) with a double operand of two words; 0x1F (old 31).
    d.code = {{"gml_Script_a", {0x41020000u, 0x0u, 0x11000000u, 0x56000000u | (0 << 16), 0x1u, 0x2u, 0x1F000000u}}};
    d.variables = {{"v", -1, 0, {{0, 0}}}};
    // The function's reference is code 0, word 0, the same instruction the variable names.
    // Patching both would let the second value overwrite the first, so the clash is an error.
    d.functions = {{"show_debug_message", {{0, 0}}}};
    std::vector<uint8_t> image = BuildGameImage(d);
    // Both chains name the same operand: refused.
    EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_NE(std::strstr(GameData_LastError(), "twice"), nullptr) << GameData_LastError();

    // With the function gone, the variable alone owns the operands. A second push is appended at
    // word 7, so the chain must step over the instructions between word 0 and word 7.
    d.functions.clear();
    d.code[0].words = {0x41020000u, 0x0u, 0x11000000u, 0x56000000u, 0x1u, 0x2u, 0x1F000000u, 0x41020000u, 0x0u};
    d.variables = {{"v", -1, 0, {{0, 0}, {0, 7}}}};
    image = BuildGameImage(d);
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
    EXPECT_FALSE(GameData_NewFormat());
    // Offsets from here are bytes, four to a word: base + 4 is the operand at word 1, and base +
    // 32 is the operand at word 8.
    uint32_t base = CodeWordOffset(0, 0);
    // Upgraded: 1 -> 5 keeping the operand bit; 17 -> 21 with comparison kind 1;
    // 22 -> 21 with kind 6 and its two operand words untouched; 31 -> 31.
    EXPECT_EQ(WordAt(image, base), 0x45020000u);
    // The variable has slot 0, so the patched operand is 100000 + 0, with no top bits to keep.
    EXPECT_EQ(WordAt(image, base + 4), 100000u);
    EXPECT_EQ(WordAt(image, base + 8), 0x15000100u);
    // The low five bits of 0x56 are the old index 22 and the 0x40 bit is the operand bit. The
    // index becomes 21 (0x15), the bit stays, which gives 0x55, and the comparison kind goes into
    // the second-lowest byte.
    EXPECT_EQ(WordAt(image, base + 12), 0x55000600u);
    // The double's two words must be skipped as data. Read as instructions, the values 1 and 2
    // would be upgraded too and the number would change.
    EXPECT_EQ(WordAt(image, base + 16), 1u);
    EXPECT_EQ(WordAt(image, base + 20), 2u);
    EXPECT_EQ(WordAt(image, base + 24), 0x1F000000u);
    EXPECT_EQ(WordAt(image, base + 32), 100000u);
}

// Fields that came into the header after this version must read as zero or null, and must not be
// taken from the bytes that follow. The builder is given a window width of 640 to show that the
// reader does not pick it up.
TEST_F(GameDataTest, HeaderOfVersion7HasNoWindowAndItsRoomOrderAt0x24) {
    GameImageDesc d;
    d.header.version = 7;
    d.header.windowWidth = 640;
    d.header.roomOrder = {5, 4};
    d.writeEmptyChunks = false;
    std::vector<uint8_t> image = BuildGameImage(d);
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
    const GameHeader& h = GameData_Header();
    EXPECT_EQ(h.windowWidth, 0);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.projectName, nullptr);
    // A wrong start for the room order would give a wrong count before it gave wrong rooms, so the
    // count is asserted before the elements are touched.
    ASSERT_EQ(h.roomOrderCount, 2);
    EXPECT_EQ(h.roomOrder[0], 5);
    EXPECT_EQ(h.roomOrder[1], 4);
}

TEST_F(GameDataTest, OlderHeaderTagsSetCompatibilityLevel700) {
    GameImageDesc d;
    d.header.tag = "GEN7";
    std::vector<uint8_t> image = BuildGameImage(d);
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    // The first pass leaves the level at 800 even for an older tag. The change to 700 belongs to
    // the second pass, so code that runs between the two passes still sees 800.
    EXPECT_EQ(GameData_CompatibilityLevel(), 800);
    ASSERT_TRUE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(GameData_CompatibilityLevel(), 700);
}

TEST_F(GameDataTest, ChunksBeforeTheHeaderAreReadInItsFormat) {
    // VARI, FUNC and CODE ahead of GEN8: they are still read in the header's format.
    GameImageDesc d = RichImage();
    d.order = {"CODE", "VARI", "FUNC", "SCPT", "STRG", "OPTN", "GEN8"};
    std::vector<uint8_t> image = BuildGameImage(d);
    // Checks that the builder really put VARI ahead of the header. Without that, the test would
    // pass on the usual order and prove nothing.
    ASSERT_LT(FindChunk(image, "VARI"), FindChunk(image, "GEN8"));
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
    EXPECT_TRUE(GameData_NewFormat());
    EXPECT_EQ(WordAt(image, CodeWordOffset(0, 1)), 0xA0000000u | 100005u);
    EXPECT_STREQ(GameData_Header().projectName, "Quasivex");
}

// The loader's state is global and points into the image it was given, so a second load has to
// reset what the new image does not supply. The second image is cut down to one empty chunk so
// that no chunk can overwrite the old values.
TEST_F(GameDataTest, ALaterImageKeepsNothingOfAnEarlierOne) {
    std::vector<uint8_t> first = BuildGameImage(RichImage());
    ASSERT_TRUE(LoadBoth(first));
    GameImageDesc bare;
    bare.writeEmptyChunks = false;
    bare.options.reset();
    std::vector<uint8_t> second = BuildGameImage(bare);
    // Sixteen bytes are the 8-byte FORM header and one 8-byte chunk header. The size at offset 4
    // counts what follows the FORM header, here 8, and the chunk's own size at offset 12 is 0.
    second.resize(8 + 8);  // a FORM with one empty chunk
    WriteU32(second, 4, 8);
    WriteU32(second, 8, ChunkTag("DAFL"));
    WriteU32(second, 12, 0);
    // The buffer stays allocated but is filled with 0xEE, so a pointer kept into the first image
    // would read rubbish and show up in the checks below.
    first.assign(first.size(), 0xEE);  // the first image is gone
    ASSERT_TRUE(LoadBoth(second)) << GameData_LastError();
    EXPECT_FALSE(GameData_CodePresent());
    EXPECT_EQ(GameData_CodeCount(), 0);
    EXPECT_EQ(GameData_StringCount(), 0);
    EXPECT_EQ(GameData_Header().projectName, nullptr);
    EXPECT_EQ(GameData_Header().roomOrderCount, 0);
    EXPECT_EQ(GameData_TexturePageChunk().size, 0u);
}

TEST_F(GameDataTest, ASecondHeaderIsRefused) {
    // A second header of another version would make the second pass read the code
    // in a layout the check did not apply.
    GameImageDesc d = RichImage();
    d.listChunks.push_back({"GEN8", {}});
    std::vector<uint8_t> image = BuildGameImage(d);
    EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_NE(std::strstr(GameData_LastError(), "a second header chunk"), nullptr) << GameData_LastError();
}

// New instances and tiles count up from the header's last ids: a negative one is
// damaged game data.
TEST_F(GameDataTest, NegativeLastIdsAreRefused) {
    // The two ids are checked separately, one damaged per round, so that one check cannot hide the
    // absence of the other.
    for (const bool tile : {false, true}) {
        GameImageDesc d = RichImage();
        (tile ? d.header.lastTileId : d.header.lastInstanceId) = 0xFFFFFFFBu;  // -5
        std::vector<uint8_t> image = BuildGameImage(d);
        EXPECT_FALSE(LoadBoth(image)) << tile;
        EXPECT_NE(std::strstr(GameData_LastError(), tile ? "the last tile id is negative" : "the last instance id"),
                  nullptr)
            << GameData_LastError();
    }
}

// An opaque RGB PNG of w x h (made with libpng).
std::vector<uint8_t> PagePng(int w, int h) {
    image_fixtures::PngDesc desc;
    desc.width = w;
    desc.height = h;
    // Three bytes per pixel, all 0x7F, make a plain grey page. The tests look at the sizes of
    // pages and not at their colours.
    desc.rows.assign(static_cast<size_t>(w) * h * 3, 0x7F);
    return image_fixtures::EncodePng(desc);
}

// TPAG entries naming pages 1, 5 and -1, and TXTR with the given page images.
GameImageDesc TexturePageImage(std::vector<std::vector<uint8_t>> pngs) {
    GameImageDesc d;
    std::vector<TexturePageEntryDesc> entries(3);
    const int16_t pages[] = {1, 5, -1};
    for (size_t i = 0; i < 3; ++i) {
        // Field f holds the value f, which makes a misread field visible: x, the first, must read
        // back as 0, and the frame height, the tenth, as 9.
        for (int16_t f = 0; f < 10; ++f) entries[i].fields[f] = f;
        // Page 1 exists when two images are given. Page 5 is past the list and -1 is no page, so
        // the two bad kinds of reference are covered as well.
        entries[i].page = pages[i];
    }
    d.customChunks.push_back(TexturePageEntryChunk(entries));
    d.customChunks.push_back(TextureChunk(std::move(pngs)));
    return d;
}

// Runs its tests once with textures made on demand and once with textures made during the load.
// The switch and the texture list are global, so both are put back after a test.
class TexturePageTest : public GameDataTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        TextureM_SetCreateOnDemand(GetParam());
    }
    void TearDown() override {
        GameDataTest::TearDown();
        // Ids are handed out from the shared list, so textures left here would shift the ids and
        // counts that later tests see.
        GR_Texture_FreeAll();
        TextureM_SetCreateOnDemand(false);
    }
    // Counts the entries that exist and not the length of the list, because the list's count can
    // include ids whose texture has been freed.
    static int32_t TexturesInUse() {
        int32_t used = 0;
        for (int32_t i = 0; i < GR_Texture_Count(); ++i) used += GR_Texture_Exists(i) ? 1 : 0;
        return used;
    }
};

// Made on demand the pages are recorded with their sizes; made now without a
// device they are entries without a device texture. Either way each page has its
// texture id and the entries name them.
TEST_P(TexturePageTest, TwoPngPagesLoadAndEntriesNameTheirTextures) {
    std::vector<uint8_t> image = BuildGameImage(TexturePageImage({PagePng(16, 8), PagePng(5, 3)}));
    LogCapture log;
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
    const int32_t first = GameData_TexturePageTexture(0), second = GameData_TexturePageTexture(1);
    ASSERT_TRUE(GR_Texture_Exists(first));
    ASSERT_TRUE(GR_Texture_Exists(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(GameData_TexturePageTexture(2), -1);
    // The second page is examined because its 5 x 3 size differs from the first page's 16 x 8, so
    // swapped pages would be noticed.
    const TextureListEntry* page = GR_Texture_Entry(second);
    EXPECT_EQ(page->width, 5);
    EXPECT_EQ(page->height, 3);
    // In this mode the size must already be known before the pixels reach a device. The texel
    // width is derived from it, 1/5 for a page 5 wide.
    if (GetParam()) {
        ASSERT_NE(page->texture, nullptr);
        EXPECT_FALSE(page->texture->Uploaded());
        EXPECT_EQ(page->texture->Width(), 5);
        EXPECT_FLOAT_EQ(page->texelWidth, 1.0f / 5.0f);
    }

    const GameDataChunk& tpag = GameData_TexturePageChunk();
    ASSERT_GT(tpag.size, 0u);
    // Reads an entry's page from the raw image. The chunk data begins with a 4-byte count and then
    // the record offsets, which count from the start of the image. The page follows ten 16-bit
    // fields, hence + 20.
    auto pageField = [&](uint32_t entry) {
        uint32_t at = ReadU32(image, tpag.offset + 4 + 4 * entry) + 20;
        return static_cast<int16_t>(image[at] | image[at + 1] << 8);
    };
    // The load replaces the page number in the record with the texture id, so the buffer no longer
    // holds the 1 it was built with.
    EXPECT_EQ(pageField(0), second);             // page 1's texture
    EXPECT_EQ(pageField(1), TEXTURE_PAGE_NONE);  // no page 5: said so, and never drawable
    EXPECT_EQ(pageField(2), TEXTURE_PAGE_NONE);
    EXPECT_NE(log.Text().find("what!!!!\n"), std::string::npos);

    // An entry's handle reads the patched record; a texture id is no entry.
    TexturePageEntry entry;
    const uint8_t* record = GameData_Image() + ReadU32(image, tpag.offset + 4);
    ASSERT_TRUE(GR_Texture_ReadEntry(GR_Texture_EntryHandle(record), &entry));
    EXPECT_EQ(entry.page, second);
    EXPECT_EQ(entry.x, 0);
    EXPECT_EQ(entry.frameHeight, 9);
    // Texture ids and entry handles are passed through the same kind of argument, so the reader
    // must tell them apart by value.
    EXPECT_FALSE(GR_Texture_ReadEntry(first, &entry));
    // An address inside the image is not enough: both this one and the next, two bytes into a real
    // record, miss a record's start and must be refused.
    EXPECT_FALSE(GR_Texture_ReadEntry(GR_Texture_EntryHandle(GameData_Image() + 4), &entry));
    EXPECT_FALSE(GR_Texture_ReadEntry(GR_Texture_EntryHandle(record + 2), &entry));
    // The entry that named page 5 stays without a texture once an id 5 exists.
    while (GR_Texture_Count() <= 5) GR_Texture_Create(4, 4, false);
    const uint8_t* noPage = GameData_Image() + ReadU32(image, tpag.offset + 8);
    EXPECT_EQ(GR_Texture_Resolve(GR_Texture_EntryHandle(noPage)).kind, TEXTURE_ARG_INVALID);
}

// A page image that is cut short, or not an image, refuses the chunk whole: no page
// is left in the texture list.
TEST_P(TexturePageTest, ADamagedPageRefusesTheChunkWhole) {
    std::vector<uint8_t> cut = PagePng(4, 4);
    // A PNG's end chunk takes 12 bytes, so cutting 14 also removes the last two bytes of the chunk
    // before it.
    cut.resize(cut.size() - 14);  // the end chunk's place: the image ends inside the data
    std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    std::vector<uint8_t> badHeader = PagePng(4, 4);
    // Byte 16 follows the 8-byte signature and the header chunk's length and type. It is the high
    // byte of the big-endian width, so 4 becomes 0x7F000004.
    badHeader[16] = 0x7F;  // width 2^31 + 4
    for (const auto& bad : {cut, junk, badHeader}) {
        // The good page comes first, so page 0 can be made before page 1 fails. That is the case
        // in which something has to be taken back.
        std::vector<uint8_t> image = BuildGameImage(TexturePageImage({PagePng(4, 4), bad}));
        const int32_t before = TexturesInUse();
        EXPECT_FALSE(LoadBoth(image));
        EXPECT_NE(std::string(GameData_LastError()).find("texture page 1"), std::string::npos) << GameData_LastError();
        EXPECT_EQ(TexturesInUse(), before);
        // Page 0 was a sound image, yet it must have no texture id once its chunk is refused.
        EXPECT_EQ(GameData_TexturePageTexture(0), -1);
        GameData_Free();
    }
}

INSTANTIATE_TEST_SUITE_P(MadeNowOrOnDemand, TexturePageTest, ::testing::Bool());

// Entry fields x, y, source size, offsets, target size, frame size.
TexturePageEntryDesc Entry(std::initializer_list<int16_t> fields) {
    TexturePageEntryDesc entry;
    size_t f = 0;
    for (int16_t v : fields) entry.fields[f++] = v;
    return entry;
}

TEST_F(GameDataTest, BackgroundsLoadWithTheirNamesFlagsAndTheEntrysFrameSize) {
    GameImageDesc d;
    // A background names its entry by index, but the image stores an offset. The shared refs join
    // the two chunks, so the offsets can be filled in although BGND is written before TPAG.
    auto refs = std::make_shared<TexturePageEntryRefs>();
    BackgroundDesc sky{"bg_sky", true, false, true, 1};
    BackgroundDesc wall{"bg_wall", false, true, false, 0};
    BackgroundDesc bare{"bg_bare", false, false, false, std::nullopt};
    d.customChunks.push_back(BackgroundChunk({sky, std::nullopt, wall, bare}, refs));
    d.customChunks.push_back(
        TexturePageEntryChunk({Entry({0, 0, 4, 3, 0, 0, 4, 3, 4, 3}), Entry({4, 0, 2, 2, 5, 1, 2, 2, 13, 7})}, refs));
    d.customChunks.push_back(TextureChunk({PagePng(8, 4)}));
    std::vector<uint8_t> image = BuildGameImage(d);
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();

    // What one list position must give. A null name marks the empty slot in the list.
    struct Expect {
        const char* name;
        int32_t width, height;
        bool transparent, smooth, preload, hasEntry;
    };
    // Sizes come from the last two fields of the entry, not from its source size: bg_sky uses
    // entry 1, whose source is 2 x 2, and must report 13 x 7. Without an entry the size is 0 x 0.
    const Expect expect[] = {
        {"bg_sky", 13, 7, true, false, true, true},
        {nullptr, 0, 0, false, false, false, false},
        {"bg_wall", 4, 3, false, true, false, true},
        {"bg_bare", 0, 0, false, false, false, false},
    };
    // The empty slot counts as a background number. Skipping it would move bg_wall from 2 to 1 and
    // break references held by index.
    ASSERT_EQ(Background_Number(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Expect& e = expect[i];
        if (e.name == nullptr) {
            EXPECT_FALSE(Background_Exists(i));
            EXPECT_STREQ(Background_GetName(i), "<undefined>");
            continue;
        }
        const CBackground* b = Background_Data(i);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(Background_GetName(i), e.name);
        EXPECT_EQ(b->GetWidth(), e.width);
        EXPECT_EQ(b->GetHeight(), e.height);
        EXPECT_EQ(b->GetTransparent(), e.transparent);
        EXPECT_EQ(b->GetSmooth(), e.smooth);
        EXPECT_EQ(b->GetPreload(), e.preload);
        // The texture handle is the entry's (which reads back the patched page), else the id.
        TexturePageEntry entry;
        EXPECT_EQ(GR_Texture_ReadEntry(b->GetTexture(), &entry), e.hasEntry);
        if (e.hasEntry) {
            EXPECT_EQ(entry.page, GameData_TexturePageTexture(0));
        } else {
            EXPECT_EQ(b->GetTexture(), -1);
        }
    }
    EXPECT_EQ(Background_Find("bg_wall"), 2);
    // Backgrounds and textures live in global lists, so the test empties both itself.
    Background_DeleteAll();
    EXPECT_EQ(Background_Number(), 0);
    GR_Texture_FreeAll();
}

// The image asks for no instance variables, and the loader must still make room for two. The
// sizing happens in the first pass, so Code_Load alone is enough here.
TEST_F(GameDataTest, InstanceCountZeroSizesTwoInstanceVariables) {
    GameImageDesc d;
    d.globalCount = 1;
    d.instanceCount = 0;
    std::vector<uint8_t> image = BuildGameImage(d);
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    EXPECT_EQ(FakeRegistries::sizedInstances, 2);
}

TEST_F(GameDataTest, UnknownChunkFailsTheSecondPassAfterTheWholeWalk) {
    GameImageDesc d = RichImage();
    d.listChunks.push_back({"ZZZZ", {}});
    d.listChunks.push_back({"ZZZZ", {RecordDesc{"a", {}}}});
    std::vector<uint8_t> image = BuildGameImage(d);
    // The first pass lets an unknown tag through. The refusal comes from the second pass, and it
    // is held back until the remaining chunks have been read.
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_FALSE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(Options.ConstantCount, 3);  // chunks after the unknown one were still read
}

TEST_F(GameDataTest, UnresolvableNamesFailTheLoad) {
    GameImageDesc d = RichImage();
    // The variable has no references, so there is nothing to patch for it. Its name must resolve
    // all the same.
    d.variables.push_back({"missing", -1, 8, {}});
    std::vector<uint8_t> image = BuildGameImage(d);
    std::vector<uint8_t> before = image;
    EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_STREQ(GameData_LastError(), "Unable to find variable missing");
    // Names are resolved before operands are written. A failure half way through patching would
    // leave an image that could not be loaded again.
    EXPECT_EQ(image, before);  // nothing patched

    d = RichImage();
    d.functions.push_back({"no_such_builtin", {}});
    image = BuildGameImage(d);
    // Function names are looked up in the second pass, so the first one succeeds with a name that
    // does not exist.
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_FALSE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_STREQ(GameData_LastError(), "Unable to find function no_such_builtin");
}

// Damage to an image, and the words its error must hold.
struct DamageCase {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
    const char* expect;
};

// FindChunk gives the position of a chunk's tag, so + 8 is the start of its data. In a list chunk
// that is the count, and + 12 is the offset of the first record.
const DamageCase kDamage[] = {
    {"one byte short", [](std::vector<uint8_t>& i) { Truncate(i, 1); }, "FORM header"},
    {"one byte long", [](std::vector<uint8_t>& i) { i.push_back(0); }, "FORM header"},
    {"empty file", [](std::vector<uint8_t>& i) { i.clear(); }, "not a game data image"},
    {"not FORM", [](std::vector<uint8_t>& i) { i[0] = 'X'; }, "not a game data image"},
    {"chunk past end", [](std::vector<uint8_t>& i) { ChunkPastEnd(i, "FUNC"); }, "chunk FUNC"},
    {"code record outside", [](std::vector<uint8_t>& i) { RecordOffsetOutside(i, "CODE"); }, "chunk CODE"},
    {"sprite record outside", [](std::vector<uint8_t>& i) { RecordOffsetOutside(i, "SPRT"); }, "chunk SPRT"},
    {"string outside", [](std::vector<uint8_t>& i) { RecordOffsetOutside(i, "STRG"); }, "chunk STRG"},
    {"huge list count",
     [](std::vector<uint8_t>& i) { WriteU32(i, static_cast<size_t>(FindChunk(i, "ROOM")) + 8, 0x40000000u); },
     "chunk ROOM"},
    {"script code index out of range",
     [](std::vector<uint8_t>& i) {
         size_t scpt = static_cast<size_t>(FindChunk(i, "SCPT"));
         // The rich image has three code records, so index 3 is the first one out of range. The
         // second word of a script record holds the index.
         WriteU32(i, ReadU32(i, scpt + 12) + 4, 3);
     },
     "names code 3"},
    {"code name outside",
     [](std::vector<uint8_t>& i) {
         size_t code = static_cast<size_t>(FindChunk(i, "CODE"));
         // So close to 2^32 that adding even a small length in 32 bits would wrap to a low offset
         // and look valid.
         WriteU32(i, ReadU32(i, code + 12), 0xFFFFFFF0u);
     },
     "chunk CODE"},
    {"bytecode outside",
     [](std::vector<uint8_t>& i) {
         size_t code = static_cast<size_t>(FindChunk(i, "CODE"));
         WriteU32(i, ReadU32(i, code + 12) + 12, 0x7FFFFFF0u);
     },
     "chunk CODE"},
    {"bytecode in the header chunk",
     [](std::vector<uint8_t>& i) {
         size_t code = static_cast<size_t>(FindChunk(i, "CODE"));
         uint32_t record = ReadU32(i, code + 12);
         // The bytecode field is relative to its own position, so the wanted target minus that
         // position is stored. With the field at 500, 16 - 500 wraps to 0xFFFFFE1C, which is -484
         // and leads back to offset 16.
         WriteU32(i, record + 12, 16u - (record + 12));
     },
     "lies outside the chunk"},
    {"bytecode over a code record",
     [](std::vector<uint8_t>& i) {
         size_t code = static_cast<size_t>(FindChunk(i, "CODE"));
         uint32_t first = ReadU32(i, code + 12);
         uint32_t second = ReadU32(i, code + 16);
         // Aims the first body at the second code record, which is inside the chunk. Range checks
         // alone would accept it, and patching operands there could then rewrite the record.
         WriteU32(i, first + 12, second - (first + 12));
     },
     "covers the code record"},
    {"reference chain loops",
     [](std::vector<uint8_t>& i) {
         // hp's first operand points back at its own instruction.
         size_t vari = static_cast<size_t>(FindChunk(i, "VARI"));
         // Past the 8-byte chunk header and three words ahead of the records, the fifth word of
         // the first record is the offset of hp's first reference.
         uint32_t site = ReadU32(i, vari + 8 + 12 + 16);
         // The operand holds the distance to the next reference, so 0 makes the chain return to
         // the instruction it is on.
         WriteU32(i, site + 4, 0);
     },
     "twice"},
    {"reference outside code",
     [](std::vector<uint8_t>& i) {
         size_t vari = static_cast<size_t>(FindChunk(i, "VARI"));
         // Offset 16 is the data of the first chunk, inside the image but in no code body.
         WriteU32(i, vari + 8 + 12 + 16, 16);
     },
     "outside the code"},
    {"function reference count runs on",
     [](std::vector<uint8_t>& i) {
         size_t func = static_cast<size_t>(FindChunk(i, "FUNC"));
         // Skips the chunk header, the list count and the first record's name to reach its
         // reference count. The chain does not have 1000 links.
         WriteU32(i, func + 8 + 4 + 4, 1000);
     },
     "chunk FUNC"},
    {"room order too long",
     [](std::vector<uint8_t>& i) {
         size_t gen = static_cast<size_t>(FindChunk(i, "GEN8"));
         WriteU32(i, gen + 8 + 0x80, 0x10000);  // a room order longer than the record
     },
     "chunk GEN8"},
    {"option constant outside",
     [](std::vector<uint8_t>& i) {
         size_t optn = static_cast<size_t>(FindChunk(i, "OPTN"));
         // A text is preceded by a 4-byte length, so none can start at offset 3.
         WriteU32(i, optn + 8 + 0x40, 3);
     },
     "chunk OPTN"},
};

TEST_F(GameDataTest, ABackgroundWhoseEntryLiesOutsideTheImageStopsTheLoadNamingItsChunk) {
    std::vector<uint8_t> image = BuildGameImage(RichImage());
    const size_t bgnd = static_cast<size_t>(FindChunk(image, "BGND"));
    // An entry takes 22 bytes, ten 16-bit fields and the page. Ten bytes before the end the offset
    // itself is in the image but the record is not: in an image of 1000 bytes it would run from
    // 990 to 1012.
    WriteU32(image, ReadU32(image, bgnd + 12) + 16, static_cast<uint32_t>(image.size()) - 10);
    EXPECT_FALSE(LoadBoth(image));
    EXPECT_NE(std::strstr(GameData_LastError(), "chunk BGND"), nullptr) << GameData_LastError();
    EXPECT_NE(std::strstr(GameData_LastError(), "texture-page entry"), nullptr) << GameData_LastError();
    EXPECT_EQ(Background_Number(), 0);
}

// An entry offset inside the image that is not where a TPAG record starts (BGND is
// read before TPAG) is refused before any chunk is read.
TEST_F(GameDataTest, ABackgroundWhoseEntryIsNoTexturePageRecordStopsTheLoadNamingItsChunk) {
    GameImageDesc d;
    auto refs = std::make_shared<TexturePageEntryRefs>();
    d.customChunks.push_back(BackgroundChunk({BackgroundDesc{"bg_sky", false, false, true, 0}}, refs));
    d.customChunks.push_back(TexturePageEntryChunk({Entry({0, 0, 4, 3, 0, 0, 4, 3, 4, 3})}, refs));
    d.customChunks.push_back(TextureChunk({PagePng(8, 4)}));
    const std::vector<uint8_t> good = BuildGameImage(d);
    const size_t bgnd = static_cast<size_t>(FindChunk(good, "BGND"));
    const size_t record = ReadU32(good, bgnd + 12);
    const uint32_t entry = ReadU32(good, record + 16);
    // Offset 0 means that a background has no entry, so a zero here would make the damage below
    // meaningless.
    ASSERT_NE(entry, 0u);
    // Inside the record, and the TPAG list itself: both in the image, neither a record start.
    const size_t tpag = static_cast<size_t>(FindChunk(good, "TPAG"));
    for (const uint32_t wrong : {entry + 2, static_cast<uint32_t>(tpag + 8)}) {
        SCOPED_TRACE(wrong);
        // Starts from the good image again, because a load may rewrite its buffer and one round's
        // damage must not reach the next.
        std::vector<uint8_t> image = good;
        WriteU32(image, record + 16, wrong);
        EXPECT_FALSE(LoadBoth(image));
        EXPECT_NE(std::strstr(GameData_LastError(), "Game data is damaged: chunk BGND"), nullptr)
            << GameData_LastError();
        EXPECT_NE(std::strstr(GameData_LastError(), "TPAG record"), nullptr) << GameData_LastError();
        EXPECT_EQ(Background_Number(), 0);
    }
    std::vector<uint8_t> image = good;
    // The same image without the changed offset loads, which shows that the refusals above came
    // from the offset alone.
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
    EXPECT_EQ(Background_Number(), 1);
    Background_DeleteAll();
    GR_Texture_FreeAll();
}

// The same holds for a sprite's frames and a font's glyph sheet (SPRT and FONT come
// before TPAG too).
TEST_F(GameDataTest, ASpriteFrameOrAFontWhoseEntryIsNoTexturePageRecordStopsTheLoadNamingItsChunk) {
    GameImageDesc d;
    auto refs = std::make_shared<TexturePageEntryRefs>();
    SpriteDesc sprite;
    sprite.name = "spr_a";
    sprite.frameEntries = {0};
    FontDesc font;
    font.name = "fnt_a";
    font.entry = 1;
    d.customChunks.push_back(SpriteChunk({sprite}, refs));
    d.customChunks.push_back(FontChunk({font}, refs));
    d.customChunks.push_back(TexturePageEntryChunk(
        {Entry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16}), Entry({16, 0, 4, 3, 0, 0, 4, 3, 4, 3})}, refs));
    d.customChunks.push_back(TextureChunk({PagePng(32, 16)}));
    const std::vector<uint8_t> good = BuildGameImage(d);
    // The two record kinds keep their entry offset at different places, so the table carries the
    // field's position along with the tag.
    const struct {
        const char* tag;
        uint32_t field;  // where the record keeps its entry offset
    } cases[] = {{"SPRT", 60}, {"FONT", 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const size_t record = ReadU32(good, static_cast<size_t>(FindChunk(good, c.tag)) + 12);
        const uint32_t entry = ReadU32(good, record + c.field);
        ASSERT_NE(entry, 0u);
        std::vector<uint8_t> image = good;
        // Two bytes into a real entry is inside the image and inside TPAG, so only a comparison
        // with the record starts can reject it.
        WriteU32(image, record + c.field, entry + 2);
        EXPECT_FALSE(LoadBoth(image));
        EXPECT_NE(std::strstr(GameData_LastError(), (std::string("Game data is damaged: chunk ") + c.tag).c_str()),
                  nullptr)
            << GameData_LastError();
        EXPECT_NE(std::strstr(GameData_LastError(), "TPAG record"), nullptr) << GameData_LastError();
    }
    std::vector<uint8_t> image = good;
    EXPECT_TRUE(LoadBoth(image)) << GameData_LastError();
    GR_Texture_FreeAll();
}

class DamagedImageTest : public GameDataTest, public ::testing::WithParamInterface<DamageCase> {};

// A refused image must leave no trace: the bytes stay as they were given and no variable name
// reaches the registry. The checks therefore have to finish before the first change is made.
TEST_P(DamagedImageTest, GivesAnErrorAndChangesNothing) {
    std::vector<uint8_t> image = BuildGameImage(RichImage());
    GetParam().spoil(image);
    // Copied after the damage, since the comparison is between the image as given to the loader
    // and the image afterwards.
    std::vector<uint8_t> before = image;
    // The data pointer of an empty vector may be null. The empty file is passed as a real address
    // with size 0, so the case tests the length and not a null pointer.
    uint8_t* data = image.empty() ? nullptr : image.data();
    uint8_t empty = 0;
    EXPECT_FALSE(Code_Load(data ? data : &empty, static_cast<uint32_t>(image.size())));
    EXPECT_NE(std::strstr(GameData_LastError(), "Game data is damaged"), nullptr) << GameData_LastError();
    EXPECT_NE(std::strstr(GameData_LastError(), GetParam().expect), nullptr) << GameData_LastError();
    // The second pass is tried even though the first one failed, and it must refuse the image by
    // itself.
    EXPECT_FALSE(GameData_ProcessChunks(data ? data : &empty, static_cast<uint32_t>(image.size())));
    EXPECT_EQ(image, before);
    EXPECT_EQ(FakeRegistries::setNames.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedImageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // GoogleTest takes letters, digits and underscores in a parameter
                                 // name, so "one byte short" becomes one_byte_short. The cast
                                 // keeps a negative char out of isalnum, where it would be
                                 // undefined.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The loader tests trust the images from this writer, so its layout is checked here byte by byte
// without the loader.
TEST(DataImageWriter, TextsAreStoredOnceAndOffsetsPatched) {
    ImageBuilder image;
    ChunkBuilder& c = image.AddChunk("PATH");
    // Writes the count and three offset slots, and gives back a label for each slot. The second
    // label is left unbound on purpose.
    std::vector<Label> records = c.ListHeader(3);
    c.Bind(records[0]);
    c.Text("same").Text("other").Text("same");
    c.Bind(records[2]);
    Label target = image.NewLabel();
    // Three words that refer forward: the target is bound after them, so they can be filled in
    // only when the image is built. The empty label must come out as 0.
    c.RelativeOffsetOf(target).OffsetOf(target).OffsetOf(Label{});
    c.Bind(target);
    c.U32(0xABCD);
    std::vector<uint8_t> bytes = image.Build();
    // The size in the FORM header leaves out the header's own 8 bytes.
    ASSERT_EQ(ReadU32(bytes, 4) + 8, bytes.size());
    const uint32_t data = 16;  // first chunk's data
    EXPECT_EQ(ReadU32(bytes, data), 3u);
    uint32_t first = ReadU32(bytes, data + 4);
    EXPECT_EQ(ReadU32(bytes, data + 8), 0u);  // unbound: an empty slot
    uint32_t third = ReadU32(bytes, data + 12);
    // The texts are three consecutive offset words, "same", "other", "same", so the first and
    // third must be equal and the second must differ.
    EXPECT_EQ(ReadU32(bytes, first), ReadU32(bytes, first + 8));
    EXPECT_NE(ReadU32(bytes, first), ReadU32(bytes, first + 4));
    uint32_t text = ReadU32(bytes, first);
    // A text offset points at the characters, and the length is in the word before them. Comparing
    // 5 bytes takes in the terminating zero, which the length of 4 does not count.
    EXPECT_EQ(ReadU32(bytes, text - 4), 4u);
    EXPECT_EQ(std::memcmp(&bytes[text], "same", 5), 0);
    // A relative offset counts from the field that holds it. Adding the field's position must give
    // the absolute offset stored in the next word.
    EXPECT_EQ(third + ReadU32(bytes, third), ReadU32(bytes, third + 4));
    EXPECT_EQ(ReadU32(bytes, ReadU32(bytes, third + 4)), 0xABCDu);
    EXPECT_EQ(ReadU32(bytes, third + 8), 0u);
    int64_t strg = FindChunk(bytes, "STRG");
    ASSERT_GT(strg, 0);
    EXPECT_EQ(ReadU32(bytes, static_cast<size_t>(strg) + 8), 2u);  // two distinct texts
}

TEST(GameDataParentChains, LoopsAndStrayParentsAreRefused) {
    struct Case {
        std::vector<int32_t> parents;
        bool ok;
        int32_t bad;
    };
    // Position i holds the parent of object i, and -1 and -100 both stand for no parent. On a
    // refusal the reported number is the object at fault: in the third faulty case object 2 names
    // parent 5 in a list of three.
    const Case cases[] = {
        {{-1, 0, 1, 1}, true, -1}, {{}, true, -1}, {{0}, false, 0},  // its own parent
        {{-1, 2, 3, 1}, false, 1},                                   // 1 -> 2 -> 3 -> 1
        {{-1, 0, 5}, false, 2},                                      // no object 5
        {{-100, 0, 0}, true, -1},
    };
    for (const Case& c : cases) {
        // Preset to -1, the value expected for a good list, so the check holds whether the
        // function writes it or leaves it alone.
        int32_t bad = -1;
        EXPECT_EQ(GameData_CheckParentChains(c.parents.data(), static_cast<int32_t>(c.parents.size()), &bad), c.ok);
        EXPECT_EQ(bad, c.bad);
    }
}

TEST_F(GameDataTest, PrepareAssetsStopsAtTheFirstFailingStep) {
    for (bool valid : {true, false}) {
        GameImageDesc d;
        // A constant's name must be usable as an identifier, and one that begins with a digit and
        // has a space in it is not. The load accepts both names, so the failure belongs to
        // PrepareAssets.
        d.options->constants = {{valid ? "GoodName" : "1bad name", "1"}};
        std::vector<uint8_t> image = BuildGameImage(d);
        ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
        std::string shown;
        // Answers the message box in place of a user, which would otherwise hold up the test, and
        // collects the text. It captures a local string by reference, so it has to be removed
        // before the round ends.
        MessageBox_SetResponder([&](const std::string&, const std::string& text, const std::vector<std::string>&) {
            shown += text;
            return 0;
        });
        EXPECT_EQ(PrepareAssets(), valid);
        MessageBox_SetResponder(nullptr);
        EXPECT_NE(shown.find(valid ? "" : "Failed to define the constants."), std::string::npos) << shown;
        GameData_Free();
    }
}

TEST(CompiledGameLink, RoutinesAreFoundByCheckedIndex) {
    CompiledGameLink empty;
    GetCompiledGameLink(&empty);  // this program has no compiled game
    EXPECT_EQ(empty.image, nullptr);
    EXPECT_FALSE(CompiledGameLink_HasRoutines(empty));
    EXPECT_EQ(CompiledGameLink_Routine(empty, 0), nullptr);

    // The link stores a pointer to this table and does not own it, so the table must outlive the
    // link. The routine pointers may be null because the lookup returns entries and calls nothing.
    static const CompiledRoutineEntry routines[] = {{"qsl_Script_a", nullptr}, {"qsl_Object_b_Step_0", nullptr}};
    CompiledGameLink link;
    link.routineCount = 2;
    link.routines = routines;
    // The image is not set on this link. Having routines depends on the table and its count.
    EXPECT_TRUE(CompiledGameLink_HasRoutines(link));
    EXPECT_STREQ(CompiledGameLink_Routine(link, 1)->name, "qsl_Object_b_Step_0");
    // The count is the first index out of range, and -1 must be caught as well, or it would read
    // in front of the table.
    EXPECT_EQ(CompiledGameLink_Routine(link, 2), nullptr);
    EXPECT_EQ(CompiledGameLink_Routine(link, -1), nullptr);
}

}  // namespace
}  // namespace game_data_test
