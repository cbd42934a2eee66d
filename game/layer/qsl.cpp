// The layer's registry of the routines the game's object files define (entered
// while the program starts, before the loader asks for the link), and the parts of
// its values kept out of line.
#include "qsl.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "platform/window/quit_signal_age.h"
#include "runner/session/startup.h"

namespace qsl {

namespace {

// Made on first use: routines of other files register during their own static
// initialisation, in no fixed order.
std::vector<RoutineDefinition>& TheRoutines() {
    static std::vector<RoutineDefinition> routines;
    return routines;
}

const CompiledRoutineEntry* NoRoutineTable() {
    Error_Fatal("a script was called before the game's routine table was made");
    static const CompiledRoutineEntry none{"", nullptr};
    return &none;
}

}  // namespace

namespace detail {
const CompiledRoutineEntry* routineTable = nullptr;
const CompiledRoutineEntry* (*routineTableSource)() = &NoRoutineTable;
}  // namespace detail

RoutineRegistration::RoutineRegistration(const char* name, CompiledRoutine routine) {
    TheRoutines().push_back(RoutineDefinition{name, routine});
}

bool Value::TruthOf(const ScriptValue* v) {
    switch (v->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            return v->real > 0.5;
        case KIND_INT32:
            return v->v32 > 0;
        case KIND_INT64:
            return v->v64 > 0;
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(v);
            return text != nullptr && std::strcmp(text, "true") == 0;
        }
        case KIND_UNDEFINED:
        case KIND_NULL:
            return false;
        case KIND_ARRAY:
            Error_Fatal("illegal array use");
            return false;
        case KIND_PTR:
            Error_Fatal("illegal pointer use");
            return false;
        default:
            Error_Fatal("Malformed variable");
            return false;
    }
}

namespace {
// SetQuitNote's line.
std::string g_quitNote;
}  // namespace

void SetQuitNote(const char* line) { g_quitNote = line != nullptr ? line : ""; }

void detail::QuitSignalled() {
    // A routine that finishes within the grace returns to the frame loop, which ends
    // the run between events; one still running after it ends here.
    constexpr double kGraceSeconds = 0.1;
    if (PlatformEvents_QuitSignalAge() < kGraceSeconds) return;
    if (!g_quitNote.empty() && MessageConsole != nullptr) MessageConsole->Output("%s\n", g_quitNote.c_str());
    Runner_ExitOnQuitSignal();
}

void ThirdIndex() { Error_Fatal("an array element takes two indexes at most"); }

const VarRef& VarRef::operator+=(const Value& value) const {
    Value current = Get();
    const ScriptValueKind left = current.raw()->Kind();
    if (current.raw()->IsNumber() && value.raw()->IsNumber()) return *this = Value(current.Number() + value.Number());
    if (left == KIND_STRING) {
        if (value.raw()->IsString()) return *this = current + value;
        Error_Fatal("unable to add a number to string");
    }
    return *this;
}

const RoutineDefinition* Routines_Defined(int32_t* count) {
    std::vector<RoutineDefinition>& routines = TheRoutines();
    *count = static_cast<int32_t>(routines.size());
    return routines.data();
}

}  // namespace qsl
