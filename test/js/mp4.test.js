'use strict';
// MP4 (AAC in M4A) through all ten functions, on every layout ffmpeg writes
// (moov after mdat, moov first, fragmented, no udta, 64-bit chunk offsets,
// an existing list with covers), with ffmpeg, ffprobe, AtomicParsley and
// mutagen as independent checks after every write and clear.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const tw = require('../../index.js');
const { fixtureBytes, images, tempCopy } = require('./helpers/fixtures');
const { fullRecord } = require('./helpers/records');
const { PYTHON, ffmpegMissing } = require('./helpers/oracles');
const { mp4OraclesMissing, mutagenMp4, assertSoundMp4 } = require('./helpers/mp4_oracles');
const { metaLayout, fragmentOffsets, find, coverTypes } = require('./helpers/mp4_atoms');

const skipOracles = ffmpegMissing || mp4OraclesMissing;
const plain = { artists: [], albumArtists: [] };
const fixtures = [
  { name: 'mp4/moov-after-mdat.m4a', record: plain },
  { name: 'mp4/faststart.m4a', record: plain },
  { name: 'mp4/fragmented.m4a', record: plain },
  { name: 'mp4/co64.m4a', record: plain },
  { name: 'mp4/no-udta.m4a', record: {} },
  {
    name: 'mp4/tags-cover.m4a',
    record: {
      title: 'Tagged Tone', artists: ['Alice', 'Bob'], album: 'Fixture Album', year: 2001, genre: 'Rock',
      track: { no: 3, of: 12 }, albumArtists: ['The Band'], comment: 'fixture comment', disc: { no: 1, of: 2 },
      // The first of its two covers; cover art has no description.
      image: { data: images.jpeg, mimeType: 'image/jpeg' },
    },
  },
];

// MP4 stores no picture description.
const { description, ...fullImage } = fullRecord.image;
const fullBack = { ...fullRecord, image: fullImage };
const b64 = (buf) => buf.toString('base64');
// [what, image, its covr data type]
const covers = [['JPEG', images.jpeg, 13], ['PNG', images.png, 14], ['GIF', images.gif, 12], ['BMP', images.bmp, 27]];

/** Oracles on a written file; the fragments' offsets must still point at their moof. */
function assertSound(out, original, what) {
  const fragments = fragmentOffsets(out);
  for (const { moof, base } of fragments.tfhd) assert.equal(base, moof, `${what}: tfhd base offset`);
  assert.deepEqual(fragments.tfra, fragments.moofs, `${what}: tfra moof offsets`);
  if (skipOracles) return null;
  return assertSoundMp4(assert, out, original, what);
}

for (const fx of fixtures) {
  describe(fx.name, () => {
    const original = fixtureBytes(fx.name);

    it('reads the same record by path and by buffer', async (t) => {
      assert.deepEqual(await tw.readTagsFromBuffer(original), fx.record);
      assert.deepEqual(await tw.readTags(tempCopy(t, fx.name)), fx.record);
      assert.deepEqual(await tw.readCoverImageFromFile(tempCopy(t, fx.name)), fx.record.image ? fx.record.image.data : null);
    });

    it('writes a full record that every reader reads back', async (t) => {
      const out = await tw.writeTagsToBuffer(original, fullRecord);
      assert.deepEqual(await tw.readTagsFromBuffer(out), fullBack);
      const file = tempCopy(t, fx.name);
      await tw.writeTags(file, fullRecord);
      assert.ok(fs.readFileSync(file).equals(out), 'writeTags and writeTagsToBuffer differ');
      assert.ok((await tw.writeTagsToBuffer(out, fullRecord)).equals(out), 'a second write differs');

      const m = assertSound(out, original, 'full write');
      if (!m) return;
      const expected = {
        '©nam': ['Round Trip'], '©ART': ['Ann'], '©alb': ['Album Ω'], '©day': ['2024'], '©gen': ['Synthpop'],
        trkn: [[3, 12]], disk: [[1, 2]], aART: ['Cat, Dan'], '©cmt': ['a comment ✓'],
        '----:com.apple.iTunes:ARTISTS': [{ freeform: 'Ann, Ben', dataformat: 1 }],
        covr: [{ cover: b64(images.png), format: 'png' }],
      };
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(m.tags[key], value, key);
      if (fx.name.endsWith('tags-cover.m4a')) {
        // Items outside the record stay: ffmpeg's encoder, the flag and the tempo.
        assert.equal(m.tags.cpil, true);
        assert.deepEqual(m.tags.tmpo, [120]);
        assert.ok(m.tags['©too']);
      }
    });

    it('clears the list and keeps udta, meta and hdlr', async (t) => {
      const out = await tw.clearTagsToBuffer(original);
      assert.deepEqual(await tw.readTagsFromBuffer(out), {});
      const file = tempCopy(t, fx.name);
      await tw.clearTags(file);
      assert.ok(fs.readFileSync(file).equals(out), 'clearTags and clearTagsToBuffer differ');
      assert.ok((await tw.clearTagsToBuffer(out)).equals(out), 'a second clear differs');
      const layout = metaLayout(out);
      if (fx.name.endsWith('no-udta.m4a')) {
        assert.equal(find(out, 'moov', 'udta'), undefined, 'a udta was created for nothing');
      } else {
        assert.equal(layout[0], 'hdlr:33');
        assert.ok(!layout.some((a) => a.startsWith('ilst')), `list left: ${layout}`);
      }
      const m = assertSound(out, original, 'clear');
      if (m) assert.ok(m.tags === null || Object.keys(m.tags).length === 0, JSON.stringify(m.tags));
    });

    it('replaces the cover with each allowed type, leaving exactly one', async (t) => {
      for (const [what, image, type] of covers) {
        const out = await tw.writeCoverImageToBuffer(original, image);
        assert.deepEqual(await tw.readCoverImageFromBuffer(out), image, what);
        const file = tempCopy(t, fx.name);
        await tw.writeCoverImageToFile(file, image);
        assert.ok(fs.readFileSync(file).equals(out), `${what}: file and buffer forms differ`);
        assert.deepEqual(coverTypes(out), [type], what);
        const m = assertSound(out, original, `${what} cover`);
        // mutagen names only the JPEG and PNG types (and calls the others JPEG).
        if (m) assert.deepEqual(m.tags.covr.map((c) => c.cover), [b64(image)], what);
      }
    });

    it('fails on a TIFF cover and leaves the file as it was', async (t) => {
      const message = 'Failed to write audio to buffer: Mp4: Attempted to write an unsupported picture format';
      await assert.rejects(tw.writeTagsToBuffer(original, { title: 'x', image: { data: images.tiff } }), { message });
      await assert.rejects(tw.writeCoverImageToBuffer(original, images.tiff),
        { message: `Failed to write cover image to buffer: ${message}` });
      const file = tempCopy(t, fx.name);
      await assert.rejects(tw.writeTags(file, { title: 'x', image: { data: images.tiff } }), { message });
      await assert.rejects(tw.writeCoverImageToFile(file, images.tiff));
      assert.ok(fs.readFileSync(file).equals(original), 'the file changed');
    });

    it('drops a track number of 70000 and keeps the total', async () => {
      const out = await tw.writeTagsToBuffer(original, { track: { no: 70000, of: 5 }, disc: { no: 65535 } });
      const back = await tw.readTagsFromBuffer(out);
      assert.deepEqual(back.track, { of: 5 });
      assert.equal(back.disc.no, 65535);
      const m = assertSound(out, original, 'track 70000');
      if (m) assert.deepEqual(m.tags.trkn, [[0, 5]]);
    });
  });
}

describe('free atoms around the list', () => {
  // From a file whose list has no free atom beside it, titles of other
  // lengths shrink the list by exactly 40 - n bytes.
  const start = async (name) => tw.writeTagsToBuffer(fixtureBytes(name), { title: 'A'.repeat(40) });

  for (const name of ['mp4/faststart.m4a', 'mp4/moov-after-mdat.m4a']) {
    it(`${name}: 1 to 7 bytes shorter adds 1024 bytes of padding; 8 or more is written in place`, async (t) => {
      const before = await start(name);
      const [hdlr, ilst] = metaLayout(before);
      assert.deepEqual([hdlr, ilst.split(':')[0], metaLayout(before).length], ['hdlr:33', 'ilst', 2]);
      const size = Number(ilst.split(':')[1]);
      const cases = [
        [36, [`ilst:${size - 4}`, 'free:1024'], 1020],
        [33, [`ilst:${size - 7}`, 'free:1024'], 1017],
        [32, [`ilst:${size - 8}`, 'free:8'], 0],
        [20, [`ilst:${size - 20}`, 'free:20'], 0],
        [0, [`ilst:${size - 40}`, 'free:40'], 0],
      ];
      for (const [length, layout, growth] of cases) {
        const out = await tw.writeTagsToBuffer(before, { title: 'A'.repeat(length) });
        assert.deepEqual(metaLayout(out), ['hdlr:33', ...layout], `title of ${length}`);
        assert.equal(out.length - before.length, growth, `title of ${length}`);
        if (growth === 0) {
          // In place: only the run of the list and its free atom differs.
          const ilstAt = find(before, 'moov', 'udta', 'meta', 'ilst').offset;
          assert.ok(out.subarray(0, ilstAt).equals(before.subarray(0, ilstAt)), 'bytes before the list moved');
          assert.ok(out.subarray(ilstAt + size).equals(before.subarray(ilstAt + size)), 'bytes after the list moved');
        }
        assertSound(out, before, `title of ${length}`);
        if (growth === 0) {
          // A path whose list fits is committed in place: the same file, not a renamed copy.
          const file = tempCopy(t, name, before);
          const inode = fs.statSync(file).ino;
          await tw.writeTags(file, { title: 'A'.repeat(length) });
          assert.equal(fs.statSync(file).ino, inode, `title of ${length}: the file was replaced`);
          assert.ok(fs.readFileSync(file).equals(out), `title of ${length}: path and buffer forms differ`);
        }
        // The free atom is room for the next write: growing back fills it.
        const again = await tw.writeTagsToBuffer(out, { title: 'A'.repeat(length + 4) });
        if (layout[1] !== 'free:8') assert.equal(again.length, out.length, `title of ${length} grown back`);
      }
    });
  }
});

describe('MP4 artists', () => {
  it('come from ©ART when the list has no ARTISTS atom', { skip: skipOracles ?? false }, async (t) => {
    const file = tempCopy(t, 'mp4/faststart.m4a');
    execFileSync(PYTHON, ['-c', `import sys
from mutagen.mp4 import MP4
f = MP4(sys.argv[1]); f['\\xa9ART'] = ['Alice', 'Bob']; f.save()`, file]);
    assert.deepEqual((await tw.readTags(file)).artists, ['Alice', 'Bob']);
  });
});

describe('MP4 input that is cut or broken', () => {
  it('never crashes on any truncation of any fixture', async () => {
    for (const { name } of fixtures) {
      const bytes = fixtureBytes(name);
      for (let n = 0; n < bytes.length; n += 7) {
        const cut = bytes.subarray(0, n);
        await tw.readTagsFromBuffer(cut).catch((e) => assert.equal(e.message, 'Failed to read audio file'));
        await tw.writeTagsToBuffer(cut, { title: 'T' })
          .catch((e) => assert.match(e.message, /^Failed to (read audio file$|write audio to buffer: )/));
      }
    }
  });

  it('a cut moov fails the read with the fixed message', async () => {
    const bytes = fixtureBytes('mp4/faststart.m4a');
    const moov = find(bytes, 'moov');
    await assert.rejects(tw.readTagsFromBuffer(bytes.subarray(0, moov.offset + moov.size - 1)),
      { message: 'Failed to read audio file' });
  });
});
