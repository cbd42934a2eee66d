// libFuzzer target: the open-file builtins over a hostile file. Byte 0 gives the
// number of calls (at most 63), the next bytes each pick a call, the rest is the
// file ("in.txt" in the save area). The calls are the text-file reads
// (file_text_open_read, _read_string, _read_real, _readln, _eof, _eoln, _close,
// and file_text_open_from_string over the same bytes), the binary reads
// (file_bin_open for reading, _read_byte, _seek, _position, _size, _close) and the
// older one-file reads (file_open_read, file_read_string, _read_real, _readln,
// file_eof, file_close). Whatever is still open is closed at the end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/file/file_functions.h"
#include "fuzz_support.h"
#include "save_area_start.h"

namespace {

constexpr const char* kCalls[] = {
    "file_text_open_read",
    "file_text_read_string",
    "file_text_read_real",
    "file_text_readln",
    "file_text_eof",
    "file_text_eoln",
    "file_text_close",
    "file_text_open_from_string",
    "file_bin_open",
    "file_bin_read_byte",
    "file_bin_seek",
    "file_bin_position",
    "file_bin_size",
    "file_bin_close",
    "file_open_read",
    "file_read_string",
    "file_read_real",
    "file_readln",
    "file_eof",
    "file_close",
};
constexpr int kCallCount = static_cast<int>(sizeof kCalls / sizeof kCalls[0]);

const std::vector<int32_t>& Ids() {
    static const std::vector<int32_t> ids = [] {
        InitFileFunctions();
        std::vector<int32_t> found;
        for (const char* name : kCalls) {
            int32_t id = -1;
            if (!Function_Find(name, &id)) std::abort();
            found.push_back(id);
        }
        return found;
    }();
    return ids;
}

ScriptValue Text(const std::string& text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text.c_str());
    return v;
}

ScriptValue Call(int32_t id, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    Builtin_CallByIndex(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    for (ScriptValue& a : args) ScriptValue_Free(&a);
    return result;
}

double RealOf(ScriptValue v) {
    const double d = (v.kind & KIND_MASK) == KIND_REAL ? v.real : -1.0;
    ScriptValue_Free(&v);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz::StartQuietSaveArea("OpenFileFuzz");
        Ids();
        ReportRuntimeError("fuzz start", false);
        ready = true;
    }
    if (size < 1 || size > (1u << 16)) return 0;
    const size_t calls = std::min<size_t>(data[0] & 63, size - 1);
    const uint8_t* picks = data + 1;
    const std::string file(reinterpret_cast<const char*>(data + 1 + calls), size - 1 - calls);
    LoadSave_WriteSaveFile("in.txt", file.data(), static_cast<int32_t>(file.size()));
    const std::vector<int32_t>& ids = Ids();
    double text = -1, bin = -1;
    for (size_t i = 0; i < calls; ++i) {
        const int pick = picks[i] % kCallCount;
        const int32_t id = ids[static_cast<size_t>(pick)];
        switch (pick) {
            case 0:
                text = RealOf(Call(id, {Text("in.txt")}));
                break;
            case 7:
                text = RealOf(Call(id, {Text(file)}));
                break;
            case 8:
                bin = RealOf(Call(id, {Text("in.txt"), ScriptValue::Real(0)}));
                break;
            case 10:
                // Positions before, inside and past the end.
                RealOf(
                    Call(id, {ScriptValue::Real(bin), ScriptValue::Real(static_cast<double>(picks[i] >> 5) * 7 - 3)}));
                break;
            case 14:
                RealOf(Call(id, {Text("in.txt")}));
                break;
            case 15:
            case 16:
            case 17:
            case 18:
            case 19:
                RealOf(Call(id, {}));
                break;
            default:
                RealOf(Call(id, {ScriptValue::Real(pick >= 9 ? bin : text)}));
                break;
        }
    }
    File_CloseAll();
    return 0;
}
