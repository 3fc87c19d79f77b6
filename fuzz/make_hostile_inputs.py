#!/usr/bin/env python3
"""Writes the hand-made hostile inputs of fuzz/corpus/load_image/ (see its README): each is a small
file from a real encoder with one part rewritten; the JPEG XL seeds too. Needs avifenc
(libavif-bin), cjxl (libjxl-tools) and Pillow. Run from anywhere; it writes beside itself, all
files or those named."""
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


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) & 0xffffffff)


def ztxt_bomb():
    """64 x 48 pixels and 4 zTXt chunks under a keyword nobody reads, each inflating to 64 MB."""
    out = io.BytesIO()
    picture(64, 48).save(out, "PNG")
    data = out.getvalue()
    packed = zlib.compress(b"\0" * (64 << 20), 9)
    chunks = b"".join(png_chunk(b"zTXt", b"Comment\0\0" + packed) for _ in range(4))
    at = 8 + 25  # after IHDR
    return data[:at] + chunks + data[at:]


def segments(jpeg):
    """(marker, start, end) of each marker segment and each scan with its data, in order."""
    pos = 2
    while pos < len(jpeg):
        marker = jpeg[pos + 1]
        if marker == 0xd9:
            yield marker, pos, pos + 2
            return
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        end = pos + 2 + length
        if marker == 0xda:  # the scan's data runs to the next marker that is not a restart
            while not (jpeg[end] == 0xff and jpeg[end + 1] not in (0, *range(0xd0, 0xd8))):
                end += 1
        yield marker, pos, end
        pos = end


def endless_scans():
    """A progressive 1024 x 1024 JPEG of one colour whose smallest scan is given 2,000 times over."""
    out = io.BytesIO()
    Image.new("RGB", (1024, 1024), (120, 130, 140)).save(out, "JPEG", quality=90, progressive=True)
    jpeg = out.getvalue()
    scans = [(start, end) for marker, start, end in segments(jpeg) if marker == 0xda]
    start, end = min(scans, key=lambda scan: scan[1] - scan[0])
    return jpeg[:end] + jpeg[start:end] * 1999 + jpeg[end:]


def animated_webp():
    """Two frames of a lossless 16 x 16 WebP in an animation."""
    out = io.BytesIO()
    picture(16, 16).save(out, "WEBP", lossless=True)
    simple = out.getvalue()
    assert simple[12:16] == b"VP8L"
    frame = simple[12:]
    def chunk(kind, body):
        return kind + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
    def size24(value):
        return struct.pack("<I", value)[:3]
    anmf = size24(0) + size24(0) + size24(15) + size24(15) + size24(100) + b"\0" + frame
    body = (b"WEBP" + chunk(b"VP8X", b"\x02\0\0\0" + size24(15) + size24(15)) +
            chunk(b"ANIM", b"\0\0\0\0\0\0") + chunk(b"ANMF", anmf) + chunk(b"ANMF", anmf))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def jxl_seed(alpha, lossless):
    """A small JPEG XL picture from libjxl's own encoder."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "in.png")
        out = os.path.join(folder, "out.jxl")
        image = picture(24, 16)
        if alpha:
            image = image.convert("RGBA")
            image.putalpha(Image.linear_gradient("L").resize((24, 16)))
        image.save(png)
        subprocess.run(["cjxl", "-d", "0" if lossless else "2", png, out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return open(out, "rb").read()


def main():
    files = {
        "bomb-avif-grid-32000x32000.avif": grid_avif(),
        "bomb-png-ztxt-4x64mb.png": ztxt_bomb(),
        "bomb-jpeg-2000-scans.jpg": endless_scans(),
        "animated.webp": animated_webp(),
        "seed.jxl": jxl_seed(alpha=False, lossless=False),
        "seed-alpha-lossless.jxl": jxl_seed(alpha=True, lossless=True),
    }
    wanted = set(sys.argv[1:])
    for name, data in files.items():
        if not wanted or name in wanted:
            with open(os.path.join(HERE, name), "wb") as out:
                out.write(data)
            print(name, len(data))


if __name__ == "__main__":
    main()
