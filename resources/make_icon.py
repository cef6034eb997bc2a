"""Draws the tlv_send icon and writes resources/tlv_send.ico and docs/icon-sheet.png.

The picture lives in PICTURE below: edit it, run this script, commit both outputs.
Only the Python standard library is used, and every step is integer-stable or
plain IEEE arithmetic with no randomness, so the same picture gives the same bytes.

    /usr/bin/python3 resources/make_icon.py            # rewrite both files
    /usr/bin/python3 resources/make_icon.py --check    # exit 1 if either is stale
"""

import argparse
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ICO = os.path.join(HERE, "tlv_send.ico")
DEFAULT_SHEET = os.path.normpath(os.path.join(HERE, "..", "docs", "icon-sheet.png"))

# ---------------------------------------------------------------------------
# The picture: a speaker sending an arrow to the right.
# Coordinates are on a 16 x 16 grid (y grows downwards), so at 16 pixels every
# straight horizontal/vertical edge falls on a pixel border and stays crisp;
# 32 and 48 pixels scale the same grid by 2 and 3.
# Layers are painted in order, later ones on top.  Each has a polygon, a fill
# gradient from top colour to bottom colour, and an outline colour.
# ---------------------------------------------------------------------------

OUTLINE_SPEAKER = (0x17, 0x22, 0x38)
OUTLINE_ARROW = (0x7A, 0x33, 0x00)

PICTURE = [
    {   # cone, opening to the right
        "polygon": [(4, 5), (8, 1), (8, 15), (4, 11)],
        "fill": ((0x8F, 0xB8, 0xF0), (0x2F, 0x5F, 0xB0)),
        "outline": OUTLINE_SPEAKER,
    },
    {   # magnet box behind the cone
        "polygon": [(1, 5), (5, 5), (5, 11), (1, 11)],
        "fill": ((0x5A, 0x6C, 0x88), (0x2E, 0x3A, 0x52)),
        "outline": OUTLINE_SPEAKER,
    },
    {   # arrow leaving the speaker
        "polygon": [(9, 6), (11, 6), (11, 3), (16, 8), (11, 13), (11, 10), (9, 10)],
        "fill": ((0xFF, 0xC2, 0x4A), (0xF0, 0x6A, 0x00)),
        "outline": OUTLINE_ARROW,
    },
]

GRID = 16.0
# Outline thickness in pixels for each icon size: one pixel is the least that
# survives at 16, and two keeps the same weight at the larger sizes.
OUTLINE_PX = {16: 1.0, 32: 2.0, 48: 2.0}
SUPERSAMPLE = 8  # samples per pixel along each axis, for the anti-aliased edge

# Pixels below this alpha count as transparent in the 1-bit mask and are left
# out of the 4- and 8-bit images, which have no alpha of their own.
MASK_ALPHA = 128

SIZES = (48, 32, 16)
# Directory order of the icon group: each depth in turn, large to small.
ENTRIES = [(size, bpp) for bpp in (4, 8, 32) for size in SIZES]


def polygon_distance(poly, x, y):
    """Signed distance from (x, y) to the polygon edge; negative inside."""
    best = None
    inside = False
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = (wx * ex + wy * ey) / (ex * ex + ey * ey)
        t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
        dx, dy = wx - ex * t, wy - ey * t
        d2 = dx * dx + dy * dy
        if best is None or d2 < best:
            best = d2
        # even-odd crossing test for the sign
        if (ay > y) != (by > y):
            if x < ax + (y - ay) * ex / ey:
                inside = not inside
    d = best ** 0.5
    return -d if inside else d


def lerp(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def render(size):
    """Returns size*size straight-alpha RGBA tuples, rows top to bottom."""
    scale = size / GRID
    outline = OUTLINE_PX[size]
    n = SUPERSAMPLE
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / scale
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / scale
                    colour = None
                    for layer in PICTURE:
                        d = polygon_distance(layer["polygon"], x, y) * scale
                        if d < -outline:
                            colour = lerp(layer["fill"][0], layer["fill"][1], y / GRID)
                        elif d < 0:
                            colour = layer["outline"]
                    if colour is not None:
                        covered += 1
                        for k in range(3):
                            acc[k] += colour[k]
            if covered == 0:
                pixels.append((0, 0, 0, 0))
            else:
                rgb = tuple(int(round(acc[k] / covered)) for k in range(3))
                alpha = int(round(255 * covered / (n * n)))
                pixels.append(rgb + (alpha,))
    return pixels


# ---------------------------------------------------------------------------
# Palette reduction for the 4- and 8-bit images: median cut on the colours of
# the opaque pixels, weighted by how often each occurs.  Entry 0 is kept black
# because transparent pixels must draw as black under a set mask bit (the
# screen is ANDed with the mask, then XORed with the colour).
# ---------------------------------------------------------------------------

def median_cut(counts, boxes_wanted):
    if not counts:
        return []
    boxes = [sorted(counts.items())]
    while len(boxes) < boxes_wanted:
        # split the box with the widest channel range; ties go to the earliest box
        best = None
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                values = [c[ch] for c, _ in box]
                spread = max(values) - min(values)
                if best is None or spread > best[0]:
                    best = (spread, i, ch)
        if best is None or best[0] == 0:
            break
        _, i, ch = best
        box = sorted(boxes[i], key=lambda item: (item[0][ch], item[0]))
        total = sum(w for _, w in box)
        running = 0
        cut = 1
        for j, (_, w) in enumerate(box):
            running += w
            if running * 2 >= total:
                cut = j + 1
                break
        cut = min(max(cut, 1), len(box) - 1)
        boxes[i:i + 1] = [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(w for _, w in box)
        palette.append(tuple((sum(c[k] * w for c, w in box) * 2 + total) // (2 * total)
                             for k in range(3)))
    return sorted(set(palette))


def nearest(palette, colour):
    best_i, best_d = 0, None
    for i, p in enumerate(palette):
        d = sum((a - b) * (a - b) for a, b in zip(p, colour))
        if best_d is None or d < best_d:
            best_i, best_d = i, d
    return best_i


def quantise(pixels, bpp):
    entries = 1 << bpp
    counts = {}
    for r, g, b, a in pixels:
        if a >= MASK_ALPHA:
            counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    colours = [c for c in median_cut(counts, entries - 1) if c != (0, 0, 0)]
    palette = [(0, 0, 0)] + colours
    palette += [(0, 0, 0)] * (entries - len(palette))
    cache = {}
    indices = []
    for r, g, b, a in pixels:
        if a < MASK_ALPHA:
            indices.append(0)
            continue
        key = (r, g, b)
        if key not in cache:
            cache[key] = nearest(palette, key)
        indices.append(cache[key])
    return palette, indices


# ---------------------------------------------------------------------------
# Icon image encoding: BITMAPINFOHEADER, colour table, bottom-up XOR bitmap,
# bottom-up AND mask, rows padded to 32 bits.
# ---------------------------------------------------------------------------

def row_bytes(width, bpp):
    return ((width * bpp + 31) // 32) * 4


def pack_rows(values, width, height, bpp):
    """Packs per-pixel values (top-down) into bottom-up padded rows."""
    stride = row_bytes(width, bpp)
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            v = values[y * width + x]
            if bpp == 32:
                row[x * 4:x * 4 + 4] = bytes(v)
            else:
                bit = x * bpp
                shift = 8 - bpp - (bit % 8)
                row[bit // 8] |= v << shift
        out += row
    return bytes(out)


def encode_image(pixels, size, bpp):
    mask = [1 if a < MASK_ALPHA else 0 for (_, _, _, a) in pixels]
    if bpp == 32:
        values = [(b, g, r, a) for (r, g, b, a) in pixels]
        table = b""
    else:
        palette, values = quantise(pixels, bpp)
        table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    xor = pack_rows(values, size, size, bpp)
    and_mask = pack_rows(mask, size, size, 1)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0,
                         len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + table + xor + and_mask


def build_ico():
    rendered = {size: render(size) for size in SIZES}
    images = [(size, bpp, encode_image(rendered[size], size, bpp)) for size, bpp in ENTRIES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        colours = 1 << bpp if bpp < 8 else 0
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


# ---------------------------------------------------------------------------
# Contact sheet, decoded back from the .ico bytes so it shows what was written.
# ---------------------------------------------------------------------------

def decode_ico(data):
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        w, h, _, _, _, bpp, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        blob = data[offset:offset + length]
        table_len = (1 << bpp) * 4 if bpp <= 8 else 0
        table = blob[40:40 + table_len]
        xor_at = 40 + table_len
        stride = row_bytes(w, bpp)
        and_at = xor_at + stride * h
        mstride = row_bytes(w, 1)
        pixels = []
        for y in range(h):
            src = xor_at + (h - 1 - y) * stride
            msrc = and_at + (h - 1 - y) * mstride
            for x in range(w):
                masked = (blob[msrc + x // 8] >> (7 - x % 8)) & 1
                if bpp == 32:
                    b, g, r, a = blob[src + 4 * x:src + 4 * x + 4]
                else:
                    bit = x * bpp
                    idx = (blob[src + bit // 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1)
                    b, g, r, _ = table[4 * idx:4 * idx + 4]
                    a = 0 if masked else 255
                pixels.append((r, g, b, a))
        images.append((w, h, bpp, pixels))
    return images


def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def build_sheet(ico):
    """Rows 4, 8, 32 bpp; columns 48, 32, 16 px, each enlarged to the same cell
    (4x, 6x, 12x) on a checkerboard so single pixels of the small sizes show."""
    cell, margin = 192 + 16, 12
    images = decode_ico(ico)
    width = margin + 3 * (cell + margin)
    height = margin + 3 * (cell + margin)
    canvas = [[(0xF4, 0xF4, 0xF4)] * width for _ in range(height)]
    for n, (w, h, bpp, pixels) in enumerate(images):
        row, col = divmod(n, 3)
        zoom = 192 // w
        cx = margin + col * (cell + margin)
        cy = margin + row * (cell + margin)
        for y in range(cell):
            for x in range(cell):
                light = ((x // 8) + (y // 8)) % 2 == 0
                canvas[cy + y][cx + x] = (0xFF, 0xFF, 0xFF) if light else (0xCC, 0xCC, 0xCC)
        ox = cx + (cell - w * zoom) // 2
        oy = cy + (cell - h * zoom) // 2
        for y in range(h * zoom):
            for x in range(w * zoom):
                r, g, b, a = pixels[(y // zoom) * w + x // zoom]
                bg = canvas[oy + y][ox + x]
                canvas[oy + y][ox + x] = tuple((c * a + d * (255 - a) + 127) // 255
                                               for c, d in zip((r, g, b), bg))
    raw = bytearray()
    for line in canvas:
        raw.append(0)
        for pixel in line:
            raw += bytes(pixel)
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ico", default=DEFAULT_ICO)
    parser.add_argument("--sheet", default=DEFAULT_SHEET)
    parser.add_argument("--check", action="store_true",
                        help="compare with the files on disk instead of writing them")
    args = parser.parse_args()

    ico = build_ico()
    outputs = [(args.ico, ico), (args.sheet, build_sheet(ico))]
    if args.check:
        stale = []
        for path, data in outputs:
            try:
                with open(path, "rb") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != data:
                stale.append(path)
        for path in stale:
            print("out of date: %s (run resources/make_icon.py)" % path)
        return 1 if stale else 0
    for path, data in outputs:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
