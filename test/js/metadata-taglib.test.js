'use strict';
// The whole tag against TagLib 1.13 (Debian's libtag1-dev, through its public
// API in test/oracles/taglib_properties.cpp) on every type TagLib writes:
// TagLib stores about fifty keys with setProperties and readMetadata gives
// exactly its properties(); writeMetadata stores them and TagLib reads exactly
// them back; mutagen finds them under the native identifiers the key table
// names; ffmpeg decodes the same audio; a removal changes nothing else.
const { test, describe, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');
const tagweave = require('../../index.js');
const { root, tempCopy } = require('./helpers/fixtures.js');
const { pcmMd5, ffmpegMissing, mutagenMissing } = require('./helpers/oracles.js');
const { propertyKeyRows } = require('../../scripts/key-table.js');

const oracleSource = path.join(__dirname, '..', 'oracles', 'taglib_properties.cpp');
const oracleDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-taglib-'));
const oracle = path.join(oracleDir, 'taglib_properties');
process.on('exit', () => fs.rmSync(oracleDir, { recursive: true, force: true }));

function buildOracle() {
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' });
  if (flags.status !== 0) return 'libtag1-dev is not installed';
  const built = spawnSync('g++', ['-std=c++17', '-O1', '-o', oracle, oracleSource, ...flags.stdout.trim().split(/\s+/)],
    { encoding: 'utf8' });
  return built.status === 0 ? false : `the TagLib oracle does not build: ${built.stderr}`;
}
const skip = buildOracle() || ffmpegMissing || mutagenMissing || false;

const taglibRead = (file) => JSON.parse(execFileSync(oracle, ['read', file], { encoding: 'utf8' }));
const escape = (s) => s.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/\t/g, '\\t');
function taglibWrite(file, tags) {
  const input = Object.entries(tags).flatMap(([k, vs]) => vs.map((v) => `${escape(k)}\t${escape(v)}\n`)).join('');
  return JSON.parse(execFileSync(oracle, ['write', file], { input, encoding: 'utf8' }));
}
const mutagenKeys = (file) => JSON.parse(execFileSync('/usr/bin/python3', ['-c',
  'import json, sys, mutagen; f = mutagen.File(sys.argv[1]); print(json.dumps(sorted(f.tags.keys()) if f.tags is not None else []))',
  file], { encoding: 'utf8' }));

// About fifty keys with values as taggers write them.
const tags = {
  TITLE: ['Song'], ARTIST: ['Alice', 'Bob'], ARTISTS: ['Alice', 'Bob'], ALBUM: ['Album'], ALBUMARTIST: ['The Band'],
  COMPOSER: ['Comp'], LYRICIST: ['Lyr'], CONDUCTOR: ['Cond'], REMIXER: ['Rmx'], GENRE: ['Rock', 'Pop'],
  DATE: ['2020-05-06'], ORIGINALDATE: ['1999'], TRACKNUMBER: ['3/12'], DISCNUMBER: ['1/2'], BPM: ['120'],
  COMPILATION: ['1'], LYRICS: ['la la\nla'], COMMENT: ['A comment'], COPYRIGHT: ['(c) 2020'], ENCODEDBY: ['Me'],
  ISRC: ['USXXX2000001'], LABEL: ['Label'], CATALOGNUMBER: ['CAT-1'], BARCODE: ['0123456789012'], MEDIA: ['CD'],
  GROUPING: ['Group'], MOOD: ['Happy'], LANGUAGE: ['eng'], SUBTITLE: ['Sub'], DISCSUBTITLE: ['Disc One'],
  TITLESORT: ['Song, The'], ARTISTSORT: ['Alice'], ALBUMSORT: ['Album'], ALBUMARTISTSORT: ['Band, The'],
  COMPOSERSORT: ['Comp'], WORK: ['Opus 1'], MOVEMENTNAME: ['Allegro'], MOVEMENTNUMBER: ['2'],
  MUSICBRAINZ_TRACKID: ['8f9a2d1e-0000-4000-8000-000000000001'],
  MUSICBRAINZ_ALBUMID: ['8f9a2d1e-0000-4000-8000-000000000002'],
  MUSICBRAINZ_ARTISTID: ['8f9a2d1e-0000-4000-8000-000000000003'],
  MUSICBRAINZ_ALBUMARTISTID: ['8f9a2d1e-0000-4000-8000-000000000004'],
  MUSICBRAINZ_RELEASEGROUPID: ['8f9a2d1e-0000-4000-8000-000000000005'],
  RELEASECOUNTRY: ['GB'], RELEASESTATUS: ['official'], RELEASETYPE: ['album'], ACOUSTID_ID: ['a-c-id'],
  REPLAYGAIN_TRACK_GAIN: ['-6.00 dB'], REPLAYGAIN_TRACK_PEAK: ['0.988'], REPLAYGAIN_ALBUM_GAIN: ['-5.50 dB'],
  REPLAYGAIN_ALBUM_PEAK: ['0.999'], PRODUCER: ['Prod'], ENGINEER: ['Eng'], 'PERFORMER:PIANO': ['Keys'],
  'COMMENT:NOTE': ['noted'], MYCUSTOM: ['custom'],
};

const rows = new Map(propertyKeyRows().map((row) => [row.key, row]));
// What each format keeps of the keys, and the native identifier mutagen lists.
const formats = {
  id3v2: {
    stores: () => true,
    native(key) {
      const row = rows.get(key);
      if (key === 'COMMENT') return 'COMM::XXX';
      if (key.startsWith('COMMENT:')) return `COMM:${key.slice(8)}:XXX`;
      if (key === 'LYRICS') return 'USLT::XXX';
      if (key.startsWith('PERFORMER:')) return 'TMCL';
      if (!row) return `TXXX:${key}`;
      if (row.id3v2.startsWith('TIPL:')) return 'TIPL';
      return row.id3v2;
    },
  },
  vorbis: { stores: () => true, native: (key) => key.toLowerCase() },
  ape: { stores: () => true, native: (key) => (rows.get(key)?.ape ?? key).toLowerCase(), lower: true },
  mp4: {
    stores: (key) => (rows.get(key)?.ilstValue ?? 'None') !== 'None',
    native: (key) => rows.get(key).ilst,
  },
};

const files = [
  ['mpeg/no-tags.mp3', 'id3v2'], ['wav/plain.wav', 'id3v2'], ['aiff/plain.aiff', 'id3v2'],
  ['flac/streaminfo-only.flac', 'vorbis'], ['ogg/no-fields.ogg', 'vorbis'], ['ogg/opus-tags.opus', 'vorbis'],
  ['ogg/speex-tags.spx', 'vorbis'], ['mp4/no-udta.m4a', 'mp4'], ['ape/no-tags.ape', 'ape'],
  ['wavpack/no-tags.wv', 'ape'], ['mpc/no-tags.mpc', 'ape'], ['trueaudio/no-tags.tta', 'id3v2'],
];

const withStored = (base, format) => {
  const expected = { ...base };
  for (const [key, values] of Object.entries(tags)) if (formats[format].stores(key)) expected[key] = values;
  return Object.fromEntries(Object.entries(expected).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
};

describe('the whole tag against TagLib', { skip }, () => {
  for (const [name, format] of files) {
    test(`${name}: TagLib's setProperties read by readMetadata, writeMetadata read by TagLib`, async (t) => {
      const original = fs.readFileSync(path.join(root, name));
      // The Monkey's Audio fixture is made by a script, not an encoder: ffmpeg
      // cannot decode it, so its audio is not compared.
      const pcm = name.startsWith('ape/') ? null : pcmMd5(original);
      const samePcm = (file, when) => { if (pcm) assert.equal(pcmMd5(file), pcm, `ffmpeg decodes other audio ${when}`); };
      const before = taglibRead(path.join(root, name));

      // TagLib writes, we read.
      const byTaglib = tempCopy(t, name);
      taglibWrite(byTaglib, tags);
      assert.deepEqual((await tagweave.readMetadata(byTaglib)).tags, taglibRead(byTaglib));

      // We write, TagLib reads: the patch's keys the format stores, the fields
      // the file had, nothing else.
      const byUs = tempCopy(t, name);
      await tagweave.writeMetadata(byUs, { tags });
      const read = taglibRead(byUs);
      assert.deepEqual(read, withStored(before, format));
      assert.deepEqual((await tagweave.readMetadata(byUs)).tags, read);
      samePcm(byUs, 'after the write');

      const native = new Set(mutagenKeys(byUs).map((k) => (format === 'id3v2' || format === 'mp4' ? k : k.toLowerCase())));
      for (const key of Object.keys(tags).filter(formats[format].stores)) {
        const id = formats[format].native(key);
        assert.ok(native.has(id), `${key}: mutagen finds no ${id} (it finds ${[...native].join(', ')})`);
      }

      // A removal of two keys leaves TagLib's view of everything else as it was.
      await tagweave.writeMetadata(byUs, { tags: { COMMENT: null, GENRE: [] } });
      const removed = { ...read };
      delete removed.COMMENT;
      delete removed.GENRE;
      assert.deepEqual(taglibRead(byUs), removed);
      samePcm(byUs, 'after the removal');
    });
  }
});

// mutagen's reading of the pictures: [type, MIME type, description, bytes] in
// tag order (MP4 covers: type 3, their data type's MIME, no description).
const mutagenPictures = (file) => JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import base64, json, sys, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = []
if hasattr(f, 'pictures') and f.pictures:
    out = [[p.type, p.mime, p.desc, base64.b64encode(p.data).decode()] for p in f.pictures]
elif f.tags is not None and hasattr(f.tags, 'getall'):
    out = [[int(p.type), p.mime, p.desc, base64.b64encode(p.data).decode()] for p in f.tags.getall('APIC')]
elif f.tags is not None and 'metadata_block_picture' in f.tags:
    for field in f.tags['metadata_block_picture']:
        p = Picture(base64.b64decode(field))
        out.append([p.type, p.mime, p.desc, base64.b64encode(p.data).decode()])
elif f.tags is not None and 'covr' in f.tags:
    out = [[3, 'image/png' if c.imageformat == 14 else 'image/jpeg', '', base64.b64encode(bytes(c)).decode()] for c in f.tags['covr']]
print(json.dumps(out))
`, file], { encoding: 'utf8' }));

describe('three pictures as mutagen reads them', { skip: mutagenMissing || false }, () => {
  const { images } = require('./helpers/fixtures.js');
  const pictures = [
    { type: 3, data: images.jpeg, description: 'front' },
    { type: 4, data: images.png, description: 'back' },
    { type: 8, data: images.jpeg, description: 'artist' },
  ];
  const expected = pictures.map((p) => [p.type, p.data === images.png ? 'image/png' : 'image/jpeg', p.description,
    p.data.toString('base64')]);
  for (const name of ['mpeg/id3v24.mp3', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg', 'ogg/opus-tags.opus',
    'wav/plain.wav', 'aiff/plain.aiff', 'mp4/tags-cover.m4a']) {
    test(name, async (t) => {
      const copy = tempCopy(t, name);
      await tagweave.writeMetadata(copy, { pictures });
      const wanted = name.startsWith('mp4/') ? expected.map(([, mime, , data]) => [3, mime, '', data]) : expected;
      assert.deepEqual(mutagenPictures(copy), wanted);
    });
  }
});
