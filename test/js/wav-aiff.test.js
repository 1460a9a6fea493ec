'use strict';
// WAV and AIFF through all ten functions: the ID3 chunk at the end of the
// RIFF or FORM data, the RIFF INFO list and the AIFF text chunks written
// back, container sizes and pad bytes, and independent proof of every write
// and clear (ffmpeg decodes the same PCM, sox reads the file, mutagen reads
// the ID3 frames). Writes run on temporary copies.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const tw = require('../../index.js');
const { fixtureBytes, images, tempCopy, tempDir } = require('./helpers/fixtures');
const { peakRss } = require('./helpers/peak-rss');
const { fullRecord, afterPatch } = require('./helpers/records');
const { PYTHON, ffmpegMissing, mutagenMissing, pcmMd5 } = require('./helpers/oracles');

const soxMissing = (() => {
  const r = spawnSync('sox', ['--version'], { stdio: 'ignore' });
  return !r.error && r.status === 0 ? false : 'sox is not installed';
})();
const oraclesMissing = ffmpegMissing || mutagenMissing || soxMissing || false;

const mutagenTags = { title: 'Mutagen Title', artists: ['Mutagen Artist'], album: 'Mutagen Album', track: { no: 2, of: 7 }, albumArtists: [] };

/**
 * The fixtures, the record a read gives, and `oldest`: the ID3 chunk that
 * mutagen reads is the first one, which differs from ours only in the file
 * with two ID3 chunks.
 */
const fixtures = [
  { name: 'wav/plain.wav', record: {} },
  { name: 'wav/info.wav', record: {} },
  { name: 'wav/odd-chunk.wav', record: {} },
  { name: 'wav/odd-data.wav', record: {} },
  // mutagen's "id3 " chunk: TPE1 without TXXX ARTISTS gives the artists.
  { name: 'wav/id3-chunk.wav', record: mutagenTags },
  { name: 'wav/info-id3-chunk.wav', record: mutagenTags },
  // The last ID3 chunk is read: a save appends its chunk behind the others.
  { name: 'wav/two-id3-chunks.wav', record: { ...mutagenTags, title: 'Second Title' }, twoChunks: true },
  { name: 'aiff/plain.aiff', record: {} },
  { name: 'aiff/comt.aiff', record: {} },
  { name: 'aiff/text-chunks.aiff', record: {} },
  { name: 'aiff/plain.aifc', record: {} },
  {
    name: 'aiff/id3-chunk.aifc',
    record: { title: 'Mutagen Title', artists: ['Mutagen Artist'], track: { no: 2, of: 7 }, albumArtists: [] },
  },
  {
    name: 'aiff/id3-text-chunks.aiff',
    record: { title: 'FF Title', artists: ['FF Artist'], album: 'FF Album', year: 2002, track: { no: 5, of: 9 }, albumArtists: [] },
  },
];

const isId3 = (c) => c.id === 'ID3 ' || c.id === 'id3 ';
const TEXT_CHUNKS = new Set(['NAME', 'AUTH', '(c) ', 'ANNO', 'COMT']);

/**
 * The chunks of a RIFF or FORM file, after checking its container size (the
 * file's length minus 8), that every chunk fits, and that every odd-sized
 * chunk has its zero pad byte.
 */
function chunksOf(buf) {
  const le = buf.toString('latin1', 0, 4) === 'RIFF';
  const u32 = (at) => (le ? buf.readUInt32LE(at) : buf.readUInt32BE(at));
  assert.equal(u32(4), buf.length - 8, 'container size');
  const chunks = [];
  for (let at = 12; at + 8 <= buf.length;) {
    const size = u32(at + 4);
    const end = at + 8 + size;
    assert.ok(end <= buf.length, `chunk at ${at} runs past the end`);
    if (size % 2) {
      assert.ok(end < buf.length, `chunk at ${at} lacks its pad byte`);
      assert.equal(buf[end], 0, `pad byte of the chunk at ${at}`);
    }
    chunks.push({ id: buf.toString('latin1', at, at + 4), offset: at, size, data: buf.subarray(at + 8, end) });
    at = end + (size % 2);
  }
  return chunks;
}

/**
 * Texts of the INFO list and AIFF text chunks, as [id, text] (zeros cut off);
 * a comment of a COMT chunk is listed as the ANNO chunk a save makes of it.
 */
function textsOf(buf) {
  const text = (b) => b.toString('latin1').replace(/\0.*$/s, '');
  const out = [];
  for (const c of chunksOf(buf)) {
    if (c.id === 'COMT') out.push(['ANNO', text(c.data.subarray(10))]);
    else if (TEXT_CHUNKS.has(c.id)) out.push([c.id, text(c.data)]);
    if (c.id === 'LIST' && c.data.toString('latin1', 0, 4) === 'INFO') {
      for (let at = 4; at + 8 <= c.data.length;) {
        const size = c.data.readUInt32LE(at + 4);
        out.push([c.data.toString('latin1', at, at + 4), text(c.data.subarray(at + 8, at + 8 + size))]);
        at += 8 + size + (size % 2);
      }
    }
  }
  return out;
}

/** The chunks that are neither tags nor text: the audio and its description. */
function audioChunks(buf) {
  return chunksOf(buf).filter((c) => !isId3(c) && !TEXT_CHUNKS.has(c.id) && c.id !== 'LIST')
    .map((c) => ({ id: c.id, data: c.data }));
}

function withFile(buf, fn) {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'audio');
    fs.writeFileSync(file, buf);
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** What mutagen.wave or mutagen.aiff reads from the ID3 chunk. */
function mutagenChunkRead(buf, kind) {
  const dump = path.join(__dirname, 'helpers', 'mutagen_chunk_dump.py');
  return withFile(buf, (file) => JSON.parse(execFileSync(PYTHON, [dump, kind, file], { encoding: 'utf8' })));
}

/** `sox --i` must read the file. */
function assertSoxReads(buf) {
  withFile(buf, (file) => {
    const r = spawnSync('sox', ['--i', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, `sox --i failed: ${r.stderr}`);
  });
}

/** Runs a buffer function and checks that it left its input Buffers alone. */
async function leavesInputs(fn, ...buffers) {
  const before = buffers.map((b) => Buffer.from(b));
  const result = await fn(...buffers);
  buffers.forEach((b, i) => assert.deepEqual(b, before[i], `input Buffer ${i} was changed`));
  return result;
}

for (const fx of fixtures) {
  const kind = fx.name.startsWith('wav/') ? 'wav' : 'aiff';
  describe(fx.name, () => {
    const original = fixtureBytes(fx.name);
    const id3Count = chunksOf(original).filter(isId3).length;

    /** The chunks other than the ID3 chunks are those of the original. */
    function assertRestKept(out) {
      assert.deepEqual(audioChunks(out), audioChunks(original), 'audio chunks changed');
      assert.deepEqual(textsOf(out), textsOf(original), 'INFO or text chunks changed');
    }

    it('reads the same record by path and by buffer', async (t) => {
      assert.deepEqual(await tw.readTags(tempCopy(t, fx.name)), fx.record);
      assert.deepEqual(await leavesInputs(tw.readTagsFromBuffer, original), fx.record);
    });

    it('writes a full record, with cover, into an ID3 chunk at the end', async (t) => {
      const out = await leavesInputs((b) => tw.writeTagsToBuffer(b, fullRecord), original);
      assert.deepEqual(await tw.readTagsFromBuffer(out), fullRecord);
      const chunks = chunksOf(out);
      assert.equal(chunks.at(-1).id, 'ID3 ');
      assert.equal(chunks.filter(isId3).length, Math.max(id3Count, 1));
      assertRestKept(out);

      const file = tempCopy(t, fx.name);
      assert.equal(await tw.writeTags(file, fullRecord), undefined);
      assert.ok(fs.readFileSync(file).equals(out), 'writeTags and writeTagsToBuffer differ');
      // Writing it again changes nothing, but in a file with two ID3 chunks,
      // where the second save removes the other tool's chunk.
      if (!fx.twoChunks) assert.ok((await tw.writeTagsToBuffer(out, fullRecord)).equals(out), 'second write differs');
    });

    it('patches: only the fields given change', async () => {
      const patches = [
        [{ title: 'Only Title' }, (r) => afterPatch(r, { title: 'Only Title' })],
        [{ track: { of: 99 } }, (r) => afterPatch(r, { track: { no: r.track ? r.track.no : 0, of: 99 } })],
        [{ artists: [], albumArtists: [] }, (r) => r],
      ];
      for (const [patch, expected] of patches) {
        const out = await tw.writeTagsToBuffer(original, patch);
        assert.deepEqual(await tw.readTagsFromBuffer(out), expected(fx.record), JSON.stringify(patch));
        assertRestKept(out);
      }
    });

    it('clears: the ID3 chunk goes, INFO and text chunks are written back', async (t) => {
      const written = await tw.writeTagsToBuffer(original, fullRecord);
      for (const from of [original, written]) {
        const out = await leavesInputs(tw.clearTagsToBuffer, from);
        const left = chunksOf(out).filter(isId3).length;
        assert.equal(left, Math.max(chunksOf(from).filter(isId3).length - 1, 0), 'ID3 chunks left');
        if (left === 0) assert.deepEqual(await tw.readTagsFromBuffer(out), {});
        assertRestKept(out);
        const file = tempCopy(t, fx.name, from);
        assert.equal(await tw.clearTags(file), undefined);
        assert.ok(fs.readFileSync(file).equals(out), 'clearTags and clearTagsToBuffer differ');
      }
    });

    it('replaces the front cover, by path and by buffer alike', async (t) => {
      assert.equal(await tw.readCoverImageFromBuffer(original), null);
      const out = await leavesInputs(tw.writeCoverImageToBuffer, original, images.gif);
      assert.deepEqual(await tw.readCoverImageFromBuffer(out), images.gif);
      assert.deepEqual(await tw.readTagsFromBuffer(out),
        afterPatch(fx.record, { image: { data: images.gif, mimeType: 'image/gif' } }));
      const file = tempCopy(t, fx.name);
      assert.equal(await tw.writeCoverImageToFile(file, images.gif), undefined);
      assert.ok(fs.readFileSync(file).equals(out), 'writeCoverImageToFile and writeCoverImageToBuffer differ');
      assert.deepEqual(await tw.readCoverImageFromFile(file), images.gif);
      assertRestKept(out);
    });

    it('stays sound for ffmpeg, sox and mutagen after every write and clear', { skip: oraclesMissing }, async () => {
      const md5 = pcmMd5(original);
      const written = await tw.writeTagsToBuffer(original, fullRecord);
      const patched = await tw.writeTagsToBuffer(written, { title: 'Patched' });
      const cleared = await tw.clearTagsToBuffer(written);
      const covered = await tw.writeCoverImageToBuffer(original, images.gif);
      for (const out of [written, patched, cleared, covered]) {
        assert.equal(pcmMd5(out), md5, 'PCM differs');
        assertSoxReads(out);
      }
      // mutagen reads the first ID3 chunk; in the file with two, that is the
      // other tool's until a second save.
      const ours = fx.twoChunks ? await tw.writeTagsToBuffer(written, fullRecord) : written;
      const frames = mutagenChunkRead(ours, kind).frames;
      const text = (key) => frames.find((f) => f.key === key)?.text;
      if (!fx.twoChunks) {
        assert.deepEqual(text('TIT2'), ['Round Trip']);
        assert.deepEqual(text('TPE1'), ['Ann']);
        assert.deepEqual(text('TXXX:ARTISTS'), ['Ann, Ben']);
        assert.deepEqual(text('TRCK'), ['3/12']);
        assert.deepEqual(text('COMM::XXX'), ['a comment ✓']);
        const apic = frames.find((f) => f.id === 'APIC');
        assert.equal(apic.type, 3);
        assert.equal(apic.mime, 'image/png');
        assert.equal(apic.data, fullRecord.image.data.toString('base64'));
        assert.deepEqual(mutagenChunkRead(patched, kind).frames.find((f) => f.key === 'TIT2').text, ['Patched']);
        assert.equal(mutagenChunkRead(cleared, kind), null);
      }
    });
  });
}

describe('WAV and AIFF layout', () => {
  it('a save that changes only the ID3 chunk at the end commits in place', async (t) => {
    // (A save that writes more new bytes than it keeps may still go through a
    // new file; these tags stay below that.)
    for (const name of ['wav/plain.wav', 'aiff/plain.aiff', 'wav/info-id3-chunk.wav', 'aiff/id3-text-chunks.aiff']) {
      const file = tempCopy(t, name);
      await tw.writeTags(file, fullRecord);
      const first = fs.readFileSync(file);
      const inode = fs.statSync(file).ino;
      // A tag that fits keeps the chunk's size: the padding takes the rest.
      await tw.writeTags(file, { title: 'x', image: { data: images.gif } });
      const second = fs.readFileSync(file);
      assert.equal(second.length, first.length, `${name}: the chunk kept its size`);
      const at = chunksOf(first).at(-1).offset;
      assert.ok(second.subarray(0, at).equals(first.subarray(0, at)), `${name}: bytes before the chunk changed`);
      assert.equal((await tw.readTags(file)).title, 'x');
      assert.equal(fs.statSync(file).ino, inode, `${name}: the file was rewritten, not changed in place`);
      // A tag that does not fit grows the file at its end; a clear cuts it.
      await tw.writeTags(file, { comment: 'c'.repeat(1500) });
      assert.ok(fs.statSync(file).size > second.length);
      const grown = fs.statSync(file).ino;
      await tw.clearTags(file);
      assert.equal(fs.statSync(file).ino, grown, `${name}: the clear rewrote the file`);
      assert.deepEqual(audioChunks(fs.readFileSync(file)), audioChunks(fixtureBytes(name)));
    }
  });

  it('odd-length tags and chunks get their pad bytes', async () => {
    // Titles of two lengths give one tag of odd length whatever the rest.
    for (const name of ['wav/odd-data.wav', 'aiff/plain.aifc']) {
      const lengths = new Set();
      for (const title of ['a', 'ab']) {
        const out = await tw.writeTagsToBuffer(fixtureBytes(name), { title });
        const chunk = chunksOf(out).at(-1);
        lengths.add(chunk.size % 2);
        assert.equal(out.length % 2, 0);
        assert.equal((await tw.readTagsFromBuffer(out)).title, title);
      }
      assert.deepEqual([...lengths].sort(), [0, 1], `${name}: both parities written`);
    }
  });

  it('a clear of a file with two ID3 chunks removes the first one only', async () => {
    const original = fixtureBytes('wav/two-id3-chunks.wav');
    const out = await tw.clearTagsToBuffer(original);
    const chunks = chunksOf(out).filter(isId3);
    assert.equal(chunks.length, 1);
    assert.ok(chunks[0].data.equals(chunksOf(original).filter(isId3)[1].data), 'the second chunk changed');
    assert.equal((await tw.readTagsFromBuffer(out)).title, 'Second Title');
  });
});

describe('WAV memory', () => {
  // A WAV of 64 MiB of silence (a sparse file): a write held in memory would
  // take more than the 32 MiB the bound allows on top of the addon itself.
  const dataBytes = 64 * 1024 * 1024;
  function bigWav(dir, id3First) {
    const fmt = Buffer.alloc(24);
    fmt.write('fmt ', 0, 'latin1');
    fmt.writeUInt32LE(16, 4);
    fmt.writeUInt16LE(1, 8); // PCM
    fmt.writeUInt16LE(2, 10);
    fmt.writeUInt32LE(96000, 12);
    fmt.writeUInt32LE(96000 * 6, 16);
    fmt.writeUInt16LE(6, 20);
    fmt.writeUInt16LE(24, 22);
    // An empty ID3v2.4 tag of 1024 bytes of padding, as some tools put it in front.
    const tag = Buffer.concat([Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 8, 0]), Buffer.alloc(1024)]);
    const id3 = Buffer.alloc(8);
    id3.write('id3 ', 0, 'latin1');
    id3.writeUInt32LE(tag.length, 4);
    const data = Buffer.alloc(8);
    data.write('data', 0, 'latin1');
    data.writeUInt32LE(dataBytes, 4);
    const body = Buffer.concat([Buffer.from('WAVE'), fmt, ...(id3First ? [id3, tag] : []), data]);
    const head = Buffer.alloc(8);
    head.write('RIFF', 0, 'latin1');
    head.writeUInt32LE(body.length + dataBytes, 4);
    const file = path.join(dir, id3First ? 'id3-first.wav' : 'big.wav');
    fs.writeFileSync(file, Buffer.concat([head, body]));
    fs.truncateSync(file, head.length + body.length + dataBytes);
    return file;
  }


  it('writes and clears a large file within 32 MiB beyond a read', async (t) => {
    const dir = tempDir(t);
    const base = peakRss(bigWav(dir, false), 'await tw.readTags(file)');
    const record = JSON.stringify({ title: 'Big', artists: ['A', 'B'] });
    const steps = [
      [bigWav(dir, false), `await tw.writeTags(file, ${record})`],          // a new chunk at the end
      [bigWav(dir, false), `await tw.writeTags(file, ${record}); await tw.writeTags(file, { title: 'x' })`],
      [bigWav(dir, true), `await tw.writeTags(file, ${record})`],           // the audio moves
      [bigWav(dir, true), 'await tw.clearTags(file)'],
    ];
    for (const [file, code] of steps) {
      const rss = peakRss(file, code);
      assert.ok(rss - base < 32 * 1024 * 1024, `${code}: ${((rss - base) / 1048576).toFixed(1)} MiB beyond a read`);
      const read = await tw.readTags(file);
      if (code.includes('writeTags')) assert.ok(read.title === 'Big' || read.title === 'x', code);
      const size = fs.statSync(file).size;
      const fd = fs.openSync(file, 'r');
      const head = Buffer.alloc(8);
      fs.readSync(fd, head, 0, 8, 0);
      fs.closeSync(fd);
      assert.equal(head.readUInt32LE(4), size - 8, 'RIFF size');
    }
  });
});

describe('WAV and AIFF bad input', () => {
  const invalidSize = 'Encountered an invalid item size, either too big or too small to be valid';
  const put32 = (buf, at, v) => (buf.toString('latin1', 0, 4) === 'RIFF' ? buf.writeUInt32LE(v, at) : buf.writeUInt32BE(v, at));
  const cases = [
    ['a container size larger than the file', 'wav/id3-chunk.wav', (b) => put32(b, 4, b.length)],
    ['a container size larger than the file', 'aiff/id3-text-chunks.aiff', (b) => put32(b, 4, 0xFFFFFFF0)],
    ['a chunk size past the end', 'wav/plain.wav', (b) => put32(b, 16, 0x7FFFFFF0)],
    ['a chunk size past the end', 'aiff/comt.aiff', (b) => put32(b, 16, b.length)],
    ['a LIST chunk that overruns', 'wav/info-id3-chunk.wav', (b) => put32(b, 0x28, 0x100000)],
  ];
  for (const [label, name, spoil] of cases) {
    it(`${label} (${name}): reads, and fails every write leaving the file alone`, async (t) => {
      const bad = Buffer.from(fixtureBytes(name));
      spoil(bad);
      await tw.readTagsFromBuffer(bad);
      const file = tempCopy(t, name, bad);
      const attempts = [
        [() => tw.writeTags(file, { title: 'x' }), 'Failed to write audio to buffer: '],
        [() => tw.writeTagsToBuffer(bad, { title: 'x' }), 'Failed to write audio to buffer: '],
        [() => tw.clearTags(file), 'Failed to write audio file: '],
        [() => tw.clearTagsToBuffer(bad), 'Failed to write audio file: '],
        [() => tw.writeCoverImageToFile(file, images.png),
          'Failed to write cover image to buffer: Failed to write audio to buffer: '],
      ];
      for (const [attempt, prefix] of attempts) {
        await assert.rejects(attempt(), { message: prefix + invalidSize });
        assert.ok(fs.readFileSync(file).equals(bad), 'file changed');
      }
    });
  }
});

describe('WAV and AIFF with a primary ID3 chunk that cannot be read', () => {
  // An ID3v2.3 tag whose title comes first, then compressed frames that
  // inflate past the tag's budget of held memory: the tag cannot be read, so
  // neither can the file, and no save may replace (or drop) what it could
  // not read.
  const frame23 = (id, flags, body) => {
    const header = Buffer.alloc(10);
    header.write(id, 0, 'latin1');
    header.writeUInt32BE(body.length, 4);
    header.writeUInt16BE(flags, 8);
    return Buffer.concat([header, body]);
  };
  const big = Buffer.concat([Buffer.from([3]), Buffer.alloc(300 << 10, 'a')]);
  const size = Buffer.alloc(4);
  size.writeUInt32BE(big.length);
  const packed = frame23('TIT2', 0x0080, Buffer.concat([size, zlib.deflateSync(big)]));
  const title = frame23('TIT2', 0, Buffer.from('\x03Kept Title', 'latin1'));
  const frames = Buffer.concat([title, packed, packed, packed, packed]);
  const id3 = Buffer.concat([Buffer.from('ID3\x03\x00\x00', 'latin1'),
    Buffer.from([3, 2, 1, 0].map((i) => (frames.length >> (7 * i)) & 0x7F)), frames]);

  for (const name of ['wav/info.wav', 'aiff/text-chunks.aiff']) {
    it(`${name}: every function fails as a read does and the file keeps its bytes`, async (t) => {
      const original = fixtureBytes(name);
      const le = name.startsWith('wav/');
      const head = Buffer.alloc(8);
      head.write('ID3 ', 0, 'latin1');
      if (le) head.writeUInt32LE(id3.length, 4); else head.writeUInt32BE(id3.length, 4);
      const bad = Buffer.concat([original, head, id3, Buffer.alloc(id3.length % 2)]);
      if (le) bad.writeUInt32LE(bad.length - 8, 4); else bad.writeUInt32BE(bad.length - 8, 4);
      const file = tempCopy(t, name, bad);
      const read = 'Failed to read audio file';
      const attempts = [
        [() => tw.readTags(file), read],
        [() => tw.readTagsFromBuffer(bad), read],
        [() => tw.readCoverImageFromFile(file), read],
        [() => tw.readCoverImageFromBuffer(bad), read],
        [() => tw.writeTags(file, { title: 'New Title' }), read],
        [() => tw.writeTagsToBuffer(bad, { title: 'New Title' }), read],
        [() => tw.clearTags(file), read],
        [() => tw.clearTagsToBuffer(bad), read],
        [() => tw.writeCoverImageToFile(file, images.png), `Failed to write cover image to buffer: ${read}`],
        [() => tw.writeCoverImageToBuffer(bad, images.png), `Failed to write cover image to buffer: ${read}`],
      ];
      for (const [attempt, message] of attempts) {
        await assert.rejects(attempt(), { message });
        assert.ok(fs.readFileSync(file).equals(bad), 'file changed');
      }
      // The title is still where it was, in the chunk at the end.
      const chunk = chunksOf(fs.readFileSync(file)).filter(isId3).pop();
      assert.ok(chunk.data.includes(Buffer.from('Kept Title')));
    });
  }
});
