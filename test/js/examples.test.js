'use strict';
// The demo and the examples run as a user runs them, on copies of the samples.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const fixtures = path.join(root, 'test', 'fixtures');

function example(name, args, status = 0) {
  const result = spawnSync(process.execPath, [path.join(root, 'examples', name), ...args], { encoding: 'utf8' });
  assert.equal(result.status, status, result.stderr);
  return result;
}

test('the demo writes, reads back, covers and clears one sample of each type', () => {
  const rows = example('demo.js', []).stdout.split('\n').filter((l) => l.startsWith('| ') && !l.startsWith('| type') && !l.startsWith('| ---'));
  assert.equal(rows.length, 18);
  for (const row of rows) {
    const cells = row.split(' | ');
    assert.equal(cells[3], 'read back equal', row);
    assert.equal(cells[4], '99 B PNG', row);
    assert.match(cells[5], /^(no tag|an empty tag) \|$/, row);
  }
});

test('the examples tag a folder, copy tags and extract covers', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-examples-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const name of ['mpeg/no-tags.mp3', 'flac/streaminfo-only.flac', 'ogg/no-fields.ogg', 'nonaudio/notes.txt']) {
    fs.copyFileSync(path.join(fixtures, name), path.join(dir, path.basename(name)));
  }
  const tagged = example('tag-folder.js', [dir, 'Folder Album', 'Various', '--limit=2']);
  assert.equal(tagged.stdout, `not audio, left alone: ${path.join(dir, 'notes.txt')}\n3 tagged, 1 not audio, 0 failed\n`);
  assert.equal(tagged.stderr, '', 'no progress line when stderr is no terminal');
  const tw = require(path.join(root, 'index.js'));
  for (const name of ['no-tags.mp3', 'streaminfo-only.flac', 'no-fields.ogg']) {
    const tags = await tw.readTags(path.join(dir, name));
    assert.equal(tags.album, 'Folder Album', name);
    assert.deepEqual(tags.albumArtists, ['Various'], name);
  }

  example('copy-tags.js', [path.join(fixtures, 'mp4', 'tags-cover.m4a'), path.join(dir, 'no-tags.mp3')]);
  const copied = await tw.readTags(path.join(dir, 'no-tags.mp3'));
  const source = await tw.readTags(path.join(fixtures, 'mp4', 'tags-cover.m4a'));
  assert.deepEqual(copied, source);

  const out = path.join(dir, 'covers');
  const covers = example('extract-covers.js', [out, path.join(dir, 'no-tags.mp3'), path.join(dir, 'no-fields.ogg')]);
  assert.equal(covers.stdout, [`${path.join(dir, 'no-tags.mp3')}: ${source.image.data.length} bytes to ${path.join(out, 'no-tags.mp3.jpg')}`,
    `${path.join(dir, 'no-fields.ogg')}: no cover`, '1 saved, 1 without a cover, 0 failed', ''].join('\n'));
  assert.deepEqual(fs.readdirSync(out), ['no-tags.mp3.jpg']);
  assert.ok(fs.readFileSync(path.join(out, 'no-tags.mp3.jpg')).equals(source.image.data));
});

test('the examples report each failure with its file and reason, and exit 1', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-examples-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const song = path.join(dir, 'song.mp3');
  fs.copyFileSync(path.join(fixtures, 'mpeg', 'id3v24.mp3'), song);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'no song\n');
  fs.mkdirSync(path.join(dir, 'sub.mp3'));
  const missing = path.join(dir, 'missing.mp3');
  const text = path.join(dir, 'notes.txt');

  const covers = example('extract-covers.js', ['--limit=1', path.join(dir, 'out'), song, missing, text], 1);
  assert.equal(covers.stderr, [
    `${missing}: failed: Failed to open file: No such file or directory (os error 2) (ENOENT from open)`,
    `${text}: failed: Failed to read audio file (not-audio)`, ''].join('\n'));
  assert.match(covers.stdout, /^.*song\.mp3: no cover\n0 saved, 1 without a cover, 2 failed\n$/);

  const from = example('copy-tags.js', [missing, song], 1);
  assert.equal(from.stderr, `cannot read FROM ${missing}: Failed to open file: No such file or directory (os error 2) (ENOENT from open)\n`);
  const to = example('copy-tags.js', [song, text], 1);
  assert.equal(to.stderr, `cannot write TO ${text}: Failed to read audio file (not-audio)\n`);
  assert.equal(example('copy-tags.js', [], 2).stderr, 'usage: copy-tags.js FROM TO\n');
  assert.equal(example('tag-folder.js', [dir], 2).status, 2);

  // A file we may not write is a failure, not "not audio" (as "nobody" when
  // we are root, who ignores permission bits).
  const asRoot = process.getuid() === 0;
  fs.chmodSync(song, 0o444);
  fs.chmodSync(text, 0o666);
  fs.chmodSync(dir, 0o755);
  const r = spawnSync(process.execPath, [path.join(root, 'examples', 'tag-folder.js'), dir, 'Album'],
    { encoding: 'utf8', ...(asRoot ? { uid: 65534, gid: 65534 } : {}) });
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stderr, `failed: ${song}: Failed to open file: Permission denied (os error 13) (EACCES from open)\n`);
  assert.equal(r.stdout, `not audio, left alone: ${text}\n0 tagged, 1 not audio, 1 failed\n`);
});

test('every JavaScript block and every tagweave command of the README runs as it stands', async (t) => {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const blocks = [...readme.matchAll(/^```(js|sh)\n([\s\S]*?)^```$/gm)].map((m) => ({ lang: m[1], code: m[2] }));
  const scripts = blocks.filter((b) => b.lang === 'js').map((b) => b.code);
  const commands = blocks.filter((b) => b.lang === 'sh').flatMap((b) => b.code.split('\n'))
    .filter((line) => line.startsWith('tagweave ')).map((line) => line.replace(/\s+#.*$/, ''));
  assert.ok(scripts.length >= 10, `${scripts.length} JavaScript blocks`);
  assert.ok(commands.length >= 5, `${commands.length} commands`);

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-readme-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  fs.mkdirSync(path.join(work, 'node_modules'));
  fs.symlinkSync(root, path.join(work, 'node_modules', 'tagweave'));
  fs.mkdirSync(path.join(work, 'bin'));
  fs.symlinkSync(path.join(root, 'bin', 'tagweave.js'), path.join(work, 'bin', 'tagweave'));
  const tw = require(path.join(root, 'index.js'));
  const names = Object.keys(tw).join(', ');
  /** A fresh folder with the files the README's examples name. */
  const sampleDir = (i) => {
    const dir = path.join(work, `run-${i}`);
    fs.mkdirSync(dir);
    fs.symlinkSync(path.join(work, 'node_modules'), path.join(dir, 'node_modules'));
    fs.copyFileSync(path.join(fixtures, 'mpeg', 'id3v24.mp3'), path.join(dir, 'song.mp3'));
    fs.copyFileSync(path.join(fixtures, 'flac', 'metaflac-tags-cover.flac'), path.join(dir, 'song.flac'));
    fs.copyFileSync(path.join(fixtures, 'images', 'cover.jpg'), path.join(dir, 'cover.jpg'));
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'no song\n');
    return dir;
  };
  let i = 0;
  for (const code of scripts) {
    const dir = sampleDir(i++);
    let file;
    if (/require\('tagweave'\)/.test(code)) {
      file = path.join(dir, 'block.cjs');
      fs.writeFileSync(file, code);
    } else {
      file = path.join(dir, 'block.mjs');
      const prelude = /from 'tagweave'/.test(code) ? ''
        : `import * as tagweave from 'tagweave';\nconst { ${names} } = tagweave;\nimport { readFile, writeFile } from 'node:fs/promises';\n`;
      fs.writeFileSync(file, prelude + code);
    }
    const r = spawnSync(process.execPath, [file], { cwd: dir, encoding: 'utf8' });
    assert.equal(r.status, 0, `README block:\n${code}\n${r.stderr}`);
  }
  for (const command of commands) {
    const dir = sampleDir(i++);
    const r = spawnSync('bash', ['-c', command], {
      cwd: dir, encoding: 'utf8', env: { ...process.env, PATH: `${path.join(work, 'bin')}:${process.env.PATH}` } });
    assert.equal(r.status, 0, `README command: ${command}\n${r.stderr}`);
  }
});
