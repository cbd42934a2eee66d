// The asset builtins over the runner's tables: the answers for missing assets,
// the look-ups by name, script_execute, and the path, timeline and object builtins.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "asset_call.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "data_image_objects.h"
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "event_test_support.h"
#include "runner/loader/options.h"
#include "runner/world/path.h"
#include "support/log_capture.h"

namespace {

using assettest::Call;
using assettest::R;
using assettest::S;
using eventtest::ErrorCapture;
using eventtest::EventWorld;
using eventtest::TestCode;

// Fixture for tests that run the asset builtins by name through Call and check the answer, the
// reported errors and the state of the asset tables. A test either creates assets directly in the
// tables or loads compiled scripts with LoadScripts, and then calls the builtins with plain
// ScriptValue arguments. The lookups and options that tests change are global, so TearDown puts
// them back before the base class takes down its world. Routines run by a loaded script are
// recorded in TestCode, which the script tests read afterwards.
class AssetBuiltinsTest : public EventWorld {
protected:
    // The script lookup, the asset lookups and the audio option outlive a single test, so a value
    // left set here would change how names resolve in the next one. The base TearDown comes last,
    // once nothing global refers to this test's setup.
    void TearDown() override {
        Function_SetScriptLookup(nullptr);
        // Walks the enum from 0 up to Count, so a new kind is cleared too as long as it is placed
        // before Count and the values stay contiguous.
        for (int32_t k = 0; k < static_cast<int32_t>(ConstantAssetKind::Count); ++k) {
            Constant_SetAssetLookup(static_cast<ConstantAssetKind>(k), nullptr);
        }
        Options.NewAudio = false;
        EventWorld::TearDown();
    }
    // Loads scripts scr_0 .. scr_<count-1>, each a recording test script.
    void LoadScripts(int32_t count) {
        // Script i is bound to code entry kFirstScript + i, which is how a test can tell from the
        // recorded routine number which script ran. With count 4, scr_3 runs routine kFirstScript
        // + 3.
        dataimage::GameImageDesc d = ImageWithCode(TestCode::kRoutines);
        std::vector<std::optional<dataimage::ScriptDesc>> scripts;
        for (int32_t i = 0; i < count; ++i) {
            scripts.push_back(dataimage::ScriptDesc{"scr_" + std::to_string(i), TestCode::kFirstScript + i});
        }
        d.customChunks.push_back(dataimage::ScriptChunk(scripts));
        image_ = BuildGameImage(d);
        // Script_Prepare runs only when the load succeeded. A failed ASSERT leaves just this
        // helper, not the calling test, and it needs the helper to return void.
        ASSERT_TRUE(LoadCompiled(image_) && Script_Prepare()) << GameData_LastError();
    }
    // A member rather than a local, so the image bytes live as long as the fixture and not just
    // until LoadScripts returns.
    std::vector<uint8_t> image_;
};

// Every getter of a kind answers its documented value for an index that names no
// asset (out of range, negative, or an emptied slot).
TEST_F(AssetBuiltinsTest, GettersOfMissingAssetsAnswerTheirDocumentedValues) {
    // Emptied slots of each kind beside indices that were never used.
    Sprite_Delete(Sprite_AddEmpty());
    Background_Delete(Background_CreateEmpty());
    Font_Delete(Font_Add("Arial", 12, false, false, 32, 127));
    Path_Delete(Path_AddNew());
    // One getter and its expected answer. A non-null text selects the text comparison and number
    // is then ignored; an empty text is still a text, so it is not the same as nullptr.
    struct Case {
        const char* name;
        int32_t extra;     // further real arguments (0)
        double number;     // expected real, or
        const char* text;  // expected text when not null
    };
    // The answers follow no single rule, so a row cannot be derived from its neighbours:
    // sprite_get_preload gives -1 but sound_get_preload gives 0, and font_get_size gives 0 but
    // font_get_first gives -1. Rows with extra 1 are getters that take a second argument, such as
    // a position, a point number or another object.
    const Case cases[] = {
        {"sprite_name", 0, 0, "<undefined>"},
        {"sprite_get_name", 0, 0, "<undefined>"},
        {"sprite_exists", 0, 0, nullptr},
        {"sprite_get_number", 0, -1, nullptr},
        {"sprite_get_width", 0, -1, nullptr},
        {"sprite_get_height", 0, -1, nullptr},
        {"sprite_get_transparent", 0, -1, nullptr},
        {"sprite_get_smooth", 0, -1, nullptr},
        {"sprite_get_preload", 0, -1, nullptr},
        {"sprite_get_xoffset", 0, -1, nullptr},
        {"sprite_get_yoffset", 0, -1, nullptr},
        {"sprite_get_bbox_mode", 0, -1, nullptr},
        {"sprite_get_bbox_left", 0, -1, nullptr},
        {"sprite_get_bbox_right", 0, -1, nullptr},
        {"sprite_get_bbox_top", 0, -1, nullptr},
        {"sprite_get_bbox_bottom", 0, -1, nullptr},
        {"sprite_get_precise", 0, -1, nullptr},
        {"background_name", 0, 0, "<undefined>"},
        {"background_get_name", 0, 0, "<undefined>"},
        {"background_exists", 0, 0, nullptr},
        {"background_get_width", 0, -1, nullptr},
        {"background_get_height", 0, -1, nullptr},
        {"background_get_transparent", 0, -1, nullptr},
        {"background_get_smooth", 0, -1, nullptr},
        {"background_get_preload", 0, -1, nullptr},
        {"sound_name", 0, 0, "<undefined>"},
        {"sound_get_name", 0, 0, "<undefined>"},
        {"sound_exists", 0, 0, nullptr},
        {"sound_get_kind", 0, -1, nullptr},
        {"sound_get_preload", 0, 0, nullptr},
        {"font_name", 0, 0, "<undefined>"},
        {"font_get_name", 0, 0, "<undefined>"},
        {"font_exists", 0, 0, nullptr},
        {"font_get_fontname", 0, 0, ""},
        {"font_get_size", 0, 0, nullptr},
        {"font_get_bold", 0, 0, nullptr},
        {"font_get_italic", 0, 0, nullptr},
        {"font_get_first", 0, -1, nullptr},
        {"font_get_last", 0, -1, nullptr},
        {"script_name", 0, 0, "<undefined>"},
        {"script_get_name", 0, 0, "<undefined>"},
        {"script_exists", 0, 0, nullptr},
        {"script_get_text", 0, 0, ""},
        {"path_name", 0, 0, "<undefined>"},
        {"path_get_name", 0, 0, "<undefined>"},
        {"path_exists", 0, 0, nullptr},
        {"path_get_length", 0, -1, nullptr},
        {"path_get_time", 1, -1, nullptr},
        {"path_get_kind", 0, -1, nullptr},
        {"path_get_closed", 0, 0, nullptr},
        {"path_get_precision", 0, -1, nullptr},
        {"path_get_number", 0, -1, nullptr},
        {"path_get_point_x", 1, -1, nullptr},
        {"path_get_point_y", 1, -1, nullptr},
        {"path_get_point_speed", 1, -1, nullptr},
        {"path_get_x", 1, -1, nullptr},
        {"path_get_y", 1, -1, nullptr},
        {"path_get_speed", 1, -1, nullptr},
        {"timeline_name", 0, 0, "<undefined>"},
        {"timeline_get_name", 0, 0, "<undefined>"},
        {"timeline_exists", 0, 0, nullptr},
        {"timeline_size", 0, -1, nullptr},
        {"timeline_max_moment", 0, -1, nullptr},
        {"object_name", 0, 0, "<undefined>"},
        {"object_get_name", 0, 0, "<undefined>"},
        {"object_exists", 0, 0, nullptr},
        {"object_get_sprite", 0, -1, nullptr},
        {"object_get_solid", 0, 0, nullptr},
        {"object_get_visible", 0, 0, nullptr},
        {"object_get_persistent", 0, 0, nullptr},
        {"object_get_depth", 0, -1, nullptr},
        {"object_get_mask", 0, -1, nullptr},
        {"object_get_parent", 0, -1, nullptr},
        {"object_get_physics", 0, 0, nullptr},
        {"object_is_ancestor", 1, 0, nullptr},
        {"room_name", 0, 0, "<undefined>"},
        {"room_get_name", 0, 0, "<undefined>"},
        {"room_exists", 0, 0, nullptr},
    };
    ErrorCapture errors;
    for (const Case& c : cases) {
        // Three ways to miss: -1 is negative, 0 is the first slot, which was filled and emptied
        // above for sprites, backgrounds, fonts and paths, and 7 lies beyond anything created
        // here.
        for (const double index : {-1.0, 0.0, 7.0}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(index));
            std::vector<ScriptValue> args{R(index)};
            for (int32_t i = 0; i < c.extra; ++i) args.push_back(R(0.0));
            const assettest::Result r = Call(c.name, args);
            if (c.text != nullptr) {
                EXPECT_EQ(r.Text(), c.text);
            } else {
                EXPECT_EQ(r.Real(), c.number);
            }
        }
    }
    // Checked once after all calls: asking about a missing asset must stay silent, unlike
    // deleting, duplicating or executing one, which reports an error.
    EXPECT_EQ(errors.Text(), "");
}

TEST_F(AssetBuiltinsTest, LookupsByNameFollowTheKindOrder) {
    // The look-up by name goes through these registered finders, so a kind has to be registered
    // before its names can be found. TearDown clears them again.
    Constant_SetAssetLookup(ConstantAssetKind::Object, &Object_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Sprite, &Sprite_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Path, &Path_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Font, &Font_Find);
    Constant_SetAssetLookup(ConstantAssetKind::Timeline, &TimeLine_Find);
    // A filler, so that the object under test does not get index 0 and a wrong answer of 0 would
    // show.
    NewObject();  // object 0
    CObject* shared = NewObject();
    Object_SetName(shared, "shared");
    Sprite_AddEmpty();
    const int32_t sprite = Sprite_AddEmpty();
    // The sprite holds its name by pointer, so the old string is freed before the pointer is
    // overwritten, and a heap copy goes in rather than the literal.
    MEM_FREE(Sprite_Data(sprite)->name);
    Sprite_Data(sprite)->name = String_Dup("shared");
    const int32_t path = Path_AddNew();                                 // "__newpath0"
    const int32_t font = Font_Add("Arial", 10, false, false, 32, 127);  // "__newfont0"
    // Another filler: the next timeline gets number 1, which its generated name then carries.
    TimeLine_AddNew();
    const int32_t timeline = TimeLine_AddNew();  // "__newtimeline1"

    struct Case {
        const char* name;
        int32_t index;
        int32_t type;
    };
    // Each row is checked for both index and type. For the shared name the type is the telling
    // column, since the object and the sprite may well have the same index; type 0 shows that the
    // object was found first. A name that matches nothing gives -1 for both.
    const Case cases[] = {
        {"shared", shared->index, 0},  // the object wins over the sprite of the same name
        {Sprite_GetName(0), 0, 1},       {"__newpath0", path, 5},   {"__newfont0", font, 7},
        {"__newtimeline1", timeline, 8}, {"no_such_asset", -1, -1}, {"", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("asset_get_index", {S(c.name)}).Real(), static_cast<double>(c.index));
        EXPECT_EQ(Call("asset_get_type", {S(c.name)}).Real(), static_cast<double>(c.type));
    }
    // Removes the sprites and fonts made here so that they do not stay in the tables for a later
    // test.
    Sprite_ResetTable();
    Font_Free();
}

TEST_F(AssetBuiltinsTest, ScriptExecutePassesFifteenArgumentsAndRunsTheRoundedIndex) {
    LoadScripts(4);
    // Twenty arguments after the index: the first fifteen reach the script.
    std::vector<ScriptValue> args{R(1)};
    // args[0] is the script index, so args[n] is the script's nth argument and holds the value n.
    // Entry 3, replaced by a text below, is therefore the third argument.
    for (int32_t i = 1; i <= 20; ++i) args.push_back(R(i));
    args[3] = S("text argument");  // a string copy is counted and released
    {
        const assettest::Result r = Call("script_execute", args);
        ASSERT_EQ(TestCode::scriptArguments.size(), 1u);
        EXPECT_EQ(TestCode::scriptArguments[0].size(), 15u);
        // Arguments are recorded as text. Position 14 is the fifteenth argument, whose value is
        // 15; the values 16 to 20 must not arrive.
        EXPECT_EQ(TestCode::scriptArguments[0][14], std::to_string(15.0));
        EXPECT_EQ(r.Text(), "text argument");
        EXPECT_EQ(TestCode::calls.back().routine, TestCode::kFirstScript + 1);
    }

    // 2.6: script 2 exists (truncated), script 3 runs (rounded); 2.5 runs script 2 (halves to even).
    struct Case {
        double index;
        int32_t runs;
    };
    // The index is read twice, in two ways. For 3.5 the existence check truncates to 3 and passes,
    // but rounding to even gives 4, which was not loaded. For 0.4 both give 0.
    for (const Case& c : {Case{2.6, 3}, Case{2.5, 2}, Case{3.5, 4}, Case{0.4, 0}}) {
        SCOPED_TRACE(c.index);
        // Emptied for each case, so that the size checked below counts this call alone.
        TestCode::calls.clear();
        const assettest::Result r = Call("script_execute", {R(c.index), R(10), R(20)});
        // LoadScripts(4) made scripts 0 to 3, so a runs value of 4 stands for a script that is not
        // there.
        if (c.runs < 4) {
            ASSERT_EQ(TestCode::calls.size(), 1u);
            EXPECT_EQ(TestCode::calls[0].routine, TestCode::kFirstScript + c.runs);
            // 30 is 10 + 20, the two arguments after the index, so both reached the script and its
            // result came back.
            EXPECT_EQ(r.Real(), 30.0);
        } else {
            // Script 3 exists, script 4 does not: nothing runs and the copies are released.
            EXPECT_TRUE(TestCode::calls.empty());
        }
    }

    // An index that names no script: reported, the result left as it was.
    ErrorCapture errors;
    // Here the truncated index already names no script (17.2 becomes 17), so the call is refused
    // with a report. That differs from 3.5 above, which passes this check.
    for (const double index : {4.0, -1.0, 17.2}) {
        SCOPED_TRACE(index);
        const assettest::Result r = Call("script_execute", {R(index), S("unused")});
        EXPECT_TRUE(r.Untouched());
        EXPECT_NE(errors.Take().find("Trying to execute non-existing script."), std::string::npos);
    }
}

TEST_F(AssetBuiltinsTest, ScriptGetters) {
    LoadScripts(2);
    EXPECT_EQ(Call("script_name", {R(1)}).Text(), "scr_1");
    // The getter truncates 0.9 to 0. Rounding, as script_execute does when it picks the script to
    // run, would have given scr_1.
    EXPECT_EQ(Call("script_get_name", {R(0.9)}).Text(), "scr_0");
    EXPECT_EQ(Call("script_exists", {R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("script_get_text", {R(1)}).Text(), "");  // bound to code, so no text
}

TEST_F(AssetBuiltinsTest, PathBuiltins) {
    ErrorCapture errors;
    // path_duplicate of a missing path answers 0 (not -1) after its error.
    EXPECT_EQ(Call("path_duplicate", {R(3)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to duplicate non-existing path."), std::string::npos);

    const int32_t p = static_cast<int32_t>(Call("path_add").Real());
    EXPECT_EQ(Call("path_get_name", {R(p)}).Text(), "__newpath" + std::to_string(p));
    Call("path_set_closed", {R(p), R(0.4)});  // bool: 0.4 is false
    Call("path_set_kind", {R(p), R(0)});
    // Two points, (0, 0) at speed 100 and (30, 40) at speed 50. The segment is 50 long, from 30
    // and 40 as the sides of a right triangle, and the mean speed is 75; the length and time
    // checks below rest on these numbers.
    Call("path_add_point", {R(p), R(0), R(0), R(100)});
    Call("path_add_point", {R(p), R(30), R(40), R(50)});
    EXPECT_EQ(Call("path_get_closed", {R(p)}).Real(), 0.0);
    EXPECT_EQ(Call("path_get_number", {R(p)}).Real(), 2.0);
    EXPECT_EQ(Call("path_get_length", {R(p)}).Real(), 50.0);
    // Time at full speed: 50 / (75 / 100); half of it at position 0.5, in single precision.
    EXPECT_EQ(Call("path_get_time", {R(p), R(0.5)}).Real(),
              static_cast<double>(static_cast<float>(0.5 * (50.0f / 0.75f))));
    // Position runs from 0 to 1 along the path, so 0.5 lies midway between x 0 and x 30.
    EXPECT_EQ(Call("path_get_x", {R(p), R(0.5)}).Real(), 15.0);
    // Point numbers start at 0, so 1 is the second point and 2 is already outside.
    EXPECT_EQ(Call("path_get_point_speed", {R(p), R(1)}).Real(), 50.0);
    // A point number outside the points reads (0, 0, speed 1).
    EXPECT_EQ(Call("path_get_point_speed", {R(p), R(2)}).Real(), 1.0);
    EXPECT_EQ(Call("path_get_point_x", {R(p), R(-1)}).Real(), 0.0);

    const int32_t copy = static_cast<int32_t>(Call("path_duplicate", {R(p)}).Real());
    EXPECT_NE(copy, p);
    EXPECT_EQ(Call("path_get_number", {R(copy)}).Real(), 2.0);
    // Moves only the copy: its second point goes from x 30 to 40.
    Call("path_shift", {R(copy), R(10), R(0)});
    EXPECT_EQ(Call("path_get_point_x", {R(copy), R(1)}).Real(), 40.0);

    // path_append: each missing side has its own report and nothing changes.
    struct Append {
        double target, source;
        const char* message;
    };
    // Index 99 names no path. It is put once on the target side and once on the source side, with
    // the valid path p on the other.
    for (const Append& a : {Append{99, static_cast<double>(p), "Appending to non-existing path."},
                            Append{static_cast<double>(p), 99, "Appending a non-existing path."}}) {
        SCOPED_TRACE(a.message);
        Call("path_append", {R(a.target), R(a.source)});
        EXPECT_NE(errors.Take().find(a.message), std::string::npos);
        EXPECT_EQ(Call("path_get_number", {R(p)}).Real(), 2.0);
    }
    // The copy's two points are added to p's two, giving four.
    Call("path_append", {R(p), R(copy)});
    EXPECT_EQ(Call("path_get_number", {R(p)}).Real(), 4.0);

    EXPECT_EQ(Call("path_delete", {R(copy)}).Real(), 1.0);
    // The slot is already empty, so the second delete answers 0 and reports, where the first
    // answered 1.
    EXPECT_EQ(Call("path_delete", {R(copy)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to delete non-existing path."), std::string::npos);
    Call("path_assign", {R(p), R(p)});  // to itself: refused
    EXPECT_NE(errors.Take().find("Error assigning a path."), std::string::npos);
}

TEST_F(AssetBuiltinsTest, TimelineBuiltins) {
    LogCapture log;
    ErrorCapture errors;
    const int32_t t = static_cast<int32_t>(Call("timeline_add").Real());
    // Without moments: size 0, last moment 0; a missing timeline -1 for both.
    EXPECT_EQ(Call("timeline_size", {R(t)}).Real(), 0.0);
    EXPECT_EQ(Call("timeline_max_moment", {R(t)}).Real(), 0.0);
    EXPECT_EQ(Call("timeline_max_moment", {R(t + 1)}).Real(), -1.0);

    // The steps are given out of order and 10 comes twice, which leaves three distinct moments:
    // 10, 20 and 30.
    for (const double step : {30.0, 10.0, 20.0, 10.0}) Call("timeline_moment_add_script", {R(t), R(step), R(0)});
    EXPECT_EQ(Call("timeline_size", {R(t)}).Real(), 3.0);  // step 10 was set again, not added
    EXPECT_EQ(Call("timeline_max_moment", {R(t)}).Real(), 30.0);
    // Moment 0 is the earliest step, not the first one added (30), so moments are kept sorted by
    // step.
    EXPECT_EQ(TimeLine_Data(t)->GetMomentTime(0), 10);
    Call("timeline_moment_clear", {R(t), R(30)});
    // No moment exists at step 31, so this clear changes nothing. Steps 10 and 20 remain after
    // both calls.
    Call("timeline_moment_clear", {R(t), R(31)});
    EXPECT_EQ(Call("timeline_max_moment", {R(t)}).Real(), 20.0);
    Call("timeline_moment_add", {R(t), R(1), R(2)});
    // The whole log is compared, so none of the timeline calls before this one may log anything.
    // The size below stays at 2 because the deprecated call adds no moment.
    EXPECT_EQ(log.Text(), "timeline_moment_add :: deprecated function\n");
    EXPECT_EQ(Call("timeline_size", {R(t)}).Real(), 2.0);
    Call("timeline_clear", {R(t)});
    // A cleared timeline still exists, hence size 0 and not the -1 of a missing one, and it can
    // still be deleted below.
    EXPECT_EQ(Call("timeline_size", {R(t)}).Real(), 0.0);

    EXPECT_EQ(Call("timeline_delete", {R(t)}).Real(), 1.0);
    EXPECT_EQ(Call("timeline_delete", {R(t)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to delete non-existing timeline."), std::string::npos);
}

TEST_F(AssetBuiltinsTest, ObjectAncestryAndParents) {
    ErrorCapture errors;
    LogCapture log;
    // Builds a chain in which a is the parent of b and b the parent of c. Most checks below change
    // the link between b and a and watch what happens to c.
    CObject* a = NewObject();
    CObject* b = NewObject(a->index);
    CObject* c = NewObject(b->index);
    const auto ancestor = [](const CObject* o, const CObject* p) {
        return Call("object_is_ancestor", {R(o->index), R(p->index)}).Real();
    };
    EXPECT_EQ(ancestor(c, a), 1.0);
    EXPECT_EQ(ancestor(c, b), 1.0);
    EXPECT_EQ(ancestor(a, c), 0.0);
    EXPECT_EQ(ancestor(c, c), 0.0);  // the object itself does not count

    // A parent that would close a loop is refused and changes nothing.
    Call("object_set_parent", {R(a->index), R(c->index)});
    EXPECT_NE(errors.Take().find("Creating a cycle in the parent relation."), std::string::npos);
    EXPECT_EQ(a->parentIndex, -1);
    Call("object_set_parent", {R(b->index), R(77)});
    EXPECT_NE(errors.Take().find("Setting a non-existing parent."), std::string::npos);
    EXPECT_EQ(b->parentIndex, a->index);

    // The per-event lists follow every change of parent, also to none.
    SetEvent(a, EVENT_STEP, 0, 0);
    // Built once by hand. The counts after each later object_set_parent are right without another
    // call here, so changing a parent has to bring the lists up to date itself.
    ObjectLists_Build();
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 0).Count(), 3);  // a, and b and c through it
    Call("object_set_parent", {R(b->index), R(-1)});
    EXPECT_EQ(b->parentIndex, -1);
    // Only a is left: c had the step event through b, so cutting b off removes both.
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 0).Count(), 1);
    Call("object_set_parent", {R(b->index), R(a->index)});
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 0).Count(), 3);

    // Instances of a child join the with-descendants list of a new ancestor and leave the old one's.
    CInstance* child = Place(100001, c->index);
    // The instance belongs to c, yet it is counted two levels up, in a's list.
    EXPECT_EQ(a->instancesWithDescendants.Count(), 1);
    // The parent that changes is b's, not that of the instance's own object c. The instance must
    // still leave a's list, while it stays in b's.
    Call("object_set_parent", {R(b->index), R(-1)});
    EXPECT_EQ(a->instancesWithDescendants.Count(), 0);
    EXPECT_EQ(b->instancesWithDescendants.Count(), 1);
    (void)child;

    // Getters and setters of the template.
    Call("object_set_solid", {R(a->index), R(0.7)});
    Call("object_set_depth", {R(a->index), R(-20)});
    // This test makes no sprite 5; the index is stored and read back as given.
    Call("object_set_sprite", {R(a->index), R(5)});
    EXPECT_EQ(Call("object_get_solid", {R(a->index)}).Real(), 1.0);
    // Visible was not set here, so 1 is the value a new test object starts with.
    EXPECT_EQ(Call("object_get_visible", {R(a->index)}).Real(), 1.0);
    EXPECT_EQ(Call("object_get_depth", {R(a->index)}).Real(), -20.0);
    EXPECT_EQ(Call("object_get_sprite", {R(a->index)}).Real(), 5.0);
    Call("object_event_add", {R(0), R(0), R(0), R(0)});
    EXPECT_EQ(log.Text(), "object_event_add :: deprecated function\n");
    // The expected reports were taken right after the calls that caused them, so any text left
    // would come from a call that should have been silent.
    EXPECT_EQ(errors.Take(), "");
}

}  // namespace
