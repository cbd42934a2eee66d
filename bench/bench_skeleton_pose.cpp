// Our skeleton kit's posing, each against a plain loop doing the same work over
// plain arrays in the same run:
// - world transforms of a 200-bone skeleton (a tree, parents first; the y-down
//   switch on) through SkSkeleton::UpdateWorldTransform, against a loop that makes
//   each bone's 2x3 affine matrix from its rotation and scales and multiplies it by
//   its parent's (target: within 1.5x);
// - an animation state over 100 bones, each with rotate, translate and scale
//   timelines of 30 keys on bezier curves, advanced and applied (SkAnimationState
//   Update and Apply), against a loop that binary-searches the same keys, evaluates
//   the same curves (bisection on the curve's x, the same steps) and writes the same
//   mixed values into the same arrays (target: within 2x); and the same with one
//   timeline kind at a time.
// Both sides are single-threaded loops: each pair compares the CPU time of the
// thread running it, so that waiting for a processor on a loaded machine counts on
// neither side.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "platform/skeleton/skeleton_kit.h"

namespace {

// TreeData and MakeTimeline generate the bones and keys from plain index arithmetic, so both sides
// of a pair start from identical numbers on every run. PlainBones and PlainAnimation copy that
// data into flat arrays and do the reference work in Update and Advance, while the kit's side runs
// on the original objects. AnimatedSkeleton owns the whole chain the kit needs, and a bit mask
// selects which timeline kinds it gets. main pairs the benchmarks by their function names.
constexpr int kWorldBones = 200;
constexpr int kAnimatedBones = 100;
constexpr int kKeys = 30;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

// ---- world transforms -------------------------------------------------------------

// Bone i's parent is (i - 1) / 3: parents come first.
std::unique_ptr<SkSkeletonData> TreeData(int bones) {
    auto data = std::make_unique<SkSkeletonData>();
    for (int i = 0; i < bones; ++i) {
        auto b = std::make_unique<SkBoneData>();
        b->index = i;
        b->name = "b" + std::to_string(i);
        // Bone 5 hangs on bone 1 and bone 199 on bone 66, so the parent is already in the vector.
        // The raw pointer stays good as the vector grows, because each bone is its own heap
        // object.
        b->parent = i > 0 ? data->bones[static_cast<size_t>((i - 1) / 3)].get() : nullptr;
        b->x = static_cast<float>(i % 7) * 3.0f;
        b->y = static_cast<float>(i % 5) * -2.0f;
        b->rotation = static_cast<float>((i * 37) % 360);
        // scaleX runs from 1.00 to 1.02 and scaleY from 0.97 to 1.00, so products down the tree
        // stay near 1.
        b->scaleX = 1.0f + static_cast<float>(i % 3) * 0.01f;
        b->scaleY = 1.0f - static_cast<float>(i % 4) * 0.01f;
        data->bones.push_back(std::move(b));
    }
    return data;
}

// One array per field, with element i of each belonging to bone i.
struct PlainBones {
    std::vector<int> parent;
    std::vector<float> x, y, rotation, scaleX, scaleY;
    // World 2x3 matrices: a b tx / c d ty.
    std::vector<float> a, b, c, d, tx, ty;

    explicit PlainBones(const SkSkeletonData& data) {
        for (const auto& bone : data.bones) {
            // Uses the parent's index as a position in these arrays, which holds because TreeData
            // sets index to the bone's place in the list; -1 marks the root.
            parent.push_back(bone->parent != nullptr ? bone->parent->index : -1);
            x.push_back(bone->x);
            y.push_back(bone->y);
            rotation.push_back(bone->rotation);
            scaleX.push_back(bone->scaleX);
            scaleY.push_back(bone->scaleY);
        }
        const size_t n = parent.size();
        a.resize(n), b.resize(n), c.resize(n), d.resize(n), tx.resize(n), ty.resize(n);
    }

    // One forward pass: a child reads its parent's world matrix as written earlier in the same
    // pass, so a list with a child before its parent would use stale values.
    void Update() {
        const size_t n = parent.size();
        for (size_t i = 0; i < n; ++i) {
            const float r = rotation[i] * kDegRad;
            const float cs = std::cos(r), sn = std::sin(r);
            // The local matrix; the root's y axis turned down.
            const float la = cs * scaleX[i], lb = -sn * scaleY[i], lc = sn * scaleX[i], ld = cs * scaleY[i];
            const int p = parent[i];
            if (p < 0) {
                // Only the root negates its second row. Children get the flip by multiplying with
                // the parent's matrix; an unturned, unscaled root gives a=1, d=-1.
                a[i] = la, b[i] = lb, c[i] = -lc, d[i] = -ld, tx[i] = x[i], ty[i] = -y[i];
                continue;
            }
            const auto q = static_cast<size_t>(p);
            a[i] = a[q] * la + b[q] * lc;
            b[i] = a[q] * lb + b[q] * ld;
            c[i] = c[q] * la + d[q] * lc;
            d[i] = c[q] * lb + d[q] * ld;
            // The bone's offset is turned and scaled by the parent's matrix, then moved to the
            // parent's origin.
            tx[i] = a[q] * x[i] + b[q] * y[i] + tx[q];
            ty[i] = c[q] * x[i] + d[q] * y[i] + ty[q];
        }
    }
};

void BM_Ours_WorldTransform(benchmark::State& state) {
    const std::unique_ptr<SkSkeletonData> data = TreeData(kWorldBones);
    SkSkeleton skeleton(data.get());
    // The switch takes no skeleton, so it is turned off again after the loop rather than left on
    // for later benchmarks.
    SkKit_SetYDown(true);
    for (auto _ : state) {
        skeleton.UpdateWorldTransform();
        benchmark::DoNotOptimize(skeleton.bones.back()->m11);
        // Makes the compiler assume memory is read here, so the writes to the other bones are kept
        // too.
        benchmark::ClobberMemory();
    }
    SkKit_SetYDown(false);
}
BENCHMARK(BM_Ours_WorldTransform)->Apply(bench::Repeated);

void BM_Plain_WorldTransform(benchmark::State& state) {
    const std::unique_ptr<SkSkeletonData> data = TreeData(kWorldBones);
    PlainBones plain(*data);
    for (auto _ : state) {
        plain.Update();
        benchmark::DoNotOptimize(plain.d.back());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Plain_WorldTransform)->Apply(bench::Repeated);

// ---- animation ----------------------------------------------------------------------

enum Kinds : int { kRotate = 1, kTranslate = 2, kScale = 4, kAll = 7 };

// Keys every 0.1 s, values varied, each segment on its own bezier.
SkTimeline MakeTimeline(SkTimelineKind kind, int bone, int width) {
    SkTimeline t;
    t.kind = kind;
    t.target = bone;
    for (int k = 0; k < kKeys; ++k) {
        t.times.push_back(static_cast<float>(k) * 0.1f);
        for (int w = 0; w < width; ++w) {
            // v lies in 0..49. Bone 1, key 2, component 0 gives 13 + 14 = 27: a scale of 1.04, a
            // rotation of 189 or a translation of 27.
            const float v = static_cast<float>((bone * 13 + k * 7 + w * 3) % 50);
            t.values.push_back(kind == SK_TIMELINE_SCALE ? 0.5f + v / 50.0f : kind == SK_TIMELINE_ROTATE ? v * 7 : v);
        }
        SkCurve curve;
        curve.kind = SK_CURVE_BEZIER;
        // Both x control points stay within 0..1, which keeps the curve's x rising; the bisection
        // in PlainAnimation::Curve depends on that.
        curve.cx1 = 0.25f + static_cast<float>(k % 3) * 0.1f;
        curve.cy1 = 0.1f;
        curve.cx2 = 0.75f - static_cast<float>(k % 2) * 0.1f;
        curve.cy2 = 0.9f;
        // The last key gets a curve too, although no segment follows it, so key k's curve is
        // always at index k.
        t.curves.push_back(curve);
    }
    return t;
}

// The kit objects are linked by raw pointers. Members are destroyed in reverse order, so the state
// goes before its stateData and the skeleton before the data it was built from.
struct AnimatedSkeleton {
    std::unique_ptr<SkSkeletonData> data = TreeData(kAnimatedBones);
    std::unique_ptr<SkSkeleton> skeleton;
    std::unique_ptr<SkAnimationStateData> stateData = std::make_unique<SkAnimationStateData>();
    std::unique_ptr<SkAnimationState> state;

    explicit AnimatedSkeleton(int kinds) {
        auto animation = std::make_unique<SkAnimation>();
        animation->name = "move";
        // Equals the time of the last key: 29 * 0.1 = 2.9 s.
        animation->duration = static_cast<float>(kKeys - 1) * 0.1f;
        for (int b = 0; b < kAnimatedBones; ++b) {
            // Each bit of kinds adds one timeline per bone: kAll, 7, gives 300 timelines, a single
            // kind 100.
            if ((kinds & kRotate) != 0) animation->timelines.push_back(MakeTimeline(SK_TIMELINE_ROTATE, b, 1));
            if ((kinds & kTranslate) != 0) animation->timelines.push_back(MakeTimeline(SK_TIMELINE_TRANSLATE, b, 2));
            if ((kinds & kScale) != 0) animation->timelines.push_back(MakeTimeline(SK_TIMELINE_SCALE, b, 2));
        }
        data->animations.push_back(std::move(animation));
        skeleton = std::make_unique<SkSkeleton>(data.get());
        stateData->skeletonData = data.get();
        state = std::make_unique<SkAnimationState>(stateData.get());
        // Fetched from the data because the local pointer is empty after the move.
        state->SetAnimation(0, data->animations.front().get(), true);
    }
};

// The plain side: the same keys, curves and set-up values in flat arrays.
struct PlainAnimation {
    struct Timeline {
        SkTimelineKind kind;
        int bone;
        int width;
        std::vector<float> times, values, curves;  // curves: cx1 cy1 cx2 cy2 per key
    };
    std::vector<Timeline> timelines;
    // The set-up pose is never written after construction; Advance works from it each time.
    std::vector<float> setupX, setupY, setupRotation, setupScaleX, setupScaleY;
    std::vector<float> x, y, rotation, scaleX, scaleY;
    float duration = 0, time = 0;

    explicit PlainAnimation(const AnimatedSkeleton& from) {
        const SkAnimation& a = *from.data->animations.front();
        duration = a.duration;
        for (const SkTimeline& t : a.timelines) {
            // width is the number of values per key: one angle, or an x and y pair.
            Timeline p{t.kind, t.target, t.kind == SK_TIMELINE_ROTATE ? 1 : 2, t.times, t.values, {}};
            for (const SkCurve& c : t.curves) p.curves.insert(p.curves.end(), {c.cx1, c.cy1, c.cx2, c.cy2});
            timelines.push_back(std::move(p));
        }
        for (const auto& b : from.data->bones) {
            setupX.push_back(b->x), setupY.push_back(b->y), setupRotation.push_back(b->rotation);
            setupScaleX.push_back(b->scaleX), setupScaleY.push_back(b->scaleY);
        }
        x = setupX, y = setupY, rotation = setupRotation, scaleX = setupScaleX, scaleY = setupScaleY;
    }

    // One coordinate of a cubic bezier running from 0 to 1. The start point's term is zero and
    // drops out; the end point's leaves t * t * t. Cubic(0.25, 0.75, 0.5) is 0.5.
    static float Cubic(float p1, float p2, float t) {
        const float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    }
    // Finds the t at which the curve's x equals percent, then returns the curve's y there. 24
    // halvings shrink the interval to 2^-24, about 6e-8, close to the resolution of a float.
    static float Curve(const float* c, float percent) {
        float lo = 0, hi = 1;
        for (int i = 0; i < 24; ++i) {
            const float t = (lo + hi) / 2;
            if (Cubic(c[0], c[2], t) < percent)
                lo = t;
            else
                hi = t;
        }
        return Cubic(c[1], c[3], (lo + hi) / 2);
    }

    void Advance(float delta) {
        time += delta;
        // Wraps the running time into the animation: with a duration of 2.9, time 3.0 reads the
        // keys at 0.1.
        const float at = std::fmod(time, duration);
        for (const Timeline& t : timelines) {
            // upper_bound gives the first key later than at, so the one before it is in force: at
            // 0.25 it finds key 3 and key 2 is used. k is 0 only before the first key, where the
            // pose is left alone.
            const auto k = static_cast<size_t>(std::upper_bound(t.times.begin(), t.times.end(), at) - t.times.begin());
            if (k == 0) continue;
            const size_t key = k - 1, w = static_cast<size_t>(t.width);
            float v[2];
            // Values are interleaved by key: key 2 of a two-value timeline starts at index 4.
            const float* from = &t.values[key * w];
            if (key + 1 >= t.times.size()) {
                // With no next key the last value holds. A one-value timeline must not read
                // from[1], which here would lie past the end.
                v[0] = from[0], v[1] = w > 1 ? from[1] : 0;
            } else {
                const float span = t.times[key + 1] - t.times[key];
                // The curve stored with a key shapes the segment that starts there. At 0.25
                // between keys at 0.2 and 0.3 the input is 0.5; the clamp stops rounding from
                // taking it outside 0..1.
                const float percent = Curve(&t.curves[key * 4], std::clamp((at - t.times[key]) / span, 0.0f, 1.0f));
                for (size_t i = 0; i < w; ++i) {
                    // from[w + i] is the same component in the next key. This delta hides the
                    // parameter, which has already been added to time.
                    float delta = from[w + i] - from[i];
                    // Takes the short way round, into -180..180: keys of 315 and 14 degrees differ
                    // by -301, which becomes +59.
                    if (t.kind == SK_TIMELINE_ROTATE) delta -= 360.0f * std::floor(delta / 360.0f + 0.5f);
                    v[i] = from[i] + delta * percent;
                }
            }
            const auto b = static_cast<size_t>(t.bone);
            if (t.kind == SK_TIMELINE_ROTATE) {
                // Rotation moves from its current value to the target by the shorter turn, so it
                // may leave 0..360: from 350 to a target of 10 the change is +20 and 370 is
                // stored.
                const float change = setupRotation[b] + v[0] - rotation[b];
                rotation[b] += change - 360.0f * std::floor(change / 360.0f + 0.5f);
            } else if (t.kind == SK_TIMELINE_TRANSLATE) {
                // Translation adds to the set-up value and scale below multiplies it. Both
                // overwrite the last result, so nothing builds up over frames.
                x[b] = setupX[b] + v[0];
                y[b] = setupY[b] + v[1];
            } else {
                scaleX[b] = setupScaleX[b] * v[0];
                scaleY[b] = setupScaleY[b] * v[1];
            }
        }
    }
};

void OursAnimation(benchmark::State& state, int kinds) {
    AnimatedSkeleton s(kinds);
    for (auto _ : state) {
        // Update moves the time on and Apply then writes the pose, together the counterpart of one
        // PlainAnimation::Advance.
        s.state->Update(kStep);
        s.state->Apply(s.skeleton.get());
        benchmark::DoNotOptimize(s.skeleton->bones.back()->rotation);
        benchmark::ClobberMemory();
    }
}
void PlainAnimationLoop(benchmark::State& state, int kinds) {
    // Serves only as the source of keys and set-up values; the timed loop touches nothing but the
    // copies in plain.
    const AnimatedSkeleton s(kinds);
    PlainAnimation plain(s);
    for (auto _ : state) {
        plain.Advance(kStep);
        benchmark::DoNotOptimize(plain.rotation.back());
        benchmark::ClobberMemory();
    }
}

// Thin wrappers that fix the mask, because BENCHMARK registers functions taking only the state.
void BM_Ours_Animation(benchmark::State& state) { OursAnimation(state, kAll); }
void BM_Plain_Animation(benchmark::State& state) { PlainAnimationLoop(state, kAll); }
void BM_Ours_AnimationRotate(benchmark::State& state) { OursAnimation(state, kRotate); }
void BM_Plain_AnimationRotate(benchmark::State& state) { PlainAnimationLoop(state, kRotate); }
void BM_Ours_AnimationTranslate(benchmark::State& state) { OursAnimation(state, kTranslate); }
void BM_Plain_AnimationTranslate(benchmark::State& state) { PlainAnimationLoop(state, kTranslate); }
void BM_Ours_AnimationScale(benchmark::State& state) { OursAnimation(state, kScale); }
void BM_Plain_AnimationScale(benchmark::State& state) { PlainAnimationLoop(state, kScale); }
BENCHMARK(BM_Ours_Animation)->Apply(bench::Repeated);
BENCHMARK(BM_Plain_Animation)->Apply(bench::Repeated);
BENCHMARK(BM_Ours_AnimationRotate)->Apply(bench::Repeated);
BENCHMARK(BM_Plain_AnimationRotate)->Apply(bench::Repeated);
BENCHMARK(BM_Ours_AnimationTranslate)->Apply(bench::Repeated);
BENCHMARK(BM_Plain_AnimationTranslate)->Apply(bench::Repeated);
BENCHMARK(BM_Ours_AnimationScale)->Apply(bench::Repeated);
BENCHMARK(BM_Plain_AnimationScale)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // Each pair is looked up by registered name, here the function's own name, so renaming a
    // benchmark means changing this table as well.
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_Ours_WorldTransform", "BM_Plain_WorldTransform", "(200 bones, target <= 1.5)", false, true},
         {"BM_Ours_Animation", "BM_Plain_Animation", "(100 bones x 3 timelines x 30 keys, target <= 2)", false, true},
         {"BM_Ours_AnimationRotate", "BM_Plain_AnimationRotate", "(rotate only, target <= 2)", false, true},
         {"BM_Ours_AnimationTranslate", "BM_Plain_AnimationTranslate", "(translate only, target <= 2)", false, true},
         {"BM_Ours_AnimationScale", "BM_Plain_AnimationScale", "(scale only, target <= 2)", false, true}});
}
