#include "stdlib/array_builtins.h"

#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"

namespace {

using Args = ScriptValue*;

inline bool HoldsArray(const ScriptValue& v) { return v.Kind() == KIND_ARRAY && v.arr != nullptr; }

// row * 32000 + column, formed in 64 bits. A sum outside the int32 range (or the
// whole-value index) names no element: it reads and writes as row 0, column -1,
// which is out of range, instead of wrapping onto some other element.
int32_t CombinedIndex(int32_t row, int32_t column) {
    const int64_t index = static_cast<int64_t>(row) * ARRAY_ROW_STRIDE + column;
    if (index <= INT32_MIN || index > INT32_MAX) return -1;
    return static_cast<int32_t>(index);
}

// Reads the element into result; real 0 (and the access error) when it is missing.
inline void GetElement(ScriptValue& result, const ScriptValue& array, int32_t index) {
    ScriptValue_ArrayGet(&result, &array, index);
}

// Stores into the record the argument shares with the caller.
inline void SetElement(ScriptValue& array, const ScriptValue& value, int32_t index) {
    ScriptValue_ArraySetElement(&array, &value, index);
}

void F_ArrayLength1D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, argc >= 1 ? ScriptValue_ArrayRowLength(&args[0], 0) : 0);
}

void F_ArrayLength2D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc < 2 || !HoldsArray(args[0])) return;
    result.real = ScriptValue_ArrayRowLength(&args[0], ZQGI32(args, 1));
}

void F_ArrayHeight2D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, argc == 1 ? ScriptValue_ArrayRowCount(&args[0]) : 0);
}

void F_ArrayGet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2 || !HoldsArray(args[0])) return;
    GetElement(result, args[0], ZQGI32(args, 1));
}

// array_set, array_set_pre (kPre: answers the value) with exactly three arguments.
template <bool kPre>
void F_ArraySet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc != 3 || !HoldsArray(args[0])) return;
    const int32_t index = ZQGI32(args, 1);
    if (kPre) ScriptValue_Copy(&result, &args[2]);  // the same value as after the store
    SetElement(args[0], args[2], index);
}

// array_set_post: the previous content, then the store. A first argument that is
// not an array is the read's fatal error; nothing is stored then.
void F_ArraySetPost(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    const int32_t index = ZQGI32(args, 1);
    GetElement(result, args[0], index);
    if (!HoldsArray(args[0])) return;
    SetElement(args[0], args[2], index);
}

void F_ArrayGet2D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc != 3 || !HoldsArray(args[0])) return;
    const int32_t row = ZQGI32(args, 1);
    GetElement(result, args[0], CombinedIndex(row, ZQGI32(args, 2)));
}

// array_set_2D (kMode 0), array_set_2D_pre (1: answers the value), array_set_2D_post
// (2: answers the previous content), with exactly four arguments.
template <int kMode>
void F_ArraySet2D(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc != 4 || !HoldsArray(args[0])) return;
    const int32_t row = ZQGI32(args, 1);
    const int32_t index = CombinedIndex(row, ZQGI32(args, 2));
    if (kMode == 2) GetElement(result, args[0], index);
    if (kMode == 1) ScriptValue_Copy(&result, &args[3]);  // the same value as after the store
    SetElement(args[0], args[3], index);
}

}  // namespace

const BuiltinFunctionDef kArrayFunctions[] = {
    {"array_length_1d", F_ArrayLength1D, 1},   {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},   {"array_get", F_ArrayGet, 2},
    {"array_set", F_ArraySet<false>, 3},       {"array_set_pre", F_ArraySet<true>, 3},
    {"array_set_post", F_ArraySetPost, 3},     {"array_get_2D", F_ArrayGet2D, 3},
    {"array_set_2D", F_ArraySet2D<0>, 4},      {"array_set_2D_pre", F_ArraySet2D<1>, 4},
    {"array_set_2D_post", F_ArraySet2D<2>, 4},
};
const int32_t kArrayFunctionCount = static_cast<int32_t>(sizeof kArrayFunctions / sizeof kArrayFunctions[0]);
