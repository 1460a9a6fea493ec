"""mutagen through its public API, for the side-by-side benchmark only.

  mutagen_bench.py read TYPE LISTFILE MIN_SECONDS
  mutagen_bench.py write TYPE LISTFILE TITLE_PREFIX [WARMUP_LISTFILE]
  mutagen_bench.py write-sync TYPE LISTFILE TITLE_PREFIX [WARMUP_LISTFILE]

LISTFILE holds one path a line. "read" loads every file (mutagen.File, or
mutagen.id3.ID3 for ADTS, which mutagen.File does not open), passing over the
list until MIN_SECONDS have gone by; "write" sets title, artist and album on
every file once and saves; "write-sync" then also flushes each file to the
disk with fsync, which is what a durable save needs at the least (mutagen
writes in place, so a crash during its save can still leave a damaged file).
The files of WARMUP_LISTFILE are written the same way first, untimed, so that
the timed writes find every module imported and the interpreter warm.
Prints one JSON line: files, seconds, failures.
"""
import json
import os
import sys
import time

import mutagen
import mutagen.id3 as id3

ID3_TYPES = ('mp3', 'aac', 'wav', 'aiff', 'tta', 'dsf', 'dsdiff')


def load(kind, path):
    if kind == 'aac':
        return id3.ID3(path)
    f = mutagen.File(path)
    if f is None:
        raise ValueError('mutagen does not recognise ' + path)
    return f


def set_fields(kind, f, title, artist, album):
    if kind in ID3_TYPES:
        tags = f if kind == 'aac' else f.tags
        tags.setall('TIT2', [id3.TIT2(encoding=3, text=[title])])
        tags.setall('TPE1', [id3.TPE1(encoding=3, text=[artist])])
        tags.setall('TALB', [id3.TALB(encoding=3, text=[album])])
    elif kind == 'm4a':
        f['\xa9nam'] = title
        f['\xa9ART'] = artist
        f['\xa9alb'] = album
    elif kind == 'wma':
        f['Title'] = title
        f['Author'] = artist
        f['WM/AlbumTitle'] = album
    elif kind in ('wavpack', 'mpc'):
        f['Title'] = title
        f['Artist'] = artist
        f['Album'] = album
    else:
        f['title'] = title
        f['artist'] = artist
        f['album'] = album


def write_one(kind, path, prefix, i, sync):
    f = load(kind, path)
    set_fields(kind, f, '%s %d' % (prefix, i), 'Bench artist %d' % (i % 40), 'Bench album %d' % (i % 20))
    f.save()
    if sync:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def main():
    mode, kind, list_file = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(list_file) as f:
        paths = [line.rstrip('\n') for line in f if line.strip()]
    files = 0
    failures = 0
    start = time.perf_counter()
    if mode == 'read':
        min_seconds = float(sys.argv[4])
        while True:
            for path in paths:
                try:
                    load(kind, path)
                except Exception:
                    failures += 1
                files += 1
            if failures or time.perf_counter() - start >= min_seconds:
                break
    elif mode in ('write', 'write-sync'):
        prefix = sys.argv[4]
        if len(sys.argv) > 5:
            with open(sys.argv[5]) as f:
                warm_up = [line.rstrip('\n') for line in f if line.strip()]
            for i, path in enumerate(warm_up):
                try:
                    write_one(kind, path, prefix, i, mode == 'write-sync')
                except Exception:
                    pass  # shows again in the timed writes
        start = time.perf_counter()
        for i, path in enumerate(paths):
            try:
                write_one(kind, path, prefix, i, mode == 'write-sync')
            except Exception:
                failures += 1
            files += 1
    else:
        raise SystemExit('unknown mode ' + mode)
    print(json.dumps({'files': files, 'seconds': time.perf_counter() - start, 'failures': failures}))


if __name__ == '__main__':
    main()
