#!/usr/bin/env python3
"""Writes fuzz/seeds-record/<target>/: one small fixture per family followed
by the record marker and the bytes a record is built from (see
recordFromBytes in fuzz/operation_checks.h), so the family targets write
records other than the fixed one from their first inputs on.

    python3 fuzz/make_record_seeds.py
"""
import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = b"\x00TW-RECORD\x00"
FIXTURES = {
    "mpeg": ["mpeg/id3v24-id3v1.mp3", "aac/" + sorted(os.listdir(os.path.join(ROOT, "test", "fixtures", "aac")))[0]],
    "ape": ["ape/tagged.ape", "mpc/tagged.mpc"],
    "flac": ["flac/metaflac-tags-cover.flac"],
    "ogg": ["ogg/opus-tags.opus", "ogg/speex-tags.spx"],
    "mp4": ["mp4/tags-cover.m4a", "mp4/no-udta.m4a"],
    "riff": ["wav/info-id3-chunk.wav", "aiff/id3-text-chunks.aiff"],
    "matroska": ["matroska/vorbis-cover.mka", "matroska/opus-ffmpeg-tags.webm"],
    # Last, so that the seeds drawn before it stay as they were.
    "riff+asf": ["asf/mutagen-tags.wma"],
}

rng = random.Random(20261221)
for target, names in FIXTURES.items():
    out = os.path.join(ROOT, "fuzz", "seeds-record", target.split("+")[0])
    os.makedirs(out, exist_ok=True)
    for name in names:
        with open(os.path.join(ROOT, "test", "fixtures", name), "rb") as f:
            data = f.read()
        # Every field and a cover (mask 0x03FF), then values and cover bytes.
        record = b"\x03\xff" + bytes(rng.randrange(256) for _ in range(96))
        with open(os.path.join(out, os.path.basename(name) + ".record"), "wb") as f:
            f.write(data + MARKER + record)
