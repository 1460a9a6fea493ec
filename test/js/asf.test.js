'use strict';
// ASF (WMA): every fixture through all ten functions, the path and buffer
// forms held to the same bytes, the header's sizes, object count and the File
// Properties' file size kept right, the audio decoded the same by ffmpeg, the
// attributes read back by mutagen. Hand-damaged sizes are refused, changing
// nothing.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes, images, tempCopy, tempDir } = require('./helpers/fixtures');
const { fullRecord } = require('./helpers/records');
const { ffmpegMissing, mutagenMissing, pcmMd5 } = require('./helpers/oracles');
const { allFunctionsAgree } = require('./helpers/all-functions');

const mutagenRecord = {
  title: 'Tone', artists: ['Alice', 'Bob'], album: 'Fixture Album', year: 2001, genre: 'Rock',
  track: { no: 3 }, albumArtists: ['The Band'], comment: 'fixture comment', disc: { no: 1, of: 2 },
};

/** Each fixture with the record a read gives. */
const fixtures = [
  { name: 'asf/no-tags.wma', record: { artists: [], albumArtists: [] } },
  {
    name: 'asf/ffmpeg-tags.wma',
    record: {
      title: 'FF Title', artists: ['FF Artist'], album: 'FF Album', genre: 'Pop', track: { no: 7 }, albumArtists: [],
      comment: 'FF comment',
    },
  },
  { name: 'asf/mutagen-tags.wma', record: mutagenRecord },
  {
    name: 'asf/with-cover.wma',
    record: { ...mutagenRecord, image: { data: images.jpeg, mimeType: 'image/jpeg', description: 'Front' } },
  },
];

const guid = (text) => {
  const hex = text.replace(/-/g, '');
  const b = Buffer.from(hex, 'hex');
  return Buffer.concat([Buffer.from(b.subarray(0, 4)).reverse(), Buffer.from(b.subarray(4, 6)).reverse(),
    Buffer.from(b.subarray(6, 8)).reverse(), b.subarray(8)]);
};
const HEADER_EXTENSION = guid('5FBF03B5-A92E-11CF-8EE3-00C00C205365');
const FILE_PROPERTIES = guid('8CABDCA1-A947-11CF-8EE4-00C00C205365');
const DATA = guid('75B22636-668E-11CF-A6D9-00AA0062CE6C');

/** The header's objects: { guid, at, size } in file order. */
function headerObjects(buf) {
  const objects = [];
  const end = Number(buf.readBigUInt64LE(16));
  for (let at = 30; at < end;) {
    const size = Number(buf.readBigUInt64LE(at + 16));
    objects.push({ guid: buf.subarray(at, at + 16), at, size });
    at += size;
  }
  return objects;
}

/** The sizes an ASF file states, checked against its bytes: throws when they disagree. */
function assertSizesRight(buf) {
  const headerSize = Number(buf.readBigUInt64LE(16));
  const objects = headerObjects(buf);
  const last = objects[objects.length - 1];
  assert.equal(last.at + last.size, headerSize, 'the objects end with the header');
  assert.equal(buf.readUInt32LE(24), objects.length, 'the header object count');
  assert.ok(buf.subarray(headerSize, headerSize + 16).equals(DATA), 'the Data Object follows the header');
  const properties = objects.find((o) => o.guid.equals(FILE_PROPERTIES));
  assert.equal(Number(buf.readBigUInt64LE(properties.at + 40)), buf.length, 'the File Properties file size');
  const extension = objects.find((o) => o.guid.equals(HEADER_EXTENSION));
  assert.equal(buf.readUInt32LE(extension.at + 42), extension.size - 46, 'the header extension data size');
}

/**
 * What mutagen reads: the attributes by name, each value as text (byte arrays
 * as their length) and the class of each value, and the duration and rate.
 */
function mutagenView(bytes) {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'audio.wma');
    fs.writeFileSync(file, bytes);
    const script = [
      'import sys, json, mutagen.asf',
      'f = mutagen.asf.ASF(sys.argv[1])',
      'out = {k: [len(v.value) if isinstance(v.value, bytes) else str(v) for v in vs] for k, vs in f.tags.items()}',
      'types = {k: [type(v).__name__ for v in vs] for k, vs in f.tags.items()}',
      'print(json.dumps({"tags": out, "types": types, "length": f.info.length, "rate": f.info.sample_rate}))',
    ].join('\n');
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const skipOracles = ffmpegMissing || mutagenMissing || false;

for (const fx of fixtures) {
  describe(fx.name, () => {
    const original = fixtureBytes(fx.name);

    it('reads, writes, patches, clears and sets a cover, by path and by buffer alike', async (t) => {
      await allFunctionsAgree({
        tw, original, record: fx.record, copy: () => tempCopy(t, fx.name), image: images.png,
        check: assertSizesRight,
      });
    });

    it('keeps the audio, as ffmpeg and mutagen see it', { skip: skipOracles }, async () => {
      const written = await tw.writeTagsToBuffer(original, fullRecord);
      const cleared = await tw.clearTagsToBuffer(original);
      const pcm = pcmMd5(original);
      assert.equal(pcmMd5(written), pcm, 'the decoded audio changed');
      assert.equal(pcmMd5(cleared), pcm, 'the decoded audio changed on clear');

      const after = mutagenView(written).tags;
      assert.deepEqual(after.Title, ['Round Trip']);
      assert.deepEqual(after.Author, ['Ann']);
      assert.deepEqual(after['WM/AlbumTitle'], ['Album Ω']);
      assert.deepEqual(after['WM/TrackNumber'], ['3/12']);
      assert.deepEqual(after['WM/PartOfSet'], ['1/2']);
      assert.deepEqual(after['WM/Year'], ['2024']);
      assert.equal(after['WM/Picture'].length, fx.record.image ? 2 : 1);
      assert.deepEqual(mutagenView(cleared).tags.Title, undefined);
    });
  });
}

describe('damaged ASF headers', () => {
  const bytes = fixtureBytes('asf/mutagen-tags.wma');
  const objects = headerObjects(bytes);
  const extension = objects.find((o) => o.guid.equals(HEADER_EXTENSION));
  const damaged = (edit) => {
    const b = Buffer.from(bytes);
    edit(b);
    return b;
  };
  const cases = [
    ['a header past the end of the file', damaged((b) => b.writeBigUInt64LE(BigInt(bytes.length + 1), 16))],
    ['a header shorter than its objects', damaged((b) => b.writeBigUInt64LE(40n, 16))],
    ['an object past the header', damaged((b) => b.writeBigUInt64LE(1n << 40n, objects[1].at + 16))],
    ['an object shorter than its own header', damaged((b) => b.writeBigUInt64LE(8n, objects[1].at + 16))],
    ['a header extension whose data runs past it', damaged((b) => b.writeUInt32LE(0xffffff, extension.at + 42))],
    ['an attribute count past the object', damaged((b) => {
      const ecd = objects.find((o) => o.guid.equals(guid('D2D0A440-E307-11D2-97F0-00A0C95EA850')));
      b.writeUInt16LE(0xffff, ecd.at + 24);
    })],
  ];
  for (const [what, input] of cases) {
    it(`${what}: every function rejects, the file stays as it was`, async (t) => {
      await assert.rejects(tw.readTagsFromBuffer(input), { message: 'Failed to read audio file' });
      await assert.rejects(tw.writeTagsToBuffer(input, { title: 'x' }));
      await assert.rejects(tw.clearTagsToBuffer(input));
      await assert.rejects(tw.writeCoverImageToBuffer(input, images.png));
      const file = tempCopy(t, 'damaged', input);
      await assert.rejects(tw.writeTags(file, { title: 'x' }));
      await assert.rejects(tw.clearTags(file));
      assert.ok(fs.readFileSync(file).equals(input));
    });
  }
});

describe('room and the Metadata Library', () => {
  it('writes in place when the Padding Object has room: the data packets keep their offsets', async (t) => {
    // mutagen's Extended Content Description stands before the stream's
    // objects, its Content Description and padding at the end of the header.
    const original = fixtureBytes('asf/mutagen-tags.wma');
    const headerSize = Number(original.readBigUInt64LE(16));
    const record = { title: 'A longer title than before', artists: ['Ann', 'Ben'], comment: 'x' };
    const out = await tw.writeTagsToBuffer(original, record);
    assert.equal(out.length, original.length);
    assert.equal(Number(out.readBigUInt64LE(16)), headerSize);
    assert.ok(out.subarray(headerSize).equals(original.subarray(headerSize)), 'the data packets moved');
    assertSizesRight(out);
    // The path form commits in place: the same file, not a new one renamed over it.
    const file = tempCopy(t, 'asf/mutagen-tags.wma');
    const inode = fs.statSync(file).ino;
    await tw.writeTags(file, record);
    assert.equal(fs.statSync(file).ino, inode);
    assert.ok(fs.readFileSync(file).equals(out));
  });

  it('keeps a comment too long for the Content Description in the Metadata Library', async () => {
    const comment = 'c'.repeat(100 * 1024);
    const out = await tw.writeTagsToBuffer(fixtureBytes('asf/ffmpeg-tags.wma'), { comment });
    assertSizesRight(out);
    assert.equal((await tw.readTagsFromBuffer(out)).comment, comment);
    assert.ok((await tw.writeTagsToBuffer(out, { comment })).equals(out), 'a second write differs');
    if (!mutagenMissing) assert.deepEqual(mutagenView(out).tags.Description, [comment]);
  });

  it('grows the header with 1024 bytes of padding when the room is short', async () => {
    const original = fixtureBytes('asf/no-tags.wma');
    const out = await tw.writeTagsToBuffer(original, { title: 'T' });
    const padding = headerObjects(out).at(-1);
    assert.ok(padding.guid.equals(guid('1806D474-CADF-4509-A4BA-9AABCB96AAE8')));
    assert.equal(padding.size, 24 + 1024);
    const headerSize = Number(original.readBigUInt64LE(16));
    const newHeaderSize = Number(out.readBigUInt64LE(16));
    assert.ok(out.subarray(newHeaderSize).equals(original.subarray(headerSize)), 'the data packets changed');
  });

  it('reads values over 64 KiB from the Metadata Library and writes them there', { skip: mutagenMissing || false },
    async () => {
      const withCover = await tw.readMetadataFromBuffer(fixtureBytes('asf/with-cover.wma'));
      assert.equal(withCover.tags.LYRICS[0], 'la '.repeat(23333) + 'l');
      assert.deepEqual(withCover.pictures.map((p) => [p.type, p.mimeType, p.description]),
        [[4, 'image/png', 'Back'], [3, 'image/jpeg', 'Front']]);

      const lyrics = 'y'.repeat(70000);
      const out = await tw.writeMetadataToBuffer(fixtureBytes('asf/no-tags.wma'), { tags: { LYRICS: [lyrics], BPM: '120' } });
      assertSizesRight(out);
      const extension = headerObjects(out).find((o) => o.guid.equals(HEADER_EXTENSION));
      assert.ok(out.subarray(extension.at + 46, extension.at + 62).equals(guid('44231C94-9498-49D1-A141-1D134E457054')),
        'no Metadata Library in the header extension');
      assert.deepEqual((await tw.readMetadataFromBuffer(out)).tags.LYRICS, [lyrics]);
      const seen = mutagenView(out).tags;
      assert.equal(seen['WM/Lyrics'][0], lyrics);
      assert.deepEqual(seen['WM/BeatsPerMinute'], ['120']);
    });

  it('keeps a DWORD track number a DWORD, and an attribute the patch names as it was spelt',
    { skip: mutagenMissing || false }, async () => {
      const out = await tw.writeMetadataToBuffer(fixtureBytes('asf/mutagen-tags.wma'), { tags: { ALBUM: 'Other' } });
      assert.deepEqual((await tw.readMetadataFromBuffer(out)).tags['WM/ENCODINGSETTINGS'], ['Lavf59.27.100']);
      const renamed = await tw.writeMetadataToBuffer(out, { tags: { 'WM/ENCODINGSETTINGS': 'mine' } });
      const { tags, types } = mutagenView(renamed);
      assert.deepEqual(types['WM/TrackNumber'], ['ASFDWordAttribute']);
      assert.deepEqual(tags['WM/EncodingSettings'], ['mine']);
      assert.equal(tags['WM/ENCODINGSETTINGS'], undefined);
      assert.deepEqual(tags['WM/AlbumTitle'], ['Other']);
    });
});

describe('the whole tag against TagLib', () => {
  const os = require('node:os');
  const { spawnSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-taglib-asf-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const oracle = path.join(dir, 'taglib_properties');
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' });
  const built = flags.status === 0 && spawnSync('g++', ['-std=c++17', '-O1', '-o', oracle,
    path.join(__dirname, '..', 'oracles', 'taglib_properties.cpp'), ...flags.stdout.trim().split(/\s+/)]).status === 0;
  const skip = (!built && 'libtag1-dev is not installed') || mutagenMissing || false;
  const taglibRead = (file) => JSON.parse(execFileSync(oracle, ['read', file], { encoding: 'utf8' }));
  const taglibWrite = (file, tags) => execFileSync(oracle, ['write', file], {
    input: Object.entries(tags).flatMap(([k, vs]) => vs.map((v) => `${k}\t${v}\n`)).join(''),
  });

  // Every key of the ASF table, two of them with two values, and two keys
  // TagLib does not store in ASF files.
  const tags = {
    TITLE: ['Song'], ARTIST: ['Alice'], ARTISTS: ['Alice', 'Bob'], ALBUM: ['Album'], ALBUMARTIST: ['The Band'],
    SUBTITLE: ['Sub'], DISCSUBTITLE: ['Disc One'], WORK: ['Opus 1'], DATE: ['2020-05-06'], ORIGINALDATE: ['1999'],
    TRACKNUMBER: ['3/12'], DISCNUMBER: ['1/2'], GENRE: ['Rock', 'Pop'], MOOD: ['Happy'], BPM: ['120'],
    COMMENT: ['A comment'], LYRICS: ['la la'], COMPOSER: ['Comp'], LYRICIST: ['Lyr'], CONDUCTOR: ['Cond'],
    REMIXER: ['Rmx'], PRODUCER: ['Prod'], LABEL: ['Label'], CATALOGNUMBER: ['CAT-1'], BARCODE: ['0123456789012'],
    ASIN: ['B000'], ISRC: ['USXXX2000001'], MEDIA: ['CD'], LANGUAGE: ['eng'], SCRIPT: ['Latn'],
    COPYRIGHT: ['(c) 2020'], ENCODEDBY: ['Me'], TITLESORT: ['Song, The'], ARTISTSORT: ['Alice'],
    ALBUMSORT: ['Album'], ALBUMARTISTSORT: ['Band, The'], RELEASECOUNTRY: ['GB'], RELEASESTATUS: ['official'],
    RELEASETYPE: ['album'], MUSICBRAINZ_TRACKID: ['t-1'], MUSICBRAINZ_ALBUMID: ['a-2'],
    MUSICBRAINZ_ARTISTID: ['a-3'], MUSICBRAINZ_ALBUMARTISTID: ['a-4'], MUSICBRAINZ_RELEASEGROUPID: ['g-5'],
    MUSICBRAINZ_RELEASETRACKID: ['r-6'], MUSICBRAINZ_WORKID: ['w-7'], MUSICIP_PUID: ['p-8'],
    ACOUSTID_ID: ['a-c-id'], ACOUSTID_FINGERPRINT: ['fp'], GROUPING: ['not stored'], MYCUSTOM: ['not stored'],
  };
  const stored = Object.fromEntries(Object.entries(tags).filter(([k]) => k !== 'GROUPING' && k !== 'MYCUSTOM'));
  // TagLib lists the several values of one attribute last first; mutagen,
  // like tagweave, in file order.
  const taglibOrder = (map) => Object.fromEntries(Object.entries(map).map(([k, vs]) => [k, [...vs].reverse()]));
  // ffmpeg's WM/EncodingSettings, which TagLib passes over.
  const withoutOwnNames = (map) => Object.fromEntries(Object.entries(map).filter(([k]) => !k.includes('/')));

  it('reads what TagLib wrote, and TagLib and mutagen read what it wrote', { skip }, async (t) => {
    const byTaglib = tempCopy(t, 'asf/no-tags.wma');
    taglibWrite(byTaglib, tags);
    const ours = (await tw.readMetadata(byTaglib)).tags;
    assert.deepEqual(withoutOwnNames(ours), taglibOrder(taglibRead(byTaglib)));
    assert.deepEqual(mutagenView(fs.readFileSync(byTaglib)).tags['WM/ARTISTS'], ours.ARTISTS);

    const byUs = tempCopy(t, 'asf/no-tags.wma');
    await tw.writeMetadata(byUs, { tags });
    assert.deepEqual(taglibOrder(taglibRead(byUs)), stored);
    assert.deepEqual(withoutOwnNames((await tw.readMetadata(byUs)).tags), stored);
    // The attribute names are TagLib's: the two files hold the same ones
    // (TagLib's empty rating field aside).
    const names = (file) => Object.entries(mutagenView(fs.readFileSync(file)).tags)
      .filter(([, values]) => values.some((v) => v !== '')).map(([name]) => name).sort();
    assert.deepEqual(names(byUs), names(byTaglib));
    assert.equal(pcmMd5(byUs), pcmMd5(fixtureBytes('asf/no-tags.wma')));

    await tw.writeMetadata(byUs, { tags: { COMMENT: null, GENRE: [] } });
    const removed = { ...stored };
    delete removed.COMMENT;
    delete removed.GENRE;
    assert.deepEqual(taglibOrder(taglibRead(byUs)), removed);
  });
});
