// The motion, path-following, motion-planning and motion-grid builtins: argument
// conversion around the commands (motion_commands.h, motion_grid.h).
#include "runner/commands/motion_builtins.h"

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "runner/commands/motion_commands.h"
#include "runner/commands/motion_grid.h"
#include "runner/commands/selector.h"
#include "runner/world/instance/instance.h"
#include "runner/world/path.h"

namespace {

using Args = ScriptValue*;

void SetReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }
// Truth values go back to the script as the reals 1 and 0, not as a type of their own.
void SetBool(ScriptValue& result, bool value) { ScriptValue_SetReal(&result, value ? 1.0 : 0.0); }

// The path a planning builtin writes into; a missing one is reported (not fatal).
CPath* TargetPath(int32_t index) {
    CPath* path = Path_Get(index);
    // The caller still gets the null back after the report and has to stop by itself; the planning
    // builtins then return with their result unwritten.
    if (path == nullptr) ReportRuntimeError("Trying to assign to a non-existing path.", false);
    return path;
}

}  // namespace

// ---- Places and moves ----

void F_MoveRandom(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    // The pattern for the builtins here: the argument count is tested before any argument is read,
    // and a short call returns without an effect and without touching the result.
    if (argc < 2) return;
    Command_MoveRandom(self, ZQGF(args, 0), ZQGF(args, 1));
}
void F_PlaceFree(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    SetBool(result, Command_PlaceFree(self, ZQGF(args, 0), ZQGF(args, 1)));
}
void F_PlaceEmpty(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    SetBool(result, Command_PlaceEmpty(self, ZQGF(args, 0), ZQGF(args, 1)));
}
void F_PlaceMeeting(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 3) return;
    // Unlike the two tests above, this one takes a selector, so other is passed along for the case
    // that it is -2.
    SetBool(result, Command_PlaceMeeting(self, other, ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2)));
}
void F_PlaceSnapped(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    SetBool(result, Command_PlaceSnapped(self, ZQGF(args, 0), ZQGF(args, 1)));
}
void F_MoveSnap(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    Command_MoveSnap(self, ZQGF(args, 0), ZQGF(args, 1));
}
void F_MoveTowardsPoint(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    Command_MoveTowardsPoint(self, ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2));
}
void F_MoveContact(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // Takes one argument only and has a command of its own; the variants below take two and share
    // Command_MoveContact.
    Command_MoveContactOrOutside(self, ZQGF(args, 0));
}
void F_MoveContactSolid(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    // The solid and the all variant differ only in the last flag: false here, true in
    // F_MoveContactAll. The outside and bounce pairs below follow the same scheme.
    Command_MoveContact(self, ZQGF(args, 0), ZQGF(args, 1), false);
}
void F_MoveContactAll(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    Command_MoveContact(self, ZQGF(args, 0), ZQGF(args, 1), true);
}
void F_MoveOutsideSolid(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    Command_MoveOutside(self, ZQGF(args, 0), ZQGF(args, 1), false);
}
void F_MoveOutsideAll(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    Command_MoveOutside(self, ZQGF(args, 0), ZQGF(args, 1), true);
}
void F_MoveBounce(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // The script's argument is the first flag; the second is fixed by the builtin, so a script
    // chooses between the two by the function it calls.
    Command_MoveBounce(self, ZQGB(args, 0), false);
}
void F_MoveBounceAll(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_MoveBounce(self, ZQGB(args, 0), true);
}
void F_MoveWrap(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    // The first two arguments are read as flags and the third as a number, so their order must
    // match the command's.
    Command_MoveWrapMargin(self, ZQGB(args, 0), ZQGB(args, 1), ZQGF(args, 2));
}

// ---- Motion and distances ----

void F_MotionSet(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    // The null test is needed here because the instance is used directly, not handed to a command.
    // The same goes for F_MotionAdd and the path builtins below.
    if (argc < 2 || self == nullptr) return;
    // Both values are replaced, whereas F_MotionAdd combines its two arguments with the motion the
    // instance already has.
    self->SetDirection(ZQGF(args, 0));
    self->SetSpeed(ZQGF(args, 1));
}
void F_MotionAdd(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2 || self == nullptr) return;
    self->AddMotion(ZQGF(args, 0), ZQGF(args, 1));
}
void F_DistanceToPoint(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    SetReal(result, Command_DistanceToPoint(self, ZQGF(args, 0), ZQGF(args, 1)));
}
void F_DistanceToObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 1) return;
    // The selector can be -1 or -2, so both self and other go to the command.
    SetReal(result, Command_DistanceToObject(self, other, ZQGI32(args, 0)));
}
void F_PathStart(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 4 || self == nullptr) return;
    // The arguments do not go through in order: argument 2 is passed last, and argument 3 is
    // inverted before it. A call with 5, 4, 1, true becomes StartPath(5, 4, 1.0, 0.0, false, 1);
    // the 1.0 and 0.0 are fixed and out of the script's reach.
    self->StartPath(ZQGI32(args, 0), ZQGF(args, 1), 1.0f, 0.0f, !ZQGB(args, 3), ZQGI32(args, 2));
}
void F_PathEnd(ScriptValue&, CInstance* self, CInstance*, int32_t, Args) {
    // Ending a path is starting path -1, so both builtins go through StartPath. No argument is
    // read, hence no count test.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// ---- Motion planning ----

void F_MpLinearStep(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 4) return;
    // The general form tests against every instance through SELECTOR_ALL and lets argument 3 set
    // the final flag.
    SetBool(result, Command_MpLinearStep(self, other, ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), SELECTOR_ALL,
                                         ZQGB(args, 3)));
}
void F_MpLinearStepObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 4) return;
    SetBool(result,
            Command_MpLinearStep(self, other, ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), ZQGI32(args, 3), true));
}
void F_MpLinearPath(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 5) return;
    // The path is looked up before any planning, so a missing one is reported and the command does
    // not run. The remaining arguments sit one place further on than in the step form.
    CPath* path = TargetPath(ZQGI32(args, 0));
    if (path == nullptr) return;
    SetBool(result, Command_MpLinearPath(self, other, path, ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), SELECTOR_ALL,
                                         ZQGB(args, 4)));
}
void F_MpLinearPathObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 5) return;
    CPath* path = TargetPath(ZQGI32(args, 0));
    if (path == nullptr) return;
    SetBool(result, Command_MpLinearPath(self, other, path, ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3),
                                         ZQGI32(args, 4), true));
}
void F_MpPotentialSettings(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 4) return;
    // Neither self nor other is passed on, so the settings are not tied to the instance that makes
    // the call.
    MP_SetPotentialSettings(ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2), ZQGB(args, 3));
}
void F_MpPotentialStep(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 4) return;
    SetBool(result, Command_MpPotentialStep(self, other, ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), SELECTOR_ALL,
                                            ZQGB(args, 3)));
}
void F_MpPotentialStepObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 4) return;
    SetBool(result,
            Command_MpPotentialStep(self, other, ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), ZQGI32(args, 3), true));
}
void F_MpPotentialPath(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 6) return;
    CPath* path = TargetPath(ZQGI32(args, 0));
    if (path == nullptr) return;
    // One number more than the linear path takes, so six arguments are needed and the flag, or the
    // selector in the object form, moves to argument 5.
    SetBool(result, Command_MpPotentialPath(self, other, path, ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3),
                                            ZQGF(args, 4), SELECTOR_ALL, ZQGB(args, 5)));
}
void F_MpPotentialPathObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 6) return;
    CPath* path = TargetPath(ZQGI32(args, 0));
    if (path == nullptr) return;
    SetBool(result, Command_MpPotentialPath(self, other, path, ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3),
                                            ZQGF(args, 4), ZQGI32(args, 5), true));
}

// ---- Motion planning grids ----

void F_MpGridCreate(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 6) return;
    // The answer goes back as a real. Scripts pass it as the first argument to the other grid
    // builtins, which look the grid up anew on each call.
    SetReal(result, MPGrid_Create(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4),
                                  ZQGI32(args, 5)));
}
void F_MpGridDestroy(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    MPGrid_Destroy(ZQGI32(args, 0));
}
void F_MpGridClearAll(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // An index without a grid is passed over silently, in contrast to a missing path, which is
    // reported. The grid builtins below that change or draw cells do the same.
    if (CGrid* grid = MPGrid_Get(ZQGI32(args, 0))) grid->ClearAll();
}
void F_MpGridClearCell(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    if (CGrid* grid = MPGrid_Get(ZQGI32(args, 0))) grid->ClearCell(ZQGI32(args, 1), ZQGI32(args, 2));
}
void F_MpGridClearRectangle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 5) return;
    if (CGrid* grid = MPGrid_Get(ZQGI32(args, 0))) {
        grid->ClearRectangle(ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4));
    }
}
void F_MpGridAddCell(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    if (CGrid* grid = MPGrid_Get(ZQGI32(args, 0))) grid->AddCell(ZQGI32(args, 1), ZQGI32(args, 2));
}
void F_MpGridGetCell(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    const CGrid* grid = MPGrid_Get(ZQGI32(args, 0));
    // A missing grid still gives an answer here: its cells read as forbidden, so a script that
    // asks before moving treats them as blocked.
    SetReal(result, grid != nullptr ? grid->GetCell(ZQGI32(args, 1), ZQGI32(args, 2)) : MP_GRID_FORBIDDEN);
}
void F_MpGridAddRectangle(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 5) return;
    if (CGrid* grid = MPGrid_Get(ZQGI32(args, 0))) {
        grid->AddRectangle(ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4));
    }
}
void F_MpGridAddInstances(ScriptValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 3) return;
    CGrid* grid = MPGrid_Get(ZQGI32(args, 0));
    if (grid == nullptr) return;
    const int32_t selector = ZQGI32(args, 1);
    const bool precise = ZQGI32(args, 2) != 0;
    // The selector walk gives nothing for -1 and -2, so these two are resolved here and a single
    // instance is added. Other selectors, an object with its descendants among them, go through
    // the walk.
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        grid->AddInstance(selector == SELECTOR_SELF ? self : other, precise);
        return;
    }
    ForEachSelected(selector, [&](CInstance* instance) {
        grid->AddInstance(instance, precise);
        // True keeps the walk going, so each selected instance is added and not just the first.
        return true;
    });
}
void F_MpGridPath(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 7) return;
    // The path is argument 1 and the grid argument 0, yet the path is checked first: with both
    // missing, the path is reported and the result stays unwritten.
    CPath* path = TargetPath(ZQGI32(args, 1));
    if (path == nullptr) return;
    CGrid* grid = MPGrid_Get(ZQGI32(args, 0));
    // With a path but no grid the answer is 0 and the path is left as it was, because the short
    // circuit skips ComputePath.
    SetBool(result, grid != nullptr && grid->ComputePath(path, ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4),
                                                         ZQGI32(args, 5), ZQGI32(args, 6) != 0));
}
void F_MpGridDraw(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    if (const CGrid* grid = MPGrid_Get(ZQGI32(args, 0))) grid->Draw();
}
void F_MpGridToDsGrid(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    // Both indexes are passed on as they are, so the lookup of either grid is left to the called
    // function.
    MPGrid_ToDSGrid(ZQGI32(args, 0), ZQGI32(args, 1));
}
