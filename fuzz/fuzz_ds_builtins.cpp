// libFuzzer target: sequences of ds builtin calls as compiled code makes them.
// Each call takes three or more input bytes: the builtin (an index into the ds
// family's 128 entries), the argument count (up to the declared count plus one,
// fewer included), then one byte per argument choosing its value: small whole
// numbers that name containers, cells and positions, halves and fractions for the
// rounded indexes, NaN, huge and negative numbers, texts (a container's text form
// among them), booleans, 32-bit integers and undefined. A call byte of 128 or more
// calls ds_list_add and ds_list_find_value through compiled code's direct entries
// (data/ds/builtins/ds_list_calls.h) rather than Builtin_CallByIndex; with two
// arguments, the count byte's next bit above the count chooses the two-argument
// forms (ds_list_add as a statement). A call byte of 255 flips ds_grid_set /
// ds_grid_get between their checked and fast forms. Every error
// returns (as in a chain-loaded game); list positions are kept below 513, so the
// target spends its time on many calls rather than on long lists. At the end every container is destroyed,
// and the memory manager must hold no more blocks than before the input. Run it
// with -rss_limit_mb=2048: a grid may take up to a few hundred megabytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/ds/builtins/ds_list_calls.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace {

// The largest list position a call gets: a list of a few hundred elements still
// crosses every growth step of the list's storage.
constexpr double kMostListPosition = 512.0;

// A console that drops everything (errors and bounds texts are many).
struct NullConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

ScriptValue Argument(uint8_t choice, const std::vector<ScriptValue>& texts) {
    if (choice < 24) return ScriptValue::Real(static_cast<double>(choice) - 2.0);  // -2 .. 21
    switch (choice % 12) {
        case 0:
            return ScriptValue::Real(choice / 16.0);  // halves, quarters, sixteenths
        case 1:
            return ScriptValue::Real(std::nan(""));
        case 2:
            return ScriptValue::Real(choice % 2 == 0 ? 1e300 : -1e300);
        case 3:
            return ScriptValue::Real(-static_cast<double>(choice));
        case 4:
            return ScriptValue::Bool(choice % 2 != 0);
        case 5:
            return ScriptValue::Int32(choice % 8);
        case 6:
            return ScriptValue::Undefined();
        case 7:
            return ScriptValue::Real(2147483647.0);
        default: {
            ScriptValue text = texts[choice % texts.size()];
            if (text.str != nullptr) ++text.str->refCount;
            return text;
        }
    }
}

template <typename T>
void DestroyAll(DS_IndexTable<T>& table) {
    for (int32_t i = 0; i < table.Count(); ++i) delete table.Take(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullConsole quiet;
    static bool registered = false;
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    MessageConsole = &quiet;
    LogConsole = &quiet;
    if (!registered) {
        InitDSFunctions();
        // The tables' entry arrays and the error module's last text stay for the
        // process; make them before counting blocks.
        DS.Lists.Allocate();
        DS.Maps.Allocate();
        DS.Stacks.Allocate();
        DS.Queues.Allocate();
        DS.Grids.Allocate();
        DS.Priorities.Allocate();
        ReportRuntimeError("fuzz start", false);
        registered = true;
    }
    const int64_t blocksAtStart = MemoryManager::BlocksInUse();

    std::vector<ScriptValue> texts(4, ScriptValue::Undefined());
    ScriptValue_NewString(&texts[0], "");
    ScriptValue_NewString(&texts[1], "key");
    // A list of 1.0 and "\x01"; a 2 x 1 grid of 0 and 2.0.
    ScriptValue_NewString(&texts[2],
                          "2D010000"
                          "02000000"
                          "00000000"
                          "000000000000F03F"
                          "01000000"
                          "01000000"
                          "01");
    ScriptValue_NewString(&texts[3],
                          "59020000"
                          "02000000"
                          "01000000"
                          "00000000"
                          "0000000000000000"
                          "00000000"
                          "0000000000000040");

    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t pick = data[at++];
        if (pick == 255) {
            static bool checked = true;
            checked = !checked;
            DS_InitGridAccessors(checked);
            continue;
        }
        const int32_t id = pick % kDSFunctionCount;
        const int32_t declared = Builtin.Functions[id].argumentCount;
        const int32_t most = (declared < 0 ? 4 : declared) + 1;
        const int32_t argc = data[at] % (most + 1);
        const bool pairForm = argc == 2 && (data[at++] / (most + 1)) % 2 == 1;
        std::vector<ScriptValue> values;
        for (int32_t i = 0; i < argc; ++i) values.push_back(Argument(at < size ? data[at++] : 0, texts));
        // A list position or a bucket count of two billion is a valid request that
        // ends the process for want of memory, by design: keep those below it. The
        // positions that grow a list are kept smaller still, so that the target
        // spends its time on many calls rather than on long lists.
        const char* name = Builtin.Functions[id].name;
        const bool growsList = std::strncmp(name, "ds_list_set", 11) == 0 || std::strcmp(name, "ds_list_insert") == 0;
        if (growsList || std::strcmp(name, "ds_map_create") == 0) {
            const double most = growsList ? kMostListPosition : 65536.0;
            for (ScriptValue& v : values) {
                if (v.kind == KIND_REAL && v.real > most) v.real = most;
            }
        }
        std::vector<ScriptValue*> pointers;
        for (ScriptValue& v : values) pointers.push_back(&v);
        ScriptValue result = ScriptValue::Undefined();
        const bool direct = pick >= 128;
        if (direct && pairForm && std::strcmp(name, "ds_list_add") == 0) {
            DS_CallListAddStatement(nullptr, nullptr, id, pointers[0], pointers[1]);
        } else if (direct && pairForm && std::strcmp(name, "ds_list_find_value") == 0) {
            DS_CallListFindValue2(nullptr, nullptr, result, id, pointers[0], pointers[1]);
        } else if (direct && std::strcmp(name, "ds_list_add") == 0) {
            DS_CallListAdd(nullptr, nullptr, result, argc, id, pointers.data());
        } else if (direct && std::strcmp(name, "ds_list_find_value") == 0) {
            DS_CallListFindValue(nullptr, nullptr, result, argc, id, pointers.data());
        } else {
            Builtin_CallByIndex(nullptr, nullptr, result, argc, id, pointers.data());
        }
        ScriptValue_Free(&result);
        for (ScriptValue& v : values) ScriptValue_Free(&v);
        Error_ResetRun();
        Run_ClearPendingRoom();
    }

    for (ScriptValue& t : texts) ScriptValue_Free(&t);
    DS_InitGridAccessors(true);
    // Lists and maps through their builtins' destroy, which follows the marks.
    for (int32_t i = 0; i < DS.Lists.Count(); ++i) DS_ListDestroy(i);
    for (int32_t i = 0; i < DS.Maps.Count(); ++i) DS_MapDestroy(i);
    DestroyAll(DS.Stacks);
    DestroyAll(DS.Queues);
    DestroyAll(DS.Grids);
    DestroyAll(DS.Priorities);
    Error_ResetRun();
    Run_ClearPendingRoom();
    if (MemoryManager::BlocksInUse() > blocksAtStart) std::abort();
    return 0;
}
