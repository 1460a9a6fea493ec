'use strict';
// Files as mutagen, TagLib, lame, sox and ffmpeg tag them
// (test/fixtures/make-interop-fixtures.sh), read by those programs before and
// after every write and clear: what they read stays, but for the fields
// written. APEv2 items of several values, side tags kept byte for byte,
// DISCNUMBER "1/2"; beside them, pictures no reader would take back and the
// length of a conversion message.
const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');

const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const tw = require('../../index.js');
const { root, fixtureBytes, tempCopy, tempDir } = require('./helpers/fixtures');
const { PYTHON, ffmpegMissing, mutagenMissing } = require('./helpers/oracles');

const SIDE_TAGS = path.join(__dirname, 'helpers', 'mutagen_side_tags.py');

/** What mutagen reads at the end of a file: `{ ape, id3v1 }`. */
const mutagenSide = (file) => JSON.parse(execFileSync(PYTHON, [SIDE_TAGS, file], { encoding: 'utf8' }));

// TagLib through test/fixtures/taglib-tags.cpp, built once for this run.
const taglibDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-taglib-'));
after(() => fs.rmSync(taglibDir, { recursive: true, force: true }));
const taglib = path.join(taglibDir, 'taglib-tags');
const taglibMissing = (() => {
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' });
  if (flags.error || flags.status !== 0) return 'TagLib (libtag1-dev, pkg-config) is not installed';
  const built = spawnSync('g++', ['-std=c++17', '-O1', path.join(root, 'taglib-tags.cpp'),
    ...flags.stdout.trim().split(/\s+/), '-o', taglib], { encoding: 'utf8' });
  return built.status === 0 ? false : `the TagLib reader does not build: ${built.stderr}`;
})();
/** What TagLib reads from a file: one entry per tag it finds (see taglib-tags.cpp). */
const taglibDump = (file) => JSON.parse(execFileSync(taglib, ['dump', file], { encoding: 'utf8' }));

/** ffprobe's tags of a file (format and stream tags together), keys in lower case. */
function ffprobeTags(file) {
  const out = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format_tags:stream_tags',
    '-of', 'json', file], { encoding: 'utf8' }));
  const tags = {};
  for (const source of [out.format, ...(out.streams || [])]) {
    for (const [key, value] of Object.entries((source && source.tags) || {})) tags[key.toLowerCase()] = value;
  }
  return tags;
}

const without = (object, ...keys) => Object.fromEntries(Object.entries(object).filter(([k]) => !keys.includes(k)));

/** The path after each save: a write of `patch`, then a clear, each on its own copy. */
async function saved(t, name, patch) {
  const dir = tempDir(t);
  const [written, cleared] = ['written', 'cleared'].map((what) => {
    const file = path.join(dir, `${what}-${path.basename(name)}`);
    fs.copyFileSync(path.join(root, name), file);
    return file;
  });
  await tw.writeTags(written, patch);
  await tw.clearTags(cleared);
  return { written, cleared };
}

const skipApe = mutagenMissing || taglibMissing || false;

describe('APEv2 items of several values (mutagen, TagLib), lame\'s ID3v1 behind them', { skip: skipApe }, () => {
  const primary = ['ape/%s-multi-artist.ape', 'mpc/%s-multi-artist.mpc', 'wavpack/%s-multi-artist.wv'];
  for (const pattern of primary) {
    for (const writer of ['mutagen', 'taglib']) {
      const name = pattern.replace('%s', writer);
      it(`${name}: one artist per value; a write keeps every other item, a clear the ID3v1 tag`, async (t) => {
        const original = path.join(root, name);
        const record = await tw.readTags(original);
        assert.deepEqual(record.artists, ['Alice', 'Bob']);
        const mutagenBefore = mutagenSide(original);
        const taglibBefore = taglibDump(original);
        assert.deepEqual(mutagenBefore.ape[writer === 'taglib' ? 'ARTIST' : 'Artist'], ['Alice', 'Bob']);

        const { written, cleared } = await saved(t, name, { comment: 'tagweave comment' });
        assert.deepEqual(await tw.readTags(written), { ...record, comment: 'tagweave comment' });
        assert.deepEqual(mutagenSide(written),
          { ape: { ...mutagenBefore.ape, Comment: ['tagweave comment'] }, id3v1: mutagenBefore.id3v1 });
        assert.deepEqual(taglibDump(written), { ...taglibBefore, ape: { ...taglibBefore.ape, Comment: ['tagweave comment'] } });
        assert.deepEqual(fs.readFileSync(written).subarray(-128), fixtureBytes(name).subarray(-128));

        assert.deepEqual(mutagenSide(cleared), { ape: null, id3v1: mutagenBefore.id3v1 });
        assert.deepEqual(taglibDump(cleared), without(taglibBefore, 'ape'));
        assert.deepEqual(fs.readFileSync(cleared).subarray(-128), fixtureBytes(name).subarray(-128));
      });
    }
  }

  for (const writer of ['mutagen', 'taglib']) {
    const name = `mpeg/${writer}-apev2-multi-artist.mp3`;
    it(`${name}: the APEv2 and ID3v1 tags behind MP3 audio keep their bytes`, async (t) => {
      const original = fixtureBytes(name);
      const tail = original.subarray(original.indexOf('APETAGEX'));
      const mutagenBefore = mutagenSide(path.join(root, name));
      const taglibBefore = taglibDump(path.join(root, name));
      const { written, cleared } = await saved(t, name, { title: 'tagweave title', artists: ['Carol'] });
      for (const file of [written, cleared]) {
        const bytes = fs.readFileSync(file);
        assert.ok(bytes.subarray(-tail.length).equals(tail), `${file}: the tags behind the audio changed`);
        assert.deepEqual(mutagenSide(file), mutagenBefore);
        assert.deepEqual(without(taglibDump(file), 'id3v2'), without(taglibBefore, 'id3v2'));
      }
      assert.deepEqual(await tw.readTags(written), { title: 'tagweave title', artists: ['Carol'], albumArtists: [] });
    });
  }
});

describe('ID3v1 in Latin-1 (lame, TagLib)', { skip: skipApe }, () => {
  for (const name of ['mpeg/lame-id3v1-latin1.mp3', 'mpeg/taglib-id3v1-latin1.mp3']) {
    it(`${name}: read the same by mutagen and TagLib after a write and a clear`, async (t) => {
      const original = path.join(root, name);
      const mutagenBefore = mutagenSide(original);
      assert.deepEqual(mutagenBefore.id3v1.TIT2, ['Café crème']);
      assert.equal(fixtureBytes(name).at(-128 + 3 + 3), 0xE9, 'the fixture holds Latin-1');
      const taglibBefore = taglibDump(original);
      const { written, cleared } = await saved(t, name, { title: 'Ünïcode title', album: 'Ω' });
      for (const file of [written, cleared]) {
        assert.ok(fs.readFileSync(file).subarray(-128).equals(fixtureBytes(name).subarray(-128)), file);
        assert.deepEqual(mutagenSide(file), mutagenBefore);
        assert.deepEqual(taglibDump(file).id3v1, taglibBefore.id3v1);
      }
    });
  }
});

describe('AIFF from sox: its COMT chunk', { skip: ffmpegMissing || false }, () => {
  const name = 'aiff/comt.aiff';
  /** The COMT chunk of an AIFF file (header and data), or null. */
  const comt = (bytes) => {
    const at = bytes.indexOf('COMT');
    return at < 0 ? null : bytes.subarray(at, at + 8 + bytes.readUInt32BE(at + 4));
  };

  it('stays a COMT chunk, so ffprobe shows the comment that was written', async (t) => {
    const original = fixtureBytes(name);
    assert.ok(comt(original));
    const before = ffprobeTags(path.join(root, name));
    const { written, cleared } = await saved(t, name, { title: 'Written', comment: 'user comment' });
    assert.deepEqual(ffprobeTags(written), { ...before, title: 'Written', comment: 'user comment' });
    assert.deepEqual(ffprobeTags(cleared), before);
    for (const file of [written, cleared]) {
      const bytes = fs.readFileSync(file);
      assert.ok(comt(bytes).equals(comt(original)), `${file}: the COMT chunk changed`);
      assert.equal(bytes.indexOf('ANNO'), -1, `${file}: an ANNO chunk appeared`);
    }
  });
});

describe('Vorbis comments with DISCNUMBER=1/2 (TagLib, ffmpeg)', { skip: ffmpegMissing || taglibMissing || false }, () => {
  // A save writes the vendor string as an ENCODER field when there is none,
  // which TagLib shows as a property and ffprobe as "encoder".
  const names = ['flac/taglib-disc.flac', 'flac/ffmpeg-disc.flac', 'ogg/taglib-disc.ogg', 'ogg/ffmpeg-disc.ogg'];
  for (const name of names) {
    it(`${name}: disc 1 of 2; TagLib and ffprobe read the same after a write, nothing after a clear`, async (t) => {
      const original = path.join(root, name);
      const record = await tw.readTags(original);
      assert.deepEqual([record.disc, record.track], [{ no: 1, of: 2 }, { no: 3, of: 12 }]);
      const taglibBefore = without(taglibDump(original).properties, 'ENCODER');
      const probedBefore = without(ffprobeTags(original), 'encoder');
      const { written, cleared } = await saved(t, name, { title: 'Written' });
      assert.deepEqual(await tw.readTags(written), { ...record, title: 'Written' });
      assert.deepEqual(without(taglibDump(written).properties, 'ENCODER'), { ...taglibBefore, TITLE: ['Written'] });
      assert.deepEqual(without(ffprobeTags(written), 'encoder'), { ...probedBefore, title: 'Written' });
      assert.deepEqual(without(taglibDump(cleared).properties, 'ENCODER'), {});
      assert.deepEqual(without(ffprobeTags(cleared), 'encoder'), {});
    });
  }
});

/** The chunks of a RIFF or FORM file whose IDs `keep` takes, each with its header, in file order. */
function chunks(bytes, keep) {
  const bigEndian = bytes.toString('latin1', 0, 4) === 'FORM';
  const out = [];
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bigEndian ? bytes.readUInt32BE(at + 4) : bytes.readUInt32LE(at + 4);
    if (keep(id, bytes.toString('latin1', at + 8, at + 12))) out.push(bytes.subarray(at, at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return out;
}

describe('every side tag a save does not change keeps its bytes', () => {
  const id3v1 = (bytes) => [bytes.subarray(-128)];
  const behindAudio = (bytes) => [bytes.subarray(bytes.indexOf('APETAGEX'))];
  const info = (bytes) => chunks(bytes, (id, listType) => id === 'LIST' && listType === 'INFO');
  const text = (bytes) => chunks(bytes, (id) => ['NAME', 'AUTH', '(c) ', 'ANNO', 'COMT'].includes(id));
  const cases = [
    ['mpeg/id3v24-id3v1.mp3', id3v1],
    ['mpeg/apev2-id3v1.mp3', behindAudio],
    ['aac/id3v1.aac', id3v1],
    ['ape/id3v2-id3v1.ape', id3v1],
    ['wavpack/tagged-id3v1.wv', id3v1],
    ['mpc/mutagen-multi-artist.mpc', id3v1],
    ['trueaudio/ffmpeg-apev2.tta', behindAudio],
    ['trueaudio/id3v24-id3v1.tta', id3v1],
    ['trueaudio/id3v24-apev2.tta', behindAudio],
    ['wav/info.wav', info],
    ['wav/info-id3-chunk.wav', info],
    ['aiff/text-chunks.aiff', text],
    ['aiff/id3-text-chunks.aiff', text],
    ['aiff/comt.aiff', text],
  ];
  // An INFO list as some writers leave it: texts without their zero byte,
  // an upper-case ID our table does not name, a lower-case one.
  const sub = (id, text) => {
    const head = Buffer.alloc(8);
    head.write(id, 'latin1');
    head.writeUInt32LE(text.length, 4);
    return Buffer.concat([head, Buffer.from(text, 'latin1'), Buffer.alloc(text.length & 1)]);
  };
  const list = Buffer.concat([Buffer.from('INFO'), sub('INAM', 'abc'), sub('IXYZ', 'x'), sub('ienc', 'low')]);
  const listHead = Buffer.alloc(8);
  listHead.write('LIST');
  listHead.writeUInt32LE(list.length, 4);
  const wav = Buffer.concat([fixtureBytes('wav/plain.wav'), listHead, list]);
  wav.writeUInt32LE(wav.length - 8, 4);
  cases.push(['wav/plain.wav with another writer\'s INFO list', info, wav]);

  for (const [name, sideTags, bytes = fixtureBytes(name)] of cases) {
    it(`${name}: after a write, a cover write and a clear`, async (t) => {
      const before = sideTags(bytes);
      assert.ok(before.length > 0 && before.every((b) => b.length > 0));
      const file = tempCopy(t, name.split(' ')[0], bytes);
      for (const save of [() => tw.writeTags(file, { title: 'Side', artists: ['A', 'B'] }),
        () => tw.writeCoverImageToFile(file, fixtureBytes('images/cover.png')), () => tw.clearTags(file)]) {
        await save();
        assert.deepEqual(sideTags(fs.readFileSync(file)), before);
      }
    });
  }
});

describe('a picture over 2^24 bytes in a Vorbis comment container', () => {
  const TOO_MUCH = 'Attempted to read/write an abnormally large amount of data';
  const cover = Buffer.alloc(20 * 1024 * 1024);
  Buffer.from([0xFF, 0xD8, 0xFF, 0xE0]).copy(cover);
  const largest = Buffer.alloc(1 << 24);
  Buffer.from([0xFF, 0xD8, 0xFF, 0xE0]).copy(largest);
  const names = ['flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg', 'ogg/opus-tags.opus', 'ogg/speex-tags.spx'];
  for (const name of names) {
    it(`${name}: a 20 MiB cover is refused by every write, and the file stays`, async (t) => {
      const original = fixtureBytes(name);
      const file = tempCopy(t, name);
      const writes = [
        [() => tw.writeTags(file, { image: { data: cover } }), `Failed to write audio to buffer: ${TOO_MUCH}`],
        [() => tw.writeTagsToBuffer(original, { title: 't', image: { data: cover } }), `Failed to write audio to buffer: ${TOO_MUCH}`],
        [() => tw.writeCoverImageToFile(file, cover), `Failed to write cover image to buffer: Failed to write audio to buffer: ${TOO_MUCH}`],
        [() => tw.writeCoverImageToBuffer(original, cover), `Failed to write cover image to buffer: Failed to write audio to buffer: ${TOO_MUCH}`],
      ];
      for (const [write, message] of writes) await assert.rejects(write(), { code: 'GenericFailure', message });
      assert.ok(fs.readFileSync(file).equals(original), 'the file changed');
      // The largest picture a read takes back is written and read back.
      if (!name.endsWith('.flac')) {
        const out = await tw.writeCoverImageToBuffer(original, largest);
        assert.ok((await tw.readCoverImageFromBuffer(out)).equals(largest));
      }
    });
  }
});

describe('the value a conversion message shows', () => {
  const opening = 'Failed to convert JavaScript value `';
  it('is cut to 64 characters and "…"', () => {
    const big = Buffer.alloc(8 * 1024 * 1024, 7);
    const head = JSON.stringify(big.subarray(0, 64)).slice(0, 64);
    assert.throws(() => tw.readTags(big), { code: 'StringExpected', message: `${opening}Object ${head}…\` into a string` });
    const long = { text: 'é'.repeat(100) };
    assert.throws(() => tw.writeTags('a.mp3', { title: long }), {
      code: 'StringExpected',
      message: `${opening}Object ${JSON.stringify(long).slice(0, 64)}…\` into a string on ApiAudioTags.title`,
    });
    const typed = new Float64Array(1000).fill(0.5);
    assert.throws(() => tw.readTags(typed), {
      message: `${opening}Object ${JSON.stringify(typed).slice(0, 64)}…\` into a string`,
    });
    // Short values are shown whole.
    assert.throws(() => tw.readTags({ a: 1 }), { message: `${opening}Object {"a":1}\` into a string` });
  });
});
