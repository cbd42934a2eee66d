// Animations: keyframed bone rotations, translations and scales with linear,
// stepped and bezier curves, slot attachments and colours; the animation state's
// tracks applied in order, each crossfading from the animation it replaced.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_kit.h"

namespace {

// The bezier's y at the x given (0..1); x(t) rises monotonically for control
// points inside 0..1, so t is found by bisection (24 halvings: a float's precision).
float Bezier(const SkCurve& c, float x) {
    // One coordinate of a cubic whose end points are fixed at 0 and 1: the first term vanishes and
    // the last is t cubed.
    auto at = [](float p1, float p2, float t) {
        const float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    float lo = 0, hi = 1, t = x;
    for (int i = 0; i < 24; ++i) {
        t = (lo + hi) / 2;
        if (at(c.cx1, c.cx2, t) < x)
            lo = t;
        else
            hi = t;
    }
    // The t found on the x curve is put into the y curve.
    return at(c.cy1, c.cy2, (lo + hi) / 2);
}

// The key at or before the time (-1 before the first).
int32_t KeyBefore(const std::vector<float>& times, float time) {
    // Needs ascending times. upper_bound gives the first key later than the time: for keys 0, 1, 2
    // and time 1 that is index 2, so the answer is 1. Of equal times the last key wins.
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return static_cast<int32_t>(it - times.begin()) - 1;
}

// Interpolates `width` values of the timeline at the time; false before its first key.
bool Sample(const SkTimeline& t, float time, int32_t width, float* out) {
    const int32_t k = KeyBefore(t.times, time);
    if (k < 0) return false;
    const size_t n = t.times.size();
    // Values lie flat, `width` to a key: with width 2, key 2 starts at index 4.
    const float* a = &t.values[static_cast<size_t>(k) * static_cast<size_t>(width)];
    // From the last key on, its values are held; there is no next key to read.
    if (static_cast<size_t>(k) + 1 >= n) {
        std::copy(a, a + width, out);
        return true;
    }
    const float* b = a + width;
    const float span = t.times[static_cast<size_t>(k) + 1] - t.times[static_cast<size_t>(k)];
    float percent = span > 0 ? (time - t.times[static_cast<size_t>(k)]) / span : 0.0f;
    // Key k's curve shapes the stretch from k to k + 1; a stepped one gives 0 and so holds key k's
    // values.
    percent = t.curves[static_cast<size_t>(k)].Apply(std::clamp(percent, 0.0f, 1.0f));
    for (int32_t i = 0; i < width; ++i) {
        float delta = b[i] - a[i];
        // Turns the short way round: from 350 to 10 the delta is -340, which becomes 20, so
        // halfway gives 360 and not 180.
        if (t.kind == SK_TIMELINE_ROTATE) delta -= 360.0f * std::floor(delta / 360.0f + 0.5f);
        out[i] = a[i] + delta * percent;
    }
    return true;
}

// Brings an angle into -180 up to but not including 180: 270 becomes -90, and 180 becomes -180.
float Wrap180(float degrees) { return degrees - 360.0f * std::floor(degrees / 360.0f + 0.5f); }

// Moves the target from its present value towards the keyed one by alpha; 1 replaces it, less
// blends with what was applied before. Before the first key the target is left alone.
void ApplyTimeline(const SkTimeline& t, SkSkeleton* skeleton, float time, float alpha) {
    float v[4];
    switch (t.kind) {
        case SK_TIMELINE_ROTATE: {
            if (!Sample(t, time, 1, v)) return;
            SkBone& bone = *skeleton->bones[static_cast<size_t>(t.target)];
            // Rotation keys are offsets from the setup pose. With setup 30, key 20, the bone at 10
            // and alpha 0.5, the goal is 50, the difference 40 and the result 30.
            bone.rotation += Wrap180(bone.data->rotation + v[0] - bone.rotation) * alpha;
            return;
        }
        case SK_TIMELINE_TRANSLATE: {
            if (!Sample(t, time, 2, v)) return;
            SkBone& bone = *skeleton->bones[static_cast<size_t>(t.target)];
            bone.x += (bone.data->x + v[0] - bone.x) * alpha;
            bone.y += (bone.data->y + v[1] - bone.y) * alpha;
            return;
        }
        case SK_TIMELINE_SCALE: {
            if (!Sample(t, time, 2, v)) return;
            SkBone& bone = *skeleton->bones[static_cast<size_t>(t.target)];
            // Scale keys multiply the setup scale, so a key of 1 means the setup size.
            bone.scaleX += (bone.data->scaleX * v[0] - bone.scaleX) * alpha;
            bone.scaleY += (bone.data->scaleY * v[1] - bone.scaleY) * alpha;
            return;
        }
        case SK_TIMELINE_COLOR: {
            if (!Sample(t, time, 4, v)) return;
            SkSlot& slot = *skeleton->slots[static_cast<size_t>(t.target)];
            // Colour keys are absolute values, not relative to the setup pose as bone keys are.
            slot.r += (v[0] - slot.r) * alpha;
            slot.g += (v[1] - slot.g) * alpha;
            slot.b += (v[2] - slot.b) * alpha;
            slot.a += (v[3] - slot.a) * alpha;
            return;
        }
        case SK_TIMELINE_ATTACHMENT: {
            const int32_t k = KeyBefore(t.times, time);
            if (k < 0) return;
            SkSlot& slot = *skeleton->slots[static_cast<size_t>(t.target)];
            const std::string& name = t.names[static_cast<size_t>(k)];
            // An attachment cannot be blended, so alpha is ignored: in a crossfade the incoming
            // animation's attachment shows at once. An empty name clears the slot.
            slot.attachment = name.empty() ? nullptr : skeleton->GetAttachment(t.target, name);
            return;
        }
    }
}

float AnimationTime(const SkAnimation& animation, float time, bool loop) {
    // With duration 1, time 2.5 plays at 0.5. A zero duration must skip fmod, which would give
    // NaN. Without looping the time runs on and the last keys hold.
    if (loop && animation.duration > 0) return std::fmod(time, animation.duration);
    return time;
}

}  // namespace

float SkCurve::Apply(float percent) const {
    switch (kind) {
        case SK_CURVE_STEPPED:
            return 0.0f;
        case SK_CURVE_BEZIER:
            return Bezier(*this, percent);
        default:
            return percent;
    }
}

// The skeleton is not reset first: whatever no timeline sets keeps its earlier value.
void SkAnimation_Apply(const SkAnimation& animation, SkSkeleton* skeleton, float time, bool loop, float alpha) {
    const float at = AnimationTime(animation, time, loop);
    for (const SkTimeline& t : animation.timelines) ApplyTimeline(t, skeleton, at, alpha);
}

// ---- Mixes ----------------------------------------------------------------------------

bool SkAnimationStateData::SetMixByName(const std::string& from, const std::string& to, float duration) {
    const SkAnimation* a = skeletonData != nullptr ? skeletonData->FindAnimation(from) : nullptr;
    const SkAnimation* b = skeletonData != nullptr ? skeletonData->FindAnimation(to) : nullptr;
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, duration);
    return true;
}

void SkAnimationStateData::SetMix(const SkAnimation* from, const SkAnimation* to, float duration) {
    // Pairs have a direction: a mix from a to b says nothing about b to a.
    for (Mix& m : mixes) {
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    }
    mixes.push_back(Mix{from, to, duration});
}

float SkAnimationStateData::GetMix(const SkAnimation* from, const SkAnimation* to) const {
    for (const Mix& m : mixes)
        if (m.from == from && m.to == to) return m.duration;
    return defaultMix;
}

// ---- State ----------------------------------------------------------------------------

SkTrackEntry* SkAnimationState::SetAnimation(int32_t track, const SkAnimation* animation, bool loop) {
    if (track < 0 || animation == nullptr) return nullptr;
    // Tracks created in between hold no animation, and Update and Apply skip them.
    if (static_cast<size_t>(track) >= tracks.size()) tracks.resize(static_cast<size_t>(track) + 1);
    SkTrackEntry& entry = tracks[static_cast<size_t>(track)];
    SkTrackEntry next;
    next.animation = animation;
    next.loop = loop;
    // Only the animation now playing is carried over as the one to fade from. If it was itself
    // still fading in, the older one is dropped.
    if (entry.animation != nullptr) {
        const float mix = data != nullptr ? data->GetMix(entry.animation, animation) : 0.0f;
        if (mix > 0) {
            next.previous = entry.animation;
            next.previousLoop = entry.loop;
            next.previousTime = entry.time;
            next.mixDuration = mix;
        }
    }
    entry = next;
    // Points into tracks, so use it only until tracks is resized or cleared.
    return &entry;
}

void SkAnimationState::ClearTrack(int32_t track) {
    // Empties the entry without removing it, so higher tracks keep their numbers.
    if (track >= 0 && static_cast<size_t>(track) < tracks.size()) tracks[static_cast<size_t>(track)] = SkTrackEntry();
}

void SkAnimationState::ClearTracks() { tracks.clear(); }

const SkTrackEntry* SkAnimationState::Current(int32_t track) const {
    if (track < 0 || static_cast<size_t>(track) >= tracks.size()) return nullptr;
    const SkTrackEntry& e = tracks[static_cast<size_t>(track)];
    return e.animation != nullptr ? &e : nullptr;
}

void SkAnimationState::Update(float delta) {
    // Scales playback and crossfades alike: at timeScale 2 a 0.4 second mix takes 0.2.
    delta *= timeScale;
    for (SkTrackEntry& e : tracks) {
        if (e.animation == nullptr) continue;
        e.time += delta;
        if (e.previous != nullptr) {
            // The outgoing animation keeps playing while it fades.
            e.previousTime += delta;
            e.mixTime += delta;
            if (e.mixTime >= e.mixDuration) e.previous = nullptr;
        }
    }
}

void SkAnimationState::Apply(SkSkeleton* skeleton) const {
    for (const SkTrackEntry& e : tracks) {
        if (e.animation == nullptr) continue;
        if (e.previous == nullptr) {
            SkAnimation_Apply(*e.animation, skeleton, e.time, e.loop, 1.0f);
            continue;
        }
        // The old animation goes on in full first, then the new one is blended over it. At mixTime
        // 0.05 of 0.2, alpha is 0.25, a quarter of the way to the new pose. Swapping the calls
        // would let the old pose overwrite the new.
        SkAnimation_Apply(*e.previous, skeleton, e.previousTime, e.previousLoop, 1.0f);
        const float alpha = e.mixDuration > 0 ? std::min(1.0f, e.mixTime / e.mixDuration) : 1.0f;
        SkAnimation_Apply(*e.animation, skeleton, e.time, e.loop, alpha);
    }
}
