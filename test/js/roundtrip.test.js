'use strict';
// Every fixture through all ten functions: read, full write, patch, clear and
// cover, with the path and buffer forms held to the same bytes. Writes run on
// temporary copies.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const tw = require('../../index.js');
const { fixtures, fixtureBytes, images, tempCopy, id3v2Length, layout, withoutId3v2 } = require('./helpers/fixtures');
const { fullRecord, afterPatch } = require('./helpers/records');

/** Runs a buffer function and checks that it left its input Buffers alone. */
async function leavesInputs(fn, ...buffers) {
  const before = buffers.map((b) => Buffer.from(b));
  const result = await fn(...buffers);
  buffers.forEach((b, i) => assert.deepEqual(b, before[i], `input Buffer ${i} was changed`));
  return result;
}

/** The ID3v1 and audio bytes must be those of the original; APEv2 as `normal` has it. */
function assertOtherPartsKept(out, original, normal) {
  const got = layout(out);
  const was = layout(original);
  assert.ok(got.audio.equals(was.audio), 'audio bytes changed');
  assert.ok(got.id3v1.equals(was.id3v1), 'ID3v1 tag changed');
  assert.ok(got.ape.equals(layout(normal).ape), 'APEv2 tag differs from its normal form');
  assert.equal(got.ape.length > 0, was.ape.length > 0, 'APEv2 tag lost or added');
}

for (const fx of fixtures) {
  describe(fx.name, () => {
    const original = fixtureBytes(fx.name);

    it('reads the same record by path and by buffer', async (t) => {
      assert.deepEqual(await tw.readTags(tempCopy(t, fx.name)), fx.record);
      assert.deepEqual(await leavesInputs(tw.readTagsFromBuffer, original), fx.record);
    });

    it('writes a full record that reads back whole, by path and by buffer alike', async (t) => {
      const imageBefore = Buffer.from(fullRecord.image.data);
      const out = await leavesInputs((b) => tw.writeTagsToBuffer(b, fullRecord), original);
      assert.ok(Buffer.isBuffer(out));
      assert.deepEqual(fullRecord.image.data, imageBefore, 'image Buffer was changed');
      assert.deepEqual(await tw.readTagsFromBuffer(out), fullRecord);

      const file = tempCopy(t, fx.name);
      assert.equal(await tw.writeTags(file, fullRecord), undefined);
      assert.ok(fs.readFileSync(file).equals(out), 'writeTags and writeTagsToBuffer differ');
      assert.deepEqual(await tw.readTags(file), fullRecord);

      assertOtherPartsKept(out, original, await tw.writeTagsToBuffer(original, {}));
      // Writing the same record again changes nothing.
      assert.ok((await tw.writeTagsToBuffer(out, fullRecord)).equals(out), 'second write differs');
    });

    it('patches: only the fields given change', async () => {
      const normal = await tw.writeTagsToBuffer(original, {});
      assert.deepEqual(await tw.readTagsFromBuffer(normal), fx.record, 'an empty record changed a field');

      // [patch, the record it leaves, given the record before]
      const patches = [
        [{ title: 'Only Title' }, (r) => afterPatch(r, { title: 'Only Title' })],
        // A total without a number is stored as 0/99, which reads back as number 0.
        [{ track: { of: 99 } }, (r) => afterPatch(r, { track: { no: r.track ? r.track.no : 0, of: 99 } })],
        // Empty lists change nothing at all.
        [{ artists: [], albumArtists: [] }, (r) => r],
      ];
      for (const [patch, expected] of patches) {
        const out = await tw.writeTagsToBuffer(original, patch);
        assert.deepEqual(await tw.readTagsFromBuffer(out), expected(fx.record), JSON.stringify(patch));
        assertOtherPartsKept(out, original, normal);
      }
    });

    it('clears the primary tag and writes the other tags back', async (t) => {
      const out = await leavesInputs(tw.clearTagsToBuffer, original);
      assert.equal(id3v2Length(out), 0, 'an ID3v2 tag is left');
      assert.deepEqual(await tw.readTagsFromBuffer(out), {});
      // What is left is the file as a save writes it back, minus the ID3v2 tag.
      assert.ok(out.equals(withoutId3v2(await tw.writeTagsToBuffer(original, {}))),
        'clear differs from the saved file without its ID3v2 tag');
      assertOtherPartsKept(out, original, out);

      const file = tempCopy(t, fx.name);
      assert.equal(await tw.clearTags(file), undefined);
      assert.ok(fs.readFileSync(file).equals(out), 'clearTags and clearTagsToBuffer differ');
      assert.ok((await tw.clearTagsToBuffer(out)).equals(out), 'second clear differs');
    });

    it('replaces the front cover, by path and by buffer alike', async (t) => {
      const had = fx.record.image ? fx.record.image.data : null;
      assert.deepEqual(await leavesInputs(tw.readCoverImageFromBuffer, original), had);
      assert.deepEqual(await tw.readCoverImageFromFile(tempCopy(t, fx.name)), had);

      const out = await leavesInputs(tw.writeCoverImageToBuffer, original, images.gif);
      assert.deepEqual(await tw.readCoverImageFromBuffer(out), images.gif);
      assert.deepEqual(await tw.readTagsFromBuffer(out),
        afterPatch(fx.record, { image: { data: images.gif, mimeType: 'image/gif' } }));

      const file = tempCopy(t, fx.name);
      assert.equal(await tw.writeCoverImageToFile(file, images.gif), undefined);
      assert.ok(fs.readFileSync(file).equals(out), 'writeCoverImageToFile and writeCoverImageToBuffer differ');
      assert.deepEqual(await tw.readCoverImageFromFile(file), images.gif);
      assertOtherPartsKept(out, original, await tw.writeTagsToBuffer(original, {}));
    });
  });
}

describe('cover MIME type', () => {
  // The bytes decide; the given mimeType only when the bytes are none of the
  // five known types; JPEG when neither says.
  const cases = [
    ['JPEG', images.jpeg, undefined, 'image/jpeg'],
    ['PNG said to be JPEG', images.png, 'image/jpeg', 'image/png'],
    ['TIFF', images.tiff, undefined, 'image/tiff'],
    ['BMP said to be PNG', images.bmp, 'image/png', 'image/bmp'],
    ['GIF', images.gif, undefined, 'image/gif'],
    ['WebP without a type', images.webp, undefined, 'image/jpeg'],
    ['WebP said to be WebP', images.webp, 'image/webp', undefined],
    ['WebP said to be IMAGE/PNG', images.webp, 'IMAGE/PNG', 'image/png'],
    ['unknown bytes said to be image/jpg', Buffer.from('not an image'), 'image/jpg', 'image/jpeg'],
  ];
  for (const name of ['mpeg/with-cover.mp3', 'aac/id3v24.aac']) {
    it(`is taken from the bytes first in ${name}`, async () => {
      const original = fixtureBytes(name);
      for (const [label, data, mimeType, expected] of cases) {
        const image = mimeType === undefined ? { data } : { data, mimeType };
        const read = await tw.readTagsFromBuffer(await tw.writeTagsToBuffer(original, { image }));
        const want = expected === undefined ? { data } : { data, mimeType: expected };
        assert.deepEqual(read.image, want, label);
      }
      // The cover functions give no mimeType: WebP is stored as JPEG.
      const out = await tw.writeCoverImageToBuffer(original, images.webp);
      assert.deepEqual((await tw.readTagsFromBuffer(out)).image, { data: images.webp, mimeType: 'image/jpeg' });
    });
  }

  it('reads an empty description back as none, like a missing one', async () => {
    const original = fixtureBytes('mpeg/no-tags.mp3');
    for (const [description, expected] of [[undefined, undefined], ['', undefined], ['Back side', 'Back side']]) {
      const out = await tw.writeTagsToBuffer(original, { image: { data: images.png, description } });
      const want = { data: images.png, mimeType: 'image/png' };
      if (expected !== undefined) want.description = expected;
      assert.deepEqual((await tw.readTagsFromBuffer(out)).image, want, JSON.stringify(description));
    }
  });
});
