'use strict';
// A write that dies half way (killed, out of file-size quota) must never
// damage the audio file: the path holds the old bytes or the new ones, never a
// mix, and a failed write leaves no temporary file behind.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');

const tw = require('../../index.js');
const { fixtureBytes, images, tempDir, layout } = require('./helpers/fixtures');
const { fullRecord, loopRecords } = require('./helpers/records');
const { runOp, isRoot, NOBODY, openToNobody } = require('./helpers/run-op');
const { seededRandom } = require('./helpers/seeded-random');

const LOOP_CHILD = path.join(__dirname, 'helpers', 'write-loop-child.js');
const KILLS = 110;
const TIME_BUDGET_MS = 60_000;

/** An MP3 of about `bytes` bytes: a fixture's ID3v2 tag, its audio repeated, its ID3v1 tag. */
function largeMp3(bytes) {
  const { id3v2, audio, id3v1 } = layout(fixtureBytes('mpeg/id3v24-id3v1.mp3'));
  const copies = Math.ceil(bytes / audio.length);
  return Buffer.concat([id3v2, ...Array(copies).fill(audio), id3v1]);
}

/** Every file the two loop records can leave, starting from `start`. */
async function reachableVersions(start) {
  const versions = [start];
  for (let i = 0; i < versions.length && versions.length < 8; i++) {
    for (const record of loopRecords) {
      const next = await tw.writeTagsToBuffer(versions[i], record);
      if (!versions.some((v) => v.equals(next))) versions.push(next);
    }
  }
  assert.ok(versions.length < 8, 'writing the two records in turn never settles');
  return versions;
}

async function startLoop(file, first) {
  const child = spawn(process.execPath, [LOOP_CHILD, file, String(first)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready\n')) resolve();
    });
    child.once('exit', (code) => reject(new Error(`write loop ended early (${code}): ${err}`)));
  });
  return { child, writes: () => (out.match(/^wrote /gm) || []).length };
}

describe('killing a process in the middle of writeTags', () => {
  it(`leaves the old or a new version after each of ${KILLS} kills`, { timeout: 3 * TIME_BUDGET_MS }, async (t) => {
    const dir = tempDir(t);
    const file = path.join(dir, 'large.mp3');
    const original = largeMp3(8 * 1024 * 1024);
    const versions = await reachableVersions(original);
    fs.writeFileSync(file, original);
    fs.chmodSync(file, 0o640);

    // Kill within two write times after the loop starts, so kills land
    // before, inside and between writes.
    let started = performance.now();
    await tw.writeTags(file, loopRecords[0]);
    const writeMs = performance.now() - started;
    const seed = Date.now() >>> 0;
    const next = seededRandom(seed);

    let kills = 0;
    let strays = 0;
    let writes = 0;
    const seen = new Set();
    started = performance.now();
    while (kills < KILLS && performance.now() - started < TIME_BUDGET_MS) {
      const loop = await startLoop(file, kills & 1);
      await sleep(next() * 2 * writeMs);
      loop.child.kill('SIGKILL');
      await once(loop.child, 'exit');
      kills += 1;
      writes += loop.writes();

      const now = fs.readFileSync(file);
      const index = versions.findIndex((v) => v.equals(now));
      assert.notEqual(index, -1, `kill ${kills} (seed ${seed}) left ${now.length} bytes that match no version`);
      seen.add(index);
      assert.equal(fs.statSync(file).mode & 0o777, 0o640, 'permission bits changed');

      // A kill between creating the temporary file and renaming it may leave
      // that one file behind; it must never be more.
      const extra = fs.readdirSync(dir).filter((name) => name !== 'large.mp3');
      assert.ok(extra.length <= 1, `kill ${kills} left ${extra.join(', ')}`);
      strays += extra.length;
      for (const name of extra) fs.rmSync(path.join(dir, name), { force: true });
    }
    t.diagnostic(`seed ${seed}: ${kills} kills, ${writes} finished writes, ${strays} stray temporary files, ` +
      `versions seen ${[...seen].sort().join(',')} of ${versions.length}, one write ${writeMs.toFixed(0)} ms`);
    assert.ok(kills >= 100, `only ${kills} kills fitted in the time budget`);
    assert.ok(writes > 0, 'no write ever finished before a kill');
  });
});

describe('a write past RLIMIT_FSIZE', () => {
  const cases = [
    ['writeTags', 'mpeg/no-tags.mp3', (b) => tw.writeTagsToBuffer(b, fullRecord), 'Failed to write audio to buffer: '],
    ['clearTags', 'mpeg/id3v24-id3v1.mp3', (b) => tw.clearTagsToBuffer(b), 'Failed to write audio file: '],
    ['writeCoverImageToFile', 'mpeg/no-tags.mp3', (b) => tw.writeCoverImageToBuffer(b, images.jpeg), 'Failed to write file: '],
  ];
  for (const [op, fixture, inMemory, prefix] of cases) {
    it(`${op} rejects, keeps the file byte for byte and leaves no temporary file`, async (t) => {
      const dir = tempDir(t);
      const file = path.join(dir, path.basename(fixture));
      const original = fixtureBytes(fixture);
      fs.writeFileSync(file, original);
      const image = path.join(tempDir(t), 'cover.jpg');
      fs.writeFileSync(image, images.jpeg);

      const expected = await inMemory(original);
      const blocks = Math.floor((expected.length - 1) / 1024);
      assert.ok(blocks >= 1 && blocks * 1024 < expected.length);

      assert.deepEqual(runOp(op, file, { image, fsizeBlocks: blocks }),
        { ok: false, message: `${prefix}File too large (os error 27)`, code: 'GenericFailure' });
      assert.ok(fs.readFileSync(file).equals(original), 'the file changed');
      assert.deepEqual(fs.readdirSync(dir), [path.basename(fixture)]);

      // Without the limit the same child succeeds with the bytes of the buffer form.
      assert.deepEqual(runOp(op, file, { image }), { ok: true });
      assert.ok(fs.readFileSync(file).equals(expected));
      assert.deepEqual(fs.readdirSync(dir), [path.basename(fixture)]);
    });
  }
});

describe('a committed write keeps what callers rely on', () => {
  const ops = [
    ['writeTags', (f) => tw.writeTags(f, fullRecord), (b) => tw.writeTagsToBuffer(b, fullRecord)],
    ['clearTags', (f) => tw.clearTags(f), (b) => tw.clearTagsToBuffer(b)],
    ['writeCoverImageToFile', (f) => tw.writeCoverImageToFile(f, images.png), (b) => tw.writeCoverImageToBuffer(b, images.png)],
  ];
  const original = fixtureBytes('mpeg/id3v24-id3v1.mp3');

  for (const [op, onPath, inMemory] of ops) {
    it(`${op}: permission bits, owner, symbolic and hard links`, async (t) => {
      const expected = await inMemory(original);
      const dir = tempDir(t);
      const real = path.join(dir, 'real.mp3');

      // Mode and, when we may set it, owner.
      fs.writeFileSync(real, original);
      fs.chmodSync(real, 0o604);
      if (isRoot) fs.chownSync(real, NOBODY, NOBODY);
      await onPath(real);
      const st = fs.statSync(real);
      assert.ok(fs.readFileSync(real).equals(expected));
      assert.equal(st.mode & 0o777, 0o604, 'permission bits changed');
      if (isRoot) assert.deepEqual([st.uid, st.gid], [NOBODY, NOBODY], 'owner changed');

      // A symbolic link stays a link; its target gets the new bytes.
      fs.writeFileSync(real, original);
      const link = path.join(dir, 'link.mp3');
      fs.symlinkSync('real.mp3', link);
      await onPath(link);
      assert.ok(fs.lstatSync(link).isSymbolicLink(), 'the link was replaced by a file');
      assert.equal(fs.readlinkSync(link), 'real.mp3');
      assert.ok(fs.readFileSync(real).equals(expected), 'the link target has not the new bytes');
      fs.rmSync(link);

      // A file with a second hard link is changed in place: both names see it.
      fs.writeFileSync(real, original);
      const twin = path.join(dir, 'twin.mp3');
      fs.linkSync(real, twin);
      const inode = fs.statSync(real).ino;
      await onPath(twin);
      assert.equal(fs.statSync(real).ino, inode);
      assert.equal(fs.statSync(twin).ino, inode, 'the hard link was broken');
      assert.ok(fs.readFileSync(real).equals(expected));
      fs.rmSync(twin);

      assert.deepEqual(fs.readdirSync(dir).sort(), ['real.mp3'], 'a temporary file was left');
    });
  }

  it('a folder where no temporary file can be made is written in place', async (t) => {
    const dir = tempDir(t);
    const file = path.join(dir, 'audio.mp3');
    fs.writeFileSync(file, original);
    const expected = await tw.writeTagsToBuffer(original, fullRecord);
    let result;
    if (isRoot) {
      // Root may create files anywhere: let "nobody" own the file but not the folder.
      openToNobody(dir);
      fs.chownSync(file, NOBODY, NOBODY);
      result = runOp('writeTags', file, { asNobody: true });
    } else {
      fs.chmodSync(dir, 0o555);
      try {
        result = runOp('writeTags', file);
      } finally {
        fs.chmodSync(dir, 0o755);
      }
    }
    assert.deepEqual(result, { ok: true });
    assert.ok(fs.readFileSync(file).equals(expected));
    assert.deepEqual(fs.readdirSync(dir), ['audio.mp3']);
  });
});
