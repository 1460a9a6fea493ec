'use strict';
// Independent programs used as test oracles: ffmpeg decodes the audio, the
// mutagen tagger (Debian python3-mutagen, through /usr/bin/python3, never the
// python found on PATH) reads the tags back.
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PYTHON = '/usr/bin/python3';
const DUMP = path.join(__dirname, 'mutagen_dump.py');

function works(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'ignore' });
  return !r.error && r.status === 0;
}

// These are false, never null, when the tool is there: node:test on Node 20
// reports a failing test whose `skip` is null as skipped.
/** Why ffmpeg cannot serve as an oracle here, or false when it can. */
const ffmpegMissing = works('ffmpeg', ['-version']) ? false : 'ffmpeg is not installed';
/** Why mutagen cannot serve as an oracle here, or false when it can. */
const mutagenMissing = works(PYTHON, ['-c', 'import mutagen.id3, mutagen.apev2'])
  ? false : `python3-mutagen is not installed for ${PYTHON}`;

function withFile(bytesOrPath, fn) {
  if (typeof bytesOrPath === 'string') return fn(bytesOrPath);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-oracle-'));
  try {
    const file = path.join(dir, 'audio');
    fs.writeFileSync(file, bytesOrPath);
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * MD5 (hex) of the PCM that ffmpeg decodes from a file (path or bytes):
 * `ffmpeg -v error -i FILE -f s16le -`. Throws when ffmpeg fails or decodes
 * nothing; its complaints about tags (lame's COMM frame, for one) are not
 * failures of the audio.
 */
function pcmMd5(bytesOrPath) {
  return withFile(bytesOrPath, (file) => {
    const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 's16le', '-'],
      { maxBuffer: 256 * 1024 * 1024 });
    if (r.error) throw r.error;
    if (r.status !== 0) {
      throw new Error(`ffmpeg failed on ${file} (status ${r.status}): ${r.stderr}`);
    }
    if (r.stdout.length === 0) throw new Error(`ffmpeg decoded no audio from ${file}`);
    return crypto.createHash('md5').update(r.stdout).digest('hex');
  });
}

/**
 * What mutagen reads from a file (path or bytes):
 * `{ id3: { version, size, frames: [...] } | null, ape: { key: item } | null }`;
 * frame fields as in mutagen_dump.py, binary data in base64.
 */
function mutagenRead(bytesOrPath) {
  return withFile(bytesOrPath, (file) =>
    JSON.parse(execFileSync(PYTHON, [DUMP, file], { encoding: 'utf8' })));
}

/** The frames of a mutagen dump with a given hash key (e.g. "TXXX:ARTISTS"). */
function framesByKey(dump, key) {
  return dump.id3 ? dump.id3.frames.filter((f) => f.key === key) : [];
}

/**
 * Walks the frames of an ID3v2.4 tag at the start of `buf` and returns
 * `{ framesLength, paddingLength, sizeField }`; the padding must be all zero.
 */
function id3v24Layout(buf) {
  const sizeField = (buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9];
  const end = 10 + sizeField;
  let at = 10;
  while (at + 10 <= end && /^[A-Z0-9]{4}$/.test(buf.toString('latin1', at, at + 4))) {
    const size = (buf[at + 4] << 21) | (buf[at + 5] << 14) | (buf[at + 6] << 7) | buf[at + 7];
    at += 10 + size;
  }
  const padding = buf.subarray(at, end);
  if (padding.some((b) => b !== 0)) throw new Error(`non-zero byte in ID3v2 padding at ${at}`);
  return { framesLength: at - 10, paddingLength: end - at, sizeField };
}

/**
 * What ffprobe makes of a file (path or bytes): `null` when it cannot open it
 * at all, else `{ format, audio, artist }` with its container name, whether
 * it finds an audio stream, and the artist tag it reports (or undefined).
 */
function ffprobe(bytesOrPath) {
  return withFile(bytesOrPath, (file) => {
    const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries',
      'format=format_name:format_tags=artist:stream=codec_type', '-of', 'json', file], { encoding: 'utf8' });
    if (r.error) throw r.error;
    if (r.status !== 0) return null;
    const info = JSON.parse(r.stdout);
    return {
      format: info.format.format_name,
      audio: (info.streams || []).some((s) => s.codec_type === 'audio'),
      artist: info.format.tags ? info.format.tags.artist : undefined,
    };
  });
}

/**
 * The class name of what `mutagen.File` opens a file (path or bytes) as:
 * "MP3", "AAC", ...; null when it names no type or fails to load the file.
 */
function mutagenFileType(bytesOrPath) {
  const script = 'import sys, mutagen\n' +
    'try:\n    f = mutagen.File(sys.argv[1])\nexcept Exception:\n    f = None\n' +
    'print("" if f is None else type(f).__name__)';
  return withFile(bytesOrPath, (file) =>
    execFileSync(PYTHON, ['-c', script, file], { encoding: 'utf8' }).trim() || null);
}

module.exports = {
  PYTHON, ffmpegMissing, mutagenMissing, pcmMd5, mutagenRead, framesByKey, id3v24Layout, ffprobe, mutagenFileType,
};
