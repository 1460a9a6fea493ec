#!/usr/bin/env python3
"""Writes the hand-made fuzz seeds of fuzz/seeds/, byte by byte.

Each seed is a short stretch of real audio from test/fixtures (MPEG or ADTS)
with tags around it that exercise the rarer corners of each tag format:
ID3v2.2/2.3/2.4 with unsynchronisation, compressed frames, extended headers,
a footer and odd encodings, APEv2 with and without a header, ID3v1 and 1.1.
Seeds stay small so a fuzz run spends its time on the tags.

    python3 fuzz/make_seeds.py
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "seeds")


def audio(name, length):
    with open(os.path.join(ROOT, "test", "fixtures", name), "rb") as f:
        return f.read()[:length]


MP3 = audio("mpeg/no-tags.mp3", 640)
ADTS = audio("aac/no-tags.aac", 600)
JPEG = bytes.fromhex("ffd8ffe000104a46494600010100ff00ffe0fff1ffd9")
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108020000") + b"\xff\xfb\x00"


# --- ID3v2 ------------------------------------------------------------------

def synchsafe(n, width=4):
    return bytes((n >> (7 * i)) & 0x7F for i in reversed(range(width)))


def unsync(data):
    """ID3v2 unsynchronisation: a 0x00 after every 0xFF that precedes a byte
    >= 0xE0 or 0x00, or ends the data."""
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0x00):
            out.append(0x00)
    return bytes(out)


def id3_header(major, flags, size):
    return b"ID3" + bytes([major, 0, flags]) + synchsafe(size)


def latin1(text):
    return b"\x00" + text.encode("latin-1")


def utf16(text):
    return b"\x01" + text.encode("utf-16")  # with BOM


def utf16be(text):
    return b"\x02" + text.encode("utf-16-be")


def utf8(text):
    return b"\x03" + text.encode("utf-8")


def v22_frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body))[1:] + body


def v23_frame(fid, body, flags=0):
    return fid.encode() + struct.pack(">IH", len(body), flags) + body


def v24_frame(fid, body, flags=0):
    return fid.encode() + synchsafe(len(body)) + struct.pack(">H", flags) + body


def v22_tag():
    frames = b"".join([
        v22_frame("TT2", latin1("Old Title")),
        v22_frame("TP1", utf16("Ärtist")),
        v22_frame("TAL", latin1("Album 2.2\x00")),
        v22_frame("TYE", latin1("1998")),
        v22_frame("TRK", latin1("2/9")),
        v22_frame("TPA", latin1("1/1")),
        v22_frame("TCO", latin1("(17)Rock")),
        v22_frame("COM", latin1("eng") + b"desc\x00" + b"two-two comment"),
        v22_frame("TXX", latin1("ARTISTS\x00Ärtist, Other")),
        v22_frame("PIC", b"\x00JPG\x03cover\x00" + JPEG),
    ])
    return id3_header(2, 0, len(frames) + 64) + frames + bytes(64)


def v22_unsync_tag():
    frames = v22_frame("TT2", latin1("Sync \xff")) + v22_frame("PIC", b"\x00PNG\x03\x00" + PNG)
    body = unsync(frames)
    return id3_header(2, 0x80, len(body)) + body


def v23_tag(ext_crc=False):
    frames = b"".join([
        v23_frame("TIT2", utf16("Three Title")),
        v23_frame("TPE1", utf16be("Be Artist")),
        v23_frame("TALB", latin1("Album 2.3")),
        v23_frame("TYER", latin1("2003")),
        v23_frame("TDAT", latin1("0101")),
        v23_frame("TRCK", latin1("07/10")),
        v23_frame("TPOS", latin1("2/3")),
        v23_frame("TCON", latin1("(17)(RX)")),
        v23_frame("TPE2", latin1("Band 2.3"), flags=0x2000),  # read-only status flag
        v23_frame("COMM", b"\x01eng" + "d".encode("utf-16") + b"\x00\x00" + "c23".encode("utf-16")),
        v23_frame("TXXX", latin1("ARTISTS\x00Be Artist, Two")),
        v23_frame("APIC", b"\x00image/png\x00\x04back\x00" + PNG),
        v23_frame("APIC", b"\x00image/jpeg\x00\x03front\x00" + JPEG),
        v23_frame("WXXX", b"\x00link\x00http://example.org"),
        v23_frame("PRIV", b"owner\x00\x01\x02\x03"),
    ])
    padding = bytes(40)
    if ext_crc:
        ext = struct.pack(">IHI", 10, 0x8000, len(padding)) + struct.pack(">I", zlib.crc32(frames))
    else:
        ext = struct.pack(">IHI", 6, 0, len(padding))
    body = ext + frames + padding
    return id3_header(3, 0x40, len(body)) + body


def v23_unsync_tag():
    frames = v23_frame("TIT2", latin1("\xff\xfe sync")) + v23_frame("APIC", b"\x00image/jpeg\x00\x03\x00" + JPEG)
    body = unsync(frames)
    return id3_header(3, 0x80, len(body)) + body


def v23_compressed_tag():
    text = utf16("Compressed title " * 4)
    packed = zlib.compress(text)
    pic = b"\x00image/jpeg\x00\x03\x00" + JPEG
    frames = b"".join([
        v23_frame("TIT2", struct.pack(">I", len(text)) + packed, flags=0x0080),
        v23_frame("APIC", struct.pack(">I", len(pic)) + zlib.compress(pic), flags=0x0080),
        v23_frame("TALB", b"\x01" + latin1("Grouped"), flags=0x0020),  # group id 1
        v23_frame("TPE1", b"\x80" + b"\x99\x98encrypted", flags=0x0040),  # method 0x80
    ])
    return id3_header(3, 0, len(frames)) + frames


def v24_tag():
    frames = b"".join([
        v24_frame("TIT2", utf8("Four Title")),
        v24_frame("TPE1", utf8("One\x00Two\x00Three")),
        v24_frame("TALB", utf16("Album 2.4")),
        v24_frame("TDRC", latin1("2004-05-06T07:08")),
        v24_frame("TRCK", latin1("3/12")),
        v24_frame("TPOS", latin1(" 1 / 2 ")),
        v24_frame("TCON", latin1("17\x00Jazz\x00RX")),
        v24_frame("TPE2", utf8("Band 2.4")),
        v24_frame("COMM", b"\x03eng" + b"\x00" + "four comment".encode()),
        v24_frame("COMM", b"\x03deu" + b"other\x00" + "zweiter".encode()),
        v24_frame("TXXX", utf8("ARTISTS\x00One, Two, Three")),
        v24_frame("APIC", b"\x03image/png\x00\x03\xc3\xa9\x00" + PNG),
        v24_frame("USLT", b"\x03eng\x00lyrics"),
        v24_frame("UFID", b"http://owner\x00id-123"),
    ])
    return id3_header(4, 0, len(frames) + 100) + frames + bytes(100)


def v24_features_tag():
    """Extended header (update, CRC, restrictions), per-frame unsync and data
    length indicators, a compressed frame, and a footer."""
    title = utf8("\xff\xe0 frame unsync")
    title_u = unsync(title)
    album = utf8("Zipped album " * 5)
    frames = b"".join([
        v24_frame("TIT2", synchsafe(len(title)) + title_u, flags=0x0003),
        v24_frame("TALB", synchsafe(len(album)) + zlib.compress(album), flags=0x0009),
        v24_frame("TPE1", utf8("Grouped"), flags=0x4040),
        v24_frame("TRCK", latin1("5")),
    ])
    ext = synchsafe(6 + 1 + 5 + 1 + 1 + 1) + b"\x01" + bytes([0x70]) + b"\x00" + b"\x05" + synchsafe(zlib.crc32(frames), 5) + b"\x01" + b"\x5a"
    body = ext + frames
    header = id3_header(4, 0x50, len(body))
    footer = b"3DI" + header[3:]
    return header + body + footer


def v24_whole_unsync_tag():
    frames = v24_frame("TIT2", utf8("tag \xff unsync")) + v24_frame("APIC", b"\x00image/jpeg\x00\x03\x00" + JPEG)
    body = unsync(frames)
    return id3_header(4, 0x80, len(body)) + body


# --- APEv2 and ID3v1 --------------------------------------------------------

def ape_item(key, value, flags=0):
    return struct.pack("<II", len(value), flags) + key.encode() + b"\x00" + value


def ape_tag(items, header=True, version=2000):
    body = b"".join(items)
    size = len(body) + 32
    base = 0x80000000 if header else 0
    head = b"APETAGEX" + struct.pack("<IIII", version, size, len(items), base | 0x20000000) + bytes(8)
    foot = b"APETAGEX" + struct.pack("<IIII", version, size, len(items), base) + bytes(8)
    return (head if header else b"") + body + foot


APE_ITEMS = [
    ape_item("Title", "Ape Title".encode()),
    ape_item("Artist", "Ape Artist".encode()),
    ape_item("Album", "Ape Album".encode()),
    ape_item("Year", b"2005"),
    ape_item("Track", b"4/9"),
    ape_item("Genre", b"Ape Genre"),
    ape_item("Comment", b"ape comment"),
    ape_item("Cover Art (Front)", b"front.jpg\x00" + JPEG, flags=2),
    ape_item("Link", b"http://example.org", flags=4),
]
READ_ONLY = ape_item("Read Only", b"keep me", flags=1)


def id3v1(track=None, genre=17):
    def field(text, n):
        return text.encode("latin-1")[:n].ljust(n, b"\x00")
    if track is None:
        comment = field("v1.0 comment, thirty bytes!!", 30)
    else:
        comment = field("v1.1 comment", 28) + b"\x00" + bytes([track])
    return b"TAG" + field("V1 Title", 30) + field("V1 Artist", 30) + field("V1 Album", 30) + b"1997" + comment + bytes([genre])


# --- The seeds --------------------------------------------------------------

SEEDS = {
    "id3v22.mp3": v22_tag() + MP3,
    "id3v22-unsync.mp3": v22_unsync_tag() + MP3,
    "id3v23-ext-header.mp3": v23_tag() + MP3,
    "id3v23-ext-header-crc.mp3": v23_tag(ext_crc=True) + MP3 + id3v1(track=3),
    "id3v23-unsync.mp3": v23_unsync_tag() + MP3,
    "id3v23-compressed-encrypted.mp3": v23_compressed_tag() + MP3,
    "id3v24.mp3": v24_tag() + MP3,
    "id3v24-ext-footer-frame-flags.mp3": v24_features_tag() + MP3,
    "id3v24-unsync.mp3": v24_whole_unsync_tag() + MP3,
    "apev2.mp3": MP3 + ape_tag(APE_ITEMS),
    "apev2-read-only-item.mp3": MP3 + ape_tag(APE_ITEMS[:2] + [READ_ONLY]),
    "apev2-footer-only-id3v1.mp3": MP3 + ape_tag(APE_ITEMS[:4], header=False) + id3v1(),
    "apev1-id3v1.mp3": MP3 + ape_tag(APE_ITEMS[:3], header=False, version=1000) + id3v1(track=5),
    "id3v1.mp3": MP3 + id3v1(),
    "id3v11.mp3": MP3 + id3v1(track=7, genre=255),
    "every-tag.mp3": v24_tag() + MP3 + ape_tag(APE_ITEMS) + id3v1(track=1),
    "id3v24.aac": v24_tag() + ADTS,
    "id3v23-id3v1.aac": v23_tag() + ADTS + id3v1(track=2),
    "id3v22-unsync.aac": v22_unsync_tag() + ADTS,
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {OUT}")


if __name__ == "__main__":
    main()
