// The registration of the asset builtins and the look-ups by name.
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "runner/assets/asset_support.h"
#include "runner/loader/game_data.h"

using namespace asset_builtins;

// It has external linkage because tables in other units bind it too: background_add_background is
// one row that does.
void Asset_Unsupported(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    SetReal(result, -1.0);
    LogConsole->Output("unsupported function\n");
}

namespace {

// The answer starts as -1 and is what a null name gives. The old contents of result are freed just
// before the overwrite, since a plain assignment is no place to release them.
ASSET_BUILTIN(F_AssetGetIndex) {
    const char* name = ZQGS(args, 0);
    ScriptValue found = ScriptValue::Real(-1.0);
    if (name != nullptr) Constant_Resolve(name, &found);
    ScriptValue_Free(&result);
    result = found;
}

// The kinds asset_get_type answers, in the order it asks their tables.
struct TypedKind {
    ConstantAssetKind table;
    int32_t type;
};
// The order settles a name found in two tables: one that is both an object and a sprite answers 0.
// Sound and Audio share the answer 2.
constexpr TypedKind kTypeOrder[] = {
    {ConstantAssetKind::Object, 0}, {ConstantAssetKind::Sprite, 1},     {ConstantAssetKind::Sound, 2},
    {ConstantAssetKind::Audio, 2},  {ConstantAssetKind::Background, 4}, {ConstantAssetKind::Path, 5},
    {ConstantAssetKind::Font, 7},   {ConstantAssetKind::Timeline, 8},   {ConstantAssetKind::Script, 6},
    {ConstantAssetKind::Room, 3},
};

ASSET_BUILTIN(F_AssetGetType) {
    const char* name = ZQGS(args, 0);
    int32_t type = -1;
    for (const TypedKind& kind : kTypeOrder) {
        const ConstantAssetLookup lookup = Constant_AssetLookup(kind.table);
        // A kind may have no look-up registered, and is then skipped. Index 0 is a valid asset,
        // hence the test for 0 or more.
        if (name != nullptr && lookup != nullptr && lookup(name) >= 0) {
            type = kind.type;
            break;
        }
    }
    SetReal(result, type);
}

const AssetFunctionDef kLookupFunctions[] = {
    {"asset_get_index", F_AssetGetIndex, 1, 1},
    {"asset_get_type", F_AssetGetType, 1, 1},
};

}  // namespace

AssetFunctionList AssetFunctions_Lookup() { return AssetFunctions_List(kLookupFunctions); }

const AssetFamily kAssetFamilies[10] = {AssetFunctions_Sprites,   AssetFunctions_Backgrounds, AssetFunctions_Sounds,
                                        AssetFunctions_Fonts,     AssetFunctions_Scripts,     AssetFunctions_Paths,
                                        AssetFunctions_Timelines, AssetFunctions_Objects,     AssetFunctions_Rooms,
                                        AssetFunctions_Lookup};

// The format is read once, here, so the game data's level must be known before this runs. At level
// 800 background_create_color is entered with 3 arguments, at 799 with 4.
void RegisterResourceFunctions() {
    const bool newer = GameData_CompatibilityLevel() >= 800;
    for (const AssetFamily family : kAssetFamilies) {
        const AssetFunctionList list = family();
        for (int32_t i = 0; i < list.count; ++i) {
            const AssetFunctionDef& def = list.defs[i];
            const int32_t count = newer ? def.newerCount : def.olderCount;
            // An absent form leaves the name out of the table: background_add_alpha is entered
            // below 800 only.
            if (count != ASSET_FORM_ABSENT) Function_Add(def.name, def.function, count);
        }
    }
}
