#!/usr/bin/env python3
"""Writes the minimal reproducers of fuzz/regression/mpeg/, byte by byte.

Each file is a short real MPEG stream (from test/fixtures) with one hand-made
tag layout that shows one finding of the fuzz runs; fuzz/regression/README.md
says what each one shows. Replay them with

    build-fuzz/fuzz_mpeg fuzz/regression/mpeg/*   (or the RobustnessFindings tests)

    python3 fuzz/make_reproducers.py
"""
import os
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "regression", "mpeg")

with open(os.path.join(ROOT, "test", "fixtures", "mpeg", "no-tags.mp3"), "rb") as f:
    MP3 = f.read()[:640]


def synchsafe(n):
    return bytes((n >> (7 * i)) & 0x7F for i in reversed(range(4)))


def frame24(fid, body):
    return fid.encode() + synchsafe(len(body)) + b"\x00\x00" + body


def frame23(fid, body):
    return fid.encode() + len(body).to_bytes(4, "big") + b"\x00\x00" + body


def tag(major, flags, frames):
    return b"ID3" + bytes([major, 0, flags]) + synchsafe(len(frames)) + frames


TITLE = frame24("TIT2", b"\x03Title")


def compressed_frames23(count, size):
    """ID3v2.3 text frames, each zlib-compressed (frame flag 0x0080, the
    decompressed size in front) and inflating to `size` bytes."""
    out = b""
    for fid in ["TIT2", "TALB", "TPE1", "TPE2"][:count]:
        raw = b"\x00" + b"A" * (size - 1)
        out += frame23c(fid, len(raw).to_bytes(4, "big") + zlib.compress(raw, 9))
    return out


def frame23c(fid, body):
    return fid.encode() + len(body).to_bytes(4, "big") + b"\x00\x80" + body

REPRODUCERS = {
    # The footer flag is set and "3DI" follows the tag, but the footer is cut
    # short: the audio starts 3 bytes after the tag, inside the 10 bytes a
    # footer would take.
    "id3v24-short-footer-audio-cut.mp3": tag(4, 0x10, TITLE) + b"3DI" + MP3,
    # The same with the file ending inside the would-be footer, the frame
    # sync that gave the file its type among those last bytes.
    "id3v24-truncated-footer-holds-sync.mp3": tag(4, 0x10, TITLE) + b"3DI\x04\xff\xfb\x90\x00",
    # TRCK "3/": track 3 with an empty total. Reading keeps the whole text as
    # the total; the next save writes "0/3/", which reads as track 0 of 3.
    "trck-number-with-empty-total.mp3": tag(4, 0, TITLE + frame24("TRCK", b"\x03" + b"3/")) + MP3,
    # TRCK "/12": each save puts "0/" in front ("0//12", "0/0//12") until it
    # settles as "0/0".
    "trck-empty-number-with-total.mp3": tag(4, 0, TITLE + frame24("TRCK", b"\x03" + b"/12")) + MP3,
    # ID3v2.3 TCON with NUL-separated values, the first holding references:
    # reads as "(17)(RX)Trance"; saved as one TCON frame per value, the
    # first then reads as "Rock".
    "tcon-v23-values-with-references.mp3": tag(3, 0, frame23("TCON", b"\x00(17)(RX)Trance\x00Jazz")) + MP3,
    # 49 KB that inflate to three 16 MiB frames: every operation takes
    # about 0.4 s and 200 MB, and a write puts the frames back uncompressed
    # (50 MB).
    "id3v23-compressed-frames-48mib.mp3": tag(3, 0, compressed_frames23(3, 16 * 1024 * 1024 - 8)) + MP3,
    # Two ID3v2 tags one behind the other: clearing removes the first and
    # the second becomes the file's primary tag.
    "stacked-id3v2-tags.mp3": tag(4, 0, TITLE) + tag(4, 0, frame24("TIT2", b"\x03Hidden")) + MP3,
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in REPRODUCERS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(REPRODUCERS)} reproducers in {OUT}")


if __name__ == "__main__":
    main()
