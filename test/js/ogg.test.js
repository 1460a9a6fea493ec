'use strict';
// Ogg Vorbis, Opus and Speex files from the real encoders through all ten
// functions, every written file checked by ogginfo, ffmpeg and mutagen.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const tw = require('../../index.js');
const { images, tempCopy, tempDir } = require('./helpers/fixtures');
const { peakRss } = require('./helpers/peak-rss');
const { fullRecord, afterPatch } = require('./helpers/records');
const { oggOraclesMissing, ogginfoComplaints, decodedPcm, mutagenOgg } = require('./helpers/ogg-oracles');

const skip = oggOraclesMissing || false;
const dir = path.resolve(__dirname, '..', 'fixtures', 'ogg');
const fixture = (name) => fs.readFileSync(path.join(dir, name));

const fixtures = [
  {
    name: 'vorbis-tags.ogg', kind: 'OggVorbis',
    record: {
      title: 'Vorbis Title', artists: ['Alice', 'Bob'], album: 'Fixture Album', year: 2001, genre: 'Rock',
      track: { no: 3, of: 12 }, albumArtists: ['The Band'], comment: 'fixture comment', disc: { no: 1, of: 2 },
    },
  },
  {
    // Lower-case names, "03/12", TOTALDISCS and an ENCODER field of its own.
    name: 'vorbis-lower-case.ogg', kind: 'OggVorbis',
    record: { title: 'lower title', artists: ['lower artist'], track: { no: 3, of: 12 }, albumArtists: [], disc: { no: 2, of: 3 } },
  },
  { name: 'no-fields.ogg', kind: 'OggVorbis', record: { artists: [], albumArtists: [] } },
  {
    // ARTIST without ARTISTS gives the artists; opusenc's own picture.
    name: 'opus-tags.opus', kind: 'OggOpus',
    record: {
      title: 'Opus Title', artists: ['Carol'], album: 'Opus Album', year: 2002, genre: 'Jazz', track: { no: 5, of: 9 },
      albumArtists: [], comment: 'opus comment', image: { data: images.png, mimeType: 'image/png', description: 'front' },
    },
  },
  {
    name: 'speex-tags.spx', kind: 'OggSpeex',
    record: { title: 'Speex Title', artists: [], album: 'Speex Album', track: { no: 7, of: 10 }, albumArtists: [] },
  },
];

/** The fields mutagen reads, as "NAME=value" texts in file order. */
const fieldTexts = (dump) => dump.fields.map(([k, v]) => `${k}=${v}`);

/**
 * ogginfo finds nothing wrong, ffmpeg decodes the PCM of `original` with the
 * same number of samples, and mutagen reads the vendor of `original`.
 * Returns mutagen's reading.
 */
function assertSound(out, original) {
  assert.deepEqual(ogginfoComplaints(out), []);
  assert.deepEqual(decodedPcm(out), decodedPcm(original), 'decoded audio differs');
  const dump = mutagenOgg(out);
  assert.equal(dump.vendor, mutagenOgg(original).vendor, 'vendor string changed');
  return dump;
}

describe('Ogg files through the ten functions', { skip }, () => {
  for (const fx of fixtures) {
    describe(fx.name, () => {
      const original = fixture(fx.name);

      it('reads by path and by buffer', async (t) => {
        assert.deepEqual(await tw.readTagsFromBuffer(original), fx.record);
        assert.deepEqual(await tw.readTags(tempCopy(t, `ogg/${fx.name}`)), fx.record);
      });

      it('writes a full record with a cover that every other reader takes back', async (t) => {
        const out = await tw.writeTagsToBuffer(original, fullRecord);
        assert.deepEqual(await tw.readTagsFromBuffer(out), fullRecord);
        const file = tempCopy(t, `ogg/${fx.name}`);
        await tw.writeTags(file, fullRecord);
        assert.ok(fs.readFileSync(file).equals(out), 'writeTags and writeTagsToBuffer differ');

        const dump = assertSound(out, original);
        assert.equal(dump.kind, fx.kind);
        const fields = fieldTexts(dump);
        for (const f of ['TITLE=Round Trip', 'ARTIST=Ann', 'ARTISTS=Ann, Ben', 'ALBUM=Album Ω', 'YEAR=2024', 'DATE=2024',
          'GENRE=Synthpop', 'TRACKNUMBER=3', 'TRACKTOTAL=12', 'DISCNUMBER=1', 'DISCTOTAL=2',
          'ALBUMARTIST=Cat, Dan', 'COMMENT=a comment ✓']) {
          assert.ok(fields.includes(f), `mutagen misses ${f} in ${fields.join(' | ')}`);
        }
        assert.equal(dump.pictures.length, 1);
        assert.deepEqual(
          { ...dump.pictures[0], data: Buffer.from(dump.pictures[0].data, 'base64') },
          { type: 3, mime: 'image/png', desc: 'Front cover', width: 16, height: 16, depth: 24, data: images.png });
        // Writing the same record again changes nothing.
        assert.ok((await tw.writeTagsToBuffer(out, fullRecord)).equals(out), 'second write differs');
      });

      it('patches only the fields given', async () => {
        for (const patch of [{ title: 'Only Title' }, { track: { no: 8, of: 20 } }, { artists: ['X', 'Y'] }]) {
          const out = await tw.writeTagsToBuffer(original, patch);
          assert.deepEqual(await tw.readTagsFromBuffer(out), afterPatch(fx.record, patch), JSON.stringify(patch));
          assertSound(out, original);
        }
      });

      it('clears every field and keeps the vendor string', async (t) => {
        const out = await tw.clearTagsToBuffer(original);
        assert.deepEqual(await tw.readTagsFromBuffer(out), { artists: [], albumArtists: [] });
        const file = tempCopy(t, `ogg/${fx.name}`);
        await tw.clearTags(file);
        assert.ok(fs.readFileSync(file).equals(out), 'clearTags and clearTagsToBuffer differ');
        const dump = assertSound(out, original);
        assert.deepEqual(dump.fields, []);
        assert.deepEqual(dump.pictures, []);
      });

      it('writes in place: a shorter comment keeps its room as padding, a longer one takes from it', async (t) => {
        const file = tempCopy(t, `ogg/${fx.name}`);
        const before = fs.statSync(file);
        const steps = [['cleared', () => tw.clearTags(file), { artists: [], albumArtists: [] }],
          ['given a title', () => tw.writeTags(file, { title: 'T' }), { title: 'T', artists: [], albumArtists: [] }]];
        // no-fields.ogg has no room for a title to take from.
        for (const [step, write, expected] of fx.name === 'no-fields.ogg' ? steps.slice(0, 1) : steps) {
          await write();
          const after = fs.statSync(file);
          assert.equal(after.ino, before.ino, `${step}: the file was replaced`);
          assert.equal(after.size, before.size, `${step}: the length changed`);
          assert.deepEqual(await tw.readTags(file), expected, step);
          assertSound(fs.readFileSync(file), original);
        }
      });

      it('reads and replaces the cover', async (t) => {
        const cover = await tw.readCoverImageFromBuffer(original);
        assert.deepEqual(cover, fx.record.image ? fx.record.image.data : null);
        const out = await tw.writeCoverImageToBuffer(original, images.jpeg);
        assert.deepEqual(await tw.readCoverImageFromBuffer(out), images.jpeg);
        const file = tempCopy(t, `ogg/${fx.name}`);
        await tw.writeCoverImageToFile(file, images.jpeg);
        assert.ok(fs.readFileSync(file).equals(out), 'writeCoverImageToFile and writeCoverImageToBuffer differ');
        assert.deepEqual(await tw.readCoverImageFromFile(file), images.jpeg);
        const dump = assertSound(out, original);
        assert.equal(dump.pictures.length, 1);
        assert.equal(dump.pictures[0].mime, 'image/jpeg');
        assert.deepEqual(Buffer.from(dump.pictures[0].data, 'base64'), images.jpeg);
        // The other fields stay.
        const { image, ...rest } = fx.record;
        const back = await tw.readTagsFromBuffer(out);
        delete back.image;
        assert.deepEqual(back, rest);
      });
    });
  }

  it('writes the names of the identifier table and the vendor as ENCODER', async () => {
    // "03/12" stays while the track is still 3 of 12; a new total splits it.
    const lower = await tw.writeTagsToBuffer(fixture('vorbis-lower-case.ogg'), {});
    assert.deepEqual(fieldTexts(mutagenOgg(lower)), ['TITLE=lower title', 'ARTIST=lower artist', 'TRACKNUMBER=03/12',
      'DISCNUMBER=2', 'DISCTOTAL=3', 'ENCODER=Fixture Encoder']);
    const retotalled = await tw.writeTagsToBuffer(fixture('vorbis-lower-case.ogg'), { track: { of: 13 } });
    assert.deepEqual(fieldTexts(mutagenOgg(retotalled)), ['TITLE=lower title', 'ARTIST=lower artist', 'TRACKNUMBER=3',
      'DISCNUMBER=2', 'DISCTOTAL=3', 'ENCODER=Fixture Encoder', 'TRACKTOTAL=13']);

    for (const name of ['vorbis-tags.ogg', 'speex-tags.spx']) {
      const dump = mutagenOgg(await tw.writeTagsToBuffer(fixture(name), { title: 'T' }));
      assert.equal(fieldTexts(dump).filter((f) => f.startsWith('ENCODER=')).join(), `ENCODER=${dump.vendor}`, name);
    }
    // opusenc wrote an ENCODER field of its own: it stays, once.
    const opus = fieldTexts(mutagenOgg(await tw.writeTagsToBuffer(fixture('opus-tags.opus'), { title: 'T' })));
    assert.deepEqual(opus.filter((f) => f.startsWith('ENCODER=')), ['ENCODER=opusenc from opus-tools 0.2']);
  });

  describe('a comment header over several pages', () => {
    let work;
    let bigCover;
    before(() => {
      work = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-ogg-big-'));
      // A PNG of a few hundred KB: the IHDR of a 16x16 RGB image and a large
      // chunk of random bytes that no reader here decodes.
      const crc = (buf) => {
        let c = ~0;
        for (const b of buf) {
          c ^= b;
          for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
        }
        return (~c) >>> 0;
      };
      const chunk = (type, data) => {
        const head = Buffer.alloc(8);
        head.writeUInt32BE(data.length);
        head.write(type, 4, 'latin1');
        const tail = Buffer.alloc(4);
        tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])));
        return Buffer.concat([head, data, tail]);
      };
      const ihdr = Buffer.from([0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0]);
      const random = Buffer.alloc(300 * 1024);
      for (let i = 0, x = 7; i < random.length; i++) random[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
      bigCover = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('tEXt', random),
        chunk('IEND', Buffer.alloc(0))]);
      fs.writeFileSync(path.join(work, 'cover.png'), bigCover);
    });

    it('rewrites opusenc\'s multi-page comment and renumbers the pages behind it', async (t) => {
      t.after(() => fs.rmSync(work, { recursive: true, force: true }));
      const wav = path.join(work, 'tone.wav');
      const big = path.join(work, 'big.opus');
      const run = (cmd, args) => {
        const r = spawnSync(cmd, args, { encoding: 'utf8' });
        assert.equal(r.status, 0, `${cmd}: ${r.stderr}`);
      };
      run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=2',
        '-ac', '1', wav]);
      run('opusenc', ['--quiet', '--title', 'Big', '--picture', path.join(work, 'cover.png'), wav, big]);
      const original = fs.readFileSync(big);
      assert.deepEqual(await tw.readCoverImageFromBuffer(original), bigCover);

      // Shrinking the comment to a title; then growing it again by a cover
      // written by us, in a Vorbis file too.
      const small = await tw.writeTagsToBuffer(original, { title: 'Small', image: { data: images.jpeg } });
      assertSound(small, original);
      const again = await tw.writeTagsToBuffer(small, { image: { data: bigCover } });
      assertSound(again, original);
      assert.deepEqual(await tw.readCoverImageFromBuffer(again), bigCover);
      const cleared = await tw.clearTagsToBuffer(again);
      assertSound(cleared, original);

      const vorbis = fixture('vorbis-tags.ogg');
      const grown = await tw.writeCoverImageToBuffer(vorbis, bigCover);
      const dump = assertSound(grown, vorbis);
      assert.deepEqual(Buffer.from(dump.pictures[0].data, 'base64'), bigCover);
      assertSound(await tw.writeTagsToBuffer(grown, { title: 'Back to small', image: { data: images.png } }), vorbis);
    });
  });

  describe('large files', () => {
    // CRC-32 of Ogg pages (polynomial 0x04C11DB7, no reflection, initial 0).
    const table = Array.from({ length: 256 }, (_, i) => {
      let r = i << 24;
      for (let k = 0; k < 8; k++) r = (r & 0x80000000) ? ((r << 1) ^ 0x04C11DB7) : (r << 1);
      return r >>> 0;
    });
    const pageCrc = (page) => {
      let crc = 0;
      for (let i = 0; i < page.length; i++) {
        const b = i >= 22 && i < 26 ? 0 : page[i];
        crc = ((crc << 8) ^ table[((crc >>> 24) ^ b) & 0xFF]) >>> 0;
      }
      return crc;
    };
    /**
     * Every page of the file whole, with a sound CRC, numbered on from 0.
     * Reads a page at a time: a child's peak RSS starts from its parent's, so
     * the test process must stay small.
     */
    function assertPaging(file) {
      const fd = fs.openSync(file, 'r');
      try {
        const size = fs.fstatSync(fd).size;
        const page = Buffer.alloc(27 + 255 + 255 * 255);
        let seq = 0;
        for (let at = 0; at < size; seq++) {
          fs.readSync(fd, page, 0, 27 + 255, at);
          assert.equal(page.toString('latin1', 0, 4), 'OggS', `no page at ${at}`);
          const segments = page[26];
          let length = 27 + segments;
          for (let i = 0; i < segments; i++) length += page[27 + i];
          assert.equal(fs.readSync(fd, page, 0, length, at), length, `page ${seq} is cut`);
          const whole = page.subarray(0, length);
          assert.equal(whole.readUInt32LE(18), seq, `page ${seq} numbered ${whole.readUInt32LE(18)}`);
          assert.equal(whole.readUInt32LE(22), pageCrc(whole), `page ${seq} has a wrong CRC`);
          at += length;
        }
        return seq;
      } finally {
        fs.closeSync(fd);
      }
    }
    // The header pages of the oggenc fixture, then 40 MiB of 4 KB audio
    // pages (their bytes are no Vorbis audio; only the paging matters here).
    function bigOgg(dir, name) {
      const fixtureBytes = fixture('vorbis-tags.ogg');
      let headers = 0;
      for (let n = 0; n < 2; n++) {
        const segments = fixtureBytes[headers + 26];
        let length = 27 + segments;
        for (let i = 0; i < segments; i++) length += fixtureBytes[headers + 27 + i];
        headers += length;
      }
      const file = path.join(dir, name);
      const fd = fs.openSync(file, 'w');
      fs.writeSync(fd, fixtureBytes.subarray(0, headers));
      const page = Buffer.alloc(27 + 16 + 15 * 255 + 254);
      page.write('OggS', 0, 'latin1');
      page.writeUInt32LE(fixtureBytes.readUInt32LE(14), 14);
      page[26] = 16;
      page.fill(255, 27, 27 + 16);
      page[27 + 15] = 254;
      const count = Math.ceil((40 * 1024 * 1024) / page.length);
      for (let i = 0; i < count; i++) {
        page[5] = i + 1 === count ? 4 : 0;
        page.writeBigUInt64LE(BigInt((i + 1) * 1024), 6);
        page.writeUInt32LE(2 + i, 18);
        page.writeUInt32LE(pageCrc(page), 22);
        fs.writeSync(fd, page);
      }
      fs.closeSync(fd);
      return file;
    }

    it('writes, renumbers and clears a large stream within 32 MiB beyond a read', (t) => {
      const dir = tempDir(t);
      const read = bigOgg(dir, 'read.ogg');
      const base = peakRss(read, 'await tw.readTags(file)');
      const pages = assertPaging(read);
      const cover = path.join(__dirname, '..', 'fixtures', 'images', 'cover.png');
      for (const [name, code, morePages] of [
        ['write.ogg', `await tw.writeTags(file, ${JSON.stringify({ title: 'Big', artists: ['A', 'B'] })})`, 0],
        // 100 KB of comment needs two pages where one was: every page behind is renumbered.
        ['long.ogg', `await tw.writeTags(file, { comment: 'c'.repeat(100000) })`, 1],
        ['clear.ogg', 'await tw.clearTags(file)', 0],
        ['cover.ogg', `await tw.writeCoverImageToFile(file, require('fs').readFileSync(${JSON.stringify(cover)}))`, 0],
      ]) {
        const file = path.join(dir, name);
        fs.copyFileSync(read, file);
        const rss = peakRss(file, code);
        assert.ok(rss - base < 32 * 1024 * 1024, `${code}: ${((rss - base) / 1048576).toFixed(1)} MiB beyond a read`);
        assert.equal(assertPaging(file), pages + morePages, name);
        fs.rmSync(file);
      }
    });

    it('commits in place when the header pages keep their length', async (t) => {
      const file = tempCopy(t, 'ogg/vorbis-tags.ogg');
      await tw.writeTags(file, { title: 'AAAA' });
      const first = fs.statSync(file);
      await tw.writeTags(file, { title: 'BBBB' });
      const second = fs.statSync(file);
      assert.equal(second.ino, first.ino, 'the file was rewritten, not changed in place');
      assert.equal(second.size, first.size);
      assert.equal((await tw.readTags(file)).title, 'BBBB');
      assertSound(fs.readFileSync(file), fixture('vorbis-tags.ogg'));
    });
  });

  it('writes the first stream of a chained file and leaves the next one as it is', async () => {
    const second = fixture('no-fields.ogg');
    const chained = Buffer.concat([fixture('vorbis-tags.ogg'), second]);
    // A comment of two pages: the first stream's later pages are renumbered.
    const out = await tw.writeTagsToBuffer(chained, { comment: 'c'.repeat(70000), image: { data: images.png } });
    assert.equal((await tw.readTagsFromBuffer(out)).title, 'Vorbis Title');
    assert.deepEqual(await tw.readCoverImageFromBuffer(out), images.png);
    assert.ok(out.subarray(out.length - second.length).equals(second), 'the second stream changed');
    assert.deepEqual(ogginfoComplaints(out), []);
    assert.deepEqual(decodedPcm(out), decodedPcm(chained));
  });

  it('fails cleanly on damaged streams', async () => {
    const vorbis = fixture('vorbis-tags.ogg');
    const cut = vorbis.subarray(0, 100);
    await assert.rejects(tw.readTagsFromBuffer(cut), { message: 'Failed to read audio file' });
    // The identification page alone: no comment header.
    const idOnly = Buffer.from(vorbis.subarray(0, 58));
    idOnly[5] |= 0x04;
    await assert.rejects(tw.readTagsFromBuffer(idOnly), { message: 'Failed to read audio file' });
    await assert.rejects(tw.writeTagsToBuffer(idOnly, { title: 'x' }), { message: /^Failed to/ });
    // A broken CRC on an audio page: read and written like any file, and
    // left broken rather than hidden.
    const badCrc = Buffer.from(vorbis);
    badCrc[badCrc.length - 10] ^= 0xFF;
    const out = await tw.writeTagsToBuffer(badCrc, { title: 'Still here' });
    assert.equal((await tw.readTagsFromBuffer(out)).title, 'Still here');
    assert.ok(out.subarray(out.length - 200).equals(badCrc.subarray(badCrc.length - 200)));
  });
});
