'use strict';
// The input Buffer rule: a buffer argument is read in place while its call
// runs. The call's reference keeps the Buffer object, not its memory: a
// transfer (structuredClone with `transfer`, postMessage) detaches the
// Buffer and moves the memory to the receiving ArrayBuffer. Shown here in
// child processes (see helpers/detach-probe.js, whose *-drop modes show the
// crash when the receiver is collected before the call ends).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes } = require('./helpers/fixtures');
const { minimalMp3 } = require('./boundary-addon.js');

const probe = path.join(__dirname, 'helpers', 'detach-probe.js');

function runProbe(mode) {
  const child = spawnSync(process.execPath, ['--expose-gc', probe, mode, '32'], { encoding: 'utf8', timeout: 60_000 });
  assert.equal(child.signal, null, `${mode}: ${child.stderr}`);
  assert.equal(child.status, 0, `${mode}: ${child.stderr}`);
  return child.stdout.trim().split('\n').map((line) => JSON.parse(line));
}

test('a Buffer transferred while its call runs gives the same result while the receiver keeps the memory', () => {
  for (const mode of ['clone-keep', 'post-keep']) {
    const rounds = runProbe(mode);
    assert.equal(rounds.length, 4, mode);
    for (const round of rounds) assert.deepEqual(round, { same: true, detached: true, kept: 32 << 20 }, mode);
  }
});

test('a Buffer detached before the call is read as the zero bytes it then views', async () => {
  for (const round of runProbe('detached')) {
    assert.deepEqual(round, { outcome: 'Failed to read audio file', detached: true });
  }
  // A detached picture is an empty one, as Buffer.alloc(0) is.
  const audio = fixtureBytes('mpeg/no-tags.mp3');
  const image = Buffer.alloc(64, 1);
  structuredClone(image.buffer, { transfer: [image.buffer] });
  assert.equal(image.length, 0);
  const written = await tw.writeCoverImageToBuffer(audio, image);
  assert.ok(written.equals(await tw.writeCoverImageToBuffer(audio, Buffer.alloc(0))));
  assert.equal((await tw.readCoverImageFromBuffer(written)).length, 0);
});

test('a Buffer from the shared pool is cloned, never moved, by a transfer', async () => {
  // Node marks its pool untransferable: a transfer copies (Node.js 20) or is
  // refused (22 and later), and the call's bytes stay.
  const audio = Buffer.from(minimalMp3(2048));
  assert.ok(audio.buffer.byteLength > audio.length, 'a pooled Buffer views part of a larger memory');
  const expected = await tw.writeTagsToBuffer(audio, { title: 'pooled' });
  const pending = tw.writeTagsToBuffer(audio, { title: 'pooled' });
  let clone = null;
  try {
    clone = structuredClone(audio.buffer, { transfer: [audio.buffer] });
  } catch (err) {
    assert.equal(err.name, 'DataCloneError');
  }
  assert.ok(audio.equals(minimalMp3(2048)));
  if (clone) assert.equal(clone.byteLength, audio.buffer.byteLength);
  assert.ok((await pending).equals(expected));
});
