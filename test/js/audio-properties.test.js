'use strict';
// The audio properties through readMetadata(...).audio and
// readMetadataFromBuffer(...).audio, for the files of test/fixtures/properties
// against what ffprobe (or, where docs/audio-properties.md says so, mutagen
// or TagLib) reported for them in expected.json.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const tagweave = require('../../index.js');

const folder = path.join(__dirname, '..', 'fixtures', 'properties');
const { fixtures } = JSON.parse(fs.readFileSync(path.join(folder, 'expected.json'), 'utf8'));
const skip = typeof tagweave.readMetadata !== 'function' && 'readMetadata is not there yet';

const fields = ['container', 'codec', 'lossless', 'duration', 'durationExact', 'bitrate', 'sampleRate',
  'numberOfChannels', 'bitsPerSample'];

test('readMetadata(...).audio agrees with ffprobe for every fixture', { skip }, async () => {
  const rows = [];
  for (const f of fixtures) {
    const file = path.join(folder, f.file);
    const { audio } = await tagweave.readMetadata(file);
    const ref = f.reference;
    const what = `${f.file}: ${JSON.stringify(audio)}`;
    for (const key of Object.keys(audio)) assert.ok(fields.includes(key), `${what}: unknown field ${key}`);
    assert.strictEqual(audio.sampleRate, ref.sampleRate, what);
    assert.strictEqual(audio.numberOfChannels, f.ffprobe.channels, what);
    assert.strictEqual(audio.lossless, f.lossless, what);
    assert.strictEqual(audio.bitsPerSample, f.bitsPerSample ?? undefined, what);
    assert.strictEqual(audio.durationExact, f.exact, what);
    assert.ok(Number.isFinite(audio.duration) && audio.duration >= 0, what);
    const tolerance = f.exact ? Math.max(0.03, ref.duration * 0.005) : ref.duration * 0.02;
    assert.ok(Math.abs(audio.duration - ref.duration) <= tolerance, `${what}: duration, reference ${ref.duration}`);
    const slack = ref.bitrate * 0.05 + (ref.bitrateFrom === 'taglib' ? 500 : 0);
    assert.ok(Math.abs(audio.bitrate - ref.bitrate) <= slack, `${what}: bitrate, reference ${ref.bitrate}`);
    rows.push([f.file.padEnd(32), (audio.codec ?? '').padEnd(16), audio.duration.toFixed(3).padStart(8),
      ref.duration.toFixed(3).padStart(8), String(audio.bitrate).padStart(8), String(ref.bitrate).padStart(8)]);
  }
  const head = ['file'.padEnd(32), 'codec'.padEnd(16), 'duration', 'ref.', ' bitrate', '    ref.'];
  for (const row of [head, ...rows]) console.log(row.join(' '));
});

test('the audio properties of a path and of the same bytes in a buffer are equal', { skip }, async () => {
  for (const f of fixtures) {
    const file = path.join(folder, f.file);
    const fromPath = await tagweave.readMetadata(file);
    const fromBuffer = await tagweave.readMetadataFromBuffer(fs.readFileSync(file));
    assert.deepStrictEqual(fromBuffer.audio, fromPath.audio, f.file);
  }
});

test('a file cut short still gives its properties, never a failure for them', { skip }, async () => {
  for (const name of ['mpeg1-vbr-xing-7.5s.mp3', 'opus-61s.opus', 'aac-mono-61s.m4a', 'flac-24bit-7.5s.flac']) {
    const bytes = fs.readFileSync(path.join(folder, name));
    const cut = bytes.subarray(0, Math.floor(bytes.length * 0.6));
    const whole = (await tagweave.readMetadataFromBuffer(bytes)).audio;
    let audio;
    try {
      audio = (await tagweave.readMetadataFromBuffer(cut)).audio;
    } catch (error) {
      // An MP4 whose moov lies behind the cut is no readable file at all.
      assert.ok(name.endsWith('.m4a'), `${name}: ${error.message}`);
      continue;
    }
    assert.strictEqual(audio.sampleRate, whole.sampleRate, name);
    if (audio.duration !== undefined) assert.ok(Number.isFinite(audio.duration) && audio.duration >= 0, name);
  }
});
