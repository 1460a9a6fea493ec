'use strict';
// A durable write in place settles once its synced journal holds the new
// bytes and they are written into the file; the file's sync and the
// journal's removal (the commit's tail) run right after, on a tail thread,
// under the file's lock. What callers rely on: a process or a worker thread that
// ends right after the promise resolves (process.exit(), the loop running
// out) lets the tail finish, so no journal stays beside the file; a process
// killed in the promise's .then leaves the new file, and a journal left that
// way is replayed and removed by the next call.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes, tempDir } = require('./helpers/fixtures');

const entry = path.resolve(__dirname, '..', '..', 'index.js');
// Each is written in place by the record below (the tag's padding takes it).
const FIXTURES = ['mpeg/id3v24-id3v1.mp3', 'flac/ffmpeg-disc.flac', 'mp4/tags-cover.m4a'];
const RECORD = { title: 'Tail', artists: ['A'] };
const ROUNDS = Number(process.env.TAGWEAVE_TAIL_ROUNDS || 4);

const write = `tw.writeTags(process.argv[1], ${JSON.stringify(RECORD)})`;
const load = `const tw = require(${JSON.stringify(entry)});`;
/** How the process or thread ends once the write has settled. */
const ENDINGS = {
  'process.exit()': `${load} ${write}.then(() => process.exit(0));`,
  'the loop runs out': `${load} ${write}.then(() => {});`,
  // The main thread lists the folder the moment the worker has gone.
  ...Object.fromEntries(['the worker thread ends', 'the worker thread calls process.exit()'].map((name, i) => [name, `
    const fs = require('node:fs');
    const path = require('node:path');
    const { Worker } = require('node:worker_threads');
    const body = ${JSON.stringify(load)} + 'const file = require("node:worker_threads").workerData;' +
      ${JSON.stringify(write.replace('process.argv[1]', 'file'))} + ${JSON.stringify(i ? '.then(() => process.exit(0));' : ';')};
    const worker = new Worker(body, { eval: true, workerData: process.argv[1] });
    worker.once('error', (e) => { console.error(e); process.exit(1); });
    worker.once('exit', () => {
      console.log(JSON.stringify(fs.readdirSync(path.dirname(process.argv[1]))));
      process.exit(0);
    });`])),
};

describe('the tail of a durable write', () => {
  for (const fixture of FIXTURES) {
    it(`finishes before the process or thread that wrote ${fixture} ends`, async (t) => {
      const original = fixtureBytes(fixture);
      const expected = await tw.writeTagsToBuffer(original, RECORD);
      const dir = tempDir(t);
      const file = path.join(dir, 'song');
      for (const [ending, script] of Object.entries(ENDINGS)) {
        for (let round = 0; round < ROUNDS; round++) {
          fs.writeFileSync(file, original);
          const inode = fs.statSync(file).ino;
          const r = spawnSync(process.execPath, ['-e', script, file], { encoding: 'utf8' });
          assert.equal(r.status, 0, `${ending}: ${r.stderr}`);
          if (r.stdout) assert.deepEqual(JSON.parse(r.stdout), ['song'], `${ending}: a journal stayed at the worker's end`);
          assert.deepEqual(fs.readdirSync(dir), ['song'], `${ending}, round ${round}: a journal stayed`);
          assert.equal(fs.statSync(file).ino, inode, 'not written in place');
          assert.ok(fs.readFileSync(file).equals(expected), `${ending}: not the new file`);
        }
      }
    });
  }

  it('leaves the new file when the process is killed right after the promise resolves', async (t) => {
    const script = `${load} ${write}.then(() => process.kill(process.pid, 'SIGKILL'));`;
    let journals = 0;
    let kills = 0;
    for (const fixture of FIXTURES) {
      const original = fixtureBytes(fixture);
      const expected = await tw.writeTagsToBuffer(original, RECORD);
      const dir = tempDir(t);
      const file = path.join(dir, 'song');
      for (let round = 0; round < 3 * ROUNDS; round++) {
        fs.writeFileSync(file, original);
        const r = spawnSync(process.execPath, ['-e', script, file], { encoding: 'utf8' });
        assert.equal(r.signal, 'SIGKILL', r.stderr);
        kills += 1;
        // With or without its journal, the file holds the new bytes.
        assert.ok(fs.readFileSync(file).equals(expected), `${fixture}, round ${round}: not the new file`);
        const left = fs.readdirSync(dir).filter((name) => name !== 'song');
        assert.ok(left.every((name) => name === '.song.tagweave-journal'), `${fixture}: ${left} stayed`);
        journals += left.length;
        // The next call replays what stayed (the same bytes) and removes it.
        assert.equal((await tw.readTags(file)).title, 'Tail');
        assert.deepEqual(fs.readdirSync(dir), ['song'], `${fixture}, round ${round}: the journal stayed`);
        assert.ok(fs.readFileSync(file).equals(expected), `${fixture}, round ${round}: the replay changed the file`);
      }
    }
    t.diagnostic(`${journals} of ${kills} kills left a journal`);
  });

  it('finishes every tail of many writes in flight, more than the pool defers, before the process ends', async (t) => {
    // More writes at once than the pool has workers: tails beyond those the
    // pool defers run before their call settles, the others on tail threads,
    // and process.exit() right after the last promise waits for them all.
    const COPIES = 48;
    const script = `${load}
      const path = require('node:path');
      const files = Array.from({ length: ${COPIES} }, (_, i) => path.join(process.argv[1], 'song' + i));
      Promise.all(files.map((f) => tw.writeTags(f, ${JSON.stringify(RECORD)}))).then(() => process.exit(0));`;
    for (const fixture of FIXTURES) {
      const original = fixtureBytes(fixture);
      const expected = await tw.writeTagsToBuffer(original, RECORD);
      const dir = tempDir(t);
      const names = Array.from({ length: COPIES }, (_, i) => `song${i}`);
      for (const name of names) fs.writeFileSync(path.join(dir, name), original);
      const r = spawnSync(process.execPath, ['-e', script, dir], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(fs.readdirSync(dir).sort(), [...names].sort(), `${fixture}: a journal stayed`);
      for (const name of names) assert.ok(fs.readFileSync(path.join(dir, name)).equals(expected), `${fixture}: ${name}`);
    }
  });
});
