#!/usr/bin/python3
"""Writes demo product photos: <id>_<n>.jpg, n = 0..3, into a directory.

    make_photos.py OUT_DIR [--count N] [--ids-file FILE] [ID ...]

Each product gets 1 to 4 photos (how many follows from its id, so the same ids
always give the same files), or exactly N with --count N (0 to 4). Ids come from
the command line and/or from FILE, one per line. Ids with a path separator or
".." are skipped. Every photo is a 240 x 240 baseline JPEG of a few kilobytes,
far above the 500-byte photo threshold: a coloured background, the product id
and the photo number in large block letters.

Needs nothing but the Python standard library: the picture is made of flat
8 x 8 blocks, so each block is one DC coefficient and the encoder stays tiny.
"""

import argparse
import hashlib
import os
import struct
import sys

SIZE = 240            # pixels, a multiple of 8
BLOCKS = SIZE // 8    # blocks per side

# 3 x 5 block font for the characters an id is likely to hold.
FONT = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", "..#", "..#", "..#"],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    "-": ["...", "...", "###", "...", "..."], "_": ["...", "...", "...", "...", "###"],
    ".": ["...", "...", "...", "...", ".#."], "?": ["###", "..#", ".##", "...", ".#."],
}
for letter, rows in {
    "A": [".#.", "#.#", "###", "#.#", "#.#"], "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": ["###", "#..", "#..", "#..", "###"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "F": ["###", "#..", "##.", "#..", "#.."],
    "H": ["#.#", "#.#", "###", "#.#", "#.#"], "K": ["#.#", "#.#", "##.", "#.#", "#.#"],
    "M": ["#.#", "###", "###", "#.#", "#.#"], "P": ["###", "#.#", "###", "#..", "#.."],
    "T": ["###", ".#.", ".#.", ".#.", ".#."], "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
}.items():
    FONT[letter] = rows

# Standard Huffman tables (ITU T.81, K.3): luminance DC and AC.
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_VALUES = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738"
    "393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5"
    "a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa")


def huffman_codes(bits, values):
    """symbol -> (code, length) for a table given as counts per length and symbols."""
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


DC_CODES = huffman_codes(DC_BITS, DC_VALUES)
EOB = huffman_codes(AC_BITS, list(AC_VALUES))[0x00]


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def write(self, value, length):
        for shift in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> shift) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0x00)  # byte stuffing
                self.acc = 0
                self.count = 0

    def flush(self):
        if self.count:
            self.write((1 << (8 - self.count)) - 1, 8 - self.count)  # pad with ones
        return bytes(self.out)


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def encode_jpeg(blocks):
    """blocks: BLOCKS x BLOCKS rows of (r, g, b); each block is flat. Returns JPEG bytes."""
    bits = BitWriter()
    previous = [0, 0, 0]
    for row in blocks:
        for r, g, b in row:
            y = 0.299 * r + 0.587 * g + 0.114 * b
            cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
            cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b
            for component, value in enumerate((y, cb, cr)):
                # A flat block's DC coefficient is 8 * (value - 128); quantised by 8.
                dc = max(-128, min(127, int(round(value)) - 128))
                diff = dc - previous[component]
                previous[component] = dc
                size = abs(diff).bit_length()
                code, length = DC_CODES[size]
                bits.write(code, length)
                if size:
                    bits.write(diff if diff > 0 else diff + (1 << size) - 1, size)
                bits.write(*EOB)
    data = bits.flush()

    quant = bytes([0]) + bytes([8] * 64)
    frame = struct.pack(">BHHB", 8, SIZE, SIZE, 3) + bytes([1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0])
    tables = (bytes([0x00]) + bytes(DC_BITS) + bytes(DC_VALUES)
              + bytes([0x10]) + bytes(AC_BITS) + AC_VALUES)
    scan = bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0])
    return (b"\xff\xd8"
            + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + segment(0xDB, quant)
            + segment(0xC0, frame)
            + segment(0xC4, tables)
            + segment(0xDA, scan)
            + data
            + b"\xff\xd9")


def draw_text(blocks, text, top, scale, colour):
    width = len(text) * 4 * scale - scale
    left = max(0, (BLOCKS - width) // 2)
    for i, ch in enumerate(text):
        glyph = FONT.get(ch.upper(), FONT["?"])
        for gy, line in enumerate(glyph):
            for gx, cell in enumerate(line):
                if cell != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x = left + (i * 4 + gx) * scale + dx
                        y = top + gy * scale + dy
                        if 0 <= x < BLOCKS and 0 <= y < BLOCKS:
                            blocks[y][x] = colour


def photo(product_id, number):
    digest = hashlib.sha256(f"{product_id}/{number}".encode("utf-8")).digest()
    base = (64 + digest[0] % 128, 64 + digest[1] % 128, 64 + digest[2] % 128)
    blocks = []
    for y in range(BLOCKS):
        row = []
        for x in range(BLOCKS):
            shade = (x + y) * 2
            row.append(tuple(min(255, c + shade) for c in base))
        blocks.append(row)
    frame = (40, 40, 40)
    for i in range(BLOCKS):
        blocks[0][i] = blocks[BLOCKS - 1][i] = blocks[i][0] = blocks[i][BLOCKS - 1] = frame
    label = product_id if len(product_id) <= 7 else product_id[-7:]
    draw_text(blocks, label, 3, 1, (255, 255, 255))
    draw_text(blocks, str(number), 12, 3, (20, 20, 20))
    return encode_jpeg(blocks)


def photo_count(product_id):
    return 1 + hashlib.sha256(product_id.encode("utf-8")).digest()[0] % 4


def safe(product_id):
    return product_id and "/" not in product_id and "\\" not in product_id and ".." not in product_id \
        and "\0" not in product_id


def main():
    parser = argparse.ArgumentParser(description="Writes demo product photos <id>_<n>.jpg into a directory.")
    parser.add_argument("out_dir")
    parser.add_argument("ids", nargs="*", help="product ids")
    parser.add_argument("--ids-file", help="a file with one product id per line")
    parser.add_argument("--count", type=int, choices=range(0, 5), help="photos per product (default: 1 to 4 by id)")
    args = parser.parse_args()

    ids = list(args.ids)
    if args.ids_file:
        with open(args.ids_file, encoding="utf-8") as f:
            ids.extend(line.strip() for line in f if line.strip())
    os.makedirs(args.out_dir, exist_ok=True)

    written = 0
    for product_id in ids:
        if not safe(product_id):
            print(f"make_photos: skipped the id {product_id!r}: it cannot name a file", file=sys.stderr)
            continue
        count = args.count if args.count is not None else photo_count(product_id)
        for number in range(count):
            path = os.path.join(args.out_dir, f"{product_id}_{number}.jpg")
            with open(path, "wb") as f:
                f.write(photo(product_id, number))
            written += 1
    print(f"make_photos: {written} photos for {len(ids)} products in {args.out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
