/*
 * Exercises the operating system queries, both as C++ functions and as script builtins found by
 * name in the function table. Where an answer would depend on the machine, a test replaces its
 * source: environment variables through a scoped guard, uname through a fake function, the adapter
 * list through a fake GpuSystem, and the machine-id file through a path setter. The uname and
 * machine-id replacements hold for the whole process until null is passed to their setters, so the
 * code that installs one also removes it. Expected digests come from MD5_Hex, SHA1_Hex, OpenSSL or
 * fixed text.
 */
#include "services/os_queries.h"
#include "data/machine_id.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/digest.h"
#include "data/ds/ds_map.h"
#include "platform/gpu/gpu.h"
#include "services/os_functions.h"

namespace os_queries_test {

namespace fs = std::filesystem;

// Sets an environment variable for a scope (unset when value is null).
class ScopedEnv {
public:
    // The old value is copied into a std::string before the change, because the pointer from
    // getenv may not survive setenv. old_ stays without a value if the variable was unset, which
    // keeps "unset" apart from "set to empty".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Nested guards on one variable unwind in reverse order, so each puts back what the guard
    // outside it had set.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Borrowed, not copied: the name must outlive the guard, as the string literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

// Answers a marker for a missing or non-string value, so a failed comparison prints what was
// wrong. The kind is masked first, so bits outside KIND_MASK do not affect the check.
std::string TextOf(const ScriptValue* value) {
    if (value == nullptr) return "<missing>";
    if ((value->kind & KIND_MASK) != KIND_STRING) return "<not a string>";
    const char* text = ScriptValue_GetString(value);
    return text != nullptr ? text : "";
}

// Takes ownership of text: the copy is made before MEM_FREE, and the caller must not use the
// pointer again. It must not be null, since std::string cannot be built from null.
std::string TakeText(char* text) {
    std::string copy = text;
    MEM_FREE(text);
    return copy;
}

BuiltinFunction Builtin(const char* name) {
    for (int32_t i = 0; i < kOsQueryFunctionCount; ++i) {
        if (std::strcmp(kOsQueryFunctions[i].name, name) == 0) return kOsQueryFunctions[i].function;
    }
    // ADD_FAILURE records the failure without returning; the fatal ASSERT macros work only in
    // functions that return void.
    ADD_FAILURE() << "no builtin " << name;
    return nullptr;
}

// Runs a builtin with one string argument. The answer is copied into a std::string before both
// script values are freed, so the returned text does not depend on their memory.
std::string CallText(const char* name, const char* argument) {
    ScriptValue arg = ScriptValue::Undefined();
    ScriptValue_SetString(&arg, argument);
    ScriptValue result = ScriptValue::Undefined();
    Builtin(name)(result, nullptr, nullptr, 1, &arg);
    std::string text = TextOf(&result);
    ScriptValue_Free(&result);
    ScriptValue_Free(&arg);
    return text;
}

std::string Md5Of(const void* bytes, size_t length) {
    // 32 hex digits and the terminating zero.
    char hex[33];
    MD5_Hex(bytes, length, hex);
    return hex;
}

// The table covers more than cutting at the underscore. Some codes are folded into another, such
// as sr and bs into hr, or hsb into dsb. An unlisted or malformed code gives "--", while C, POSIX
// and an empty locale count as English.
TEST(OsQueriesTest, LanguageOfLocaleTable) {
    struct Case {
        const char* locale;
        const char* language;
    } cases[] = {
        {"da_DK.UTF-8", "da"},
        {"de_CH.UTF-8", "de"},
        {"de", "de"},
        {"en_GB@euro", "en"},
        {"sr_RS", "hr"},
        {"bs_BA.UTF-8", "hr"},
        {"nb_NO.UTF-8", "no"},
        {"hsb_DE", "dsb"},
        {"dsb_DE", "dsb"},
        {"km_KH", "kh"},
        {"ca_ES", "ca"},
        {"fa_IR.UTF-8", "--"},
        {"xx_YY", "--"},
        {"C", "en"},
        {"C.UTF-8", "en"},
        {"POSIX", "en"},
        {"", "en"},
        {"fil_PH", "fil"},
        {"D_E", "--"},
        {"toolongcode_X", "--"},
    };
    for (const Case& c : cases) EXPECT_STREQ(OS_LanguageOfLocale(c.locale), c.language) << c.locale;
}

// The variables are added from weakest to strongest: LANG alone gives de, LC_MESSAGES overrides it
// with da, and LC_ALL overrides both with ja. The two stronger ones are unset first, so the
// settings of the machine running the test cannot hide LANG.
TEST(OsQueriesTest, LanguageAndRegionFromTheLocaleVariables) {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", "de_CH.UTF-8");
    EXPECT_STREQ(OS_GetLanguage(), "de");
    EXPECT_EQ(TakeText(OS_GetRegion()), "CH");
    EXPECT_EQ(CallText("os_get_language", ""), "de");
    {
        ScopedEnv messagesSet("LC_MESSAGES", "da_DK.UTF-8");
        EXPECT_STREQ(OS_GetLanguage(), "da");
        ScopedEnv allSet("LC_ALL", "ja_JP.UTF-8");
        EXPECT_STREQ(OS_GetLanguage(), "ja");
        EXPECT_EQ(TakeText(OS_GetRegion()), "JP");
    }
    // The inner guards have ended by now, so LANG decides again. This guard saved "de_CH.UTF-8"
    // and restores it before the outer one restores the original value.
    ScopedEnv empty("LANG", "");
    EXPECT_STREQ(OS_GetLanguage(), "en");
}

// A region may be digits, as in es_419. One that is absent or too long gives an empty text, yet
// plain "C" answers US.
TEST(OsQueriesTest, RegionOfLocale) {
    struct Case {
        const char* locale;
        const char* region;
    } cases[] = {
        {"de_CH.UTF-8", "CH"}, {"en_US@euro", "US"},    {"pt_BR", "BR"},    {"de", ""},
        {"C", "US"},           {"es_419.UTF-8", "419"}, {"en_TOOLONG", ""},
    };
    for (const Case& c : cases) {
        char region[10];
        // Filling the buffer with 'x' exposes a missing terminator: an empty answer passes only if
        // a zero byte was really written.
        std::memset(region, 'x', sizeof region);
        OS_RegionOfLocale(c.locale, region, sizeof region);
        EXPECT_STREQ(region, c.region) << c.locale;
    }
}

// Read by FakeUname, whose signature has no room for a context argument. Null makes the fake call
// fail.
const char* g_release = nullptr;
int FakeUname(struct utsname* name) {
    if (g_release == nullptr) return -1;
    std::snprintf(name->release, sizeof name->release, "%s", g_release);
    return 0;
}

// The version is major * 65536 + minor, so "5.15.0" gives 327695 and whatever follows the minor
// number is ignored. A release without a minor number, without digits, or from a failing uname
// gives -1.
TEST(OsQueriesTest, VersionFromUname) {
    OS_SetUnameSource(FakeUname);
    struct Case {
        const char* release;
        double version;
    } cases[] = {
        {"6.1.0-13-amd64", 6 * 65536 + 1},
        {"5.15.0", 5 * 65536 + 15},
        {"6.7", 6 * 65536 + 7},
        {"6", -1},
        {"linux", -1},
        {nullptr, -1},
    };
    for (const Case& c : cases) {
        g_release = c.release;
        EXPECT_EQ(OS_GetVersion(), c.version) << (c.release != nullptr ? c.release : "(uname fails)");
    }
    // Null brings back the real uname and has to come before the next check, which would otherwise
    // still read the fake's null release and get -1.
    OS_SetUnameSource(nullptr);
    EXPECT_GT(OS_GetVersion(), 65536);  // the real kernel's
}

TEST(OsQueriesTest, DensityIsFixedAndNetworkIsABoolean) {
    EXPECT_EQ(Display_GetDpiX(), 96);
    EXPECT_EQ(Display_GetDpiY(), 96);
    // Whether the machine is online is unknown here, so only the range of the answer is checked.
    const int32_t online = OS_IsNetworkConnected();
    EXPECT_TRUE(online == 0 || online == 1);
}

TEST(OsQueriesTest, DigestsOfUtf8AndUtf16Text) {
    char md5[33];
    char sha1[41];
    OS_Md5StringUtf8("abc", md5);
    EXPECT_STREQ(md5, "900150983cd24fb0d6963f7d28e17f72");
    OS_Sha1StringUtf8("abc", sha1);
    EXPECT_STREQ(sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Low byte first, with no byte order mark and no terminating zero: the digest covers exactly
    // six bytes for three characters.
    const uint8_t abcUnits[] = {0x61, 0, 0x62, 0, 0x63, 0};
    OS_Md5StringUnicode("abc", md5);
    EXPECT_EQ(md5, Md5Of(abcUnits, sizeof abcUnits));
    // "é€" is two units: E9 00 and AC 20.
    const uint8_t wideUnits[] = {0xE9, 0x00, 0xAC, 0x20};
    OS_Md5StringUnicode("\xC3\xA9\xE2\x82\xAC", md5);
    EXPECT_EQ(md5, Md5Of(wideUnits, sizeof wideUnits));
    char expected[41];
    SHA1_Hex(abcUnits, sizeof abcUnits, expected);
    OS_Sha1StringUnicode("abc", sha1);
    EXPECT_STREQ(sha1, expected);
    // A long text crosses the conversion's pieces.
    std::string longText(1000, 'q');
    std::string units;
    // The braces build a two-character string, the letter and a zero byte, so 1000 letters become
    // 2000 bytes of UTF-16.
    for (char c : longText) units += std::string{c, '\0'};
    OS_Md5StringUnicode(longText.c_str(), md5);
    EXPECT_EQ(md5, Md5Of(units.data(), units.size()));
    EXPECT_EQ(CallText("md5_string_unicode", "abc"), Md5Of(abcUnits, sizeof abcUnits));
    // Empty text still has a digest, unlike a missing file, which answers an empty string further
    // down.
    EXPECT_EQ(CallText("sha1_string_utf8", ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(OsQueriesTest, Base64Builtins) {
    EXPECT_EQ(CallText("base64_encode", "hello"), "aGVsbG8=");
    EXPECT_EQ(CallText("base64_encode", ""), "");
    // Lengths of zero to three bytes meet each padding case of base64, and the last text adds
    // bytes above 0x7F.
    for (const char* text : {"", "a", "ab", "abc", "Quasivex \xE2\x82\xAC"}) {
        EXPECT_EQ(CallText("base64_decode", CallText("base64_encode", text).c_str()), text);
    }
    EXPECT_EQ(CallText("base64_decode", "YQBi"), "a");  // "a\0b" is cut at the zero byte
    // Decoding stops at the first character outside the alphabet: "aGVs" gives "hel" and the rest
    // is dropped. Skipping the mark instead would have given "hello".
    EXPECT_EQ(CallText("base64_decode", "aGVs!bG8="), "hel");
}

TEST(OsQueriesTest, FileDigestsPreferTheSaveArea) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/velmor_os_digest_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root(tmpl);
    fs::create_directories(root / "game");
    ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").c_str());
    LoadSave_SetGameFolder((root / "game").c_str());
    LoadSave_SetGameName("DigestGame");
    std::ofstream(root / "game" / "both.txt") << "game copy";
    std::ofstream(root / "game" / "game.txt") << "only in the game";
    fs::create_directories(root / "xdg" / "DigestGame");
    std::string big(5000, 'z');  // more than two pieces
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a digest reads it.
    std::ofstream(root / "xdg" / "DigestGame" / "both.txt") << big;

    char md5[33];
    OS_Md5File("both.txt", md5);
    // both.txt exists in both places with different contents, so the digest tells which copy was
    // read.
    EXPECT_EQ(md5, Md5Of(big.data(), big.size()));
    OS_Md5File("game.txt", md5);
    EXPECT_EQ(md5, Md5Of("only in the game", 16));
    OS_Md5File("missing.txt", md5);
    // A missing file leaves an empty string in the buffer, not the digest of no bytes.
    EXPECT_STREQ(md5, "");
    char sha1[41];
    char expected[41];
    SHA1_Hex(big.data(), big.size(), expected);
    OS_Sha1File("both.txt", sha1);
    EXPECT_STREQ(sha1, expected);
    EXPECT_EQ(CallText("sha1_file", "missing.txt"), "");
    fs::remove_all(root);
}

// Two adapters with fixed identifiers.
class FakeSystem final : public GpuSystem {
public:
    uint32_t AdapterCount() override { return 2; }
    // Each driver text holds an OpenGL version ahead of the driver's own, so the map test shows
    // which of the two is taken.
    GpuResult GetAdapterIdentifier(uint32_t adapter, GpuAdapterIdentifier* identifier) override {
        *identifier = GpuAdapterIdentifier{};
        std::snprintf(identifier->driver, sizeof identifier->driver, "%s",
                      adapter == 0 ? "OpenGL 4.5 (Core Profile) Mesa 23.2.1-1" : "OpenGL 4.6.0 NVIDIA 535.54.03");
        std::snprintf(identifier->description, sizeof identifier->description, "GPU %u", adapter);
        std::snprintf(identifier->deviceName, sizeof identifier->deviceName, "DISPLAY%u", adapter + 1);
        return GpuResult::Ok;
    }
    // This and the remaining queries refuse. The adapter map is still filled, so it does not
    // depend on a display mode or on device capabilities.
    GpuResult GetAdapterDisplayMode(uint32_t, GpuDisplayMode*) override { return GpuResult::NotAvailable; }
    uint32_t AdapterModeCount(uint32_t) override { return 0; }
    GpuResult EnumAdapterModes(uint32_t, uint32_t, GpuDisplayMode*) override { return GpuResult::InvalidCall; }
    GpuResult GetDeviceCaps(uint32_t, GpuCaps*) override { return GpuResult::InvalidCall; }
    GpuResult CheckDeviceMultiSampleType(uint32_t, bool, uint32_t) override { return GpuResult::InvalidCall; }
    GpuResult CreateDevice(uint32_t, uint32_t, const GpuPresentParams&, GpuDevice**) override {
        return GpuResult::InvalidCall;
    }
    const char* Name() const override { return "fake"; }
};

// The key is needed only for the search and is freed at once. The result points into the map's own
// pair, so it must not be used after the map is destroyed. A missing key gives null, which TextOf
// turns into a marker.
const ScriptValue* MapValue(CDS_Map* map, const char* key) {
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_NewString(&k, key);
    MapPair* pair = map->Find(&k);
    ScriptValue_Free(&k);
    return pair != nullptr ? &pair->value : nullptr;
}

TEST(OsQueriesTest, AdapterMap) {
    FakeSystem system;
    const int32_t index = OS_GetInfoOf(&system);
    CDS_Map* map = DS_GetMap(index);
    ASSERT_NE(map, nullptr);
    // Five entries for each of the two adapters: name, device name, both halves of the driver
    // version, and the identifier.
    EXPECT_EQ(map->Size(), 10);
    EXPECT_EQ(TextOf(MapValue(map, "video_adapter_0_name")), "GPU 0");
    EXPECT_EQ(TextOf(MapValue(map, "video_adapter_1_device_name")), "DISPLAY2");
    // Mesa 23.2.1-1 splits into high 23 * 65536 + 2 = 1507330 and low 1 * 65536 + 0 = 65536. The
    // number after the hyphen is not a fourth part.
    EXPECT_EQ(MapValue(map, "video_adapter_0_driver_version_high")->real, 23 * 65536 + 2);
    EXPECT_EQ(MapValue(map, "video_adapter_0_driver_version_low")->real, 1 * 65536 + 0);
    EXPECT_EQ(MapValue(map, "video_adapter_1_driver_version_high")->real, 535 * 65536 + 54);
    EXPECT_EQ(MapValue(map, "video_adapter_1_driver_version_low")->real, 3 * 65536);
    // Copied as text, because the map that holds the value is destroyed before the later
    // comparison.
    const std::string guid0 = TextOf(MapValue(map, "video_adapter_0_device_identifier"));
    const std::string guid1 = TextOf(MapValue(map, "video_adapter_1_device_identifier"));
    EXPECT_EQ(guid0.size(), 38u);
    EXPECT_EQ(guid0.front(), '{');
    EXPECT_NE(guid0, guid1);
    DS_MapDestroy(index);
    // The same adapter gives the same identifier every time.
    const int32_t again = OS_GetInfoOf(&system);
    EXPECT_EQ(TextOf(MapValue(DS_GetMap(again), "video_adapter_0_device_identifier")), guid0);
    DS_MapDestroy(again);

    // Without a system the answer is still a valid map index, which the caller has to destroy as
    // usual.
    const int32_t none = OS_GetInfoOf(nullptr);
    EXPECT_EQ(DS_GetMap(none)->Size(), 0);
    DS_MapDestroy(none);
}

TEST(OsQueriesTest, AdapterMapOfTheDisplaysWithoutADevice) {
    // The test needs a process with no current system; one left over from elsewhere would be
    // described instead of the displays.
    ASSERT_EQ(Gpu_CurrentSystem(), nullptr);
    const int32_t index = OS_GetInfo();
    CDS_Map* map = DS_GetMap(index);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 5);  // one virtual display without SDL video
    EXPECT_EQ(TextOf(MapValue(map, "video_adapter_0_name")), "Recording device");
    DS_MapDestroy(index);
    // Creating the system makes it the current one, and deleting it clears that again, so nothing
    // is left for later tests.
    GpuSystem* system = Gpu_CreateRecordingSystem();
    EXPECT_EQ(Gpu_CurrentSystem(), system);
    delete system;
    EXPECT_EQ(Gpu_CurrentSystem(), nullptr);
}

// Up to four numbers are packed into 16 bits each, the first one highest, and absent ones are
// zero. A version after the OpenGL one is preferred; text without a version gives 0. A fifth
// number is dropped, and 99999 is held at 65535 so that it cannot spill into a neighbouring field.
TEST(OsQueriesTest, DriverVersionsAndGuidText) {
    EXPECT_EQ(OS_DriverVersionOfText("OpenGL 4.5 (Core Profile) Mesa 23.2.1-1ubuntu3"),
              (23ull << 48) | (2ull << 32) | (1ull << 16));
    EXPECT_EQ(OS_DriverVersionOfText("OpenGL 3.3"), (3ull << 48) | (3ull << 32));
    EXPECT_EQ(OS_DriverVersionOfText("velmor recording"), 0u);
    EXPECT_EQ(OS_DriverVersionOfText("OpenGL 4.6 X 1.2.3.4.5"), (1ull << 48) | (2ull << 32) | (3ull << 16) | 4);
    EXPECT_EQ(OS_DriverVersionOfText("OpenGL 4.6 X 99999.1"), (0xFFFFull << 48) | (1ull << 32));
    uint8_t id[16];
    for (int i = 0; i < 16; ++i) id[i] = static_cast<uint8_t>(i);
    char text[39];
    // The first three groups are read as little-endian numbers, so bytes 00 01 02 03 print as
    // 03020100. The last eight bytes keep their order.
    OS_FormatGuid(id, text);
    EXPECT_STREQ(text, "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
}

class MachineIdTest : public ::testing::Test {
protected:
    // Only the directory is made here. Each test writes the file itself, or leaves it out.
    void SetUp() override {
        char tmpl[] = "/tmp/velmor_machine_id_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        path_ = (root_ / "machine-id").string();
        OS_SetMachineIdPath(path_.c_str());
    }
    // GoogleTest calls this even after a fatal failure in the test body, so the replaced path
    // never reaches the next test.
    void TearDown() override {
        OS_SetMachineIdPath(nullptr);
        fs::remove_all(root_);
    }
    // Replaces the whole file and closes it before returning, so the next query sees only the new
    // text.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }

    fs::path root_;
    // Kept as a member so that the pointer handed to OS_SetMachineIdPath stays valid until
    // TearDown.
    std::string path_;
};

TEST_F(MachineIdTest, StableKeyedAndNeverTheRawId) {
    const std::string raw = "0123456789abcdef0123456789abcdef";
    Write(raw + "\n");
    const std::string first = TakeText(OS_GetMachineGuid());
    EXPECT_EQ(first, TakeText(OS_GetMachineGuid()));
    EXPECT_EQ(first.size(), 36u);
    // Position 14 follows two groups and two hyphens (8 + 1 + 4 + 1) and holds the UUID's version
    // digit.
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(first, raw);
    // The hyphens are taken out first, since one could split a run of raw digits and hide it from
    // the search.
    std::string bare;
    for (char c : first) {
        if (c != '-') bare += c;
    }
    EXPECT_EQ(bare.find(raw.substr(0, 8)), std::string::npos);
    EXPECT_EQ(bare.find(raw.substr(16, 8)), std::string::npos);

    Write(raw);  // no newline: the same id
    EXPECT_EQ(TakeText(OS_GetMachineGuid()), first);
    // Only the last digit differs, which must be enough to change the answer.
    Write("0123456789abcdef0123456789abcdee\n");
    EXPECT_NE(TakeText(OS_GetMachineGuid()), first);
}

// The derivation is pinned: secure saves are bound to the answer, so it must not
// change between versions. HMAC-SHA-1 keyed with the 16 machine-id bytes over this
// program's key, computed here with OpenSSL, its first 16 bytes as a UUID v4.
TEST_F(MachineIdTest, TheDerivationIsAKeyedHashOfTheMachineId) {
    const uint8_t programKey[16] = {0x5e, 0x1f, 0x9a, 0x03, 0xc7, 0x42, 0x4d, 0xb8,
                                    0x91, 0x6c, 0x2e, 0xd0, 0x7a, 0x35, 0xf4, 0x8b};
    // The bytes follow the text from left to right, two digits each, and upper-case digits are
    // accepted: "FE" becomes 0xfe.
    const uint8_t machine[16] = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    Write("FEDCBA9876543210 0123456789abcdef\n");
    EXPECT_EQ(TakeText(OS_GetMachineGuid()), "NOT SUPPORTED");  // not 32 digits
    Write("FEDCBA98765432100123456789abcdef\n");
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_NE(HMAC(EVP_sha1(), machine, sizeof machine, programKey, sizeof programKey, mac, &length), nullptr);
    ASSERT_EQ(length, 20u);
    // Sets the version and variant bits of a UUID while keeping the others: 0xB7 would become 0x47
    // in byte 6, and 0xFF would become 0xBF in byte 8. Bytes 16 to 19 of the hash are not used.
    mac[6] = static_cast<uint8_t>((mac[6] & 0x0F) | 0x40);
    mac[8] = static_cast<uint8_t>((mac[8] & 0x3F) | 0x80);
    char expected[37];
    std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10], mac[11],
                  mac[12], mac[13], mac[14], mac[15]);
    EXPECT_EQ(TakeText(OS_GetMachineGuid()), expected);
}

// The texts fail for different reasons: empty, too short, a character that is not a hex digit, all
// zeros, and extra text after the newline. One trailing newline alone is accepted, as the tests
// above show.
TEST_F(MachineIdTest, MissingOrDamagedIdsAreNotSupported) {
    for (const char* text : {"", "0123", "0123456789abcdef0123456789abcdeg\n", "00000000000000000000000000000000\n",
                             "0123456789abcdef0123456789abcdef\nextra"}) {
        Write(text);
        EXPECT_EQ(TakeText(OS_GetMachineGuid()), "NOT SUPPORTED") << text;
    }
    fs::remove(path_);
    EXPECT_EQ(TakeText(OS_GetMachineGuid()), "NOT SUPPORTED");
}

}  // namespace os_queries_test
