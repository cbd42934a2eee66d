// The two passes over the game data image and the loader's state: the header, the
// code list, the strings, the variables and functions with their reference chains,
// and the dispatch of every chunk to its reader.
#include "runner/loader/game_data.h"

#include <cstdarg>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/legacy/legacy_sound.h"
#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm.h"
#include "data/file/ini_file.h"
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "render/shader/shader.h"
#include "render/texture/texture_list.h"
#include "runner/events/event.h"
#include "runner/events/timeline.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data_internal.h"
#include "runner/loader/game_data_state.h"
#include "runner/loader/options.h"
#include "runner/loader/vm_tables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "script/js_global.h"

using gamedata::LoadU32;
using gamedata::StoreU32;
using gamedata::TagName;

namespace gamedata {

// The single loader state that both passes, the chunk readers and the accessors at the end share.
// Most of its pointers lead into the image, so they are good only while that image is in place.
LoaderState g_state;

// Replaces the earlier message rather than adding to it, and cuts text that does not fit the
// buffer. Format_BoundedV gets the size of the array itself, so this works only while `error`
// stays an array in the state.
void SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Format_BoundedV(g_state.error, sizeof g_state.error, format, args);
    va_end(args);
}

namespace {

// Room kept in the error buffer for the words put before a validation reason. "Game data is
// damaged: " takes 22 characters, so a reason buffer 32 bytes shorter than the error buffer still
// fits whole after it. A longer prefix needs a larger value here.
constexpr size_t kErrorPrefix = 32;

// Makes `image` the loader's image; a block the loader read itself is freed when
// another image takes its place.
void FreeHeader();

// Forgets everything found in an earlier image (it points into that image).
void ForgetImageContents() {
    FreeHeader();
    // With the checked image and size cleared, the next EnsureValidated runs the full check again,
    // even for the same address.
    g_state.validatedImage = nullptr;
    g_state.validatedSize = 0;
    g_state.code = GameDataChunk{};
    g_state.codeRecordCount = 0;
    g_state.codePresent = false;
    g_state.strings = GameDataChunk{};
    g_state.stringCount = 0;
    g_state.texturePages = GameDataChunk{};
    // Unlike the chunk descriptions around it, which only point into the image, this array is a
    // block of its own and has to be freed.
    MEM_FREE(g_state.pageTextures);
    g_state.pageTextures = nullptr;
    g_state.pageCount = 0;
    g_state.pagesRead = false;
    g_state.entriesPatched = false;
    GR_Texture_SetEntries(nullptr, 0);
    g_state.variableGlobalSlots = g_state.variableInstanceSlots = g_state.variableLocalSlots = 0;
    Options.Image = nullptr;
    // The interpreter read this image's strings: it forgets them with it.
    VMTables_Release();
}

// Passing the pointer already held keeps all that was found in it; only the size is renewed, and
// EnsureValidated notices a changed size. A new pointer comes in as not owned, so the loader does
// not free it unless `ownsImage` is set afterwards. The old block is freed only if the loader
// owned it.
void AdoptImage(uint8_t* image, uint32_t size) {
    if (image != g_state.image) {
        if (g_state.ownsImage) MEM_FREE(g_state.image);
        g_state.ownsImage = false;
        ForgetImageContents();
    }
    g_state.image = image;
    g_state.view.base = image;
    g_state.view.size = size;
}

// Checks the image once; a pass over an image already checked skips the check.
bool EnsureValidated(uint8_t* image, uint32_t size) {
    // The null test matters because a forgotten image leaves null and 0 as the checked pair, which
    // a null image of size 0 would otherwise match.
    if (g_state.validatedImage == image && g_state.validatedSize == size && image != nullptr) return true;
    char reason[sizeof g_state.error - kErrorPrefix];
    int32_t routines = g_state.link ? g_state.link->routineCount : 0;
    // Besides its verdict, the check fills `layout`, from which TakeCheckedVersion takes the
    // version. A failed check leaves the checked pair as it was, so a later call tries again.
    if (!ValidateImage(image, size, routines, &g_state.layout, reason, sizeof reason)) {
        SetError("Game data is damaged: %s", reason);
        return false;
    }
    g_state.validatedImage = image;
    g_state.validatedSize = size;
    return true;
}

// The format version the image was checked with: every reader applies the layouts
// of that version, whichever order the chunks come in.
void TakeCheckedVersion() {
    // Taken before the chunk walk, so a VARI chunk that comes before the header chunk is still
    // read with the right record size. Version 14 gives the old format, 15 the new one.
    g_state.version = g_state.layout.version;
    g_state.newFormat = g_state.version >= 15;
}

// The room order is the one part of the header with its own memory; ReadHeaderFields copies it out
// of the image. The names point into the image and are just dropped. After the reset a second call
// has nothing left to free.
void FreeHeader() {
    MEM_FREE(const_cast<int32_t*>(g_state.header.roomOrder));
    g_state.header = GameHeader{};
}

// The header's fields: those that lie before the room order of its version.
void ReadHeaderFields(const GameDataChunk& chunk) {
    const GameImageView& view = g_state.view;
    const uint8_t* r = chunk.data;
    // The room order starts at a position that depends on the version byte. It holds a count and
    // then that many 32-bit room ids.
    uint32_t rooms = RoomOrderPosition(r[1]);
    // Tells whether a field ends before the room order starts. For the 16 bytes at 0x18 the order
    // must start at 0x28 or later; otherwise those bytes are part of the order and must not be
    // read as a field.
    auto has = [&](uint32_t at, uint32_t bytes) { return at + bytes <= rooms; };
    auto u32 = [&](uint32_t at) { return LoadU32(r + at); };
    // The low word comes first in the image.
    auto u64 = [&](uint32_t at) { return static_cast<uint64_t>(u32(at)) | static_cast<uint64_t>(u32(at + 4)) << 32; };

    // Both passes read the header, so the room order copied by the earlier pass is freed here. The
    // reset also gives fields that this version lacks their default values.
    FreeHeader();
    GameHeader& h = g_state.header;
    h.record = r;
    h.recordSize = chunk.size;
    h.debuggerDisabled = r[0];
    h.version = r[1];
    h.configName = view.Text(u32(0x08));
    h.lastInstanceId = u32(0x0C);
    h.lastTileId = u32(0x10);
    h.gameId = static_cast<int32_t>(u32(0x14));
    if (has(0x18, 16)) std::memcpy(h.identity, r + 0x18, 16);
    if (has(0x28, 4)) h.projectName = view.Text(u32(0x28));
    // From here on the version alone decides which fields exist, since each later version adds to
    // the end of the fixed part.
    if (h.version >= 8) {
        h.windowWidth = static_cast<int32_t>(u32(0x3C));
        h.windowHeight = static_cast<int32_t>(u32(0x40));
        h.flags = u32(0x44);
    }
    if (h.version >= 10) h.displayName = view.Text(u32(0x64));
    if (h.version >= 11) h.value64 = u64(0x68);
    if (h.version >= 12) h.optionBits = u64(0x70);
    if (h.version >= 13) h.steamAppId = u32(0x78);
    if (h.version >= 14) h.value7C = static_cast<int32_t>(u32(0x7C));
    h.roomOrderCount = static_cast<int32_t>(u32(rooms));
    if (h.roomOrderCount > 0) {
        // A copy the header owns, released by FreeHeader. With a count of zero or less the pointer
        // keeps its default and nothing is allocated.
        int32_t* order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(h.roomOrderCount)));
        std::memcpy(order, r + rooms + 4, sizeof(int32_t) * static_cast<size_t>(h.roomOrderCount));
        h.roomOrder = order;
    }
    g_state.version = h.version;
    g_state.newFormat = h.version >= 15;
}

// Writes `id` into every operand of a reference chain. The chain was checked with
// the image: it stays inside code and meets no operand twice.
void PatchChain(uint32_t count, uint32_t first, uint32_t id, bool variable) {
    uint8_t* image = g_state.image;
    uint32_t site = first;
    // The count ends the walk, not a mark in the chain: the distance in the last operand is worked
    // out but not followed. Each step overwrites the distance it has just read, so a chain can be
    // walked only once per image.
    for (uint32_t k = 0; k < count; ++k) {
        // Until it is patched, the operand, four bytes after the start of the instruction, holds
        // the distance to the next reference. It must be read before the id is stored over it.
        uint32_t operand = LoadU32(image + site + 4);
        int32_t delta;
        if (variable) {
            // A variable operand shares its word with other bits, so only the low bits are the
            // distance, and their number depends on the format. They are sign-extended because a
            // chain may run backwards.
            int bits = g_state.newFormat ? kVariableChainBitsNew : kVariableChainBitsOld;
            delta = SignExtend(operand & ((1u << bits) - 1), bits);
            // The top four bits belong to the instruction and are kept; the id replaces the rest.
            StoreU32(image + site + 4, (operand & 0xF0000000u) | (id & kVariableIdMaskNew));
        } else {
            // A function operand is the distance as a whole word. With a site at 100, the operand
            // lies at 104; if it holds 16, the next site is 116.
            delta = static_cast<int32_t>(operand);
            StoreU32(image + site + 4, id);
        }
        // The sum is made in 64 bits so that a negative distance lowers the unsigned offset
        // instead of being added as a huge number.
        site = static_cast<uint32_t>(static_cast<int64_t>(site) + delta);
    }
}

// The code entry whose bytecode holds image offset `site`, or -1.
int32_t CodeIndexAt(uint32_t site) {
    if (!g_state.codePresent) return -1;
    const uint8_t* at = g_state.image + site;
    // A plain search through the records, which is enough because it runs only while a missing
    // name is being reported.
    for (int32_t i = 0; i < g_state.codeRecordCount; ++i) {
        GameCodeRecord record;
        if (!GameData_GetCodeRecord(i, &record) || record.bytecode == nullptr) continue;
        // The end is exclusive: a site right behind the last byte of one entry belongs to
        // whichever entry starts there.
        if (at >= record.bytecode && at < record.bytecode + record.length) return i;
    }
    return -1;
}

// The event (object, type, number) or timeline moment (timeline, time) whose code
// is the entry `codeIndex`; false when no event runs it.
bool FindCodeOwner(int32_t codeIndex, int32_t* owner, int32_t* type, int32_t* number) {
    // Events are matched by the index of their code. Empty places in a table and events without
    // code do not match.
    auto runs = [codeIndex](const CEvent* event) {
        return event != nullptr && event->code != nullptr && event->code->index == codeIndex;
    };
    // Objects are searched before timelines and the first match wins, so code shared by several
    // events is reported under the first of them.
    for (int32_t o = 0; o < Object.Count; ++o) {
        const CObject* object = Object_Get(o);
        if (object == nullptr) continue;
        for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t) {
            const ObjectEventTable& table = object->eventTables[t];
            for (int32_t n = 0; n < table.count; ++n) {
                if (!runs(table.events[n])) continue;
                *owner = o, *type = t, *number = n;
                return true;
            }
        }
    }
    for (int32_t l = 0; l < TimeLine_Count(); ++l) {
        const CTimeLine* timeline = TimeLine_Data(l);
        for (int32_t m = 0; timeline != nullptr && m < timeline->GetMomentCount(); ++m) {
            const TimelineEntry entry = timeline->GetMomentEvent(m);
            // A moment can hold a script instead of an event; such an entry must not be read as an
            // event pointer.
            if (entry == 0 || TimelineEntry_IsScript(entry) || !runs(TimelineEntry_Event(entry))) continue;
            *owner = l, *type = kEventTypeTimelineMoment, *number = timeline->GetMomentTime(m);
            return true;
        }
    }
    return false;
}

// A name the runner lacks, referred to first at image offset `firstSite` (0 when
// nothing refers to it): the fatal report names the event whose code refers to it,
// or else that code.
bool MissingName(const char* kind, const char* name, uint32_t referenceCount, uint32_t firstSite) {
    char text[512];
    Format_Bounded(text, sizeof text, "Error on load\nUnable to find %s %s\n", kind, name);
    // Without references the first site means nothing and is not looked up. The lookup also gives
    // -1 when the CODE chunk has not been met yet, and then the plain report at the end is used.
    const int32_t codeIndex = referenceCount > 0 ? CodeIndexAt(firstSite) : -1;
    int32_t owner = 0, type = 0, number = 0;
    GameCodeRecord record;
    if (codeIndex >= 0 && FindCodeOwner(codeIndex, &owner, &type, &number)) {
        // Makes the found event the current one while the error is reported, so the report can
        // name it. The scope ends with this block.
        const CurrentEventScope current(owner, type, number);
        ReportRuntimeError(text, true);
    } else if (codeIndex >= 0 && GameData_GetCodeRecord(codeIndex, &record) && record.name != nullptr) {
        ReportCodeLoadError(record.name, text);
    } else {
        ReportRuntimeError(text, true);
    }
    // Set after the report, so callers of the loader find the reason through GameData_LastError.
    // The fixed false lets a reader return this call directly.
    SetError("Unable to find %s %s", kind, name);
    return false;
}

// Widens the slot counts to the slot a VARI record names (ids of 100000 and up).
void CountVariableSlot(const uint8_t* record, int32_t id) {
    // A slot beyond what a game may have widens nothing: code naming it is refused.
    if (id < VARIABLE_ID_SLOT_BASE || id - VARIABLE_ID_SLOT_BASE >= kMaxVariableSlots) return;
    // Slots count from 0, so the number needed is one more than the slot: id 100000 needs 1 and id
    // 100007 needs 8. Ids below the base name no slot and have already returned.
    const int32_t slots = id - VARIABLE_ID_SLOT_BASE + 1;
    auto widen = [slots](int32_t& count) { count = count > slots ? count : slots; };
    // Old records do not say which scope a variable belongs to, so its slot has to fit in all
    // three.
    if (!g_state.newFormat) {
        widen(g_state.variableGlobalSlots);
        widen(g_state.variableInstanceSlots);
        widen(g_state.variableLocalSlots);
        return;
    }
    // New records hold the scope in their second word. Whatever is neither global nor local counts
    // as an instance variable.
    const int32_t type = static_cast<int32_t>(LoadU32(record + 4));
    if (type == SELECTOR_GLOBAL) {
        widen(g_state.variableGlobalSlots);
    } else if (type == SELECTOR_LOCAL) {
        widen(g_state.variableLocalSlots);
    } else {
        widen(g_state.variableInstanceSlots);
    }
}

}  // namespace

}  // namespace gamedata

// Needs both passes done: the records come from the first, and the local slot count in the
// interpreter's tables is set at the end of the second. It stops at the first refused entry and
// leaves the reason in the error text. Without bytecode, or in compiled mode, there is nothing to
// check.
bool GameData_VerifyCode() {
    if (!gamedata::g_state.codePresent || Code_CompiledMode) return true;
    for (int32_t i = 0; i < gamedata::g_state.codeRecordCount; ++i) {
        GameCodeRecord record;
        if (!GameData_GetCodeRecord(i, &record)) continue;
        // The larger of the entry's own local count and that of the whole game is passed to the
        // verifier. With 3 in the record and 10 in the tables, it gets 10.
        const int32_t localSlots =
            record.locals > VM_GameTables().localSlotCount ? record.locals : VM_GameTables().localSlotCount;
        char reason[512];
        if (!VM_Verify(record.bytecode, record.length, record.sharedBodyOffset, reason, sizeof reason, localSlots)) {
            gamedata::SetError("Game data is damaged: the bytecode of code %d (%s) is refused: %s", i,
                               record.name != nullptr ? record.name : "<unnamed>", reason);
            return false;
        }
    }
    return true;
}

namespace gamedata {

namespace {

void FirstPassHeader(const GameDataChunk& chunk) {
    LogConsole->Output("Get Header Information\n");
    ReadHeaderFields(chunk);
    // The variable registry learns the format before the built-in names are registered and before
    // VARI_Load hands it scopes and ids.
    if (g_state.registries.variableSetNewFormat) g_state.registries.variableSetNewFormat(g_state.newFormat);
    // Every first pass that meets a header starts from this level again, so a level set for an
    // earlier game does not carry over.
    g_state.compatibilityLevel = 800;
    LogConsole->Output("InitQSLFunctions\n");
    if (g_state.registries.registerBuiltins) g_state.registries.registerBuiltins();
}

}  // namespace

}  // namespace gamedata

using gamedata::g_state;

namespace {

// Writes the ids of the compiled game's references. Every name the runner lacks is
// logged as "missing builtin: NAME" or "missing builtin variable: NAME"; the answer
// is false when there was one.
// True when an entry before `end` in the null-terminated table has the name.
template <class Ref>
bool NamedBefore(Ref** table, Ref** end, const char* name) {
    // `end` itself is not compared, so a caller can pass the entry it is working on and have only
    // the earlier ones searched.
    for (Ref** r = table; r != end; ++r) {
        if (std::strcmp((*r)->name, name) == 0) return true;
    }
    return false;
}

// Goes through the variable references and then the function references, and carries on after a
// missing name so that the log shows them all in one run. Found ids are written straight into the
// link's tables, even when the answer is false in the end.
bool ResolveLinkReferences(CompiledGameLink& link) {
    const GameDataRegistries& reg = g_state.registries;
    int32_t missing = 0;
    const char* first = nullptr;
    // A name the game names twice is reported once.
    auto report = [&](const char* kind, const char* name) {
        LogConsole->Output("missing %s: %s\n", kind, name);
        // Only the first name is kept for the error text; the others are counted here and can be
        // read in the log.
        if (missing++ == 0) first = name;
    };
    for (CompiledVariableRef** v = link.variableRefs; v && *v; ++v) {
        CompiledVariableRef& ref = **v;
        // The built-in mark is tested before the general test for negative slots, because these
        // names must already exist, while other unresolved names are added to the registry on
        // demand. A slot that is already zero or more is left alone.
        if (ref.slot == COMPILED_VARIABLE_BUILTIN) {
            const int32_t index = reg.variableSetName ? reg.variableSetName(ref.name, SELECTOR_BUILTIN, 0) : -1;
            if (index >= 0) {
                ref.slot = index;
            } else if (!NamedBefore(link.variableRefs, v, ref.name)) {
                report("builtin variable", ref.name);
            }
        } else if (ref.slot < 0) {
            ref.slot = reg.variableFindOrAddName ? reg.variableFindOrAddName(ref.name) : -1;
        }
    }
    for (CompiledBuiltinRef** b = link.builtinRefs; b && *b; ++b) {
        (*b)->functionId = reg.functionFind ? reg.functionFind((*b)->name) : -1;
        // A missing lookup hook gives -1 as well, so it shows up as missing names and not as a
        // call through a null pointer.
        if ((*b)->functionId < 0 && !NamedBefore(link.builtinRefs, b, (*b)->name)) report("builtin", (*b)->name);
    }
    if (missing == 0) return true;
    gamedata::SetError(
        "the compiled game names %d builtins and builtin variables the runner does not have (the first: %s)", missing,
        first);
    return false;
}

}  // namespace

// ---- Registries ------------------------------------------------------------------

void GameData_SetRegistries(const GameDataRegistries& registries) { g_state.registries = registries; }
const GameDataRegistries& GameData_Registries() { return g_state.registries; }

// ---- The first pass --------------------------------------------------------------

bool Code_Load(uint8_t* image, uint32_t size) {
    // Cleared first, so that a message from an earlier load is not taken for one from this load.
    g_state.error[0] = 0;
    gamedata::AdoptImage(image, size);
    gamedata::ForgetImageContents();  // the first pass always starts afresh
    if (!gamedata::EnsureValidated(image, size)) return false;
    gamedata::TakeCheckedVersion();
    GameData_InstallCodeSource();

    // The chunks start behind the 8-byte header of the whole image. Each has a tag, a size and
    // then its data: a chunk at 8 with size 100 has its data at 16, and the next one starts at
    // 116. The loop tests no sizes itself; it relies on EnsureValidated having passed.
    uint32_t at = 8;
    while (at < size) {
        GameDataChunk chunk;
        chunk.tag = LoadU32(image + at);
        chunk.size = LoadU32(image + at + 4);
        chunk.offset = at + 8;
        chunk.data = image + chunk.offset;
        at = chunk.offset + chunk.size;
        // The readers below take a count from the first word of the data, which an empty chunk
        // does not have.
        if (chunk.size == 0) continue;
        switch (chunk.tag) {
            case ChunkTag("GEN7"):
            case ChunkTag("GEN8"):
            case ChunkTag("GENL"):
                gamedata::FirstPassHeader(chunk);
                break;
            case ChunkTag("CODE"):
                LogConsole->Output("Code_Load()\n");
                // Only the place and the record count are noted here. The bytecode of the old
                // format is upgraded in the second pass by GameData_ReadCode.
                g_state.codePresent = true;
                g_state.code = chunk;
                g_state.codeRecordCount = static_cast<int32_t>(LoadU32(chunk.data));
                break;
            case ChunkTag("STRG"):
                LogConsole->Output("ID_STRG\n");
                g_state.strings = chunk;
                g_state.stringCount = static_cast<int32_t>(LoadU32(chunk.data));
                break;
            case ChunkTag("VARI"):
                LogConsole->Output("VARI_Load()\n");
                if (!VARI_Load(chunk)) return false;
                break;
            // The remaining kinds wait for the second pass in GameData_ProcessChunks.
            default:
                break;
        }
    }
    return true;
}

// Runs in two rounds: the first turns every name into an id, the second writes the ids into the
// code. A missing name therefore ends the load with all reference chains still intact, which the
// error report needs to find the code that uses the name.
bool VARI_Load(const GameDataChunk& chunk) {
    const GameImageView& view = g_state.view;
    const GameDataRegistries& reg = g_state.registries;
    uint32_t start = 0;
    // An old record is name, reference count and first site. A new one puts scope and variable id
    // after the name, and its chunk starts with three counts. The count and first site are the
    // last 8 bytes in both, which is why they are read relative to `recordSize`.
    uint32_t recordSize = 12;
    g_state.globalCount = g_state.instanceCount = g_state.localCount = 0;
    g_state.variableGlobalSlots = g_state.variableInstanceSlots = g_state.variableLocalSlots = 0;
    if (g_state.newFormat) {
        start = 12;
        recordSize = 20;
        g_state.globalCount = static_cast<int32_t>(LoadU32(chunk.data));
        g_state.instanceCount = static_cast<int32_t>(LoadU32(chunk.data + 4));
        g_state.localCount = static_cast<int32_t>(LoadU32(chunk.data + 8));
        // A count of zero is replaced before the name tables are sized, so the tables, the log and
        // the slot count agree on the same number.
        if (g_state.instanceCount == 0) g_state.instanceCount = 2;
        if (reg.variableSizeNameTables) reg.variableSizeNameTables(g_state.globalCount, g_state.instanceCount);
        LogConsole->Output("got %d global variables\n", g_state.globalCount);
        LogConsole->Output("got %d instance variables\n", g_state.instanceCount);
        LogConsole->Output("got %d local variables\n", g_state.localCount);
        // A negative count from the image becomes 0, so that CountVariableSlot can widen from
        // there.
        g_state.variableGlobalSlots = g_state.globalCount > 0 ? g_state.globalCount : 0;
        g_state.variableInstanceSlots = g_state.instanceCount > 0 ? g_state.instanceCount : 0;
        g_state.variableLocalSlots = g_state.localCount > 0 ? g_state.localCount : 0;
    }
    // Bytes left over at the end that do not fill a record are ignored. In the new format a chunk
    // of 112 bytes gives (112 - 12) / 20 = 5 records.
    uint32_t records = (chunk.size - start) / recordSize;
    // Every name is resolved before any code is patched.
    int32_t* ids = records ? static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * records)) : nullptr;
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = chunk.data + start + i * recordSize;
        const char* name = view.Text(LoadU32(r));
        int32_t id = -1;
        if (g_state.newFormat) {
            int32_t type = static_cast<int32_t>(LoadU32(r + 4));
            int32_t variableId = static_cast<int32_t>(LoadU32(r + 8));
            // A variable id of -6 overrides the scope in the record, so the name is registered
            // under scope -6 whatever its type says.
            int32_t scope = variableId == -6 ? -6 : type;
            if (reg.variableSetName) id = reg.variableSetName(name, scope, variableId);
        } else if (reg.variableFindOrAddName) {
            id = reg.variableFindOrAddName(name);
        }
        // Covers a name the registry refuses as well as a hook that was not set. The id list is
        // freed first, as the report does not need it.
        if (id < 0) {
            MEM_FREE(ids);
            return gamedata::MissingName("variable", name, LoadU32(r + recordSize - 8), LoadU32(r + recordSize - 4));
        }
        ids[i] = id;
        gamedata::CountVariableSlot(r, id);
    }
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = chunk.data + start + i * recordSize;
        gamedata::PatchChain(LoadU32(r + recordSize - 8), LoadU32(r + recordSize - 4), static_cast<uint32_t>(ids[i]),
                             true);
    }
    MEM_FREE(ids);
    return true;
}

// ---- The second pass -------------------------------------------------------------

bool GameData_Fail(const GameDataChunk& chunk, const char* what) {
    // The chunk's offset is that of its data; taking 8 off gives the place of its tag, which is
    // where one would look in the image. The fixed false lets readers write `return
    // GameData_Fail(...)`.
    gamedata::SetError("Game data is damaged: chunk %s at offset %u: %s", TagName(chunk.tag).text, chunk.offset - 8,
                       what ? what : "");
    return false;
}

// Reads the same fields as the first pass, then hands them to the room module. Both last ids are
// checked before either is passed on, so a refused header changes no counter there.
bool GameData_ReadHeader(const GameDataChunk& chunk) {
    gamedata::ReadHeaderFields(chunk);
    const GameHeader& header = g_state.header;
    // New instances and tiles count up from these, and a negative id is no instance's or tile's.
    if (static_cast<int32_t>(header.lastInstanceId) < 0)
        return GameData_Fail(chunk, "the last instance id is negative");
    if (static_cast<int32_t>(header.lastTileId) < 0) return GameData_Fail(chunk, "the last tile id is negative");
    Room_SetLastInstanceId(static_cast<int32_t>(header.lastInstanceId));
    Room_SetLastTileId(static_cast<int32_t>(header.lastTileId));
    Room_BuildOrder(header.roomOrder, header.roomOrderCount);
    // The script object model: the builtins object snapshots the registries, which
    // are filled by now, and the global object exists.
    if ((header.flags & kHeaderFlagObjectModel) != 0) {
        Variable.ObjectModelEnabled = true;
        JS_Init();
    }
    return true;
}

// Rewrites each instruction word in the image, so it must run once per image: a second run would
// map opcodes that are already current. Code in the new format needs no change.
bool GameData_ReadCode(const GameDataChunk& chunk) {
    if (g_state.newFormat) return true;
    // Old bytecode is upgraded in place to the current opcode numbering.
    static constexpr uint8_t kUpgrade[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                             20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    uint32_t count = LoadU32(chunk.data);
    for (uint32_t i = 0; i < count; ++i) {
        // The offsets follow the count. An entry of 0 has no record. In the old format a record is
        // name and length, with the bytecode right behind them at 8.
        uint32_t record = LoadU32(chunk.data + 4 + 4 * i);
        if (record == 0) continue;
        uint8_t* code = g_state.image + record + 8;
        uint64_t length = LoadU32(g_state.image + record + 4);
        uint64_t at = 0;
        while (at + 4 <= length) {
            uint32_t old = LoadU32(code + at);
            // Only the low five bits of the top byte are the opcode. The three above it are flags
            // and are carried over unchanged by the 0xE0 mask.
            uint32_t index = (old >> 24) & 0x1F;
            uint32_t next = kUpgrade[index];
            uint32_t word = (old & 0xE0FFFFFFu) | (next << 24);
            // Six old opcodes, 17 to 22, share the new opcode 21, so which one it was moves into
            // the second-lowest byte as 1 to 6. The old word 0x12000000 has opcode 18 and becomes
            // 0x15000200.
            if (next == 21) word = (word & 0xFFFF00FFu) | ((index - 16) & 0xFF) << 8;
            StoreU32(code + at, word);
            at += 4;
            // Bit 30 marks an instruction with an operand behind it, whose size depends on the
            // type in bits 16 to 19. Without this step the operand's bytes would be taken for
            // instructions and rewritten.
            if (old & 0x40000000u) at += gamedata::OperandSize((old >> 16) & 0xF);
        }
    }
    return true;
}

// Works like VARI_Load: all names are resolved first and the chains patched afterwards.
// GameData_ProcessChunks calls it after the other chunks, because script names have to be known by
// then.
bool GameData_ReadFunctions(const GameDataChunk& chunk) {
    const GameImageView& view = g_state.view;
    const GameDataRegistries& reg = g_state.registries;
    // The new format states its record count, as tables follow the records. In the old format the
    // records fill the chunk, so 36 bytes are 3 records.
    uint32_t records = g_state.newFormat ? LoadU32(chunk.data) : chunk.size / 12;
    uint32_t start = g_state.newFormat ? 4 : 0;
    int32_t* ids = records ? static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * records)) : nullptr;
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = chunk.data + start + 12 * i;
        const char* name = view.Text(LoadU32(r));
        int32_t id = reg.functionFind ? reg.functionFind(name) : -1;
        if (id < 0) {
            MEM_FREE(ids);
            return gamedata::MissingName("function", name, LoadU32(r + 4), LoadU32(r + 8));
        }
        ids[i] = id;
    }
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = chunk.data + start + 12 * i;
        gamedata::PatchChain(LoadU32(r + 4), LoadU32(r + 8), static_cast<uint32_t>(ids[i]), false);
    }
    MEM_FREE(ids);
    if (!g_state.newFormat) return true;

    // The local-variable tables after the records.
    const uint8_t* p = chunk.data + start + 12ull * records;
    // Each table is a local count and the name of its code, followed by 8 bytes per local, of
    // which the second word is the name.
    uint32_t tables = LoadU32(p);
    p += 4;
    // Used again for each table of up to 64 locals; a larger one gets a block from the heap for
    // the time of the call.
    const char* fixedNames[64];
    for (uint32_t t = 0; t < tables; ++t) {
        uint32_t locals = LoadU32(p);
        const char* codeName = view.Text(LoadU32(p + 4));
        p += 8;
        const char** names =
            locals <= 64 ? fixedNames : static_cast<const char**>(MEM_ALLOC(sizeof(const char*) * locals));
        for (uint32_t l = 0; l < locals; ++l) names[l] = view.Text(LoadU32(p + 8 * l + 4));
        p += 8ull * locals;
        // The array is reused or freed right after the call, so the receiver must not keep the
        // pointer to it. The strings themselves stay in the image.
        if (reg.variableAddLocalTable) reg.variableAddLocalTable(codeName, static_cast<int32_t>(locals), names);
        if (names != fixedNames) MEM_FREE(names);
    }
    return true;
}

namespace {

// The object model's "resource" object: every named asset's index, kinds in their
// fixed order (a later kind wins a shared name).
template <bool (*Exists)(int32_t), const char* (*Name)(int32_t)>
const char* NameIfExists(int32_t index) {
    return Exists(index) ? Name(index) : nullptr;
}
const char* AudioName(int32_t index) { return Audio_Exists(index) ? Audio_GetAssetNameAt(index) : nullptr; }
// A gap in the shader list gives null, the same answer NameIfExists gives for the other kinds.
const char* ShaderName(int32_t index) {
    const CShader* shader = Shader_Data(index);
    return shader != nullptr ? shader->name : nullptr;
}

// Each row pairs a function for the number of slots with one for the name at an index, where null
// means no asset there. Moving a row changes which kind wins when two assets share a name.
void MakeResourceObject() {
    static const JSAssetKind kKinds[] = {
        {[] { return Object.Count; }, &NameIfExists<&Object_Exists, &Object_GetName>},
        {&Sprite_Number, &NameIfExists<&Sprite_Exists, &Sprite_GetName>},
        {&Sound_SlotCount, &NameIfExists<&Sound_Exists, &Sound_Name>},
        {&Audio_GetAssetCount, &AudioName},
        {&Background_Number, &NameIfExists<&Background_Exists, &Background_GetName>},
        {&Path_Count, &NameIfExists<&Path_Exists, &Path_GetName>},
        {&Font_Number, &NameIfExists<&Font_Exists, &Font_GetName>},
        {&TimeLine_Count, &NameIfExists<&TimeLine_Exists, &TimeLine_Name>},
        {&Script_GetCount, &NameIfExists<&Script_Exists, &Script_GetName>},
        {&Room_Count, &NameIfExists<&Room_Exists, &Room_GetName>},
        {&Shader_Count, &ShaderName},
    };
    JS_CreateResourceObject(kKinds, static_cast<int32_t>(sizeof kKinds / sizeof kKinds[0]));
}

}  // namespace

// The second pass resets the modules, fixes the slot counts, hands each chunk to its reader and
// then does the work that needs all chunks: function names, the resource object, the interpreter's
// tables and the compiled game's references. The first failing reader ends it.
bool GameData_ProcessChunks(uint8_t* image, uint32_t size) {
    g_state.error[0] = 0;
    LogConsole->Output("initialise everything!\n");
    gamedata::ResetModules();

    // Slot counts of the compiled game, widened to the slots the variable records
    // name; the global object is made from them (max of the two) with every slot
    // unset, and every instance gets the instance count.
    if (g_state.link != nullptr) {
        // The compiled game's global count is taken only when none is set yet, while its instance
        // count replaces the old one whenever it is above zero.
        if (g_state.globalSlotCount == 0 && g_state.link->globalSlotCount > 0) {
            g_state.globalSlotCount = g_state.link->globalSlotCount;
        }
        if (g_state.link->instanceSlotCount > 0) g_state.instanceSlotCount = g_state.link->instanceSlotCount;
    }
    // Counts only grow here: with 50 from the compiled game and 80 from the variable records, the
    // result is 80.
    if (g_state.variableGlobalSlots > g_state.globalSlotCount) g_state.globalSlotCount = g_state.variableGlobalSlots;
    if (g_state.variableInstanceSlots > g_state.instanceSlotCount) {
        g_state.instanceSlotCount = g_state.variableInstanceSlots;
    }
    Instance_PrepareSlots(g_state.globalSlotCount, g_state.instanceSlotCount);

    gamedata::AdoptImage(image, size);
    // After a first pass over the same image and size this returns at once. The check is not
    // repeated on code whose reference chains have already been replaced by ids.
    if (!gamedata::EnsureValidated(image, size)) return false;
    gamedata::TakeCheckedVersion();

    bool allKnown = true;
    // Function names are resolved once every chunk was read, so the scripts they
    // may name are known whichever order the chunks come in.
    GameDataChunk functions;
    uint32_t at = 8;
    while (at < size) {
        GameDataChunk chunk;
        chunk.tag = LoadU32(image + at);
        chunk.size = LoadU32(image + at + 4);
        chunk.offset = at + 8;
        chunk.data = image + chunk.offset;
        at = chunk.offset + chunk.size;
        TagName name(chunk.tag);
        LogConsole->Output("Process Chunk: %s   %d\n", name.text, static_cast<int32_t>(chunk.size));
        if (chunk.size == 0) continue;
        const gamedata::ChunkEntry* entry = gamedata::FindChunkEntry(chunk.tag);
        if (entry == nullptr) {
            LogConsole->Output("unknown Chunk %s:%d\n", name.text, static_cast<int32_t>(chunk.tag));
            // An unknown chunk does not stop the pass, so the log names every one of them, but the
            // final answer is false.
            allKnown = false;
            continue;
        }
        if (entry->reader == GameData_ReadFunctions) {
            // The first chunk with data is kept for after the loop; a further one would be
            // ignored.
            if (functions.size == 0) functions = chunk;
            continue;
        }
        // An entry without a reader is a known kind with nothing to do in this pass, which is
        // different from an unknown one.
        if (entry->reader != nullptr && !entry->reader(chunk)) {
            // A reader that has set its own message keeps it; the general text only fills in for
            // one that failed silently.
            if (g_state.error[0] == 0) GameData_Fail(chunk, "its reader failed");
            return false;
        }
    }
    if (functions.size != 0 && !GameData_ReadFunctions(functions)) {
        if (g_state.error[0] == 0) GameData_Fail(functions, "its reader failed");
        return false;
    }
    // Has to wait until the asset chunks are read, since it lists the assets by name.
    if ((g_state.header.flags & kHeaderFlagObjectModel) != 0) MakeResourceObject();
    // The interpreter reads the game's strings, local slot count and scripts.
    VMTables_Set(g_state.variableLocalSlots);

    // The compiled game's references by name: every name the runner lacks is
    // logged, and the game does not start (rather than fail at the first call).
    if (g_state.link != nullptr && !ResolveLinkReferences(*g_state.link)) return false;
    if (!allKnown) gamedata::SetError("the game data holds a chunk of an unknown kind");
    return allKnown;
}

// Runs the second pass over the image already held in the state, so an image must have been
// adopted first, as Code_Load does.
bool LoadGameData() {
    LogConsole->Output("LoadGameData()\n");
    return GameData_ProcessChunks(g_state.image, g_state.view.size);
}

// ---- State -----------------------------------------------------------------------

const char* GameData_LastError() { return g_state.error; }
uint8_t* GameData_Image() { return g_state.image; }
uint32_t GameData_ImageSize() { return g_state.view.size; }
const GameImageView& GameData_View() { return g_state.view; }
const GameHeader& GameData_Header() { return g_state.header; }
int32_t GameData_Version() { return g_state.version; }
bool GameData_NewFormat() { return g_state.newFormat; }
const char* GameData_SourceName() { return g_state.sourceName; }
const CompiledGameLink* GameData_Link() { return g_state.link; }
CIniFile* GameData_OptionsIni() { return g_state.ini; }
bool GameData_CodePresent() { return g_state.codePresent; }
int32_t GameData_GlobalSlotCount() { return g_state.globalSlotCount; }
int32_t GameData_InstanceSlotCount() { return g_state.instanceSlotCount; }

// With a CODE chunk the number of its records counts, otherwise the number of routines in the
// compiled game, or 0 without either.
int32_t GameData_CodeCount() {
    if (g_state.codePresent) return g_state.codeRecordCount;
    return g_state.link ? g_state.link->routineCount : 0;
}

// Says only that the index is in range. GameData_GetCodeRecord can still answer false for it, for
// an empty entry or for a compiled game without bytecode.
bool GameData_IsValidCodeIndex(int32_t codeIndex) { return codeIndex >= 0 && codeIndex < GameData_CodeCount(); }

// Decodes the record afresh on each call; name and bytecode point into the image. When the answer
// is false, `out` has not been touched, so callers must test the result before using it.
bool GameData_GetCodeRecord(int32_t index, GameCodeRecord* out) {
    if (!g_state.codePresent || index < 0 || index >= g_state.codeRecordCount) return false;
    uint32_t record = LoadU32(g_state.code.data + 4 + 4 * static_cast<uint32_t>(index));
    if (record == 0) return false;
    uint8_t* r = g_state.image + record;
    *out = GameCodeRecord{};
    out->name = g_state.view.Text(LoadU32(r));
    out->length = static_cast<int32_t>(LoadU32(r + 4));
    if (g_state.newFormat) {
        // One word holds both numbers, locals in the low half: 0x00020005 means 5 locals and 2
        // arguments.
        uint32_t localsAndArguments = LoadU32(r + 8);
        out->locals = static_cast<uint16_t>(localsAndArguments);
        out->arguments = static_cast<uint16_t>(localsAndArguments >> 16);
        // The distance counts from the word that holds it, at record + 12, and is signed because
        // the bytecode may lie before the record. For a record at 1000 with -200 in that word, the
        // bytecode starts at 812.
        out->bytecode = r + 12 + static_cast<int32_t>(LoadU32(r + 12));
        out->sharedBodyOffset = static_cast<int32_t>(LoadU32(r + 16));
    } else {
        // The old format has the bytecode right behind name and length. Locals, arguments and
        // shared body offset keep the defaults set above.
        out->bytecode = r + 8;
    }
    return true;
}

int32_t GameData_StringCount() { return g_state.stringCount; }

// The table holds offsets of entries that start with a length word, so the text is 4 bytes further
// on: an entry at 500 has its text at 504. An index out of range or an offset of 0 gives null.
const char* GameData_String(int32_t index, uint32_t* length) {
    if (index < 0 || index >= g_state.stringCount) return nullptr;
    uint32_t at = LoadU32(g_state.strings.data + 4 + 4 * static_cast<uint32_t>(index));
    if (at == 0) return nullptr;
    return g_state.view.Text(at + 4, length);
}

const GameDataChunk& GameData_TexturePageChunk() { return g_state.texturePages; }

// A negative parent ends a chain; a parent at or beyond `count` or a loop makes it bad. Each
// object is marked once, so the work grows with the count and not with the depth. `badObject` gets
// the object the walk started from, which may only lead into the loop: parents {1, 2, 1} report 0,
// though the loop is 1 and 2.
bool GameData_CheckParentChains(const int32_t* parents, int32_t count, int32_t* badObject) {
    if (count <= 0) return true;
    // 0: not seen, 1: on the chain being walked, 2: known to end.
    uint8_t* state = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(count)));
    bool ok = true;
    for (int32_t start = 0; start < count && ok; ++start) {
        int32_t at = start;
        // Stops at the end of the chain or at an object already marked. Parents {-1, 0} show the
        // good case: the walk from 1 meets object 0, which is marked 2 by then, and ends there.
        while (at >= 0 && state[at] == 0) {
            state[at] = 1;
            int32_t parent = parents[at];
            if (parent >= count) {
                ok = false;
                break;
            }
            at = parent;
        }
        if (ok && at >= 0 && state[at] == 1) ok = false;  // came back onto the chain: a loop
        if (!ok) {
            if (badObject) *badObject = start;
            break;
        }
        // Turns this walk's marks from 1 into 2. Left at 1, they would make a later chain that
        // joins this one look like a loop.
        for (at = start; at >= 0 && state[at] == 1; at = parents[at]) state[at] = 2;
    }
    MEM_FREE(state);
    return ok;
}

const GameDebugInfo& GameData_DebugInfo() { return g_state.debug; }

// Takes over `data` in every case, even when it is refused below, and frees the block of the
// earlier call. The caller must not free it. The debug information points into this block.
void GameData_ReadDebugChunks(uint8_t* data, uint32_t size) {
    MEM_FREE(g_state.debugData);
    g_state.debugData = data;
    g_state.debug = GameDebugInfo{};
    // The size word of the file plus its 8-byte header must give exactly the size passed in, so
    // 100 goes with 108. The sum is made in 64 bits so that a huge size word cannot wrap round to
    // a match.
    if (data == nullptr || size < 8 || static_cast<uint64_t>(LoadU32(data + 4)) + 8 != size) return;
    g_state.debug.file = data;
    g_state.debug.fileSize = size;
    uint32_t at = 8;
    // Written as a subtraction because `at` does not pass `size`, while `at + 8` could overflow
    // near the top of the range.
    while (size - at >= 8) {
        uint32_t tag = LoadU32(data + at);
        uint32_t chunkSize = LoadU32(data + at + 4);
        uint32_t offset = at + 8;
        if (chunkSize > size - offset) break;  // a damaged debug file gives no debug information
        LogConsole->Output("Process Chunk: %s   %d\n", TagName(tag).text, static_cast<int32_t>(chunkSize));
        uint8_t* chunk = data + offset;
        // Each of the three kinds starts with a 4-byte word that is left out of the data handed
        // on. INST keeps that word as its count. If a kind occurs twice, the later chunk replaces
        // the earlier.
        if (chunkSize >= 4) {
            if (tag == ChunkTag("DBGI")) {
                g_state.debug.codeDebugInfo = chunk + 4;
                g_state.debug.codeDebugInfoSize = chunkSize - 4;
            } else if (tag == ChunkTag("SCPT")) {
                g_state.debug.codeSources = chunk + 4;
                g_state.debug.codeSourcesSize = chunkSize - 4;
            } else if (tag == ChunkTag("INST")) {
                g_state.debug.instanceCount = static_cast<int32_t>(LoadU32(chunk));
                g_state.debug.instanceCodes = chunk + 4;
                g_state.debug.instanceCodesSize = chunkSize - 4;
            }
        }
        at = offset + chunkSize;
    }
}

void Wad_Prepare(uint8_t* image, uint32_t size) {}

int32_t GameData_CompatibilityLevel() { return g_state.compatibilityLevel; }
void GameData_SetCompatibilityLevel(int32_t level) { g_state.compatibilityLevel = level; }

void GameData_Free() {
    // What the interpreter was handed of this game (strings, counts, the locals it
    // kept for the game's calls) goes with the game.
    VMTables_Release();
    Option_Free();
    gamedata::FreeHeader();
    // An image passed in by a caller stays with that caller; only a block the loader owns is freed
    // here.
    if (g_state.ownsImage) MEM_FREE(g_state.image);
    MEM_FREE(g_state.debugData);
    MEM_FREE(g_state.sourceName);
    MEM_FREE(g_state.pageTextures);
    delete g_state.ini;
    MEM_FREE(g_state.link);
    // The registries belong to the runner and not to the game, so they are carried over the reset.
    // The next game can be loaded without calling GameData_SetRegistries again.
    GameDataRegistries registries = g_state.registries;
    g_state.Clear();
    g_state.registries = registries;
    GR_Texture_SetEntries(nullptr, 0);
}
