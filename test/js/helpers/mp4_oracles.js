'use strict';
// Independent checks of a written MP4 file: ffmpeg decodes the same PCM,
// ffprobe finds the same duration and no error, AtomicParsley lists the
// atoms without complaint, mutagen reads the item list.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PYTHON, pcmMd5 } = require('./oracles');

function works(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'ignore' });
  return !r.error && r.status === 0;
}

/** Why the MP4 oracles cannot run here, or false when they can. */
const mp4OraclesMissing =
  !works('ffprobe', ['-version']) ? 'ffprobe is not installed'
    : !works('AtomicParsley', ['--version']) ? 'AtomicParsley (Debian atomicparsley) is not installed'
      : !works(PYTHON, ['-c', 'import mutagen.mp4']) ? `python3-mutagen is not installed for ${PYTHON}`
        : false;

function withFile(bytes, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-mp4-'));
  try {
    const file = path.join(dir, 'audio.m4a');
    fs.writeFileSync(file, bytes);
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** ffprobe's duration and frame count of the audio stream, the container's duration, and whatever it prints at level error. */
function ffprobe(bytes) {
  return withFile(bytes, (file) => {
    const r = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'format=duration:stream=duration,nb_frames',
      '-of', 'json', file], { encoding: 'utf8' });
    if (r.error) throw r.error;
    return { status: r.status, errors: r.stderr, probe: JSON.parse(r.stdout || '{}') };
  });
}

/** AtomicParsley's atom tree (`-T`) and its tag listing (`-t`), with its exit status. */
function atomicParsley(bytes) {
  return withFile(bytes, (file) => {
    const tree = spawnSync('AtomicParsley', [file, '-T'], { encoding: 'utf8' });
    const tags = spawnSync('AtomicParsley', [file, '-t'], { encoding: 'utf8' });
    return { status: tags.status, tree: tree.stdout + tree.stderr, tags: tags.stdout + tags.stderr };
  });
}

/** mutagen's reading: `{ length, tags: { key: values } | null }`. */
function mutagenMp4(bytes) {
  return withFile(bytes, (file) => JSON.parse(execFileSync(PYTHON, [path.join(__dirname, 'mutagen_mp4_dump.py'), file],
    { encoding: 'utf8' })));
}

/**
 * Asserts through every oracle that `bytes` is a sound MP4 holding the audio of
 * `original`; returns mutagen's reading for the caller's field checks.
 */
function assertSoundMp4(assert, bytes, original, what) {
  assert.equal(pcmMd5(bytes), pcmMd5(original), `${what}: ffmpeg decodes other PCM`);
  const before = ffprobe(original);
  const after = ffprobe(bytes);
  assert.equal(after.status, 0, `${what}: ffprobe failed`);
  assert.equal(after.errors, '', `${what}: ffprobe reports: ${after.errors}`);
  assert.deepEqual(after.probe, before.probe, `${what}: ffprobe sees another duration`);
  const ap = atomicParsley(bytes);
  assert.equal(ap.status, 0, `${what}: AtomicParsley failed: ${ap.tags}`);
  assert.doesNotMatch(ap.tree + ap.tags, /error|warning|bad|insufficient|corrupt/i, `${what}: AtomicParsley complains`);
  assert.match(ap.tree, /Atom moov @/, `${what}: AtomicParsley lists no moov`);
  const m = mutagenMp4(bytes);
  assert.ok(Math.abs(m.length - mutagenMp4(original).length) < 1e-9, `${what}: mutagen sees another length`);
  return m;
}

module.exports = { mp4OraclesMissing, ffprobe, atomicParsley, mutagenMp4, assertSoundMp4 };
