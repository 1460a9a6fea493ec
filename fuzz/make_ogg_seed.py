#!/usr/bin/env python3
"""Writes fuzz/seeds-ogg/opus-tags-over-many-pages.opus: the Opus fixture
with its comment header grown by a 2,000-byte field and laid out one lacing
value per page (9 pages), the audio pages renumbered behind them. A save
writes a comment header of fewer segments than that, so the pages behind
get new sequence numbers and CRCs: the path a header of the usual few pages
never takes.

    python3 fuzz/make_ogg_seed.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "test", "fixtures", "ogg", "opus-tags.opus")
OUT = os.path.join(ROOT, "fuzz", "seeds-ogg", "opus-tags-over-many-pages.opus")


def crc32_ogg(data):
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def pages(data):
    at = 0
    while at < len(data):
        assert data[at:at + 4] == b"OggS"
        count = data[at + 26]
        lacing = data[at + 27:at + 27 + count]
        end = at + 27 + count + sum(lacing)
        yield data[at:end]
        at = end


def page(flags, granule, serial, sequence, lacing, body):
    header = struct.pack("<4sBBqIIIB", b"OggS", 0, flags, granule, serial, sequence, 0, len(lacing)) + bytes(lacing)
    raw = header + body
    crc = crc32_ogg(raw)
    return raw[:22] + struct.pack("<I", crc) + raw[26:]


def main():
    data = open(SOURCE, "rb").read()
    all_pages = list(pages(data))
    serial = struct.unpack_from("<I", all_pages[0], 14)[0]
    # Page 0 holds OpusHead, page 1 OpusTags (the fixture's tags fit a page).
    tags_page = all_pages[1]
    count = tags_page[26]
    tags = tags_page[27 + count:]
    assert tags.startswith(b"OpusTags")
    vendor_length = struct.unpack_from("<I", tags, 8)[0]
    fields_at = 12 + vendor_length
    fields = struct.unpack_from("<I", tags, fields_at)[0]
    extra = b"X-PADDING=" + b"x" * 2000
    grown = (tags[:fields_at] + struct.pack("<I", fields + 1) + tags[fields_at + 4:] +
             struct.pack("<I", len(extra)) + extra)
    out = [all_pages[0]]
    sequence = 1
    at = 0
    while at < len(grown):
        piece = grown[at:at + 255]
        last = at + 255 >= len(grown)
        lacing = [len(piece)] + ([0] if last and len(piece) == 255 else [])
        flags = 0x01 if at else 0x00
        out.append(page(flags, 0 if last else -1, serial, sequence, lacing, piece))
        sequence += 1
        at += 255
    for p in all_pages[2:]:
        count = p[26]
        granule, = struct.unpack_from("<q", p, 6)
        out.append(page(p[5], granule, serial, sequence, list(p[27:27 + count]), p[27 + count:]))
        sequence += 1
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    open(OUT, "wb").write(b"".join(out))


main()
