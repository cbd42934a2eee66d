// The path and timeline builtins.
#include "runner/assets/asset_support.h"
#include "runner/events/timeline.h"
#include "runner/world/path.h"

using namespace asset_builtins;

namespace {

// ---- Paths ----

// The path of argument 0, or null.
CPath* PathArg(Args args) { return Path_Get(ZQGI32(args, 0)); }

// The lambda runs only on a path that exists, so it may use its reference without a check; a
// missing path answers the given missing value instead and reports nothing. Values are widened to
// double here, which lets the lambdas return int or float as the path gives them.
template <typename Get>
void PathGetter(ScriptValue& result, Args args, double missing, Get get) {
    const CPath* path = PathArg(args);
    SetReal(result, path != nullptr ? static_cast<double>(get(*path)) : missing);
}

ASSET_BUILTIN(F_PathName) { SetText(result, Path_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_PathExists) { SetBool(result, Path_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_PathGetLength) {
    PathGetter(result, args, -1.0, [](const CPath& p) { return p.GetLength(); });
}
// The position is multiplied by the path's GetTime in double and then narrowed to float, so the
// answer has float precision. A position of 0.5 on a path whose GetTime is 200 answers 100, while
// 0.1 with a GetTime of 1 answers about 0.1000000015.
ASSET_BUILTIN(F_PathGetTime) {
    const double position = ZQGR(args, 1);
    PathGetter(result, args, -1.0,
               [position](const CPath& p) { return static_cast<float>(position * static_cast<double>(p.GetTime())); });
}
ASSET_BUILTIN(F_PathGetKind) {
    PathGetter(result, args, -1.0, [](const CPath& p) { return p.GetKind(); });
}
// A missing path answers 0 here and not -1, so a script reads it the same as an open path.
ASSET_BUILTIN(F_PathGetClosed) {
    PathGetter(result, args, 0.0, [](const CPath& p) { return p.IsClosed() ? 1 : 0; });
}
ASSET_BUILTIN(F_PathGetPrecision) {
    PathGetter(result, args, -1.0, [](const CPath& p) { return p.GetPrecision(); });
}
ASSET_BUILTIN(F_PathGetNumber) {
    PathGetter(result, args, -1.0, [](const CPath& p) { return p.GetPointCount(); });
}

// Reads one field of a point: the number in argument 1 is captured and handed to GetPoint, and
// field picks the value out of the point it returns. PathGetter deals with the missing path, so
// GetPoint is not called then and the answer is -1.
template <typename Field>
void PointGetter(ScriptValue& result, Args args, Field field) {
    const int32_t n = ZQGI32(args, 1);
    PathGetter(result, args, -1.0, [n, field](const CPath& p) { return field(p.GetPoint(n)); });
}
ASSET_BUILTIN(F_PathGetPointX) {
    PointGetter(result, args, [](const PathPoint& p) { return p.x; });
}
ASSET_BUILTIN(F_PathGetPointY) {
    PointGetter(result, args, [](const PathPoint& p) { return p.y; });
}
ASSET_BUILTIN(F_PathGetPointSpeed) {
    PointGetter(result, args, [](const PathPoint& p) { return p.speed; });
}

ASSET_BUILTIN(F_PathGetX) {
    const float at = ZQGF(args, 1);
    PathGetter(result, args, -1.0, [at](const CPath& p) { return p.GetX(at); });
}
ASSET_BUILTIN(F_PathGetY) {
    const float at = ZQGF(args, 1);
    PathGetter(result, args, -1.0, [at](const CPath& p) { return p.GetY(at); });
}
ASSET_BUILTIN(F_PathGetSpeed) {
    const float at = ZQGF(args, 1);
    PathGetter(result, args, -1.0, [at](const CPath& p) { return p.GetSpeed(at); });
}

// Like the other changers in this one-line form, this does nothing on a missing path and reports
// no message. Result is left as the caller set it, whether or not the path exists.
ASSET_BUILTIN(F_PathSetKind) {
    if (CPath* path = PathArg(args)) path->SetKind(ZQGI32(args, 1));
}
ASSET_BUILTIN(F_PathSetClosed) {
    if (CPath* path = PathArg(args)) path->SetClosed(ZQGB(args, 1));
}
ASSET_BUILTIN(F_PathSetPrecision) {
    if (CPath* path = PathArg(args)) path->SetPrecision(ZQGI32(args, 1));
}

ASSET_BUILTIN(F_PathAdd) { SetReal(result, Path_AddNew()); }

ASSET_BUILTIN(F_PathDuplicate) {
    const int32_t index = ZQGI32(args, 0);
    if (!Path_Exists(index)) {
        Misuse("Trying to duplicate non-existing path.");
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Path_Duplicate(index));
}

// Both indices are left to Path_Assign; a false return becomes one message, the same whatever the
// cause, and result is written in neither case.
ASSET_BUILTIN(F_PathAssign) {
    if (!Path_Assign(ZQGI32(args, 0), ZQGI32(args, 1))) Misuse("Error assigning a path.");
}

// Both paths are looked up first, then the destination is tested before the source, so two missing
// paths give one message, about the destination. With the same index twice, path and source are
// one object and Append is handed the path it is extending.
ASSET_BUILTIN(F_PathAppend) {
    CPath* path = PathArg(args);
    const CPath* source = Path_Get(ZQGI32(args, 1));
    if (path == nullptr) {
        Misuse("Appending to non-existing path.");
    } else if (source == nullptr) {
        Misuse("Appending a non-existing path.");
    } else {
        path->Append(source);
    }
}

// A missing path answers 0 with a message, while a Path_Delete that returns false answers false
// without one.
ASSET_BUILTIN(F_PathDelete) {
    const int32_t index = ZQGI32(args, 0);
    if (!Path_Exists(index)) {
        Misuse("Trying to delete non-existing path.");
        SetReal(result, 0.0);
        return;
    }
    SetBool(result, Path_Delete(index));
}

ASSET_BUILTIN(F_PathAddPoint) {
    if (CPath* path = PathArg(args)) path->AddPoint(ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3));
}
ASSET_BUILTIN(F_PathInsertPoint) {
    if (CPath* path = PathArg(args)) path->InsertPoint(ZQGI32(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4));
}
ASSET_BUILTIN(F_PathChangePoint) {
    if (CPath* path = PathArg(args)) path->ChangePoint(ZQGI32(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGF(args, 4));
}
ASSET_BUILTIN(F_PathDeletePoint) {
    if (CPath* path = PathArg(args)) path->DeletePoint(ZQGI32(args, 1));
}
ASSET_BUILTIN(F_PathClearPoints) {
    if (CPath* path = PathArg(args)) path->Clear();
}
ASSET_BUILTIN(F_PathReverse) {
    if (CPath* path = PathArg(args)) path->Reverse();
}
ASSET_BUILTIN(F_PathMirror) {
    if (CPath* path = PathArg(args)) path->Mirror();
}
ASSET_BUILTIN(F_PathFlip) {
    if (CPath* path = PathArg(args)) path->Flip();
}
ASSET_BUILTIN(F_PathRotate) {
    if (CPath* path = PathArg(args)) path->Rotate(ZQGF(args, 1));
}
ASSET_BUILTIN(F_PathRescale) {
    if (CPath* path = PathArg(args)) path->Rescale(ZQGF(args, 1), ZQGF(args, 2));
}
ASSET_BUILTIN(F_PathShift) {
    if (CPath* path = PathArg(args)) path->Shift(ZQGF(args, 1), ZQGF(args, 2));
}

// ---- Timelines ----

CTimeLine* TimelineArg(Args args) { return TimeLine_Data(ZQGI32(args, 0)); }

ASSET_BUILTIN(F_TimelineName) { SetText(result, TimeLine_Name(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_TimelineExists) { SetBool(result, TimeLine_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_TimelineAdd) { SetReal(result, TimeLine_AddNew()); }

ASSET_BUILTIN(F_TimelineDelete) {
    const int32_t index = ZQGI32(args, 0);
    if (!TimeLine_Exists(index)) {
        Misuse("Trying to delete non-existing timeline.");
        SetReal(result, 0.0);
        return;
    }
    SetBool(result, TimeLine_Delete(index));
}

ASSET_BUILTIN(F_TimelineMomentClear) {
    if (CTimeLine* timeline = TimelineArg(args)) timeline->ClearMoment(ZQGI32(args, 1));
}

ASSET_BUILTIN(F_TimelineClear) {
    if (CTimeLine* timeline = TimelineArg(args)) timeline->Clear();
}

// The call is logged but touches no timeline and leaves result alone.
ASSET_BUILTIN(F_TimelineMomentAdd) { LogConsole->Output("timeline_moment_add :: deprecated function\n"); }

// Gives a step its script. With no moment at step 30, the first call inserts one; a second call
// for step 30 finds that moment and changes its script instead of inserting again. A missing
// timeline is passed over silently.
ASSET_BUILTIN(F_TimelineMomentAddScript) {
    CTimeLine* timeline = TimelineArg(args);
    if (timeline == nullptr) return;
    const int32_t step = ZQGI32(args, 1);
    const int32_t script = ZQGI32(args, 2);
    // A negative index from FindMoment means that the step has no moment yet.
    if (timeline->FindMoment(step) < 0) {
        timeline->InsertMoment(step, script);
    } else {
        timeline->SetMomentScript(step, script);
    }
}

ASSET_BUILTIN(F_TimelineSize) {
    const CTimeLine* timeline = TimelineArg(args);
    SetReal(result, timeline != nullptr ? timeline->GetMomentCount() : -1.0);
}

// Answers the time of the moment in the last place, so with three moments it asks for index 2.
// This is the largest time only while the timeline keeps its moments in ascending order of time.
ASSET_BUILTIN(F_TimelineMaxMoment) {
    const CTimeLine* timeline = TimelineArg(args);
    SetReal(result, timeline != nullptr ? timeline->GetMomentTime(timeline->GetMomentCount() - 1) : -1.0);
}

// Each row ties a script name to its function and gives an argument count for each of two call
// forms, the same for both here. The count has to be one more than the highest argument the
// function reads: F_PathInsertPoint reads arguments 0 to 4 and has 5.
const AssetFunctionDef kPathFunctions[] = {
    {"path_name", F_PathName, 1, 1},
    {"path_exists", F_PathExists, 1, 1},
    {"path_get_name", F_PathName, 1, 1},
    {"path_get_length", F_PathGetLength, 1, 1},
    {"path_get_time", F_PathGetTime, 2, 2},
    {"path_get_kind", F_PathGetKind, 1, 1},
    {"path_get_closed", F_PathGetClosed, 1, 1},
    {"path_get_precision", F_PathGetPrecision, 1, 1},
    {"path_get_number", F_PathGetNumber, 1, 1},
    {"path_get_point_x", F_PathGetPointX, 2, 2},
    {"path_get_point_y", F_PathGetPointY, 2, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2, 2},
    {"path_get_x", F_PathGetX, 2, 2},
    {"path_get_y", F_PathGetY, 2, 2},
    {"path_get_speed", F_PathGetSpeed, 2, 2},
    {"path_set_kind", F_PathSetKind, 2, 2},
    {"path_set_closed", F_PathSetClosed, 2, 2},
    {"path_set_precision", F_PathSetPrecision, 2, 2},
    {"path_add", F_PathAdd, 0, 0},
    {"path_duplicate", F_PathDuplicate, 1, 1},
    {"path_assign", F_PathAssign, 2, 2},
    {"path_append", F_PathAppend, 2, 2},
    {"path_delete", F_PathDelete, 1, 1},
    {"path_add_point", F_PathAddPoint, 4, 4},
    {"path_insert_point", F_PathInsertPoint, 5, 5},
    {"path_change_point", F_PathChangePoint, 5, 5},
    {"path_delete_point", F_PathDeletePoint, 2, 2},
    {"path_clear_points", F_PathClearPoints, 1, 1},
    {"path_reverse", F_PathReverse, 1, 1},
    {"path_mirror", F_PathMirror, 1, 1},
    {"path_flip", F_PathFlip, 1, 1},
    {"path_rotate", F_PathRotate, 2, 2},
    {"path_rescale", F_PathRescale, 3, 3},
    {"path_shift", F_PathShift, 3, 3},
};

const AssetFunctionDef kTimelineFunctions[] = {
    {"timeline_name", F_TimelineName, 1, 1},
    {"timeline_exists", F_TimelineExists, 1, 1},
    {"timeline_get_name", F_TimelineName, 1, 1},
    {"timeline_add", F_TimelineAdd, 0, 0},
    {"timeline_delete", F_TimelineDelete, 1, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2, 2},
    {"timeline_clear", F_TimelineClear, 1, 1},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, 3},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3, 3},
    {"timeline_size", F_TimelineSize, 1, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1, 1},
};

}  // namespace

// The tables are local to this file, so other code reaches them through these two functions.
AssetFunctionList AssetFunctions_Paths() { return AssetFunctions_List(kPathFunctions); }
AssetFunctionList AssetFunctions_Timelines() { return AssetFunctions_List(kTimelineFunctions); }
