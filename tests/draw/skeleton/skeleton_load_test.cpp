// Skeleton sprites loaded from ".json" and ".atlas" files and from scrambled
// game-data records: the set-up pose's world transforms against values worked out
// by hand, the log lines, skins, attachments (also made from sprite frames), bone
// values through ds maps, slot data, and damaged input refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data_image_assets.h"
#include "data_image_writer.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/skeleton_scramble.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "platform/gpu/gpu.h"
#include "platform/skeleton/skeleton_kit.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "skeleton_fixture.h"
#include "support/draw/runtime_sprite.h"
#include "support/log_capture.h"

namespace skeleton_load_test {

namespace fx = skeleton_fixture;

// World values come from float sines and cosines: the cosine of 90 degrees comes out as a tiny
// non-zero number, so an exact comparison with 0 would fail. Values that are only stored and read
// back are compared exactly instead.
constexpr float kNear = 1e-4f;

// An image whose SPRT chunk holds the one sprite.
std::vector<uint8_t> ImageWith(const dataimage::SpriteDesc& desc) {
    dataimage::ImageBuilder builder;
    dataimage::ChunkBuilder& c = builder.AddChunk("SPRT");
    dataimage::SpriteChunk({desc}).write(builder, c);
    return builder.Build();
}

// Each test runs on a headless window and a recording GPU, so pages can become textures without a
// display. The sprite table, the y direction and both backend choices outlive a single test, which
// is why they are set on the way in and put back on the way out.
class SkeletonLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both backends are chosen before the window and the device are created, since the
        // creation calls below are meant to run on them.
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(200, 150, 0);
        ASSERT_TRUE(GR_D3D_Init(200, 150, 0));
        Sprite_ResetTable();
        SkKit_SetYDown(false);
    }
    void TearDown() override {
        // Teardown runs against the order of set-up: the sprites go while the graphics device
        // still exists, then the device, then the window, and the default backends come back last
        // for other tests in the same process.
        Sprite_ResetTable();
        SkKit_SetYDown(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }

    // A ds map's value under a key as a real, or NaN when it is missing.
    static double MapReal(int32_t map, const char* key) {
        // The key is only needed for the lookup and is freed straight after it; the pair found
        // belongs to the map, so it can still be read. NaN equals nothing, itself included, so a
        // missing key or a value that is not a real fails whatever number the caller expects.
        ScriptValue k = ScriptValue::Undefined();
        ScriptValue_SetString(&k, key);
        const MapPair* pair = DS_GetMap(map)->Find(&k);
        ScriptValue_Free(&k);
        return pair != nullptr && pair->value.IsReal() ? pair->value.real : std::nan("");
    }
    // Works as MapReal does, but a missing key or a value that is not a string gives the text
    // "<missing>", which a test can also expect on purpose, as for the root bone's parent.
    static std::string MapText(int32_t map, const char* key) {
        ScriptValue k = ScriptValue::Undefined();
        ScriptValue_SetString(&k, key);
        const MapPair* pair = DS_GetMap(map)->Find(&k);
        ScriptValue_Free(&k);
        return pair != nullptr && pair->value.IsString() ? ScriptValue_GetString(&pair->value) : "<missing>";
    }
};

// The bones' world values in the skeleton's own y-up terms, worked out by hand:
// body at (10, 20) turned 90 with scales 2 x 1 gives the matrix [0 -1; 2 0]; the arm
// 5 along the body's x lands at (10, 30), turned 180 in all, scales 2 x 0.5.
void ExpectSetUpPose(const SkSkeleton& s) {
    // Both bones are dereferenced without a null check, so the skeleton must have a "body" and an
    // "arm", and the caller must have run UpdateWorldTransform with the y axis pointing up.
    const SkBone& body = *s.FindBone("body");
    const SkBone& arm = *s.FindBone("arm");
    EXPECT_NEAR(body.worldX, 10, kNear);
    EXPECT_NEAR(body.worldY, 20, kNear);
    EXPECT_NEAR(body.m00, 0, kNear);
    EXPECT_NEAR(body.m01, -1, kNear);
    EXPECT_NEAR(body.m10, 2, kNear);
    EXPECT_NEAR(body.m11, 0, kNear);
    // The arm's local (5, 0) goes through the body's matrix: x = 10 + 0 * 5 = 10 and y = 20 + 2 *
    // 5 = 30.
    EXPECT_NEAR(arm.worldX, 10, kNear);
    EXPECT_NEAR(arm.worldY, 30, kNear);
    EXPECT_NEAR(arm.worldRotation, 180, kNear);
    EXPECT_NEAR(arm.worldScaleX, 2, kNear);
    EXPECT_NEAR(arm.worldScaleY, 0.5, kNear);
    // Turning by 180 degrees makes the cosine -1 and the sine 0, so the diagonal is the negated
    // world scale: -1 * 2 = -2 and -1 * 0.5 = -0.5.
    EXPECT_NEAR(arm.m00, -2, kNear);
    EXPECT_NEAR(arm.m01, 0, kNear);
    EXPECT_NEAR(arm.m10, 0, kNear);
    EXPECT_NEAR(arm.m11, -0.5, kNear);
}

TEST_F(SkeletonLoadTest, FromFilesTheSetUpPoseMatchesHandWorkedValuesAndTheLogLinesAppear) {
    fx::GameFolder game;
    game.WriteHero();
    // The capture starts before the sprite is added, because the expected lines are logged during
    // the load; the later comparison is with the whole text, so one extra log line would fail it.
    LogCapture log;
    const int32_t index = Sprite_Add("hero.json", 1, true, true, false, false, 0, 0);
    ASSERT_GE(index, 0) << log.Text();
    const CSprite* sprite = Sprite_Data(index);
    EXPECT_EQ(sprite->kind, SPRITE_KIND_SKELETON);
    // This is the largest int32_t and not the 1 image passed to Sprite_Add: a skeleton's frame
    // count does not come from that argument.
    EXPECT_EQ(sprite->frameCount, 2147483647);
    ASSERT_NE(sprite->skeleton, nullptr);
    ASSERT_TRUE(sprite->skeleton->IsLoaded());
    EXPECT_EQ(log.Text(),
              "First region name: torso, x: 0, y: 0\nFirst page name: hero.png, size: 32, 32\n"
              "Default skin name: default\n");
    EXPECT_GE(sprite->skeleton->atlas->pages[0]->rendererObject, 0) << "the page has a texture";

    CSkeletonInstance state(sprite->skeleton);
    ASSERT_NE(state.skeleton, nullptr);
    // World values are computed only on request, so this must come before they are read. No
    // animation has been applied by now, so the bones still hold the set-up pose although "wave"
    // is already on track 0.
    state.skeleton->UpdateWorldTransform();
    ExpectSetUpPose(*state.skeleton);
    EXPECT_EQ(state.GetAnimation(0), "wave") << "the first animation plays on track 0";
    EXPECT_FLOAT_EQ(state.CurrentAnimationDuration(), 1.0f);
    EXPECT_EQ(state.GetSkin(), "default");

    // The attachments' world vertices at (100, 80) with the y axis pointing down.
    SkKit_SetYDown(true);
    // Moving the skeleton does not move its bones until the world transform is computed again.
    // With y pointing down, a bone at (10, 30) then lands at (100 + 10, 80 - 30) = (110, 50).
    state.skeleton->x = 100, state.skeleton->y = 80;
    state.skeleton->UpdateWorldTransform();
    struct Case {
        const char* slot;
        std::vector<float> want;
    };
    // The torso is centred on the body at (110, 60). The quarter turn lays its local x along the
    // vertical and doubles it, so it spans 16 across (102 to 118) and 32 down (44 to 76). The
    // cape's first corner is the arm's own position, (110, 50), and the hitbox is a 20 by 20
    // square around the skeleton's position.
    const Case cases[] = {
        // Region corners bottom-left, top-left, top-right, bottom-right of the body's frame.
        {"torso", {118, 76, 102, 76, 102, 44, 118, 44}},
        {"cape", {110, 50, 90, 50, 110, 55}},
        {"flag", {110, 60, 110, 51, 102, 50}},
        {"hitbox", {90, 90, 110, 90, 110, 70, 90, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const SkSlot* slot = state.skeleton->FindSlot(c.slot);
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(slot->attachment, nullptr);
        std::vector<float> got(c.want.size());
        // ComputeWorldVertices writes an x and a y per vertex into a bare pointer. Stopping on a
        // wrong count keeps it from writing past the end of the vector.
        ASSERT_EQ(static_cast<size_t>(SkAttachment_WorldVertexCount(*slot->attachment)) * 2, got.size());
        SkAttachment_ComputeWorldVertices(*slot->attachment, *state.skeleton, *slot, got.data());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-3f) << i;
    }
    EXPECT_EQ(state.skeleton->FindSlot("empty")->attachment, nullptr);
}

TEST_F(SkeletonLoadTest, AScrambledRecordLoadsTheSameSkeletonAndItsPageFromTheRecord) {
    // The atlas names a page that does not exist on disk, so a texture can only come from the PNG
    // bytes stored in the record.
    const std::string json = fx::Json(), atlas = fx::Atlas("not-a-file.png");
    std::vector<uint8_t> data = dataimage::SkeletonSpriteData(json, atlas, fx::PagePng(), 32, 32);
    // The texts are stored scrambled: neither reads as itself.
    ASSERT_EQ(data.size(), 20 + json.size() + atlas.size() + fx::PagePng().size());
    EXPECT_NE(std::memcmp(data.data() + 20, json.data(), 16), 0);
    dataimage::SpriteDesc desc;
    desc.name = "spr_hero";
    desc.extendedKind = SPRITE_KIND_SKELETON;
    desc.extendedData = data;
    const std::vector<uint8_t> image = ImageWith(desc);
    // The loader gets a pointer into this buffer. The copy shows afterwards that the texts were
    // not unscrambled in place.
    const std::vector<uint8_t> before = image;
    const int64_t at = dataimage::FindChunk(image, "SPRT");
    char error[256] = {};
    // A chunk starts with a four-byte tag and a four-byte size. The size is therefore read at at +
    // 4, and the contents handed to the loader begin at at + 8.
    ASSERT_TRUE(Sprite_Load(image.data(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(at + 8),
                            dataimage::ReadU32(image, static_cast<size_t>(at + 4)), error, sizeof error))
        << error;
    EXPECT_EQ(image, before) << "the record stays as stored";
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(sprite->frameCount, 2147483647);
    ASSERT_TRUE(sprite->skeleton != nullptr && sprite->skeleton->IsLoaded());
    const SkAtlasPage& page = *sprite->skeleton->atlas->pages[0];
    EXPECT_GE(page.rendererObject, 0) << "the page comes from the record's image, not a file";
    EXPECT_EQ(page.width, 32);
    CSkeletonInstance state(sprite->skeleton);
    state.skeleton->UpdateWorldTransform();
    ExpectSetUpPose(*state.skeleton);

    // The scramble is its own inverse pair for any byte string.
    std::vector<uint8_t> bytes(300);
    // The multiplication wraps at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, the first 256
    // entries hold each byte value once, and the remaining 44 test the same values at other
    // positions.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> copy = bytes;
    Skeleton_Scramble(copy.data(), copy.size());
    EXPECT_NE(copy, bytes);
    Skeleton_Unscramble(copy.data(), copy.size());
    EXPECT_EQ(copy, bytes);
}

TEST_F(SkeletonLoadTest, SkinsAttachmentsBonesAndSlotDataThroughTheState) {
    fx::GameFolder game;
    game.WriteHero();
    LogCapture log;
    const int32_t index = Sprite_Add("hero.json", 1, true, true, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSkeletonInstance state(Sprite_Data(index)->skeleton);

    // Skins: the red skin swaps the torso; an unknown skin changes nothing.
    state.SetSkin("red");
    EXPECT_EQ(state.GetSkin(), "red");
    EXPECT_EQ(state.skeleton->FindSlot("torso")->attachment->path, "torso_red");
    state.SetSkin("blue");
    EXPECT_EQ(state.GetSkin(), "red");
    state.SetSkin(nullptr);
    EXPECT_EQ(state.GetSkin(), "default");
    EXPECT_EQ(state.skeleton->FindSlot("torso")->attachment->path, "torso");

    // Attachments: an unknown name or slot changes nothing; none empties the slot.
    state.SetAttachment("cape", "no such attachment");
    EXPECT_EQ(state.GetAttachment("cape"), "cape");
    state.SetAttachment("no such slot", "cape");
    state.SetAttachment("cape", nullptr);
    EXPECT_EQ(state.GetAttachment("cape"), "");
    state.SetAttachment("cape", "cape");
    EXPECT_EQ(state.GetAttachment("cape"), "cape");
    EXPECT_EQ(state.GetAttachment("empty"), "");

    // A run-time attachment from a frame on a page: its region is the frame's place.
    const int32_t page = GR_Texture_Create(64, 64, false);
    // The frame is 8 by 4 pixels at (16, 32) on the 64 by 64 page. The sprite's entry will point
    // at this vector's own bytes, so the vector has to stay alive while the attachment is made.
    const std::vector<uint8_t> record = EntryRecord(16, 32, 8, 4, 0, 0, 8, 4, page);
    CSprite* frames = Sprite_Data(Sprite_AddEmpty());
    frames->width = 8, frames->height = 4, frames->frameCount = 1;
    frames->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*)));
    frames->frameEntries[0] = record.data();
    // Sub-image 3 is asked of a sprite that has one frame. The call still succeeds, and the
    // texture coordinates below are those of that single frame.
    ASSERT_TRUE(state.CreateAttachmentFromSprite("badge", frames->index, 3, 4, 2, 1, 1, 0));
    state.SetAttachment("empty", "badge");
    EXPECT_EQ(state.GetAttachment("empty"), "badge");
    const SkAttachment* badge = state.skeleton->FindSlot("empty")->attachment;
    EXPECT_EQ(badge->rendererObject, page);
    // Corners are numbered bottom-left, top-left, top-right, bottom-right, so corners 2 and 4 span
    // the region: 16 + 8 = 24 across and 32 + 4 = 36 down, each divided by the page's 64.
    EXPECT_FLOAT_EQ(badge->uvs[SK_X2], 16.0f / 64);  // top-left
    EXPECT_FLOAT_EQ(badge->uvs[SK_Y2], 32.0f / 64);
    EXPECT_FLOAT_EQ(badge->uvs[SK_X4], 24.0f / 64);  // bottom-right
    EXPECT_FLOAT_EQ(badge->uvs[SK_Y4], 36.0f / 64);
    // The origin (4, 2) is the frame's middle: the corners lie 4 and 2 around the bone.
    EXPECT_FLOAT_EQ(badge->offset[SK_X1], -4);
    EXPECT_FLOAT_EQ(badge->offset[SK_Y1], -2);
    EXPECT_FLOAT_EQ(badge->offset[SK_X3], 4);
    EXPECT_FLOAT_EQ(badge->offset[SK_Y3], 2);
    // A sprite whose frames are on no page is refused with its name.
    CSprite* vector = Sprite_Data(Sprite_AddEmpty());
    vector->kind = SPRITE_KIND_VECTOR;
    vector->frameCount = 1;
    // The load has already logged lines into this capture. Remembering the text so far lets the
    // next check compare only what the refused call adds.
    const std::string logged = log.Text();
    EXPECT_FALSE(state.CreateAttachmentFromSprite("v", vector->index, 0, 0, 0, 1, 1, 0));
    EXPECT_EQ(log.Text().substr(logged.size()),
              std::string("ERROR: Sprite '") + vector->name + "' is not valid for use as an attachment\n");

    // Bone data and state write the keys and read them back.
    const int32_t map = DS_MapCreate();
    // These are the bone's own set-up values relative to its parent: the angle is 90 and the x
    // scale 1, where the world values would be 180 and 2.
    ASSERT_TRUE(state.GetBoneData("arm", map));
    EXPECT_EQ(MapReal(map, "length"), 6);
    EXPECT_EQ(MapReal(map, "x"), 5);
    EXPECT_EQ(MapReal(map, "y"), 0);
    EXPECT_EQ(MapReal(map, "angle"), 90);
    EXPECT_EQ(MapReal(map, "xscale"), 1);
    EXPECT_EQ(MapReal(map, "yscale"), 0.5);
    EXPECT_EQ(MapText(map, "parent"), "body");
    EXPECT_FALSE(state.GetBoneData("no such bone", map));
    // An id well past the map just created stands for a map that does not exist; the call reports
    // failure, as it does for an unknown bone.
    EXPECT_FALSE(state.GetBoneData("arm", map + 1000));
    DS_MapClear(map);
    DS_MapAddReal(map, "x", 7);
    DS_MapAddReal(map, "angle", 45);
    ASSERT_TRUE(state.SetBoneData("arm", map));
    // SetBoneData writes to the skeleton data held by the sprite, not to this state's bones, so
    // the change is looked for there. SetBoneState below changes the state's own bone instead.
    EXPECT_EQ(Sprite_Data(index)->skeleton->data->FindBone("arm")->x, 7);
    EXPECT_EQ(Sprite_Data(index)->skeleton->data->FindBone("arm")->rotation, 45);
    EXPECT_EQ(Sprite_Data(index)->skeleton->data->FindBone("arm")->y, 0) << "keys not in the map stay";
    DS_MapClear(map);
    DS_MapAddReal(map, "y", -3);
    ASSERT_TRUE(state.SetBoneState("body", map));
    EXPECT_EQ(state.skeleton->FindBone("body")->y, -3);
    // GetBoneState also reports world values, which are stale after a change until this runs. The
    // body hangs from the root at the origin, so its world y becomes its local -3, while its angle
    // and scale stay 90 and 2.
    state.skeleton->UpdateWorldTransform();
    DS_MapClear(map);
    ASSERT_TRUE(state.GetBoneState("body", map));
    EXPECT_EQ(MapReal(map, "y"), -3);
    EXPECT_NEAR(MapReal(map, "worldY"), -3, kNear);
    EXPECT_NEAR(MapReal(map, "worldAngle"), 90, kNear);
    EXPECT_NEAR(MapReal(map, "worldScaleX"), 2, kNear);
    EXPECT_EQ(MapText(map, "parent"), "root");
    // Without this clear, the "parent" entry written for the body would still be in the map, and
    // the check that a root bone gets no such key would fail.
    DS_MapClear(map);
    ASSERT_TRUE(state.GetBoneState("root", map));
    EXPECT_EQ(MapText(map, "parent"), "<missing>");

    // Slot data, animation and skin names into lists.
    const int32_t list = DS_ListCreate();
    // The list receives one ds map per slot, stored as the map's id in a real, so each item is
    // cast back to an id before the lookup. The "empty" slot reports "(none)" although this state
    // has a badge in it, because the values come from the sprite's data.
    Sprite_Data(index)->skeleton->GetSlotData(list);
    CDS_List* l = DS.Lists.Get(list);
    ASSERT_EQ(l->Size(), 5);
    const int32_t emptySlot = static_cast<int32_t>(l->GetItem(4)->real);
    EXPECT_EQ(MapText(emptySlot, "name"), "empty");
    EXPECT_EQ(MapText(emptySlot, "bone"), "arm");
    EXPECT_EQ(MapText(emptySlot, "attachment"), "(none)");
    EXPECT_EQ(MapText(static_cast<int32_t>(l->GetItem(0)->real), "attachment"), "torso");
    DS_ListClear(list);
    // Both calls append to the list: two animations, then two skins, make the four items, with the
    // skins starting at index 2.
    Sprite_Data(index)->skeleton->GetAnimationList(list);
    Sprite_Data(index)->skeleton->GetSkinList(list);
    ASSERT_EQ(l->Size(), 4);
    EXPECT_STREQ(ScriptValue_GetString(l->GetItem(0)), "wave");
    EXPECT_STREQ(ScriptValue_GetString(l->GetItem(1)), "walk");
    EXPECT_STREQ(ScriptValue_GetString(l->GetItem(2)), "default");
    EXPECT_STREQ(ScriptValue_GetString(l->GetItem(3)), "red");

    EXPECT_FLOAT_EQ(state.GetAnimationDuration("walk"), 2.0f);
    const std::string before = log.Text();
    EXPECT_EQ(state.GetAnimationDuration("run"), 0.0f);
    EXPECT_EQ(log.Text().substr(before.size()), "WARNING: Could not find animation \"run\"\n");
}

TEST_F(SkeletonLoadTest, AtlasPagesOutsideTheFolderAreNotRead) {
    fx::GameFolder game;
    // The page does exist one level above the atlas, so a missing texture below comes from the
    // path being refused and not from an absent file.
    game.Write("hero.png", fx::PagePng());
    game.Write("sub/hero.json", fx::Json());
    const std::string absolute = (game.Path() / "hero.png").string();
    // One path climbs out at its start, one hides the climb behind a folder name, and one is
    // absolute. In each case the skeleton itself still loads, and only its page is left without a
    // texture, marked by -1.
    for (const std::string& page : {std::string("../hero.png"), std::string("a/../../hero.png"), absolute}) {
        SCOPED_TRACE(page);
        game.Write("sub/hero.atlas", fx::Atlas(page));
        LogCapture log;
        CSkeletonSprite sprite("sub/hero.json");
        ASSERT_TRUE(sprite.IsLoaded()) << log.Text();
        EXPECT_EQ(sprite.atlas->pages[0]->rendererObject, -1) << "no file was read for the page";
    }
    // The same page beside the atlas is read.
    game.Write("sub/hero.png", fx::PagePng());
    // This is the counterpart to the loop: a plain name in the atlas's own folder must still give
    // a texture, otherwise refusing each page would pass the test.
    game.Write("sub/hero.atlas", fx::Atlas("hero.png"));
    LogCapture log;
    CSkeletonSprite sprite("sub/hero.json");
    ASSERT_TRUE(sprite.IsLoaded());
    EXPECT_GE(sprite.atlas->pages[0]->rendererObject, 0);
}

TEST_F(SkeletonLoadTest, BrokenTextsFailWithTheReadersMessageAndLeaveNoSprite) {
    struct Case {
        const char* what;
        std::string from, to;  // a replacement in the good text
        const char* message;
    };
    // Each row breaks one thing in text that is otherwise good. Index 3 is past a triangle's
    // vertices 0 to 2. The flag's last numbers, 1, 2, 4, 0, 1, mean one influence: bone 2, offset
    // (4, 0), weight 1; so 9 names a bone that is not there, and dropping a number leaves the
    // influence incomplete. A null message accepts any reader error.
    const Case cases[] = {
        {"a missing parent", "\"parent\": \"body\"", "\"parent\": \"leg\"", "Error: Parent bone not found: leg\n"},
        {"a missing slot bone", "\"bone\": \"arm\"}", "\"bone\": \"tail\"}", "Error: Slot bone not found: tail\n"},
        {"a missing region", "\"name\": \"torso_red\"", "\"name\": \"torso_blue\"",
         "Error: Region not found: torso_blue\n"},
        {"a triangle index past the vertices", "\"triangles\": [0, 1, 2],\n                      \"vertices\": [0",
         "\"triangles\": [0, 1, 3],\n                      \"vertices\": [0",
         "Error: Triangle index out of range in cape\n"},
        {"a weight's bone past the bones", "1, 2, 4, 0, 1]", "1, 9, 4, 0, 1]",
         "Error: Bone index out of range in flag\n"},
        {"weights cut short", "1, 2, 4, 0, 1]", "1, 2, 4, 0]", "Error: Weighted vertices cut short in flag\n"},
        {"a skin slot that is not there", "\"red\": {\n    \"torso\"", "\"red\": {\n    \"legs\"",
         "Error: Skin slot not found: legs\n"},
        {"a timeline of a missing bone", "\"bones\": {\"arm\": {\"rotate\"", "\"bones\": {\"leg\": {\"rotate\"",
         "Error: Bone not found: leg\n"},
        {"text cut off", "\"walk\": {", "\"walk\": ", nullptr},
    };
    fx::GameFolder game;
    game.Write("hero.atlas", fx::Atlas());
    game.Write("hero.png", fx::PagePng());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string json = fx::Json();
        const size_t at = json.find(c.from);
        // If the fixture's text changes and the pattern no longer occurs, the test stops here
        // rather than calling replace with an invalid position. Only the first occurrence is
        // replaced.
        ASSERT_NE(at, std::string::npos);
        json.replace(at, c.from.size(), c.to);
        game.Write("hero.json", json);
        LogCapture log;
        // Counted afresh for each case, so a slot left behind is blamed on the row that caused it.
        const int32_t count = Sprite_Number();
        EXPECT_EQ(Sprite_Add("hero.json", 1, true, true, false, false, 0, 0), -1);
        EXPECT_EQ(Sprite_Number(), count) << "no slot is left behind";
        const std::string text = log.Text();
        if (c.message != nullptr) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("Error: "), std::string::npos) << text;
        }
    }
    // In a record, broken text leaves a skeleton sprite with nothing loaded and the
    // reader's message logged; a record cut short fails the chunk.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        std::string json = fx::Json();
        // The JSON is halved before the record is built, so the header's sizes agree with the
        // contents and only the text is bad. In the other variant the header is right for the full
        // data, but the last 10 bytes, part of the page's PNG, are gone.
        if (variant == 0) json.resize(json.size() / 2);
        std::vector<uint8_t> data = dataimage::SkeletonSpriteData(json, fx::Atlas(), fx::PagePng(), 32, 32);
        if (variant == 1) data.resize(data.size() - 10);
        dataimage::SpriteDesc desc;
        desc.name = "spr_hero";
        desc.extendedKind = SPRITE_KIND_SKELETON;
        desc.extendedData = data;
        const std::vector<uint8_t> image = ImageWith(desc);
        const int64_t at = dataimage::FindChunk(image, "SPRT");
        // The chunk ends where the record's data ends.
        const uint32_t size = dataimage::ReadU32(image, static_cast<size_t>(at + 4));
        char error[256] = {};
        LogCapture log;
        // Emptying the table makes index 0 this variant's sprite, and lets the failing variant
        // expect a count of exactly 0.
        Sprite_ResetTable();
        const bool loaded = Sprite_Load(image.data(), static_cast<uint32_t>(image.size()),
                                        static_cast<uint32_t>(at + 8), size, error, sizeof error);
        if (variant == 0) {
            ASSERT_TRUE(loaded) << error;
            const CSprite* sprite = Sprite_Data(0);
            EXPECT_EQ(sprite->kind, SPRITE_KIND_SKELETON);
            ASSERT_NE(sprite->skeleton, nullptr);
            EXPECT_FALSE(sprite->skeleton->IsLoaded());
            EXPECT_NE(log.Text().find("Error: Invalid skeleton JSON"), std::string::npos) << log.Text();
            CSkeletonInstance state(sprite->skeleton);
            EXPECT_EQ(state.skeleton, nullptr);
            EXPECT_EQ(state.GetAnimation(0), "");
            // Update and Draw have no result to compare; the check is that they return when the
            // state has no skeleton to pose or draw.
            state.Update(3, 0, 0, 1, 1, 0, nullptr);
            state.Draw(0xFFFFFF, 1);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_NE(std::string(error).find("skeleton data"), std::string::npos) << error;
            EXPECT_EQ(Sprite_Number(), 0);
        }
    }
}

}  // namespace skeleton_load_test
