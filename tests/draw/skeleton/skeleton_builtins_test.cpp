// The skeleton builtins: every answer of an instance without a skeleton state (its
// sprite an ordinary one), the attachment named by a sprite index, a refused
// negative subimage, and the list builtins' errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/skeleton_builtins.h"
#include "draw/sprite/skeleton_scramble.h"
#include "draw/sprite/sprite.h"
#include "platform/skeleton/skeleton_kit.h"
#include "script_value_makers.h"
#include "skeleton_fixture.h"
#include "support/error_capture.h"
#include "support/log_capture.h"

namespace skeleton_builtins_test {

namespace fx = skeleton_fixture;

// The instances of the test are stand-ins: the hooks answer for them.
CSkeletonInstance* g_state = nullptr;
// Counts calls of the setImageIndex hook, so a test can tell whether a builtin touched
// image_index. SetUp zeroes it, so each test sees only its own calls.
int g_imageIndexSets = 0;

ScriptValue Str(const char* s) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, s);
    return v;
}

// The instance hooks, the sprite table and the kit's y direction are global, so the fixture sets
// them before each test and puts them back afterwards. A test supplies a skeleton state by
// pointing g_state at one; while it is null, the state hook reports none.
class SkeletonBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SkeletonInstanceHooks hooks;
        hooks.state = [](CInstance*) { return g_state; };
        hooks.setImageIndex = [](CInstance*, double) { ++g_imageIndexSets; };
        Skeleton_SetInstanceHooks(hooks);
        g_state = nullptr;
        g_imageIndexSets = 0;
        Sprite_ResetTable();
    }
    void TearDown() override {
        // A test may have pointed this at a state local to its body, which is destroyed by the
        // time TearDown runs.
        g_state = nullptr;
        Skeleton_SetInstanceHooks({});
        Sprite_ResetTable();
        SkKit_SetYDown(false);
    }

    // The builtin's answer; the arguments are freed after the call.
    static ScriptValue Call(const char* name, std::vector<ScriptValue> args) {
        ScriptValue result = ScriptValue::Undefined();
        int dummy = 0;
        // The hooks ignore the instance they are given, so the address of a local int serves as
        // both self and other.
        auto* self = reinterpret_cast<CInstance*>(&dummy);
        bool found = false;
        // Looking the builtin up in the registered table also checks that it is listed under this
        // name.
        for (int32_t i = 0; i < kSkeletonFunctionCount; ++i) {
            if (std::strcmp(kSkeletonFunctions[i].name, name) != 0) continue;
            kSkeletonFunctions[i].function(result, self, self, static_cast<int32_t>(args.size()), args.data());
            found = true;
            break;
        }
        // Not fatal: with an unknown name the arguments are still freed and the caller gets
        // Undefined, so its own check fails too.
        EXPECT_TRUE(found) << name;
        for (ScriptValue& v : args) ScriptValue_Free(&v);
        return result;
    }

    // The hero as sprite 0 (a skeleton sprite) and an ordinary sprite 1 named "cape".
    void AddSprites() {
        const std::string json = fx::Json(), atlas = fx::Atlas("none.png");
        std::vector<uint8_t> bytes(json.begin(), json.end());
        // The JSON and the atlas are scrambled as two separate blocks and only then joined;
        // LoadFromChunk gets the length of each, so it can split them again.
        Skeleton_Scramble(bytes.data(), bytes.size());
        std::vector<uint8_t> text(atlas.begin(), atlas.end());
        Skeleton_Scramble(text.data(), text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        CSprite* hero = Sprite_Data(Sprite_AddEmpty());
        hero->kind = SPRITE_KIND_SKELETON;
        hero->frameCount = SPRITE_SKELETON_FRAMES;
        hero->skeleton = new CSkeletonSprite();
        LogCapture log;
        // A failed ASSERT here only returns from AddSprites, not from the test, which is why
        // callers check HasFatalFailure() straight afterwards.
        ASSERT_TRUE(hero->skeleton->LoadFromChunk(bytes.data(), static_cast<uint32_t>(json.size()),
                                                  static_cast<uint32_t>(atlas.size()), 0, 32, 32));
        CSprite* plain = Sprite_Data(Sprite_AddEmpty());
        plain->frameCount = 1;
        plain->width = plain->height = 4;
        // The entry already has a name of its own, which is released before the pointer is
        // replaced.
        MEM_FREE(plain->name);
        plain->name = String_Dup("cape");
    }
};

TEST_F(SkeletonBuiltinsTest, WithoutAStateEachBuiltinGivesItsOwnAnswer) {
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        // Compared only when text is null; the string rows leave it at 0.
        double real;       // a real answer
        const char* text;  // or a string one
    };
    // Three kinds of answer: the getters of a name give an empty string, skeleton_animation_set,
    // its duration and clear give 0, and the remaining rows give -1.
    const std::vector<Case> cases = {
        {"skeleton_animation_set", {Str("walk")}, 0, nullptr},
        {"skeleton_animation_set_ext", {Str("walk"), Real(1)}, -1, nullptr},
        {"skeleton_animation_get", {}, 0, ""},
        {"skeleton_animation_get_ext", {Real(1)}, 0, ""},
        {"skeleton_animation_get_duration", {Str("walk")}, 0, nullptr},
        {"skeleton_animation_clear", {Real(0)}, 0, nullptr},
        {"skeleton_animation_mix", {Str("walk"), Str("wave"), Real(0.5)}, -1, nullptr},
        {"skeleton_attachment_set", {Str("cape"), Str("cape")}, -1, nullptr},
        {"skeleton_attachment_get", {Str("cape"), Real(0)}, 0, ""},
        {"skeleton_attachment_create",
         {Str("a"), Real(1), Real(0), Real(0), Real(0), Real(1), Real(1), Real(0)},
         -1,
         nullptr},
        {"skeleton_skin_set", {Str("red"), Real(0)}, -1, nullptr},
        {"skeleton_skin_get", {Real(0), Real(0)}, 0, ""},
        {"skeleton_collision_draw_set", {Real(1)}, -1, nullptr},
        {"skeleton_bone_data_get", {Str("root"), Real(0)}, -1, nullptr},
        {"skeleton_bone_data_set", {Str("root"), Real(0)}, -1, nullptr},
        {"skeleton_bone_state_get", {Str("root"), Real(0)}, -1, nullptr},
        {"skeleton_bone_state_set", {Str("root"), Real(0)}, -1, nullptr},
    };
    for (const Case& c : cases) {
        ScriptValue r = Call(c.name, c.args);
        if (c.text != nullptr) {
            // Fatal, so the string is not read from a value of another kind.
            ASSERT_TRUE(r.IsString()) << c.name << ": a string, not a number";
            EXPECT_STREQ(ScriptValue_GetString(&r), c.text) << c.name;
        } else {
            // Call starts the result as Undefined, so a builtin that writes no answer fails on the
            // kind, even where 0 is expected.
            EXPECT_EQ(r.Kind(), KIND_REAL) << c.name;
            EXPECT_EQ(r.real, c.real) << c.name;
        }
        ScriptValue_Free(&r);
    }
    EXPECT_EQ(g_imageIndexSets, 0) << "image_index left alone";
}

TEST_F(SkeletonBuiltinsTest, AttachmentsBySpriteNameAndANegativeSubimageRefused) {
    AddSprites();
    if (HasFatalFailure()) return;
    CSkeletonInstance state(Sprite_Data(0)->skeleton);
    g_state = &state;
    EXPECT_EQ(Call("skeleton_animation_set", {Str("walk")}).real, 1);
    EXPECT_EQ(g_imageIndexSets, 1);

    // The slot starts with "cape" attached, so it is emptied first; otherwise the next call could
    // do nothing and still pass.
    state.SetAttachment("cape", nullptr);
    ASSERT_EQ(state.GetAttachment("cape"), "");
    EXPECT_EQ(Call("skeleton_attachment_set", {Str("cape"), Real(1)}).real, 1);
    EXPECT_EQ(state.GetAttachment("cape"), "cape") << "sprite 1's name";
    // The answer is 1 even though no attachment has that name, so only the slot shows that nothing
    // was changed.
    EXPECT_EQ(Call("skeleton_attachment_set", {Str("cape"), Str("nothing")}).real, 1);
    EXPECT_EQ(state.GetAttachment("cape"), "cape") << "an unknown name changes nothing";

    // Sprite 1 exists, so the -1 comes from the subimage, the third argument.
    EXPECT_EQ(Call("skeleton_attachment_create",
                   {Str("made"), Real(1), Real(-1), Real(0), Real(0), Real(1), Real(1), Real(0)})
                  .real,
              -1);
    EXPECT_TRUE(state.attachments.empty());
    // Here the subimage is a valid 0 and the sprite index is the bad part: AddSprites made only 0
    // and 1.
    EXPECT_EQ(
        Call("skeleton_attachment_create", {Str("made"), Real(7), Real(0), Real(0), Real(0), Real(1), Real(1), Real(0)})
            .real,
        -1)
        << "no sprite 7";
}

TEST_F(SkeletonBuiltinsTest, TheListBuiltinsReportASpriteThatIsNoSkeletonAndAMissingList) {
    AddSprites();
    if (HasFatalFailure()) return;
    const int32_t list = DS_ListCreate();
    ErrorCapture errors;
    struct Case {
        const char* name;
        const char* message;
    };
    // Messages are written out in full because the prefix is not always the builtin's name:
    // skeleton_slot_data reports as skeleton_slot_map.
    const Case cases[] = {
        {"skeleton_animation_list", "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_skin_list", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_slot_data", "skeleton_slot_map: Sprite is not a Skeleton"},
    };
    for (const Case& c : cases) {
        // Sprite 1 is the ordinary one and the list is real, so only the sprite can be refused.
        // Take() also empties the capture, so each check sees just the errors since the last one.
        EXPECT_EQ(Call(c.name, {Real(1), Real(list)}).real, -1) << c.name;
        EXPECT_NE(errors.Take().find(c.message), std::string::npos) << c.name;
        Call(c.name, {Real(9), Real(list)});
        EXPECT_NE(errors.Take().find(c.message), std::string::npos) << c.name << ": a missing sprite";
        // Sprite 0 is a skeleton, so the call gets past the sprite check and fails on the list id
        // instead.
        EXPECT_EQ(Call(c.name, {Real(0), Real(list + 100)}).real, -1) << c.name;
        EXPECT_NE(errors.Take().find("Data structure with index does not exist."), std::string::npos) << c.name;
    }
    // None of the refused calls may have added to the list; the size of 2 checked below relies on
    // this.
    EXPECT_EQ(DS.Lists.Get(list)->Size(), 0);
    // The same builtin with both arguments good: no error, and the fixture's two animations in the
    // order of its JSON, "wave" before "walk".
    Call("skeleton_animation_list", {Real(0), Real(list)});
    EXPECT_EQ(errors.Take(), "");
    ASSERT_EQ(DS.Lists.Get(list)->Size(), 2);
    EXPECT_STREQ(ScriptValue_GetString(DS.Lists.Get(list)->GetItem(0)), "wave");
    DS_ListDestroy(list);
}

}  // namespace skeleton_builtins_test
