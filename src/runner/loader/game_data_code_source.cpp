// What code objects read from the loaded game: the compiled routine table of the
// link, the CODE records of the image and the debug file's per-code information.
#include "core/code/code.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data_state.h"

using gamedata::g_state;
using gamedata::LoadU32;

namespace {

const CompiledRoutineEntry* Routine(int32_t codeIndex) {
    return g_state.link ? CompiledGameLink_Routine(*g_state.link, codeIndex) : nullptr;
}

bool Record(int32_t codeIndex, GameCodeRecord* out) { return GameData_GetCodeRecord(codeIndex, out); }

// The debug file holds, in its DBGI and SCPT chunks, a count and then one offset per
// code index (from the file's first byte): DBGI to the code's line table {uint32
// word count n, n words}, SCPT to its source text {uint32 length, bytes, NUL}.
// Anything that does not lie whole inside the file counts as absent.
bool DebugInfo(int32_t codeIndex, CodeDebugView* out) {
    const GameDebugInfo& d = g_state.debug;
    const uint8_t* file = g_state.debugData;
    if (file == nullptr || codeIndex < 0) return false;
    uint32_t fileSize = LoadU32(file + 4) + 8;
    *out = CodeDebugView{};
    bool any = false;
    auto entry = [&](const uint8_t* list, uint32_t listBytes, uint32_t* offset) {
        if (list == nullptr) return false;
        uint32_t count = LoadU32(list - 4);
        uint64_t at = 4ull * static_cast<uint32_t>(codeIndex);
        if (static_cast<uint32_t>(codeIndex) >= count || at + 4 > listBytes) return false;
        *offset = LoadU32(list + at);
        return *offset != 0 && *offset <= fileSize - 4;
    };
    uint32_t offset = 0;
    if (entry(d.codeDebugInfo, d.codeDebugInfoSize, &offset)) {
        uint64_t words = LoadU32(file + offset);
        if ((words + 1) * 4 <= fileSize - offset) {
            out->lineTable = const_cast<uint8_t*>(file + offset);
            out->lineTableBytes = static_cast<uint32_t>((words + 1) * 4);
            any = true;
        }
    }
    if (entry(d.codeSources, d.codeSourcesSize, &offset)) {
        uint64_t length = LoadU32(file + offset);
        if (length + 5 <= fileSize - offset && file[offset + 4 + length] == 0) {
            out->sourceText = reinterpret_cast<const char*>(file + offset + 4);
            any = true;
        }
    }
    return any;
}

}  // namespace

void GameData_InstallCodeSource() {
    CodeGameSource source;
    source.routine = Routine;
    source.codeCount = GameData_CodeCount;
    source.codePresent = GameData_CodePresent;
    source.record = Record;
    source.debugInfo = DebugInfo;
    Code_SetGameSource(source);
    Code_CompiledMode = g_state.link != nullptr && CompiledGameLink_HasRoutines(*g_state.link);
}
