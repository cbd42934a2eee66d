// ds_map_secure_save and ds_map_secure_load: round trips of nested maps and
// lists, files bound to the machine id, damaged files.
#include <cctype>
#include <string>

#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_secure_map.h"
#include "data/json/json_convert.h"
#include "data/machine_id.h"
#include "support/file_test_support.h"

namespace filetest {
namespace secure_map_test {

// Calls the two builtins directly with script values and compares maps by their JSON text, which
// covers nested content as well. The id path points at one of two id files or at a missing one, so
// one saved file can be read as the same machine, as another, or as one without an id. A saved
// file is 80 lowercase hex characters followed by base64 text, and the tests damage each part. A
// load answers a map index that the test must destroy, or -1.
class SecureMapTest : public FileTest {
protected:
    void SetUp() override {
        DS.Maps.Allocate();  // the tables exist from here on
        DS.Lists.Allocate();
        FileTest::SetUp();
        machineA_ = (root_ / "machine-a").string();
        machineB_ = (root_ / "machine-b").string();
        noMachine_ = (root_ / "no-such-id").string();
        WriteFile(machineA_, "0123456789abcdef0123456789abcdef\n");
        WriteFile(machineB_, "fedcba9876543210fedcba9876543210\n");
        OS_SetMachineIdPath(machineA_.c_str());
    }
    void TearDown() override {
        // The hook still points into one of the fixture's strings, so it is cleared before they
        // are destroyed.
        OS_SetMachineIdPath(nullptr);
        FileTest::TearDown();
    }

    // Any name other than "save" runs the load. The values in args live until the caller's full
    // expression ends, so they outlast the call.
    static Value Secure(const char* name, std::initializer_list<Value> args) {
        Value result;
        std::vector<ScriptValue> values;
        for (const Value& a : args) values.push_back(a.v);
        auto function = std::string(name) == "save" ? F_DsMapSecureSave : F_DsMapSecureLoad;
        function(result.v, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return result;
    }
    static std::string Json(int32_t map) {
        char* text = JSON_EncodeMap(map);
        std::string out = text != nullptr ? text : "<none>";
        MEM_FREE(text);
        return out;
    }
    // A map with a string, a real and a nested list holding a nested map.
    static int32_t Sample() {
        // Only the outer index is returned, and the list and inner map are reachable through it
        // alone, so callers destroy just that one.
        const int32_t map = DS_MapCreate();
        DS_MapAddString(map, "name", "Ada \"the\" first");
        DS_MapAddReal(map, "level", 12.5);
        const int32_t list = DS_ListCreate();
        const ScriptValue three = ScriptValue::Real(3);
        DS.Lists.Get(list)->Add(&three);
        const int32_t inner = DS_MapCreate();
        DS_MapAddReal(inner, "deep", 1);
        DS_ListAddMap(list, inner);
        DS_MapAddList(map, "items", list);
        return map;
    }

    // Counts the entries in use rather than the table's length, since the table keeps null entries
    // for free indexes.
    static int32_t LiveMaps() {
        int32_t live = 0;
        for (int32_t i = 0; i < DS.Maps.Count(); ++i) live += DS.Maps.Entries()[i] != nullptr ? 1 : 0;
        return live;
    }

    // The id files (the hook keeps the pointer, so they live as long as the test).
    std::string machineA_, machineB_, noMachine_;
};

TEST_F(SecureMapTest, SaveAndLoadRoundTripNestedMapsAndLists) {
    const int32_t map = Sample();
    EXPECT_EQ(Secure("save", {map, "progress.dat"}).Real(), 0);
    const std::string file = ReadFile(save_ / "progress.dat");
    const std::string json = Json(map);
    // The payload is the JSON plus its zero byte in base64, four characters for each started group
    // of three bytes. "{ }" has 3 + 1 = 4 bytes, so (4 + 2) / 3 = 2 groups and 8 characters.
    ASSERT_EQ(file.size(), 80 + 4 * ((json.size() + 1 + 2) / 3));
    for (size_t i = 0; i < 80; ++i) {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(file[i])) && !std::isupper(file[i])) << i;
    }
    const auto loaded = static_cast<int32_t>(Secure("load", {"progress.dat"}).Real());
    ASSERT_GE(loaded, 0);
    // The saved map is still alive, so the loaded one must have an index of its own.
    EXPECT_NE(loaded, map);
    EXPECT_EQ(Json(loaded), json);
    DS_MapDestroy(loaded);
    DS_MapDestroy(map);
}

TEST_F(SecureMapTest, AnotherMachineOrAnyChangedCheckByteGivesMinusOne) {
    const int32_t map = Sample();
    Secure("save", {map, "p.dat"});
    DS_MapDestroy(map);
    const std::string file = ReadFile(save_ / "p.dat");

    OS_SetMachineIdPath(machineB_.c_str());
    EXPECT_EQ(Secure("load", {"p.dat"}).Real(), -1);
    OS_SetMachineIdPath(noMachine_.c_str());  // a machine without an id
    EXPECT_EQ(Secure("load", {"p.dat"}).Real(), -1);
    // Back to the saving machine, so that the failures below come from the damage and not from the
    // id.
    OS_SetMachineIdPath(machineA_.c_str());

    for (size_t i = 0; i < 80; ++i) {
        std::string damaged = file;
        // The new character always differs from the old one and is still a hex digit, so the check
        // must notice the value, not the format.
        damaged[i] = damaged[i] == '0' ? '1' : '0';
        WriteFile(save_ / "p.dat", damaged);
        EXPECT_EQ(Secure("load", {"p.dat"}).Real(), -1) << "check byte " << i;
    }
    // A changed base64 byte gives a map or -1, never a crash.
    for (size_t i = 80; i < file.size(); ++i) {
        std::string damaged = file;
        // Flipping the lowest bit turns 'B' into 'C', still base64, but 'A' into '@', which is
        // not, so both kinds of damage occur.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        WriteFile(save_ / "p.dat", damaged);
        const auto loaded = static_cast<int32_t>(Secure("load", {"p.dat"}).Real());
        if (loaded >= 0) DS_MapDestroy(loaded);
    }
    // Nothing at all, a check text one character short, and a whole check text with no payload.
    for (const std::string& cut : {std::string(), file.substr(0, 79), file.substr(0, 80)}) {
        WriteFile(save_ / "p.dat", cut);
        EXPECT_EQ(Secure("load", {"p.dat"}).Real(), -1) << cut.size();
    }
    const int32_t live = LiveMaps();
    EXPECT_EQ(Secure("load", {"missing.dat"}).Real(), -1);
    EXPECT_EQ(LiveMaps(), live) << "a failed load makes no map";
}

TEST_F(SecureMapTest, ADeadMapSavesTheEmptyObjectAndAMachineWithoutAnIdStillRoundTrips) {
    OS_SetMachineIdPath(noMachine_.c_str());
    // No map has index 4242, yet the save still answers 0 and writes a file.
    EXPECT_EQ(Secure("save", {4242, "empty.dat"}).Real(), 0);
    const std::string file = ReadFile(save_ / "empty.dat");
    EXPECT_EQ(file.substr(80), "eyB9AA==");  // "{ }" and its zero byte
    const auto loaded = static_cast<int32_t>(Secure("load", {"empty.dat"}).Real());
    ASSERT_GE(loaded, 0);
    EXPECT_TRUE(DS_GetMap(loaded)->Empty());
    DS_MapDestroy(loaded);
    OS_SetMachineIdPath(machineA_.c_str());
    // A file saved without an id is bound too: it does not load once the machine has one.
    EXPECT_EQ(Secure("load", {"empty.dat"}).Real(), -1);
}

TEST_F(SecureMapTest, TheCheckTextDependsOnTheMachineAndNeverHoldsItsId) {
    char* a = SecureSave_MakeCheckText();
    OS_SetMachineIdPath(machineB_.c_str());
    char* b = SecureSave_MakeCheckText();
    EXPECT_EQ(std::strlen(a), 80u);
    EXPECT_STRNE(a, b);
    // The id is this half repeated, so the search would find either half.
    EXPECT_EQ(std::string(a).find("0123456789abcdef"), std::string::npos);
    // The id path still names machine B, so only the text made for B passes.
    EXPECT_TRUE(SecureSave_CheckText(b));
    EXPECT_FALSE(SecureSave_CheckText(a));
    MEM_FREE(a);
    MEM_FREE(b);
}

}  // namespace secure_map_test
}  // namespace filetest
