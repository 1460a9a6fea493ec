#!/usr/bin/env node
// The check set a build of the addon passes on every platform it ships for,
// run by that platform's own Node.js (a chroot's, qemu's or wine's):
//
//   node check.js --package DIR --fixtures DIR --scratch DIR (--record FILE | --expect FILE)
//
// DIR is a package folder (index.js, load-addon.js, prebuilds/); the addon is
// loaded through index.js as a user's install would. Every one of the ten
// functions runs on every fixture; each result (bytes, record or error) is
// reduced to a sha256, and the path forms must give what the buffer forms
// give. --record writes those digests (the native run); --expect compares
// with them (a foreign run). Then 64 calls in flight, the errors, the locks
// (in one process and across two), the journal recovery and, on Windows, the
// file-system cases only Windows has. Exit status 0 when every check passed.
// --node '["qemu-aarch64-static", ..., "node"]' says how to start the second
// process of the lock case where process.execPath cannot be run directly;
// --trace prints each fixture, call and case as it starts.
'use strict';
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

function parseArgs(list) {
  const out = {};
  for (let i = 0; i < list.length; i++) {
    const key = list[i].replace(/^--/, '');
    out[key] = list[i + 1] !== undefined && !list[i + 1].startsWith('--') ? list[++i] : true;
  }
  return out;
}

/** How to start another Node.js process (under qemu, the emulator and the arm64 binary). */
let nodeCommand = [process.execPath];
function spawnNode(argv, options) {
  return spawn(nodeCommand[0], [...nodeCommand.slice(1), ...argv], options);
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** A result as plain data: bytes as their digest, an error as its code and message. */
function plain(value) {
  if (value instanceof Uint8Array) return { sha256: sha(value), length: value.length };
  if (Array.isArray(value)) return value.map(plain);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, plain(value[k])]));
  }
  return value === undefined ? null : value;
}

/**
 * An error as it may be compared across systems: the code, and the message
 * with the operating system's text left out (each system words it its own
 * way) but the error number kept.
 */
function errorShape(err) {
  return { code: err.code, message: String(err.message).replace(/: .*\(os error (\d+)\)$/, ': (os error $1)') };
}

async function settle(promise) {
  try {
    return { value: await promise };
  } catch (err) {
    return { error: errorShape(err) };
  }
}

function digest(outcome) {
  return sha(JSON.stringify(outcome.error ? { error: outcome.error } : { value: plain(outcome.value) }));
}

class Checks {
  constructor() {
    this.failures = [];
    this.passed = 0;
    this.calls = 0;
  }
  ok(condition, what) {
    if (condition) this.passed += 1;
    else this.failures.push(what);
  }
  equal(actual, expected, what) {
    this.ok(actual === expected, `${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
}

/** Every audio and non-audio fixture, as "type/name". */
function fixtureNames(root) {
  const names = [];
  for (const dir of fs.readdirSync(root).sort()) {
    if (dir === 'images' || !fs.statSync(path.join(root, dir)).isDirectory()) continue;
    for (const file of fs.readdirSync(path.join(root, dir)).sort()) names.push(`${dir}/${file}`);
  }
  return names;
}

function record(images) {
  return {
    title: 'Platform Ω',
    artists: ['Ann', 'Ben'],
    album: 'Älbum ✓',
    year: 2024,
    genre: 'Synthpop',
    track: { no: 3, of: 12 },
    albumArtists: ['Cat'],
    comment: 'a comment',
    disc: { no: 1, of: 2 },
    image: { data: images.png, mimeType: 'image/png', description: 'Front cover' },
  };
}

/** --trace: each fixture, call and case as it starts (where a run hangs). */
let tracing = false;

let scratchCount = 0;
/** A fresh folder under the scratch folder. */
function freshDir(scratch) {
  const dir = path.join(scratch, `c${process.pid}-${scratchCount++}`);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function copyTo(dir, name, bytes) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

/**
 * The ten functions on one fixture. Returns each function's digest; checks
 * that each path form leaves the file (or reads) what its buffer form gives.
 */
async function tenFunctions(tw, checks, scratch, name, bytes, images) {
  const rec = record(images);
  const dir = freshDir(scratch);
  const base = path.basename(name);
  const out = {};
  const run = async (fn, promise) => {
    if (tracing) console.log(`   ${fn}`);
    checks.calls += 1;
    const outcome = await settle(promise);
    out[fn] = digest(outcome);
    return outcome;
  };
  const readFile = await run('readTags', tw.readTags(copyTo(dir, `r-${base}`, bytes)));
  const readBuf = await run('readTagsFromBuffer', tw.readTagsFromBuffer(bytes));
  checks.equal(digest(readFile), digest(readBuf), `${name}: readTags equals readTagsFromBuffer`);
  const coverFile = await run('readCoverImageFromFile', tw.readCoverImageFromFile(copyTo(dir, `c-${base}`, bytes)));
  const coverBuf = await run('readCoverImageFromBuffer', tw.readCoverImageFromBuffer(bytes));
  checks.equal(digest(coverFile), digest(coverBuf), `${name}: readCoverImageFromFile equals the buffer form`);

  const writes = [
    ['writeTags', (file) => tw.writeTags(file, rec), 'writeTagsToBuffer', () => tw.writeTagsToBuffer(bytes, rec)],
    ['clearTags', (file) => tw.clearTags(file), 'clearTagsToBuffer', () => tw.clearTagsToBuffer(bytes)],
    ['writeCoverImageToFile', (file) => tw.writeCoverImageToFile(file, images.jpeg),
      'writeCoverImageToBuffer', () => tw.writeCoverImageToBuffer(bytes, images.jpeg)],
  ];
  for (const [pathFn, pathCall, bufFn, bufCall] of writes) {
    const buffered = await run(bufFn, bufCall());
    const file = copyTo(dir, `${pathFn}-${base}`, bytes);
    const written = await run(pathFn, pathCall(file));
    const now = fs.readFileSync(file);
    if (buffered.error) {
      checks.equal(JSON.stringify(written.error), JSON.stringify(buffered.error), `${name}: ${pathFn} fails as ${bufFn}`);
      checks.ok(now.equals(bytes), `${name}: a failed ${pathFn} leaves the file as it was`);
    } else {
      checks.ok(!written.error, `${name}: ${pathFn} succeeds as ${bufFn} does (${JSON.stringify(written.error)})`);
      checks.ok(now.equals(buffered.value), `${name}: ${pathFn} leaves the bytes ${bufFn} gives`);
    }
    out[`${pathFn}:file`] = sha(now);
    // A durable write in place settles before the file's sync and the
    // journal's removal, which follow under the file's lock: a read waits
    // for that lock, so after it no journal of the write is left.
    await tw.readTags(file).catch(() => {});
  }
  checks.ok(fs.readdirSync(dir).every((f) => !f.startsWith('.')), `${name}: no journal or new file left`);
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

/** 64 calls at once: the same answers as one at a time. */
async function inFlight(tw, checks, fixturesRoot, names, scratch, images, expected) {
  const audio = names.filter((n) => !n.startsWith('nonaudio/'));
  const dir = freshDir(scratch);
  const rec = record(images);
  const calls = [];
  for (let i = 0; i < 64; i++) {
    const name = audio[i % audio.length];
    const bytes = fs.readFileSync(path.join(fixturesRoot, name));
    const kind = i % 4;
    if (kind === 0) calls.push([name, 'readTagsFromBuffer', tw.readTagsFromBuffer(bytes)]);
    else if (kind === 1) calls.push([name, 'writeTagsToBuffer', tw.writeTagsToBuffer(bytes, rec)]);
    else if (kind === 2) calls.push([name, 'readTags', tw.readTags(copyTo(dir, `${i}-${path.basename(name)}`, bytes))]);
    else calls.push([name, 'clearTagsToBuffer', tw.clearTagsToBuffer(bytes)]);
  }
  checks.calls += calls.length;
  const outcomes = await Promise.all(calls.map(([, , p]) => settle(p)));
  outcomes.forEach((outcome, i) => {
    const [name, fn] = calls[i];
    checks.equal(digest(outcome), expected[name][fn], `64 in flight: ${fn} of ${name}`);
  });
  fs.rmSync(dir, { recursive: true, force: true });
}

/** A missing file, bytes that are no audio, wrong arguments. */
async function errors(tw, checks, fixturesRoot, scratch) {
  const dir = freshDir(scratch);
  const missing = path.join(dir, 'missing.mp3');
  for (const [fn, call, message] of [
    ['readTags', () => tw.readTags(missing), 'Failed to open file: (os error 2)'],
    ['writeTags', () => tw.writeTags(missing, { title: 'x' }), 'Failed to open file: (os error 2)'],
    ['clearTags', () => tw.clearTags(missing), 'Failed to open file: (os error 2)'],
    ['readCoverImageFromFile', () => tw.readCoverImageFromFile(missing), 'Failed to read file: (os error 2)'],
  ]) {
    checks.calls += 1;
    const outcome = await settle(call());
    checks.equal(JSON.stringify(outcome.error), JSON.stringify({ code: 'GenericFailure', message }),
      `${fn} of a missing file`);
    checks.ok(!fs.existsSync(missing), `${fn} of a missing file makes none`);
  }
  const text = fs.readFileSync(path.join(fixturesRoot, 'nonaudio', 'notes.txt'));
  const file = copyTo(dir, 'notes.mp3', text);
  checks.calls += 2;
  checks.equal((await settle(tw.readTags(file))).error?.message, 'Failed to read audio file', 'readTags of text');
  checks.equal((await settle(tw.writeTagsToBuffer(text, {}))).error?.message, 'Failed to read audio file',
    'writeTagsToBuffer of text');
  checks.ok(fs.readFileSync(file).equals(text), 'a file that is no audio is left as it was');
  for (const [what, call, code] of [
    ['readTags(42)', () => tw.readTags(42), 'StringExpected'],
    ['readTagsFromBuffer("x")', () => tw.readTagsFromBuffer('x'), 'InvalidArg'],
    ['writeTagsToBuffer(bytes, { year: "x" })', () => tw.writeTagsToBuffer(text, { year: 'x' }), 'NumberExpected'],
  ]) {
    checks.calls += 1;
    let thrown = null;
    try {
      call();
    } catch (err) {
      thrown = err;
    }
    checks.equal(thrown && thrown.code, code, `${what} throws`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

const lockPatches = [
  { title: 'T' }, { artists: ['A1', 'A2'] }, { album: 'Al' }, { year: 1999 }, { genre: 'Jazz' },
  { track: { no: 4, of: 9 } }, { albumArtists: ['AA'] }, { comment: 'C' }, { disc: { no: 2, of: 5 } },
];

/** Writers of one file take turns, in one process and across two. */
async function locks(tw, checks, fixturesRoot, scratch, packageDir) {
  const original = fs.readFileSync(path.join(fixturesRoot, 'mpeg', 'id3v24-id3v1.mp3'));
  const dir = freshDir(scratch);
  const file = copyTo(dir, 'locked.mp3', original);
  checks.calls += lockPatches.length;
  await Promise.all(lockPatches.map((p) => tw.writeTags(file, p)));
  const together = await tw.readTags(file);
  checks.calls += 1;
  for (const p of lockPatches) {
    const [key, value] = Object.entries(p)[0];
    checks.equal(JSON.stringify(together[key]), JSON.stringify(value), `concurrent writeTags kept ${key}`);
  }

  fs.writeFileSync(file, original);
  const mine = lockPatches.filter((_, i) => i % 2 === 0);
  const theirs = lockPatches.filter((_, i) => i % 2 === 1);
  const child = spawnNode([__filename, '--child', 'write', '--package', packageDir, '--file', file,
    '--patches', JSON.stringify(theirs)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const childDone = exitOf(child);
  checks.calls += mine.length + theirs.length + 1;
  await Promise.all(mine.map((p) => tw.writeTags(file, p)));
  const { code, err } = await childDone;
  checks.equal(code, 0, `the other process's writes (${err.trim()})`);
  const both = await tw.readTags(file);
  for (const p of lockPatches) {
    const [key, value] = Object.entries(p)[0];
    checks.equal(JSON.stringify(both[key]), JSON.stringify(value), `two processes' writeTags kept ${key}`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

function exitOf(child) {
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, out, err })));
}

// zlib's CRC-32 (Node.js 20 has no zlib.crc32).
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/**
 * The journal an in-place commit leaves beside the file, for a write from
 * `before` to `after` (the same length) with one range over every byte that
 * differs: the magic, the file's device and inode, old and new size, the
 * ranges with their old and new bytes, a CRC-32 of all that. "TWJ2" has a
 * kind (1: ranges) after the magic; "TWJ1", the older layout, has none.
 */
function journalFor(layout, file, before, after, identity = fs.statSync(file, { bigint: true })) {
  let first = 0;
  while (first < before.length && before[first] === after[first]) first++;
  let last = before.length;
  while (last > first && before[last - 1] === after[last - 1]) last--;
  const kinded = layout === 'TWJ2';
  const head = Buffer.alloc(kinded ? 44 : 40);
  head.write(layout, 0, 'latin1');
  let at = 4;
  if (kinded) at = head.writeUInt32LE(1, at);
  at = head.writeBigUInt64LE(BigInt.asUintN(64, identity.dev), at);
  at = head.writeBigUInt64LE(BigInt.asUintN(64, identity.ino), at);
  at = head.writeBigUInt64LE(BigInt(before.length), at);
  at = head.writeBigUInt64LE(BigInt(after.length), at);
  head.writeUInt32LE(1, at);
  const range = Buffer.alloc(24);
  range.writeBigUInt64LE(BigInt(first), 0);
  range.writeBigUInt64LE(BigInt(last - first), 8);
  range.writeBigUInt64LE(BigInt(last - first), 16);
  const body = Buffer.concat([head, range, before.subarray(first, last), after.subarray(first, last)]);
  const tail = Buffer.alloc(4);
  tail.writeUInt32LE(crc32(body), 0);
  return { bytes: Buffer.concat([body, tail]), first, last };
}

/**
 * A write in place cut off half way: the next call finishes it; a journal of
 * another file is dropped. The build replays one of the two layouts.
 */
async function journal(tw, checks, fixturesRoot, scratch) {
  const original = fs.readFileSync(path.join(fixturesRoot, 'mpeg', 'id3v24-id3v1.mp3'));
  const after = await tw.writeTagsToBuffer(original, { title: 'Replayed' });
  checks.calls += 1;
  checks.equal(after.length, original.length, 'the journal case is a write in place');
  const dir = freshDir(scratch);
  const file = copyTo(dir, 'cut.mp3', original);
  const journalPath = path.join(dir, '.cut.mp3.tagweave-journal');
  let replayed = null;
  let half = null;
  for (const layout of ['TWJ2', 'TWJ1']) {
    const { bytes, first, last } = journalFor(layout, file, original, after);
    half = Buffer.from(original);
    after.copy(half, first, first, first + Math.floor((last - first) / 2));
    fs.writeFileSync(file, half);
    fs.writeFileSync(journalPath, bytes);
    checks.calls += 1;
    const read = await settle(tw.readTags(file));
    if (read.value && read.value.title === 'Replayed' && fs.readFileSync(file).equals(after)
      && !fs.existsSync(journalPath)) {
      replayed = layout;
      break;
    }
    fs.rmSync(journalPath, { force: true });
  }
  checks.ok(replayed !== null, 'a read after a cut-off write replays the journal: the file is the new version');
  if (!replayed) return;

  fs.writeFileSync(file, half);
  const stranger = fs.statSync(file, { bigint: true });
  const other = journalFor(replayed, file, original, after, { dev: stranger.dev, ino: stranger.ino + 1n });
  fs.writeFileSync(journalPath, other.bytes);
  checks.calls += 1;
  await settle(tw.readTags(file));
  checks.ok(fs.readFileSync(file).equals(half), 'a journal of another file leaves this one untouched');
  checks.ok(!fs.existsSync(journalPath), 'a journal of another file is dropped');
  fs.rmSync(dir, { recursive: true, force: true });
}

/** What only Windows has: readers holding the file, the read-only attribute, UTF-16 and long paths. */
async function windowsCases(tw, checks, fixturesRoot, scratch, packageDir, images) {
  const original = fs.readFileSync(path.join(fixturesRoot, 'mpeg', 'id3v24-id3v1.mp3'));
  const grown = { title: 'Grown', comment: 'x'.repeat(200_000), image: { data: images.png } };
  const expected = await tw.writeTagsToBuffer(original, grown);
  checks.ok(expected.length > original.length + 100_000, 'the reader case moves the audio');
  const dir = freshDir(scratch);

  // Another process holds the file open for reading while a write replaces it.
  const held = copyTo(dir, 'held.mp3', original);
  const reader = spawnNode([__filename, '--child', 'hold', '--file', held],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  const readerDone = exitOf(reader);
  await new Promise((resolve) => reader.stdout.once('data', resolve));
  checks.calls += 1;
  const write = await settle(tw.writeTags(held, grown));
  checks.ok(!write.error, `a write while another process reads the file (${JSON.stringify(write.error)})`);
  checks.ok(fs.readFileSync(held).equals(expected), 'the file held by a reader holds the new version');
  reader.stdin.end('done\n');
  const readerResult = await readerDone;
  checks.equal(readerResult.out.trim().split('\n').pop(), sha(original),
    'the reader still reads the old version through its handle');
  checks.ok(fs.readdirSync(dir).join() === 'held.mp3', 'no new file is left beside the replaced one');

  // A read-only file is refused and left as it is.
  const readOnly = copyTo(dir, 'read-only.mp3', original);
  fs.chmodSync(readOnly, 0o444);
  for (const [fn, call] of [['writeTags', () => tw.writeTags(readOnly, grown)], ['clearTags', () => tw.clearTags(readOnly)]]) {
    checks.calls += 1;
    const outcome = await settle(call());
    checks.ok(outcome.error && /\(os error \d+\)$/.test(outcome.error.message),
      `${fn} of a read-only file rejects with the system's error (${JSON.stringify(outcome.error)})`);
    checks.ok(fs.readFileSync(readOnly).equals(original), `${fn} leaves a read-only file as it was`);
  }
  checks.calls += 1;
  checks.ok(!(await settle(tw.readTags(readOnly))).error, 'a read-only file reads');
  fs.chmodSync(readOnly, 0o644);

  // Non-ASCII names, and a path longer than MAX_PATH (260).
  const unicodeDir = path.join(dir, 'Ünïcødé Ω テスト');
  fs.mkdirSync(unicodeDir);
  let longDir = dir;
  while (longDir.length < 300) longDir = path.join(longDir, 'a-folder-name-of-forty-characters-long-x');
  fs.mkdirSync(longDir, { recursive: true });
  for (const [what, file] of [
    ['a non-ASCII path', path.join(unicodeDir, 'Ñame — ✓ 🎵.mp3')],
    ['a path longer than 260 characters', path.join(longDir, 'long.mp3')],
  ]) {
    fs.writeFileSync(file, original);
    checks.calls += 4;
    const small = await settle(tw.writeTags(file, { title: 'Ω in place' }));
    checks.ok(!small.error, `${what}: writeTags in place (${JSON.stringify(small.error)})`);
    const big = await settle(tw.writeTags(file, grown));
    checks.ok(!big.error, `${what}: writeTags that moves the audio (${JSON.stringify(big.error)})`);
    checks.ok(fs.readFileSync(file).equals(expected), `${what}: the file holds the new version`);
    const back = await settle(tw.readTags(file));
    checks.equal(back.value && back.value.title, 'Grown', `${what}: readTags`);
    const cover = await settle(tw.readCoverImageFromFile(file));
    checks.ok(cover.value && cover.value.equals(images.png), `${what}: readCoverImageFromFile`);
    checks.ok(fs.readdirSync(path.dirname(file)).length === 1, `${what}: nothing left beside the file`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

async function main(opts) {
  const started = Date.now();
  for (const need of ['package', 'fixtures', 'scratch']) {
    if (!opts[need]) throw new Error(`usage: check.js --package DIR --fixtures DIR --scratch DIR (--record FILE | --expect FILE); --${need} missing`);
  }
  if (opts.node) nodeCommand = JSON.parse(opts.node);
  const packageDir = path.resolve(opts.package);
  const tw = require(path.join(packageDir, 'index.js'));
  const fixturesRoot = path.resolve(opts.fixtures);
  const scratch = path.resolve(opts.scratch);
  fs.mkdirSync(scratch, { recursive: true });
  const imageBytes = (n) => fs.readFileSync(path.join(fixturesRoot, 'images', n));
  const images = { png: imageBytes('cover.png'), jpeg: imageBytes('cover.jpg') };
  const checks = new Checks();

  const names = fixtureNames(fixturesRoot);
  const digests = {};
  tracing = Boolean(opts.trace);
  const trace = (what) => { if (tracing) console.log(`.. ${what}`); };
  for (const name of names) {
    trace(name);
    digests[name] = await tenFunctions(tw, checks, scratch, name, fs.readFileSync(path.join(fixturesRoot, name)), images);
  }
  let expected = digests;
  if (opts.record) {
    fs.writeFileSync(opts.record, `${JSON.stringify(digests, null, 1)}\n`);
  } else if (opts.expect) {
    expected = JSON.parse(fs.readFileSync(opts.expect, 'utf8'));
    checks.equal(Object.keys(digests).join(), Object.keys(expected).join(), 'the same fixtures as the native run');
    for (const name of names) {
      for (const [fn, value] of Object.entries(digests[name])) {
        checks.equal(value, expected[name]?.[fn], `${name}: ${fn} gives what the native build gives`);
      }
    }
  }
  trace('64 in flight');
  await inFlight(tw, checks, fixturesRoot, names, scratch, images, expected);
  trace('errors');
  await errors(tw, checks, fixturesRoot, scratch);
  trace('locks');
  await locks(tw, checks, fixturesRoot, scratch, packageDir);
  trace('journal');
  await journal(tw, checks, fixturesRoot, scratch);
  trace('windows');
  if (process.platform === 'win32') await windowsCases(tw, checks, fixturesRoot, scratch, packageDir, images);

  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  const where = `${process.platform}-${process.arch}, Node.js ${process.version}`;
  for (const failure of checks.failures) console.log(`FAIL ${failure}`);
  console.log(`${where}: ${names.length} fixtures, ${checks.calls} calls, ${checks.passed} checks passed, `
    + `${checks.failures.length} failed, ${seconds} s`);
  process.exitCode = checks.failures.length === 0 ? 0 : 1;
}

/** The child processes of the lock and reader cases. */
function childMain(opts) {
  if (opts.child === 'write') {
    const tw = require(path.join(path.resolve(opts.package), 'index.js'));
    Promise.all(JSON.parse(opts.patches).map((p) => tw.writeTags(opts.file, p))).then(
      () => process.exit(0), (err) => { console.error(err.message); process.exit(1); });
  } else if (opts.child === 'hold') {
    // Opens the file for reading (Node.js shares it for reading, writing and
    // deletion, as most Windows programs that read do), says so, and after
    // the parent's write prints the digest of what the handle reads.
    const fd = fs.openSync(opts.file, 'r');
    process.stdout.write('open\n');
    process.stdin.once('data', () => {
      const size = fs.fstatSync(fd).size;
      const bytes = Buffer.alloc(size);
      fs.readSync(fd, bytes, 0, size, 0);
      fs.closeSync(fd);
      process.stdout.write(`${sha(bytes)}\n`);
    });
  }
}

const args = parseArgs(process.argv.slice(2));
if (args.child) {
  childMain(args);
} else {
  main(args).catch((err) => {
    console.error(err && err.stack ? err.stack : err);
    process.exit(1);
  });
}
