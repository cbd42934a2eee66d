// What the action library's units share: the relative flag applied to coordinates
// and amounts, and calls of builtins other families register, made by name at the
// time of the call.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"
#include "core/value/value.h"
#include "runner/events/action_relative.h"
#include "runner/world/instance/instance.h"

namespace actions {

using Args = ScriptValue*;

// (x, y) moved by self's position while the relative flag is on.
inline void Relative(const CInstance* self, float& x, float& y) {
    if (!Actions.argument_relative || self == nullptr) return;
    x += self->x;
    y += self->y;
}

inline void SetReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }
inline void SetBool(ScriptValue& result, bool value) { ScriptValue_SetReal(&result, value ? 1.0 : 0.0); }

// Calls the registered builtin of that name with `args` (the values are lent, not
// consumed; the result, when asked for, is released first). A name nobody has
// registered is a non-fatal runtime error; answers whether the builtin ran. The
// current-builtin name is the caller's again afterwards.
bool CallBuiltin(const char* name, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args,
                 ScriptValue* result = nullptr);
// Forgets where CallBuiltin found the builtins by name (the end of a game).
void ForgetFoundBuiltins();

// Text of a value with every unescaped '#' turned into a line break: a new
// MemoryManager block.
char* HashText(const ScriptValue* value);

}  // namespace actions

// The action bodies, one unit per half of the library.
#define ACTION_FN(name)                                                               \
    void name([[maybe_unused]] ScriptValue& result, [[maybe_unused]] CInstance* self, \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] ScriptValue* args)
namespace actions {
// action_flow.cpp: motion, instances, sprites, sounds, rooms, time, messages, tests,
// code, score, lives, health, caption and the no-ops.
ACTION_FN(F_NoOp);
ACTION_FN(F_SetRelative);
ACTION_FN(F_Move);
ACTION_FN(F_SetMotion);
ACTION_FN(F_SetHSpeed);
ACTION_FN(F_SetVSpeed);
ACTION_FN(F_SetGravity);
ACTION_FN(F_SetFriction);
ACTION_FN(F_MovePoint);
ACTION_FN(F_MoveTo);
ACTION_FN(F_MoveStart);
ACTION_FN(F_MoveRandom);
ACTION_FN(F_Snap);
ACTION_FN(F_Wrap);
ACTION_FN(F_ReverseXDir);
ACTION_FN(F_ReverseYDir);
ACTION_FN(F_MoveContact);
ACTION_FN(F_Bounce);
ACTION_FN(F_Path);
ACTION_FN(F_PathEnd);
ACTION_FN(F_PathPosition);
ACTION_FN(F_PathSpeed);
ACTION_FN(F_LinearStep);
ACTION_FN(F_PotentialStep);
ACTION_FN(F_KillObject);
ACTION_FN(F_CreateObject);
ACTION_FN(F_CreateObjectMotion);
ACTION_FN(F_CreateObjectRandom);
ACTION_FN(F_ChangeObject);
ACTION_FN(F_KillPosition);
ACTION_FN(F_SetSprite);
ACTION_FN(F_SpriteSet);
ACTION_FN(F_SpriteTransform);
ACTION_FN(F_SpriteColour);
ACTION_FN(F_Sound);
ACTION_FN(F_EndSound);
ACTION_FN(F_IfSound);
ACTION_FN(F_AnotherRoom);
ACTION_FN(F_CurrentRoom);
ACTION_FN(F_PreviousRoom);
ACTION_FN(F_NextRoom);
ACTION_FN(F_IfPreviousRoom);
ACTION_FN(F_IfNextRoom);
ACTION_FN(F_SetAlarm);
ACTION_FN(F_Sleep);
ACTION_FN(F_SetTimeline);
ACTION_FN(F_SetTimelinePosition);
ACTION_FN(F_SetTimelineSpeed);
ACTION_FN(F_TimelineSet);
ACTION_FN(F_TimelineStart);
ACTION_FN(F_TimelinePause);
ACTION_FN(F_TimelineStop);
ACTION_FN(F_Message);
ACTION_FN(F_ShowInfo);
ACTION_FN(F_ShowVideo);
ACTION_FN(F_EndGame);
ACTION_FN(F_RestartGame);
ACTION_FN(F_SaveGame);
ACTION_FN(F_LoadGame);
ACTION_FN(F_ReplaceSprite);
ACTION_FN(F_ReplaceSound);
ACTION_FN(F_ReplaceBackground);
ACTION_FN(F_IfEmpty);
ACTION_FN(F_IfCollision);
ACTION_FN(F_If);
ACTION_FN(F_IfNumber);
ACTION_FN(F_IfObject);
ACTION_FN(F_IfQuestion);
ACTION_FN(F_IfDice);
ACTION_FN(F_IfMouse);
ACTION_FN(F_IfAligned);
ACTION_FN(F_ExecuteScript);
ACTION_FN(F_Inherited);
ACTION_FN(F_IfVariable);
ACTION_FN(F_SetScore);
ACTION_FN(F_IfScore);
ACTION_FN(F_SetLife);
ACTION_FN(F_IfLife);
ACTION_FN(F_SetHealth);
ACTION_FN(F_IfHealth);
ACTION_FN(F_SetCaption);
// action_drawing.cpp: drawing, highscores, particles, CD, cursor, web page, full
// screen, snapshot and effects.
ACTION_FN(F_DrawVariable);
ACTION_FN(F_DrawScore);
ACTION_FN(F_DrawLife);
ACTION_FN(F_DrawLifeImages);
ACTION_FN(F_DrawHealth);
ACTION_FN(F_HighscoreShow);
ACTION_FN(F_HighscoreClear);
ACTION_FN(F_PartSystCreate);
ACTION_FN(F_PartSystDestroy);
ACTION_FN(F_PartSystClear);
ACTION_FN(F_PartTypeCreateOld);
ACTION_FN(F_PartTypeCreate);
ACTION_FN(F_PartTypeColour);
ACTION_FN(F_PartTypeLife);
ACTION_FN(F_PartTypeSpeed);
ACTION_FN(F_PartTypeGravity);
ACTION_FN(F_PartTypeSecondary);
ACTION_FN(F_PartEmitCreate);
ACTION_FN(F_PartEmitDestroy);
ACTION_FN(F_PartEmitBurst);
ACTION_FN(F_PartEmitStream);
ACTION_FN(F_CdPlay);
ACTION_FN(F_CdStop);
ACTION_FN(F_CdPause);
ACTION_FN(F_CdResume);
ACTION_FN(F_CdPresent);
ACTION_FN(F_CdPlaying);
ACTION_FN(F_SetCursor);
ACTION_FN(F_Webpage);
ACTION_FN(F_DrawSprite);
ACTION_FN(F_DrawBackground);
ACTION_FN(F_DrawText);
ACTION_FN(F_DrawTextTransformed);
ACTION_FN(F_DrawRectangle);
ACTION_FN(F_DrawGradientHor);
ACTION_FN(F_DrawGradientVert);
ACTION_FN(F_DrawEllipse);
ACTION_FN(F_DrawEllipseGradient);
ACTION_FN(F_DrawLine);
ACTION_FN(F_DrawArrow);
ACTION_FN(F_Colour);
ACTION_FN(F_Font);
ACTION_FN(F_Fullscreen);
ACTION_FN(F_Snapshot);
ACTION_FN(F_Effect);
}  // namespace actions
