'use strict';
// Files as other programs wrote them, and files that are no audio at all.
// The artist of a tag without a TXXX "ARTISTS" frame is its TPE1 (each value
// one entry, never split at commas); the cover is the first front cover, else
// the first picture of type 0, and writing a cover replaces exactly that; a
// file is audio only when its frames say so. Every check puts the independent
// readers' verdicts (mutagen, ffprobe) next to ours.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { root, fixtures, nonAudio, fixtureBytes, images, tempCopy } = require('./helpers/fixtures');
const {
  ffmpegMissing, mutagenMissing, mutagenRead, framesByKey, ffprobe, mutagenFileType,
} = require('./helpers/oracles');

const skip = ffmpegMissing || mutagenMissing || false;
const b64 = (buf) => buf.toString('base64');

/** The fixtures whose ID3v2 tag mutagen reads, each with mutagen's dump. */
const id3v2Fixtures = skip ? [] : fixtures
  .map((fx) => ({ ...fx, dump: mutagenRead(fixtureBytes(fx.name)) }))
  .filter((fx) => fx.dump.id3 !== null);

describe('the artist of a tag other programs wrote', { skip }, () => {
  for (const fx of id3v2Fixtures) {
    it(`${fx.name}: ours next to mutagen's and ffprobe's`, async (t) => {
      const bytes = fixtureBytes(fx.name);
      const ours = (await tw.readTagsFromBuffer(bytes)).artists;
      const artistsFrame = framesByKey(fx.dump, 'TXXX:ARTISTS');
      const tpe1 = framesByKey(fx.dump, 'TPE1').flatMap((f) => f.text);
      if (artistsFrame.length > 0) {
        // A TXXX "ARTISTS" frame decides and is a comma list.
        const list = artistsFrame.flatMap((f) => f.text).flatMap((t) => t.split(',')).map((t) => t.trim());
        assert.deepEqual(ours, list);
      } else {
        assert.deepEqual(ours, tpe1.map((t) => t.trim()).filter((t) => t !== ''), 'mutagen\'s TPE1 values');
      }
      const probed = ffprobe(bytes);
      if (tpe1.length > 0) {
        assert.equal(probed.artist.trim(), tpe1[0].trim(), 'ffprobe\'s artist is the first TPE1 value');
        if (artistsFrame.length === 0) assert.equal(ours[0], probed.artist.trim());
      }
      assert.deepEqual((await tw.readTags(tempCopy(t, fx.name, bytes))).artists, ours, 'path and buffer agree');
    });
  }

  it('a write of another field keeps the artist, and a written list reads back as the list', async (t) => {
    const file = tempCopy(t, 'mpeg/ffmpeg-artist.mp3');
    await tw.writeTags(file, { album: 'New Album' });
    assert.deepEqual((await tw.readTags(file)).artists, ['Earth, Wind & Fire']);
    assert.deepEqual(framesByKey(mutagenRead(file), 'TPE1').map((f) => f.text), [['Earth, Wind & Fire']]);

    await tw.writeTags(file, { artists: ['Ann', 'Ben'] });
    assert.deepEqual((await tw.readTags(file)).artists, ['Ann', 'Ben']);
    const dump = mutagenRead(file);
    assert.deepEqual(framesByKey(dump, 'TPE1').map((f) => f.text), [['Ann']]);
    assert.deepEqual(framesByKey(dump, 'TXXX:ARTISTS').map((f) => f.text), [['Ann, Ben']]);
  });
});

/** The APIC frames of a mutagen dump as (type, mime, desc, data). */
const pictures = (dump) => (dump.id3 ? dump.id3.frames : [])
  .filter((f) => f.id === 'APIC')
  .map((f) => ({ type: f.type, mime: f.mime, desc: f.desc, data: f.data }));

/** The index of the picture that is the cover: first type 3, else first type 0; -1 for none. */
function coverIndex(list) {
  const front = list.findIndex((p) => p.type === 3);
  return front >= 0 ? front : list.findIndex((p) => p.type === 0);
}

describe('the cover of every ID3v2 fixture: read, write, read again', { skip }, () => {
  for (const fx of id3v2Fixtures) {
    it(`${fx.name}`, async (t) => {
      const before = pictures(fx.dump);
      const at = coverIndex(before);
      const file = tempCopy(t, fx.name);

      const read = await tw.readCoverImageFromFile(file);
      const record = await tw.readTags(file);
      if (at < 0) {
        assert.equal(read, null);
        assert.equal(record.image, undefined);
      } else {
        assert.equal(b64(read), before[at].data, `picture ${at} of mutagen's list is the cover`);
        assert.equal(b64(record.image.data), before[at].data);
      }

      await tw.writeCoverImageToFile(file, images.png);
      // The front covers go, or with none the one type-0 picture read as the
      // cover; the new front cover comes first, the rest keep their order.
      const replaced = (p, i) => (before[at] && before[at].type === 3 ? p.type === 3 : i === at);
      const expected = [{ type: 3, mime: 'image/png', desc: '', data: b64(images.png) },
        ...before.filter((p, i) => !replaced(p, i))];
      assert.deepEqual(pictures(mutagenRead(file)), expected, 'mutagen\'s APIC frames after the write');
      assert.equal(ffprobe(file).audio, true);

      const again = await tw.readCoverImageFromFile(file);
      assert.ok(again.equals(images.png));
      assert.equal((await tw.readTags(file)).image.mimeType, 'image/png');

      // A second write replaces only the cover it wrote.
      await tw.writeCoverImageToFile(file, images.jpeg);
      assert.deepEqual(pictures(mutagenRead(file)),
        [{ type: 3, mime: 'image/jpeg', desc: '', data: b64(images.jpeg) }, ...expected.slice(1)]);
    });
  }

  it('the buffer functions follow the same rule', async () => {
    const bytes = fixtureBytes('mpeg/lame-artist-picture.mp3');
    const read = await tw.readCoverImageFromBuffer(bytes);
    assert.ok(read.equals(images.jpeg), 'lame\'s type-0 picture');
    const written = await tw.writeCoverImageToBuffer(bytes, images.gif);
    assert.deepEqual(pictures(mutagenRead(written)), [{ type: 3, mime: 'image/gif', desc: '', data: b64(images.gif) }]);
    const back = await tw.readTagsFromBuffer(written);
    assert.ok(back.image.data.equals(images.gif));
    assert.deepEqual(back.artists, ['Lame Artist']);
  });
});

const NOT_AUDIO = 'Failed to read audio file';
const COVER_NOT_AUDIO = `Failed to write cover image to buffer: ${NOT_AUDIO}`;
/** The ten functions, each with the message it rejects a file of no known type with. */
const tenFunctions = {
  readTags: [(p) => tw.readTags(p), NOT_AUDIO],
  writeTags: [(p) => tw.writeTags(p, { album: 'Album' }), NOT_AUDIO],
  clearTags: [(p) => tw.clearTags(p), NOT_AUDIO],
  readCoverImageFromFile: [(p) => tw.readCoverImageFromFile(p), NOT_AUDIO],
  writeCoverImageToFile: [(p) => tw.writeCoverImageToFile(p, images.png), COVER_NOT_AUDIO],
  readTagsFromBuffer: [(b) => tw.readTagsFromBuffer(b), NOT_AUDIO],
  writeTagsToBuffer: [(b) => tw.writeTagsToBuffer(b, { album: 'Album' }), NOT_AUDIO],
  clearTagsToBuffer: [(b) => tw.clearTagsToBuffer(b), NOT_AUDIO],
  readCoverImageFromBuffer: [(b) => tw.readCoverImageFromBuffer(b), NOT_AUDIO],
  writeCoverImageToBuffer: [(b) => tw.writeCoverImageToBuffer(b, images.png), COVER_NOT_AUDIO],
};

describe('files that are no audio', { skip }, () => {
  for (const { name, oldRuleSaw } of nonAudio) {
    it(`${name}${oldRuleSaw ? ` (a bare frame-sync test saw ${oldRuleSaw})` : ''}: every function rejects it and leaves it alone`,
      async (t) => {
        const original = fixtureBytes(name);
        // The independent readers find no audio in it either.
        assert.equal(mutagenFileType(path.join(root, name)), null, 'mutagen opens it as audio');
        const probed = ffprobe(original);
        assert.ok(probed === null || !probed.audio, `ffprobe finds an audio stream in ${probed && probed.format}`);

        for (const [fn, [call, message]] of Object.entries(tenFunctions)) {
          const onPath = fn.endsWith('File') || !fn.includes('Buffer');
          const file = tempCopy(t, name, original);
          const buffer = Buffer.from(original);
          await assert.rejects(call(onPath ? file : buffer), (err) => {
            assert.equal(err.message, message, fn);
            assert.equal(err.code, 'GenericFailure', fn);
            return true;
          }, fn);
          assert.ok(fs.readFileSync(file).equals(original), `${fn} changed the file`);
          assert.ok(buffer.equals(original), `${fn} changed the buffer`);
        }
      });
  }
});

describe('every MPEG and ADTS fixture is still audio', { skip }, () => {
  for (const fx of fixtures.filter((f) => f.type === 'Mpeg' || f.type === 'Aac')) {
    it(`${fx.name} is ${fx.type}, as mutagen and ffprobe say`, async () => {
      const bytes = fixtureBytes(fx.name);
      const probed = ffprobe(bytes);
      assert.equal(probed.format, fx.type === 'Mpeg' ? 'mp3' : 'aac');
      assert.equal(probed.audio, true);
      // mutagen weighs the name too, so it is asked about the named file; it
      // takes an ADTS file behind an ID3v2 tag for MP3 and fails to sync.
      const kind = mutagenFileType(path.join(root, fx.name));
      if (fx.type === 'Mpeg' || kind !== null) assert.equal(kind, fx.type === 'Mpeg' ? 'MP3' : 'AAC');
      await tw.readTagsFromBuffer(bytes);
      const rewritten = await tw.writeTagsToBuffer(bytes, { title: 'Still audio' });
      assert.equal((await tw.readTagsFromBuffer(rewritten)).title, 'Still audio');
    });
  }
});

describe('frames found at the edge of the search window', { skip }, () => {
  const mp3 = fixtureBytes('mpeg/no-tags.mp3');
  const aac = fixtureBytes('aac/no-tags.aac');
  /** An ID3v2.4 tag of `size` bytes of padding after its header. */
  const id3v2 = (size) => Buffer.concat([Buffer.from([0x49, 0x44, 0x33, 4, 0, 0,
    (size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f]), Buffer.alloc(size)]);
  const cases = [
    ['lame frames at byte 1022', Buffer.concat([Buffer.alloc(1022), mp3]), true],
    ['ADTS frames at byte 1022', Buffer.concat([Buffer.alloc(1022), aac]), true],
    ['an ID3v2 tag, then lame frames 1022 bytes after it', Buffer.concat([id3v2(100), Buffer.alloc(1022), mp3]), true],
    ['lame frames at byte 1023', Buffer.concat([Buffer.alloc(1023), mp3]), false],
    ['an ID3v2 tag, then lame frames 1023 bytes after it', Buffer.concat([id3v2(100), Buffer.alloc(1023), mp3]), false],
  ];
  for (const [name, bytes, audio] of cases) {
    it(`${name}: ${audio ? 'audio' : 'no audio'}`, async () => {
      if (!audio) {
        await assert.rejects(tw.readTagsFromBuffer(bytes), { message: NOT_AUDIO });
        await assert.rejects(tw.writeTagsToBuffer(bytes, { title: 'T' }), { message: NOT_AUDIO });
        return;
      }
      const written = await tw.writeTagsToBuffer(bytes, { title: 'Edge' });
      assert.equal((await tw.readTagsFromBuffer(written)).title, 'Edge');
      assert.equal(ffprobe(written).audio, true);
    });
  }
});
