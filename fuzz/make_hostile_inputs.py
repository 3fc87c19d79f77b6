#!/usr/bin/env python3
"""Writes the hand-made hostile inputs of fuzz/corpus/load_image/ (see its README): each is a small
file from a real encoder with one part rewritten. Needs avifenc (libavif-bin), cjxl
(libjxl-tools) and Pillow. Run from anywhere; it writes beside itself."""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "load_image")


def picture(width, height):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 7) % 256, (y * 5) % 256, (x * y) % 256)
                   for y in range(height) for x in range(width)])
    return image


def boxes(data, start=0, end=None):
    """(type, payload start, payload end) of each ISO box in data[start:end]."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        yield kind.decode("latin-1"), pos + header, pos + size
        pos += size


def grid_payload_offset(data):
    """File offset of the primary item's payload (iloc version 0, one extent, file offsets)."""
    meta = next((s, e) for k, s, e in boxes(data) if k == "meta")
    children = {k: (s, e) for k, s, e in boxes(data, meta[0] + 4, meta[1])}
    primary = struct.unpack(">H", data[children["pitm"][0] + 4:children["pitm"][0] + 6])[0]
    at = children["iloc"][0]
    assert data[at] == 0, "iloc version 0 expected"
    offset_size, length_size = data[at + 4] >> 4, data[at + 4] & 15
    base_size = data[at + 5] >> 4
    count = struct.unpack(">H", data[at + 6:at + 8])[0]
    pos = at + 8
    for _ in range(count):
        item, _, = struct.unpack(">HH", data[pos:pos + 4])
        pos += 4 + base_size
        extents = struct.unpack(">H", data[pos:pos + 2])[0]
        pos += 2
        for _ in range(extents):
            offset = int.from_bytes(data[pos:pos + offset_size], "big")
            if item == primary:
                return offset
            pos += offset_size + length_size
    raise ValueError("no primary item")


def grid_avif():
    """A 2 x 2 grid of 64-pixel tiles whose grid says 32000 x 32000; its 'ispe' says 128."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "in.png")
        out = os.path.join(folder, "grid.avif")
        picture(128, 128).save(png)
        subprocess.run(["avifenc", "-s", "10", "-g", "2x2", png, out], check=True,
                       stdout=subprocess.DEVNULL)
        data = bytearray(open(out, "rb").read())
    at = grid_payload_offset(data)
    assert data[at] == 0 and data[at + 1] == 0, "a grid with 16-bit sizes expected"
    data[at + 4:at + 8] = struct.pack(">HH", 32000, 32000)
    return bytes(data)


def main():
    files = {
        "bomb-avif-grid-32000x32000.avif": grid_avif(),
    }
    wanted = set(sys.argv[1:])
    for name, data in files.items():
        if not wanted or name in wanted:
            with open(os.path.join(HERE, name), "wb") as out:
                out.write(data)
            print(name, len(data))


if __name__ == "__main__":
    main()
