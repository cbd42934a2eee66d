/*
 * Gives scripts the external_* functions. Each builtin checks and unpacks its script arguments,
 * then hands the work to ExternalDefine, ExternalCall or ExternalFree. A script first defines a
 * library function and receives an id, which it then passes to a call builtin. The numbered forms
 * come from two templates whose argument count is fixed at compile time, and the table at the end
 * ties the script names to the functions.
 */
#include "net/external_builtins.h"

#include <cmath>

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "net/extension_calls.h"

namespace {

using Args = ScriptValue*;

constexpr int32_t kTypeText = 1;

// A number rounded to the nearest integer, read without a kind check: reals and
// booleans by their value, integers as they are, anything else 0.
int32_t RoundedNumber(const ScriptValue& v) {
    double d = 0.0;
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            d = v.real;
            break;
        case KIND_INT32:
            return v.v32;
        case KIND_INT64:
            d = static_cast<double>(v.v64);
            break;
        default:
            return 0;
    }
    // The open bounds keep the rounded value within 32 bits: 2147483647.4 gives 2147483647, while
    // 2147483647.5 would round to 2147483648 and so answers 0. NaN fails both comparisons, and the
    // negation turns that into 0 before the cast.
    if (!(d > -2147483648.5 && d < 2147483647.5)) return 0;  // NaN too
    return static_cast<int32_t>(std::nearbyint(d));
}

// ExternalDefine and its one message; the builtin's result is the id.
void Define(ScriptValue& result, const char* library, const char* function, int32_t callType, int32_t count,
            const bool* isText, bool resultIsText) {
    const int32_t id = ExternalDefine(library, function, callType, count, isText, resultIsText);
    ScriptValue_SetReal(&result, id);
    if (id == -1) ReportRuntimeError("Error defining an external function.", false);
}

// external_define(dll, name, call type, result type, n, n argument types)
void F_ExternalDefine(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    const int32_t n = argc >= 5 ? ZQGI32(args, 4) : -1;
    // The sum is done in 64 bits so that a huge n cannot overflow. Two arguments need argc 7, as 2
    // + 5 = 7. With argc at least 5, passing this test also proves that n is not negative.
    if (argc < 5 || static_cast<int64_t>(n) + 5 != argc) {
        ReportRuntimeError("Wrong number of arguments to external_define()", false);
        return;
    }
    if (n > EXTERNAL_MAX_ARGUMENTS) {
        ReportRuntimeError("DLL functions can have at most 16 arguments", false);
        return;
    }
    bool isText[EXTERNAL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = ZQGI32(args, 5 + i);
        // Above four arguments each type must be exactly 0, so a type such as 2 is refused as
        // well. With four or fewer, a type other than 1 counts as real.
        if (n > EXTERNAL_MAX_MIXED_ARGUMENTS && type != 0) {
            ReportRuntimeError("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        isText[i] = type == kTypeText;
    }
    Define(result, ZQGS(args, 0), ZQGS(args, 1), ZQGI32(args, 2), n, isText, ZQGI32(args, 3) == kTypeText);
}

// external_defineN(dll, name, N argument types, result type) for N = 0 .. 4;
// external_defineN(dll, name, result type) with N real arguments for N = 5 .. 8.
template <int32_t N>
void F_ExternalDefineN(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    constexpr bool kTyped = N <= EXTERNAL_MAX_MIXED_ARGUMENTS;
    // The result type follows the typed arguments: N = 2 puts it at index 4, so five arguments are
    // needed. From N = 5 on it sits at index 2, and three are enough.
    constexpr int32_t kResultAt = kTyped ? 2 + N : 2;
    if (argc < kResultAt + 1) return;
    bool isText[N > 0 ? N : 1] = {};
    int32_t resultType = 0;
    // The four-argument form reads its types through RoundedNumber, so a text given as a type
    // counts as 0, meaning real.
    if constexpr (N == EXTERNAL_MAX_MIXED_ARGUMENTS) {
        for (int32_t i = 0; i < N; ++i) isText[i] = RoundedNumber(args[2 + i]) == kTypeText;
        resultType = RoundedNumber(args[kResultAt]);
    } else {
        if constexpr (kTyped) {
            for (int32_t i = 0; i < N; ++i) isText[i] = ZQGI32(args, 2 + i) == kTypeText;
        }
        resultType = ZQGI32(args, kResultAt);
    }
    Define(result, ZQGS(args, 0), ZQGS(args, 1), 0, N, isText, resultType == kTypeText);
}

// external_call(id, arguments...): at most 16 arguments reach a function, so a
// longer call matches none and answers 0.
void F_ExternalCall(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    const int32_t count = argc - 1;
    // The id is not counted: argc 17 gives 16 arguments, which pass, while argc 18 gives 17 and is
    // sent on as -1.
    ExternalCall(RoundedNumber(args[0]), count <= EXTERNAL_MAX_ARGUMENTS ? count : -1, args + 1, &result);
}

template <int32_t N>
void F_ExternalCallN(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1 + N) return;
    ExternalCall(ZQGI32(args, 0), N, args + 1, &result);
}

void F_ExternalFree(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1 || args[0].Kind() != KIND_STRING) return;
    ExternalFree(ScriptValue_GetString(&args[0]));
}

}  // namespace

// The two entries with -1 test argc themselves. A numbered define takes N + 3 arguments up to N =
// 4 and 3 from there on; a numbered call takes N + 1, the extra one being the id.
const BuiltinFunctionDef kExternalFunctions[] = {
    {"external_define", F_ExternalDefine, -1}, {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},      {"external_define0", F_ExternalDefineN<0>, 3},
    {"external_call0", F_ExternalCallN<0>, 1}, {"external_define1", F_ExternalDefineN<1>, 4},
    {"external_call1", F_ExternalCallN<1>, 2}, {"external_define2", F_ExternalDefineN<2>, 5},
    {"external_call2", F_ExternalCallN<2>, 3}, {"external_define3", F_ExternalDefineN<3>, 6},
    {"external_call3", F_ExternalCallN<3>, 4}, {"external_define4", F_ExternalDefineN<4>, 7},
    {"external_call4", F_ExternalCallN<4>, 5}, {"external_define5", F_ExternalDefineN<5>, 3},
    {"external_call5", F_ExternalCallN<5>, 6}, {"external_define6", F_ExternalDefineN<6>, 3},
    {"external_call6", F_ExternalCallN<6>, 7}, {"external_define7", F_ExternalDefineN<7>, 3},
    {"external_call7", F_ExternalCallN<7>, 8}, {"external_define8", F_ExternalDefineN<8>, 3},
    {"external_call8", F_ExternalCallN<8>, 9},
};
const int32_t kExternalFunctionCount = static_cast<int32_t>(sizeof kExternalFunctions / sizeof kExternalFunctions[0]);
