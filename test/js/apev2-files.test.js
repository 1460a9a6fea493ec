'use strict';
// Monkey's Audio, Musepack and WavPack, whose primary tag is the APEv2 tag at
// the end, through all ten functions; and the APEv2 tag behind MP3 audio.
// Independent proof of every write: wvunpack -v passes, ffmpeg decodes the
// same PCM, mutagen's APEv2 reader sees what we wrote, ffprobe finds the cover.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { fixtureBytes, images, tempCopy, tempDir, layout } = require('./helpers/fixtures');
const { peakRss } = require('./helpers/peak-rss');
const { fullRecord, afterPatch } = require('./helpers/records');
const { ffmpegMissing, mutagenMissing, pcmMd5, mutagenRead } = require('./helpers/oracles');
const { wvunpackMissing, wvunpackVerify, readApeTag, apeTag, ffprobeCover } = require('./helpers/apev2');

const skip = ffmpegMissing || mutagenMissing || wvunpackMissing || false;

const text = (...values) => ({ kind: 'text', text: values });
const binary = (buf) => ({ kind: 'binary', data: buf.toString('base64') });
const coverItem = (name, data) => Buffer.concat([Buffer.from(`${name}\0`, 'latin1'), data]);

const UNSUPPORTED = 'Attempted to write a tag to a format that does not support it';
const NOT_AUDIO = 'Failed to read audio file';

const apeRecord = {
  title: 'APE Title', artists: ['APE Artist'], album: 'APE Album', year: 2007, genre: 'Folk',
  track: { no: 5, of: 8 }, albumArtists: ['APE Band'], comment: 'ape comment', disc: { no: 2, of: 2 },
  image: { data: images.jpeg, mimeType: 'image/jpeg' },
};
// mpcenc writes "Artist" alone: the artists come from it.
const mpcRecord = {
  title: 'MPC Title', artists: ['MPC Artist'], album: 'MPC Album', year: 2006, genre: 'Jazz',
  track: { no: 4 }, albumArtists: [], comment: 'mpc comment',
};
const wvRecord = {
  title: 'WV Title', artists: ['WV Artist', 'WV Guest'], album: 'WV Album', year: 2005, genre: 'Ambient',
  track: { no: 2, of: 7 }, albumArtists: ['WV Band'], comment: 'wv comment', disc: { no: 1, of: 2 },
  image: { data: images.jpeg, mimeType: 'image/jpeg' },
};

/**
 * The fixtures: `decodes` when ffmpeg decodes the audio (the Monkey's Audio
 * frames are stand-in bytes), `wv` when WavPack's verifier applies, `id3v2`
 * when an ID3v2 tag stands in front (which every save of an APE file drops).
 */
const files = [
  { name: 'ape/no-tags.ape', record: {} },
  { name: 'ape/tagged.ape', record: apeRecord },
  { name: 'ape/id3v2-id3v1.ape', record: apeRecord, id3v2: true },
  { name: 'mpc/no-tags.mpc', record: {}, decodes: true },
  { name: 'mpc/tagged.mpc', record: mpcRecord, decodes: true },
  { name: 'wavpack/no-tags.wv', record: {}, decodes: true, wv: true },
  { name: 'wavpack/tagged.wv', record: wvRecord, decodes: true, wv: true },
  { name: 'wavpack/tagged-id3v1.wv', record: wvRecord, decodes: true, wv: true },
];

/** The full record as an APEv2 tag gives it back: a picture there has no description. */
const fullRead = { ...fullRecord, image: { data: images.png, mimeType: 'image/png' } };
/** The items a full-record write puts in, as mutagen reports them. */
const fullItems = {
  Title: text('Round Trip'), Artist: text('Ann'), Artists: text('Ann, Ben'), Album: text('Album Ω'),
  Year: text('2024'), Genre: text('Synthpop'), Track: text('3/12'), Disc: text('1/2'),
  'Album Artist': text('Cat, Dan'), Comment: text('a comment ✓'),
  'Cover Art (Front)': binary(coverItem('cover.png', images.png)),
};

describe('APEv2 files through the ten functions', { skip }, () => {
  for (const fx of files) {
    describe(fx.name, () => {
      const original = fixtureBytes(fx.name);
      const before = { parts: layout(original) };
      // The oracles' view of the original, asked once, when a test first needs it.
      let asked = null;
      const oracle = () => {
        asked = asked || { ape: mutagenRead(original).ape || {}, pcm: fx.decodes ? pcmMd5(original) : null };
        return asked;
      };

      /** The audio, the ID3v1 tag and the APEv2 flags are sound; the ID3v2 tag is gone. */
      function assertSound(out, label) {
        const parts = layout(out);
        assert.ok(parts.audio.equals(before.parts.audio), `${label}: audio bytes changed`);
        assert.ok(parts.id3v1.equals(before.parts.id3v1), `${label}: ID3v1 tag changed`);
        assert.equal(parts.id3v2.length, 0, `${label}: an ID3v2 tag is left`);
        const tag = readApeTag(out);
        if (tag) {
          assert.equal(tag.header.flags, 0xA0000000, `${label}: header flags`);
          assert.equal(tag.footer.flags, 0x80000000, `${label}: footer flags`);
        }
        if (fx.wv) wvunpackVerify(out);
        if (oracle().pcm) assert.equal(pcmMd5(out), oracle().pcm, `${label}: decoded PCM differs`);
      }

      it('reads the record and the cover by path and by buffer', async (t) => {
        assert.deepEqual(await tw.readTags(tempCopy(t, fx.name)), fx.record);
        assert.deepEqual(await tw.readTagsFromBuffer(original), fx.record);
        const cover = fx.record.image ? fx.record.image.data : null;
        assert.deepEqual(await tw.readCoverImageFromBuffer(original), cover);
        assert.deepEqual(await tw.readCoverImageFromFile(tempCopy(t, fx.name)), cover);
      });

      it('writes every field and the cover, which other readers see', async (t) => {
        const out = await tw.writeTagsToBuffer(original, fullRecord);
        assert.deepEqual(await tw.readTagsFromBuffer(out), fullRead);
        const file = tempCopy(t, fx.name);
        assert.equal(await tw.writeTags(file, fullRecord), undefined);
        assert.ok(fs.readFileSync(file).equals(out), 'writeTags and writeTagsToBuffer differ');
        assertSound(out, 'full write');

        // Every field we wrote, and every other item of the original as it was.
        assert.deepEqual(mutagenRead(out).ape, { ...oracle().ape, ...fullItems });
        // ffmpeg looks for APEv2 tags only at the very end of a file.
        if (before.parts.id3v1.length === 0) assert.equal(ffprobeCover(out), 'png');
        assert.ok((await tw.writeTagsToBuffer(out, fullRecord)).equals(out), 'second write differs');
      });

      it('patches: only the fields given change, and a cover item stays untouched', async () => {
        const out = await tw.writeTagsToBuffer(original, { title: 'Only Title', genre: 'Dub' });
        assert.deepEqual(await tw.readTagsFromBuffer(out), afterPatch(fx.record, { title: 'Only Title', genre: 'Dub' }));
        // wavpack stores its cover as "Cover Art (Front).jpg"; that name stays.
        assert.deepEqual(mutagenRead(out).ape, { ...oracle().ape, Title: text('Only Title'), Genre: text('Dub') });
        assertSound(out, 'patch');

        // A total without a number is stored as 0/total.
        const totals = await tw.writeTagsToBuffer(original, { track: { of: 12 }, disc: { of: 3 } });
        const items = mutagenRead(totals).ape;
        if (!fx.record.track) assert.deepEqual(items.Track, text('0/12'));
        if (!fx.record.disc) assert.deepEqual(items.Disc, text('0/3'));
        const read = await tw.readTagsFromBuffer(totals);
        assert.equal(read.track.of, 12);
        assert.equal(read.disc.of, 3);
        assertSound(totals, 'totals');
      });

      it('clears the APEv2 tag and keeps the ID3v1 tag', async (t) => {
        const out = await tw.clearTagsToBuffer(original);
        assert.deepEqual(await tw.readTagsFromBuffer(out), {});
        assert.equal(readApeTag(out), null, 'an APEv2 tag is left');
        assert.ok(out.equals(Buffer.concat([before.parts.audio, before.parts.id3v1])), 'clear left other bytes');
        assertSound(out, 'clear');
        const file = tempCopy(t, fx.name);
        assert.equal(await tw.clearTags(file), undefined);
        assert.ok(fs.readFileSync(file).equals(out), 'clearTags and clearTagsToBuffer differ');
        assert.ok((await tw.clearTagsToBuffer(out)).equals(out), 'second clear differs');
      });

      it('replaces the front cover, by path and by buffer alike', async (t) => {
        const out = await tw.writeCoverImageToBuffer(original, images.gif);
        assert.deepEqual(await tw.readCoverImageFromBuffer(out), images.gif);
        assert.deepEqual(await tw.readTagsFromBuffer(out),
          afterPatch(fx.record, { image: { data: images.gif, mimeType: 'image/gif' } }));
        assert.deepEqual(mutagenRead(out).ape, { ...oracle().ape, 'Cover Art (Front)': binary(coverItem('cover.gif', images.gif)) });
        assertSound(out, 'cover');
        const file = tempCopy(t, fx.name);
        assert.equal(await tw.writeCoverImageToFile(file, images.gif), undefined);
        assert.ok(fs.readFileSync(file).equals(out), 'writeCoverImageToFile and writeCoverImageToBuffer differ');
      });
    });
  }

  it('names the cover file by its MIME type, "cover" alone for other types', async () => {
    const original = fixtureBytes('wavpack/no-tags.wv');
    // [image, mimeType given, file name, what ffmpeg takes the cover for by that name]
    const cases = [
      [images.jpeg, undefined, 'cover.jpg', 'mjpeg'], [images.png, undefined, 'cover.png', 'png'],
      [images.gif, undefined, 'cover.gif', null], [images.bmp, undefined, 'cover.bmp', 'bmp'],
      [images.tiff, undefined, 'cover.tiff', 'tiff'], [images.webp, 'image/webp', 'cover', null],
    ];
    for (const [data, mimeType, name, codec] of cases) {
      const out = await tw.writeTagsToBuffer(original, { image: mimeType ? { data, mimeType } : { data } });
      const item = readApeTag(out).items.find((i) => i.key === 'Cover Art (Front)');
      assert.deepEqual(item, { key: 'Cover Art (Front)', flags: 2, value: coverItem(name, data) }, name);
      assert.equal(ffprobeCover(out), codec, name);
      // The MIME type read back is the one the bytes show, none for WebP.
      const read = (await tw.readTagsFromBuffer(out)).image;
      assert.deepEqual(read, mimeType ? { data } : { data, mimeType: `image/${name.slice(6).replace('jpg', 'jpeg')}` });
    }
  });
});

describe('read-only APEv2 items', { skip }, () => {
  const audio = fixtureBytes('wavpack/no-tags.wv');
  const back = coverItem('back.png', images.png);
  const locked = [['Title', 1, 'Locked Title'], ['Cover Art (Back)', 3, back]];
  const withLocked = (tagFlags = 0) =>
    Buffer.concat([audio, apeTag([locked[0], ['Artist', 0, 'Free Artist'], locked[1]], { tagFlags })]);
  const seen = (buf) => readApeTag(buf).items.map((i) => [i.key, i.flags, i.value.toString('latin1')]);
  const lockedSeen = locked.map(([k, f, v]) => [k, f, Buffer.from(v).toString('latin1')]);

  it('keeps them as they were beside the new items; a new item of their key gives way', async () => {
    const original = withLocked();
    assert.deepEqual(await tw.readTagsFromBuffer(original), { title: 'Locked Title', artists: ['Free Artist'], albumArtists: [] });
    const out = await tw.writeTagsToBuffer(original, { title: 'New Title', album: 'New Album', artists: ['Ann'] });
    assert.deepEqual(await tw.readTagsFromBuffer(out),
      { title: 'Locked Title', artists: ['Ann'], album: 'New Album', albumArtists: [] });
    const items = seen(out);
    for (const item of lockedSeen) assert.deepEqual(items.filter(([k]) => k === item[0]), [item]);
    assert.deepEqual(items.filter(([, f]) => f === 0).map(([k, , v]) => [k, v]).sort(),
      [['Album', 'New Album'], ['Artist', 'Ann'], ['Artists', 'Ann']]);
    wvunpackVerify(out);
  });

  it('are all a clear leaves, with the tag\'s own read-only flag', async () => {
    for (const tagFlags of [0, 1]) {
      const out = await tw.clearTagsToBuffer(withLocked(tagFlags));
      assert.deepEqual(seen(out), lockedSeen);
      const tag = readApeTag(out);
      assert.equal(tag.header.flags, (0xA0000000 | tagFlags) >>> 0);
      assert.equal(tag.footer.flags, (0x80000000 | tagFlags) >>> 0);
      assert.deepEqual(await tw.readTagsFromBuffer(out), { title: 'Locked Title', artists: [], albumArtists: [] });
      wvunpackVerify(out);
    }
  });
});

describe('Musepack with an ID3v2 tag', { skip }, () => {
  const name = 'mpc/id3v2-id3v1.mpc';
  const original = fixtureBytes(name);

  it('reads the APEv2 tag', async () => {
    assert.deepEqual(await tw.readTagsFromBuffer(original), mpcRecord);
  });

  it('fails every save and leaves the bytes alone', async (t) => {
    const cases = [
      ['writeTags', (f) => tw.writeTags(f, { title: 'x' }), `Failed to write audio to buffer: ${UNSUPPORTED}`],
      ['clearTags', (f) => tw.clearTags(f), `Failed to write audio file: ${UNSUPPORTED}`],
      ['writeCoverImageToFile', (f) => tw.writeCoverImageToFile(f, images.png),
        `Failed to write cover image to buffer: Failed to write audio to buffer: ${UNSUPPORTED}`],
    ];
    for (const [label, op, message] of cases) {
      const file = tempCopy(t, name);
      await assert.rejects(op(file), { message, code: 'GenericFailure' }, label);
      assert.ok(fs.readFileSync(file).equals(original), `${label} changed the file`);
    }
    await assert.rejects(tw.writeTagsToBuffer(original, {}), { message: `Failed to write audio to buffer: ${UNSUPPORTED}` });
    await assert.rejects(tw.clearTagsToBuffer(original), { message: `Failed to write audio file: ${UNSUPPORTED}` });
    await assert.rejects(tw.writeCoverImageToBuffer(original, images.png),
      { message: `Failed to write cover image to buffer: Failed to write audio to buffer: ${UNSUPPORTED}` });
  });
});

describe('APEv2 headers and footers', { skip }, () => {
  it('reads the flags other writers used, keeps them while nothing changes and writes the standard ones', async () => {
    const audio = fixtureBytes('wavpack/no-tags.wv');
    for (const [headerFlags, footerFlags] of [[0xE0000000, 0xC0000000], [0xA0000000, 0x80000000]]) {
      const original = Buffer.concat([audio, apeTag([['Title', 0, 'Flags']], { headerFlags, footerFlags })]);
      assert.deepEqual(await tw.readTagsFromBuffer(original), { title: 'Flags', artists: [], albumArtists: [] });
      for (const same of [{}, { title: 'Flags' }]) assert.ok((await tw.writeTagsToBuffer(original, same)).equals(original));
      const out = await tw.writeTagsToBuffer(original, { album: 'A' });
      assert.ok(out.equals(Buffer.concat([audio, apeTag([['Title', 0, 'Flags'], ['Album', 0, 'A']])])));
    }
  });

  it('behind MP3 audio: written back whole with the standard flags, kept on a clear', async () => {
    const name = 'mpeg/apev2-id3v1.mp3';
    const original = fixtureBytes(name);
    const items = mutagenRead(original).ape;
    const pcm = pcmMd5(original);
    for (const out of [await tw.writeTagsToBuffer(original, { title: 'MP3 Title' }), await tw.clearTagsToBuffer(original)]) {
      assert.deepEqual(mutagenRead(out).ape, items);
      const tag = readApeTag(out);
      assert.equal(tag.header.flags, 0xA0000000);
      assert.equal(tag.footer.flags, 0x80000000);
      assert.ok(layout(out).id3v1.equals(layout(original).id3v1));
      assert.equal(pcmMd5(out), pcm);
    }
  });
});

describe('damaged APEv2 tags', () => {
  const audio = fixtureBytes('wavpack/no-tags.wv');
  const longValue = apeTag([['Title', 0, 'abc']]);
  longValue.writeUInt32LE(0x7FFFFFFF, 32);  // the first item's value size
  const cases = [
    ['a size beyond the file', apeTag([], { header: false, size: 0xFFFFFFF0 })],
    ['a size just beyond the file', apeTag([['Title', 0, 'x']], { header: false, size: audio.length + 48 })],
    ['a size below a footer', apeTag([], { header: false, size: 31 })],
    ['an item value running past the tag', longValue],
    ['a one-character key', apeTag([['A', 0, 'v']])],
    ['a key of 256 characters', apeTag([['k'.repeat(256), 0, 'v']])],
    ['a key with a control character', apeTag([['Ke\ty', 0, 'v']])],
    ['an illegal key', apeTag([['OggS', 0, 'v']])],
    ['a reserved item type', apeTag([['Key', 6, 'v']])],
    ['a text item that is no UTF-8', apeTag([['Key', 0, Buffer.from([0xC3, 0x28])]])],
  ];
  for (const [label, tag] of cases) {
    it(`${label}: every function fails to read it, and the file stays`, async (t) => {
      const bytes = Buffer.concat([audio, tag]);
      const file = tempCopy(t, 'wavpack/damaged.wv', bytes);
      await assert.rejects(tw.readTags(file), { message: NOT_AUDIO });
      await assert.rejects(tw.readTagsFromBuffer(bytes), { message: NOT_AUDIO });
      await assert.rejects(tw.writeTags(file, { title: 'x' }), { message: NOT_AUDIO });
      await assert.rejects(tw.clearTagsToBuffer(bytes), { message: NOT_AUDIO });
      await assert.rejects(tw.readCoverImageFromBuffer(bytes), { message: NOT_AUDIO });
      await assert.rejects(tw.writeCoverImageToBuffer(bytes, images.png),
        { message: `Failed to write cover image to buffer: ${NOT_AUDIO}` });
      assert.ok(fs.readFileSync(file).equals(bytes));
    });
  }

  it('an item count beyond the items reads the items there, as mutagen does', async () => {
    const bytes = Buffer.concat([audio, apeTag([['Title', 0, 'Counted']], { count: 0xFFFFFFFF })]);
    assert.deepEqual(await tw.readTagsFromBuffer(bytes), { title: 'Counted', artists: [], albumArtists: [] });
  });
});

describe('large files and in-place saves', () => {
  // The audio of a tagged fixture with 64 MiB of zeros inside it (a sparse
  // file), then its APEv2 and ID3v1 tags: a save held in memory would take
  // more than the 32 MiB the bound allows on top of the addon itself.
  function bigFile(dir, fixture, name) {
    const file = path.join(dir, name);
    const original = fixtureBytes(fixture);
    const parts = layout(original);
    const head = Buffer.concat([parts.id3v2, parts.audio]);
    fs.writeFileSync(file, head);
    fs.truncateSync(file, head.length + 64 * 1024 * 1024);
    fs.appendFileSync(file, Buffer.concat([parts.ape, parts.id3v1]));
    return file;
  }
  const cover = JSON.stringify(path.join(__dirname, '..', 'fixtures', 'images', 'cover.png'));
  const saves = [
    ['write', `await tw.writeTags(file, ${JSON.stringify({ title: 'Big'.repeat(1000), artists: ['A', 'B'] })})`],
    ['clear', 'await tw.clearTags(file)'],
    ['cover', `await tw.writeCoverImageToFile(file, require('fs').readFileSync(${cover}))`],
  ];

  // The WavPack file changes at its end alone; the Monkey's Audio file loses
  // the ID3v2 tag in front, so all of it moves.
  for (const fixture of ['wavpack/tagged-id3v1.wv', 'ape/id3v2-id3v1.ape']) {
    it(`writes and clears a large ${fixture} within 32 MiB beyond a read`, (t) => {
      const dir = tempDir(t);
      const base = peakRss(bigFile(dir, fixture, 'read'), 'await tw.readTags(file)');
      for (const [name, code] of saves) {
        const file = bigFile(dir, fixture, name);
        const rss = peakRss(file, code);
        assert.ok(rss - base < 32 * 1024 * 1024, `${code}: ${((rss - base) / 1048576).toFixed(1)} MiB beyond a read`);
        assert.ok(fs.statSync(file).size > 64 * 1024 * 1024);
      }
    });
  }

  it('changes a WavPack file in place, whatever the size of the new tag', async (t) => {
    // A save that writes more new bytes than it keeps is a rewrite, so the
    // small file takes small changes and the large one a large tag.
    const small = tempCopy(t, 'wavpack/tagged-id3v1.wv');
    const big = bigFile(tempDir(t), 'wavpack/tagged-id3v1.wv', 'big.wv');
    const head = fs.readFileSync(big).subarray(0, 4096);
    for (const [file, records] of [
      [small, [{ title: 'T'.repeat(300) }, { title: 'short' }, { image: { data: images.gif } }, null]],
      [big, [{ title: 'T'.repeat(100000), image: { data: images.png } }, { title: 'short' }, null]],
    ]) {
      const { ino } = fs.statSync(file);
      for (const record of records) {
        await (record ? tw.writeTags(file, record) : tw.clearTags(file));
        assert.equal(fs.statSync(file).ino, ino, `${JSON.stringify(record)}: the file was rewritten, not changed in place`);
        if (file === small) {
          const out = fs.readFileSync(file);
          assert.ok(layout(out).audio.equals(layout(fixtureBytes('wavpack/tagged-id3v1.wv')).audio));
          if (!wvunpackMissing) wvunpackVerify(out);
        }
      }
      if (file === big) assert.ok(fs.readFileSync(file).subarray(0, 4096).equals(head));
    }
    assert.deepEqual(await tw.readTags(big), {});
  });
});
