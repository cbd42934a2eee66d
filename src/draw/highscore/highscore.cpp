// The highscore table (highscore.h) and its builtins.
#include "draw/highscore/highscore.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "input/io.h"

namespace {

constexpr uint8_t kTag[4] = {'H', 'I', 'S', 'C'};
constexpr uint8_t kPadding = 0xF0;
constexpr int32_t kHeaderSize = 8;

struct Entry {
    char* name = nullptr;  // MemoryManager text, or null for none
    int32_t score = 0;
};

// The appearance settings, kept and never read.
struct Appearance {
    int32_t background = -1;
    bool border = true;
    int32_t backgroundColour = 0;
    int32_t newColour = 0;
    int32_t otherColour = 0;
    int32_t fontSize = 0;
    int32_t lastShown = 0;
};

// Entries run from best to worst when filled through Highscore_Add, which relies on that order.
// The table owns every text it points to.
struct HighscoreTable {
    Entry entries[HIGHSCORE_ENTRIES];
    // Raised by Highscore_Add, lowered by reading and by saving. Highscore_Save does nothing while
    // it is down.
    bool changed = false;
    // The texts the styling builtins set; only the default name is used.
    char* title = nullptr;
    char* defaultName = nullptr;
    char* closeText = nullptr;
    char* fontName = nullptr;
    Appearance appearance;
};
HighscoreTable g_table;

void (*g_drawRegistrar)() = nullptr;

const char* DefaultName() { return g_table.defaultName != nullptr ? g_table.defaultName : "<nobody>"; }

// The copy is made before the old text is freed, so `value` may point into the text being
// replaced. A null value becomes an empty text, so the slot is never null afterwards.
void Replace(char*& text, const char* value) {
    char* copy = String_Dup(value != nullptr ? value : "");
    MEM_FREE(text);
    text = copy;
}

// Positions are counted from 1, as scripts give them; array indexes are one lower.
bool ValidPosition(int32_t position) { return position >= 1 && position <= HIGHSCORE_ENTRIES; }

// Bytes needed to reach a multiple of four: 5 gives 3, and 8 gives 0 because of the outer
// remainder.
int32_t Padding(int32_t n) { return (4 - n % 4) % 4; }

// At most HIGHSCORE_NAME_MAX bytes of the name, not splitting a character.
int32_t WrittenLength(const char* name) {
    const size_t length = std::strlen(name);
    if (length <= static_cast<size_t>(HIGHSCORE_NAME_MAX)) return static_cast<int32_t>(length);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte left out is one,
    // the cut moves back to the character's lead byte, so a two-byte character straddling the
    // limit is dropped whole.
    int32_t n = HIGHSCORE_NAME_MAX;
    while (n > 0 && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Stores the lowest byte first whatever the machine's byte order; GetU32 is the reverse.
void PutU32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

// ---- The table ------------------------------------------------------------------------

void Highscore_Init() { Highscore_Clear(); }

void Highscore_Free() {
    for (Entry& e : g_table.entries) MEM_FREE(e.name);
    for (char* text : {g_table.title, g_table.defaultName, g_table.closeText, g_table.fontName}) MEM_FREE(text);
    // Drops the pointers just freed and brings back the initial state, so DefaultName() is
    // "<nobody>" again.
    g_table = HighscoreTable{};
}

// Every entry gets its own copy of the default name, since each name is freed separately. The
// changed flag is left alone.
void Highscore_Clear() {
    for (Entry& e : g_table.entries) {
        Replace(e.name, DefaultName());
        e.score = 0;
    }
}

void Highscore_SetEntry(int32_t position, const char* name, int32_t score) {
    if (!ValidPosition(position)) return;
    Entry& e = g_table.entries[position - 1];
    Replace(e.name, name);
    e.score = score;
}

// Inserts below equal scores, so an earlier result keeps its rank: 40 added to 50, 40, 40, 10
// lands at index 3. A score that beats none of the entries is dropped, which means 0 never enters
// a freshly cleared table.
void Highscore_Add(const char* name, int32_t score) {
    int32_t i = 0;
    while (i < HIGHSCORE_ENTRIES && g_table.entries[i].score >= score) ++i;
    if (i == HIGHSCORE_ENTRIES) return;
    // The last entry falls off the table, so its name is freed before the shift overwrites the
    // pointer.
    MEM_FREE(g_table.entries[HIGHSCORE_ENTRIES - 1].name);
    for (int32_t k = HIGHSCORE_ENTRIES - 1; k > i; --k) g_table.entries[k] = g_table.entries[k - 1];
    // Assigned without a free: the pointer that was here has moved down one entry, or was freed
    // above when this is the last place.
    g_table.entries[i].name = String_Dup(name);
    g_table.entries[i].score = score;
    g_table.changed = true;
}

int32_t Highscore_Value(int32_t position) { return ValidPosition(position) ? g_table.entries[position - 1].score : 0; }

const char* Highscore_Name(int32_t position) {
    // The text still belongs to the table and lasts only until the entry is replaced. Null can
    // also mean a valid position without a name.
    return ValidPosition(position) ? g_table.entries[position - 1].name : nullptr;
}

bool Highscore_Changed() { return g_table.changed; }

// ---- The file -------------------------------------------------------------------------

uint8_t* Highscore_WriteData(int32_t* size) {
    // This first pass must add up exactly what the second one writes. A name of 5 bytes takes 4
    // for its length, 5 + 3 with padding and 4 for the score, 16 in all.
    int32_t total = kHeaderSize;
    for (const Entry& e : g_table.entries) {
        const int32_t n = e.name != nullptr ? WrittenLength(e.name) : 0;
        total += 4 + n + Padding(n) + 4;
    }
    auto* data = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(total)));
    std::memcpy(data, kTag, sizeof kTag);
    PutU32(data + 4, static_cast<uint32_t>(total));
    uint8_t* at = data + kHeaderSize;
    for (const Entry& e : g_table.entries) {
        const int32_t n = e.name != nullptr ? WrittenLength(e.name) : 0;
        PutU32(at, static_cast<uint32_t>(n));
        at += 4;
        if (n > 0) std::memcpy(at, e.name, static_cast<size_t>(n));
        at += n;
        std::memset(at, kPadding, static_cast<size_t>(Padding(n)));
        at += Padding(n);
        // A nameless entry keeps its score too, so what was read is written back whole.
        PutU32(at, static_cast<uint32_t>(e.score));
        at += 4;
    }
    *size = total;
    return data;
}

void Highscore_ReadData(const uint8_t* data, int32_t size) {
    // Lowered before any test, so data that is refused also counts as unchanged.
    g_table.changed = false;
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, kTag, sizeof kTag) != 0) return;
    // The recorded total may be smaller than the buffer but not larger, which catches a file that
    // was cut short.
    if (GetU32(data + 4) > static_cast<uint32_t>(size)) return;
    int32_t at = kHeaderSize;
    for (Entry& e : g_table.entries) {
        if (size - at < 4) return;
        const uint32_t n = GetU32(data + at);
        // Limits the length before it becomes signed, so the additions below cannot overflow.
        if (n > static_cast<uint32_t>(HIGHSCORE_NAME_MAX)) return;
        const int32_t length = static_cast<int32_t>(n);
        // Name, padding and score are all checked before the entry is altered. Stopping here keeps
        // the entries read so far and leaves this one and the rest as they were.
        if (size - at - 4 < length + Padding(length) + 4) return;
        at += 4;
        char* name = length > 0 ? String_DupRange(reinterpret_cast<const char*>(data + at), static_cast<size_t>(length))
                                : nullptr;
        MEM_FREE(e.name);
        e.name = name;
        at += length + Padding(length);
        e.score = static_cast<int32_t>(GetU32(data + at));
        at += 4;
    }
}

void Highscore_Load() {
    int32_t size = 0;
    uint8_t* data = LoadSave_LoadSaveFile(HIGHSCORE_FILE, &size);
    // A file that could not be loaded is passed as null with size 0, which leaves the entries as
    // they are.
    Highscore_ReadData(data, data != nullptr ? size : 0);
    MEM_FREE(data);
}

void Highscore_Save() {
    if (!g_table.changed) return;
    int32_t size = 0;
    uint8_t* data = Highscore_WriteData(&size);
    LoadSave_WriteSaveFile(HIGHSCORE_FILE, data, size);
    MEM_FREE(data);
    g_table.changed = false;
}

// ---- Builtins ---------------------------------------------------------------------------

namespace {

void F_HighscoreShow(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_table.appearance.lastShown = ZQGI32(args, 0);
    IO_Clear();
}

void F_HighscoreSetBackground(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_table.appearance.background = ZQGI32(args, 0);
}

void F_HighscoreSetBorder(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_table.appearance.border = ZQGB(args, 0);
}

void F_HighscoreSetFont(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    // A null name keeps the font name already set; the size is stored either way.
    if (name != nullptr) Replace(g_table.fontName, name);
    g_table.appearance.fontSize = ZQGI32(args, 1);
}

void F_HighscoreSetStrings(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* title = ZQGS(args, 0);
    const char* name = ZQGS(args, 1);
    const char* close = ZQGS(args, 2);
    Replace(g_table.title, title);
    // Used by the next Highscore_Clear; names already in the table stay. A null argument is stored
    // as an empty text, after which "<nobody>" is no longer the default.
    Replace(g_table.defaultName, name);
    Replace(g_table.closeText, close);
}

void F_HighscoreSetColors(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_table.appearance.backgroundColour = ZQGI32(args, 0);
    g_table.appearance.newColour = ZQGI32(args, 1);
    g_table.appearance.otherColour = ZQGI32(args, 2);
}

void F_HighscoreShowExt(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    g_table.appearance.lastShown = ZQGI32(args, 0);
    g_table.appearance.background = ZQGI32(args, 1);
    g_table.appearance.border = ZQGB(args, 2);
    g_table.appearance.newColour = ZQGI32(args, 3);
    g_table.appearance.otherColour = ZQGI32(args, 4);
    Replace(g_table.fontName, ZQGS(args, 5));
    g_table.appearance.fontSize = ZQGI32(args, 6);
    IO_Clear();
}

void F_HighscoreClear(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { Highscore_Clear(); }

void F_HighscoreAdd(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    Highscore_Add(name, ZQGI32(args, 1));
}

// The game's `score` variable, read through its builtin variable.
int32_t CurrentScore(CInstance* self) {
    const int32_t index = BuiltinVariable_Find("score");
    // No such variable, or one without a getter, counts as a score of 0.
    if (index < 0 || BuiltinVariable.Table[index].getter == nullptr) return 0;
    ScriptValue value = ScriptValue::Undefined();
    BuiltinVariable.Table[index].getter(self, ARRAY_INDEX_NONE, &value);
    const int32_t score = ZQGI32(&value, 0);
    // The getter's value is released only after the number has been taken from it.
    ScriptValue_Free(&value);
    return score;
}

void F_HighscoreAddCurrent(ScriptValue&, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    Highscore_Add("DEFAULT", CurrentScore(self));
    IO_Clear();
}

void F_HighscoreValue(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, Highscore_Value(ZQGI32(args, 0)));
}

void F_HighscoreName(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = Highscore_Name(ZQGI32(args, 0));
    // Scripts get an empty string for a position outside the table as well as for a nameless
    // entry.
    ScriptValue_NewString(&result, name != nullptr ? name : "");
}

}  // namespace

const BuiltinFunctionDef kHighscoreFunctions[] = {
    {"highscore_show", F_HighscoreShow, 1},
    {"highscore_set_background", F_HighscoreSetBackground, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1},
    {"highscore_set_font", F_HighscoreSetFont, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3},
    {"highscore_set_colors", F_HighscoreSetColors, 3},
    {"highscore_show_ext", F_HighscoreShowExt, 7},
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_add_current", F_HighscoreAddCurrent, 0},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
};
const int32_t kHighscoreFunctionCount =
    static_cast<int32_t>(sizeof kHighscoreFunctions / sizeof kHighscoreFunctions[0]);

// Has to be called before Highscore_RegisterFunctions, which runs the registrar once, right after
// the table above, and skips it when it is null.
void Highscore_SetDrawRegistrar(void (*registrar)()) { g_drawRegistrar = registrar; }

void Highscore_RegisterFunctions() {
    Function_AddTable(kHighscoreFunctions);
    if (g_drawRegistrar != nullptr) g_drawRegistrar();
}
