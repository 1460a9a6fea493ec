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
const { fullRecord, afterPatch } = require('./helpers/records');
const { ffmpegMissing, mutagenMissing, pcmMd5 } = require('./helpers/oracles');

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

/** What mutagen reads: the attributes by name, each value as text (byte arrays as their length). */
function mutagenView(bytes) {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'audio.wma');
    fs.writeFileSync(file, bytes);
    const script = [
      'import sys, json, mutagen.asf',
      'f = mutagen.asf.ASF(sys.argv[1])',
      'out = {k: [len(v.value) if isinstance(v.value, bytes) else str(v) for v in vs] for k, vs in f.tags.items()}',
      'print(json.dumps({"tags": out, "length": f.info.length, "rate": f.info.sample_rate}))',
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
      assert.deepEqual(await tw.readTagsFromBuffer(original), fx.record);
      assert.deepEqual(await tw.readTags(tempCopy(t, fx.name)), fx.record);

      const written = await tw.writeTagsToBuffer(original, fullRecord);
      assert.deepEqual(await tw.readTagsFromBuffer(written), fullRecord);
      assertSizesRight(written);
      const file = tempCopy(t, fx.name);
      await tw.writeTags(file, fullRecord);
      assert.ok(fs.readFileSync(file).equals(written), 'writeTags and writeTagsToBuffer differ');
      assert.ok((await tw.writeTagsToBuffer(written, fullRecord)).equals(written), 'a second write differs');

      const patched = await tw.writeTagsToBuffer(original, { title: 'Patched' });
      assert.deepEqual(await tw.readTagsFromBuffer(patched), afterPatch(fx.record, { title: 'Patched' }));

      const cleared = await tw.clearTagsToBuffer(written);
      assert.deepEqual(await tw.readTagsFromBuffer(cleared), {});
      assertSizesRight(cleared);
      await tw.clearTags(file);
      assert.ok(fs.readFileSync(file).equals(cleared), 'clearTags and clearTagsToBuffer differ');

      const covered = await tw.writeCoverImageToBuffer(original, images.png);
      assert.ok((await tw.readCoverImageFromBuffer(covered)).equals(images.png));
      assertSizesRight(covered);
      await tw.writeCoverImageToFile(file, images.png);
      assert.ok((await tw.readCoverImageFromFile(file)).equals(images.png));
      assert.equal(await tw.readCoverImageFromBuffer(cleared), null);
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
