'use strict';
// The committed fixtures, what a read of each must give, and scoped temporary
// copies to run writes on (the committed files are never written).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', 'fixtures');
const image = (name) => fs.readFileSync(path.join(root, 'images', name));

/** Small real images made by ffmpeg, and the MIME type a read reports for each. */
const images = {
  jpeg: image('cover.jpg'),
  png: image('cover.png'),
  webp: image('cover.webp'),
  tiff: image('cover.tiff'),
  bmp: image('cover.bmp'),
  gif: image('cover.gif'),
};

/**
 * Every audio fixture with its file type and the record a read gives.
 * `trailing` names the tags behind the audio, oldest writer first.
 */
const fixtures = [
  { name: 'mpeg/no-tags.mp3', type: 'Mpeg', trailing: [], record: {} },
  {
    name: 'mpeg/id3v24.mp3', type: 'Mpeg', trailing: [],
    record: {
      title: 'Tone', artists: ['Alice', 'Bob'], album: 'Fixture Album', year: 2001, genre: 'Rock',
      track: { no: 3, of: 12 }, albumArtists: ['The Band'], comment: 'fixture comment',
      disc: { no: 1, of: 2 },
    },
  },
  // Only ID3v1, which is not the primary tag: nothing is read from it.
  { name: 'mpeg/id3v1-only.mp3', type: 'Mpeg', trailing: ['id3v1'], record: {} },
  {
    name: 'mpeg/id3v24-id3v1.mp3', type: 'Mpeg', trailing: ['id3v1'],
    record: {
      title: 'Tone', artists: ['Alice', 'Bob'], album: 'Fixture Album', year: 2001, genre: 'Rock',
      track: { no: 3, of: 12 }, albumArtists: ['The Band'], comment: 'fixture comment',
      disc: { no: 1, of: 2 },
    },
  },
  // lame's ID3v2.3: UTF-16 texts, a COMM description without BOM, TYER, no padding.
  {
    name: 'mpeg/id3v23-lame.mp3', type: 'Mpeg', trailing: [],
    record: {
      title: 'Lame Title', artists: ['Lame Artist'], album: 'Lame Album', year: 2001, genre: 'Rock',
      track: { no: 3, of: 12 }, albumArtists: [], comment: 'lame comment',
    },
  },
  // mutagen's ID3v2.3: TCON "(17)", TYER, a back cover before the front cover.
  {
    name: 'mpeg/id3v23-other-tool.mp3', type: 'Mpeg', trailing: [],
    record: {
      title: 'Other Tool Title', artists: ['Other Artist'], album: 'Other Album', year: 1999, genre: 'Rock',
      track: { no: 7, of: 10 }, albumArtists: [], comment: 'older tag', disc: { no: 2, of: 3 },
      image: { data: images.jpeg, mimeType: 'image/jpeg', description: 'front' },
    },
  },
  { name: 'mpeg/apev2-id3v1.mp3', type: 'Mpeg', trailing: ['ape', 'id3v1'], record: {} },
  {
    name: 'mpeg/with-cover.mp3', type: 'Mpeg', trailing: [],
    record: {
      title: 'With Cover', artists: [], albumArtists: [],
      image: { data: images.jpeg, mimeType: 'image/jpeg', description: 'Front' },
    },
  },
  // Tagged by other programs, with TPE1 and no TXXX "ARTISTS": the artist is
  // TPE1's, each value one entry, never split at commas.
  {
    name: 'mpeg/ffmpeg-artist.mp3', type: 'Mpeg', trailing: [],
    record: { title: 'FF Title', artists: ['Earth, Wind & Fire'], albumArtists: [] },
  },
  {
    name: 'mpeg/mutagen-tpe1.mp3', type: 'Mpeg', trailing: [],
    record: { title: 'Mutagen Title', artists: ['Mutagen Artist'], albumArtists: [] },
  },
  // lame's one picture is of type 0 ("Other"): with no front cover, it is the cover.
  {
    name: 'mpeg/lame-artist-picture.mp3', type: 'Mpeg', trailing: [],
    record: {
      title: 'Lame Title', artists: ['Lame Artist'], albumArtists: [],
      image: { data: images.jpeg, mimeType: 'image/jpeg' },
    },
  },
  // A two-value TPE1; an "Other" picture on each side of the front cover.
  {
    name: 'mpeg/id3v24-multi-artist.mp3', type: 'Mpeg', trailing: [],
    record: {
      title: 'Two Artists', artists: ['Alice', 'Bob, Jr.'], albumArtists: [],
      image: { data: images.jpeg, mimeType: 'image/jpeg', description: 'front' },
    },
  },
  { name: 'aac/no-tags.aac', type: 'Aac', trailing: [], record: {} },
  // ffmpeg's ID3v2.4: NUL-terminated texts; its comment is a TXXX "comment"
  // frame, which is not the comment field.
  {
    name: 'aac/id3v24.aac', type: 'Aac', trailing: [],
    record: {
      title: 'FF Title', artists: ['FF Artist'], album: 'FF Album', year: 2002, genre: 'Jazz',
      track: { no: 5, of: 9 }, albumArtists: ['FF Band'], disc: { no: 1, of: 2 },
    },
  },
  { name: 'aac/id3v1.aac', type: 'Aac', trailing: ['id3v1'], record: {} },
];

/**
 * Files that are no audio: every function rejects them and leaves them as
 * they are. `oldRuleSaw` names the type a bare frame-sync test gave them.
 */
const nonAudio = [
  { name: 'nonaudio/photo.jpg', oldRuleSaw: 'Mpeg' },
  { name: 'nonaudio/photo.png', oldRuleSaw: null },
  { name: 'nonaudio/photo.webp', oldRuleSaw: 'Mpeg' },
  { name: 'nonaudio/numbers.gz', oldRuleSaw: 'Mpeg' },
  { name: 'nonaudio/notes.txt', oldRuleSaw: null },
];

/** The committed bytes of a fixture. */
function fixtureBytes(name) {
  return fs.readFileSync(path.join(root, name));
}

/**
 * A fresh folder under the system temp folder, removed when the test `t`
 * ends (or at once by the returned `remove`).
 */
function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-test-'));
  const remove = () => fs.rmSync(dir, { recursive: true, force: true });
  if (t) t.after(remove);
  return dir;
}

/** A copy of a fixture in its own temporary folder; returns its path. */
function tempCopy(t, name, bytes = fixtureBytes(name)) {
  const file = path.join(tempDir(t), path.basename(name));
  fs.writeFileSync(file, bytes);
  return file;
}

/** Length of the ID3v2 tag at the start (header, frames, padding), 0 if none. */
function id3v2Length(buf) {
  if (buf.length < 10 || buf.toString('latin1', 0, 3) !== 'ID3') return 0;
  const size = (buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9];
  return 10 + size + ((buf[5] & 0x10) ? 10 : 0);
}

/**
 * Splits a file into its leading ID3v2 tag, the audio, and the APEv2 and
 * ID3v1 tags behind it (each a Buffer, empty when absent).
 */
function layout(buf) {
  const head = id3v2Length(buf);
  let end = buf.length;
  let id3v1 = Buffer.alloc(0);
  if (end - head >= 128 && buf.toString('latin1', end - 128, end - 125) === 'TAG') {
    id3v1 = buf.subarray(end - 128);
    end -= 128;
  }
  let ape = Buffer.alloc(0);
  if (end - head >= 32 && buf.toString('latin1', end - 32, end - 24) === 'APETAGEX') {
    const size = buf.readUInt32LE(end - 20); // items + footer
    const flags = buf.readUInt32LE(end - 12);
    const total = size + ((flags & 0x80000000) ? 32 : 0);
    if (total <= end - head) {
      ape = buf.subarray(end - total, end);
      end -= total;
    }
  }
  return { id3v2: buf.subarray(0, head), audio: buf.subarray(head, end), ape, id3v1 };
}

/** The file without its leading ID3v2 tag. */
function withoutId3v2(buf) {
  return buf.subarray(id3v2Length(buf));
}

module.exports = { root, images, fixtures, nonAudio, fixtureBytes, tempDir, tempCopy, id3v2Length, layout, withoutId3v2 };
