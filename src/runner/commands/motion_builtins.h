// The motion, path-following, motion-planning and motion-grid builtins of the
// "Game.." family (motion_builtins.cpp), over motion_commands.h and motion_grid.h.
#pragma once

#include "core/registry/builtin_table.h"

// X(name, function, argument count), in the family's order: the first list, then
// move_bounce_solid (1, move_bounce's routine), then the second list.
#define VELMOR_MOTION_FUNCTIONS_BEFORE_BOUNCE_SOLID(X) \
    X(move_random, F_MoveRandom, 2)                    \
    X(place_free, F_PlaceFree, 2)                      \
    X(place_empty, F_PlaceEmpty, 2)                    \
    X(place_meeting, F_PlaceMeeting, 3)                \
    X(place_snapped, F_PlaceSnapped, 2)                \
    X(move_snap, F_MoveSnap, 2)                        \
    X(move_towards_point, F_MoveTowardsPoint, 3)       \
    X(move_contact, F_MoveContact, 1)                  \
    X(move_contact_solid, F_MoveContactSolid, 2)       \
    X(move_contact_all, F_MoveContactAll, 2)           \
    X(move_outside_solid, F_MoveOutsideSolid, 2)       \
    X(move_outside_all, F_MoveOutsideAll, 2)           \
    X(move_bounce, F_MoveBounce, 1)

// The second list stands apart because move_bounce_solid, which sits between the two, appears in
// neither; code that expands them to build the whole family in order has to place that entry
// itself. The lines are joined by their backslashes before comments are stripped, so a line
// comment inside the list would swallow every entry after it. An entry added at the end needs a
// backslash on the line that was last until then.
#define VELMOR_MOTION_FUNCTIONS_AFTER_BOUNCE_SOLID(X)       \
    X(move_bounce_all, F_MoveBounceAll, 1)                  \
    X(move_wrap, F_MoveWrap, 3)                             \
    X(motion_set, F_MotionSet, 2)                           \
    X(motion_add, F_MotionAdd, 2)                           \
    X(distance_to_point, F_DistanceToPoint, 2)              \
    X(distance_to_object, F_DistanceToObject, 1)            \
    X(path_start, F_PathStart, 4)                           \
    X(path_end, F_PathEnd, 0)                               \
    X(mp_linear_step, F_MpLinearStep, 4)                    \
    X(mp_linear_path, F_MpLinearPath, 5)                    \
    X(mp_linear_step_object, F_MpLinearStepObject, 4)       \
    X(mp_linear_path_object, F_MpLinearPathObject, 5)       \
    X(mp_potential_settings, F_MpPotentialSettings, 4)      \
    X(mp_potential_step, F_MpPotentialStep, 4)              \
    X(mp_potential_path, F_MpPotentialPath, 6)              \
    X(mp_potential_step_object, F_MpPotentialStepObject, 4) \
    X(mp_potential_path_object, F_MpPotentialPathObject, 6) \
    X(mp_grid_create, F_MpGridCreate, 6)                    \
    X(mp_grid_destroy, F_MpGridDestroy, 1)                  \
    X(mp_grid_clear_all, F_MpGridClearAll, 1)               \
    X(mp_grid_clear_cell, F_MpGridClearCell, 3)             \
    X(mp_grid_clear_rectangle, F_MpGridClearRectangle, 5)   \
    X(mp_grid_add_cell, F_MpGridAddCell, 3)                 \
    X(mp_grid_get_cell, F_MpGridGetCell, 3)                 \
    X(mp_grid_add_rectangle, F_MpGridAddRectangle, 5)       \
    X(mp_grid_add_instances, F_MpGridAddInstances, 3)       \
    X(mp_grid_path, F_MpGridPath, 7)                        \
    X(mp_grid_draw, F_MpGridDraw, 1)                        \
    X(mp_grid_to_ds_grid, F_MpGridToDsGrid, 2)

// Only the function argument is used here. X(path_end, F_PathEnd, 0) becomes a declaration of
// F_PathEnd with the five parameters common to the family, so a wrong name or count in a list
// still compiles at this point.
#define VELMOR_DECLARE_MOTION_BUILTIN(name, function, count) \
    void function(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// Expanding both lists declares every routine needed: move_bounce_solid runs move_bounce's
// F_MoveBounce, which the first list already declares. The two list macros stay defined after this
// header, so an includer can expand them again with an X of its own.
VELMOR_MOTION_FUNCTIONS_BEFORE_BOUNCE_SOLID(VELMOR_DECLARE_MOTION_BUILTIN)
VELMOR_MOTION_FUNCTIONS_AFTER_BOUNCE_SOLID(VELMOR_DECLARE_MOTION_BUILTIN)
#undef VELMOR_DECLARE_MOTION_BUILTIN
