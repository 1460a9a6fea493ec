'use strict';
// Builds the benchmark corpus with real encoders: one source file per type,
// copied N times and tagged by mutagen with distinct tags (half of them with a
// front cover of about 100 KB), plus one large file per type made by looping
// the source's packets with ffmpeg (or, for the lossless types whose frames
// are numbered, by encoding looped PCM). DSF and DSDIFF, which no encoder
// here makes from PCM, come from the fixtures' generator at the same sizes.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { run } = require('./tools');

const PYTHON = '/usr/bin/python3';
const MAKE_DSD = path.join(__dirname, '..', 'test', 'fixtures', 'dsd', 'make-dsd.py');
// The generator's DSD64 mono tone: 2,822,400 one-bit samples a second.
const DSD_BYTES_PER_SECOND = 2822400 / 8;

// A DSD type: the generator writes the tone for the seconds asked, or for
// the large file's size.
function dsdType(ext) {
  return {
    ext, seconds: 12, tool: PYTHON, generated: true,
    encode: (wav, out) => [PYTHON, [MAKE_DSD, out, '12']],
    loopFormat: 'generate',
    generateBig: (out, bytes) => [PYTHON, [MAKE_DSD, out, String(Math.ceil(bytes / DSD_BYTES_PER_SECOND))]],
  };
}

// How each type is encoded from PCM, and how ffmpeg copies its packets into a
// large file. Durations give files of 3-5 MB.
const TYPES = {
  mp3: {
    ext: 'mp3', seconds: 180, tool: 'lame',
    encode: (wav, out) => ['lame', ['--quiet', '--cbr', '-b', '192', wav, out]],
    loopFormat: ['-f', 'mp3', '-write_xing', '0', '-id3v2_version', '0', '-write_id3v1', '0'],
  },
  aac: {
    ext: 'aac', seconds: 180, tool: 'ffmpeg',
    encode: (wav, out) => ['ffmpeg', ffmpegArgs(wav, out, ['-c:a', 'aac', '-b:a', '192k', '-f', 'adts'])],
    loopFormat: ['-f', 'adts'],
  },
  m4a: {
    ext: 'm4a', seconds: 180, tool: 'ffmpeg',
    encode: (wav, out) =>
      ['ffmpeg', ffmpegArgs(wav, out, ['-c:a', 'aac', '-b:a', '192k', '-movflags', '+faststart', '-f', 'ipod'])],
    loopFormat: ['-movflags', '+faststart', '-f', 'ipod'],
  },
  flac: {
    ext: 'flac', seconds: 30, tool: 'flac',
    encode: (wav, out) => ['flac', ['--silent', '--force', '-5', '-o', out, wav]],
    loopFormat: 'encode', // looped FLAC frames would repeat their numbers
  },
  vorbis: {
    ext: 'ogg', seconds: 180, tool: 'oggenc',
    encode: (wav, out) => ['oggenc', ['--quiet', '-b', '192', '-o', out, wav]],
    loopFormat: ['-f', 'ogg'],
  },
  opus: {
    ext: 'opus', seconds: 180, tool: 'opusenc',
    encode: (wav, out) => ['opusenc', ['--quiet', '--bitrate', '192', wav, out]],
    loopFormat: ['-f', 'opus'],
  },
  speex: {
    ext: 'spx', seconds: 180, tool: 'speexenc',
    encode: (wav, out) => ['speexenc', ['--quiet', wav, out]],
    loopFormat: ['-f', 'ogg'],
  },
  wavpack: {
    ext: 'wv', seconds: 30, tool: 'wavpack',
    encode: (wav, out) => ['wavpack', ['-q', '-y', wav, '-o', out]],
    loopFormat: 'encode', // looped WavPack blocks would repeat their indexes
  },
  mpc: {
    ext: 'mpc', seconds: 180, tool: 'mpcenc',
    encode: (wav, out) => ['mpcenc', ['--silent', '--overwrite', '--standard', wav, out]],
    // ffmpeg has no Musepack muxer, and mpcenc is slow: the large file is
    // encoded at the highest bitrate, while the other types are measured.
    loopFormat: 'encode',
    encodeBig: (wav, out) => ['mpcenc', ['--silent', '--overwrite', '--quality', '10', wav, out]],
    bigInBackground: true,
  },
  wav: {
    ext: 'wav', seconds: 24, tool: 'ffmpeg',
    encode: (wav, out) => ['ffmpeg', ffmpegArgs(wav, out, ['-c:a', 'pcm_s16le', '-f', 'wav'])],
    loopFormat: ['-f', 'wav'],
  },
  aiff: {
    ext: 'aiff', seconds: 24, tool: 'ffmpeg',
    encode: (wav, out) => ['ffmpeg', ffmpegArgs(wav, out, ['-c:a', 'pcm_s16be', '-f', 'aiff'])],
    loopFormat: ['-f', 'aiff'],
  },
  tta: {
    ext: 'tta', seconds: 30, tool: 'ffmpeg',
    encode: (wav, out) => ['ffmpeg', ffmpegArgs(wav, out, ['-c:a', 'tta', '-f', 'tta'])],
    loopFormat: 'encode', // the seek table covers the frames of one encoding
  },
  dsf: dsdType('dsf'),
  dsdiff: dsdType('dff'),
  wma: {
    ext: 'wma', seconds: 180, tool: 'ffmpeg',
    encode: (wav, out) => ['ffmpeg', ffmpegArgs(wav, out, ['-c:a', 'wmav2', '-b:a', '128k', '-f', 'asf'])],
    loopFormat: ['-f', 'asf'],
  },
};
// Not in the corpus: Monkey's Audio (Debian has no encoder).

function ffmpegArgs(input, output, codec) {
  return ['-v', 'error', '-nostdin', '-y', '-i', input, '-map_metadata', '-1', '-fflags', '+bitexact',
    '-flags:a', '+bitexact', ...codec, output];
}

function haveTool(name) {
  if (path.isAbsolute(name)) return fs.existsSync(name);
  return (process.env.PATH || '').split(':').some((dir) => {
    try {
      fs.accessSync(path.join(dir, name), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// Pink noise, a different seed on each channel, 44.1 kHz 16-bit stereo.
async function makePcm(out, seconds) {
  const graph = `anoisesrc=c=pink:a=0.25:d=${seconds}:seed=1[l];` +
    `anoisesrc=c=pink:a=0.25:d=${seconds}:seed=2[r];[l][r]amerge=inputs=2`;
  await run('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-filter_complex', graph, '-ar', '44100',
    '-map_metadata', '-1', '-fflags', '+bitexact', '-flags:a', '+bitexact', '-c:a', 'pcm_s16le', out]);
}

async function makeCover(out) {
  await run('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=800x800',
    '-vf', 'noise=alls=9', '-frames:v', '1', '-q:v', '4', out]);
}

// Tags the jobs with mutagen, spread over a few processes.
async function tagWithMutagen(jobs, processes) {
  const script = path.join(__dirname, 'tag_corpus.py');
  const shares = Array.from({ length: processes }, () => []);
  jobs.forEach((job, i) => shares[i % processes].push(JSON.stringify(job)));
  await Promise.all(shares.filter((s) => s.length > 0).map((share) =>
    run(PYTHON, [script], { input: share.join('\n') + '\n' })));
}

function tagJob(type, file, index, cover) {
  return {
    path: file,
    type,
    title: `Track ${index}`,
    artist: `Artist ${index % 40}`,
    album: `Album ${index % 20}`,
    track: (index % 30) + 1,
    year: 1970 + (index % 50),
    genre: ['Rock', 'Jazz', 'Folk', 'Ambient'][index % 4],
    cover: index % 2 === 0 ? cover : null,
    id3: index % 2 === 0 ? 3 : 4,
  };
}

/**
 * Makes `count[type]` tagged files of each type under `dir` and, for the types
 * in `bigTypes`, one file of about `bigBytes`. Resolves with
 * { types: { [type]: { files, bytes, big, skipped } }, cover, coverBytes },
 * where `big` is a promise of { file, bytes } or { skipped }; it has settled
 * already except for the types made in the background.
 */
async function buildCorpus({ dir, types, counts, bigTypes, bigBytes, log }) {
  const jobsInParallel = Math.max(1, Math.min(os.availableParallelism?.() ?? os.cpus().length, 12));
  const cover = path.join(dir, 'cover.jpg');
  await makeCover(cover);
  const durations = [...new Set(types.filter((t) => !TYPES[t].generated).map((t) => TYPES[t].seconds))];
  const pcm = {};
  await Promise.all(durations.map(async (seconds) => {
    pcm[seconds] = path.join(dir, `source-${seconds}s.wav`);
    await makePcm(pcm[seconds], seconds);
  }));

  const result = { types: {}, cover, coverBytes: fs.statSync(cover).size };
  const sources = {};
  await Promise.all(types.map(async (type) => {
    const maker = TYPES[type];
    if (!haveTool(maker.tool)) {
      result.types[type] = { files: [], skipped: `${maker.tool} not installed` };
      return;
    }
    const source = path.join(dir, `source.${maker.ext}`);
    const [cmd, args] = maker.encode(pcm[maker.seconds], source);
    await run(cmd, args);
    sources[type] = source;
  }));
  log(`encoded ${Object.keys(sources).length} source files`);

  const jobs = [];
  for (const type of types) {
    if (!sources[type]) continue;
    const typeDir = path.join(dir, type);
    fs.mkdirSync(typeDir);
    const files = [];
    for (let i = 0; i < counts[type]; i++) {
      const file = path.join(typeDir, `track-${String(i).padStart(4, '0')}.${TYPES[type].ext}`);
      fs.copyFileSync(sources[type], file);
      files.push(file);
      jobs.push(tagJob(type, file, i, cover));
    }
    result.types[type] = { files, bytes: 0, big: null };
  }
  await tagWithMutagen(jobs, jobsInParallel);
  for (const type of Object.keys(result.types)) {
    const entry = result.types[type];
    if (entry.files.length === 0) continue;
    entry.bytes = entry.files.reduce((sum, f) => sum + fs.statSync(f).size, 0) / entry.files.length;
  }
  log(`tagged ${jobs.length} files with mutagen`);

  const pending = [];
  for (const type of bigTypes.filter((t) => sources[t])) {
    const made = makeBigFile({ dir, type, source: sources[type], pcm: pcm[TYPES[type].seconds], bigBytes, cover })
      .catch((err) => ({ skipped: `failed: ${err.message.split('\n')[0]}` }));
    result.types[type].big = made;
    if (!TYPES[type].bigInBackground) pending.push(made);
  }
  await Promise.all(pending);
  if (pending.length > 0) log(`made ${pending.length} large files`);
  // The sources stay until every large file is made from them.
  Promise.all(bigTypes.map((t) => result.types[t]?.big)).finally(() => {
    for (const file of [...Object.values(sources), ...Object.values(pcm)]) fs.rmSync(file, { force: true });
  });
  return result;
}

/**
 * Makes one file of about `bigBytes` of `type` and tags it with mutagen (with
 * the cover). Resolves with { file, bytes } or { skipped }.
 */
async function makeBigFile({ dir, type, source, pcm, bigBytes, cover }) {
  const maker = TYPES[type];
  if (!maker.loopFormat) return { skipped: 'ffmpeg cannot write this type' };
  const big = path.join(dir, `big.${maker.ext}`);
  if (maker.generateBig) {
    await run(...niced(maker.generateBig(big, bigBytes)));
    await tagWithMutagen([tagJob(type, big, 0, cover)], 1);
    return { file: big, bytes: fs.statSync(big).size };
  }
  const loopArgs = (input, loops) => ['-v', 'error', '-nostdin', '-y', '-stream_loop', String(loops - 1), '-i', input,
    '-map', '0:a', '-c', 'copy', '-map_metadata', '-1', '-fflags', '+bitexact'];
  if (maker.loopFormat === 'encode') {
    // Encode looped PCM; one loop encoded first tells how many make the size.
    const encode = maker.encodeBig ?? maker.encode;
    const one = path.join(dir, `big-one-${type}.${maker.ext}`);
    await run(...niced(encode(pcm, one)));
    const loops = Math.max(1, Math.ceil(bigBytes / fs.statSync(one).size));
    fs.rmSync(one, { force: true });
    const bigPcm = path.join(dir, `big-pcm-${type}.wav`);
    await run('ffmpeg', [...loopArgs(pcm, loops), '-f', 'wav', bigPcm]);
    await run(...niced(encode(bigPcm, big)));
    fs.rmSync(bigPcm, { force: true });
  } else {
    const loops = Math.max(1, Math.ceil(bigBytes / fs.statSync(source).size));
    await run('ffmpeg', [...loopArgs(source, loops), ...maker.loopFormat, big]);
  }
  await tagWithMutagen([tagJob(type, big, 0, cover)], 1);
  return { file: big, bytes: fs.statSync(big).size };
}

// A large file made while the benchmark runs yields to the measurements.
function niced([cmd, args]) {
  return haveTool('nice') ? ['nice', ['-n', '19', cmd, ...args]] : [cmd, args];
}

module.exports = { TYPES, buildCorpus, haveTool, PYTHON };
