// The Action family's table and registrar, the particle state's slots, and the
// helpers the two halves of the library share.
#include "runner/actions/action_functions.h"

#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "runner/actions/action_support.h"

using namespace actions;

namespace {

// A call with fewer arguments than the action reads does nothing.
template <BuiltinFunction F, int32_t N>
void Guard(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    // The arguments are passed on with the full argc, so F still sees any extras beyond N. On a
    // short call result is left as the caller set it: action_move registered with N = 2 and called
    // with argc 1 fails 1 >= 2 and returns at once.
    if (argc >= N) F(result, self, other, argc, args);
}

}  // namespace

// Each row gives the script-visible name, the handler and an argument count. In guarded rows the
// count repeats the Guard number, so change both together: Guard decides at run time whether the
// handler runs, while the last column is only handed to the registry. Rows that name a handler
// directly, such as action_move_to and action_set_alarm with 2 or action_highscore_show with 11,
// get no argc check here, so those handlers receive whatever count the caller passes. The color
// and colour spellings share one handler.
const BuiltinFunctionDef kActionFunctions[] = {
    {"action_path_old", F_NoOp, -1},
    {"action_set_sprite", Guard<F_SetSprite, 2>, 2},
    {"action_draw_font", F_NoOp, -1},
    {"action_draw_font_old", F_NoOp, -1},
    {"action_fill_color", F_NoOp, -1},
    {"action_fill_colour", F_NoOp, -1},
    {"action_line_color", F_NoOp, -1},
    {"action_line_colour", F_NoOp, -1},
    {"action_highscore", F_NoOp, -1},
    {"action_set_relative", Guard<F_SetRelative, 1>, 1},
    {"action_move", Guard<F_Move, 2>, 2},
    {"action_set_motion", Guard<F_SetMotion, 2>, 2},
    {"action_set_hspeed", Guard<F_SetHSpeed, 1>, 1},
    {"action_set_vspeed", Guard<F_SetVSpeed, 1>, 1},
    {"action_set_gravity", Guard<F_SetGravity, 2>, 2},
    {"action_set_friction", Guard<F_SetFriction, 1>, 1},
    {"action_move_point", Guard<F_MovePoint, 3>, 3},
    {"action_move_to", F_MoveTo, 2},
    {"action_move_start", F_MoveStart, 0},
    {"action_move_random", Guard<F_MoveRandom, 2>, 2},
    {"action_snap", Guard<F_Snap, 2>, 2},
    {"action_wrap", Guard<F_Wrap, 1>, 1},
    {"action_reverse_xdir", F_ReverseXDir, 0},
    {"action_reverse_ydir", F_ReverseYDir, 0},
    {"action_move_contact", Guard<F_MoveContact, 3>, 3},
    {"action_bounce", Guard<F_Bounce, 2>, 2},
    {"action_path", Guard<F_Path, 4>, 4},
    {"action_path_end", F_PathEnd, 0},
    {"action_path_position", Guard<F_PathPosition, 1>, 1},
    {"action_path_speed", Guard<F_PathSpeed, 1>, 1},
    {"action_linear_step", Guard<F_LinearStep, 4>, 4},
    {"action_potential_step", Guard<F_PotentialStep, 4>, 4},
    {"action_kill_object", F_KillObject, 0},
    {"action_create_object", Guard<F_CreateObject, 3>, 3},
    {"action_create_object_motion", Guard<F_CreateObjectMotion, 5>, 5},
    {"action_create_object_random", Guard<F_CreateObjectRandom, 6>, 6},
    {"action_change_object", Guard<F_ChangeObject, 2>, 2},
    {"action_kill_position", Guard<F_KillPosition, 2>, 2},
    {"action_sprite_set", Guard<F_SpriteSet, 3>, 3},
    {"action_sprite_transform", Guard<F_SpriteTransform, 4>, 4},
    {"action_sprite_color", Guard<F_SpriteColour, 2>, 2},
    {"action_sprite_colour", Guard<F_SpriteColour, 2>, 2},
    {"action_sound", Guard<F_Sound, 2>, 2},
    {"action_end_sound", Guard<F_EndSound, 1>, 1},
    {"action_if_sound", Guard<F_IfSound, 1>, 1},
    {"action_another_room", Guard<F_AnotherRoom, 1>, 1},
    {"action_current_room", F_CurrentRoom, 0},
    {"action_previous_room", F_PreviousRoom, 0},
    {"action_next_room", F_NextRoom, 0},
    {"action_if_previous_room", F_IfPreviousRoom, 0},
    {"action_if_next_room", F_IfNextRoom, 0},
    {"action_set_alarm", F_SetAlarm, 2},
    {"action_sleep", Guard<F_Sleep, 2>, 2},
    {"action_set_timeline", Guard<F_SetTimeline, 2>, 2},
    {"action_set_timeline_position", Guard<F_SetTimelinePosition, 1>, 1},
    {"action_set_timeline_speed", Guard<F_SetTimelineSpeed, 1>, 1},
    {"action_timeline_set", Guard<F_TimelineSet, 4>, 4},
    {"action_timeline_start", F_TimelineStart, 0},
    {"action_timeline_pause", F_TimelinePause, 0},
    {"action_timeline_stop", F_TimelineStop, 0},
    {"action_message", Guard<F_Message, 1>, 1},
    {"action_show_info", F_ShowInfo, 0},
    {"action_show_video", Guard<F_ShowVideo, 3>, 3},
    {"action_end_game", F_EndGame, 0},
    {"action_restart_game", F_RestartGame, 0},
    {"action_save_game", Guard<F_SaveGame, 1>, 1},
    {"action_load_game", Guard<F_LoadGame, 1>, 1},
    {"action_replace_sprite", Guard<F_ReplaceSprite, 3>, 3},
    {"action_replace_sound", Guard<F_ReplaceSound, 2>, 2},
    {"action_replace_background", Guard<F_ReplaceBackground, 2>, 2},
    {"action_if_empty", Guard<F_IfEmpty, 3>, 3},
    {"action_if_collision", Guard<F_IfCollision, 3>, 3},
    {"action_if", Guard<F_If, 1>, 1},
    {"action_if_number", Guard<F_IfNumber, 3>, 3},
    {"action_if_object", Guard<F_IfObject, 3>, 3},
    {"action_if_question", Guard<F_IfQuestion, 1>, 1},
    {"action_if_dice", Guard<F_IfDice, 1>, 1},
    {"action_if_mouse", Guard<F_IfMouse, 1>, 1},
    {"action_if_aligned", Guard<F_IfAligned, 2>, 2},
    {"action_execute_script", Guard<F_ExecuteScript, 6>, 6},
    {"action_inherited", F_Inherited, 0},
    {"action_if_variable", Guard<F_IfVariable, 3>, 3},
    {"action_draw_variable", Guard<F_DrawVariable, 3>, 3},
    {"action_set_score", Guard<F_SetScore, 1>, 1},
    {"action_if_score", Guard<F_IfScore, 2>, 2},
    {"action_draw_score", Guard<F_DrawScore, 3>, 3},
    {"action_highscore_show", F_HighscoreShow, 11},
    {"action_highscore_clear", F_HighscoreClear, 0},
    {"action_set_life", Guard<F_SetLife, 1>, 1},
    {"action_if_life", Guard<F_IfLife, 2>, 2},
    {"action_draw_life", Guard<F_DrawLife, 3>, 3},
    {"action_draw_life_images", Guard<F_DrawLifeImages, 3>, 3},
    {"action_set_health", Guard<F_SetHealth, 1>, 1},
    {"action_if_health", Guard<F_IfHealth, 2>, 2},
    {"action_draw_health", Guard<F_DrawHealth, 6>, 6},
    {"action_set_caption", Guard<F_SetCaption, 6>, 6},
    {"action_partsyst_create", Guard<F_PartSystCreate, 1>, 1},
    {"action_partsyst_destroy", F_PartSystDestroy, 0},
    {"action_partsyst_clear", F_PartSystClear, 0},
    {"action_parttype_create_old", Guard<F_PartTypeCreateOld, 6>, 6},
    {"action_parttype_create", Guard<F_PartTypeCreate, 6>, 6},
    {"action_parttype_color", Guard<F_PartTypeColour, 6>, 6},
    {"action_parttype_colour", Guard<F_PartTypeColour, 6>, 6},
    {"action_parttype_life", Guard<F_PartTypeLife, 3>, 3},
    {"action_parttype_speed", Guard<F_PartTypeSpeed, 6>, 6},
    {"action_parttype_gravity", Guard<F_PartTypeGravity, 3>, 3},
    {"action_parttype_secondary", Guard<F_PartTypeSecondary, 5>, 5},
    {"action_partemit_create", Guard<F_PartEmitCreate, 6>, 6},
    {"action_partemit_destroy", Guard<F_PartEmitDestroy, 1>, 1},
    {"action_partemit_burst", Guard<F_PartEmitBurst, 3>, 3},
    {"action_partemit_stream", Guard<F_PartEmitStream, 3>, 3},
    {"action_cd_play", Guard<F_CdPlay, 2>, 2},
    {"action_cd_stop", F_CdStop, 0},
    {"action_cd_pause", F_CdPause, 0},
    {"action_cd_resume", F_CdResume, 0},
    {"action_cd_present", F_CdPresent, 0},
    {"action_cd_playing", F_CdPlaying, 0},
    {"action_set_cursor", Guard<F_SetCursor, 2>, 2},
    {"action_webpage", Guard<F_Webpage, 1>, 1},
    {"action_draw_sprite", Guard<F_DrawSprite, 4>, 4},
    {"action_draw_background", Guard<F_DrawBackground, 4>, 4},
    {"action_draw_text", Guard<F_DrawText, 3>, 3},
    {"action_draw_text_transformed", Guard<F_DrawTextTransformed, 6>, 6},
    {"action_draw_rectangle", Guard<F_DrawRectangle, 5>, 5},
    {"action_draw_gradient_hor", Guard<F_DrawGradientHor, 6>, 6},
    {"action_draw_gradient_vert", Guard<F_DrawGradientVert, 6>, 6},
    {"action_draw_ellipse", Guard<F_DrawEllipse, 5>, 5},
    {"action_draw_ellipse_gradient", Guard<F_DrawEllipseGradient, 6>, 6},
    {"action_draw_line", Guard<F_DrawLine, 4>, 4},
    {"action_draw_arrow", Guard<F_DrawArrow, 5>, 5},
    {"action_color", Guard<F_Colour, 1>, 1},
    {"action_colour", Guard<F_Colour, 1>, 1},
    {"action_font", Guard<F_Font, 2>, 2},
    {"action_fullscreen", Guard<F_Fullscreen, 1>, 1},
    {"action_snapshot", Guard<F_Snapshot, 1>, 1},
    {"action_effect", Guard<F_Effect, 6>, 6},
};
// Derived from the array itself, so adding or removing a row needs no second edit.
const int32_t kActionFunctionCount = static_cast<int32_t>(sizeof kActionFunctions / sizeof kActionFunctions[0]);

// Registers the table by pointer and count; the array has static storage, so the pointer stays
// valid for the whole run. The particle state is reset here too, so the first action starts from
// the same state that Action_Reset restores.
void InitActionFunctions() {
    Function_AddTable(BuiltinFunctionTable{kActionFunctions, kActionFunctionCount});
    Action_ResetParticleState();
}

// Unlike InitActionFunctions, this adds nothing to the registry. It clears only what actions leave
// behind between runs: the particle state and the remembered table indices.
void Action_Reset() {
    Action_ResetParticleState();
    actions::ForgetFoundBuiltins();
}

namespace actions {

namespace {

// The table index a name was last found at; checked against the name before use,
// since the table is rebuilt when a game restarts.
struct FoundBuiltin {
    // Holds the caller's pointer, not a copy. It is compared by address and never read through, so
    // it does no harm if the text behind it has since gone or changed.
    const char* name = nullptr;
    // -1 goes with the null name and marks an entry not yet filled.
    int32_t index = -1;
};
// A small ring that spares repeated calls the string scan over the whole builtin table. Once eight
// finds are stored, the ninth overwrites entry 0.
struct FoundBuiltins {
    FoundBuiltin entries[8];
    int32_t next = 0;  // the entry the next find replaces
};
FoundBuiltins g_found;

// Tries the remembered entries first, then scans the table, and returns -1 if neither has the
// name. The name must not be null, since it goes to strcmp.
int32_t FindBuiltin(const char* name) {
    for (const FoundBuiltin& f : g_found.entries) {
        // Comparing addresses is cheap and suits string literals. The same text at another address
        // merely misses here and is found by the scan below.
        if (f.name != name) continue;
        const BuiltinFunctionEntry* entry = Builtin_Entry(f.index);
        // The null test must come first, as a remembered index may no longer have an entry. If
        // index 40 now belongs to another function, strcmp differs and the search goes on, so a
        // stale index is not returned.
        if (entry != nullptr && std::strcmp(entry->name, name) == 0) return f.index;
    }
    // The match is case-sensitive, and the lowest index wins if a name occurs twice.
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        if (std::strcmp(Builtin.Functions[i].name, name) != 0) continue;
        g_found.entries[g_found.next] = FoundBuiltin{name, i};
        // Steps through 0 to 7 and wraps, so the oldest find is replaced first.
        g_found.next = (g_found.next + 1) % static_cast<int32_t>(sizeof g_found.entries / sizeof g_found.entries[0]);
        return i;
    }
    // Failures are not remembered, so an unknown name costs a full scan on each call.
    return -1;
}

}  // namespace

// Assigning a fresh object also returns next to 0, so refilling starts at the first entry.
void ForgetFoundBuiltins() { g_found = FoundBuiltins{}; }

// Returns true once the function has been found and called, whatever it did; false means the name
// is unknown. In that case *result keeps its old value, because it is freed only after the lookup
// succeeds. Pass a null result to discard the return value.
bool CallBuiltin(const char* name, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args,
                 ScriptValue* result) {
    const int32_t index = FindBuiltin(name);
    if (index < 0) {
        // snprintf cuts the text to fit. The fixed wording takes 18 characters and the terminator
        // one, so names up to 109 characters appear whole.
        char message[128];
        std::snprintf(message, sizeof message, "Unknown function %s.", name);
        ReportRuntimeError(message, false);
        return false;
    }
    ScriptValue local = ScriptValue::Undefined();
    // The called function needs somewhere to write, so local stands in when the caller wants no
    // result.
    ScriptValue& out = result != nullptr ? *result : local;
    // Releases what the caller's value held before it is overwritten. So *result must already be
    // initialised, and args must not depend on the value it holds.
    ScriptValue_Free(&out);
    {
        // The braces end the keeper's lifetime as soon as the call returns.
        const BuiltinNameKeeper keepActionName;  // the action's later messages name the action
        Builtin_CallByIndex(index, out, self, other, argc, args);
    }
    // Frees a discarded return value, such as a string. If the caller supplied result, local is
    // still undefined and the caller owns the value in *result.
    ScriptValue_Free(&local);
    return true;
}

// Turns a value into text in a newly built buffer that the caller must release. It does not return
// null for empty text.
char* HashText(const ScriptValue* value) {
    char* start = nullptr;
    char* cursor = nullptr;
    size_t capacity = 0;
    // All three start empty and are passed by address, so the append can allocate the buffer and
    // report where it begins.
    ScriptValue_AppendText(&cursor, &start, &capacity, value);
    // No buffer means nothing was appended; one byte for the terminator makes a valid empty
    // string.
    if (start == nullptr) {
        start = static_cast<char*>(MEM_ALLOC(1));
        start[0] = '\0';
    }
    // Runs after the fallback above, so it has a string to work on even when the value gave no
    // text.
    String_HashToNewline(start);
    return start;
}

}  // namespace actions
