// The actions of motion, instances, sprites, sounds, rooms, alarms and time lines,
// messages, tests, code, and score, lives, health and the caption.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "audio/legacy/legacy_sound.h"
#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "core/value/builtin_args.h"
#include "data/file/file_system.h"
#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "input/dialogs/dialogs.h"
#include "input/io.h"
#include "render/device/graphics_device.h"
#include "runner/actions/action_support.h"
#include "runner/commands/instance_commands.h"
#include "runner/commands/motion_commands.h"
#include "runner/events/event.h"
#include "runner/events/event_builtins.h"
#include "runner/run_state.h"
#include "runner/session/game_save.h"
#include "runner/session/room_commands.h"
#include "runner/session/room_drawing.h"
#include "runner/session/startup.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace actions {

namespace {

constexpr int32_t kNoMoreLives = 6;   // Other 6
constexpr int32_t kNoMoreHealth = 9;  // Other 9

// Callers add in 64 bits and clamp here, so 2147483647 plus 1 stays 2147483647 instead of
// overflowing, which is undefined for signed 32-bit numbers.
int32_t ClampToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The comparison menus: 1 smaller than, 2 larger than, anything else equal.
template <typename A, typename B>
bool Compare(A value, B against, int32_t operation) {
    // Equality is exact, also for doubles: a health of 49.9 does not equal 50.
    if (operation == 1) return value < against;
    if (operation == 2) return value > against;
    return value == against;
}

void ReportNumber(const char* format, int32_t number) {
    // `format` must hold exactly one conversion for an int32_t. A longer message is cut to fit the
    // buffer.
    char message[128];
    std::snprintf(message, sizeof message, format, number);
    ReportRuntimeError(message, false);
}

// A new instance of `object` at (x, y) (relative to self when the flag is on),
// with the given motion before its Create event; null when none was made.
CInstance* CreateObject(CInstance* self, int32_t object, float x, float y, const float* speed, const float* direction) {
    // The object is tested first, so a bad number is reported even without a room. The other
    // failures return null without a report from here.
    if (!Object_Exists(object)) {
        ReportNumber("Creating instance for non-existing object: %d", object);
        return nullptr;
    }
    Relative(self, x, y);
    if (RunVars.Room == nullptr) return nullptr;
    CInstance* instance = RunVars.Room->CreateInstance(x, y, object);
    if (instance == nullptr) return nullptr;
    // Speed and direction are set before the Create event, so that event's code sees them and may
    // replace them. A null pointer leaves the instance's own value.
    if (speed != nullptr) instance->SetSpeed(*speed);
    if (direction != nullptr) instance->SetDirection(*direction);
    PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
    // Set only after the Create event has run, so during that event the instance does not yet
    // count as created.
    instance->created = true;
    return instance;
}

// The bounds of one axis of action_move_random: [low, high), or the low bound alone
// when the range is empty.
int32_t RandomInRange(int64_t low, int64_t high) {
    // The difference is taken in 64 bits and then clamped to what the generator accepts. A range
    // of 0 to 640 gives 0 to 639, and an empty or reversed one gives the low bound without drawing
    // a random number.
    const int64_t span = high - low;
    if (span <= 0) return ClampToInt32(low);
    return ClampToInt32(low + Random_IRandom(ClampToInt32(span)));
}

// Compares two values as action_if_variable does: -1, 0 or 1, or the difference of
// two numbers; false when their kinds differ.
bool CompareValues(const ScriptValue* a, const ScriptValue* b, double* difference) {
    // Strings are compared by their text, numbers by subtraction and other kinds by their raw 64
    // bits. So 3 against 5 gives -2, while two strings give only -1, 0 or 1; callers should use
    // just the sign.
    if (a->Kind() != b->Kind()) return false;
    if (a->Kind() == KIND_STRING) {
        // Two values sharing one record are equal without reading the text, which also covers two
        // null records. After this test a null on either side means the values differ.
        if (a->str == b->str) {
            *difference = 0.0;
        } else if (a->str == nullptr || b->str == nullptr || a->str->text == nullptr || b->str->text == nullptr) {
            *difference = 1.0;
        } else {
            // Case counts: "apple" comes after "Banana", because 'a' is 97 and 'B' is 66.
            const int order = std::strcmp(a->str->text, b->str->text);  // unsigned bytes
            *difference = order < 0 ? -1.0 : (order > 0 ? 1.0 : 0.0);
        }
    } else if (a->IsNumber()) {
        *difference = ScriptValue_NumberOf(a) - ScriptValue_NumberOf(b);
    } else {
        *difference = a->v64 == b->v64 ? 0.0 : (a->v64 < b->v64 ? -1.0 : 1.0);
    }
    return true;
}

// A new shared string with the value's text.
SharedString* TextRecord(const ScriptValue* value) {
    // The conversion makes a temporary text that has to be released here; a null one becomes an
    // empty string, so a record is still made.
    char* text = ScriptValue_ToNewText(value);
    SharedString* record = SharedString::New(text != nullptr ? text : "");
    MEM_FREE(text);
    return record;
}

void ReplaceCaption(SharedString** caption, const ScriptValue* value) {
    // The new record is made before the old one is released, so a value that shares the old
    // caption is read while its text still exists.
    SharedString* record = TextRecord(value);
    SharedString_Release(*caption);
    *caption = record;
}

}  // namespace

// ---- No-ops and the relative flag ----

ACTION_FN(F_NoOp) {}
// The flag is shared state: later actions read it directly or through Relative, and it keeps its
// value until it is set again.
ACTION_FN(F_SetRelative) { Actions.argument_relative = ZQGB(args, 0); }

// ---- Motion ----

ACTION_FN(F_Move) {
    const char* mask = argc >= 1 ? ScriptValue_GetString(&args[0]) : nullptr;
    // The loop below indexes nine places of the mask, so any other length is refused before it is
    // reached.
    if (mask == nullptr || std::strlen(mask) != 9) {
        ReportRuntimeError("Wrong argument to action_move().", false);
        return;
    }
    // At least one '1' is required here, because the loop that picks a direction ends only when it
    // finds one.
    if (std::strchr(mask, '1') == nullptr || self == nullptr) return;
    float speed = ZQGF(args, 1);
    if (Actions.argument_relative) speed += self->speed;
    self->SetSpeed(speed);
    int32_t k = 0;
    // Draws again until it hits a marked place, so the marked places are equally likely. With
    // "000101000" only 3 and 5 end the loop, giving 180 or 0 degrees.
    do {
        k = static_cast<int32_t>(Random_IRandom(9));
    } while (mask[k] != '1');
    // The mask reads like the numeric keypad from its bottom row.
    static constexpr float kDirections[9] = {225.0f, 270.0f, 315.0f, 180.0f, 0.0f, 0.0f, 135.0f, 90.0f, 45.0f};
    // Place 4 is the middle of the keypad and means stop. Its entry in the table is only a filler,
    // and the speed set above is taken back to 0.
    if (k == 4) {
        self->SetDirection(0.0f);
        self->SetSpeed(0.0f);
        return;
    }
    self->SetDirection(kDirections[k]);
}

ACTION_FN(F_SetMotion) {
    if (self == nullptr) return;
    const float direction = ZQGF(args, 0);
    const float speed = ZQGF(args, 1);
    // A relative motion is handed to AddMotion as a pair, unlike in F_SetGravity, where direction
    // and strength are each summed on their own.
    if (Actions.argument_relative) {
        self->AddMotion(direction, speed);
    } else {
        self->SetDirection(direction);
        self->SetSpeed(speed);
    }
}

ACTION_FN(F_SetHSpeed) {
    if (self == nullptr) return;
    float value = ZQGF(args, 0);
    // Relative means added to the present speed: 3 with an argument of 2 gives 5.
    if (Actions.argument_relative) value += self->hSpeed;
    self->SetHSpeed(value);
}

ACTION_FN(F_SetVSpeed) {
    if (self == nullptr) return;
    float value = ZQGF(args, 0);
    if (Actions.argument_relative) value += self->vSpeed;
    self->SetVSpeed(value);
}

ACTION_FN(F_SetGravity) {
    if (self == nullptr) return;
    const float direction = ZQGF(args, 0);
    const float amount = ZQGF(args, 1);
    if (Actions.argument_relative) {
        // The two parts are added separately, and the angle is not brought back into a range here:
        // 270 plus 180 is stored as 450.
        self->gravityDirection += direction;
        self->gravity += amount;
    } else {
        self->gravityDirection = direction;
        self->gravity = amount;
    }
}

ACTION_FN(F_SetFriction) {
    if (self == nullptr) return;
    const float amount = ZQGF(args, 0);
    self->friction = Actions.argument_relative ? self->friction + amount : amount;
}

ACTION_FN(F_MovePoint) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    const float speed = ZQGF(args, 2);
    Relative(self, x, y);
    Command_MoveTowardsPoint(self, x, y, speed);
}

// Registered without the table's argument-count guard: it tests the count itself,
// so a call is one frame ending in the jump to the setter.
ACTION_FN(F_MoveTo) {
    if (argc < 2 || self == nullptr) return;
    Args_Apply<float, float>(args, [self](float x, float y) {
        Relative(self, x, y);
        self->SetPosition(x, y);
    });
}

ACTION_FN(F_MoveStart) {
    // Goes back to the stored start position and pays no attention to the relative flag.
    if (self != nullptr) self->SetPosition(self->xStart, self->yStart);
}

ACTION_FN(F_MoveRandom) {
    const int32_t hSnap = ZQGI32(args, 0);
    const int32_t vSnap = ZQGI32(args, 1);
    if (self == nullptr || RunVars.Room == nullptr) return;
    const int64_t width = RunVars.Room->width;
    const int64_t height = RunVars.Room->height;
    // Without a sprite or mask the instance counts as a point and may land anywhere in the room: 0
    // up to, but not including, its width and height.
    int64_t xMin = 0, xMax = width, yMin = 0, yMax = height;
    if (Sprite_Exists(self->spriteIndex) || Sprite_Exists(self->maskIndex)) {
        // Refreshes the box first, since the bounds below are worked out from its present edges.
        self->ComputeBoundingBox();
        // The box stays inside the room.
        const double x = self->x;
        const double y = self->y;
        // The bounds are for the instance's position, not its box. With x 100, box 84 to 115 and a
        // room 640 wide, xMin is 16 and xMax 625. The largest x drawn is then 624, which puts the
        // right edge at 639.
        xMin = static_cast<int64_t>(std::nearbyint(x - self->bboxLeft));
        xMax = static_cast<int64_t>(std::nearbyint(static_cast<double>(width) + x - self->bboxRight));
        yMin = static_cast<int64_t>(std::nearbyint(y - self->bboxTop));
        yMax = static_cast<int64_t>(std::nearbyint(static_cast<double>(height) + y - self->bboxBottom));
    }
    // The tries are limited so a crowded room cannot hold the game up. When all 99 fail, the
    // instance stays where it is and nothing is reported.
    for (int32_t attempt = 0; attempt < 99; ++attempt) {
        float nx = static_cast<float>(RandomInRange(xMin, xMax));
        float ny = static_cast<float>(RandomInRange(yMin, yMax));
        // Rounds down to the grid: with a snap of 32, 100 becomes 96. A snap of 0 or less leaves
        // that axis alone.
        if (hSnap > 0) nx = static_cast<float>(hSnap) * std::floor(nx / static_cast<float>(hSnap));
        if (vSnap > 0) ny = static_cast<float>(vSnap) * std::floor(ny / static_cast<float>(vSnap));
        // The test is made on the snapped position, the one that would really be used.
        if (Command_PlaceFree(self, nx, ny)) {
            self->SetPosition(nx, ny);
            return;
        }
    }
}

ACTION_FN(F_Snap) { Command_MoveSnap(self, ZQGF(args, 0), ZQGF(args, 1)); }

ACTION_FN(F_Wrap) {
    const int32_t direction = ZQGI32(args, 0);
    // 0 wraps horizontally, 1 vertically and 2 both ways; another number wraps neither way.
    Command_MoveWrap(self, direction == 0 || direction == 2, direction == 1 || direction == 2);
}

ACTION_FN(F_ReverseXDir) {
    if (self != nullptr) self->SetHSpeed(-self->hSpeed);
}
ACTION_FN(F_ReverseYDir) {
    if (self != nullptr) self->SetVSpeed(-self->vSpeed);
}

ACTION_FN(F_MoveContact) { Command_MoveContact(self, ZQGF(args, 0), ZQGF(args, 1), ZQGB(args, 2)); }
ACTION_FN(F_Bounce) { Command_MoveBounce(self, ZQGB(args, 0), ZQGB(args, 1)); }

// ---- Paths and motion planning ----

ACTION_FN(F_Path) {
    const int32_t path = ZQGI32(args, 0);
    const float speed = ZQGF(args, 1);
    const int32_t endAction = ZQGI32(args, 2);
    const bool absolute = ZQGB(args, 3);
    // The action's flag says absolute while StartPath is given the opposite, hence the negation.
    if (self != nullptr) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}
ACTION_FN(F_PathEnd) {
    // Ending a path is starting path -1 at speed 0.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}
ACTION_FN(F_PathPosition) {
    if (self == nullptr) return;
    float position = ZQGF(args, 0);
    // The position is summed here and handed to the setter, which receives the whole new position
    // and not the step.
    if (Actions.argument_relative) position += self->pathPosition;
    self->SetPathPosition(position);
}
ACTION_FN(F_PathSpeed) {
    if (self == nullptr) return;
    float speed = ZQGF(args, 0);
    if (Actions.argument_relative) speed += self->pathSpeed;
    self->SetPathSpeed(speed);
}

constexpr int32_t kEveryInstance = -3;

ACTION_FN(F_LinearStep) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    const float step = ZQGF(args, 2);
    const bool all = ZQGB(args, 3);
    Relative(self, x, y);
    Command_MpLinearStep(self, other, x, y, step, kEveryInstance, all);
}
ACTION_FN(F_PotentialStep) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    const float step = ZQGF(args, 2);
    const bool all = ZQGI32(args, 3) > 0;
    Relative(self, x, y);
    Command_MpPotentialStep(self, other, x, y, step, kEveryInstance, all);
}

// ---- Instances ----

ACTION_FN(F_KillObject) { Command_InstanceDestroy(self); }

ACTION_FN(F_CreateObject) { CreateObject(self, ZQGI32(args, 0), ZQGF(args, 1), ZQGF(args, 2), nullptr, nullptr); }

ACTION_FN(F_CreateObjectMotion) {
    const int32_t object = ZQGI32(args, 0);
    const float x = ZQGF(args, 1);
    const float y = ZQGF(args, 2);
    const float speed = ZQGF(args, 3);
    const float direction = ZQGF(args, 4);
    // The addresses of the two locals are enough, as CreateObject reads them only while it runs.
    // F_CreateObject passes null for both and so leaves the motion alone.
    CreateObject(self, object, x, y, &speed, &direction);
}

ACTION_FN(F_CreateObjectRandom) {
    int32_t objects[4];
    bool any = false;
    for (int32_t i = 0; i < 4; ++i) {
        objects[i] = ZQGI32(args, i);
        any = any || Object_Exists(objects[i]);
    }
    const float x = ZQGF(args, 4);
    const float y = ZQGF(args, 5);
    // With no existing object among the four the loop below could not end, so the action stops
    // here and reports nothing.
    if (!any) return;
    int32_t pick = 0;
    // Draws until an existing object comes up. An object listed twice counts twice: with 5, 5, 7
    // and one that does not exist, 5 is chosen two times in three.
    do {
        pick = objects[Random_IRandom(4)];
    } while (!Object_Exists(pick));
    CreateObject(self, pick, x, y, nullptr, nullptr);
}

ACTION_FN(F_ChangeObject) { Command_InstanceChange(self, ZQGI32(args, 0), ZQGB(args, 1)); }

ACTION_FN(F_KillPosition) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    Relative(self, x, y);
    Command_PositionDestroy(x, y);
}

// ---- Sprites ----

ACTION_FN(F_SetSprite) {
    const int32_t sprite = ZQGI32(args, 0);
    const float scale = ZQGF(args, 1);
    Command_SetSprite(self, sprite);
    // The sprite is changed in any case; a scale of 0 or less leaves the present scales alone.
    if (self != nullptr && scale > 0.0f) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

ACTION_FN(F_SpriteSet) {
    const int32_t sprite = ZQGI32(args, 0);
    const float subimage = ZQGF(args, 1);
    const float speed = ZQGF(args, 2);
    Command_SetSprite(self, sprite);
    if (self == nullptr) return;
    // A negative subimage keeps the present frame, while the animation speed is replaced in either
    // case.
    if (subimage >= 0.0f) self->imageIndex = subimage;
    self->imageSpeed = speed;
}

ACTION_FN(F_SpriteTransform) {
    const float xScale = ZQGF(args, 0);
    const float yScale = ZQGF(args, 1);
    const float angle = ZQGF(args, 2);
    const int32_t mirror = ZQGI32(args, 3);
    if (self == nullptr) return;
    // Mirroring is a negative scale: 1 mirrors x, 2 mirrors y and 3 both. Scales of 2 and 1 with
    // mirror 3 become -2 and -1.
    self->SetImageXScale(mirror == 1 || mirror == 3 ? -xScale : xScale);
    self->SetImageYScale(mirror == 2 || mirror == 3 ? -yScale : yScale);
    self->SetImageAngle(angle);
}

ACTION_FN(F_SpriteColour) {
    const int32_t colour = ZQGI32(args, 0);
    const float alpha = ZQGF(args, 1);
    if (self == nullptr) return;
    self->imageBlend = static_cast<uint32_t>(colour);
    self->imageAlpha = alpha;
}

// ---- Sounds ----

ACTION_FN(F_Sound) {
    const int32_t sound = ZQGI32(args, 0);
    const bool loop = ZQGB(args, 1);
    // Two sound systems are served. The new one takes the sound's number, and the legacy one needs
    // the file name and sound id from its record, so the record is looked up and a missing one
    // reported only on that path.
    if (Audio_IsNewSystem()) {
        Audio_PlaySimpleSound(sound, 1.0, loop ? 1 : 0);
        return;
    }
    CSound* data = Sound_Data(sound);
    if (data == nullptr) {
        ReportRuntimeError("Trying to play non-existing sound.", false);
        return;
    }
    Sound_Play(data->fileName, data->GetSoundId(), loop);
}

ACTION_FN(F_EndSound) {
    const int32_t sound = ZQGI32(args, 0);
    if (Audio_IsNewSystem()) {
        // Under the new system a missing sound is not reported here, just as in F_Sound.
        Audio_Stop(sound);
        return;
    }
    CSound* data = Sound_Data(sound);
    if (data == nullptr) {
        ReportRuntimeError("Trying to stop non-existing sound.", false);
        return;
    }
    Sound_Stop(data->fileName, data->GetSoundId());
}

ACTION_FN(F_IfSound) {
    const int32_t sound = ZQGI32(args, 0);
    if (Audio_IsNewSystem()) return SetBool(result, Audio_IsPlaying(sound));
    CSound* data = Sound_Data(sound);
    // A missing sound is simply not playing: the answer is false, without the report the play and
    // stop actions make.
    SetBool(result, data != nullptr && Sound_IsPlaying(data->fileName, data->GetSoundId()));
}

// ---- Rooms ----

ACTION_FN(F_AnotherRoom) { Command_RoomGoto(ZQGI32(args, 0)); }
ACTION_FN(F_CurrentRoom) { Command_RoomRestart(); }
ACTION_FN(F_PreviousRoom) { Command_RoomGotoPrevious(); }
ACTION_FN(F_NextRoom) { Command_RoomGotoNext(); }
// Tests only whether this is the first room in the order; no move is made. F_IfNextRoom does the
// same with the last.
ACTION_FN(F_IfPreviousRoom) { SetBool(result, RunVars.RoomIndex != Room_First()); }
ACTION_FN(F_IfNextRoom) { SetBool(result, RunVars.RoomIndex != Room_Last()); }

// ---- Alarms, sleeping and time lines ----

// Registered without the table's argument-count guard, as F_MoveTo.
ACTION_FN(F_SetAlarm) {
    if (argc < 2) return;
    Args_Apply<int32_t, int32_t>(args, [self](int32_t steps, int32_t alarm) {
        if (self == nullptr) return;
        // The alarm is read only when relative: an absolute set only stores, as
        // SetAlarm itself does, and waits for no read of the instance.
        if (Actions.argument_relative) {
            const int32_t current = self->GetAlarm(alarm);
            // A negative alarm is not running, so there is nothing to add to and the steps are
            // taken as given. With 10 left, 30 relative steps give 40; with -1 they give 30.
            if (current >= 0) steps = ClampToInt32(static_cast<int64_t>(steps) + current);
        }
        self->SetAlarm(alarm, steps);
    });
}

ACTION_FN(F_Sleep) {
    const double milliseconds = ZQGR(args, 0);
    // The redraw argument may be left out, so the count is tested before it is read; without it
    // nothing is redrawn.
    const bool redraw = argc >= 2 && ScriptValue_NumberOf(&args[1]) >= 0.5;
    if (redraw) {
        // Draws the room and ends the frame so the present state is on the screen during the
        // sleep. A new frame is begun at once, because the code after this action goes on drawing
        // into an open frame.
        RoomDrawing_Frame();
        Graphics_EndFrame(true);
        Graphics_BeginFrame();
    }
    // In 64 bits: a negative or unreadable time sleeps not at all, a huge one at most
    // as long as the clock counts.
    const double microseconds = std::nearbyint(milliseconds * 1000.0);
    int64_t sleep = 0;
    // The limit lies just under 2 to the power 63, so the cast in the branch below stays in range.
    // A value that is not a number fails both tests and leaves the sleep at 0; 1.5 milliseconds
    // give 1500.
    if (microseconds >= 9.2e18) {
        sleep = INT64_MAX;
    } else if (microseconds > 0.0) {
        sleep = static_cast<int64_t>(microseconds);
    }
    if (sleep > 0) Timing_Sleep(sleep);
}

ACTION_FN(F_SetTimeline) {
    const int32_t timeline = ZQGI32(args, 0);
    const float position = ZQGF(args, 1);
    if (self == nullptr) return;
    self->timelineIndex = timeline;
    self->timelinePosition = position;
    // Setting a time line this way also starts it; F_TimelineSet lets the caller choose.
    self->timelineRunning = true;
}
ACTION_FN(F_SetTimelinePosition) {
    if (self == nullptr) return;
    const float position = ZQGF(args, 0);
    self->timelinePosition = Actions.argument_relative ? self->timelinePosition + position : position;
}
ACTION_FN(F_SetTimelineSpeed) {
    if (self == nullptr) return;
    const float speed = ZQGF(args, 0);
    self->timelineSpeed = Actions.argument_relative ? self->timelineSpeed + speed : speed;
}
ACTION_FN(F_TimelineSet) {
    const int32_t timeline = ZQGI32(args, 0);
    const float position = ZQGF(args, 1);
    const int32_t start = ZQGI32(args, 2);
    const int32_t loop = ZQGI32(args, 3);
    if (self == nullptr) return;
    self->timelineIndex = timeline;
    self->timelinePosition = position;
    // The start argument is a menu position and not a switch: 0 runs the time line and anything
    // else leaves it paused. The loop argument works the other way, where only 1 means looping.
    self->timelineRunning = start == 0;
    self->timelineLoop = loop == 1;
}
ACTION_FN(F_TimelineStart) {
    if (self != nullptr) self->timelineRunning = true;
}
ACTION_FN(F_TimelinePause) {
    // Keeps the position, so F_TimelineStart goes on from the same place. F_TimelineStop goes back
    // to 0 as well.
    if (self != nullptr) self->timelineRunning = false;
}
ACTION_FN(F_TimelineStop) {
    if (self == nullptr) return;
    self->timelinePosition = 0.0f;
    self->timelineRunning = false;
}

// ---- Messages and the game ----

ACTION_FN(F_Message) {
    char* text = HashText(&args[0]);
    ShowMessage(text);
    MEM_FREE(text);
    // The input is cleared after the message returns, so keys and buttons used on it are not taken
    // as input to the game.
    IO_Clear();
}
// Shows nothing; only the input is cleared, as after the other actions that interrupt the game.
ACTION_FN(F_ShowInfo) { IO_Clear(); }
ACTION_FN(F_ShowVideo) {
    // Called by name, and its answer is not looked at: the input is cleared whether or not the
    // builtin ran.
    CallBuiltin("show_video", self, other, argc, args);
    IO_Clear();
}
ACTION_FN(F_EndGame) { Command_GameEnd(); }
ACTION_FN(F_RestartGame) { Command_GameRestart(); }
ACTION_FN(F_SaveGame) { Command_GameSave(ZQGS(args, 0)); }
ACTION_FN(F_LoadGame) { Command_GameLoad(ZQGS(args, 0)); }

namespace {
// Reports the failure itself, so callers only have to return. A null name is treated like a file
// that does not exist.
bool FileToReplaceWith(const char* file) {
    if (file != nullptr && File_Exists(file)) return true;
    ReportRuntimeError("File does not exist.", false);
    return false;
}
void MissingResource() { ReportRuntimeError("Trying to replace non-existing resource.", false); }
}  // namespace

ACTION_FN(F_ReplaceSprite) {
    const int32_t index = ZQGI32(args, 0);
    const char* file = ZQGS(args, 1);
    const int32_t frames = ZQGI32(args, 2);
    // The resource is tested before the file, so when both are missing only the resource is
    // reported. The test also has to come before the record is read below.
    if (!Sprite_Exists(index)) return MissingResource();
    if (!FileToReplaceWith(file)) return;
    const CSprite* s = Sprite_Data(index);
    // Only the file and the number of frames are new; the other settings are read from the present
    // sprite and passed on.
    Sprite_Replace(index, file, frames, s->precise, s->transparent, s->smooth, s->preload, s->xOrigin, s->yOrigin);
}
ACTION_FN(F_ReplaceSound) {
    const int32_t index = ZQGI32(args, 0);
    const char* file = ZQGS(args, 1);
    if (!Sound_Exists(index)) return MissingResource();
    if (!FileToReplaceWith(file)) return;
    const CSound* s = Sound_Data(index);
    // The kind and preload setting of the old sound carry over to the new file.
    Sound_Replace(index, file, s->kind, s->preload);
}
ACTION_FN(F_ReplaceBackground) {
    const int32_t index = ZQGI32(args, 0);
    const char* file = ZQGS(args, 1);
    if (!Background_Exists(index)) return MissingResource();
    if (!FileToReplaceWith(file)) return;
    const CBackground* b = Background_Data(index);
    Background_Replace(index, file, b->transparent, b->smooth, b->preload);
}

// ---- Tests ----

ACTION_FN(F_IfEmpty) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    const int32_t objects = ZQGI32(args, 2);
    Relative(self, x, y);
    // The third argument chooses the test: non-zero uses the place-empty test and 0 the place-free
    // test.
    SetBool(result, objects != 0 ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y));
}
ACTION_FN(F_IfCollision) {
    float x = ZQGF(args, 0);
    float y = ZQGF(args, 1);
    const int32_t objects = ZQGI32(args, 2);
    Relative(self, x, y);
    SetBool(result, objects == 0 ? !Command_PlaceEmpty(self, x, y) : !Command_PlaceFree(self, x, y));
}
// The value is copied as it is and not turned into a true or false; judging it is left to whoever
// reads the result.
ACTION_FN(F_If) { ScriptValue_Copy(&result, &args[0]); }
ACTION_FN(F_IfNumber) {
    const int32_t object = ZQGI32(args, 0);
    const double number = ZQGR(args, 1);
    const int32_t operation = ZQGI32(args, 2);
    const int32_t n = Command_InstanceNumber(self, other, object);
    // The count is compared as a double, so a fractional number is not rounded first: 2 instances
    // are larger than 1.5.
    SetBool(result, Compare(static_cast<double>(n), number, operation));
}
ACTION_FN(F_IfObject) {
    const int32_t object = ZQGI32(args, 0);
    float x = ZQGF(args, 1);
    float y = ZQGF(args, 2);
    Relative(self, x, y);
    SetBool(result, Command_PlaceMeeting(self, other, x, y, object));
}
ACTION_FN(F_IfQuestion) {
    char* text = HashText(&args[0]);
    // The text is freed only after the question has been answered, since the dialog reads it until
    // then.
    SetBool(result, Dialog_Question("", text));
    MEM_FREE(text);
    IO_Clear();
}
ACTION_FN(F_IfDice) {
    const double sides = ZQGR(args, 0);
    // One side or fewer means certain success, and it keeps a zero or negative range away from the
    // generator.
    if (sides <= 1.0) return SetReal(result, 1.0);
    // round(sides x 1000) in 64 bits, no more than the generator takes.
    const double range = std::nearbyint(sides * 1000.0);
    // Working in thousandths keeps fractions of a side: 2.5 sides give a range of 2500, and
    // results up to 1000 answer true, about two in five. The limit is tested before the cast,
    // which would be undefined for a larger number.
    const int32_t n = range < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(range) : INT32_MAX;
    SetBool(result, Random_IRandom(n) <= 1000u);
}
ACTION_FN(F_IfMouse) {
    const int32_t button = ZQGI32(args, 0);
    if (button >= 1 && button <= 3) {
        // A button let go counts as well as one held, so a short click is not missed. Numbers
        // other than 1 to 3 ask instead whether no button is pressed.
        return SetBool(result, IO_ButtonDown(button, 0) || IO_ButtonReleased(button, 0));
    }
    SetBool(result, IO_GetCurrentButton(0) == 0);
}
ACTION_FN(F_IfAligned) {
    const double hSnap = ZQGR(args, 0);
    const double vSnap = ZQGR(args, 1);
    if (self == nullptr) return SetBool(result, true);
    auto off = [](double c, double snap) {
        // Measures the distance to the nearest grid line and allows less than 0.001 for rounding:
        // at a snap of 32, 64.0005 is aligned and 65 is not. A snap of 0 or less leaves the axis
        // out of the test.
        return snap > 0.0 && std::fabs(c - std::nearbyint(c / snap) * snap) >= 0.001;
    };
    SetBool(result, !off(self->x, hSnap) && !off(self->y, vSnap));
}
ACTION_FN(F_IfVariable) {
    const int32_t operation = ZQGI32(args, 2);
    double difference = 0.0;
    if (!CompareValues(&args[0], &args[1], &difference)) {
        ReportRuntimeError("Cannot compare arguments.", false);
        // The result is set even after the report, so a test that could not be made reads as
        // false.
        return SetBool(result, false);
    }
    // Equality is the answer for operation 0 and for any number outside 1 to 4.
    bool answer = difference == 0.0;
    switch (operation) {
        case 1:
            answer = difference < 0.0;
            break;
        case 2:
            answer = difference > 0.0;
            break;
        case 3:
            answer = difference <= 0.0;
            break;
        case 4:
            answer = difference >= 0.0;
            break;
        default:
            break;
    }
    SetBool(result, answer);
}

// ---- Code ----

ACTION_FN(F_ExecuteScript) {
    constexpr int32_t kPassed = 5;
    const int32_t script = ZQGI32(args, 0);
    ScriptValue passed[kPassed];
    for (int32_t i = 0; i < kPassed; ++i) {
        // Each place is made undefined before anything is copied into it, so it holds a proper
        // value even when no argument was given. With argc 3, argument 0 is the script, two values
        // are passed and the last three stay undefined.
        passed[i] = ScriptValue::Undefined();
        if (i + 1 < argc) ScriptValue_CopyNew(&passed[i], &args[i + 1]);
        // The copies may move onto the interpreter's stack: none may stay an array's owner.
        ScriptValue& copy = passed[i];
        if (copy.Kind() == KIND_ARRAY && copy.arr != nullptr && copy.arr->owner == &copy) copy.arr->owner = nullptr;
    }
    // Asked before the script runs, because the answer decides who frees the copies: when the
    // script takes them over, freeing them here would release them twice.
    const bool consumed = Script_TakesArguments(script);
    // Cleared first, so that an error found pending after the call is known to come from this
    // script.
    RuntimeError.Pending = false;
    Script_Perform(script, self, other, kPassed, &result, passed);
    if (RuntimeError.Pending) {
        // The flag is lowered before the text is reported again, so the script's own pending error
        // does not stay raised after this action.
        RuntimeError.Pending = false;
        const SharedString* text = Error_GetLastText();
        if (text != nullptr && text->text != nullptr) ReportRuntimeError(text->text, false);
    }
    if (!consumed) {
        for (ScriptValue& value : passed) ScriptValue_Free(&value);
    }
}

ACTION_FN(F_Inherited) { Event_PerformInherited(self, other); }

// ---- Score, lives, health and the caption ----

ACTION_FN(F_SetScore) {
    const int32_t value = ZQGI32(args, 0);
    // A relative score is summed in 64 bits and held at the ends of the 32-bit range instead of
    // wrapping round.
    RunVars.score = Actions.argument_relative ? ClampToInt32(static_cast<int64_t>(RunVars.score) + value) : value;
}
ACTION_FN(F_IfScore) {
    const double value = ZQGR(args, 0);
    // The operation is rounded to the nearest whole number, so 1.6 counts as 2, larger than.
    const int32_t operation = ClampToInt32(static_cast<int64_t>(std::nearbyint(ScriptValue_NumberOf(&args[1]))));
    SetBool(result, Compare(static_cast<double>(RunVars.score), value, operation));
}
ACTION_FN(F_SetLife) {
    const int32_t value = ZQGI32(args, 0);
    const int32_t old = RunVars.lives;
    RunVars.lives = Actions.argument_relative ? ClampToInt32(static_cast<int64_t>(RunVars.lives) + value) : value;
    // Fires only when the lives cross from above 0 to 0 or below: 1 to 0 fires, 0 to -1 does not.
    // The new number is stored first, so the event's code sees it and can set another.
    if (old > 0 && RunVars.lives <= 0) PerformEventAll(EVENT_OTHER, kNoMoreLives);
}
ACTION_FN(F_IfLife) {
    const int32_t value = ZQGI32(args, 0);
    const int32_t operation = ZQGI32(args, 1);
    SetBool(result, Compare(RunVars.lives, value, operation));
}
ACTION_FN(F_SetHealth) {
    const double value = ZQGR(args, 0);
    const double old = RunVars.health;
    // Held to no range here: 90 plus a relative 20 is stored as 110.
    RunVars.health = Actions.argument_relative ? RunVars.health + value : value;
    // As with the lives, only the crossing counts, so health that is already at 0 and falls
    // further does not raise the event again.
    if (old > 0.0 && RunVars.health <= 0.0) PerformEventAll(EVENT_OTHER, kNoMoreHealth);
}
ACTION_FN(F_IfHealth) {
    const double value = ZQGR(args, 0);
    const int32_t operation = ZQGI32(args, 1);
    SetBool(result, Compare(RunVars.health, value, operation));
}
ACTION_FN(F_SetCaption) {
    RunVars.CaptionChanged = true;
    // The six arguments come in pairs, a switch and then its text, for score, lives and health.
    // The text is replaced even when its switch is off.
    RunVars.show_score = ZQGB(args, 0);
    ReplaceCaption(&RunVars.caption_score, &args[1]);
    RunVars.show_lives = ZQGB(args, 2);
    ReplaceCaption(&RunVars.caption_lives, &args[3]);
    RunVars.show_health = ZQGB(args, 4);
    ReplaceCaption(&RunVars.caption_health, &args[5]);
}

}  // namespace actions
