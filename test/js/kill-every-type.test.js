'use strict';
// Writers killed at random moments, on every file type, in the places where
// a rename cannot be used: a file with a second hard link (its inode must
// stay), a file in a folder its writer may not write (the commit's files go
// to the user's state folder), a file reached through a symbolic link, and a
// plain file. After every kill, one readTags (by the next writer, before it
// writes) leaves the file the old version or a whole new one, the audio
// intact, and nothing beside the file or in the state folder.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');

const tw = require('../../index.js');
const { fixtureBytes, tempDir } = require('./helpers/fixtures');
const { pcmMd5, ffmpegMissing } = require('./helpers/oracles');
const { killRecords: cycleRecords } = require('./helpers/kill-records');
const { isRoot, NOBODY } = require('./helpers/run-op');
const { seededRandom } = require('./helpers/seeded-random');

const CHILD = path.join(__dirname, 'helpers', 'kill-cycle-child.js');
const KILLS = Number(process.env.TAGWEAVE_KILLS || 50);

/** One small tagged file of every type. */
const TYPES = [
  ['Mpeg', 'mpeg/id3v24-id3v1.mp3'], ['Aac', 'aac/id3v24.aac'], ['Flac', 'flac/metaflac-tags-cover.flac'],
  ['Vorbis', 'ogg/vorbis-tags.ogg'], ['Opus', 'ogg/opus-tags.opus'], ['Speex', 'ogg/speex-tags.spx'],
  ['Mp4', 'mp4/tags-cover.m4a'], ['Wav', 'wav/info-id3-chunk.wav'], ['Aiff', 'aiff/id3-text-chunks.aiff'],
  ['Ape', 'ape/tagged.ape'], ['Mpc', 'mpc/tagged.mpc'], ['WavPack', 'wavpack/tagged.wv'],
];

/**
 * What the file may hold after a writer that started on `start` with record
 * `first` of the cycle and reported `writes` writes was killed: the chain of
 * its writes, one more than it reported (the write in flight may have
 * finished).
 */
async function possibleVersions(start, first, writes) {
  const chain = [start];
  for (let i = 0; i <= writes; i++) {
    chain.push(await tw.writeTagsToBuffer(chain[i], cycleRecords[(first + i) % cycleRecords.length]));
  }
  return chain;
}

/** Makes a folder the writer may enter (and, with `writable`, write). */
function folderFor(dir, writable) {
  fs.mkdirSync(dir, { recursive: true });
  if (isRoot) {
    fs.chownSync(dir, writable ? NOBODY : 0, writable ? NOBODY : 0);
    fs.chmodSync(dir, writable ? 0o755 : 0o555);
  } else if (!writable) {
    fs.chmodSync(dir, 0o555);
  }
}

/**
 * The places: `setup(root, bytes)` makes the file and returns the path the
 * writer uses, the folders to watch with the names each may hold, and the
 * paths that must all show the same bytes.
 */
const PLACES = {
  'a plain file': (root, bytes) => {
    const dir = path.join(root, 'music');
    folderFor(dir, true);
    const file = path.join(dir, 'song');
    writeOwned(file, bytes);
    return { file, watch: [[dir, ['song']]], same: [file] };
  },
  'a file with a second hard link': (root, bytes) => {
    const dir = path.join(root, 'music');
    folderFor(dir, true);
    const file = path.join(dir, 'song');
    writeOwned(file, bytes);
    fs.linkSync(file, path.join(dir, 'twin'));
    return { file, watch: [[dir, ['song', 'twin']]], same: [file, path.join(dir, 'twin')] };
  },
  'a file in a folder its writer may not write': (root, bytes) => {
    const dir = path.join(root, 'music');
    fs.mkdirSync(dir);
    const file = path.join(dir, 'song');
    writeOwned(file, bytes);
    folderFor(dir, false);
    return { file, watch: [[dir, ['song']]], same: [file] };
  },
  'a file reached through a symbolic link': (root, bytes) => {
    const dir = path.join(root, 'music');
    const links = path.join(root, 'links');
    folderFor(dir, true);
    folderFor(links, true);
    const target = path.join(dir, 'song');
    writeOwned(target, bytes);
    const file = path.join(links, 'song-link');
    fs.symlinkSync(target, file);
    return { file, watch: [[dir, ['song']], [links, ['song-link']]], same: [target] };
  },
};

function writeOwned(file, bytes) {
  fs.writeFileSync(file, bytes);
  fs.chmodSync(file, 0o644);
  if (isRoot) fs.chownSync(file, NOBODY, NOBODY);
}

/**
 * Starts a writer's life: it loads the addon at once, so that the next
 * writer is ready by the time the one before it is killed, and touches the
 * file only when told to read it.
 */
function spawnWriter(file, first, stateHome) {
  const options = { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, XDG_STATE_HOME: stateHome } };
  if (isRoot) Object.assign(options, { uid: NOBODY, gid: NOBODY });
  const child = spawn(process.execPath, [CHILD, file, String(first)], options);
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  child.stdout.on('data', (d) => { out += d; });
  const exited = once(child, 'exit');
  const saw = (line) => new Promise((resolve, reject) => {
    const onData = () => {
      if (!out.includes(line)) return;
      child.stdout.off('data', onData);
      resolve();
    };
    child.stdout.on('data', onData);
    onData();
    exited.then(([code]) => reject(new Error(`the writer ended (${code}) before "${line.trim()}": ${err}`)));
  });
  const loaded = saw('loaded\n');
  loaded.catch(() => {});
  return {
    child,
    exited,
    /** Resolves once the writer has read the file. */
    read: async () => {
      await loaded;
      child.stdin.write('read\n');
      await saw('read\n');
    },
    go: () => child.stdin.write('go\n'),
    writes: () => (out.match(/^wrote /gm) || []).length,
    errors: () => err,
  };
}

function leftovers(watch, stateFolder) {
  const extra = [];
  for (const [dir, names] of watch) {
    for (const name of fs.readdirSync(dir)) if (!names.includes(name)) extra.push(path.join(dir, name));
  }
  if (fs.existsSync(stateFolder)) for (const name of fs.readdirSync(stateFolder)) extra.push(path.join(stateFolder, name));
  return extra;
}

describe(`killing a writer ${KILLS} times per type`, { concurrency: Math.max(2, Math.min(8, os.availableParallelism() >> 1)) }, () => {
  for (const [place, setup] of Object.entries(PLACES)) {
    // The symbolic link is resolved before any code of a type runs: three
    // types show it.
    const types = place.startsWith('a file reached') ? TYPES.slice(0, 3) : TYPES;
    for (const [type, fixture] of types) {
      it(`${type}, ${place}: old or whole new after each kill, nothing left`, { timeout: 300_000 }, async (t) => {
        const original = fixtureBytes(fixture);
        // ffmpeg decodes every type but the made-up APE fixture.
        let pcm = null;
        if (!ffmpegMissing) try { pcm = pcmMd5(original); } catch { pcm = null; }
        const decoded = new Set();

        const root = tempDir(t);
        fs.chmodSync(root, 0o755);
        const stateHome = path.join(root, 'state');
        folderFor(stateHome, true);
        const stateFolder = path.join(stateHome, 'tagweave');
        const { file, watch, same } = setup(root, original);
        t.after(() => { for (const [dir] of watch) if (fs.existsSync(dir)) fs.chmodSync(dir, 0o755); });

        // Kill within three write times after the writes start, so kills
        // land before, inside and between writes of every kind.
        const alive = new Set();
        t.after(() => { for (const w of alive) w.child.kill('SIGKILL'); });
        const start = (first) => {
          const w = spawnWriter(file, first, stateHome);
          alive.add(w);
          w.exited.then(() => alive.delete(w));
          return w;
        };
        let last = start(0);
        await last.read();
        last.go();
        await sleep(300);
        last.child.kill('SIGKILL');
        await last.exited;
        const writeMs = 300 / Math.max(1, last.writes());

        const seed = (Date.now() ^ (type.length * 7919)) >>> 0;
        const random = seededRandom(seed);
        let current = original;
        let lastFirst = 0;
        let writes = 0;
        let dirty = 0;
        let unfinished = 0;
        let next = start(0);
        for (let kill = 0; kill <= KILLS; kill++) {
          dirty += leftovers(watch, stateFolder).length > 0 ? 1 : 0;
          const first = kill % cycleRecords.length;
          const writer = next;
          await writer.read();
          // The writer has read the file: it is one whole version, the same
          // under every name, and nothing is left anywhere.
          const now = fs.readFileSync(same[0]);
          for (const other of same.slice(1)) assert.ok(fs.readFileSync(other).equals(now), `kill ${kill}: the names differ`);
          const chain = await possibleVersions(current, lastFirst, last.writes());
          const index = chain.findIndex((v) => v.equals(now));
          assert.notEqual(index, -1, `kill ${kill} (seed ${seed}) left ${now.length} bytes that match no version`);
          if (index > last.writes()) unfinished += 1;
          const key = crypto.createHash('sha1').update(now).digest('hex');
          if (pcm && !decoded.has(key)) {
            assert.equal(pcmMd5(now), pcm, `kill ${kill} (seed ${seed}): the audio changed`);
            decoded.add(key);
          }
          assert.deepEqual(leftovers(watch, stateFolder), [], `kill ${kill} (seed ${seed}): files stayed`);
          current = now;
          lastFirst = first;
          last = writer;
          if (kill === KILLS) {
            writer.child.stdin.end();
            assert.deepEqual(await writer.exited, [0, null], writer.errors());
            break;
          }
          next = start((kill + 1) % cycleRecords.length);
          writer.go();
          await sleep(random() * 3 * writeMs);
          writer.child.kill('SIGKILL');
          await writer.exited;
          assert.equal(writer.errors(), '', `the writer failed: ${writer.errors()}`);
          writes += writer.writes();
        }
        t.diagnostic(`seed ${seed}: ${KILLS} kills, ${writes} finished writes, ${dirty} kills left files, ` +
          `${unfinished} writes finished unreported, ${decoded.size} versions decoded, one write ${writeMs.toFixed(1)} ms`);
        assert.ok(writes > 0, 'no write ever finished before a kill');
      });
    }
  }
});
