#!/usr/bin/env python3
"""Writes the seeds of fuzz_journal (fuzz/seeds-journal/): journals in the
commit journal's layout without the closing checksum, which the target
appends: "TWJ2", the kind (32-bit: 1 ranges, 2 staging, 3 copy, 4 summed
ranges), device, inode, old size, new size (64-bit little-endian), then for
ranges their count (32-bit) and per range its offset, the lengths of its old
and new bytes and those bytes (summed ranges: the new bytes, then a CRC-32 of
each 512-byte block of the old ones, which the target puts right); for a copy
the staged file's CRC-32 (the target puts in the right one unless it is 0).

    python3 fuzz/make_journal_seeds.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "seeds-journal")


def head(kind, device, old_size, new_size):
    return b"TWJ2" + struct.pack("<IQQQQ", kind, device, 2, old_size, new_size)


def journal(device, old_size, new_size, ranges):
    out = head(1, device, old_size, new_size) + struct.pack("<I", len(ranges))
    for offset, before, after in ranges:
        out += struct.pack("<QQQ", offset, len(before), len(after)) + before + after
    return out


def summed(device, old_size, new_size, ranges):
    out = head(4, device, old_size, new_size) + struct.pack("<I", len(ranges))
    for offset, old_length, after in ranges:
        blocks = 0 if old_length == 0 else (offset + old_length - 1) // 512 - offset // 512 + 1
        out += struct.pack("<QQQ", offset, old_length, len(after)) + after + b"\0\0\0\0" * blocks
    return out


SEEDS = {
    "one-range-same-size.bin": journal(1, 64, 64, [(10, b"old title", b"new title")]),
    "grows-past-the-old-end.bin": journal(1, 32, 48, [(0, b"ID3\x04", b"ID3\x04"), (28, b"abcd", b"ABCDEFGHIJKLMNOPQRST")]),
    "shrinks.bin": journal(1, 100, 40, [(0, b"RIFF\x5c\x00\x00\x00", b"RIFF\x20\x00\x00\x00")]),
    "overlapping-ranges.bin": journal(1, 16, 16, [(0, b"aaaa", b"bbbb"), (2, b"cccc", b"dddd")]),
    "another-file.bin": journal(0, 8, 8, [(0, b"12345678", b"87654321")]),
    "summed-across-blocks.bin": summed(1, 1200, 1300, [(500, 700, b"N" * 800)]),
    "summed-two-ranges.bin": summed(1, 2048, 2048, [(0, 10, b"ID3\x04" + b"\0" * 6), (1030, 4, b"tail")]),
    "staging.bin": head(2, 1, 300, 400),
    "copy-whole.bin": head(3, 1, 300, 420) + struct.pack("<I", 1),
    "copy-not-whole.bin": head(3, 1, 300, 420) + struct.pack("<I", 0),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
