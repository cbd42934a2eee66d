// The actions of drawing, the highscore table, the private particle system, CD
// audio, the cursor, web pages, full screen, snapshots and effects. The particle
// and effect actions call the particle builtins by name.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/legacy/cd_audio.h"
#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "data/file/file_system.h"
#include "draw/font/text.h"
#include "draw/highscore/highscore.h"
#include "draw/highscore/highscore_draw.h"
#include "draw/layers/background.h"
#include "draw/screen_capture.h"
#include "draw/sprite/sprite.h"
#include "render/pipeline/primitives.h"
#include "render/window/graphics_window.h"
#include "runner/actions/action_functions.h"
#include "runner/actions/action_support.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/world/room/room.h"
#include "stdlib/math_builtins.h"

namespace {

// The particle actions' private system and its numbered type and emitter slots,
// each an index or -1.
struct ParticleSlots {
    // -1 means no system has been made yet; EnsureSystem makes one at the first action that needs
    // it.
    int32_t system = -1;
    int32_t types[ACTION_PARTICLE_SLOTS];
    int32_t emitters[ACTION_PARTICLE_SLOTS];
    // The arrays have no initialisers of their own. Left at 0, a slot would read as holding the
    // type or emitter of index 0, and nothing would be made for it.
    ParticleSlots() {
        for (int32_t& t : types) t = -1;
        for (int32_t& e : emitters) e = -1;
    }
};
ParticleSlots g_particles;

// Returns the address of the slot, so callers can both read and fill it. Script numbers come in
// unchecked, and this is the bounds test for the two slot arrays; a number out of range gives
// null.
int32_t* Slot(int32_t* slots, int32_t k) { return k >= 0 && k < ACTION_PARTICLE_SLOTS ? &slots[k] : nullptr; }

}  // namespace

int32_t Action_ParticleSystem() { return g_particles.system; }
// Answers -1 both for an empty slot and for a number that names no slot, so callers cannot tell
// the two apart. Nothing is made here, unlike in EnsureType.
int32_t Action_ParticleType(int32_t slot) {
    const int32_t* s = Slot(g_particles.types, slot);
    return s != nullptr ? *s : -1;
}
int32_t Action_ParticleEmitter(int32_t slot) {
    const int32_t* s = Slot(g_particles.emitters, slot);
    return s != nullptr ? *s : -1;
}
// Only forgets the numbers; no destroy builtin is called for what they named.
void Action_ResetParticleState() { g_particles = ParticleSlots{}; }

namespace actions {

namespace {

// ---- Particles ----

// Calls a particle builtin with real arguments; false when it is not registered.
bool Part(const char* name, std::initializer_list<double> values, double* answer = nullptr) {
    // Eight places fit the longest call made here, part_emitter_region with its eight values.
    // Values past the eighth are dropped without a report, so a longer call needs a larger array
    // and a larger limit below.
    ScriptValue args[8];
    int32_t n = 0;
    for (double v : values) {
        if (n < 8) args[n++] = ScriptValue::Real(v);
    }
    ScriptValue result = ScriptValue::Undefined();
    const bool ran = CallBuiltin(name, nullptr, nullptr, n, args, &result);
    // A result that is not a number is handed back as -1, the same mark as an empty slot. When the
    // builtin is not registered the caller's variable stays untouched, which is why callers start
    // theirs at -1.
    if (ran && answer != nullptr) *answer = result.IsNumber() ? ScriptValue_NumberOf(&result) : -1.0;
    // The result is freed only after its number was read, and also when the caller asked for no
    // answer.
    ScriptValue_Free(&result);
    return ran;
}

// The action system, made when there is none; false when it cannot be made.
bool EnsureSystem() {
    // A system already made is reused, so the actions share one system until it is destroyed or
    // the state is reset.
    if (g_particles.system != -1) return true;
    double index = -1.0;
    if (!Part("part_system_create", {}, &index)) return false;
    g_particles.system = Safe_DoubleToInt32(index);
    // The builtin may run and still answer -1, so the stored index is tested and not merely the
    // call.
    return g_particles.system != -1;
}

// The type of slot k, made when the slot is empty; -1 for a number that names no
// slot or when nothing could be made.
int32_t EnsureType(int32_t k) {
    // The system is made before the slot number is looked at, so even a bad slot number can bring
    // the system into being.
    if (!EnsureSystem()) return -1;
    int32_t* slot = Slot(g_particles.types, k);
    if (slot == nullptr) return -1;
    // A failed creation leaves -1 in the slot, so the next action on it tries again. A filled slot
    // is returned as it is, which lets several actions set up one type in turn.
    if (*slot == -1) {
        double index = -1.0;
        if (Part("part_type_create", {}, &index)) *slot = Safe_DoubleToInt32(index);
    }
    return *slot;
}

// Shared by burst and stream, which differ only in the builtin named. The emitter has to exist
// already, while an empty type slot is passed on as -1 without a report.
void Emit(ScriptValue* args, const char* name) {
    const int32_t emitter = ZQGI32(args, 0);
    const int32_t type = ZQGI32(args, 1);
    const int32_t count = ZQGI32(args, 2);
    if (!EnsureSystem()) return;
    const int32_t index = Action_ParticleEmitter(emitter);
    // This is reached for an empty slot and for a slot number out of range alike, so both give the
    // same message.
    if (index == -1) {
        ReportRuntimeError("The particle emitter must first be created.", false);
        return;
    }
    Part(name, {double(g_particles.system), double(index), double(Action_ParticleType(type)), double(count)});
}

// ---- Text ----

// Draws the caption ('#' breaks) followed by the number.
void DrawCaptionAndNumber(CInstance* self, ScriptValue* args, int64_t number) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    Relative(self, x, y);
    // HashText returns a buffer the caller must release with MEM_FREE. Its text is copied into
    // `text` first, so the buffer can go before the drawing.
    char* caption = HashText(&args[2]);
    // The longest 64-bit number, -9223372036854775808, takes 20 characters and the closing zero,
    // so 24 bytes hold any value.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, number);
    std::string text = caption;
    text += digits;
    MEM_FREE(caption);
    Text_Draw(x, y, text.c_str(), -1, -1);
}

// The corners (x1, y1, x2, y2) of arguments 0 to 3, relative when the flag is on.
struct Corners {
    float x1, y1, x2, y2;
};
// Both corners go through Relative, so a relative rectangle moves as a whole and keeps its size.
// The braces evaluate the four arguments from left to right.
Corners ReadCorners(const CInstance* self, ScriptValue* args) {
    Corners c{ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3)};
    Relative(self, c.x1, c.y1);
    Relative(self, c.x2, c.y2);
    return c;
}

// Keeps the bits of a negative number: -1 becomes 0xFFFFFFFF.
uint32_t Colour(ScriptValue* args, int32_t index) { return static_cast<uint32_t>(ZQGI32(args, index)); }

// The colours of action_draw_health's menus (BGR).
struct HealthColours {
    uint32_t back, minimum, middle, maximum;
};
// Turns the two menu positions into colours. Bar code 0 runs from red through yellow to green and
// code 1 from black through grey to white; other codes give one colour for the whole bar. A code
// outside 0 to 17 gives black.
HealthColours HealthColoursOf(int32_t backCode, int32_t barCode) {
    static constexpr uint32_t kBacks[18] = {0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                            0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                            0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x000000};
    // Not the same order as kBacks: from entry 1 on, each colour stands one place later, because
    // bar codes 0 and 1 are taken by the two gradients. Red is 11 as a background and 12 as a bar.
    static constexpr uint32_t kBars[18] = {0x000000, 0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF,
                                           0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                           0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    HealthColours c{};
    c.back = backCode >= 0 && backCode < 18 ? kBacks[backCode] : 0x000000;
    if (barCode == 0) {
        c.minimum = 0x0000FF;
        c.middle = 0x00FFFF;
        c.maximum = 0x00FF00;
    } else if (barCode == 1) {
        c.minimum = 0x000000;
        c.middle = 0x808080;
        c.maximum = 0xFFFFFF;
    } else {
        const uint32_t bar = barCode >= 0 && barCode < 18 ? kBars[barCode] : 0x000000;
        c.minimum = c.middle = c.maximum = bar;
    }
    return c;
}

}  // namespace

// ---- Drawing ----

ACTION_FN(F_DrawSprite) {
    const int32_t sprite = ZQGI32(args, 0);
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    double subimage = ZQGF(args, 3);
    Relative(self, x, y);
    const CSprite* data = Sprite_Data(sprite);
    if (data == nullptr) {
        ReportRuntimeError("Trying to draw a non-existing sprite.", false);
        return;
    }
    // A negative subimage asks for the frame the instance is showing: -1 with an imageIndex of 2
    // draws frame 2. Without an instance the negative number is passed on unchanged.
    if (subimage < 0.0 && self != nullptr) subimage = self->imageIndex;
    data->Draw(Safe_DoubleToInt32(subimage), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
}

ACTION_FN(F_DrawBackground) {
    const int32_t background = ZQGI32(args, 0);
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    // One argument switches tiling in both directions together.
    const bool tiled = ZQGI32(args, 3) > 0;
    Relative(self, x, y);
    const CBackground* data = Background_Data(background);
    if (data == nullptr) {
        ReportRuntimeError("Trying to draw a non-existing background.", false);
        return;
    }
    // The room's size is the area handed to the tiling; without a room it is 0 by 0.
    const float width = RunVars.Room != nullptr ? static_cast<float>(RunVars.Room->width) : 0.0f;
    const float height = RunVars.Room != nullptr ? static_cast<float>(RunVars.Room->height) : 0.0f;
    data->DrawTiled(x, y, 1.0f, 1.0f, tiled, tiled, 0.0f, 0.0f, width, height, 0xFFFFFFu, 1.0f);
}

ACTION_FN(F_DrawText) {
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    Relative(self, x, y);
    // The converted text belongs to this action, so it is released after the drawing that reads
    // it.
    char* text = HashText(&args[0]);
    Text_Draw(x, y, text, -1, -1);
    MEM_FREE(text);
}

ACTION_FN(F_DrawTextTransformed) {
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    const float xScale = ZQGF(args, 3);
    const float yScale = ZQGF(args, 4);
    const float angle = ZQGF(args, 5);
    // Only the position is made relative; scales and angle are taken as given.
    Relative(self, x, y);
    char* text = HashText(&args[0]);
    Text_DrawTransformed(x, y, text, -1, -1, xScale, yScale, angle);
    MEM_FREE(text);
}

ACTION_FN(F_DrawVariable) {
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    Relative(self, x, y);
    // The value is turned into text directly and not through HashText as in F_DrawText. The
    // conversion may give null, which is drawn as an empty text.
    char* text = Value_ToNewString(&args[0]);
    Text_Draw(x, y, text != nullptr ? text : "", -1, -1);
    MEM_FREE(text);
}

ACTION_FN(F_DrawScore) { DrawCaptionAndNumber(self, args, RunVars.score); }
ACTION_FN(F_DrawLife) { DrawCaptionAndNumber(self, args, RunVars.lives); }

// Draws one image per life, side by side at the sprite's unscaled width. With x 10, width 32 and 3
// lives they stand at 10, 42 and 74. Zero or negative lives draw nothing, and a missing sprite is
// passed over without the report F_DrawSprite makes.
ACTION_FN(F_DrawLifeImages) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    const int32_t sprite = ZQGI32(args, 2);
    Relative(self, x, y);
    const CSprite* data = Sprite_Data(sprite);
    if (data == nullptr) return;
    for (int32_t i = 0; i < RunVars.lives; ++i) {
        data->Draw(0, x + static_cast<float>(i) * static_cast<float>(data->width), y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu,
                   1.0f);
    }
}

ACTION_FN(F_DrawHealth) {
    const Corners c = ReadCorners(self, args);
    // Argument 4 is read twice: as a switch for the background and as its colour code. Code 0
    // therefore means no background, and its table entry is only a filler.
    const bool showBack = ZQGB(args, 4);
    const HealthColours colours = HealthColoursOf(ZQGI32(args, 4), ZQGI32(args, 5));
    Graphics_DrawHealthbar(c.x1, c.y1, c.x2, c.y2, static_cast<float>(RunVars.health), colours.back, colours.minimum,
                           colours.middle, colours.maximum, 0, showBack, true);
}

ACTION_FN(F_DrawRectangle) {
    const Corners c = ReadCorners(self, args);
    Graphics_DrawRectangle(c.x1, c.y1, c.x2, c.y2, ZQGI32(args, 4) > 0);
}
ACTION_FN(F_DrawGradientHor) {
    const Corners c = ReadCorners(self, args);
    const uint32_t c1 = Colour(args, 4);
    const uint32_t c2 = Colour(args, 5);
    // The two gradients differ only in the order of the corner colours: c1, c2, c2, c1 here and
    // c1, c1, c2, c2 in F_DrawGradientVert.
    Graphics_DrawRectangleColour(c.x1, c.y1, c.x2, c.y2, c1, c2, c2, c1, false);
}
ACTION_FN(F_DrawGradientVert) {
    const Corners c = ReadCorners(self, args);
    const uint32_t c1 = Colour(args, 4);
    const uint32_t c2 = Colour(args, 5);
    Graphics_DrawRectangleColour(c.x1, c.y1, c.x2, c.y2, c1, c1, c2, c2, false);
}
ACTION_FN(F_DrawEllipse) {
    const Corners c = ReadCorners(self, args);
    Graphics_DrawEllipse(c.x1, c.y1, c.x2, c.y2, ZQGB(args, 4));
}
ACTION_FN(F_DrawEllipseGradient) {
    const Corners c = ReadCorners(self, args);
    Graphics_DrawEllipseGradient(c.x1, c.y1, c.x2, c.y2, Colour(args, 4), Colour(args, 5), false);
}
ACTION_FN(F_DrawLine) {
    const Corners c = ReadCorners(self, args);
    Graphics_DrawLine(c.x1, c.y1, c.x2, c.y2);
}
ACTION_FN(F_DrawArrow) {
    const Corners c = ReadCorners(self, args);
    Graphics_DrawArrow(c.x1, c.y1, c.x2, c.y2, ZQGF(args, 4));
}
ACTION_FN(F_Colour) { Graphics_SetColour(Colour(args, 0)); }
ACTION_FN(F_Font) {
    const int32_t font = ZQGI32(args, 0);
    const int32_t alignment = ZQGI32(args, 1);
    Draw_SetFont(font);
    Draw_SetHAlign(alignment);
}

// ---- Highscores ----

ACTION_FN(F_HighscoreShow) {
    // The table is a box of 200 by 200 around the middle of the room: a room of 640 by 480 gives
    // (220, 140) to (420, 340). Without a room the middle is taken as (0, 0).
    const int32_t w = RunVars.Room != nullptr ? RunVars.Room->width / 2 : 0;
    const int32_t h = RunVars.Room != nullptr ? RunVars.Room->height / 2 : 0;
    Highscore_Draw(w - 100, h - 100, w + 100, h + 100);
}
ACTION_FN(F_HighscoreClear) { Highscore_Clear(); }

// ---- Particles ----

ACTION_FN(F_PartSystCreate) {
    // Brings the private system to a fresh start instead of making a second one: an existing
    // system is cleared and given the new depth.
    const float depth = ZQGF(args, 0);
    if (!EnsureSystem()) return;
    // Clearing comes before the depth is set, so the depth given here is the last word on the
    // system's settings.
    Part("part_system_clear", {double(g_particles.system)});
    Part("part_system_depth", {double(g_particles.system), double(depth)});
    // With the slots empty, the next type or emitter action makes a new one instead of changing
    // one from before the restart.
    for (int32_t& t : g_particles.types) t = -1;
    for (int32_t& e : g_particles.emitters) e = -1;
}
ACTION_FN(F_PartSystDestroy) {
    if (g_particles.system == -1) return;
    Part("part_system_destroy", {double(g_particles.system)});
    // Marks the system as gone, so EnsureSystem makes a new one for the next action that needs it.
    g_particles.system = -1;
}
ACTION_FN(F_PartSystClear) {
    // Does not go through EnsureSystem: with no system there are no particles to clear, and none
    // should be made for that.
    if (g_particles.system != -1) Part("part_particles_clear", {double(g_particles.system)});
}
ACTION_FN(F_PartTypeCreateOld) {
    const int32_t k = ZQGI32(args, 0);
    const int32_t shape = ZQGI32(args, 1);
    const float sizeMin = ZQGF(args, 2);
    const float sizeMax = ZQGF(args, 3);
    const uint32_t c1 = Colour(args, 4);
    const uint32_t c2 = Colour(args, 5);
    // Makes the type on first use and reuses it later, so running the action again on the same
    // slot changes the existing type.
    const int32_t type = EnsureType(k);
    if (type == -1) return;
    Part("part_type_shape", {double(type), double(shape)});
    // This form has no growth argument, so the last two values, change per step and wiggle, are 0.
    // F_PartTypeCreate passes its `increase` in the first of them.
    Part("part_type_size", {double(type), sizeMin, sizeMax, 0.0, 0.0});
    Part("part_type_color2", {double(type), double(c1), double(c2)});
}
ACTION_FN(F_PartTypeCreate) {
    const int32_t k = ZQGI32(args, 0);
    const int32_t shape = ZQGI32(args, 1);
    const int32_t sprite = ZQGI32(args, 2);
    const float sizeMin = ZQGF(args, 3);
    const float sizeMax = ZQGF(args, 4);
    const float increase = ZQGF(args, 5);
    const int32_t type = EnsureType(k);
    if (type == -1) return;
    Part("part_type_shape", {double(type), double(shape)});
    // Sets animation on, and stretching over the lifetime and a random first frame off.
    Part("part_type_sprite", {double(type), double(sprite), 1.0, 0.0, 0.0});
    Part("part_type_size", {double(type), sizeMin, sizeMax, increase, 0.0});
}
ACTION_FN(F_PartTypeColour) {
    const int32_t k = ZQGI32(args, 0);
    const int32_t changing = ZQGI32(args, 1);
    const uint32_t c1 = Colour(args, 2);
    const uint32_t c2 = Colour(args, 3);
    const float alphaStart = ZQGF(args, 4);
    const float alphaEnd = ZQGF(args, 5);
    const int32_t type = EnsureType(k);
    if (type == -1) return;
    // A non-zero choice lets a particle's colour change from c1 to c2 over its life; 0 gives it a
    // colour mixed between the two.
    Part(changing != 0 ? "part_type_color2" : "part_type_color_mix", {double(type), double(c1), double(c2)});
    Part("part_type_alpha2", {double(type), alphaStart, alphaEnd});
}
ACTION_FN(F_PartTypeLife) {
    const int32_t k = ZQGI32(args, 0);
    const int32_t lifeMin = ZQGI32(args, 1);
    const int32_t lifeMax = ZQGI32(args, 2);
    const int32_t type = EnsureType(k);
    if (type != -1) Part("part_type_life", {double(type), double(lifeMin), double(lifeMax)});
}
ACTION_FN(F_PartTypeSpeed) {
    const int32_t k = ZQGI32(args, 0);
    const float speedMin = ZQGF(args, 1);
    const float speedMax = ZQGF(args, 2);
    const float directionMin = ZQGF(args, 3);
    const float directionMax = ZQGF(args, 4);
    const float friction = ZQGF(args, 5);
    const int32_t type = EnsureType(k);
    if (type == -1) return;
    // The builtin takes a change of speed per step, so friction is passed negated: 0.1 becomes
    // -0.1 and slows the particle.
    Part("part_type_speed", {double(type), speedMin, speedMax, -double(friction), 0.0});
    Part("part_type_direction", {double(type), directionMin, directionMax, 0.0, 0.0});
}
ACTION_FN(F_PartTypeGravity) {
    const int32_t k = ZQGI32(args, 0);
    const float amount = ZQGF(args, 1);
    const float direction = ZQGF(args, 2);
    const int32_t type = EnsureType(k);
    if (type != -1) Part("part_type_gravity", {double(type), amount, direction});
}
ACTION_FN(F_PartTypeSecondary) {
    const int32_t k = ZQGI32(args, 0);
    const int32_t stepType = ZQGI32(args, 1);
    const int32_t stepCount = ZQGI32(args, 2);
    const int32_t deathType = ZQGI32(args, 3);
    const int32_t deathCount = ZQGI32(args, 4);
    const int32_t type = EnsureType(k);
    if (type == -1) return;
    // The action lists type before count while the builtin takes count before type, hence the
    // swap. The secondary types are only looked up: a slot not yet filled gives -1, so they have
    // to be made before this action runs.
    Part("part_type_step", {double(type), double(stepCount), double(Action_ParticleType(stepType))});
    Part("part_type_death", {double(type), double(deathCount), double(Action_ParticleType(deathType))});
}
ACTION_FN(F_PartEmitCreate) {
    const int32_t k = ZQGI32(args, 0);
    const int32_t shape = ZQGI32(args, 1);
    const float xMin = ZQGF(args, 2);
    const float xMax = ZQGF(args, 3);
    const float yMin = ZQGF(args, 4);
    const float yMax = ZQGF(args, 5);
    // The system comes first, since the emitter is made inside it and its number is part of the
    // calls below.
    if (!EnsureSystem()) return;
    int32_t* slot = Slot(g_particles.emitters, k);
    if (slot == nullptr) return;
    if (*slot == -1) {
        double index = -1.0;
        // When the builtin is not registered the slot stays empty and no region is set.
        if (!Part("part_emitter_create", {double(g_particles.system)}, &index)) return;
        *slot = Safe_DoubleToInt32(index);
    }
    // Runs for an existing emitter as well, so repeating the action moves or reshapes it. The
    // action's order x, x, y, y matches the builtin's, but shape comes after the region; the
    // closing 0 is the distribution.
    Part("part_emitter_region",
         {double(g_particles.system), double(*slot), xMin, xMax, yMin, yMax, double(shape), 0.0});
}
ACTION_FN(F_PartEmitDestroy) {
    const int32_t k = ZQGI32(args, 0);
    if (!EnsureSystem()) return;
    int32_t* slot = Slot(g_particles.emitters, k);
    // An empty slot is passed over quietly, so destroying an emitter twice does no more than
    // destroying it once.
    if (slot == nullptr || *slot == -1) return;
    Part("part_emitter_destroy", {double(g_particles.system), double(*slot)});
    *slot = -1;
}
ACTION_FN(F_PartEmitBurst) { Emit(args, "part_emitter_burst"); }
ACTION_FN(F_PartEmitStream) { Emit(args, "part_emitter_stream"); }

// ---- CD audio ----

ACTION_FN(F_CdPlay) {
    const int32_t first = ZQGI32(args, 0);
    const int32_t last = ZQGI32(args, 1);
    CD_Play(first, last);
}
ACTION_FN(F_CdStop) { CD_Stop(); }
ACTION_FN(F_CdPause) { CD_Pause(); }
ACTION_FN(F_CdResume) { CD_Resume(); }
ACTION_FN(F_CdPresent) { SetBool(result, CD_IsMediaPresent()); }
ACTION_FN(F_CdPlaying) { SetBool(result, CD_IsPlaying()); }

// ---- Window, screen, web and effects ----

ACTION_FN(F_SetCursor) {
    const int32_t sprite = ZQGI32(args, 0);
    const bool show = ZQGI32(args, 1) > 0;
    // The sprite and the window's own pointer are separate: the sprite number is stored whether
    // the pointer is shown or hidden.
    RunVars.cursor_sprite = sprite;
    Window_SetShowCursorOption(show);
    Window_SetCursor(show ? 0 : -1);
}

ACTION_FN(F_Webpage) {
    const char* url = ScriptValue_GetString(&args[0]);
    // The opener's door checks the address as url_open does and reports a refusal
    // itself; a missing one, or one beginning with '-' (it would reach the opener
    // as one of its options), is this action's failure.
    if (url == nullptr || url[0] == '\0' || url[0] == '-') {
        ReportRuntimeError("Failed to open the webpage.", false);
        return;
    }
    // The folder is kept in a named string so that the pointer passed below stays valid during the
    // call.
    const std::string folder = File_GetCurrentDirectory();
    Shell_Execute(url, "", folder.c_str());
}

ACTION_FN(F_Fullscreen) {
    const int32_t mode = ZQGI32(args, 0);
    // 1 selects the window and 2 the full screen; other numbers switch to the opposite of the
    // present state.
    if (mode == 1) {
        Window_SetFullscreen(false);
    } else if (mode == 2) {
        Window_SetFullscreen(true);
    } else {
        Window_SetFullscreen(!Window_GetFullscreen());
    }
}

ACTION_FN(F_Snapshot) { Command_ScreenSave(ZQGS(args, 0)); }

ACTION_FN(F_Effect) {
    const int32_t kind = ZQGI32(args, 0);
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    const int32_t size = ZQGI32(args, 3);
    const uint32_t colour = Colour(args, 4);
    const bool below = ZQGB(args, 5);
    Relative(self, x, y);
    // The effect builtins take no system number, so unlike the emitter actions this one does not
    // call EnsureSystem.
    Part(below ? "effect_create_below" : "effect_create_above", {double(kind), x, y, double(size), double(colour)});
}

}  // namespace actions
