#!/usr/bin/env python3
"""Draws the fourteen built-in particle shapes: 64 x 64 pictures, every pixel white,
the shape in the alpha channel (pixel, disk, square, line, star, circle, ring,
sphere, flare, spark, explosion, cloud, smoke, snow), each stored as PNG. Writes
src/draw/particles/particle_shapes_image.cpp (the PNG bytes one after another and
each shape's offset and size).

    tools/particle_shapes/make_particle_shapes.py [output path]
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 64
CENTRE = 32.0  # the centre of the picture, between pixels 31 and 32
SUB = 4        # sub-samples per pixel side for the edges of hard shapes


def coverage(inside, x, y):
    """The share of pixel (x, y) that `inside` covers, from SUB x SUB samples."""
    hit = 0
    for j in range(SUB):
        for i in range(SUB):
            if inside(x + (i + 0.5) / SUB, y + (j + 0.5) / SUB):
                hit += 1
    return hit / (SUB * SUB)


def polar(px, py):
    dx, dy = px - CENTRE, py - CENTRE
    return math.hypot(dx, dy), math.atan2(dy, dx)


class Noise:
    """Smooth value noise on a grid of `cell` pixels from a fixed linear congruential sequence."""

    def __init__(self, seed, cell):
        self.cell = cell
        n = SIZE // cell + 2
        state = seed
        self.grid = []
        for _ in range(n * n):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            self.grid.append((state >> 8) / float(1 << 23))
        self.n = n

    def at(self, x, y):
        gx, gy = x / self.cell, y / self.cell
        ix, iy = int(gx), int(gy)
        fx, fy = gx - ix, gy - iy
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        g = lambda a, b: self.grid[(b % self.n) * self.n + (a % self.n)]
        top = g(ix, iy) * (1 - fx) + g(ix + 1, iy) * fx
        bottom = g(ix, iy + 1) * (1 - fx) + g(ix + 1, iy + 1) * fx
        return top * (1 - fy) + bottom * fy


def clamp(v):
    return max(0.0, min(1.0, v))


def pixel(x, y):
    return 1.0 if (x, y) == (32, 32) else 0.0


def disk(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    return clamp(30.5 - r)


def square(x, y):
    return 1.0 if 2 <= x <= 61 and 2 <= y <= 61 else 0.0


def line(x, y):
    return 1.0 if 2 <= x <= 61 and 30 <= y <= 33 else 0.0


def star_inside(px, py):
    r, a = polar(px, py)
    # Five points, the first straight up; outer radius 30, inner 12.
    a = (a + math.pi / 2) % (2 * math.pi / 5)
    half = math.pi / 5
    t = abs(a - half) / half  # 1 at a point, 0 between two
    outer, inner = 30.0, 12.0
    # The edge between a point and the next notch is straight: find its radius at angle a.
    pa = (1 - t) * half
    p1 = (outer * math.cos(0), outer * math.sin(0))
    p2 = (inner * math.cos(half), inner * math.sin(half))
    # Intersect the ray at angle pa with the segment p1-p2.
    dx, dy = math.cos(pa), math.sin(pa)
    ex, ey = p2[0] - p1[0], p2[1] - p1[1]
    det = dx * (-ey) - dy * (-ex)
    s = (p1[0] * (-ey) - p1[1] * (-ex)) / det
    return r <= s


def star(x, y):
    return coverage(star_inside, x, y)


def circle(x, y):
    return coverage(lambda px, py: 27.5 <= polar(px, py)[0] <= 30.0, x, y)


def ring(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    if r < 14.0 or r > 31.0:
        return 0.0
    if r > 29.0:
        return clamp((31.0 - r) / 2.0)
    return clamp((r - 14.0) / 15.0) ** 1.5


def sphere(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    return clamp(1.0 - r / 31.0)


def flare(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    return clamp(math.exp(-(r / 4.0) ** 2) + 0.3 * clamp(1.0 - r / 30.0) ** 2)


SPECKS = []
_state = 12345
for _ in range(24):
    _state = (_state * 1103515245 + 12345) & 0x7FFFFFFF
    _a = (_state >> 8) % 6283 / 1000.0
    _state = (_state * 1103515245 + 12345) & 0x7FFFFFFF
    _r = 6 + (_state >> 8) % 22
    SPECKS.append((int(CENTRE + _r * math.cos(_a)), int(CENTRE + _r * math.sin(_a))))
SPARK_NOISE = Noise(77, 4)


def spark(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    core = clamp((7.0 - r) / 3.0) * (0.6 + 0.4 * SPARK_NOISE.at(x, y))
    if (x, y) in SPECKS:
        core = max(core, 0.9)
    return clamp(core)


EXPLOSION_NOISE = (Noise(101, 8), Noise(202, 4))


def explosion(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    n = 0.65 * EXPLOSION_NOISE[0].at(x, y) + 0.35 * EXPLOSION_NOISE[1].at(x, y)
    edge = 22.0 + 10.0 * n
    return clamp((edge - r) / 3.0) * (0.75 + 0.25 * n)


CLOUD_NOISE = (Noise(303, 16), Noise(404, 8))


def cloud(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    n = 0.6 * CLOUD_NOISE[0].at(x, y) + 0.4 * CLOUD_NOISE[1].at(x, y)
    return clamp(0.35 * n * clamp(1.0 - r / 31.0) * 1.6)


SMOKE_NOISE = Noise(505, 8)


def smoke(x, y):
    r, _ = polar(x + 0.5, y + 0.5)
    falloff = clamp(1.0 - r / 30.0)
    return clamp(falloff * falloff * (0.6 + 0.4 * SMOKE_NOISE.at(x, y)) * 1.3)


def snow_inside(px, py):
    dx, dy = px - CENTRE, py - CENTRE
    for k in range(6):
        a = k * math.pi / 3
        ux, uy = math.cos(a), math.sin(a)
        along = dx * ux + dy * uy
        across = abs(-dx * uy + dy * ux)
        if 0 <= along <= 29 and across <= 1.5:
            return True
        # Two side branches on each arm, leaning outward.
        for at in (12.0, 20.0):
            for side in (-1, 1):
                b = a + side * math.pi / 4
                bx, by = math.cos(b), math.sin(b)
                ox, oy = dx - ux * at, dy - uy * at
                ba = ox * bx + oy * by
                bc = abs(-ox * by + oy * bx)
                if 0 <= ba <= 7 and bc <= 1.2:
                    return True
    return False


def snow(x, y):
    return coverage(snow_inside, x, y)


SHAPES = [pixel, disk, square, line, star, circle, ring, sphere, flare, spark, explosion, cloud, smoke, snow]


def png(alpha_of):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            a = int(round(clamp(alpha_of(x, y)) * 255))
            rows += bytes((255, 255, 255, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "src/draw/particles/particle_shapes_image.cpp"
    blobs = [png(shape) for shape in SHAPES]
    lines = [
        "// Made by tools/particle_shapes/make_particle_shapes.py: the fourteen built-in",
        "// particle shapes as 64 x 64 PNG pictures (white, the shape in alpha), one after",
        "// another. Run the tool again rather than editing.",
        '#include "draw/particles/particle_shapes.h"',
        "",
        "const unsigned char kParticleShapePng[] = {",
    ]
    data = b"".join(blobs)
    for k in range(0, len(data), 18):
        lines.append("    " + " ".join("0x%02x," % b for b in data[k:k + 18]))
    lines.append("};")
    lines.append("")
    lines.append("const ParticleShapeBlob kParticleShapeBlobs[kParticleShapeCount] = {")
    offset = 0
    for b in blobs:
        lines.append("    {%d, %d}," % (offset, len(b)))
        offset += len(b)
    lines.append("};")
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
