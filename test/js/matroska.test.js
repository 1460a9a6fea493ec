'use strict';
// Matroska and WebM: every fixture through all ten functions and the whole
// tag, the path and buffer forms held to the same bytes; the file's structure
// checked after every save (Segment size, SeekHead and Cues positions, the
// Clusters' bytes unmoved) by our own walk and by mkvinfo's; ffprobe reads
// back the tags and the cover written, ffmpeg decodes the same audio. Damaged
// sizes and hostile nesting are refused, changing nothing.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { root, fixtureBytes, images, tempCopy, tempDir } = require('./helpers/fixtures');
const { fullRecord } = require('./helpers/records');
const { allFunctionsAgree } = require('./helpers/all-functions');
const { ffmpegMissing, pcmMd5 } = require('./helpers/oracles');

const works = (cmd, args) => {
  const r = spawnSync(cmd, args, { stdio: 'ignore' });
  return !r.error && r.status === 0;
};
const mkvinfoMissing = works('mkvinfo', ['--version']) ? false : 'mkvinfo (mkvtoolnix) is not installed';

/** ffmpeg's tags: no level, the title in the Segment's Info. */
const ffmpegTags = {
  title: 'Tone', artists: ['Alice'], album: 'Fixture Album', year: 2001, genre: 'Rock', track: { no: 3, of: 12 },
  albumArtists: ['The Band'], comment: 'fixture comment',
};
const mkvmergeTags = { title: 'Merged', artists: ['Alice'], album: 'Merged Album', track: { no: 4 }, albumArtists: ['The Band'] };
/** ffmpeg's track=3/12 and disc=2/3: PART_NUMBER "3/12" and DISC "2/3", without a level. */
const pairsTags = { title: 'Pairs', artists: [], albumArtists: [], track: { no: 3, of: 12 }, disc: { no: 2, of: 3 } };
const fixtures = [
  { name: 'matroska/vorbis-plain.mka', record: { artists: [], albumArtists: [] } },
  { name: 'matroska/flac-ffmpeg-tags.mka', record: ffmpegTags },
  { name: 'matroska/vorbis-cover.mka', record: { ...ffmpegTags, image: { data: images.jpeg, mimeType: 'image/jpeg' } } },
  { name: 'matroska/opus-plain.webm', record: { artists: [], albumArtists: [] } },
  { name: 'matroska/opus-ffmpeg-tags.webm', record: ffmpegTags },
  { name: 'matroska/opus-streamed.webm', record: { title: 'Streamed', artists: [], albumArtists: [] } },
  { name: 'matroska/vorbis-ffmpeg-pairs.mka', record: pairsTags },
  // A SeekHead with no room for another entry and no Tags entry.
  { name: 'matroska/vorbis-full-seekhead.mka', record: { artists: [], albumArtists: [] } },
  // mkvmerge's: the Tags behind five Clusters and the Cues, each SimpleTag in "und" by TagLanguageIETF.
  { name: 'matroska/vorbis-mkvmerge.mka', record: mkvmergeTags },
];

const ID = {
  ebml: 0x1a45dfa3, segment: 0x18538067, seekHead: 0x114d9b74, seek: 0x4dbb, seekId: 0x53ab, seekPosition: 0x53ac,
  cluster: 0x1f43b675, cues: 0x1c53bb6b, cuePoint: 0xbb, cueTrackPositions: 0xb7, cueClusterPosition: 0xf1,
  tags: 0x1254c367, attachments: 0x1941a469, void: 0xec,
};

/** One EBML element header at `at`: { id, at, data, size } (size null when unknown). */
function header(buf, at) {
  const width = (byte) => Math.clz32(byte) - 23;
  const idLength = width(buf[at]);
  const id = buf.readUIntBE(at, idLength);
  const sizeLength = width(buf[at + idLength]);
  let size = BigInt(buf[at + idLength] & (0xff >> sizeLength));
  for (let i = 1; i < sizeLength; i++) size = (size << 8n) | BigInt(buf[at + idLength + i]);
  const unknown = size === (1n << BigInt(7 * sizeLength)) - 1n;
  return { id, at, sizeAt: at + idLength, sizeLength, data: at + idLength + sizeLength, size: unknown ? null : Number(size) };
}

function childrenOf(buf, begin, end) {
  const out = [];
  for (let at = begin; at < end;) {
    const h = header(buf, at);
    assert.ok(h.size !== null && h.data + h.size <= end, `element 0x${h.id.toString(16)} at ${at} runs past its parent`);
    out.push(h);
    at = h.data + h.size;
  }
  return out;
}

/** An unsigned integer element of 0 to 8 bytes. */
const uint = (buf, h) => {
  let value = 0n;
  for (let i = 0; i < h.size; i++) value = (value << 8n) | BigInt(buf[h.data + i]);
  return Number(value);
};

/**
 * The Segment's children, checked: the Segment's size reaches the end of the
 * file, every child fits it, every SeekHead entry names the element at its
 * position and every Cue points at a Cluster. Returns { start, elements }.
 */
function checkedLayout(buf) {
  const ebml = header(buf, 0);
  assert.equal(ebml.id, ID.ebml);
  const segment = header(buf, ebml.data + ebml.size);
  assert.equal(segment.id, ID.segment);
  if (segment.size !== null) assert.equal(segment.data + segment.size, buf.length, 'Segment size');
  const start = segment.data;
  const elements = childrenOf(buf, start, buf.length);
  const at = new Map(elements.map((e) => [e.at - start, e.id]));
  for (const seekHead of elements.filter((e) => e.id === ID.seekHead)) {
    for (const seek of childrenOf(buf, seekHead.data, seekHead.data + seekHead.size).filter((e) => e.id === ID.seek)) {
      const fields = childrenOf(buf, seek.data, seek.data + seek.size);
      const seekId = fields.find((f) => f.id === ID.seekId);
      const position = uint(buf, fields.find((f) => f.id === ID.seekPosition));
      assert.equal(at.get(position), buf.readUIntBE(seekId.data, seekId.size), `SeekHead entry at position ${position}`);
    }
  }
  for (const cues of elements.filter((e) => e.id === ID.cues)) {
    for (const point of childrenOf(buf, cues.data, cues.data + cues.size).filter((e) => e.id === ID.cuePoint)) {
      for (const positions of childrenOf(buf, point.data, point.data + point.size).filter((f) => f.id === ID.cueTrackPositions)) {
        const cluster = childrenOf(buf, positions.data, positions.data + positions.size).find((f) => f.id === ID.cueClusterPosition);
        assert.equal(at.get(uint(buf, cluster)), ID.cluster, 'a Cue points at a Cluster');
      }
    }
  }
  return { start, elements };
}

/** The bytes of every Cluster, with their offsets: a save never moves or changes them. */
function clusters(buf) {
  return checkedLayout(buf).elements.filter((e) => e.id === ID.cluster).map((e) => [e.at, buf.subarray(e.at, e.data + e.size)]);
}

/** The Segment's top-level elements as mkvinfo lists them, with their offsets. */
function mkvinfoTopLevel(bytes) {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'audio.mka');
    fs.writeFileSync(file, bytes);
    const r = spawnSync('mkvinfo', ['-v', '-v', file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    assert.equal(r.status, 0, r.stderr);
    return [...r.stdout.matchAll(/^\|\+ ([A-Za-z ]+?)(?:: [^\n]*)? at (\d+)$/gm)]
      .map((m) => [m[1], Number(m[2])])
      .filter(([name]) => !/^(EBML|Maximum|Document)/.test(name) || name === 'EBML void');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** ffprobe's format tags and the attachments it lists. */
function ffprobeView(bytes) {
  const dir = tempDir();
  try {
    const file = path.join(dir, 'audio.mka');
    fs.writeFileSync(file, bytes);
    const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format_tags:stream=codec_type:stream_tags', '-of', 'json',
      file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const info = JSON.parse(r.stdout);
    return {
      tags: info.format.tags ?? {},
      // ffmpeg shows an image attachment as a picture stream, with the file's name and type as tags.
      attachments: info.streams.filter((s) => s.tags?.filename).map((s) => s.tags),
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

for (const fx of fixtures) {
  describe(fx.name, () => {
    const original = fixtureBytes(fx.name);
    const before = clusters(original);

    it('reads, writes, patches, clears and sets a cover, by path and by buffer alike', async (t) => {
      await allFunctionsAgree({
        tw, original, record: fx.record, copy: () => tempCopy(t, fx.name), image: images.png,
        check: (bytes) => assert.deepEqual(clusters(bytes), before, 'the Clusters moved or changed'),
      });
      assert.ok((await tw.writeTagsToBuffer(original, {})).equals(original), 'an empty patch changed the file');
    });

    it('reads and writes the whole tag under the property keys', async (t) => {
      const m = await tw.readMetadataFromBuffer(original);
      assert.equal(m.type, 'Matroska');
      assert.equal(m.audio.container, fx.name.endsWith('.webm') ? 'WebM' : 'Matroska');
      if (fx.record.title) assert.deepEqual(m.tags.TITLE, [fx.record.title]);
      const patch = { tags: { COMPOSER: ['Cleo'], LABEL: ['Label Ω'], TRACKNUMBER: ['7'], '50/LABEL_CODE': ['LC 1'] } };
      const out = await tw.writeMetadataToBuffer(original, patch);
      const file = tempCopy(t, fx.name);
      await tw.writeMetadata(file, patch);
      assert.ok(fs.readFileSync(file).equals(out), 'writeMetadata and writeMetadataToBuffer differ');
      const after = await tw.readMetadataFromBuffer(out);
      for (const [key, values] of Object.entries(patch.tags)) assert.deepEqual(after.tags[key], values, key);
      assert.equal((await tw.readTagsFromBuffer(out)).track.no, 7);
      assert.ok((await tw.writeMetadataToBuffer(out, patch)).equals(out), 'a second write differs');
      assert.deepEqual(clusters(out), before);
    });

    it('writes what ffprobe and mkvinfo read, and the same audio', { skip: ffmpegMissing ?? false }, async () => {
      const written = await tw.writeTagsToBuffer(original, fullRecord);
      const probe = ffprobeView(written);
      assert.equal(probe.tags['TRACK/TITLE'], 'Round Trip');
      assert.equal(probe.tags['TRACK/ARTIST'], 'Ann');
      assert.equal(probe.tags['ALBUM/TITLE'], 'Album Ω');
      assert.equal(probe.tags['ALBUM/ARTIST'], 'Cat, Dan');
      assert.equal(probe.tags['ALBUM/DATE_RELEASED'], '2024');
      assert.equal(probe.tags['TRACK/PART_NUMBER'], '3');
      assert.equal(probe.tags['ALBUM/TOTAL_PARTS'], '12');
      assert.equal(probe.tags['VOLUME/TOTAL_PARTS'], '2');
      // The Segment's title is ffmpeg's "title": replaced where it fits, else taken out.
      assert.ok(probe.tags.title === undefined || probe.tags.title === 'Round Trip', probe.tags.title);
      assert.deepEqual(probe.attachments.map((a) => [a.filename, a.mimetype]), [['cover.png', 'image/png']]);

      const cleared = await tw.clearTagsToBuffer(written);
      const gone = ffprobeView(cleared);
      assert.deepEqual(Object.keys(gone.tags).filter((k) => k.includes('/') || k === 'title'), []);
      assert.deepEqual(gone.attachments, []);
      const pcm = pcmMd5(original);
      assert.equal(pcmMd5(written), pcm, 'the decoded audio changed');
      assert.equal(pcmMd5(cleared), pcm, 'the decoded audio changed on clear');
    });

    it('reads the audio properties ffprobe reads', { skip: ffmpegMissing ?? false }, async () => {
      const r = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries',
        'format=duration:stream=sample_rate,channels,codec_name', '-of', 'json', path.join(root, fx.name)], { encoding: 'utf8' });
      const probe = JSON.parse(r.stdout);
      const { audio } = await tw.readMetadataFromBuffer(original);
      // A file written to a pipe has no Duration in its Info: neither program gives one.
      if (probe.format.duration === undefined) assert.equal(audio.duration, undefined);
      else assert.ok(Math.abs(audio.duration - Number(probe.format.duration)) < 0.001, `${audio.duration} s`);
      assert.equal(audio.sampleRate, Number(probe.streams[0].sample_rate));
      assert.equal(audio.numberOfChannels, probe.streams[0].channels);
      assert.equal(audio.codec.toLowerCase(), probe.streams[0].codec_name);
      if (audio.duration) assert.ok(audio.bitrate > 0 && audio.bitrate < 1_000_000, String(audio.bitrate));
    });

    it('leaves a file mkvinfo walks the same way as our reader', { skip: mkvinfoMissing ?? false }, async () => {
      for (const out of [await tw.writeTagsToBuffer(original, fullRecord), await tw.clearTagsToBuffer(original)]) {
        const { elements } = checkedLayout(out);
        const ours = elements.map((e) => e.at);
        assert.deepEqual(mkvinfoTopLevel(out).map(([, at]) => at), ours);
      }
    });
  });
}

describe('where a save puts the tags', () => {
  it('rewrites in place when the old tags and the Voids behind them have room, else at the end of the Segment', async () => {
    const original = fixtureBytes('matroska/flac-ffmpeg-tags.mka');
    const tagsAt = (buf) => checkedLayout(buf).elements.find((e) => e.id === ID.tags).at;
    // Fewer bytes than ffmpeg's tags: the same place, a Void behind.
    const shorter = await tw.writeMetadataToBuffer(original, { tags: { ARTIST: [], ALBUMARTIST: [], COMMENT: [] } });
    assert.equal(shorter.length, original.length);
    assert.equal(tagsAt(shorter), tagsAt(original));
    // More: to the end, the old place a Void of its length, the Segment grown.
    const longer = await tw.writeTagsToBuffer(original, { comment: 'x'.repeat(400) });
    const { elements } = checkedLayout(longer);
    assert.equal(elements.at(-2).id, ID.tags);
    assert.equal(elements.find((e) => e.at === tagsAt(original)).id, ID.void);
    // Grown again from there, it stays last and grows in place.
    const again = await tw.writeTagsToBuffer(longer, { comment: 'y'.repeat(2000) });
    const { start } = checkedLayout(again);
    assert.equal(checkedLayout(again).elements.at(-2).at, elements.at(-2).at);
    assert.ok(again.subarray(start, elements.at(-2).at).equals(longer.subarray(start, elements.at(-2).at)),
      'the Segment changed before its last element, not in its size alone');
  });

  it('keeps tags aimed at a track, and names it hears of nothing about', async () => {
    const original = fixtureBytes('matroska/vorbis-plain.mka');
    const encoderTag = (buf) => {
      const tags = checkedLayout(buf).elements.find((e) => e.id === ID.tags);
      return childrenOf(buf, tags.data, tags.data + tags.size).map((tag) => buf.subarray(tag.at, tag.data + tag.size))
        .find((tag) => tag.includes('DURATION'));
    };
    const out = await tw.writeTagsToBuffer(original, fullRecord);
    assert.ok(encoderTag(out).equals(encoderTag(original)), "ffmpeg's per-track tag changed");
    const encoder = (await tw.readMetadataFromBuffer(original)).tags.ENCODER;
    assert.match(encoder[0], /^Lavf/);
    assert.deepEqual((await tw.readMetadataFromBuffer(out)).tags.ENCODER, encoder);
  });
});

describe('a track or disc of "3/12" in one SimpleTag, as ffmpeg writes it', () => {
  const original = fixtureBytes('matroska/vorbis-ffmpeg-pairs.mka');
  /** The bytes of the SimpleTag of the name, or undefined. */
  const simpleTag = (buf, name) => {
    const tags = checkedLayout(buf).elements.find((e) => e.id === ID.tags);
    for (const tag of childrenOf(buf, tags.data, tags.data + tags.size).filter((e) => e.id === 0x7373)) {
      for (const simple of childrenOf(buf, tag.data, tag.data + tag.size).filter((e) => e.id === 0x67c8)) {
        const tagName = childrenOf(buf, simple.data, simple.data + simple.size).find((e) => e.id === 0x45a3);
        if (buf.toString('utf8', tagName.data, tagName.data + tagName.size) === name) return buf.subarray(simple.at, simple.data + simple.size);
      }
    }
    return undefined;
  };
  // ffmpeg reads a PART_NUMBER without a level as its "track".
  const plain = (buf) => Object.fromEntries(Object.entries(ffprobeView(buf).tags).filter(([k]) => /PART|DISC|track/.test(k)));

  it('reads as number and total; readMetadata shows the text as stored', async () => {
    assert.deepEqual(await tw.readTagsFromBuffer(original), pairsTags);
    const { tags } = await tw.readMetadataFromBuffer(original);
    assert.deepEqual([tags.TRACKNUMBER, tags.DISCNUMBER, tags.TRACKTOTAL, tags.DISCTOTAL], [['3/12'], ['2/3'], undefined, undefined]);
  });

  it('a save that leaves them alone keeps their bytes, one that changes them writes the levels', { skip: ffmpegMissing ?? false }, async () => {
    const before = [simpleTag(original, 'PART_NUMBER'), simpleTag(original, 'DISC')];
    assert.ok(before.every(Boolean));
    for (const out of [await tw.writeTagsToBuffer(original, { title: 'Other' }),
      await tw.writeMetadataToBuffer(original, { tags: { TITLE: ['Other'] } })]) {
      assert.deepEqual([simpleTag(out, 'PART_NUMBER'), simpleTag(out, 'DISC')], before);
      assert.deepEqual(plain(out), { track: '3/12', DISC: '2/3' });
      assert.deepEqual(await tw.readTagsFromBuffer(out), { ...pairsTags, title: 'Other' });
    }
    const track = await tw.writeTagsToBuffer(original, { track: { no: 4, of: 12 } });
    assert.deepEqual(plain(track), { 'TRACK/PART_NUMBER': '4', 'ALBUM/TOTAL_PARTS': '12', DISC: '2/3' });
    assert.deepEqual((await tw.readTagsFromBuffer(track)).track, { no: 4, of: 12 });
    const disc = await tw.writeTagsToBuffer(original, { disc: { no: 1 } });
    assert.deepEqual(plain(disc), { track: '3/12', 'ALBUM/PART_NUMBER': '1', 'VOLUME/TOTAL_PARTS': '3' });
    assert.deepEqual((await tw.readTagsFromBuffer(disc)).disc, { no: 1, of: 3 });
    // By property key the pair is the text it is stored as.
    const patched = await tw.writeMetadataToBuffer(original, { tags: { TRACKNUMBER: ['5/9'] } });
    assert.deepEqual((await tw.readTagsFromBuffer(patched)).track, { no: 5, of: 9 });
    assert.deepEqual((await tw.readMetadataFromBuffer(patched)).tags.TRACKNUMBER, ['5/9']);
  });
});

describe('a SeekHead without room for the moved tags', () => {
  const original = fixtureBytes('matroska/vorbis-full-seekhead.mka');
  /** Each SeekHead's entries as [ID, position] pairs, with the SeekHead's offset. */
  const seekHeads = (buf) => {
    const { start, elements } = checkedLayout(buf);
    return elements.filter((e) => e.id === ID.seekHead).map((head) => ({
      at: head.at - start,
      entries: childrenOf(buf, head.data, head.data + head.size).filter((e) => e.id === ID.seek).map((seek) => {
        const fields = childrenOf(buf, seek.data, seek.data + seek.size);
        const seekId = fields.find((f) => f.id === ID.seekId);
        return [buf.readUIntBE(seekId.data, seekId.size), uint(buf, fields.find((f) => f.id === ID.seekPosition))];
      }),
    }));
  };

  it('gets a second SeekHead at the end, which ffprobe and mkvinfo follow; a clear takes it out again', { skip: ffmpegMissing ?? false }, async () => {
    const before = seekHeads(original);
    assert.equal(before.length, 1);
    const written = await tw.writeTagsToBuffer(original, { comment: 'x'.repeat(400) });
    const [first, second] = seekHeads(written);
    const { start, elements } = checkedLayout(written);
    // No room for one more entry: the first points to the second alone, which lists them all.
    assert.equal(first.at, before[0].at);
    assert.deepEqual(first.entries, [[ID.seekHead, second.at]]);
    assert.deepEqual(second.entries, [...before[0].entries, [ID.tags, elements.find((e) => e.id === ID.tags).at - start]]);
    assert.equal(elements.at(-1).id, ID.seekHead);
    assert.equal(ffprobeView(written).tags['TRACK/COMMENT'], 'x'.repeat(400));
    assert.deepEqual(mkvinfoTopLevel(written).map(([, at]) => at), elements.map((e) => e.at));
    assert.equal(pcmMd5(written), pcmMd5(original));
    assert.deepEqual(clusters(written), clusters(original));

    // Moved again, past the second SeekHead: it is rewritten where it stands.
    const again = await tw.writeTagsToBuffer(written, { comment: 'y'.repeat(3000) });
    const [, secondAgain] = seekHeads(again);
    assert.equal(secondAgain.at, second.at);
    assert.equal((await tw.readTagsFromBuffer(again)).comment, 'y'.repeat(3000));
    assert.equal(ffprobeView(again).tags['TRACK/COMMENT'], 'y'.repeat(3000));

    const cleared = await tw.clearTagsToBuffer(again);
    assert.deepEqual(seekHeads(cleared).map((h) => h.entries), [before[0].entries]);
    assert.deepEqual(await tw.readTagsFromBuffer(cleared), {});
    assert.deepEqual(Object.keys(ffprobeView(cleared).tags).filter((k) => k.includes('/')), []);
  });

  it('keeps the entries of the elements that stay in the first SeekHead when the moved ones make room', async () => {
    // The first SeekHead lists Info, Tracks, the Tags and the Cues in the fewest bytes, a Void in front of it.
    const b = Buffer.from(original);
    const [head] = seekHeads(b);
    const layout = checkedLayout(b);
    const tagsAt = layout.elements.find((e) => e.id === ID.tags).at - layout.start;
    const listed = [head.entries[0], head.entries[1], [ID.tags, tagsAt], head.entries[2]];
    const entry = ([id, position]) => {
      const pos = Buffer.from(position.toString(16).padStart(position < 256 ? 2 : 4, '0'), 'hex');
      const body = Buffer.concat([Buffer.from([0x53, 0xab, 0x84]), Buffer.from(id.toString(16), 'hex'), Buffer.from([0x53, 0xac, 0x80 | pos.length]), pos]);
      return Buffer.concat([Buffer.from([0x4d, 0xbb, 0x80 | body.length]), body]);
    };
    const body = Buffer.concat(listed.map(entry));
    const compact = Buffer.concat([Buffer.from([0x11, 0x4d, 0x9b, 0x74, 0x80 | body.length]), body]);
    const seekHead = layout.elements.find((e) => e.at - layout.start === head.at);
    const room = seekHead.data + seekHead.size - layout.elements[0].at;
    Buffer.concat([Buffer.from([0xec, 0x80 | (room - compact.length - 2)]), Buffer.alloc(room - compact.length - 2), compact])
      .copy(b, layout.elements[0].at);
    assert.deepEqual(seekHeads(b).map((h) => h.entries), [listed]);
    // The tags move and the cover is new: both entries go to the second SeekHead.
    const written = await tw.writeTagsToBuffer(b, fullRecord);
    const [first, second] = seekHeads(written);
    assert.deepEqual(first.entries, [listed[0], listed[1], listed[3], [ID.seekHead, second.at]]);
    assert.deepEqual(second.entries.map(([id]) => id), [ID.tags, ID.attachments]);
    assert.deepEqual(await tw.readTagsFromBuffer(written), fullRecord);
    assert.ok((await tw.writeTagsToBuffer(written, fullRecord)).equals(written), 'a second write differs');
    assert.deepEqual(seekHeads(await tw.clearTagsToBuffer(written)).map((h) => h.entries), [[listed[0], listed[1], listed[3]]]);
  });
});

describe('reads through the SeekHead', () => {
  const merged = fixtureBytes('matroska/vorbis-mkvmerge.mka');

  it('skips the Clusters: a damaged Cluster behind the first fails a save, not a read', async (t) => {
    const b = Buffer.from(merged);
    const third = checkedLayout(merged).elements.filter((e) => e.id === ID.cluster)[2];
    b[third.at] = 0;
    assert.deepEqual(await tw.readTagsFromBuffer(b), mkvmergeTags);
    assert.deepEqual(await tw.readMetadataFromBuffer(b), await tw.readMetadataFromBuffer(merged));
    // A save walks every element: it refuses, the file unchanged.
    await assert.rejects(tw.writeTagsToBuffer(b, { title: 'x' }), { message: /invalid item size/ });
    const file = tempCopy(t, 'damaged.mka', b);
    await assert.rejects(tw.writeTags(file, { title: 'x' }));
    assert.ok(fs.readFileSync(file).equals(b));
  });

  it('falls back to the walk when an entry names the wrong element, and a save puts the entry right', async () => {
    const wrong = fixtureBytes('matroska/vorbis-wrong-seek.mka');
    assert.deepEqual(await tw.readTagsFromBuffer(wrong), mkvmergeTags);
    assert.deepEqual(await tw.readMetadataFromBuffer(wrong), await tw.readMetadataFromBuffer(merged));
    const written = await tw.writeTagsToBuffer(wrong, fullRecord);
    checkedLayout(written);
    assert.deepEqual(await tw.readTagsFromBuffer(written), fullRecord);
    assert.ok(written.equals(await tw.writeTagsToBuffer(merged, fullRecord)), 'the save differs from the sound file\'s');
  });
});

describe('a Segment and a Cluster of unknown size', () => {
  it('ends at the next top-level element: reads, writes and clears, the audio unchanged', { skip: ffmpegMissing ?? false }, async () => {
    const original = Buffer.from(fixtureBytes('matroska/vorbis-plain.mka'));
    const cluster = checkedLayout(original).elements.find((e) => e.id === ID.cluster);
    // As a live stream has them: the Segment's and the Cluster's sizes unknown (all ones, same length).
    for (const element of [header(original, 40), cluster]) {
      original[element.sizeAt] = 0xff >> (element.sizeLength - 1);
      original.fill(0xff, element.sizeAt + 1, element.data);
    }
    assert.equal(header(original, cluster.at).size, null);
    const written = await tw.writeTagsToBuffer(original, fullRecord);
    assert.deepEqual(await tw.readTagsFromBuffer(written), fullRecord);
    const end = cluster.data + cluster.size;
    assert.ok(written.subarray(cluster.at, end).equals(original.subarray(cluster.at, end)), 'the Cluster changed');
    assert.equal(pcmMd5(written), pcmMd5(original));
    assert.deepEqual(await tw.readTagsFromBuffer(await tw.clearTagsToBuffer(written)), {});
  });
});

describe('damaged and hostile Matroska files', () => {
  const base = fixtureBytes('matroska/vorbis-plain.mka');
  const layout = checkedLayout(base);
  const tags = layout.elements.find((e) => e.id === ID.tags);
  const spare = layout.elements.find((e) => e.id === ID.void);
  const damaged = (edit) => {
    const b = Buffer.from(base);
    edit(b);
    return b;
  };
  /** Sets an element's size field, in its own length: `past` the largest value short of unknown, or unknown. */
  const setSize = (b, element, unknown = false) => {
    const bits = BigInt(7 * element.sizeLength);
    let value = ((1n << bits) - (unknown ? 1n : 2n)) | (1n << bits);
    for (let i = element.sizeLength - 1; i >= 0; i--, value >>= 8n) b[element.sizeAt + i] = Number(value & 0xffn);
  };
  const firstTag = childrenOf(base, tags.data, tags.data + tags.size).find((e) => e.id === 0x7373);
  const targets = header(base, firstTag.data);
  const simpleTag = header(base, targets.data + targets.size);
  /** A Tags element of exactly `length` bytes in place of the Void, with SimpleTags nested `depth` deep. */
  const nested = (depth, length) => {
    let inner = Buffer.concat([Buffer.from([0x45, 0xa3, 0x81]), Buffer.from('X')]);
    for (let i = 0; i < depth; i++) inner = Buffer.concat([Buffer.from([0x67, 0xc8, 0x80 | inner.length]), inner]);
    const tag = Buffer.concat([Buffer.from([0x73, 0x73, 0x80 | (inner.length + 3), 0x63, 0xc0, 0x80]), inner]);
    const element = Buffer.concat([Buffer.from([0x12, 0x54, 0xc3, 0x67, 0x80 | tag.length]), tag]);
    const rest = length - element.length;
    return Buffer.concat([element, Buffer.from([0xec, 0x80 | (rest - 2)]), Buffer.alloc(rest - 2)]);
  };
  const cases = [
    ['a Segment size past the end of the file', damaged((b) => setSize(b, header(b, 40)))],
    ['a Tags size past the Segment', damaged((b) => setSize(b, tags))],
    ['an unknown size on the Tags', damaged((b) => setSize(b, tags, true))],
    ['an element ID of a zero byte', damaged((b) => { b[firstTag.at] = 0; })],
    ['a SimpleTag running past its Tag', damaged((b) => setSize(b, simpleTag))],
    ['SimpleTags nested 20 deep', damaged((b) => nested(20, spare.data + spare.size - spare.at).copy(b, spare.at))],
  ];
  it('a Tags element nested within bounds reads', async () => {
    const ok = damaged((b) => nested(4, spare.data + spare.size - spare.at).copy(b, spare.at));
    assert.deepEqual(await tw.readTagsFromBuffer(ok), { artists: [], albumArtists: [] });
  });
  for (const [what, bytes] of cases) {
    it(`${what}: every function rejects, the file stays as it was`, async (t) => {
      await assert.rejects(tw.readTagsFromBuffer(bytes), { message: 'Failed to read audio file' });
      await assert.rejects(tw.readMetadataFromBuffer(bytes));
      await assert.rejects(tw.writeTagsToBuffer(bytes, { title: 'x' }));
      await assert.rejects(tw.clearTagsToBuffer(bytes));
      await assert.rejects(tw.writeCoverImageToBuffer(bytes, images.png));
      const file = tempCopy(t, 'damaged.mka', bytes);
      await assert.rejects(tw.writeTags(file, { title: 'x' }));
      await assert.rejects(tw.clearTags(file));
      assert.ok(fs.readFileSync(file).equals(bytes));
    });
  }
});
