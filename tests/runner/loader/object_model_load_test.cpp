// An image whose general information sets the object-model flag: the loader builds
// the global environment while it reads the header and the "resource" object of
// asset names after the last chunk.
#include "game_data_test_support.h"

#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "runner/world/object/gc.h"
#include "script/js_global.h"
#include "script/js_object.h"

namespace gamedatatest {
namespace {

double ResourceIndex(const char* name) {
    const VariableNode* resource = Variable.GlobalObject->properties.FindByName("resource");
    if (resource == nullptr || resource->value.Kind() != KIND_OBJECT) return -100;
    const VariableNode* node = resource->value.obj->properties.FindByName(name);
    return node != nullptr && node->value.Kind() == KIND_REAL ? node->value.real : -1;
}

TEST_F(GameDataTest, TheObjectModelFlagBuildsTheGlobalEnvironment) {
    GameImageDesc desc = RichImage();
    desc.header.flags |= kHeaderFlagObjectModel;
    std::vector<uint8_t> image = BuildGameImage(desc);
    ASSERT_TRUE(LoadBoth(image)) << GameData_LastError();
    EXPECT_TRUE(Variable.ObjectModelEnabled);
    ASSERT_NE(Variable.GlobalObject, nullptr);
    const VariableNode* qx = Variable.GlobalObject->properties.FindByName("qx");
    ASSERT_NE(qx, nullptr);
    EXPECT_EQ(qx->value.obj, JS.BuiltinsObject);
    EXPECT_EQ(ResourceIndex("obj_ship"), 0);
    EXPECT_EQ(ResourceIndex("rm_stage"), 1);
    EXPECT_EQ(ResourceIndex("spr_alien"), 2);
    EXPECT_EQ(ResourceIndex("scr_move_tail"), 1);
    // The game's end takes the object model with it, so a game chained after this
    // one starts without it.
    Variable.GlobalObject->properties.Clear();
    Variable.GlobalObject->outerScope = nullptr;
    GC_Collect();
    Runner_FreeModules();
    ObjectPool_Free();
    EXPECT_FALSE(Variable.ObjectModelEnabled);
    JS.BuiltinsObject = nullptr;

    // Without the flag nothing of it is made.
    GameData_Free();
    std::vector<uint8_t> plain = BuildGameImage(RichImage());
    ASSERT_TRUE(LoadBoth(plain)) << GameData_LastError();
    EXPECT_FALSE(Variable.ObjectModelEnabled);
    EXPECT_EQ(Variable.GlobalObject->properties.FindByName("qx"), nullptr);
}

}  // namespace
}  // namespace gamedatatest
