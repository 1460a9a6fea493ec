"""Tags the benchmark corpus with mutagen, the way another tagging tool would.

Reads one JSON job per line on stdin:
  {"path": ..., "type": "mp3", "title": ..., "artist": ..., "album": ...,
   "track": 3, "year": 2001, "genre": ..., "cover": "/path/cover.jpg" | null,
   "id3": 3 | 4}
and writes the tags in place with mutagen's own layout and padding.
"""
import base64
import json
import struct
import sys

import mutagen.id3 as id3
from mutagen.aiff import AIFF
from mutagen.apev2 import APEValue, BINARY
from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.dsdiff import DSDIFF
from mutagen.dsf import DSF
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover
from mutagen.musepack import Musepack
from mutagen.oggopus import OggOpus
from mutagen.oggspeex import OggSpeex
from mutagen.oggvorbis import OggVorbis
from mutagen.trueaudio import TrueAudio
from mutagen.wave import WAVE
from mutagen.wavpack import WavPack

_covers = {}


def cover_bytes(path):
    if path not in _covers:
        with open(path, 'rb') as f:
            _covers[path] = f.read()
    return _covers[path]


def id3_frames(tags, job):
    tags.add(id3.TIT2(encoding=3, text=job['title']))
    tags.add(id3.TPE1(encoding=3, text=job['artist']))
    tags.add(id3.TALB(encoding=3, text=job['album']))
    tags.add(id3.TRCK(encoding=3, text=str(job['track'])))
    tags.add(id3.TCON(encoding=3, text=job['genre']))
    tags.add(id3.TDRC(encoding=3, text=str(job['year'])))
    tags.add(id3.COMM(encoding=3, lang='eng', desc='', text='Tagged for the benchmark'))
    if job['cover']:
        tags.add(id3.APIC(encoding=3, mime='image/jpeg', type=3, desc='',
                          data=cover_bytes(job['cover'])))


def tag_id3_file(job):
    version = job.get('id3', 4)
    if job['type'] in ('mp3', 'aac'):
        # A bare ID3v2 tag at the start of the stream, as taggers write it.
        tags = id3.ID3()
        id3_frames(tags, job)
        tags.save(job['path'], v2_version=version)
        return
    f = {'wav': WAVE, 'aiff': AIFF, 'tta': TrueAudio, 'dsf': DSF, 'dsdiff': DSDIFF}[job['type']](job['path'])
    if f.tags is None:
        f.add_tags()
    id3_frames(f.tags, job)
    f.save(v2_version=version)


def picture(job):
    pic = Picture()
    pic.type = 3
    pic.mime = 'image/jpeg'
    pic.desc = ''
    pic.data = cover_bytes(job['cover'])
    return pic


def vorbis_fields(f, job):
    f['title'] = job['title']
    f['artist'] = job['artist']
    f['album'] = job['album']
    f['tracknumber'] = str(job['track'])
    f['date'] = str(job['year'])
    f['genre'] = job['genre']
    f['comment'] = 'Tagged for the benchmark'


def tag_flac(job):
    f = FLAC(job['path'])
    vorbis_fields(f, job)
    if job['cover']:
        f.add_picture(picture(job))
    f.save()


def tag_ogg(job, kind):
    f = kind(job['path'])
    vorbis_fields(f, job)
    if job['cover']:
        f['metadata_block_picture'] = base64.b64encode(picture(job).write()).decode('ascii')
    f.save()


def tag_mp4(job):
    f = MP4(job['path'])
    if f.tags is None:
        f.add_tags()
    f['\xa9nam'] = job['title']
    f['\xa9ART'] = job['artist']
    f['\xa9alb'] = job['album']
    f['trkn'] = [(job['track'], 0)]
    f['\xa9day'] = str(job['year'])
    f['\xa9gen'] = job['genre']
    f['\xa9cmt'] = 'Tagged for the benchmark'
    if job['cover']:
        f['covr'] = [MP4Cover(cover_bytes(job['cover']), imageformat=MP4Cover.FORMAT_JPEG)]
    f.save()


def tag_apev2(job, kind):
    f = kind(job['path'])
    if f.tags is None:
        f.add_tags()
    f['Title'] = job['title']
    f['Artist'] = job['artist']
    f['Album'] = job['album']
    f['Track'] = str(job['track'])
    f['Year'] = str(job['year'])
    f['Genre'] = job['genre']
    f['Comment'] = 'Tagged for the benchmark'
    if job['cover']:
        f['Cover Art (Front)'] = APEValue(b'cover.jpg\x00' + cover_bytes(job['cover']), BINARY)
    f.save()


def tag_asf(job):
    f = ASF(job['path'])
    f['Title'] = job['title']
    f['Author'] = job['artist']
    f['WM/AlbumTitle'] = job['album']
    f['WM/TrackNumber'] = str(job['track'])
    f['WM/Year'] = str(job['year'])
    f['WM/Genre'] = job['genre']
    f['Description'] = 'Tagged for the benchmark'
    if job['cover']:
        data = cover_bytes(job['cover'])
        mime = 'image/jpeg'.encode('utf-16-le') + b'\0\0'
        f['WM/Picture'] = [ASFByteArrayAttribute(struct.pack('<bi', 3, len(data)) + mime + b'\0\0' + data)]
    f.save()


def tag(job):
    kind = job['type']
    if kind in ('mp3', 'aac', 'wav', 'aiff', 'tta', 'dsf', 'dsdiff'):
        tag_id3_file(job)
    elif kind == 'flac':
        tag_flac(job)
    elif kind == 'vorbis':
        tag_ogg(job, OggVorbis)
    elif kind == 'opus':
        tag_ogg(job, OggOpus)
    elif kind == 'speex':
        tag_ogg(job, OggSpeex)
    elif kind == 'm4a':
        tag_mp4(job)
    elif kind == 'wavpack':
        tag_apev2(job, WavPack)
    elif kind == 'mpc':
        tag_apev2(job, Musepack)
    elif kind == 'wma':
        tag_asf(job)
    else:
        raise ValueError('unknown type ' + kind)


def main():
    for line in sys.stdin:
        if line.strip():
            tag(json.loads(line))


if __name__ == '__main__':
    main()
