/*
 * Registers the draw_highscore builtin and draws the ten table rows as text. The builtin passes
 * its four arguments to Highscore_Draw, which fetches each entry by position and prints the name
 * at x1 and the score so that it ends at x2.
 */
#include "draw/highscore/highscore_draw.h"

#include <cstdint>
#include <cstdio>

#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "draw/font/text.h"
#include "draw/highscore/highscore.h"

namespace {

constexpr int32_t kDefaultSeparation = -1;
constexpr int32_t kNoWrapping = -1;

void F_DrawHighscore(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Highscore_Draw(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3));
}

const BuiltinFunctionDef kHighscoreDrawFunctions[] = {
    {"draw_highscore", F_DrawHighscore, 4},
};

}  // namespace

void Highscore_RegisterDrawFunctions() { Function_AddTable(kHighscoreDrawFunctions); }

void Highscore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Subtracted in 64 bits so that far-apart coordinates cannot overflow; y1 = 0 and y2 = 205
    // give a step of 20, and y2 above y1 gives a negative step.
    const int32_t step = static_cast<int32_t>((static_cast<int64_t>(y2) - y1) / HIGHSCORE_ENTRIES);
    int64_t y = y1;
    for (int32_t position = 1; position <= HIGHSCORE_ENTRIES; ++position) {
        const char* name = Highscore_Name(position);
        if (name != nullptr) {
            Text_Draw(static_cast<float>(x1), static_cast<float>(y), name, kDefaultSeparation, kNoWrapping);
        }
        char score[16];
        std::snprintf(score, sizeof score, "%d", Highscore_Value(position));
        // Measured with the same separation and wrapping as the drawing below, so that the width
        // matches.
        const int32_t width = Text_Width(score, kDefaultSeparation, kNoWrapping);
        Text_Draw(static_cast<float>(static_cast<int64_t>(x2) - width), static_cast<float>(y), score,
                  kDefaultSeparation, kNoWrapping);
        y += step;
    }
}
