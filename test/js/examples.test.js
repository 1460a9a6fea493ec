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

function example(name, args) {
  const result = spawnSync(process.execPath, [path.join(root, 'examples', name), ...args], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result;
}

test('the demo writes, reads back, covers and clears one sample of each of the twelve types', () => {
  const rows = example('demo.js', []).stdout.split('\n').filter((l) => l.startsWith('| ') && !l.startsWith('| type') && !l.startsWith('| ---'));
  assert.equal(rows.length, 12);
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
  assert.equal(tagged.stdout, 'skipped notes.txt: Failed to read audio file\n');
  assert.match(tagged.stderr, /\r4\/4 files, 1 skipped\n$/);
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
  example('extract-covers.js', [out, path.join(dir, 'no-tags.mp3'), path.join(dir, 'no-fields.ogg')]);
  assert.deepEqual(fs.readdirSync(out), ['no-tags.mp3.jpg']);
  assert.ok(fs.readFileSync(path.join(out, 'no-tags.mp3.jpg')).equals(source.image.data));
});
