'use strict';
// Bad input through the public API: the exact message of each failure, the
// "GenericFailure" code on every rejection, files left as they were, and no
// damaged file that crashes the process.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes, images, tempDir, id3v2Length } = require('./helpers/fixtures');
const { runOp, isRoot, NOBODY } = require('./helpers/run-op');
const { seededRandom } = require('./helpers/seeded-random');

const pathOps = {
  readTags: (p) => tw.readTags(p),
  writeTags: (p) => tw.writeTags(p, { title: 'x' }),
  clearTags: (p) => tw.clearTags(p),
  readCoverImageFromFile: (p) => tw.readCoverImageFromFile(p),
  writeCoverImageToFile: (p) => tw.writeCoverImageToFile(p, images.png),
};
const bufferOps = {
  readTagsFromBuffer: (b) => tw.readTagsFromBuffer(b),
  writeTagsToBuffer: (b) => tw.writeTagsToBuffer(b, { title: 'x' }),
  clearTagsToBuffer: (b) => tw.clearTagsToBuffer(b),
  readCoverImageFromBuffer: (b) => tw.readCoverImageFromBuffer(b),
  writeCoverImageToBuffer: (b) => tw.writeCoverImageToBuffer(b, images.png),
};

async function rejectsWith(promise, message, label) {
  await assert.rejects(promise, (err) => {
    assert.ok(err instanceof Error, `${label}: not an Error`);
    assert.equal(err.message, message, label);
    assert.equal(err.code, 'GenericFailure', `${label}: code`);
    return true;
  });
}

const NOT_AUDIO = 'Failed to read audio file';
const COVER_NOT_AUDIO = 'Failed to write cover image to buffer: Failed to read audio file';
/** The same message for the three tag functions, another for the two cover functions. */
const byKind = (tags, cover) => ({
  readTags: tags, writeTags: tags, clearTags: tags, readCoverImageFromFile: cover, writeCoverImageToFile: cover,
});
const notAudio = {
  readTags: NOT_AUDIO, writeTags: NOT_AUDIO, clearTags: NOT_AUDIO,
  readCoverImageFromFile: NOT_AUDIO, writeCoverImageToFile: COVER_NOT_AUDIO,
};

describe('bad paths', () => {
  // [case, make the path in `dir`, expected message per function]
  const cases = [
    ['a missing file', (dir) => path.join(dir, 'missing.mp3'),
      byKind('Failed to open file: No such file or directory (os error 2)',
        'Failed to read file: No such file or directory (os error 2)')],
    ['an empty file', (dir) => write(dir, 'empty.mp3', Buffer.alloc(0)), notAudio],
    ['a text file', (dir) => write(dir, 'notes.mp3', Buffer.from('these are not the bytes of a song\n')), notAudio],
    ['a directory', (dir) => mkdir(dir, 'folder.mp3'), {
      readTags: 'Failed to guess file type',
      writeTags: 'Failed to open file: Is a directory (os error 21)',
      clearTags: 'Failed to open file: Is a directory (os error 21)',
      readCoverImageFromFile: 'Failed to read file: Is a directory (os error 21)',
      writeCoverImageToFile: 'Failed to read file: Is a directory (os error 21)',
    }],
    // A real MP3 sits at the part before the NUL, so a path cut at the NUL would work.
    ['a path with a NUL byte', (dir) => `${write(dir, 'song', fixtureBytes('mpeg/id3v24.mp3'))}\0.mp3`,
      byKind('Failed to open file: file name contained an unexpected NUL byte',
        'Failed to read file: file name contained an unexpected NUL byte')],
  ];

  for (const [name, make, expected] of cases) {
    it(`${name} gives the specified message in every path function`, async (t) => {
      for (const [op, call] of Object.entries(pathOps)) {
        const dir = tempDir(t);
        const file = make(dir);
        const before = snapshot(dir);
        await rejectsWith(call(file), expected[op], `${name}, ${op}`);
        assert.deepEqual(snapshot(dir), before, `${name}, ${op}: the folder changed`);
      }
    });
  }

  it('a read-only file cannot be written, only read', async (t) => {
    const dir = tempDir(t);
    const file = write(dir, 'locked.mp3', fixtureBytes('mpeg/id3v24.mp3'));
    fs.chmodSync(file, 0o444);
    const expected = {
      writeTags: 'Failed to open file: Permission denied (os error 13)',
      clearTags: 'Failed to open file: Permission denied (os error 13)',
      writeCoverImageToFile: 'Failed to write file: Permission denied (os error 13)',
    };
    const before = snapshot(dir);
    if (isRoot) {
      // Root ignores permission bits: run the writes as "nobody", who owns the
      // folder and the read-only file.
      fs.chmodSync(dir, 0o755);
      fs.chownSync(dir, NOBODY, NOBODY);
      fs.chownSync(file, NOBODY, NOBODY);
      const image = path.join(dir, '..', `${path.basename(dir)}-cover.png`);
      fs.writeFileSync(image, images.png);
      t.after(() => fs.rmSync(image, { force: true }));
      for (const [op, message] of Object.entries(expected)) {
        assert.deepEqual(runOp(op, file, { image, asNobody: true }),
          { ok: false, message, code: 'GenericFailure' }, op);
      }
    } else {
      for (const [op, message] of Object.entries(expected)) await rejectsWith(pathOps[op](file), message, op);
    }
    assert.deepEqual(snapshot(dir), before, 'the folder changed');
    assert.equal((await tw.readTags(file)).title, 'Tone');
  });
});

describe('bad buffers', () => {
  for (const [name, bytes] of [
    ['an empty Buffer', Buffer.alloc(0)],
    ['a text Buffer', Buffer.from('these are not the bytes of a song\n')],
  ]) {
    it(`${name} is no audio file for any buffer function`, async () => {
      for (const [op, call] of Object.entries(bufferOps)) {
        const message = op === 'writeCoverImageToBuffer' ? COVER_NOT_AUDIO : NOT_AUDIO;
        await rejectsWith(call(bytes), message, `${name}, ${op}`);
      }
    });
  }
});

describe('damaged files', () => {
  // Rejections a damaged buffer may give; a read can fail in one way only.
  const allowed = {
    readTagsFromBuffer: /^Failed to read audio file$/,
    readCoverImageFromBuffer: /^Failed to read audio file$/,
    writeTagsToBuffer: /^(Failed to read audio file|Failed to write audio to buffer: .+)$/s,
    clearTagsToBuffer: /^(Failed to read audio file|Failed to write audio file: .+)$/s,
    writeCoverImageToBuffer: /^Failed to write cover image to buffer: (Failed to read audio file|Failed to write audio to buffer: .+)$/s,
  };
  const resolvesTo = {
    readTagsFromBuffer: (v) => typeof v === 'object' && v !== null && !Buffer.isBuffer(v),
    readCoverImageFromBuffer: (v) => v === null || Buffer.isBuffer(v),
    writeTagsToBuffer: Buffer.isBuffer,
    clearTagsToBuffer: Buffer.isBuffer,
    writeCoverImageToBuffer: Buffer.isBuffer,
  };

  /** Every buffer function settles on `bytes` as allowed, and leaves `bytes` alone. */
  async function settlesCleanly(bytes, label) {
    const copy = Buffer.from(bytes);
    await Promise.all(Object.entries(bufferOps).map(async ([op, call]) => {
      try {
        assert.ok(resolvesTo[op](await call(bytes)), `${label}, ${op}: resolved with the wrong kind of value`);
      } catch (err) {
        if (err instanceof assert.AssertionError) throw err;
        assert.equal(err.code, 'GenericFailure', `${label}, ${op}: code of ${err.message}`);
        assert.match(err.message, allowed[op], `${label}, ${op}`);
      }
    }));
    assert.ok(bytes.equals(copy), `${label}: the input Buffer changed`);
  }

  const damaged = ['mpeg/id3v23-other-tool.mp3', 'mpeg/id3v23-lame.mp3', 'mpeg/id3v24-id3v1.mp3',
    'mpeg/apev2-id3v1.mp3', 'aac/id3v24.aac'];
  for (const name of damaged) {
    const original = fixtureBytes(name);
    const tagEnd = id3v2Length(original);

    it(`every cut of ${name} settles cleanly`, async () => {
      const lengths = new Set();
      for (let n = 0; n <= 64; n++) lengths.add(n);
      for (let n = tagEnd - 16; n <= tagEnd + 16; n++) lengths.add(n);
      for (let n = 0; n <= original.length; n += 53) lengths.add(n);
      for (let n = original.length - 400; n <= original.length; n += 3) lengths.add(n);
      for (const n of [...lengths].filter((n) => n >= 0 && n <= original.length).sort((a, b) => a - b)) {
        await settlesCleanly(Buffer.from(original.subarray(0, n)), `${name} cut to ${n} bytes`);
      }
    });

    it(`random byte changes in the tags of ${name} settle cleanly`, async () => {
      const next = seededRandom(0x5eed + original.length);
      // Tags live at the start (ID3v2) and at the end (APEv2, ID3v1).
      const head = Math.min(original.length, tagEnd + 64);
      const tail = Math.min(original.length, 400);
      for (let i = 0; i < 300; i++) {
        const bytes = Buffer.from(original);
        const changes = [];
        for (let k = 1 + Math.floor(next() * 4); k > 0; k--) {
          const at = next() < 0.6 ? Math.floor(next() * head) : original.length - 1 - Math.floor(next() * tail);
          bytes[at] = Math.floor(next() * 256);
          changes.push(at);
        }
        await settlesCleanly(bytes, `${name} with bytes ${changes.join(',')} changed (mutant ${i})`);
      }
    });
  }

  it('headers that claim huge sizes settle cleanly', async () => {
    const audio = fixtureBytes('mpeg/no-tags.mp3');
    const cases = [
      Buffer.from('ID3\x04\x00\x00\x7f\x7f\x7f\x7f', 'latin1'),
      Buffer.concat([Buffer.from('ID3\x03\x00\x00\x7f\x7f\x7f\x7f', 'latin1'), audio]),
      // One frame claiming far more bytes than the tag holds.
      Buffer.concat([Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x20TIT2\x7f\x7f\x7f\x7f\x00\x00\x03abc', 'latin1'),
        Buffer.alloc(11), audio]),
      // An APEv2 footer claiming a size and item count beyond the file.
      Buffer.concat([audio, Buffer.from('APETAGEX', 'latin1'),
        Buffer.from([0xd0, 0x07, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0x80]), Buffer.alloc(8)]),
    ];
    for (const [i, bytes] of cases.entries()) await settlesCleanly(bytes, `huge size case ${i}`);
  });
});

describe('error properties', () => {
  /** The properties a rejection adds, as plain values. */
  const props = (err) => ({
    message: err.message, code: err.code, reason: err.reason, path: err.path,
    cause: err.cause && {
      message: err.cause.message, code: err.cause.code, errno: err.cause.errno,
      syscall: err.cause.syscall, path: err.cause.path,
    },
  });
  const failureOf = async (promise) => {
    try {
      await promise;
    } catch (err) {
      assert.ok(err instanceof Error);
      return props(err);
    }
    assert.fail('resolved');
  };
  /** What Node's own fs says for the same failure, for the cause to equal. */
  const fsFailure = (fn) => {
    try {
      fn();
    } catch (err) {
      return { code: err.code, errno: err.errno, syscall: err.syscall, path: err.path };
    }
    assert.fail('fs did not fail');
  };
  const systemRejection = (message, file, cause) => ({
    message, code: 'GenericFailure', reason: 'system-error', path: file,
    cause: { ...cause, message: `${cause.code}: ${message.replace(/^.*: (.*) \(os error \d+\)$/, '$1')}, ${cause.syscall} '${file}'` },
  });

  it('a missing file: ENOENT from open, with the path as given, in every path function', async (t) => {
    const file = path.relative(process.cwd(), path.join(tempDir(t), 'missing.mp3'));
    const cause = fsFailure(() => fs.openSync(file, 'r'));
    assert.deepEqual(cause, { code: 'ENOENT', errno: -2, syscall: 'open', path: file });
    for (const [op, call] of Object.entries(pathOps)) {
      const prefix = op.includes('Cover') ? 'Failed to read file' : 'Failed to open file';
      assert.deepEqual(await failureOf(call(file)),
        systemRejection(`${prefix}: No such file or directory (os error 2)`, file, cause), op);
    }
  });

  it('a folder: EISDIR from the call that meets it, as fs reports it', async (t) => {
    const dir = mkdir(tempDir(t), 'folder.mp3');
    // fs names no path for a read of an open folder; ours does.
    const onRead = { ...fsFailure(() => fs.readFileSync(dir)), path: dir };
    const onOpen = fsFailure(() => fs.openSync(dir, 'r+'));
    assert.deepEqual([onRead.syscall, onOpen.syscall, onRead.code, onOpen.code], ['read', 'open', 'EISDIR', 'EISDIR']);
    const expected = {
      readTags: { message: 'Failed to guess file type', code: 'GenericFailure', reason: 'system-error', path: dir,
        cause: { ...onRead, message: `EISDIR: Is a directory, read '${dir}'` } },
      writeTags: systemRejection('Failed to open file: Is a directory (os error 21)', dir, onOpen),
      clearTags: systemRejection('Failed to open file: Is a directory (os error 21)', dir, onOpen),
      readCoverImageFromFile: systemRejection('Failed to read file: Is a directory (os error 21)', dir, onRead),
      writeCoverImageToFile: systemRejection('Failed to read file: Is a directory (os error 21)', dir, onRead),
    };
    for (const [op, call] of Object.entries(pathOps)) assert.deepEqual(await failureOf(call(dir)), expected[op], op);
  });

  it('a read-only file: EACCES from open on the writes', async (t) => {
    const dir = tempDir(t);
    const file = write(dir, 'locked.mp3', fixtureBytes('mpeg/id3v24.mp3'));
    fs.chmodSync(file, 0o444);
    fs.chmodSync(dir, 0o755);
    if (isRoot) {
      fs.chownSync(dir, NOBODY, NOBODY);
      fs.chownSync(file, NOBODY, NOBODY);
    }
    // In a child, as "nobody" when we are root (root ignores permission bits).
    const child = `
      const tw = require(${JSON.stringify(path.resolve(__dirname, '../../index.js'))});
      const fs = require('node:fs');
      const [file] = process.argv.slice(1);
      const props = (e) => ({ message: e.message, reason: e.reason, path: e.path,
        cause: e.cause && { message: e.cause.message, code: e.cause.code, errno: e.cause.errno, syscall: e.cause.syscall, path: e.cause.path } });
      let fsError; try { fs.openSync(file, 'r+'); } catch (e) { fsError = { code: e.code, errno: e.errno, syscall: e.syscall, path: e.path }; }
      Promise.all([tw.writeTags(file, { title: 'x' }), tw.clearTags(file), tw.writeCoverImageToFile(file, Buffer.alloc(8))]
        .map((p) => p.then(() => null, props)))
        .then((results) => process.stdout.write(JSON.stringify({ fsError, results })));`;
    const r = spawnSync(process.execPath, ['-e', child, file],
      { encoding: 'utf8', ...(isRoot ? { uid: NOBODY, gid: NOBODY } : {}) });
    assert.equal(r.status, 0, r.stderr);
    const { fsError, results } = JSON.parse(r.stdout);
    assert.deepEqual(fsError, { code: 'EACCES', errno: -13, syscall: 'open', path: file });
    const cause = { ...fsError, message: `EACCES: Permission denied, open '${file}'` };
    assert.deepEqual(results, [
      { message: 'Failed to open file: Permission denied (os error 13)', reason: 'system-error', path: file, cause },
      { message: 'Failed to open file: Permission denied (os error 13)', reason: 'system-error', path: file, cause },
      { message: 'Failed to write file: Permission denied (os error 13)', reason: 'system-error', path: file, cause },
    ]);
  });

  it('a full disk: ENOSPC, and the file as it was', { skip: !isRoot && 'needs root to mount a tmpfs' }, async (t) => {
    const dir = mkdir(tempDir(t), 'small-disk');
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=128k', 'tmpfs', dir], { stdio: 'ignore' });
    } catch {
      t.skip('mount -t tmpfs is not allowed here');
      return;
    }
    try {
      await fillTheDisk(dir);
    } finally {
      execFileSync('umount', [dir]);
    }
  });

  async function fillTheDisk(dir) {
    const file = write(dir, 'song.mp3', fixtureBytes('mpeg/id3v24.mp3'));
    const before = fs.readFileSync(file);
    const big = Buffer.alloc(1 << 20, 7);
    for (const [op, call, prefix] of [
      ['writeTags', () => tw.writeTags(file, { comment: big.toString('latin1') }), 'Failed to write audio to buffer'],
      ['writeCoverImageToFile', () => tw.writeCoverImageToFile(file, big), 'Failed to write file'],
    ]) {
      const failure = await failureOf(call());
      assert.equal(failure.message, `${prefix}: No space left on device (os error 28)`, op);
      assert.equal(failure.reason, 'system-error', op);
      assert.equal(failure.path, file, op);
      assert.equal(failure.cause.code, 'ENOSPC', op);
      assert.equal(failure.cause.errno, -28, op);
      assert.equal(failure.cause.path, file, op);
      // The room is reserved before a byte is written, so the call that fails is fallocate.
      assert.equal(failure.cause.syscall, 'fallocate', op);
      assert.equal(failure.cause.message, `ENOSPC: No space left on device, fallocate '${file}'`, op);
      assert.ok(fs.readFileSync(file).equals(before), `${op}: the file changed`);
    }
  }

  it('bytes that are no audio: reason not-audio, the path, no cause', async (t) => {
    const file = write(tempDir(t), 'notes.mp3', Buffer.from('these are not the bytes of a song\n'));
    for (const [op, call] of Object.entries(pathOps)) {
      assert.deepEqual(await failureOf(call(file)),
        { message: notAudio[op], code: 'GenericFailure', reason: 'not-audio', path: file, cause: undefined }, op);
    }
    for (const [op, call] of Object.entries(bufferOps)) {
      const failure = await failureOf(call(Buffer.from('no song')));
      assert.deepEqual([failure.reason, failure.cause], ['not-audio', undefined], op);
      assert.equal(failure.path, undefined, `${op}: a buffer has no path`);
    }
  });

  it('the component\'s failures each have their reason', async (t) => {
    const m4a = fixtureBytes('mp4/tags-cover.m4a');
    const file = write(tempDir(t), 'song.m4a', m4a);
    const unsupported = 'Failed to write cover image to buffer: Failed to write audio to buffer: '
      + 'Mp4: Attempted to write an unsupported picture format';
    assert.deepEqual(await failureOf(tw.writeCoverImageToFile(file, images.tiff)),
      { message: unsupported, code: 'GenericFailure', reason: 'unsupported-picture', path: file, cause: undefined });
    assert.equal((await failureOf(tw.writeCoverImageToBuffer(m4a, images.tiff))).reason, 'unsupported-picture');
    assert.ok(fs.readFileSync(file).equals(m4a));

    // FLAC whose first block is no STREAMINFO; and one with a picture claiming 2^24 + 1 bytes.
    const flac = fixtureBytes('flac/streaminfo-only.flac');
    const noStreamInfo = Buffer.concat([Buffer.from('fLaC\x84\x00\x00\x04', 'latin1'), Buffer.alloc(4), flac.subarray(4)]);
    const picture = Buffer.alloc(32);
    picture.writeUInt32BE(3, 0);
    picture.writeUInt32BE((1 << 24) + 1, 28);
    const hugePicture = Buffer.concat([flac.subarray(0, 4), Buffer.from([0x00, 0, 0, 34]), flac.subarray(8, 42),
      Buffer.from([0x86, 0, 0, 32]), picture, flac.subarray(42)]);
    const avi = Buffer.concat([Buffer.from('RIFF\x24\x00\x00\x00AVI LIST', 'latin1'), Buffer.alloc(64)]);
    for (const [name, bytes, reason] of [
      ['no STREAMINFO', noStreamInfo, 'damaged-tag'],
      ['a picture too large', hugePicture, 'too-large'],
      ['a RIFF file that is no WAVE', avi, 'not-audio'],
    ]) {
      const failure = await failureOf(tw.readTagsFromBuffer(bytes));
      assert.deepEqual([failure.message, failure.reason], ['Failed to read audio file', reason], name);
    }
    const nul = await failureOf(tw.readTags(`${file}\0.mp3`));
    assert.deepEqual([nul.reason, nul.cause], ['invalid-path', undefined]);
  });
});

function write(dir, name, bytes) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

function mkdir(dir, name) {
  const folder = path.join(dir, name);
  fs.mkdirSync(folder);
  return folder;
}

/** Names and contents of everything in a folder (one level, files only). */
function snapshot(dir) {
  return fs.readdirSync(dir).sort().map((name) => {
    const full = path.join(dir, name);
    return fs.statSync(full).isFile() ? [name, fs.readFileSync(full).toString('base64')] : [name, 'dir'];
  });
}
