// The builtin variables of the current room: its size, caption, speed and
// persistence, its colour, and its eight backgrounds and eight views (an index
// outside 0..7 counts as 0). Without a current room the getters cannot answer and
// the setters change nothing (both answer false).
#include "core/code/runtime_error.h"
#include "draw/layers/background.h"
#include "runner/run_state.h"
#include "runner/session/startup.h"
#include "runner/variables/builtin_variables.h"
#include "runner/variables/variable_values.h"
#include "runner/world/room/room.h"

using namespace builtin_vars;

namespace {

template <int32_t CRoom::*Field>
bool GetRoomInt(CInstance*, int32_t, ScriptValue* out) {
    // The room is looked up through RunVars on each call, so after a room change the same variable
    // answers for the new room. The calling instance is not used.
    return RunVars.Room != nullptr && AnswerReal(out, RunVars.Room->*Field);
}
template <int32_t CRoom::*Field>
bool SetRoomInt(CInstance*, int32_t, const ScriptValue* value) {
    if (RunVars.Room == nullptr) return false;
    // The rounded number is stored without a range check, so a zero or negative width or height is
    // accepted. A field that needs a limit must have its own setter, as room_speed has.
    RunVars.Room->*Field = Rounded(value);
    return true;
}
template <bool CRoom::*Field>
bool GetRoomFlag(CInstance*, int32_t, ScriptValue* out) {
    return RunVars.Room != nullptr && AnswerReal(out, RunVars.Room->*Field ? 1.0 : 0.0);
}
template <bool CRoom::*Field>
bool SetRoomFlag(CInstance*, int32_t, const ScriptValue* value) {
    if (RunVars.Room == nullptr) return false;
    // The value is reduced to a plain true or false before it is stored, so the number the script
    // wrote is not kept: the getter answers 1 or 0.
    RunVars.Room->*Field = RoundedAboveHalf(value);
    return true;
}

bool GetCaption(CInstance*, int32_t, ScriptValue* out) {
    return RunVars.Room != nullptr && AnswerString(out, RunVars.Room->caption);
}
// A string's text becomes the caption; any other value leaves none.
bool SetCaption(CInstance*, int32_t, const ScriptValue* value) {
    if (RunVars.Room == nullptr) return false;
    // The room's own method takes the text, so how the caption is kept stays the room's concern.
    RunVars.Room->SetCaption(ScriptValue_GetString(value));
    return true;
}

bool SetSpeed(CInstance*, int32_t, const ScriptValue* value) {
    if (RunVars.Room == nullptr) return false;
    // Rounding comes before the test, so the limit applies to the whole number that would be
    // stored. Zero and negative speeds are reported and refused, and the room keeps its old speed.
    // This matters beyond the room: the physics variables divide by k times the room speed.
    const int32_t speed = Rounded(value);
    if (speed < 1) {
        ReportRuntimeError("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    RunVars.Room->speed = speed;
    return true;
}

// The background_color and background_colour rows share this getter and the setter below, so both
// spellings read and write one field.
bool GetColour(CInstance*, int32_t, ScriptValue* out) {
    return RunVars.Room != nullptr && AnswerReal(out, RunVars.Room->colour);
}
bool SetColour(CInstance*, int32_t, const ScriptValue* value) {
    if (RunVars.Room == nullptr) return false;
    // Going through a signed integer, a negative number wraps: -1 is stored as 4294967295.
    RunVars.Room->colour = static_cast<uint32_t>(Rounded(value));
    return true;
}

// ---- Backgrounds -----------------------------------------------------------------

RoomBackground* Background(int32_t index) {
    // Returns a pointer into the room's own array, or null when there is no current room. A bad
    // index does not give null: 9 becomes 0, so a script writing background_x[9] changes the first
    // background. The pointer belongs to the room, and the accessors here use it within one call
    // and do not keep it.
    return RunVars.Room != nullptr ? &RunVars.Room->backgrounds[FamilyIndex(index, ROOM_BACKGROUND_COUNT)] : nullptr;
}

template <bool RoomBackground::*Field>
bool GetBackgroundFlag(CInstance*, int32_t index, ScriptValue* out) {
    const RoomBackground* background = Background(index);
    return background != nullptr && AnswerReal(out, background->*Field ? 1.0 : 0.0);
}
template <bool RoomBackground::*Field>
bool SetBackgroundFlag(CInstance*, int32_t index, const ScriptValue* value) {
    RoomBackground* background = Background(index);
    if (background == nullptr) return false;
    // Background has already mapped the index, so just the missing room is left to handle before
    // the write.
    background->*Field = RoundedAboveHalf(value);
    return true;
}
template <float RoomBackground::*Field>
bool GetBackgroundFloat(CInstance*, int32_t index, ScriptValue* out) {
    const RoomBackground* background = Background(index);
    return background != nullptr && AnswerReal(out, background->*Field);
}
template <float RoomBackground::*Field>
bool SetBackgroundFloat(CInstance*, int32_t index, const ScriptValue* value) {
    RoomBackground* background = Background(index);
    if (background == nullptr) return false;
    // Stored as a float with no limits applied, so alpha, for instance, is not clamped here.
    background->*Field = StoredAsFloat(value);
    return true;
}
bool GetBackgroundIndex(CInstance*, int32_t index, ScriptValue* out) {
    const RoomBackground* background = Background(index);
    return background != nullptr && AnswerReal(out, background->index);
}
bool SetBackgroundIndex(CInstance*, int32_t index, const ScriptValue* value) {
    RoomBackground* background = Background(index);
    if (background == nullptr) return false;
    // The asset number is stored without asking whether such a background exists.
    // GetBackgroundSize therefore has to make that check when it reads.
    background->index = Rounded(value);
    return true;
}
bool GetBackgroundBlend(CInstance*, int32_t index, ScriptValue* out) {
    const RoomBackground* background = Background(index);
    return background != nullptr && AnswerReal(out, background->blend);
}
bool SetBackgroundBlend(CInstance*, int32_t index, const ScriptValue* value) {
    RoomBackground* background = Background(index);
    if (background == nullptr) return false;
    // The same signed to unsigned conversion as for the room colour.
    background->blend = static_cast<uint32_t>(Rounded(value));
    return true;
}
// The size of the background asset record i shows; 0 when there is none.
template <bool Width>
bool GetBackgroundSize(CInstance*, int32_t index, ScriptValue* out) {
    const RoomBackground* background = Background(index);
    if (background == nullptr) return false;
    // Existence is tested before the data is fetched, and a null result is still handled below. A
    // missing asset is not a failure: the answer is 0 and the getter returns true, whereas no
    // current room returns false.
    const CBackground* image = Background_Exists(background->index) ? Background_Data(background->index) : nullptr;
    if (image == nullptr) return AnswerReal(out, 0);
    // This is the asset's own size, without the record's scale: a 256 pixel wide image with an
    // xscale of 2 still answers 256. That differs from sprite_width, which includes the instance's
    // scale.
    return AnswerReal(out, Width ? image->GetWidth() : image->GetHeight());
}

// ---- Views -----------------------------------------------------------------------

RoomView* View(int32_t index) {
    // Works for views as Background does for backgrounds: an index outside the range selects view
    // 0, and null means there is no current room.
    return RunVars.Room != nullptr ? &RunVars.Room->views[FamilyIndex(index, ROOM_VIEW_COUNT)] : nullptr;
}

bool GetViewVisible(CInstance*, int32_t index, ScriptValue* out) {
    const RoomView* view = View(index);
    return view != nullptr && AnswerReal(out, view->visible ? 1.0 : 0.0);
}
bool SetViewVisible(CInstance*, int32_t index, const ScriptValue* value) {
    RoomView* view = View(index);
    if (view == nullptr) return false;
    view->visible = RoundedAboveHalf(value);
    return true;
}
template <float RoomView::*Field>
bool GetViewFloat(CInstance*, int32_t index, ScriptValue* out) {
    const RoomView* view = View(index);
    return view != nullptr && AnswerReal(out, view->*Field);
}
template <float RoomView::*Field>
bool SetViewFloat(CInstance*, int32_t index, const ScriptValue* value) {
    RoomView* view = View(index);
    if (view == nullptr) return false;
    // The view's rectangle and angle are floats, so a fraction written by a script is kept as far
    // as a float can hold it.
    view->*Field = StoredAsFloat(value);
    return true;
}
template <int32_t RoomView::*Field>
bool GetViewInt(CInstance*, int32_t index, ScriptValue* out) {
    const RoomView* view = View(index);
    return view != nullptr && AnswerReal(out, view->*Field);
}
template <int32_t RoomView::*Field>
bool SetViewInt(CInstance*, int32_t index, const ScriptValue* value) {
    RoomView* view = View(index);
    if (view == nullptr) return false;
    // Ports, borders, speeds, the followed object and the surface are whole numbers, so a fraction
    // is rounded away. The view speeds differ in this from background_hspeed and
    // background_vspeed, which are floats.
    view->*Field = Rounded(value);
    return true;
}

// Read from the runner's state and not from a room, so this getter answers even without a current
// room. The index is ignored, and the row has no setter.
bool GetViewCurrent(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, RunVars.view_current); }

using B = RoomBackground;
using V = RoomView;

}  // namespace

// Rows follow the same layout as the instance table: name, getter, setter, with null where writing
// is not offered. The two spellings of colour are separate rows over the same functions, so a
// change to one must be made to its twin.
const BuiltinVariableDef kRoomVariables[] = {
    {"room_width", GetRoomInt<&CRoom::width>, SetRoomInt<&CRoom::width>},
    {"room_height", GetRoomInt<&CRoom::height>, SetRoomInt<&CRoom::height>},
    {"room_caption", GetCaption, SetCaption},
    {"room_speed", GetRoomInt<&CRoom::speed>, SetSpeed},
    {"room_persistent", GetRoomFlag<&CRoom::persistent>, SetRoomFlag<&CRoom::persistent>},
    {"background_color", GetColour, SetColour},
    {"background_showcolor", GetRoomFlag<&CRoom::showColour>, SetRoomFlag<&CRoom::showColour>},
    {"background_colour", GetColour, SetColour},
    {"background_showcolour", GetRoomFlag<&CRoom::showColour>, SetRoomFlag<&CRoom::showColour>},
    {"background_visible", GetBackgroundFlag<&B::visible>, SetBackgroundFlag<&B::visible>},
    {"background_foreground", GetBackgroundFlag<&B::foreground>, SetBackgroundFlag<&B::foreground>},
    {"background_index", GetBackgroundIndex, SetBackgroundIndex},
    {"background_x", GetBackgroundFloat<&B::x>, SetBackgroundFloat<&B::x>},
    {"background_y", GetBackgroundFloat<&B::y>, SetBackgroundFloat<&B::y>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", GetBackgroundFlag<&B::tileHorizontal>, SetBackgroundFlag<&B::tileHorizontal>},
    {"background_vtiled", GetBackgroundFlag<&B::tileVertical>, SetBackgroundFlag<&B::tileVertical>},
    {"background_xscale", GetBackgroundFloat<&B::xScale>, SetBackgroundFloat<&B::xScale>},
    {"background_yscale", GetBackgroundFloat<&B::yScale>, SetBackgroundFloat<&B::yScale>},
    {"background_hspeed", GetBackgroundFloat<&B::hSpeed>, SetBackgroundFloat<&B::hSpeed>},
    {"background_vspeed", GetBackgroundFloat<&B::vSpeed>, SetBackgroundFloat<&B::vSpeed>},
    {"background_blend", GetBackgroundBlend, SetBackgroundBlend},
    {"background_alpha", GetBackgroundFloat<&B::alpha>, SetBackgroundFloat<&B::alpha>},
    {"view_enabled", GetRoomFlag<&CRoom::viewsEnabled>, SetRoomFlag<&CRoom::viewsEnabled>},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetViewVisible, SetViewVisible},
    {"view_xview", GetViewFloat<&V::viewX>, SetViewFloat<&V::viewX>},
    {"view_yview", GetViewFloat<&V::viewY>, SetViewFloat<&V::viewY>},
    {"view_wview", GetViewFloat<&V::viewWidth>, SetViewFloat<&V::viewWidth>},
    {"view_hview", GetViewFloat<&V::viewHeight>, SetViewFloat<&V::viewHeight>},
    {"view_xport", GetViewInt<&V::portX>, SetViewInt<&V::portX>},
    {"view_yport", GetViewInt<&V::portY>, SetViewInt<&V::portY>},
    {"view_wport", GetViewInt<&V::portWidth>, SetViewInt<&V::portWidth>},
    {"view_hport", GetViewInt<&V::portHeight>, SetViewInt<&V::portHeight>},
    {"view_angle", GetViewFloat<&V::angle>, SetViewFloat<&V::angle>},
    {"view_hborder", GetViewInt<&V::hBorder>, SetViewInt<&V::hBorder>},
    {"view_vborder", GetViewInt<&V::vBorder>, SetViewInt<&V::vBorder>},
    {"view_hspeed", GetViewInt<&V::hSpeed>, SetViewInt<&V::hSpeed>},
    {"view_vspeed", GetViewInt<&V::vSpeed>, SetViewInt<&V::vSpeed>},
    {"view_object", GetViewInt<&V::followObject>, SetViewInt<&V::followObject>},
    {"view_surface_id", GetViewInt<&V::surfaceId>, SetViewInt<&V::surfaceId>},
};
// Computed from the array, so it follows the table when rows are added or removed.
const int32_t kRoomVariableCount = static_cast<int32_t>(sizeof kRoomVariables / sizeof kRoomVariables[0]);
