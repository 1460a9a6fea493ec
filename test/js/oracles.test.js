'use strict';
// Independent proof of every write and clear: ffmpeg decodes the same PCM as
// before, and mutagen reads back exactly the frames we meant to leave: the
// ones we wrote, and every other frame of the original as it was.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const tw = require('../../index.js');
const { fixtures, fixtureBytes, images, tempCopy, layout } = require('./helpers/fixtures');
const { fullRecord } = require('./helpers/records');
const { ffmpegMissing, mutagenMissing, pcmMd5, mutagenRead, id3v24Layout } = require('./helpers/oracles');

const skip = ffmpegMissing || mutagenMissing || false;

const b64 = (buf) => buf.toString('base64');

/** The frames a full-record write puts in, as mutagen reports them. */
const fullFrames = [
  { id: 'TIT2', key: 'TIT2', text: ['Round Trip'] },
  { id: 'TPE1', key: 'TPE1', text: ['Ann'] },
  { id: 'TXXX', key: 'TXXX:ARTISTS', desc: 'ARTISTS', text: ['Ann, Ben'] },
  { id: 'TALB', key: 'TALB', text: ['Album Ω'] },
  { id: 'TDRC', key: 'TDRC', text: ['2024'] },
  { id: 'TCON', key: 'TCON', text: ['Synthpop'] },
  { id: 'TRCK', key: 'TRCK', text: ['3/12'] },
  { id: 'TPOS', key: 'TPOS', text: ['1/2'] },
  { id: 'TPE2', key: 'TPE2', text: ['Cat, Dan'] },
  { id: 'COMM', key: 'COMM::XXX', lang: 'XXX', desc: '', text: ['a comment ✓'] },
  {
    id: 'APIC', key: 'APIC:Front cover', mime: 'image/png', type: 3, desc: 'Front cover',
    data: b64(fullRecord.image.data),
  },
];
const recordIds = new Set(['TIT2', 'TPE1', 'TALB', 'TDRC', 'TCON', 'TRCK', 'TPOS', 'TPE2', 'COMM']);
const isFrontCover = (f) => f.id === 'APIC' && f.type === 3;

/**
 * A test that matches the pictures a cover write replaces in a tag as mutagen
 * lists it: every front cover, or, with none, the first picture of type 0.
 */
function coverOf(dump) {
  const frames = dump.id3 ? dump.id3.frames : [];
  if (frames.some(isFrontCover)) return isFrontCover;
  const other = frames.find((f) => f.id === 'APIC' && f.type === 0);
  return (f) => f === other;
}

/**
 * A frame of the original as our save writes it back: ID3v2.3 TYER becomes
 * TDRC, a TCON genre reference its name, COMM loses its language and
 * description; the text encoding is not compared (we write UTF-8).
 */
function asWrittenBack(frame) {
  const f = { ...frame };
  delete f.encoding;
  if (f.id === 'TYER') Object.assign(f, { id: 'TDRC', key: 'TDRC' });
  if (f.id === 'TCON') f.text = f.text.map((v) => (v === '(17)' ? 'Rock' : v));
  if (f.id === 'COMM') Object.assign(f, { key: 'COMM::XXX', lang: 'XXX', desc: '' });
  return f;
}

// What the oracles say of the committed fixtures, asked once each.
const originals = new Map();
function oracleOf(original) {
  if (!originals.has(original)) originals.set(original, { pcm: pcmMd5(original), tags: mutagenRead(original) });
  return originals.get(original);
}

const sorted = (frames) => frames.map((f) => JSON.stringify(f, Object.keys(f).sort())).sort();

/** The bytes of the ID3v2 tag at the start of `file`, footer included; 0 without one. */
function leadingTagLength(file) {
  if (file.length < 10 || file.toString('latin1', 0, 3) !== 'ID3') return 0;
  const size = ((file[6] & 0x7f) << 21) | ((file[7] & 0x7f) << 14) | ((file[8] & 0x7f) << 7) | (file[9] & 0x7f);
  const footer = file[3] === 4 && file[5] & 0x10 && file.toString('latin1', 10 + size, 13 + size) === '3DI';
  return Math.min(10 + size + (footer ? 10 : 0), file.length);
}

/**
 * The padding of a new tag of `framesLength` bytes of frames written over
 * `original`: the old tag's room when the frames fit in it and at most 64 KiB
 * of it is left over (none of the fixtures has more padding than that), else
 * the usual 1024 bytes.
 */
function expectedPadding(original, framesLength) {
  const room = leadingTagLength(original);
  const left = room - 10 - framesLength;
  return room > 0 && left >= 0 && left <= 65536 ? left : 1024;
}

/**
 * Checks a written file with ffmpeg and mutagen: same PCM as `original`; an
 * ID3v2.4 tag whose padding fills the old tag's room or is 1024 bytes, UTF-8 text, holding the frames of
 * the original that `removed(frame, originalDump)` does not match, plus `added`; APEv2 items and
 * ID3v1 bytes as in the original.
 */
function assertWritten(file, original, removed, added) {
  const out = fs.readFileSync(file);
  const { pcm, tags: was } = oracleOf(original);
  assert.equal(pcmMd5(out), pcm, 'the decoded audio changed');

  const got = mutagenRead(out);
  assert.ok(got.id3, 'mutagen finds no ID3v2 tag');
  assert.deepEqual(got.id3.version, [2, 4, 0]);
  assert.deepEqual([...out.subarray(3, 6)], [4, 0, 0], 'version bytes and flags');
  const { framesLength, paddingLength, sizeField } = id3v24Layout(out);
  const padding = expectedPadding(original, framesLength);
  assert.equal(paddingLength, padding, 'padding');
  assert.equal(sizeField, framesLength + padding, 'header size is frames + padding');
  assert.equal(got.id3.size, 10 + framesLength + padding, 'mutagen sees another tag size');

  for (const f of got.id3.frames) {
    if ('encoding' in f) assert.equal(f.encoding, 3, `${f.key} is not UTF-8`);
  }
  const kept = (was.id3 ? was.id3.frames : []).filter((f) => !removed(f, was)).map(asWrittenBack);
  assert.deepEqual(sorted(got.id3.frames.map(asWrittenBack)), sorted([...kept, ...added]));

  assert.deepEqual(got.ape, was.ape, 'APEv2 items changed');
  assert.ok(layout(out).id3v1.equals(layout(original).id3v1), 'ID3v1 bytes changed');
}

for (const fx of fixtures) {
  describe(`${fx.name} checked by ffmpeg and mutagen`, { skip }, () => {
    const original = fixtureBytes(fx.name);

    it('a full write stores every field', async (t) => {
      const file = tempCopy(t, fx.name);
      await tw.writeTags(file, fullRecord);
      assertWritten(file, original,
        (f, was) => recordIds.has(f.id) || f.id === 'TYER' || f.key === 'TXXX:ARTISTS' || coverOf(was)(f),
        fullFrames);
    });

    it('a title write changes the title frame alone', async (t) => {
      const file = tempCopy(t, fx.name);
      await tw.writeTags(file, { title: 'Only Title' });
      assertWritten(file, original, (f) => f.id === 'TIT2',
        [{ id: 'TIT2', key: 'TIT2', text: ['Only Title'] }]);
    });

    it('a cover write stores WebP bytes as image/jpeg', async (t) => {
      const file = tempCopy(t, fx.name);
      await tw.writeCoverImageToFile(file, images.webp);
      assertWritten(file, original, (f, was) => coverOf(was)(f),
        [{ id: 'APIC', key: 'APIC:', mime: 'image/jpeg', type: 3, desc: '', data: b64(images.webp) }]);
    });

    it('a clear removes the ID3v2 tag and keeps the audio, APEv2 and ID3v1', async (t) => {
      const file = tempCopy(t, fx.name);
      await tw.clearTags(file);
      const out = fs.readFileSync(file);
      const { pcm, tags: was } = oracleOf(original);
      assert.equal(pcmMd5(out), pcm, 'the decoded audio changed');
      const got = mutagenRead(out);
      assert.equal(got.id3, null, 'mutagen still finds an ID3v2 tag');
      assert.deepEqual(got.ape, was.ape, 'APEv2 items changed');
      assert.ok(layout(out).id3v1.equals(layout(original).id3v1), 'ID3v1 bytes changed');
    });
  });
}
