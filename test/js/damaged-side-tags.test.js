'use strict';
// A tag other than the file's primary tag that cannot be parsed is passed
// over: the read gives the primary tag's record, and every write leaves the
// damaged tag's bytes exactly as they were. A damaged primary tag still fails.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes, images, tempDir, layout } = require('./helpers/fixtures');
const { fullRecord } = require('./helpers/records');

const mp3 = fixtureBytes('mpeg/id3v24.mp3');
const withApe = layout(fixtureBytes('mpeg/apev2-id3v1.mp3'));

/** The MP3 with an ID3v2 tag, the APEv2 tag `ape` and an ID3v1 tag. */
function mp3WithApe(ape) {
  return Buffer.concat([layout(mp3).id3v2, withApe.audio, ape, withApe.id3v1]);
}

/** The APEv2 tag with its footer's size field past the start of the file. */
function apeSizePastTheFile() {
  const ape = Buffer.from(withApe.ape);
  ape.writeUInt32LE(0x7ffffff0, ape.length - 20);
  return ape;
}

/** The APEv2 tag whose first item claims a value of 4 GiB. */
function apeItemOf4GiB() {
  const ape = Buffer.from(withApe.ape);
  const first = ape.toString('latin1', 0, 8) === 'APETAGEX' ? 32 : 0;
  ape.writeUInt32LE(0xffffffff, first);
  return ape;
}

/** A file whose leading ID3v2 tag has an unknown major version. */
function leadingId3v2OfVersion5(name) {
  const bytes = Buffer.from(fixtureBytes(name));
  bytes[3] = 5;
  return bytes;
}

/**
 * The DSDIFF file with a DIIN chunk and an ID3 chunk, one size in its DIIN
 * chunk changed: `edit(diin, local)` gets the DIIN chunk's bytes and the
 * offset of each local chunk in it by ID.
 */
function dsdiffWithDamagedDiin(edit) {
  const bytes = Buffer.from(fixtureBytes('dsdiff/diin-id3v24.dff'));
  let at = 16;
  while (bytes.toString('latin1', at, at + 4) !== 'DIIN') {
    const size = Number(bytes.readBigUInt64BE(at + 4));
    at += 12 + size + (size % 2);
  }
  const diin = bytes.subarray(at, at + 12 + Number(bytes.readBigUInt64BE(at + 4)));
  const local = {};
  for (let sub = 12; sub + 12 <= diin.length;) {
    local[diin.toString('latin1', sub, sub + 4)] = sub;
    const size = Number(diin.readBigUInt64BE(sub + 4));
    sub += 12 + size + (size % 2);
  }
  edit(diin, local);
  return { bytes, diin: Buffer.from(diin) };
}

const cases = [
  { name: 'MP3, APEv2 footer size past the file', bytes: () => mp3WithApe(apeSizePastTheFile()), damaged: apeSizePastTheFile },
  { name: 'MP3, APEv2 item of 4 GiB', bytes: () => mp3WithApe(apeItemOf4GiB()), damaged: apeItemOf4GiB },
  ...['flac/id3v2-front.flac', 'ape/id3v2-id3v1.ape', 'mpc/id3v2-id3v1.mpc'].map((name) => ({
    name: `${name}, leading ID3v2 of version 5`,
    // A FLAC stream must start with its marker: every FLAC save takes out
    // whatever stands in front of it, damaged or not.
    removedOnSave: name.endsWith('.flac'),
    bytes: () => leadingId3v2OfVersion5(name),
    damaged: () => {
      const bytes = leadingId3v2OfVersion5(name);
      const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
      return bytes.subarray(0, 10 + size);
    },
    // The record of the same file with the ID3v2 tag taken out.
    expected: () => tw.readTagsFromBuffer(fixtureBytes(name).subarray(10 + ((b) =>
      ((b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f))(fixtureBytes(name)))),
  })),
  ...[
    ['a DIIN local chunk past the DIIN chunk', (diin, local) => diin.writeBigUInt64BE(1n << 32n, local.EMID + 4)],
    ['a DITI count past its chunk', (diin, local) => diin.writeUInt32BE(0xffffffff, local.DITI + 12)],
  ].map(([what, edit]) => ({
    name: `DSDIFF, ${what}`,
    bytes: () => dsdiffWithDamagedDiin(edit).bytes,
    damaged: () => dsdiffWithDamagedDiin(edit).diin,
    expected: () => tw.readTagsFromBuffer(fixtureBytes('dsdiff/diin-id3v24.dff')),
  })),
];

describe('damaged side tags are passed over', () => {
  for (const c of cases) {
    it(`${c.name}: reads the primary record and keeps the damaged bytes on every write`, async (t) => {
      const bytes = c.bytes();
      const damaged = c.damaged();
      assert.ok(bytes.includes(damaged));
      const expected = c.expected ? await c.expected() : await tw.readTagsFromBuffer(mp3);
      assert.deepEqual(await tw.readTagsFromBuffer(bytes), expected);
      const file = path.join(tempDir(t), 'audio');
      fs.writeFileSync(file, bytes);
      assert.deepEqual(await tw.readTags(file), expected);
      assert.deepEqual(await tw.readCoverImageFromBuffer(bytes), expected.image ? expected.image.data : null);

      const outputs = {
        writeTagsToBuffer: await tw.writeTagsToBuffer(bytes, fullRecord),
        clearTagsToBuffer: await tw.clearTagsToBuffer(bytes),
        writeCoverImageToBuffer: await tw.writeCoverImageToBuffer(bytes, images.png),
      };
      await tw.writeTags(file, fullRecord);
      outputs.writeTags = fs.readFileSync(file);
      assert.deepEqual(outputs.writeTags, outputs.writeTagsToBuffer);
      for (const [name, out] of Object.entries(outputs)) {
        if (c.removedOnSave) assert.equal(out.toString('latin1', 0, 4), 'fLaC', name);
        else assert.ok(out.includes(damaged), `${name} keeps the damaged tag as it was`);
      }
      const written = await tw.readTagsFromBuffer(outputs.writeTagsToBuffer);
      assert.equal(written.title, fullRecord.title);
      assert.deepEqual(await tw.readCoverImageFromBuffer(outputs.writeCoverImageToBuffer), images.png);
    });
  }

  it('still fails on a damaged primary tag', async (t) => {
    const bytes = leadingId3v2OfVersion5('mpeg/id3v24.mp3');
    const file = path.join(tempDir(t), 'audio.mp3');
    fs.writeFileSync(file, bytes);
    const read = { message: 'Failed to read audio file', code: 'GenericFailure' };
    await assert.rejects(tw.readTagsFromBuffer(bytes), read);
    await assert.rejects(tw.readTags(file), read);
    await assert.rejects(tw.writeTagsToBuffer(bytes, fullRecord), read);
    await assert.rejects(tw.writeTags(file, fullRecord), read);
    await assert.rejects(tw.writeCoverImageToBuffer(bytes, images.png), {
      message: 'Failed to write cover image to buffer: Failed to read audio file',
    });
    assert.deepEqual(fs.readFileSync(file), bytes);
  });
});
