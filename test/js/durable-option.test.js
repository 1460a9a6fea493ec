'use strict';
// The optional last argument of the four writes on a path, `{ durable:
// false }`: the same bytes as a durable write, not one sync of any kind (strace
// counts them), the argument checked like the others, and a killed writer
// still leaves the old or a whole new file.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');

const tw = require('../../index.js');
const { fixtureBytes, images, tempDir } = require('./helpers/fixtures');
const { killRecords } = require('./helpers/kill-records');
const { afterTail } = require('./helpers/after-tail');
const { seededRandom } = require('./helpers/seeded-random');

const root = path.resolve(__dirname, '..', '..');
const straceMissing = spawnSync('strace', ['-V']).status !== 0 ? 'strace is not installed' : false;

const FIXTURES = ['mpeg/id3v24-id3v1.mp3', 'flac/metaflac-tags-cover.flac', 'ogg/opus-tags.opus', 'mp4/tags-cover.m4a',
  'wav/info-id3-chunk.wav'];

/** The writes on a path, each with the options given last. */
const WRITES = {
  writeTags: (file, options) => tw.writeTags(file, { title: 'Fast', artists: ['A'] }, options),
  clearTags: (file, options) => tw.clearTags(file, options),
  writeCoverImageToFile: (file, options) => tw.writeCoverImageToFile(file, images.jpeg, options),
  writeMetadata: (file, options) => tw.writeMetadata(file, { tags: { TITLE: 'Fast', BPM: '120' } }, options),
  // A write that moves the audio: a rewrite through a temporary file.
  'writeTags, audio moving': (file, options) => tw.writeTags(file, killRecords[2], options),
};

/** The sync calls a child process makes running `script` on `file`. */
function syncCalls(script, file) {
  const r = spawnSync('strace', ['-f', '-qq', '-e', 'trace=fsync,fdatasync,syncfs,sync,sync_file_range,msync',
    process.execPath, '-e', script, file], { encoding: 'utf8', cwd: root });
  assert.equal(r.status, 0, r.stderr);
  return r.stderr.split('\n').filter((line) => /\b(fsync|fdatasync|syncfs|sync|sync_file_range|msync)\(/.test(line));
}

describe('{ durable: false }', () => {
  it('writes the bytes a durable write does, on every function', async (t) => {
    const dir = tempDir(t);
    for (const fixture of FIXTURES) {
      for (const [name, write] of Object.entries(WRITES)) {
        const durable = path.join(dir, 'durable');
        const fast = path.join(dir, 'fast');
        fs.writeFileSync(durable, fixtureBytes(fixture));
        fs.writeFileSync(fast, fixtureBytes(fixture));
        await write(durable);
        await write(fast, { durable: false });
        await afterTail(durable);
        assert.ok(fs.readFileSync(fast).equals(fs.readFileSync(durable)), `${fixture}, ${name}`);
        assert.deepEqual(fs.readdirSync(dir).sort(), ['durable', 'fast'], `${fixture}, ${name}: files left`);
      }
    }
  });

  it('makes no sync call where the default makes them', { skip: straceMissing }, (t) => {
    const dir = tempDir(t);
    for (const fixture of ['mpeg/id3v24-id3v1.mp3', 'ogg/opus-tags.opus']) {
      for (const name of Object.keys(WRITES)) {
        const call = (options) => `
          const tw = require('./index.js');
          const { images } = require('./test/js/helpers/fixtures');
          const { killRecords } = require('./test/js/helpers/kill-records');
          const writes = {
            writeTags: (f) => tw.writeTags(f, { title: 'Fast', artists: ['A'] }, ${options}),
            clearTags: (f) => tw.clearTags(f, ${options}),
            writeCoverImageToFile: (f) => tw.writeCoverImageToFile(f, images.jpeg, ${options}),
            writeMetadata: (f) => tw.writeMetadata(f, { tags: { TITLE: 'Fast', BPM: '120' } }, ${options}),
            'writeTags, audio moving': (f) => tw.writeTags(f, killRecords[2], ${options}),
          };
          writes[${JSON.stringify(name)}](process.argv[1]).catch((e) => { console.error(e); process.exit(1); });`;
        const file = path.join(dir, 'song');
        fs.writeFileSync(file, fixtureBytes(fixture));
        assert.notDeepEqual(syncCalls(call('undefined'), file), [], `${fixture}, ${name}: the default syncs`);
        fs.writeFileSync(file, fixtureBytes(fixture));
        assert.deepEqual(syncCalls(call('{ durable: false }'), file), [], `${fixture}, ${name}`);
      }
    }
  });

  it('is checked like every other argument, and absent parts keep the default', async (t) => {
    const file = path.join(tempDir(t), 'song.mp3');
    fs.writeFileSync(file, fixtureBytes('mpeg/id3v24-id3v1.mp3'));
    const cases = [
      [null, 'ObjectExpected'], ['fast', 'ObjectExpected'], [0, 'ObjectExpected'], [false, 'ObjectExpected'],
      [{ durable: 'no' }, 'BooleanExpected'], [{ durable: 0 }, 'BooleanExpected'], [{ durable: null }, 'BooleanExpected'],
    ];
    for (const [name, write] of Object.entries(WRITES)) {
      for (const [options, code] of cases) {
        assert.throws(() => write(file, options), (e) => e.code === code && e instanceof Error,
          `${name}(${JSON.stringify(options)})`);
      }
      for (const options of [undefined, {}, { durable: undefined }, { durable: true, other: 1 }, { durable: false }]) {
        await write(file, options);
      }
    }
    // A getter that throws: its exception is the one thrown.
    const boom = new Error('getter');
    assert.throws(() => tw.clearTags(file, { get durable() { throw boom; } }), (e) => e === boom);
    // The writes to a buffer take no options: a third argument is not read.
    const out = await tw.writeTagsToBuffer(fixtureBytes('mpeg/id3v24-id3v1.mp3'), { title: 'T' }, 'ignored');
    assert.equal((await tw.readTagsFromBuffer(out)).title, 'T');
  });

  it('leaves the old or a whole new file after each kill of its writer', { timeout: 240_000 }, async (t) => {
    const CHILD = path.join(__dirname, 'helpers', 'durable-kill-child.js');
    const KILLS = Number(process.env.TAGWEAVE_KILLS || 30);
    for (const fixture of ['mpeg/id3v24-id3v1.mp3', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg']) {
      const file = path.join(tempDir(t), 'song');
      fs.writeFileSync(file, fixtureBytes(fixture));
      const seed = (Date.now() ^ fixture.length) >>> 0;
      const next = seededRandom(seed);
      for (let kill = 0; kill < KILLS; kill++) {
        const first = kill % killRecords.length;
        const before = fs.readFileSync(file);
        const child = spawn(process.execPath, [CHILD, file, String(first)],
          { stdio: ['pipe', 'pipe', 'pipe'] });
        let out = '';
        child.stdout.on('data', (d) => { out += d; });
        const exited = once(child, 'exit');
        while (!out.includes('read\n')) await sleep(2);
        child.stdin.write('go\n');
        await sleep(next() * 40);
        child.kill('SIGKILL');
        await exited;
        // One read finishes or drops what the kill left: the file is then
        // the old version or one the writer wrote (the write in flight
        // included), and nothing is left beside it.
        await tw.readTags(file);
        const writes = (out.match(/^wrote /gm) || []).length;
        const chain = [before];
        for (let i = 0; i <= writes; i++) {
          chain.push(await tw.writeTagsToBuffer(chain[i], killRecords[(first + i) % killRecords.length]));
        }
        const left = fs.readFileSync(file);
        assert.notEqual(chain.findIndex((v) => v.equals(left)), -1,
          `${fixture}, kill ${kill} (seed ${seed}) left bytes that match no version`);
        assert.deepEqual(fs.readdirSync(path.dirname(file)), ['song'], `${fixture}, kill ${kill}: files stayed`);
      }
    }
  });
});
