#!/usr/bin/python3
"""Makes the site's pictures from the staff bitmap: the staff as PNG at its
own size and at twice it (for screens of more than one pixel per CSS pixel),
which the page carries inside itself, and the icons, the left end of the
staff with its T, A and B: the app's, one a phone may cut to any shape
(maskable), the home-screen icon of iOS and the favicon.

    make_images.py TAB_STAFF.BMP STAFF_FOLDER ICON_FOLDER
"""
import struct
import sys
import zlib
from pathlib import Path


def read_bmp(path):
    """The 24-bit bottom-up bitmap as rows of grey levels, top row first."""
    data = Path(path).read_bytes()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0 or height <= 0:
        raise SystemExit(f"{path}: expected an uncompressed bottom-up 24-bit bitmap")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:width * 3]
        blue, green, red = row[0::3], row[1::3], row[2::3]
        if blue != green or green != red:
            raise SystemExit(f"{path}: the staff is all greys; row {y} is not")
        rows.append(bytes(red))
    return rows


def write_png(path, rows):
    """An 8-bit greyscale PNG, lossless."""
    width = len(rows[0])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 0, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_ico(path, png, size):
    """An icon file holding one PNG, as every browser reads it."""
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(png), 6 + 16)
    Path(path).write_bytes(header + entry + png)


def doubled(rows):
    """Every pixel as a 2x2 block: the same picture, no new detail made up."""
    out = []
    for row in rows:
        wide = bytes(b for pixel in row for b in (pixel, pixel))
        out += [wide, wide]
    return out


def icon(rows, size, margin=0.1):
    """The T, A and B over the staff's left end, a square scaled to `size`
    with bilinear sampling, on a white margin of `margin` of the size."""
    left, top, side = 0, 60, 172
    margin = int(size * margin)
    inner = size - 2 * margin
    out = []
    for y in range(size):
        line = bytearray(b"\xff" * size)
        if margin <= y < size - margin:
            sy = (y - margin + 0.5) * side / inner - 0.5 + top
            y0 = int(sy)
            fy = sy - y0
            for x in range(margin, size - margin):
                sx = (x - margin + 0.5) * side / inner - 0.5 + left
                x0 = max(int(sx), 0)
                fx = sx - x0
                x1 = min(x0 + 1, len(rows[0]) - 1)
                top_mix = rows[y0][x0] * (1 - fx) + rows[y0][x1] * fx
                bottom_mix = rows[y0 + 1][x0] * (1 - fx) + rows[y0 + 1][x1] * fx
                line[x] = round(top_mix * (1 - fy) + bottom_mix * fy)
        out.append(bytes(line))
    return out


def main():
    bmp, staff, icons = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    rows = read_bmp(bmp)
    write_png(staff / "staff.png", rows)
    write_png(staff / "staff@2x.png", doubled(rows))
    for size in (192, 512):
        write_png(icons / f"icon-{size}.png", icon(rows, size))
    # A maskable icon keeps what matters within the middle circle of 80 % of
    # its size: the square inside that circle is 57 % of it.
    write_png(icons / "icon-maskable-512.png", icon(rows, 512, margin=0.22))
    write_png(icons / "apple-touch-icon.png", icon(rows, 180))
    favicon = icons / "favicon.png"
    write_png(favicon, icon(rows, 32, margin=0.0))
    write_ico(icons / "favicon.ico", favicon.read_bytes(), 32)
    favicon.unlink()


if __name__ == "__main__":
    main()
