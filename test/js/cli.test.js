'use strict';
// The command line, run as a user runs it: on a folder of one sample of each
// file type, a text file and a file we may not read; exit status, summary
// line, JSON lines, and what the files hold afterwards.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { root, images, tempDir } = require('./helpers/fixtures');
const { isRoot, NOBODY } = require('./helpers/run-op');
const { runFiles, summaryLine } = require('../../bin/lib/run-files');

const CLI = path.join(__dirname, '..', '..', 'bin', 'tagweave.js');
const SAMPLES = ['mpeg/id3v24-id3v1.mp3', 'aac/id3v24.aac', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg',
  'ogg/opus-tags.opus', 'ogg/speex-tags.spx', 'mp4/tags-cover.m4a', 'wav/info-id3-chunk.wav',
  'aiff/id3-text-chunks.aiff', 'ape/tagged.ape', 'mpc/tagged.mpc', 'wavpack/tagged.wv', 'trueaudio/id3v24-id3v1.tta',
  'dsf/with-cover.dsf', 'dsdiff/with-cover.dff', 'asf/mutagen-tags.wma'];

/** Runs the command line; as "nobody" when asked and we are root. */
function cli(args, { asNobody = false, cwd } = {}) {
  const options = { encoding: 'utf8', cwd, timeout: 60_000 };
  if (asNobody && isRoot) Object.assign(options, { uid: NOBODY, gid: NOBODY });
  const r = spawnSync(process.execPath, [CLI, ...args], options);
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, lines: r.stdout.split('\n').filter(Boolean) };
}

/** A folder with a copy of every sample, a text file and an unreadable file; the files in name order. */
function mixedFolder(t) {
  const dir = tempDir(t);
  fs.chmodSync(dir, 0o777);
  for (const name of SAMPLES) fs.copyFileSync(path.join(root, name), path.join(dir, path.basename(name)));
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'a shopping list, no song\n');
  const locked = path.join(dir, 'locked.mp3');
  fs.copyFileSync(path.join(root, 'mpeg/id3v24.mp3'), locked);
  fs.chmodSync(locked, 0o000);
  for (const name of fs.readdirSync(dir)) if (name !== 'locked.mp3') fs.chmodSync(path.join(dir, name), 0o666);
  const files = fs.readdirSync(dir).sort().map((name) => path.join(dir, name));
  return { dir, files, locked, text: path.join(dir, 'notes.txt') };
}

const audioOf = (files, ...not) => files.filter((f) => !not.includes(f));

describe('tagweave show', () => {
  it('--json: one line per file in order, the failures with reason and cause, exit 1, a summary', async (t) => {
    const { files, locked, text } = mixedFolder(t);
    const r = cli(['show', '--json', ...files], { asNobody: true });
    assert.equal(r.status, 1, r.stderr);
    assert.equal(r.lines.length, files.length);
    const objects = r.lines.map((line) => JSON.parse(line));
    assert.deepEqual(objects.map((o) => o.file), files);
    for (const o of objects) {
      if (o.file === text) {
        assert.deepEqual(o, { file: text, ok: false,
          error: { message: 'Failed to read audio file', code: 'GenericFailure', reason: 'not-audio' } });
      } else if (o.file === locked) {
        assert.deepEqual(o, { file: locked, ok: false, error: {
          message: 'Failed to open file: Permission denied (os error 13)', code: 'GenericFailure',
          reason: 'system-error', cause: { code: 'EACCES', errno: -13, syscall: 'open' } } });
      } else {
        const tags = await tw.readTags(o.file);
        if (tags.image) tags.image = { type: tags.image.mimeType, size: tags.image.data.length, description: tags.image.description };
        if (tags.image && tags.image.description === undefined) delete tags.image.description;
        assert.deepEqual(o, { file: o.file, ok: true, tags }, o.file);
      }
    }
    assert.ok(locked < text);
    assert.equal(r.stderr, [`tagweave: ${locked}: Failed to open file: Permission denied (os error 13) (EACCES from open)`,
      `tagweave: ${text}: Failed to read audio file (not-audio)`,
      `${files.length} files: ${files.length - 2} read, 2 failed (1 not audio)`, ''].join('\n'),
    'no progress line when stderr is no terminal');
  });

  it('a readable block per file, covers as type and size', () => {
    const file = path.join(root, 'flac/metaflac-tags-cover.flac');
    const r = cli(['show', file]);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, [file,
      '  title:         Tone',
      '  artists:       Alice',
      '  album:         Fixture Album',
      '  album artists: The Band',
      '  year:          2001',
      '  track:         3/12',
      '  disc:          1/2',
      '  genre:         Rock',
      '  comment:       fixture comment',
      '  cover:         image/jpeg, 225 bytes, "front"', ''].join('\n'));
    assert.equal(r.stderr, '1 file: 1 read\n');
  });
});

describe('tagweave set, clear and cover', () => {
  it('set writes the patch into every audio file and fails the others', async (t) => {
    const { files, locked, text } = mixedFolder(t);
    const cover = path.join(path.dirname(files[0]), '..', `${path.basename(path.dirname(files[0]))}.png`);
    fs.writeFileSync(cover, images.png);
    t.after(() => fs.rmSync(cover, { force: true }));
    const before = await Promise.all(audioOf(files, locked, text).map((f) => tw.readTags(f)));
    const r = cli(['set', '--title', 'New Title', '--artist', 'Ann', '--artist', 'Ben', '--album', 'An Album',
      '--album-artist', 'The Group', '--year', '2020', '--track', '3/12', '--disc', '1/2', '--genre', 'Folk',
      '--comment', 'said', '--cover', cover, '--jobs', '3', ...files], { asNobody: true });
    assert.equal(r.status, 1, r.stderr);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, new RegExp(`${files.length} files: ${files.length - 2} written, 2 failed \\(1 not audio\\)\\n$`));
    for (const [i, file] of audioOf(files, locked, text).entries()) {
      const tags = await tw.readTags(file);
      assert.deepEqual({ ...tags, image: tags.image?.data.equals(images.png) }, {
        ...before[i], title: 'New Title', artists: ['Ann', 'Ben'], album: 'An Album', albumArtists: ['The Group'],
        year: 2020, track: { no: 3, of: 12 }, disc: { no: 1, of: 2 }, genre: 'Folk', comment: 'said', image: true,
      }, file);
    }
    assert.equal(fs.readFileSync(text, 'utf8'), 'a shopping list, no song\n');
  });

  it('set --json, clear, cover FILE OUT and cover --set round-trip', async (t) => {
    const { files, locked, text } = mixedFolder(t);
    const audio = audioOf(files, locked, text);
    const set = cli(['set', '--json', '--track', '/9', audio[0], text]);
    assert.equal(set.status, 1);
    assert.deepEqual(set.lines.map((l) => JSON.parse(l).ok), [true, false]);
    assert.deepEqual((await tw.readTags(audio[0])).track?.of, 9);

    const image = path.join(path.dirname(audio[0]), 'cover.gif');
    fs.writeFileSync(image, images.gif);
    assert.equal(cli(['cover', '--set', image, ...audio]).status, 0);
    const out = path.join(path.dirname(audio[0]), 'out.bin');
    for (const file of audio) {
      const got = cli(['cover', file, out]);
      assert.equal(got.status, 0, got.stderr);
      assert.equal(got.stdout, `${file}: image/gif, ${images.gif.length} bytes to ${out}\n`);
      assert.ok(fs.readFileSync(out).equals(images.gif), file);
    }
    const beside = cli(['cover', audio[0]]);
    assert.equal(beside.status, 0, beside.stderr);
    assert.ok(fs.readFileSync(audio[0].replace(/\.[^.]+$/, '.gif')).equals(images.gif));

    const cleared = cli(['clear', ...audio]);
    assert.equal(cleared.status, 0, cleared.stderr);
    assert.equal(cleared.stderr, `${audio.length} files: ${audio.length} cleared\n`);
    for (const file of audio) {
      const tags = await tw.readTags(file);
      assert.equal(tags.title, undefined, file);
      assert.equal(tags.image, undefined, file);
    }
    const none = cli(['cover', audio[0], out]);
    assert.equal(none.status, 1);
    assert.equal(none.stderr, `tagweave: ${audio[0]}: no cover (no-cover)\n1 file: 0 extracted, 1 failed\n`);
  });
});

describe('tagweave and the whole tag', () => {
  it('set --tag and --remove change single keys; show --all lists every key, the pictures and the audio', async (t) => {
    const { files, locked, text } = mixedFolder(t);
    const audio = audioOf(files, locked, text);
    const r = cli(['set', '--tag', 'BPM=120', '--tag', 'COMPOSER=Ann', '--tag', 'COMPOSER=Ben', '--remove', 'COMMENT',
      '--title', 'Both', ...audio]);
    assert.equal(r.status, 0, r.stderr);
    const shown = cli(['show', '--all', '--json', ...audio]);
    assert.equal(shown.status, 0, shown.stderr);
    for (const [i, line] of shown.lines.entries()) {
      const { file, ok, metadata } = JSON.parse(line);
      assert.deepEqual([file, ok], [audio[i], true]);
      const expected = await tw.readMetadata(file, { pictureData: false });
      assert.deepEqual(metadata, JSON.parse(JSON.stringify(expected)), file);
      assert.equal(metadata.tags.TITLE?.[0], 'Both', file);
      assert.equal(metadata.tags.COMMENT, undefined, file);
      // MP4 stores BPM as an integer atom and COMPOSER once; the others keep both values.
      if (!file.endsWith('.m4a')) assert.deepEqual([metadata.tags.BPM, metadata.tags.COMPOSER], [['120'], ['Ann', 'Ben']], file);
    }
    const block = cli(['show', '--all', audio.find((f) => f.endsWith('.flac'))]);
    assert.match(block.stdout, /\n {2}BPM: {11}120\n/);
    assert.match(block.stdout, /\n {2}picture: {7}type 3, image\/jpeg, \d+ bytes/);
    assert.match(block.stdout, /\n {2}audio: {9}FLAC, [\d.]+ s, \d+ Hz/);
    assert.equal(cli(['set', '--tag', 'NOEQUALS', audio[0]]).status, 2);
  });
});

describe('tagweave usage', () => {
  it('every command has --help; bad usage exits 2 and points to it', () => {
    for (const command of ['show', 'set', 'clear', 'cover']) {
      const r = cli([command, '--help']);
      assert.equal(r.status, 0);
      assert.match(r.stdout, new RegExp(`^Usage: tagweave ${command} `));
      assert.match(r.stdout, /--jobs N/);
    }
    assert.match(cli(['--help']).stdout, /^Usage: tagweave COMMAND/);
    for (const [args, message] of [
      [[], /^Usage: tagweave COMMAND/],
      [['play', 'a.mp3'], /^tagweave: unknown command "play"\nSee `tagweave --help`\.\n$/],
      [['show'], /^tagweave: show needs at least one FILE\nSee `tagweave show --help`/],
      [['set', 'a.mp3'], /^tagweave: set needs at least one field to write/],
      [['set', '--track', 'three', 'a.mp3'], /^tagweave: --track wants N, N\/M or \/M, not "three"/],
      [['set', '--year', '-1', 'a.mp3'], /^tagweave: /],
      [['show', '--colour', 'a.mp3'], /^tagweave: Unknown option '--colour'/],
      [['show', '--jobs', '0', 'a.mp3'], /^tagweave: --jobs wants a number of at least 1/],
      [['cover', 'a.mp3', 'b.jpg', 'c.jpg'], /^tagweave: cover extracts from one FILE/],
      [['set', '--cover', '/no/such/image.png', 'a.mp3'], /^tagweave: cannot read the image \/no\/such\/image.png/],
    ]) {
      const r = cli(args);
      assert.equal(r.status, 2, args.join(' '));
      assert.match(r.stderr, message, args.join(' '));
      assert.equal(r.stdout, '', args.join(' '));
    }
  });
});

describe('runFiles', () => {
  it('keeps at most `jobs` tasks in flight, reports in order, draws progress on a terminal only', async () => {
    const files = Array.from({ length: 20 }, (_, i) => `f${i}`);
    let inFlight = 0;
    let most = 0;
    const task = async (file) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, (Number(file.slice(1)) * 7) % 5));
      inFlight -= 1;
      if (file === 'f3') throw Object.assign(new Error('no'), { reason: 'not-audio' });
      if (file === 'f4') throw new Error('denied');
      return file.toUpperCase();
    };
    for (const isTTY of [true, false]) {
      const written = [];
      const reported = [];
      most = 0;
      const counts = await runFiles(files, task, {
        jobs: 3, verb: 'read', stream: { isTTY, columns: 80, write: (s) => written.push(s) },
        report: (file, outcome) => reported.push([file, outcome.ok ? outcome.value : outcome.error.message]),
      });
      assert.equal(most, 3);
      assert.deepEqual(reported.map(([f]) => f), files);
      assert.deepEqual(reported[5], ['f5', 'F5']);
      assert.deepEqual(counts, { done: 18, failed: 2, notAudio: 1, total: 20, verb: 'read' });
      assert.equal(summaryLine(counts), '20 files: 18 read, 2 failed (1 not audio)');
      if (isTTY) assert.ok(written.some((s) => /^\r\x1b\[K\[\d+\/20\] f\d+$/.test(s)), written.join(''));
      else assert.deepEqual(written, []);
    }
  });
});
