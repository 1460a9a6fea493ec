'use strict';
// The four whole-tag functions on every audio fixture: path and Buffer forms
// agree byte for byte, a patch changes the keys it names and nothing else,
// pictures are listed with or without their bytes, and bad patches fail at
// the call naming the key.
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const tagweave = require('../../index.js');
const { root, images, tempCopy } = require('./helpers/fixtures.js');

const audioExtensions = /\.(mp3|aac|flac|ogg|opus|spx|m4a|wav|aiff|aifc|ape|mpc|wv|tta|dsf|dff|mka|webm)$/;
const audioFixtures = fs.readdirSync(root, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .flatMap((dir) => fs.readdirSync(path.join(root, dir.name)).map((name) => `${dir.name}/${name}`))
  .filter((name) => audioExtensions.test(name))
  .sort();

const readFixture = (name) => fs.readFileSync(path.join(root, name));

describe('readMetadata', () => {
  test('path and Buffer forms read the same on every fixture, and the ten functions agree on the tag', async () => {
    for (const name of audioFixtures) {
      const fromPath = await tagweave.readMetadata(path.join(root, name));
      const fromBuffer = await tagweave.readMetadataFromBuffer(readFixture(name));
      assert.deepEqual(fromPath, fromBuffer, name);
      assert.equal(typeof fromPath.audio.container, 'string', name);
      const record = await tagweave.readTags(path.join(root, name));
      if (record.title !== undefined) assert.deepEqual(fromPath.tags.TITLE?.[0], record.title, name);
      if (record.image) {
        const cover = fromPath.pictures.find((p) => p.data.equals(record.image.data));
        assert.ok(cover, `${name}: the record's cover is one of the pictures`);
      }
    }
  });

  test('pictureData: false lists every picture with its size and no bytes', async () => {
    for (const name of audioFixtures) {
      const full = await tagweave.readMetadataFromBuffer(readFixture(name));
      const listed = await tagweave.readMetadataFromBuffer(readFixture(name), { pictureData: false });
      assert.deepEqual(listed.tags, full.tags, name);
      assert.deepEqual(listed.pictures, full.pictures.map(({ data, ...rest }) => ({ ...rest, size: data.length })), name);
    }
  });

  test('a tag of many fields reads under the property keys, values as lists', async () => {
    const m = await tagweave.readMetadata(path.join(root, 'mpeg/id3v24.mp3'));
    assert.deepEqual(m.tags.TRACKNUMBER, ['3/12']);
    assert.deepEqual(m.tags.ARTISTS, ['Alice, Bob']);
    assert.equal(m.type, 'Mpeg');
    const flac = await tagweave.readMetadata(path.join(root, 'flac/metaflac-tags-cover.flac'));
    assert.deepEqual(flac.pictures.map((p) => [p.type, p.mimeType, p.description]), [[3, 'image/jpeg', 'front']]);
    // The vendor string is no ENCODER field.
    const ogg = await tagweave.readMetadata(path.join(root, 'ogg/no-fields.ogg'));
    assert.deepEqual(ogg.tags, {});
  });

  test('objects keep their key order, and a tag of more values than one call takes reads whole', async () => {
    const m = await tagweave.readMetadata(path.join(root, 'flac/metaflac-tags-cover.flac'));
    assert.deepEqual(Object.keys(m), ['type', 'tags', 'pictures', 'audio']);
    assert.deepEqual(Object.keys(m.pictures[0]), ['type', 'mimeType', 'description', 'data', 'size']);
    assert.deepEqual(Object.keys(m.audio).slice(0, 3), ['container', 'codec', 'lossless']);
    // 120 keys of two values each: more names and values than the one-call
    // maker takes, so the object is built key by key; the same as fewer would give.
    const tags = Object.fromEntries(Array.from({ length: 120 }, (_, i) => [`KEY${String(i).padStart(3, '0')}`, [`a${i}`, `b${i}`]]));
    const written = await tagweave.writeMetadataToBuffer(readFixture('flac/metaflac-tags-cover.flac'), { tags });
    const many = await tagweave.readMetadataFromBuffer(written);
    for (const [key, values] of Object.entries(tags)) assert.deepEqual(many.tags[key], values, key);
    const few = await tagweave.readMetadataFromBuffer(await tagweave.writeMetadataToBuffer(written, {
      tags: Object.fromEntries(Object.keys(tags).slice(3).map((key) => [key, null])),
    }));
    assert.deepEqual(Object.keys(few.tags).filter((key) => key.startsWith('KEY')), ['KEY000', 'KEY001', 'KEY002']);
    assert.deepEqual(Object.keys(many.tags).filter((key) => key.startsWith('KEY')).slice(0, 3), ['KEY000', 'KEY001', 'KEY002']);
  });

  test('the read fails as readTags fails', async () => {
    await assert.rejects(tagweave.readMetadata('/nonexistent/song.mp3'), (e) => e.message.startsWith('Failed to open file: '));
    for (const bytes of [Buffer.from('no audio at all'), readFixture('nonaudio/photo.jpg'), Buffer.alloc(0)]) {
      const expected = await tagweave.readTagsFromBuffer(bytes).then(() => null, (e) => e.message);
      await assert.rejects(tagweave.readMetadataFromBuffer(bytes), { message: expected });
    }
  });
});

describe('writeMetadata', () => {
  const patch = {
    tags: { TITLE: 'New Title', COMPOSER: ['A', 'B'], MUSICBRAINZ_ALBUMID: '8f9a2d1e-0000-4000-8000-000000000002', bpm: '99' },
  };

  test('path and Buffer forms write the same bytes on every fixture, and the file reads back the patch', async (t) => {
    for (const name of audioFixtures) {
      const bytes = readFixture(name);
      const copy = tempCopy(t, name, bytes);
      const outcome = await tagweave.writeMetadataToBuffer(bytes, patch).then((b) => b, (e) => e);
      const pathOutcome = await tagweave.writeMetadata(copy, patch).then(() => fs.readFileSync(copy), (e) => e);
      if (outcome instanceof Error) {
        assert.equal(pathOutcome.message, outcome.message, name);
        continue;
      }
      assert.ok(outcome.equals(pathOutcome), `${name}: path and Buffer forms differ`);
      assert.ok(readFixture(name).equals(bytes), `${name}: the caller's Buffer changed`);
      const m = await tagweave.readMetadataFromBuffer(outcome);
      assert.deepEqual(m.tags.TITLE, ['New Title'], name);
      assert.deepEqual(m.tags.COMPOSER, ['A', 'B'], name);
      assert.deepEqual(m.tags.MUSICBRAINZ_ALBUMID, ['8f9a2d1e-0000-4000-8000-000000000002'], name);
      assert.deepEqual(m.tags.BPM, ['99'], name);
      const before = await tagweave.readMetadataFromBuffer(bytes);
      for (const key of Object.keys(before.tags)) {
        if (['TITLE', 'COMPOSER', 'MUSICBRAINZ_ALBUMID', 'BPM'].includes(key)) continue;
        assert.deepEqual(m.tags[key], before.tags[key], `${name}: ${key} changed`);
      }
      assert.deepEqual(m.pictures, before.pictures, `${name}: pictures changed`);
    }
  });

  test('null and [] remove exactly that key; the rest of the tag and the pictures stay', async () => {
    for (const name of ['mpeg/id3v24-id3v1.mp3', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg',
      'mp4/tags-cover.m4a', 'ape/tagged.ape', 'wavpack/tagged.wv', 'wav/id3-chunk.wav', 'aiff/id3-chunk.aifc']) {
      const bytes = readFixture(name);
      const before = await tagweave.readMetadataFromBuffer(bytes);
      for (const removal of [null, []]) {
        const out = await tagweave.writeMetadataToBuffer(bytes, { tags: { COMMENT: removal, album: removal } });
        const after = await tagweave.readMetadataFromBuffer(out);
        const expected = { ...before.tags };
        delete expected.COMMENT;
        delete expected.ALBUM;
        assert.deepEqual(after.tags, expected, name);
        assert.deepEqual(after.pictures, before.pictures, name);
      }
    }
  });

  test('a removal keeps the side tags byte for byte', async () => {
    const bytes = readFixture('mpeg/id3v24-id3v1.mp3');
    const out = await tagweave.writeMetadataToBuffer(bytes, { tags: { COMMENT: null } });
    assert.ok(out.subarray(-128).equals(bytes.subarray(-128)), 'the ID3v1 tag changed');
  });

  test('pictures replace every picture, in order, with types and descriptions', async () => {
    const pictures = [
      { type: 3, data: images.jpeg, description: 'front' },
      { type: 4, data: images.png, description: 'back' },
      { type: 8, data: images.jpeg, mimeType: 'image/jpeg', description: 'artist' },
    ];
    for (const name of ['mpeg/id3v24.mp3', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg',
      'ogg/opus-tags.opus', 'wav/plain.wav', 'aiff/plain.aiff']) {
      const out = await tagweave.writeMetadataToBuffer(readFixture(name), { pictures });
      const m = await tagweave.readMetadataFromBuffer(out);
      assert.deepEqual(m.pictures.map((p) => [p.type, p.mimeType, p.description, p.size]),
        [[3, 'image/jpeg', 'front', images.jpeg.length], [4, 'image/png', 'back', images.png.length],
          [8, 'image/jpeg', 'artist', images.jpeg.length]], name);
      assert.ok(m.pictures[1].data.equals(images.png), name);
      const cleared = await tagweave.readMetadataFromBuffer(await tagweave.writeMetadataToBuffer(out, { pictures: [] }));
      assert.deepEqual(cleared.pictures, [], name);
    }
    // MP4 covers hold neither a type nor a description.
    const mp4 = await tagweave.readMetadataFromBuffer(
      await tagweave.writeMetadataToBuffer(readFixture('mp4/no-udta.m4a'), { pictures }));
    assert.deepEqual(mp4.pictures.map((p) => [p.type, p.mimeType, p.description]),
      [[3, 'image/jpeg', undefined], [3, 'image/png', undefined], [3, 'image/jpeg', undefined]]);
  });

  test('a patch without pictures keeps them byte for byte', async () => {
    const name = 'mpeg/id3v24-multi-artist.mp3';
    const before = await tagweave.readMetadataFromBuffer(readFixture(name));
    const out = await tagweave.writeMetadataToBuffer(readFixture(name), { tags: { TITLE: 'x' } });
    assert.deepEqual((await tagweave.readMetadataFromBuffer(out)).pictures, before.pictures);
  });

  test('bad patches fail at the call, naming the key', () => {
    const bytes = readFixture('mpeg/no-tags.mp3');
    const cases = [
      [{ tags: { TITLE: 42 } }, 'StringExpected', 'Failed to convert JavaScript value `Number 42 ` into a string on MetadataPatch.tags.TITLE'],
      [{ tags: { ARTISTS: ['a', null] } }, 'StringExpected', 'Failed to convert JavaScript value `Null` into a string on MetadataPatch.tags.ARTISTS'],
      [{ tags: { 'TIT\u00E9': 'x' } }, 'InvalidArg', 'Invalid key `TIT\u00E9`: printable ASCII expected on MetadataPatch.tags'],
      [{ tags: { 'A\nB': 'x' } }, 'InvalidArg', 'Invalid key `A\nB`: printable ASCII expected on MetadataPatch.tags'],
      [{ pictures: [{ type: 3 }] }, 'InvalidArg', 'Missing field `data` on MetadataPatch.pictures'],
      [{ pictures: [{ type: 21, data: images.png }] }, 'InvalidArg', 'Picture type must be 0 to 20 on Picture.type on MetadataPatch.pictures'],
      [{ pictures: 'x' }, 'InvalidArg', 'Given napi value is not an array on MetadataPatch.pictures'],
    ];
    for (const [patch, code, message] of cases) {
      assert.throws(() => tagweave.writeMetadataToBuffer(bytes, patch), (e) => {
        assert.equal(e.code, code);
        assert.equal(e.message, message);
        return true;
      });
    }
    assert.throws(() => tagweave.readMetadata(42), { code: 'StringExpected' });
  });

  test('a value too large for its field is the too-much-data rejection, and nothing is written', async (t) => {
    const copy = tempCopy(t, 'mp4/tags-cover.m4a');
    const before = fs.readFileSync(copy);
    for (const tags of [{ BPM: '70000' }, { TRACKNUMBER: '3/70000' }]) {
      await assert.rejects(tagweave.writeMetadata(copy, { tags }), {
        message: 'Failed to write audio to buffer: Attempted to read/write an abnormally large amount of data',
        reason: 'too-large',
      });
      assert.ok(fs.readFileSync(copy).equals(before));
    }
  });
});

test('the key table of docs/keys.md is the one the code makes', () => {
  const { currentReadme } = require('../../scripts/key-table.js');
  const text = fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'keys.md'), 'utf8');
  assert.ok(currentReadme(text) === text, 'docs/keys.md: run node scripts/key-table.js');
});
