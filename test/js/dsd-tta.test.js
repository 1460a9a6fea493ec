'use strict';
// TrueAudio, DSF and DSDIFF: every fixture through all ten functions, the
// path and buffer forms held to the same bytes, the audio decoded the same by
// ffmpeg, the tags read back by mutagen, and the size fields of the two DSD
// containers kept right. Hand-damaged sizes are refused, changing nothing.
// The DSDIFF DIIN chunk (the edited master's title and artist) is a side tag:
// never in the record nor the whole tag, kept byte for byte by every save.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes, images, tempCopy, tempDir } = require('./helpers/fixtures');
const { fullRecord } = require('./helpers/records');
const { ffmpegMissing, mutagenMissing, pcmMd5 } = require('./helpers/oracles');
const { allFunctionsAgree } = require('./helpers/all-functions');

const tagged = {
  title: 'Tone', artists: ['Alice', 'Bob'], album: 'Fixture Album', year: 2001, genre: 'Rock',
  track: { no: 3, of: 12 }, albumArtists: ['The Band'], comment: 'fixture comment', disc: { no: 1, of: 2 },
};
const withCover = { ...tagged, image: { data: images.jpeg, mimeType: 'image/jpeg', description: 'Front' } };

/** Each fixture with the record a read gives; ffmpeg's APEv2 tag on TrueAudio is a side tag. */
const fixtures = [
  { name: 'trueaudio/no-tags.tta', record: {} },
  { name: 'trueaudio/ffmpeg-apev2.tta', record: {}, ape: true },
  { name: 'trueaudio/id3v24-id3v1.tta', record: tagged, id3v1: true },
  { name: 'trueaudio/id3v24-apev2.tta', record: tagged, ape: true },
  { name: 'dsf/no-tags.dsf', record: {} },
  { name: 'dsf/id3v24.dsf', record: tagged },
  { name: 'dsf/with-cover.dsf', record: withCover },
  { name: 'dsdiff/no-tags.dff', record: {} },
  { name: 'dsdiff/id3v24.dff', record: tagged },
  { name: 'dsdiff/with-cover.dff', record: withCover },
  { name: 'dsdiff/diin.dff', record: {}, diin: true },
  { name: 'dsdiff/diin-id3v24.dff', record: tagged, diin: true },
];

/** What mutagen reads: its class name, the ID3 frames' text by frame ID, and APEv2 keys. */
function mutagenView(bytes, name) {
  const dir = tempDir();
  try {
    // mutagen weighs the extension as well as the first bytes.
    const file = path.join(dir, `audio${path.extname(name)}`);
    fs.writeFileSync(file, bytes);
    const script = [
      'import sys, json, mutagen, mutagen.apev2',
      'f = mutagen.File(sys.argv[1])',
      'frames = {}',
      'if f is not None and f.tags is not None:',
      '    for fr in f.tags.values():',
      '        frames.setdefault(fr.FrameID, []).append(str(fr) if fr.FrameID != "APIC" else fr.type)',
      'try:',
      '    ape = sorted(mutagen.apev2.APEv2(sys.argv[1]).keys())',
      'except Exception:',
      '    ape = []',
      'print(json.dumps({"type": type(f).__name__ if f else None, "frames": frames, "ape": ape}))',
    ].join('\n');
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** The DSF header's file size and metadata offset. */
function dsfHeader(buf) {
  return { fileSize: Number(buf.readBigUInt64LE(12)), pointer: Number(buf.readBigUInt64LE(20)) };
}

/** The sizes a DSD container states, checked against the bytes: throws when they disagree. */
function assertSizesRight(name, buf) {
  if (name.endsWith('.dsf')) {
    const { fileSize, pointer } = dsfHeader(buf);
    assert.equal(fileSize, buf.length, 'DSF file size field');
    if (pointer !== 0) assert.equal(buf.toString('latin1', pointer, pointer + 3), 'ID3', 'DSF metadata offset');
  } else if (name.endsWith('.dff')) {
    assert.equal(Number(buf.readBigUInt64BE(4)) + 12, buf.length, 'FRM8 size');
    // Every chunk inside the form lines up to its end.
    let at = 16;
    while (at < buf.length) {
      const size = Number(buf.readBigUInt64BE(at + 4));
      at += 12 + size + (size % 2);
    }
    assert.equal(at, buf.length, 'DSDIFF chunks end with the form');
  }
}

/** The DSDIFF chunks of the form by ID, each with its header and pad byte. */
function dsdiffChunks(buf) {
  const chunks = {};
  for (let at = 16; at + 12 <= buf.length;) {
    const size = Number(buf.readBigUInt64BE(at + 4));
    const end = at + 12 + size + (size % 2);
    chunks[buf.toString('latin1', at, at + 4)] = buf.subarray(at, end);
    at = end;
  }
  return chunks;
}

const skipOracles = ffmpegMissing || mutagenMissing;

for (const fx of fixtures) {
  describe(fx.name, () => {
    const original = fixtureBytes(fx.name);

    it('reads, writes, patches, clears and sets a cover, by path and by buffer alike', async (t) => {
      const { written, file, patched, cleared, covered } = await allFunctionsAgree({
        tw, original, record: fx.record, copy: () => tempCopy(t, fx.name), image: images.png,
        check: (bytes) => assertSizesRight(fx.name, bytes),
      });
      assert.ok((await tw.writeTagsToBuffer(original, {})).length > 0);

      if (fx.diin) {
        const diin = dsdiffChunks(original).DIIN;
        const outputs = { written, file: fs.readFileSync(file), patched, cleared, covered };
        for (const [what, out] of Object.entries(outputs))
          assert.ok(dsdiffChunks(out).DIIN.equals(diin), `${what}: the DIIN chunk changed`);
      }
    });

    it('keeps the audio and the side tags, as ffmpeg and mutagen see them', { skip: skipOracles }, async () => {
      const written = await tw.writeTagsToBuffer(original, fullRecord);
      const cleared = await tw.clearTagsToBuffer(original);
      const pcm = pcmMd5(original);
      assert.equal(pcmMd5(written), pcm, 'the decoded audio changed');
      assert.equal(pcmMd5(cleared), pcm, 'the decoded audio changed on clear');

      const before = mutagenView(original, fx.name);
      const after = mutagenView(written, fx.name);
      assert.equal(after.type, { '.tta': 'TrueAudio', '.dsf': 'DSF', '.dff': 'DSDIFF' }[path.extname(fx.name)]);
      assert.deepEqual(after.frames.TIT2, ['Round Trip']);
      assert.deepEqual(after.frames.TPE1, ['Ann']);
      assert.deepEqual(after.frames.TALB, ['Album Ω']);
      // The new front cover comes first; a back cover the file had stays.
      assert.deepEqual(after.frames.APIC, fx.record.image ? [3, 4] : [3]);
      const keys = (list) => list.map((k) => k.toLowerCase()).sort();
      assert.deepEqual(keys(after.ape), keys(before.ape), 'the APEv2 side tag changed');
      // mutagen shows an ID3v1 tag's fields when there is no ID3v2 tag.
      if (!fx.id3v1) assert.deepEqual(mutagenView(cleared, fx.name).frames.TIT2, undefined);
      if (fx.id3v1) {
        const tail = (b) => b.subarray(b.length - 128);
        assert.ok(tail(written).equals(tail(original)), 'the ID3v1 side tag changed');
      }
    });
  });
}

describe('a save that changes the tag alone', () => {
  it('writes in place at the end of DSF and DSDIFF files, the samples never moving', async () => {
    for (const name of ['dsf/id3v24.dsf', 'dsdiff/id3v24.dff']) {
      const original = fixtureBytes(name);
      const out = await tw.writeTagsToBuffer(original, { title: 'X' });
      // Everything up to the tag is kept but for the size fields.
      const tagAt = name.endsWith('.dsf') ? dsfHeader(original).pointer : original.indexOf('ID3 ', 16, 'latin1');
      assert.ok(out.subarray(28, tagAt).equals(original.subarray(28, tagAt)), `${name}: bytes before the tag moved`);
    }
  });

  it('keeps the old tag\'s room, so the file keeps its length and inode', async (t) => {
    for (const name of ['dsf/id3v24.dsf', 'dsdiff/id3v24.dff']) {
      const original = fixtureBytes(name);
      const file = tempCopy(t, name);
      const inode = fs.statSync(file).ino;
      await tw.writeTags(file, { title: 'A title a little longer than before', artists: ['Z'] });
      const out = fs.readFileSync(file);
      assert.equal(out.length, original.length, `${name}: the file changed length`);
      assert.equal(fs.statSync(file).ino, inode, `${name}: the file was rewritten, not edited in place`);
      assert.equal((await tw.readTags(file)).title, 'A title a little longer than before');
    }
  });
});

describe('the DSDIFF DIIN chunk', () => {
  it('is in neither the record nor the whole tag, and every whole-tag write keeps it', async (t) => {
    const bytes = fixtureBytes('dsdiff/diin.dff');
    assert.deepEqual(await tw.readTagsFromBuffer(bytes), {});
    const metadata = await tw.readMetadataFromBuffer(bytes);
    assert.deepEqual([metadata.tags, metadata.pictures], [{}, []]);
    const patch = { tags: { TITLE: 'Whole', COMPOSER: ['C'] }, pictures: [{ type: 3, data: images.png }] };
    const out = await tw.writeMetadataToBuffer(bytes, patch);
    const file = tempCopy(t, 'dsdiff/diin.dff');
    await tw.writeMetadata(file, patch);
    assert.ok(fs.readFileSync(file).equals(out));
    assert.ok(dsdiffChunks(out).DIIN.equals(dsdiffChunks(bytes).DIIN));
    assert.deepEqual((await tw.readMetadataFromBuffer(out)).tags, { COMPOSER: ['C'], TITLE: ['Whole'] });
    // The ID3 chunk goes behind the DIIN chunk, which does not move.
    assert.deepEqual(Object.keys(dsdiffChunks(out)), ['FVER', 'PROP', 'DSD ', 'DIIN', 'ID3 ']);
    assert.ok(out.subarray(16, bytes.length).equals(bytes.subarray(16)));
  });
});

describe('a DSDIFF form that ends in a remnant too short for a chunk', () => {
  it('gets its ID3 chunk before the remnant, where a chunk walk finds it', async () => {
    const plain = fixtureBytes('dsdiff/no-tags.dff');
    const remnant = Buffer.alloc(8);
    const bytes = Buffer.concat([plain, remnant]);
    bytes.writeBigUInt64BE(BigInt(bytes.length - 12), 4);
    const out = await tw.writeTagsToBuffer(bytes, fullRecord);
    assert.deepEqual(await tw.readTagsFromBuffer(out), fullRecord);
    assert.equal(out.toString('latin1', plain.length, plain.length + 4), 'ID3 ');
    assert.ok(out.subarray(out.length - 8).equals(remnant), 'the remnant stays at the end of the form');
    assert.equal(Number(out.readBigUInt64BE(4)) + 12, out.length, 'FRM8 size');
  });
});

describe('damaged DSD containers', () => {
  const dsf = fixtureBytes('dsf/id3v24.dsf');
  const dff = fixtureBytes('dsdiff/id3v24.dff');
  const damaged = (bytes, edit) => {
    const b = Buffer.from(bytes);
    edit(b);
    return b;
  };
  const cases = [
    ['a DSF metadata offset inside the samples', damaged(dsf, (b) => b.writeBigUInt64LE(100n, 20))],
    ['a DSF metadata offset past the end', damaged(dsf, (b) => b.writeBigUInt64LE(BigInt(dsf.length + 5), 20))],
    ['a DSF data chunk past the end', damaged(dsf, (b) => b.writeBigUInt64LE(1n << 40n, 28 + 52 + 4))],
    ['a DSF ID3v2 tag running past the end', damaged(dsf, (b) => b.writeUInt32BE(0x7f7f7f7f, dsfHeader(dsf).pointer + 6))],
    ['a FRM8 size past the end', damaged(dff, (b) => b.writeBigUInt64BE(1n << 40n, 4))],
    ['a DSDIFF chunk past the form', damaged(dff, (b) => b.writeBigUInt64BE(1n << 40n, 16 + 4))],
  ];
  for (const [what, bytes] of cases) {
    it(`${what}: every function rejects, the file stays as it was`, async (t) => {
      await assert.rejects(tw.readTagsFromBuffer(bytes), { message: 'Failed to read audio file' });
      await assert.rejects(tw.writeTagsToBuffer(bytes, { title: 'x' }));
      await assert.rejects(tw.clearTagsToBuffer(bytes));
      await assert.rejects(tw.writeCoverImageToBuffer(bytes, images.png));
      const file = tempCopy(t, 'damaged', bytes);
      await assert.rejects(tw.writeTags(file, { title: 'x' }));
      await assert.rejects(tw.clearTags(file));
      assert.ok(fs.readFileSync(file).equals(bytes));
    });
  }
});
