// The tables the draw program's builtin calls (support/builtin_call.h) look names up in.
#include "draw/highscore/highscore.h"
#include "support/builtin_call.h"

const BuiltinFunctionDef* FindBuiltin(const char* name) {
    return FindBuiltinIn({{kHighscoreFunctions, kHighscoreFunctionCount}}, name);
}
