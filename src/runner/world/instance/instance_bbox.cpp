// The bounding box of an instance: recomputed from its mask sprite (or its
// sprite) whenever a reader finds it dirty.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/profiler.h"
#include "core/value/safe_math.h"
#include "draw/sprite/sprite.h"
#include "runner/world/instance/instance.h"

namespace {

// Nearest integer, halves to even (the default rounding mode).
inline int32_t RoundToInt(double v) { return Safe_DoubleToInt32(std::nearbyint(v)); }

// pi as a single-precision value: angles become radians with it.
constexpr double kDegreesToRadians = 3.1415927410125732 / 180.0;

}  // namespace

void CInstance::ComputeBoundingBox() {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_COMPUTE_BOUNDING_BOX);
    const CSprite* sprite = Sprite_Data(maskIndex >= 0 ? maskIndex : spriteIndex);
    if (sprite == nullptr) {
        bboxLeft = bboxRight = Safe_DoubleToInt32(x);
        bboxTop = bboxBottom = Safe_DoubleToInt32(y);
        precise = false;
        bboxDirty = false;
        return;
    }
    const int32_t L = sprite->bboxLeft;
    const int32_t T = sprite->bboxTop;
    const int32_t R = sprite->bboxRight;
    const int32_t B = sprite->bboxBottom;
    const int32_t ox = sprite->xOrigin;
    const int32_t oy = sprite->yOrigin;
    // Integer-to-float conversions and products in single precision, sums in double.
    if (imageAngle == 0.0f) {
        int32_t left = RoundToInt(static_cast<double>(static_cast<float>(L - ox) * imageXScale) + x);
        int32_t right = RoundToInt(static_cast<double>(static_cast<float>(R - L + 1) * imageXScale) + left);
        if (left > right) std::swap(left, right);
        int32_t top = RoundToInt(static_cast<double>(static_cast<float>(T - oy) * imageYScale) + y);
        int32_t bottom = RoundToInt(static_cast<double>(static_cast<float>(B - T + 1) * imageYScale) + top);
        if (top > bottom) std::swap(top, bottom);
        bboxLeft = left;
        bboxRight = right - 1;
        bboxTop = top;
        bboxBottom = bottom - 1;
    } else {
        const auto radians = static_cast<float>(imageAngle * kDegreesToRadians);
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        const float x1 = static_cast<float>(std::min(L, R) - ox) * imageXScale;
        const float x2 = static_cast<float>(std::max(L, R) - ox + 1) * imageXScale;
        const float y1 = static_cast<float>(std::min(T, B) - oy) * imageYScale;
        const float y2 = static_cast<float>(std::max(T, B) - oy + 1) * imageYScale;
        const float cx1 = c * x1, cx2 = c * x2, cy1 = c * y1, cy2 = c * y2;
        const float sx1 = s * x1, sx2 = s * x2, sy1 = s * y1, sy2 = s * y2;
        const double px = x;
        const double py = y;
        bboxLeft = RoundToInt(px + std::min(cx1, cx2) + std::min(sy1, sy2));
        bboxRight = RoundToInt(px + std::max(cx1, cx2) + std::max(sy1, sy2)) - 1;
        bboxTop = RoundToInt(py + std::min(cy1, cy2) - std::max(sx1, sx2));
        bboxBottom = RoundToInt(py + std::max(cy1, cy2) - std::min(sx1, sx2)) - 1;
    }
    precise = sprite->precise;
    bboxDirty = false;
}
