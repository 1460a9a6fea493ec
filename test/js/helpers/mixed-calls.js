'use strict';
// A deterministic mix of all ten functions over real fixtures of every file
// type, shared by the load test, the memory-flatness child and the leak check.
// Call `i` is `calls[i]`; a path write gets a file of its own (made by
// `prepare`), so that calls at once and calls one by one leave the same bytes.
const fs = require('node:fs');
const path = require('node:path');

const { fixtureBytes, images } = require('./fixtures');
const { fullRecord } = require('./records');

const names = [
  'readTags', 'readTagsFromBuffer', 'writeTags', 'writeTagsToBuffer', 'clearTags',
  'clearTagsToBuffer', 'readCoverImageFromBuffer', 'writeCoverImageToBuffer', 'readCoverImageFromFile',
  'writeCoverImageToFile',
];
const pathWrites = new Set(['writeTags', 'clearTags', 'writeCoverImageToFile']);
const coverImages = [images.jpeg, images.png, images.webp, images.gif];
// Inputs that fail: no audio, an empty buffer, a missing path.
const notAudio = Buffer.from('plain text, no audio at all');

// Real files of all twelve types, tagged and untagged, by several writers.
const audioFixtures = [
  'mpeg/id3v24-id3v1.mp3', 'aac/id3v24.aac', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg',
  'ogg/opus-tags.opus', 'ogg/speex-tags.spx', 'mp4/tags-cover.m4a', 'wav/info-id3-chunk.wav',
  'aiff/id3-text-chunks.aiff', 'ape/tagged.ape', 'mpc/tagged.mpc', 'wavpack/tagged.wv',
  'mpeg/with-cover.mp3', 'mpeg/no-tags.mp3', 'mpeg/apev2-id3v1.mp3', 'flac/streaminfo-only.flac',
  'ogg/no-fields.ogg', 'mp4/moov-after-mdat.m4a', 'mp4/fragmented.m4a', 'wav/plain.wav', 'aiff/plain.aifc',
  'ape/no-tags.ape', 'wavpack/no-tags.wv', 'aac/no-tags.aac',
];

// The buffer function that does what a path write does.
const inBuffer = { writeTags: 'writeTagsToBuffer', clearTags: 'clearTagsToBuffer', writeCoverImageToFile: 'writeCoverImageToBuffer' };

/**
 * `count` calls as descriptions { name, fixture, kind, n }: `kind` is 'audio'
 * (a fixture) or 'bad' (bytes or a path that fail). Function i % 10, fixture
 * i / 10; with `pathWriteEvery` = k only every k-th path write stays one, the
 * others write to a buffer instead (each path write syncs its file to disk).
 */
function describeCalls(count, { pathWriteEvery = 1 } = {}) {
  return Array.from({ length: count }, (_, i) => {
    let name = names[i % names.length];
    // Shifted by one every round of the fixtures, so that path writes meet every fixture.
    const slot = Math.floor(i / names.length) + Math.floor(i / (names.length * audioFixtures.length));
    if (inBuffer[name] && slot % pathWriteEvery !== 0) name = inBuffer[name];
    return {
      n: i,
      name,
      fixture: audioFixtures[Math.floor(i / names.length) % audioFixtures.length],
      kind: i % 23 === 7 ? 'bad' : 'audio',
    };
  });
}

/** Bytes of every fixture the calls use, read once. */
function loadBytes(calls) {
  const bytes = new Map();
  for (const call of calls) if (!bytes.has(call.fixture)) bytes.set(call.fixture, fixtureBytes(call.fixture));
  return bytes;
}

/**
 * Returns a thunk per call. `dir` holds the files the path calls use: a
 * path read reads `dir/<fixture>` (shared), a path write writes a copy of its own
 * (`dir/<n>-<base>`), made here.
 */
function prepare(tw, calls, dir, { copies = true } = {}) {
  const bytes = loadBytes(calls);
  const shared = new Map();
  const sharedFile = (fixture) => {
    if (!shared.has(fixture)) {
      const file = path.join(dir, fixture.replace('/', '-'));
      fs.writeFileSync(file, bytes.get(fixture));
      shared.set(fixture, file);
    }
    return shared.get(fixture);
  };
  return calls.map((call) => {
    const image = coverImages[call.n % coverImages.length];
    const record = call.n % 2 === 0 ? fullRecord : { title: `call ${call.n}`, track: { no: call.n % 99, of: 99 } };
    let file;
    let audio;
    if (call.kind === 'bad') {
      file = path.join(dir, 'missing', `${call.n}.mp3`);
      audio = call.n % 2 === 0 ? notAudio : Buffer.alloc(0);
    } else {
      audio = bytes.get(call.fixture);
      if (pathWrites.has(call.name) && copies) {
        file = path.join(dir, `${call.n}-${path.basename(call.fixture)}`);
        fs.writeFileSync(file, audio);
      } else {
        file = sharedFile(call.fixture);
      }
    }
    const thunk = {
      readTags: () => tw.readTags(file),
      readTagsFromBuffer: () => tw.readTagsFromBuffer(audio),
      writeTags: () => tw.writeTags(file, record),
      writeTagsToBuffer: () => tw.writeTagsToBuffer(audio, record),
      clearTags: () => tw.clearTags(file),
      clearTagsToBuffer: () => tw.clearTagsToBuffer(audio),
      readCoverImageFromBuffer: () => tw.readCoverImageFromBuffer(audio),
      writeCoverImageToBuffer: () => tw.writeCoverImageToBuffer(audio, image),
      readCoverImageFromFile: () => tw.readCoverImageFromFile(file),
      writeCoverImageToFile: () => tw.writeCoverImageToFile(file, image),
    }[call.name];
    thunk.file = file;
    return thunk;
  });
}

/** A settled call as plain data: its value, or its failure's code and message. */
function settled(promise) {
  return promise.then(
    (value) => ({ value }),
    (error) => ({ code: error.code, message: error.message }),
  );
}

module.exports = { audioFixtures, names, pathWrites, describeCalls, prepare, settled };
