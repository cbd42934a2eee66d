// The immediate primitives a drawing made, read back from the vertex batch's
// reservations (support/render/vertex_log.h): each line, filled triangle and
// ellipse with its coordinates as the caller passed them (the 2D offset taken
// off again) and its colour as a BGR word. Anything else reads as kOther.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "support/render/vertex_log.h"

namespace primitivetest {

enum CallKind { kLine, kTriangle, kEllipseOutline, kEllipseFilled, kOther };

struct Call {
    CallKind kind = kOther;
    // A line's ends; a triangle's corners; an ellipse's centre and radii in x, y.
    float p[6] = {};
    uint32_t colour = 0;  // BGR
};

inline uint32_t BgrOf(uint32_t argb) { return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16); }

inline std::vector<Call> Decode(const std::vector<LoggedReservation>& log) {
    std::vector<Call> calls;
    for (const LoggedReservation& r : log) {
        Call c;
        auto xy16 = [&](int32_t i, float* x, float* y) {
            Vertex16 v;
            std::memcpy(&v, r.bytes.data() + static_cast<size_t>(i) * sizeof v, sizeof v);
            *x = v.x - kPrimitiveOffset;
            *y = v.y - kPrimitiveOffset;
            c.colour = BgrOf(v.colour);
        };
        if (r.stride == static_cast<int32_t>(sizeof(Vertex16)) && r.type == PRIM_LINELIST && r.count == 2) {
            c.kind = kLine;
            xy16(1, &c.p[2], &c.p[3]);
            xy16(0, &c.p[0], &c.p[1]);
        } else if (r.stride == static_cast<int32_t>(sizeof(Vertex24)) && r.type == PRIM_TRIANGLELIST && r.count == 3) {
            c.kind = kTriangle;
            const std::vector<Vertex24> v = r.Vertices24();
            for (int32_t i = 0; i < 3; ++i) {
                c.p[2 * i] = v[static_cast<size_t>(i)].x;
                c.p[2 * i + 1] = v[static_cast<size_t>(i)].y;
            }
            c.colour = BgrOf(v[0].colour);
        } else if (r.stride == static_cast<int32_t>(sizeof(Vertex16)) && r.type == PRIM_LINESTRIP && r.count % 4 == 1) {
            // Points at angles 0 .. 2 pi: the first and the one half way round span the width.
            c.kind = kEllipseOutline;
            float x0, y0, xh, yh, xq, yq;
            xy16((r.count - 1) / 4, &xq, &yq);
            xy16((r.count - 1) / 2, &xh, &yh);
            xy16(0, &x0, &y0);
            c.p[0] = (x0 + xh) / 2;
            c.p[1] = y0;
            c.p[2] = std::fabs(x0 - xh) / 2;
            c.p[3] = std::fabs(yq - y0);
        } else if (r.stride == static_cast<int32_t>(sizeof(Vertex16)) && r.type == PRIM_TRIANGLELIST &&
                   r.count % 3 == 0 && r.count >= 12) {
            // A fan of triangles around the centre, the first edge point at angle 0.
            c.kind = kEllipseFilled;
            const int32_t p = r.count / 3;
            float xe, ye, xq, yq;
            xy16(3 * (p / 4) + 1, &xq, &yq);
            xy16(1, &xe, &ye);
            xy16(0, &c.p[0], &c.p[1]);
            c.p[2] = xe - c.p[0];
            c.p[3] = yq - c.p[1];
        }
        calls.push_back(c);
    }
    return calls;
}

}  // namespace primitivetest
