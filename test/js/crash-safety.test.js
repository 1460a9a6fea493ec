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
const { fixtures, fixtureBytes, images, tempDir, tempCopy, layout, id3v2Length } = require('./helpers/fixtures');
const { pcmMd5, ffmpegMissing } = require('./helpers/oracles');
const { fullRecord, cycleRecords } = require('./helpers/records');
const { runOp, isRoot, NOBODY, openToNobody } = require('./helpers/run-op');
const { seededRandom } = require('./helpers/seeded-random');
const { afterTail } = require('./helpers/after-tail');

const CYCLE_CHILD = path.join(__dirname, 'helpers', 'write-cycle-child.js');
const KILLS = 300;
const TIME_BUDGET_MS = 240_000;

/** An MP3 of about `bytes` bytes: a fixture's ID3v2 tag, its audio repeated, its ID3v1 tag. */
function largeMp3(bytes) {
  const { id3v2, audio, id3v1 } = layout(fixtureBytes('mpeg/id3v24-id3v1.mp3'));
  const copies = Math.ceil(bytes / audio.length);
  return Buffer.concat([id3v2, ...Array(copies).fill(audio), id3v1]);
}

/** Every file that writing the cycle records in any order can leave, starting from `start`. */
async function reachableVersions(start) {
  const versions = [start];
  for (let i = 0; i < versions.length && versions.length < 32; i++) {
    for (const record of cycleRecords) {
      const next = await tw.writeTagsToBuffer(versions[i], record);
      if (!versions.some((v) => v.equals(next))) versions.push(next);
    }
  }
  assert.ok(versions.length < 32, 'writing the cycle records never settles');
  return versions;
}

function startCycle(file, first, ms) {
  const args = [CYCLE_CHILD, file, String(first), ...(ms ? [String(ms)] : [])];
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready\n')) resolve();
    });
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`write loop ended (${code}): ${err}`))));
  });
  return { child, ready, writes: () => (out.match(/^wrote /gm) || []).length, errors: () => err };
}

describe('killing a process in the middle of writeTags', () => {
  it(`leaves the audio whole and, after one readTags, the old or a new version after each of ${KILLS} kills`,
    { timeout: 2 * TIME_BUDGET_MS }, async (t) => {
      const dir = tempDir(t);
      const file = path.join(dir, 'large.mp3');
      const original = largeMp3(2 * 1024 * 1024);
      const { audio } = layout(original);
      const versions = await reachableVersions(original);
      fs.writeFileSync(file, original);
      fs.chmodSync(file, 0o640);

      // Kill within two write times after the loop starts, so kills land
      // before, inside and between writes of both kinds.
      let started = performance.now();
      for (const record of cycleRecords) await tw.writeTags(file, record);
      const writeMs = (performance.now() - started) / cycleRecords.length;
      fs.writeFileSync(file, original);
      const seed = Date.now() >>> 0;
      const next = seededRandom(seed);

      let kills = 0;
      let leftBehind = 0;
      let writes = 0;
      const seen = new Set();
      started = performance.now();
      while (kills < KILLS && performance.now() - started < TIME_BUDGET_MS) {
        const loop = startCycle(file, kills % cycleRecords.length);
        await loop.ready;
        await sleep(next() * 2 * writeMs);
        loop.child.kill('SIGKILL');
        await once(loop.child, 'exit');
        kills += 1;
        writes += loop.writes();

        // Before anything else touches the file, its audio is there whole.
        const raw = fs.readFileSync(file);
        assert.notEqual(raw.indexOf(audio), -1, `kill ${kills} (seed ${seed}) damaged the audio`);
        leftBehind += fs.readdirSync(dir).length - 1;

        // One read finishes or drops what the kill left.
        await tw.readTags(file);
        const now = fs.readFileSync(file);
        const index = versions.findIndex((v) => v.equals(now));
        assert.notEqual(index, -1, `kill ${kills} (seed ${seed}) left ${now.length} bytes that match no version`);
        seen.add(index);
        assert.equal(fs.statSync(file).mode & 0o777, 0o640, 'permission bits changed');
        assert.deepEqual(fs.readdirSync(dir), ['large.mp3'], `kill ${kills}: a journal or new file stayed`);
      }
      t.diagnostic(`seed ${seed}: ${kills} kills, ${writes} finished writes, ${leftBehind} kills left a journal ` +
        `or a new file, versions seen ${[...seen].sort((a, b) => a - b).join(',')} of ${versions.length}, ` +
        `one write ${writeMs.toFixed(1)} ms`);
      assert.ok(kills >= 300, `only ${kills} kills fitted in the time budget`);
      assert.ok(writes > 0, 'no write ever finished before a kill');
    });
});

describe('writers of one file', () => {
  const original = fixtureBytes('mpeg/id3v24-id3v1.mp3');
  const patches = [
    { title: 'T' }, { artists: ['A1', 'A2'] }, { album: 'Al' }, { year: 1999 }, { genre: 'Jazz' },
    { track: { no: 4, of: 9 } }, { albumArtists: ['AA'] }, { comment: 'C' }, { disc: { no: 2, of: 5 } },
    { image: { data: images.png } },
  ];

  it('10 concurrent writeTags on one path, each of another field, keep every field', async (t) => {
    const file = path.join(tempDir(t), 'song.mp3');
    fs.writeFileSync(file, original);
    await Promise.all(patches.map((p) => tw.writeTags(file, p)));
    const got = await tw.readTags(file);
    for (const p of patches) {
      const [key] = Object.keys(p);
      if (key === 'image') assert.ok(got.image.data.equals(images.png), 'the cover is lost');
      else assert.deepEqual(got[key], p[key], `${key} is lost`);
    }
  });

  it('two processes writing every field in turn keep every field', async (t) => {
    const file = path.join(tempDir(t), 'song.mp3');
    fs.writeFileSync(file, original);
    const script = `const tw = require(${JSON.stringify(path.join(__dirname, '..', '..', 'index.js'))});
      const patches = ${JSON.stringify(patches.filter((p) => !p.image))};
      const mine = patches.filter((_, i) => i % 2 === Number(process.argv[1]));
      Promise.all(mine.map((p) => tw.writeTags(process.argv[2], p))).catch((e) => { console.error(e); process.exit(1); });`;
    const children = [0, 1].map((half) => spawn(process.execPath, ['-e', script, String(half), file], { stdio: 'inherit' }));
    const codes = await Promise.all(children.map((c) => once(c, 'exit')));
    assert.deepEqual(codes.map(([code]) => code), [0, 0]);
    const got = await tw.readTags(file);
    for (const p of patches.filter((x) => !x.image)) {
      const [key] = Object.keys(p);
      assert.deepEqual(got[key], p[key], `${key} is lost`);
    }
  });

  it('two processes writing one file for 10 s leave a whole version at every moment', { timeout: 60_000 }, async (t) => {
    const dir = tempDir(t);
    const file = path.join(dir, 'song.mp3');
    fs.writeFileSync(file, largeMp3(512 * 1024));
    const { audio } = layout(fs.readFileSync(file));
    const loops = [startCycle(file, 0, 10_000), startCycle(file, 1, 10_000)];
    await Promise.all(loops.map((l) => l.ready));
    const titles = new Set(cycleRecords.map((r) => r.title));
    let looks = 0;
    const exited = Promise.all(loops.map((l) => once(l.child, 'exit')));
    let done = false;
    exited.then(() => { done = true; });
    while (!done) {
      // A read waits for a commit in place to finish, so it sees whole versions.
      const got = await tw.readTags(file);
      assert.ok(titles.has(got.title) || got.title === 'Tone', `a read saw the title ${got.title}`);
      looks += 1;
      await sleep(5);
    }
    const codes = await exited;
    assert.deepEqual(codes.map(([code]) => code), [0, 0], loops.map((l) => l.errors()).join('\n'));
    const now = fs.readFileSync(file);
    assert.notEqual(now.indexOf(audio), -1, 'the audio is damaged');
    assert.ok(titles.has((await tw.readTagsFromBuffer(now)).title));
    assert.deepEqual(fs.readdirSync(dir), ['song.mp3']);
    t.diagnostic(`${looks} reads, ${loops.map((l) => l.writes()).join(' + ')} writes`);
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
      await afterTail(real);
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

describe('a write that fits the room of the old tag', () => {
  const tagged = fixtures.filter((f) => (f.type === 'Mpeg' || f.type === 'Aac') && id3v2Length(fixtureBytes(f.name)) > 0);
  for (const fx of tagged) {
    it(`changes only bytes inside the tag of ${fx.name}, in the file itself`, { skip: ffmpegMissing ?? false }, async (t) => {
      const file = tempCopy(t, fx.name);
      const original = fixtureBytes(fx.name);
      const inode = fs.statSync(file).ino;
      await tw.writeTags(file, { title: 'x', comment: 'y' });
      const now = fs.readFileSync(file);
      assert.equal(fs.statSync(file).ino, inode, 'the file was replaced');
      assert.equal(now.length, original.length);
      const tagEnd = id3v2Length(original);
      for (let i = tagEnd; i < now.length; i++) assert.equal(now[i], original[i], `byte ${i} behind the tag changed`);
      assert.equal(pcmMd5(now), pcmMd5(original));
      assert.equal((await tw.readTags(file)).title, 'x');
      assert.deepEqual(fs.readdirSync(path.dirname(file)), [path.basename(file)]);
    });
  }
});
