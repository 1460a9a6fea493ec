'use strict';
// FLAC through all ten functions on files made by Debian's flac and
// metaflac, with independent proof after every write and clear: `flac -t`
// passes, ffmpeg decodes the same PCM, mutagen reads back every field and
// the cover. Writes run on temporary copies.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');

const tw = require('../../index.js');
const { fixtureBytes, images, tempCopy, tempDir } = require('./helpers/fixtures');
const { peakRss } = require('./helpers/peak-rss');
const { fullRecord, afterPatch } = require('./helpers/records');
const { PYTHON, ffmpegMissing, mutagenMissing, pcmMd5 } = require('./helpers/oracles');
const path = require('node:path');
const os = require('node:os');

const flacMissing = spawnSync('flac', ['--version'], { stdio: 'ignore' }).status === 0 ? null : 'flac is not installed';
const skip = ffmpegMissing || mutagenMissing || flacMissing || false;

const VENDOR = 'reference libFLAC 1.4.2 20221022';
const DUMP = path.join(__dirname, 'helpers', 'mutagen_vorbis_dump.py');
const PADDING = 1;
const SEEKTABLE = 3;
const VORBIS_COMMENT = 4;
const PICTURE = 6;

function withFile(bytes, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-flac-'));
  try {
    const file = path.join(dir, 'audio.flac');
    fs.writeFileSync(file, bytes);
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** What mutagen reads: { type, vendor, fields: [[name, value]], pictures, blocks: [[type, length]] }. */
const mutagen = (bytes) => withFile(bytes, (file) => JSON.parse(execFileSync(PYTHON, [DUMP, file], { encoding: 'utf8' })));

/** `flac -t` on the bytes: throws with flac's complaint when it fails. */
function flacTest(bytes) {
  withFile(bytes, (file) => {
    const r = spawnSync('flac', ['-t', '-s', '-w', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, `flac -t failed: ${r.stderr}`);
  });
}

/** PCM md5 and sample count ffmpeg decodes. */
function pcm(bytes) {
  return withFile(bytes, (file) => {
    const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 's16le', '-'], { maxBuffer: 1 << 26 });
    assert.equal(r.status, 0, `ffmpeg failed: ${r.stderr}`);
    return { md5: pcmMd5(bytes), samples: r.stdout.length / 2 };
  });
}

/** The block types and lengths at the start of a FLAC stream (after any ID3v2 tag). */
function blocks(buf) {
  assert.equal(buf.toString('latin1', 0, 4), 'fLaC', 'the stream begins with fLaC');
  const out = [];
  for (let at = 4; ;) {
    const type = buf[at] & 0x7f;
    const length = buf.readUIntBE(at + 1, 3);
    out.push([type, length]);
    if (buf[at] & 0x80) return out;
    at += 4 + length;
  }
}
const types = (buf) => blocks(buf).map(([type]) => type);

/** Proof that a written file is sound and holds its audio as before. */
function assertSound(out, original, label) {
  flacTest(out);
  assert.deepEqual(pcm(out), pcm(original), `${label}: decoded audio differs`);
}

const fields = (dump) => dump.fields.map(([k, v]) => `${k}=${v}`);

const fixtures = [
  {
    name: 'flac/metaflac-tags-cover.flac',
    record: {
      title: 'Tone', artists: ['Alice'], album: 'Fixture Album', year: 2001, genre: 'Rock',
      track: { no: 3, of: 12 }, albumArtists: ['The Band'], comment: 'fixture comment', disc: { no: 1, of: 2 },
      image: { data: images.jpeg, mimeType: 'image/jpeg', description: 'front' },
    },
    // Fields outside the record that every write keeps.
    kept: ['COMPOSER=Composer Name'],
  },
  { name: 'flac/id3v2-front.flac', record: { title: 'Behind ID3', artists: [], albumArtists: [] }, kept: [] },
  { name: 'flac/streaminfo-only.flac', record: {}, kept: [] },
];

describe('FLAC', { skip }, () => {
  for (const fx of fixtures) {
    describe(fx.name, () => {
      const original = fixtureBytes(fx.name);

      it('reads the record by path and by buffer', async (t) => {
        assert.deepEqual(await tw.readTags(tempCopy(t, fx.name)), fx.record);
        assert.deepEqual(await tw.readTagsFromBuffer(original), fx.record);
      });

      it('writes a full record that reads back whole, here and in mutagen', async (t) => {
        const out = await tw.writeTagsToBuffer(original, fullRecord);
        assert.deepEqual(await tw.readTagsFromBuffer(out), fullRecord);
        const file = tempCopy(t, fx.name);
        await tw.writeTags(file, fullRecord);
        assert.ok(fs.readFileSync(file).equals(out), 'writeTags and writeTagsToBuffer differ');
        assertSound(out, original, 'full write');

        const dump = mutagen(out);
        assert.equal(dump.type, 'FLAC');
        const vendor = fx.name.includes('streaminfo-only') ? '' : VENDOR;
        assert.equal(dump.vendor, vendor);
        const written = [
          'TITLE=Round Trip', 'ARTIST=Ann', 'ARTISTS=Ann, Ben', 'ALBUM=Album Ω', 'YEAR=2024', 'DATE=2024',
          'GENRE=Synthpop', 'TRACKNUMBER=3', 'TRACKTOTAL=12', 'ALBUMARTIST=Cat, Dan', 'COMMENT=a comment ✓',
          'DISCNUMBER=1', 'DISCTOTAL=2',
        ];
        const got = fields(dump);
        for (const f of [...written, ...fx.kept]) assert.ok(got.includes(f), `mutagen misses ${f} in ${got}`);
        if (vendor) assert.ok(got.includes(`ENCODER=${vendor}`), 'the vendor string is written as ENCODER');
        assert.equal(got.length, written.length + fx.kept.length + (vendor ? 1 : 0), `unexpected fields: ${got}`);
        assert.deepEqual(dump.pictures, [{
          type: 3, mime: 'image/png', desc: 'Front cover', width: 16, height: 16, depth: 24, colors: 0,
          data: images.png.toString('base64'),
        }]);
        // Writing the same record again changes nothing.
        assert.ok((await tw.writeTagsToBuffer(out, fullRecord)).equals(out), 'second write differs');
      });

      it('patches: only the fields given change', async () => {
        for (const patch of [{ title: 'Only Title' }, { genre: 'Jazz' }, { artists: [] }]) {
          const out = await tw.writeTagsToBuffer(original, patch);
          const expected = patch.artists ? afterPatch(fx.record, {}) : afterPatch(fx.record, patch);
          if (Object.keys(fx.record).length === 0 && patch.artists) {
            assert.deepEqual(await tw.readTagsFromBuffer(out), {}, JSON.stringify(patch));
          } else {
            assert.deepEqual(await tw.readTagsFromBuffer(out), expected, JSON.stringify(patch));
          }
          assertSound(out, original, JSON.stringify(patch));
          for (const f of fx.kept) assert.ok(fields(mutagen(out)).includes(f), `${f} lost`);
        }
      });

      it('clears: no VORBIS_COMMENT or PICTURE block is left', async (t) => {
        const out = await tw.clearTagsToBuffer(original);
        assert.deepEqual(await tw.readTagsFromBuffer(out), {});
        const left = types(out);
        assert.ok(!left.includes(VORBIS_COMMENT) && !left.includes(PICTURE), `blocks left: ${left}`);
        assert.equal(left.at(-1), PADDING, 'the metadata ends with a PADDING block');
        assertSound(out, original, 'clear');
        const dump = mutagen(out);
        assert.deepEqual([dump.fields, dump.pictures], [[], []]);

        const file = tempCopy(t, fx.name);
        await tw.clearTags(file);
        assert.ok(fs.readFileSync(file).equals(out), 'clearTags and clearTagsToBuffer differ');
        assert.ok((await tw.clearTagsToBuffer(out)).equals(out), 'second clear differs');
      });

      it('replaces the front cover, by path and by buffer alike', async (t) => {
        const had = fx.record.image ? fx.record.image.data : null;
        assert.deepEqual(await tw.readCoverImageFromBuffer(original), had);
        assert.deepEqual(await tw.readCoverImageFromFile(tempCopy(t, fx.name)), had);

        const out = await tw.writeCoverImageToBuffer(original, images.gif);
        assert.deepEqual(await tw.readCoverImageFromBuffer(out), images.gif);
        assert.deepEqual(await tw.readTagsFromBuffer(out),
          afterPatch(fx.record, { image: { data: images.gif, mimeType: 'image/gif' } }));
        const file = tempCopy(t, fx.name);
        await tw.writeCoverImageToFile(file, images.gif);
        assert.ok(fs.readFileSync(file).equals(out), 'writeCoverImageToFile and writeCoverImageToBuffer differ');
        assert.deepEqual(await tw.readCoverImageFromFile(file), images.gif);
        assertSound(out, original, 'cover');
        const pictures = mutagen(out).pictures;
        assert.equal(pictures.length, 1);
        assert.equal(pictures[0].data, images.gif.toString('base64'));
        assert.equal(pictures[0].type, 3);
      });
    });
  }

  it('rewrites lower-case field names under the table names, keeps an unchanged 03/12 and adds ENCODER', async () => {
    const original = fixtureBytes('flac/metaflac-tags-cover.flac');
    assert.deepEqual(fields(mutagen(original)).slice(0, 5),
      ['title=Tone', 'Artist=Alice', 'ALBUM=Fixture Album', 'DATE=2001', 'TRACKNUMBER=03/12']);
    const out = await tw.writeTagsToBuffer(original, {});
    const dump = mutagen(out);
    assert.equal(dump.vendor, VENDOR);
    assert.deepEqual(fields(dump), [
      'TITLE=Tone', 'ARTIST=Alice', 'ALBUM=Fixture Album', 'DATE=2001', 'TRACKNUMBER=03/12',
      'DISCNUMBER=1', 'DISCTOTAL=2', 'GENRE=Rock', 'ALBUMARTIST=The Band', 'COMMENT=fixture comment',
      'COMPOSER=Composer Name', `ENCODER=${VENDOR}`,
    ]);
    assertSound(out, original, 'normalising write');
  });

  it('reads artists from the ARTIST fields when there is no ARTISTS field', async () => {
    // streaminfo-only.flac with a VORBIS_COMMENT block put in after STREAMINFO.
    const original = fixtureBytes('flac/streaminfo-only.flac');
    const field = (text) => {
      const b = Buffer.from(text, 'utf8');
      const n = Buffer.alloc(4);
      n.writeUInt32LE(b.length);
      return Buffer.concat([n, b]);
    };
    const withArtists = (names) => {
      const count = Buffer.alloc(4);
      count.writeUInt32LE(names.length);
      const body = Buffer.concat([field('vendor'), count, ...names.map((a) => field(`ARTIST=${a}`))]);
      const header = Buffer.from([VORBIS_COMMENT | 0x80, 0, 0, 0]);
      header.writeUIntBE(body.length, 1, 3);
      const streamInfo = Buffer.from(original.subarray(4, 42));
      streamInfo[0] &= 0x7f;
      return Buffer.concat([original.subarray(0, 4), streamInfo, header, body, original.subarray(42)]);
    };
    for (const [names, artists] of [
      [['Alice'], ['Alice']],
      [['Alice', 'Earth, Wind & Fire'], ['Alice', 'Earth, Wind & Fire']],
    ]) {
      const bytes = withArtists(names);
      flacTest(bytes);
      assert.deepEqual((await tw.readTagsFromBuffer(bytes)).artists, artists, JSON.stringify(names));
    }
  });

  it('adds the final 1024-byte PADDING block once and keeps it on later saves', async () => {
    const original = fixtureBytes('flac/metaflac-tags-cover.flac');
    assert.deepEqual(types(original), [0, VORBIS_COMMENT, PICTURE, SEEKTABLE]);
    const first = await tw.writeTagsToBuffer(original, {});
    assert.deepEqual(types(first), [0, VORBIS_COMMENT, PICTURE, SEEKTABLE, PADDING]);
    assert.deepEqual(blocks(first).at(-1), [PADDING, 1024]);
    const again = await tw.writeTagsToBuffer(first, {});
    assert.ok(again.equals(first), 'a second save changed the file');
    // A bigger tag takes its room from the padding: the audio stays where it was.
    const bigger = await tw.writeTagsToBuffer(first, { comment: 'x'.repeat(300) });
    assert.equal(bigger.length, first.length);
    assert.deepEqual(types(bigger), [0, VORBIS_COMMENT, PICTURE, SEEKTABLE, PADDING]);
    assert.ok(blocks(bigger).at(-1)[1] < 1024);
    assertSound(bigger, original, 'bigger tag');
  });

  it('removes the leading ID3v2 tag on every save', async () => {
    const original = fixtureBytes('flac/id3v2-front.flac');
    assert.equal(original.toString('latin1', 0, 3), 'ID3');
    for (const out of [await tw.writeTagsToBuffer(original, { album: 'A' }), await tw.clearTagsToBuffer(original)]) {
      assert.equal(out.toString('latin1', 0, 4), 'fLaC');
      assertSound(out, original, 'ID3v2 removed');
    }
  });

  describe('bad input', () => {
    const original = fixtureBytes('flac/metaflac-tags-cover.flac');
    const damaged = (edit) => {
      const b = Buffer.from(original);
      edit(b);
      return b;
    };
    const commentAt = 4 + 38;
    const pictureAt = commentAt + 4 + original.readUIntBE(commentAt + 1, 3);
    // The image length field of the PICTURE block: after type, MIME, description and four numbers.
    const mimeLength = original.readUInt32BE(pictureAt + 8);
    const descLength = original.readUInt32BE(pictureAt + 12 + mimeLength);
    const imageLengthAt = pictureAt + 16 + mimeLength + descLength + 16;
    const cases = [
      ['a comment block length past the end', (b) => b.writeUIntBE(0xFFFFFF, commentAt + 1, 3)],
      ['a picture block length past the end', (b) => b.writeUIntBE(0xFFFFFF, pictureAt + 1, 3)],
      ['a picture length over 2^24', (b) => b.writeUInt32BE(2 ** 24 + 1, imageLengthAt)],
      ['a comment count larger than the block', (b) => b.writeUInt32LE(1e6, commentAt + 4 + 4 + VENDOR.length)],
      ['no STREAMINFO first', (b) => { b[4] = (b[4] & 0x80) | 2; }],
    ];
    for (const [label, edit] of cases) {
      it(`${label} fails every function with the read message`, async () => {
        const bytes = damaged(edit);
        await assert.rejects(tw.readTagsFromBuffer(bytes), { message: 'Failed to read audio file' });
        await assert.rejects(tw.writeTagsToBuffer(bytes, { title: 'x' }), { message: 'Failed to read audio file' });
        await assert.rejects(tw.clearTagsToBuffer(bytes), { message: 'Failed to read audio file' });
        await assert.rejects(tw.readCoverImageFromBuffer(bytes), { message: 'Failed to read audio file' });
      });
    }

    it('truncated anywhere in the metadata, no function crashes', async () => {
      const end = 4 + blocks(original).reduce((n, [, length]) => n + 4 + length, 0);
      for (let cut = 0; cut <= end + 8; cut += 7) {
        const bytes = original.subarray(0, cut);
        for (const call of [
          () => tw.readTagsFromBuffer(bytes), () => tw.writeTagsToBuffer(bytes, fullRecord),
          () => tw.clearTagsToBuffer(bytes), () => tw.writeCoverImageToBuffer(bytes, images.png),
        ]) {
          await call().then(() => {}, (err) => assert.ok(err instanceof Error && err.code === 'GenericFailure'));
        }
      }
    });
  });

  describe('large files and in-place saves', () => {
    // The tagged fixture with 64 MiB of zeros behind its audio (a sparse
    // file): a save held in memory would take more than the 32 MiB the bound
    // allows on top of the addon itself.
    function bigFlac(dir, name) {
      const file = path.join(dir, name);
      const original = fixtureBytes('flac/metaflac-tags-cover.flac');
      fs.writeFileSync(file, original);
      fs.truncateSync(file, original.length + 64 * 1024 * 1024);
      return file;
    }

    it('writes and clears a large file within 32 MiB beyond a read', (t) => {
      const dir = tempDir(t);
      const base = peakRss(bigFlac(dir, 'read.flac'), 'await tw.readTags(file)');
      const record = JSON.stringify({ title: 'Big', artists: ['A', 'B'] });
      for (const [name, code] of [
        ['write.flac', `await tw.writeTags(file, ${record})`], // the audio moves: no padding yet
        ['clear.flac', 'await tw.clearTags(file)'],
        ['cover.flac', `await tw.writeCoverImageToFile(file, require('fs').readFileSync(${
          JSON.stringify(path.join(__dirname, '..', 'fixtures', 'images', 'cover.png'))}))`],
      ]) {
        const file = bigFlac(dir, name);
        const rss = peakRss(file, code);
        assert.ok(rss - base < 32 * 1024 * 1024, `${code}: ${((rss - base) / 1048576).toFixed(1)} MiB beyond a read`);
        assert.equal(fs.statSync(file).size > 64 * 1024 * 1024, true);
      }
    });

    it('commits in place when the new blocks fit in the room, and moves the audio when not', async (t) => {
      const file = tempCopy(t, 'flac/metaflac-tags-cover.flac');
      await tw.writeTags(file, {}); // adds the 1024-byte padding: the audio moves
      const first = fs.statSync(file);
      await tw.writeTags(file, { title: 'A somewhat longer title', comment: 'c'.repeat(200) });
      const second = fs.statSync(file);
      assert.equal(second.ino, first.ino, 'the file was rewritten, not changed in place');
      assert.equal(second.size, first.size);
      assertSound(fs.readFileSync(file), fixtureBytes('flac/metaflac-tags-cover.flac'), 'in place');
      await tw.writeTags(file, { comment: 'c'.repeat(5000) }); // more than the padding holds
      assert.ok(fs.statSync(file).size > second.size);
      assertSound(fs.readFileSync(file), fixtureBytes('flac/metaflac-tags-cover.flac'), 'grown');
      assert.equal((await tw.readTags(file)).comment, 'c'.repeat(5000));
    });
  });
});
