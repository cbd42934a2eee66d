/*
 * Answers questions about the machine from the locale variables, uname, the network interfaces and
 * the graphics adapters. Most of the work is done by functions that take their input as a
 * parameter (a locale name, a kernel release, a driver text, a GpuSystem), with thin wrappers that
 * fetch the real input and pass it on. OS_GetInfoOf joins the adapter helpers: it parses the
 * driver version, hashes and formats an identifier, and stores the lot in a new ds_map. The only
 * changeable state of its own is the replaceable uname function.
 */
#include "services/os_queries.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/value/value_string.h"
#include "data/digest.h"
#include "data/ds/ds_map.h"
#include "platform/gpu/gpu.h"

namespace {

// Primary language identifiers and their codes, first matching row wins (a
// second Catalan row and Upper Sorbian, which shares 46, never do).
struct LanguageRow {
    int32_t id;
    const char* code;
};
// Searched from the top both by code and by id, so the order of rows that share an id decides the
// answer: 46 gives "dsb" because that row stands before "hsb".
constexpr LanguageRow kLanguages[] = {
    {1, "ar"},    {2, "bg"},    {3, "ca"},    {3, "ca"},    {4, "zh"},    {5, "cs"},   {6, "da"},    {7, "de"},
    {8, "el"},    {9, "en"},    {10, "es"},   {11, "fi"},   {12, "fr"},   {13, "he"},  {14, "hu"},   {15, "is"},
    {16, "it"},   {17, "ja"},   {18, "ko"},   {19, "nl"},   {20, "no"},   {21, "pl"},  {22, "pt"},   {23, "rm"},
    {24, "ro"},   {25, "ru"},   {26, "hr"},   {27, "sk"},   {28, "sq"},   {29, "sv"},  {30, "th"},   {31, "tr"},
    {32, "ur"},   {33, "id"},   {34, "uk"},   {35, "be"},   {36, "sl"},   {37, "et"},  {38, "lv"},   {39, "lt"},
    {40, "tg"},   {42, "vi"},   {43, "hy"},   {44, "az"},   {45, "eu"},   {46, "dsb"}, {46, "hsb"},  {47, "mk"},
    {50, "tn"},   {52, "xh"},   {53, "zu"},   {54, "af"},   {55, "ka"},   {56, "fo"},  {57, "hi"},   {58, "mt"},
    {59, "smn"},  {60, "ga"},   {62, "ms"},   {63, "kk"},   {64, "ky"},   {65, "sw"},  {66, "tk"},   {67, "uz"},
    {68, "tt"},   {69, "bn"},   {70, "pa"},   {71, "gu"},   {72, "or"},   {73, "ta"},  {74, "te"},   {75, "kn"},
    {76, "ml"},   {77, "as"},   {78, "mr"},   {79, "sa"},   {80, "mn"},   {81, "bo"},  {82, "cy"},   {83, "kh"},
    {84, "lo"},   {86, "gl"},   {87, "kok"},  {90, "syr"},  {91, "si"},   {92, "chr"}, {93, "iu"},   {94, "am"},
    {95, "tzm"},  {97, "ne"},   {98, "fy"},   {99, "ps"},   {100, "fil"}, {101, "dv"}, {103, "ff"},  {104, "ha"},
    {106, "yo"},  {107, "quz"}, {108, "nso"}, {109, "ba"},  {110, "lb"},  {111, "kl"}, {112, "ig"},  {115, "ti"},
    {117, "haw"}, {120, "ii"},  {122, "arn"}, {124, "moh"}, {126, "br"},  {128, "ug"}, {129, "mi"},  {130, "oc"},
    {131, "co"},  {132, "gsw"}, {133, "sah"}, {134, "qut"}, {135, "rw"},  {136, "wo"}, {140, "prs"}, {146, "ku"},
};
// Catches a row lost or added by accident; a deliberate change of the table must change this
// number too.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 120);

// POSIX language codes that name a row under another code.
constexpr LanguageRow kLocaleAliases[] = {
    {20, "nb"}, {20, "nn"},  {26, "sr"},  {26, "bs"},  {83, "km"},  {100, "tl"}, {146, "ckb"},
    {59, "se"}, {59, "sma"}, {59, "smj"}, {59, "sms"}, {107, "qu"}, {13, "iw"},  {33, "in"},
};

// The "C." prefix takes in names such as "C.UTF-8". The comparison is case-sensitive, so "ca_ES"
// is not caught by it.
bool NoLocale(const char* locale) {
    return locale == nullptr || locale[0] == 0 || std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0 ||
           std::strcmp(locale, "POSIX") == 0;
}

int (*g_uname)(struct utsname*) = nullptr;

void AddReal(CDS_Map* map, const char* key, double value) { map->AddByName(key, value, nullptr); }

}  // namespace

const char* OS_LocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The text belongs to the environment, so the caller must not free it and should not keep
        // it across a change of the variables.
        if (value != nullptr && value[0] != 0) return value;
    }
    return "";
}

const char* OS_LanguageOfLocale(const char* locale) {
    if (NoLocale(locale)) return "en";
    char code[8];
    size_t length = 0;
    while (locale[length] != 0 && std::islower(static_cast<unsigned char>(locale[length]))) {
        // Seven letters and the terminator fill the buffer; an eighth letter ends the search with
        // "--".
        if (length + 1 >= sizeof code) return "--";
        code[length] = locale[length];
        ++length;
    }
    code[length] = 0;
    const char end = locale[length];
    // The letters must be followed by the end or by a separator. "de_CH.UTF-8" stops at '_' with
    // "de", while "de-CH" is refused for its '-'.
    if (length < 2 || (end != 0 && end != '_' && end != '.' && end != '@')) return "--";
    // The code is first turned into an id, from the aliases and then from the table, and the id
    // back into the code of its first row. So "sr" becomes 26 and answers "hr". An id still at -1
    // matches no row and falls through to "--".
    int32_t id = -1;
    for (const LanguageRow& alias : kLocaleAliases) {
        if (std::strcmp(alias.code, code) == 0) id = alias.id;
    }
    for (const LanguageRow& row : kLanguages) {
        if (id < 0 && std::strcmp(row.code, code) == 0) id = row.id;
    }
    for (const LanguageRow& row : kLanguages) {
        if (row.id == id) return row.code;
    }
    return "--";
}

const char* OS_GetLanguage() { return OS_LanguageOfLocale(OS_LocaleName()); }

void OS_RegionOfLocale(const char* locale, char* out, size_t capacity) {
    if (capacity == 0) return;
    // Set before any test, so the early returns below leave an empty text and not old bytes.
    out[0] = 0;
    if (NoLocale(locale)) {
        std::snprintf(out, capacity, "US");
        return;
    }
    const char* underscore = std::strchr(locale, '_');
    if (underscore == nullptr) return;
    // Two or three letters or digits pass, so "es_419" gives "419". In "zh_Hant_TW" the count
    // stops after "Han" and the next character is 't', which is no valid end, so the result stays
    // empty.
    size_t length = 0;
    const char* p = underscore + 1;
    while (std::isalnum(static_cast<unsigned char>(p[length])) && length < 3) ++length;
    const char end = p[length];
    if (length < 2 || (end != 0 && end != '.' && end != '@')) return;
    std::snprintf(out, capacity, "%.*s", static_cast<int>(length), p);
}

char* OS_GetRegion() {
    char region[10];
    OS_RegionOfLocale(OS_LocaleName(), region, sizeof region);
    return String_Dup(region);
}

int32_t OS_VersionOfRelease(const char* release) {
    // The digit is tested first because strtol would also accept leading spaces or a sign. The
    // same test is made on the character after the dot.
    if (release == nullptr || !std::isdigit(static_cast<unsigned char>(release[0]))) return -1;
    char* end = nullptr;
    const long major = std::strtol(release, &end, 10);
    if (*end != '.' || !std::isdigit(static_cast<unsigned char>(end[1]))) return -1;
    const long minor = std::strtol(end + 1, &end, 10);
    // The largest pair allowed, 32767 and 65535, gives 2147483647, the top of int32_t. A number
    // too long for strtol comes back as the largest long and is refused here as well.
    if (major > 32767 || minor > 65535) return -1;
    return static_cast<int32_t>(major * 65536 + minor);
}

double OS_GetVersion() {
    struct utsname name {};
    // A source set through OS_SetUnameSource takes the place of the system call and keeps its
    // convention: 0 for success, with the release filled in.
    if ((g_uname != nullptr ? g_uname(&name) : uname(&name)) != 0) return -1;
    return OS_VersionOfRelease(name.release);
}

void OS_SetUnameSource(int (*source)(struct utsname*)) { g_uname = source; }

// A fixed density; no display is asked.
int32_t Display_GetDpiX() { return 96; }
int32_t Display_GetDpiY() { return 96; }

int32_t OS_IsNetworkConnected() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int32_t connected = 0;
    // The list has one entry per address, so an interface may appear several times. The loop stops
    // through its condition and not by a return, so the list is freed below on this path too.
    for (const struct ifaddrs* entry = list; entry != nullptr && connected == 0; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // An entry may have no address at all, so the null test must stand before the family is
        // read.
        if (entry->ifa_addr == nullptr || (flags & IFF_LOOPBACK) != 0 || (flags & IFF_UP) == 0 ||
            (flags & IFF_RUNNING) == 0)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            connected = 1;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            // An interface gives itself a link-local address without any router or server, so one
            // proves no connection.
            if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) connected = 1;
        }
    }
    freeifaddrs(list);
    return connected;
}

uint64_t OS_DriverVersionOfText(const char* driver) {
    if (driver == nullptr) return 0;
    const char* text = driver;
    if (std::strncmp(text, "OpenGL ", 7) == 0) text += 7;
    // Past the OpenGL version itself, the first dotted number is the vendor's.
    const char* vendor = std::strchr(text, ' ');
    const char* from = text;
    // Looks for digits that follow a space and run up to a dot. In "OpenGL 4.6 (Core Profile) Mesa
    // 23.2.1" the scan starts at the space after 4.6 and stops at 23. As it starts on a space,
    // p[-1] is never read before the text. Without a match, from stays on the OpenGL version.
    for (const char* p = vendor; p != nullptr && *p != 0; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) && p[-1] == ' ') {
            const char* q = p;
            while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
            if (*q == '.') {
                from = p;
                break;
            }
        }
    }
    uint64_t fields[4] = {0, 0, 0, 0};
    const char* p = from;
    for (int i = 0; i < 4 && std::isdigit(static_cast<unsigned char>(*p)); ++i) {
        uint64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            // Capped after each digit, so a long run of digits neither overflows nor spills into
            // the neighbouring field.
            if (value > 0xFFFF) value = 0xFFFF;
            ++p;
        }
        fields[i] = value;
        if (*p != '.') break;
        ++p;
    }
    return fields[0] << 48 | fields[1] << 32 | fields[2] << 16 | fields[3];
}

void OS_DeviceIdentifierOf(const char* driver, const char* description, uint8_t id[16]) {
    MD5_Context md5;
    MD5_Init(&md5);
    // Part of the hashed input: changing this text changes the identifier of every adapter. The
    // terminator is left out of the hash.
    static constexpr char kNamespace[] = "velmor video adapter\n";
    MD5_Update(&md5, kNamespace, sizeof kNamespace - 1);
    MD5_Update(&md5, driver, std::strlen(driver));
    // The line break keeps the two texts apart; without it "ab" with "c" and "a" with "bc" would
    // give the same identifier.
    MD5_Update(&md5, "\n", 1);
    MD5_Update(&md5, description, std::strlen(description));
    MD5_Final(&md5);
    std::memcpy(id, md5.digest, 16);
    id[7] = static_cast<uint8_t>((id[7] & 0x0F) | 0x30);  // version 3 (name-based, MD5), Data3 stored LE
    // Sets the top two bits to 10, the standard UUID variant, and keeps the other six: 0xFF
    // becomes 0xBF.
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
}

void OS_FormatGuid(const uint8_t id[16], char out[39]) {
    // Built byte by byte, so the result does not depend on the machine's byte order: 01 02 03 04
    // prints as 04030201. The finished text has 38 characters, which with the terminator fills out
    // exactly.
    const unsigned long data1 = static_cast<unsigned long>(id[0]) | static_cast<unsigned long>(id[1]) << 8 |
                                static_cast<unsigned long>(id[2]) << 16 | static_cast<unsigned long>(id[3]) << 24;
    const unsigned short data2 = static_cast<unsigned short>(id[4] | id[5] << 8);
    const unsigned short data3 = static_cast<unsigned short>(id[6] | id[7] << 8);
    std::snprintf(out, 39, "{%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX}", data1, data2, data3,
                  id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
}

int32_t OS_GetInfoOf(GpuSystem* system) {
    const int32_t index = CreateDsMap({});
    CDS_Map* map = DS_GetMap(index);
    // A null system counts as having no adapters, and the caller still gets a valid but empty map.
    const uint32_t count = system != nullptr ? system->AdapterCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        GpuAdapterIdentifier identifier;
        // An adapter that cannot be described is left out but keeps its number, so the keys may
        // skip from 0 to 2.
        if (system->GetAdapterIdentifier(i, &identifier) != GpuResult::Ok) continue;
        char key[255];
        std::snprintf(key, sizeof key, "video_adapter_%u_name", i);
        map->AddByName(key, 0, identifier.description);
        std::snprintf(key, sizeof key, "video_adapter_%u_device_name", i);
        map->AddByName(key, 0, identifier.deviceName);
        const uint64_t version = OS_DriverVersionOfText(identifier.driver);
        std::snprintf(key, sizeof key, "video_adapter_%u_driver_version_high", i);
        // The high half is stored as a signed number and the low half as unsigned, so a first
        // version field of 32768 or more gives a negative value here.
        AddReal(map, key, static_cast<int32_t>(static_cast<uint32_t>(version >> 32)));
        std::snprintf(key, sizeof key, "video_adapter_%u_driver_version_low", i);
        AddReal(map, key, static_cast<uint32_t>(version));
        uint8_t id[16];
        OS_DeviceIdentifierOf(identifier.driver, identifier.description, id);
        char guid[39];
        OS_FormatGuid(id, guid);
        std::snprintf(key, sizeof key, "video_adapter_%u_device_identifier", i);
        map->AddByName(key, 0, guid);
    }
    return index;
}

int32_t OS_GetInfo() {
    if (GpuSystem* current = Gpu_CurrentSystem()) return OS_GetInfoOf(current);
    // A temporary system, owned here and destroyed on return, after the map has been filled.
    std::unique_ptr<GpuSystem> displays(Gpu_CreateRecordingSystem());
    return OS_GetInfoOf(displays.get());
}
