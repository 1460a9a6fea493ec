#!/usr/bin/env node
// The side-by-side benchmark: tagweave, TagLib, mutagen, music-metadata and
// the kernel's floors over one corpus of real encoded files, in one run
// (docs/benchmarks.md says what each row means and what each peer promises).
//
//   npm run bench -- [--mp3=N] [--files=N] [--types=mp3,flac,...]
//                    [--big-types=mp3,...|none] [--big-mb=500] [--no-scale]
//                    [--write-files=40] [--write-rounds=3]
//                    [--min-seconds=1] [--dir=PATH] [--keep]
//
// Environment variables TW_BENCH_MP3, TW_BENCH_FILES, TW_BENCH_TYPES,
// TW_BENCH_BIG_TYPES, TW_BENCH_BIG_MB, TW_BENCH_WRITE_FILES and
// TW_BENCH_WRITE_ROUNDS set the same as the flags. Needs
// ffmpeg and the encoders (lame, flac, oggenc, opusenc, wavpack, mpcenc),
// python3-mutagen, and, for the TagLib rows, libtag1-dev and g++. A type whose
// encoder is missing, or that a reader does not support, shows why in its
// cells. Prints one Markdown table. Nothing here asserts a timing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const tw = require('..');
const { TYPES, buildCorpus, haveTool, PYTHON } = require('./corpus');
const { threeFields, movingFields } = require('./fields');
const { run, runJson } = require('./tools');
const table = require('./table');

const ALL_TYPES = Object.keys(TYPES);
// Copies every writer writes untimed before its timed ones, each round.
const WARM_UP_WRITES = 4;

function parseOptions(argv) {
  const flags = {};
  for (const arg of argv) {
    const match = arg.match(/^--([a-z0-9-]+)(?:=(.*))?$/);
    if (!match) throw new Error(`unknown argument ${arg}`);
    flags[match[1]] = match[2] ?? true;
  }
  const pick = (flag, env, fallback) => flags[flag] ?? process.env[env] ?? fallback;
  const list = (text) => (text === 'none' || text === '' ? [] : text === 'all' ? ALL_TYPES : text.split(','));
  const types = list(String(pick('types', 'TW_BENCH_TYPES', 'all')));
  for (const type of types) if (!TYPES[type]) throw new Error(`unknown type ${type} (${ALL_TYPES.join(', ')})`);
  const mp3 = Number(pick('mp3', 'TW_BENCH_MP3', 400));
  const others = Number(pick('files', 'TW_BENCH_FILES', 100));
  return {
    types,
    counts: Object.fromEntries(types.map((t) => [t, t === 'mp3' ? mp3 : others])),
    bigTypes: list(String(pick('big-types', 'TW_BENCH_BIG_TYPES', 'all'))).filter((t) => types.includes(t)),
    bigBytes: Number(pick('big-mb', 'TW_BENCH_BIG_MB', 500)) * 1e6,
    writeFiles: Number(pick('write-files', 'TW_BENCH_WRITE_FILES', 40)),
    writeRounds: Number(pick('write-rounds', 'TW_BENCH_WRITE_ROUNDS', 3)),
    scale: !flags['no-scale'],
    minSeconds: Number(flags['min-seconds'] ?? 1),
    dir: flags.dir,
    keep: Boolean(flags.keep),
  };
}

function log(message) {
  process.stderr.write(`[bench ${new Date().toISOString().slice(11, 19)}] ${message}\n`);
}

// ---------------------------------------------------------------- timing

/**
 * Calls `fn(file, index)` over `files` with `inFlight` calls at a time, once
 * or, given `minSeconds`, in passes until that long has gone by.
 * Resolves with { files, seconds, failures, error }.
 */
async function timeCalls(files, inFlight, fn, minSeconds = 0) {
  let next = 0;
  let done = 0;
  let failures = 0;
  let error = null;
  const start = performance.now();
  const deadline = start + minSeconds * 1000;
  const total = files.length;
  async function lane() {
    for (;;) {
      const index = next;
      if (index >= total && (performance.now() >= deadline || failures > 0)) return;
      next++;
      try {
        await fn(files[index % total], index % total);
      } catch (err) {
        failures++;
        error ??= err;
      }
      done++;
    }
  }
  await Promise.all(Array.from({ length: inFlight }, lane));
  return { files: done, seconds: (performance.now() - start) / 1000, failures, error };
}

// The rounds of the read rows that tagweave and TagLib are compared on.
const READ_ROUNDS = 3;

// `fn`'s results, one round after another.
async function repeat(rounds, fn) {
  const results = [];
  for (let i = 0; i < rounds; i++) results.push(await fn());
  return results;
}

// Rejects with the first failure of `fn` on the first file, or resolves.
async function probe(fn, file) {
  await fn(file, 0);
}

function rate(result) {
  return result.files / result.seconds;
}

/**
 * One result for several rounds of the same timing: the median of their
 * files/s (over the files of all rounds), with every round's failures; a
 * round that crashed makes the whole crashed.
 */
function medianOfRounds(results) {
  const crashed = results.find((r) => r.crashed);
  if (crashed) return crashed;
  const files = results.reduce((n, r) => n + r.files, 0);
  const failures = results.reduce((n, r) => n + r.failures, 0);
  const error = results.find((r) => r.error)?.error ?? null;
  const rates = results.filter((r) => r.seconds > 0).map(rate).sort((a, b) => a - b);
  const median = rates.length ? rates[rates.length >> 1] : 0;
  return { files, seconds: median > 0 ? files / median : 0, failures, error, rounds: results.length };
}

// ---------------------------------------------------------------- helpers

async function compileHelpers(dir) {
  const helpers = { taglib: null, floor: null, taglibWhy: null };
  const cxx = ['-O2', '-std=c++20', '-Wall', '-Wextra'];
  await run('g++', [...cxx, path.join(__dirname, 'floor_bench.cpp'), '-o', path.join(dir, 'floor_bench')]);
  helpers.floor = path.join(dir, 'floor_bench');
  let flags;
  try {
    flags = execFileSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' }).trim().split(/\s+/);
  } catch {
    helpers.taglibWhy = 'TagLib not installed';
    return helpers;
  }
  await run('g++', [...cxx, path.join(__dirname, 'taglib_bench.cpp'), '-o', path.join(dir, 'taglib_bench'),
    ...flags]);
  helpers.taglib = path.join(dir, 'taglib_bench');
  helpers.taglibVersion = execFileSync('pkg-config', ['--modversion', 'taglib'], { encoding: 'utf8' }).trim();
  return helpers;
}

function mutagenVersion() {
  try {
    return execFileSync(PYTHON, ['-c', 'import mutagen; print(mutagen.version_string)'], { encoding: 'utf8' }).trim();
  } catch {
    return null;
  }
}

function musicMetadataVersion() {
  try {
    const file = path.join(path.dirname(require.resolve('music-metadata')), '..', 'package.json');
    return JSON.parse(fs.readFileSync(file, 'utf8')).version;
  } catch {
    return null;
  }
}

async function loadMusicMetadata() {
  try {
    return await import('music-metadata');
  } catch {
    return null;
  }
}

function syncFileSystem(dir) {
  execFileSync('sync', ['-f', dir]);
}

// Fresh copies of `files` in a new folder, flushed to disk so that no writer
// pays for writing back another's copies.
async function freshCopies(files, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const copies = files.map((f) => path.join(dir, path.basename(f)));
  await timeCalls(files, 8, (file, i) => fs.promises.copyFile(file, copies[i]));
  syncFileSystem(dir);
  return copies;
}

function writeList(dir, name, files) {
  const listFile = path.join(dir, `${name}.list`);
  fs.writeFileSync(listFile, files.join('\n') + '\n');
  return listFile;
}

function cellFor(result, describe = table.filesPerSecond) {
  if (result.crashed) return table.failed(result.error);
  if (result.failures > 0 && result.files === result.failures) return table.failed(result.error);
  const text = describe(result);
  return result.failures > 0 ? `${text} (${result.failures} failed)` : text;
}

// ---------------------------------------------------------------- per type

async function benchType(ctx, type, entry) {
  const cells = {};
  const { files } = entry;
  const scratch = path.join(ctx.dir, 'scratch');
  const lists = path.join(ctx.dir, 'lists');
  fs.mkdirSync(lists, { recursive: true });
  const minSeconds = ctx.options.minSeconds;

  // Reads: tagweave in the process.
  const readSupport = await probe((f) => tw.readTags(f), files[0]).then(() => null, table.unsupported);
  if (readSupport) {
    cells.tw1 = cells.tw16 = cells.meta1 = readSupport;
  } else {
    // A warm-up at each depth, then the median of READ_ROUNDS timings: one
    // short timing at 1 in flight moves by a quarter from run to run.
    const read = (f) => tw.readTags(f);
    await timeCalls(files, 16, read, 0.2);
    const sixteen = medianOfRounds(await repeat(READ_ROUNDS, () => timeCalls(files, 16, read, minSeconds)));
    await timeCalls(files, 1, read, 0.2);
    const one = medianOfRounds(await repeat(READ_ROUNDS, () => timeCalls(files, 1, read, minSeconds)));
    cells.tw1 = cellFor(one);
    cells.tw16 = cellFor(sixteen);
    cells.tw1Rate = one.failures ? null : rate(one);
    cells.tw16Rate = sixteen.failures ? null : rate(sixteen);
    // The whole tag listed without picture bytes, beside readTags.
    cells.meta1 = cellFor(await timeCalls(files, 1, (f) => tw.readMetadata(f, { pictureData: false }), minSeconds));
  }
  const list = writeList(lists, type, files);
  if (!readSupport) {
    const result = await runJson(process.execPath, [path.join(__dirname, 'child.js'), 'io', list]);
    cells.bytesRead = result.error ? table.failed(result) :
      `${table.kibibytes(result.readTags)} · ${table.kibibytes(result.readCover)}`;
  } else {
    cells.bytesRead = readSupport;
  }
  if (ctx.helpers.taglib) {
    const result = medianOfRounds(await repeat(READ_ROUNDS,
      () => runJson(ctx.helpers.taglib, ['read', list, String(minSeconds)])));
    cells.taglibRead = result.failures && !result.crashed ? table.unsupportedBy('TagLib') : cellFor(result);
    cells.taglibReadRate = result.failures ? null : rate(result);
  } else {
    cells.taglibRead = ctx.helpers.taglibWhy;
  }
  if (!ctx.mutagenWhy) {
    const result = await runJson(PYTHON, [path.join(__dirname, 'mutagen_bench.py'), 'read', type, list,
      String(minSeconds)]);
    cells.mutagenRead = result.failures && !result.crashed ? table.unsupportedBy('mutagen') : cellFor(result);
  } else {
    cells.mutagenRead = ctx.mutagenWhy;
  }
  if (ctx.mm) {
    const parse = (f) => ctx.mm.parseFile(f);
    const support = await probe(parse, files[0]).then(() => null, table.unsupported);
    if (support) {
      cells.mm1 = cells.mm16 = support;
    } else {
      cells.mm1 = cellFor(await timeCalls(files, 1, parse, minSeconds));
      cells.mm16 = cellFor(await timeCalls(files, 16, parse, minSeconds));
    }
  } else {
    cells.mm1 = cells.mm16 = 'music-metadata not installed';
  }
  cells.readFloor = cellFor(await runJson(ctx.helpers.floor, ['read', list, String(minSeconds)]));
  cells.read1Ratio = table.ratio(cells.tw1Rate, cells.taglibReadRate);
  cells.read16Ratio = table.ratio(cells.tw16Rate, cells.taglibReadRate);

  // Writes of three fields. Every writer gets the same files in every round:
  // fresh copies of the first --write-files of the type, flushed to disk, and
  // before them a few other fresh copies to write untimed (a warm-up, in the
  // same process as the timed writes). The rounds go over every writer in
  // turn; each cell is the median of its rounds' files/s.
  const writeFiles = files.slice(0, Math.min(files.length, ctx.options.writeFiles));
  const warmFiles = files.slice(-Math.min(files.length, WARM_UP_WRITES));
  const warmDir = path.join(ctx.dir, 'warm-up');
  const writeSupport = await (async () => {
    const [copy] = await freshCopies(files.slice(0, 1), scratch);
    return tw.writeTags(copy, threeFields(0)).then(() => null, table.unsupported);
  })();
  const notDurable = { durable: false };
  const ours = (inFlight, fields, options) => async () => {
    const warm = await freshCopies(warmFiles, warmDir);
    const copies = await freshCopies(writeFiles, scratch);
    await timeCalls(warm, inFlight, (f, i) => tw.writeTags(f, fields(i), options).catch(() => {}));
    return timeCalls(copies, inFlight, (f, i) => tw.writeTags(f, fields(i), options));
  };
  const helper = (cmd, args) => async () => {
    const warm = await freshCopies(warmFiles, warmDir);
    const copies = await freshCopies(writeFiles, scratch);
    return runJson(cmd, args(writeList(lists, `${type}-copies`, copies), writeList(lists, `${type}-warm-up`, warm)));
  };
  // Each peer as it comes (no sync: a crash may lose the write or, as both
  // write in place, damage the file) and followed by an fsync of the file.
  const writers = {};
  if (!writeSupport) {
    Object.assign(writers, {
      write1: ours(1, threeFields),
      write8: ours(8, threeFields),
      writeFast1: ours(1, threeFields, notDurable),
      writeFast8: ours(8, threeFields, notDurable),
      writeMoves: ours(1, movingFields),
    });
  }
  if (ctx.helpers.taglib) {
    for (const [key, mode] of [['taglibWrite', 'write'], ['taglibWriteSync', 'write-sync']])
      writers[key] = helper(ctx.helpers.taglib, (list, warm) => [mode, list, 'Bench title', warm]);
  }
  if (!ctx.mutagenWhy) {
    for (const [key, mode] of [['mutagenWrite', 'write'], ['mutagenWriteSync', 'write-sync']]) {
      writers[key] = helper(PYTHON,
        (list, warm) => [path.join(__dirname, 'mutagen_bench.py'), mode, type, list, 'Bench title', warm]);
    }
  }
  writers.writeFloor = helper(ctx.helpers.floor, (list, warm) => ['rewrite', list, warm]);
  const rounds = Object.fromEntries(Object.keys(writers).map((key) => [key, []]));
  for (let round = 0; round < ctx.options.writeRounds; round++) {
    for (const [key, time] of Object.entries(writers)) {
      rounds[key].push(await time());
      syncFileSystem(scratch);
    }
  }
  const results = Object.fromEntries(Object.entries(rounds).map(([key, r]) => [key, medianOfRounds(r)]));
  if (writeSupport) {
    cells.write1 = cells.write8 = cells.writeFast1 = cells.writeFast8 = cells.writeMoves = writeSupport;
  } else {
    for (const key of ['write1', 'write8', 'writeFast1', 'writeFast8', 'writeMoves']) cells[key] = cellFor(results[key]);
  }
  const peerCell = (who, result) =>
    result.failures === result.files && !result.crashed ? table.unsupportedBy(who) : cellFor(result);
  if (ctx.helpers.taglib) {
    cells.taglibWrite = peerCell('TagLib', results.taglibWrite);
    cells.taglibWriteSync = peerCell('TagLib', results.taglibWriteSync);
  } else {
    cells.taglibWrite = cells.taglibWriteSync = ctx.helpers.taglibWhy;
  }
  if (!ctx.mutagenWhy) {
    cells.mutagenWrite = peerCell('mutagen', results.mutagenWrite);
    cells.mutagenWriteSync = peerCell('mutagen', results.mutagenWriteSync);
  } else {
    cells.mutagenWrite = cells.mutagenWriteSync = ctx.mutagenWhy;
  }
  cells.writeFloor = cellFor(results.writeFloor);
  const clean = (r) => (r && !r.crashed && r.failures === 0 ? rate(r) : null);
  cells.write1Ratio = table.ratio(clean(results.write1), clean(results.mutagenWriteSync));
  cells.write8Ratio = table.ratio(clean(results.write8), clean(results.taglibWrite));
  cells.fast1Ratio = table.ratio(clean(results.writeFast1), clean(results.mutagenWrite));
  cells.fast8Ratio = table.ratio(clean(results.writeFast8), clean(results.taglibWrite));
  // Time per file against the floor's: the inverse of the files/s ratio.
  cells.movesRatio = table.ratio(clean(results.writeFloor), clean(results.writeMoves));
  fs.rmSync(warmDir, { recursive: true, force: true });
  fs.rmSync(scratch, { recursive: true, force: true });
  return cells;
}

// ---------------------------------------------------------------- large files

async function benchBig(ctx, type, big) {
  const cells = { bigSize: table.megabytes(big.bytes) };
  const scratch = path.join(ctx.dir, 'big-scratch');
  const child = path.join(__dirname, 'child.js');
  for (const [key, op] of [['bigFits', 'write-fits'], ['bigMoves', 'write-moves'], ['bigClear', 'clear'],
    ['bigBuffer', 'write-to-buffer']]) {
    const [copy] = await freshCopies([big.file], scratch);
    const result = await runJson(process.execPath, ['--expose-gc', child, 'memory', op, copy]);
    if (result.crashed) cells[key] = table.failed(result);
    else cells[key] = result.error ? table.unsupported(result) : table.peak(result);
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  fs.rmSync(big.file, { force: true });
  return cells;
}

// ---------------------------------------------------------------- process-wide

// Both round trips in alternating rounds, so that a busy moment of the
// machine falls on both; each is the median of its rounds.
async function roundTrips(ctx, anyFile) {
  const tiny = Buffer.alloc(10);
  const calls = {
    failFast: () => tw.readTagsFromBuffer(tiny).then(() => {}, () => {}),
    stat: () => fs.promises.stat(anyFile),
  };
  const rounds = { failFast: [], stat: [] };
  for (const fn of Object.values(calls)) await timeCalls([0], 1, fn, 0.2);
  for (let round = 0; round < 7; round++) {
    for (const [name, fn] of Object.entries(calls)) {
      const result = await timeCalls([0], 1, fn, ctx.options.minSeconds / 5);
      rounds[name].push(result.seconds / result.files);
    }
  }
  const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
  return { failFast: table.microseconds(median(rounds.failFast)), stat: table.microseconds(median(rounds.stat)) };
}

function allowedProcessors() {
  const status = fs.readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(.+)$/m);
  const ids = [];
  for (const part of (status ? status[1] : `0-${os.cpus().length - 1}`).split(',')) {
    const [from, to] = part.split('-').map(Number);
    for (let id = from; id <= (to ?? from); id++) ids.push(id);
  }
  return ids;
}

async function scaling(ctx, files) {
  if (!haveTool('taskset')) return { rates: 'taskset not installed', gains: '' };
  if (await probe((f) => tw.readTags(f), files[0]).then(() => false, () => true)) {
    return { rates: 'unsupported', gains: '' };
  }
  const ids = allowedProcessors();
  const steps = [];
  for (let n = 1; n < ids.length; n *= 2) steps.push(n);
  steps.push(ids.length);
  const list = writeList(path.join(ctx.dir, 'lists'), 'scale', files);
  const rates = [];
  for (const n of steps) {
    const result = await runJson('taskset', ['-c', ids.slice(0, n).join(','), process.execPath,
      path.join(__dirname, 'child.js'), 'scale', list, String(Math.max(1, ctx.options.minSeconds * 2)), '64']);
    rates.push(result.error ? NaN : rate(result));
  }
  const one = rates[0];
  return {
    steps,
    rates: rates.map((r, i) => `${steps[i]}: ${table.count(r)}`).join(' · '),
    gains: rates.slice(1).map((r, i) => `${steps[i + 1]}: ${((r - one) / ((steps[i + 1] - 1) * one)).toFixed(2)}`)
      .join(' · '),
  };
}

// ---------------------------------------------------------------- main

async function main() {
  const options = parseOptions(process.argv.slice(2));
  const dir = options.dir ? fs.mkdtempSync(path.join(options.dir, 'tagweave-bench-'))
    : fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-bench-'));
  const started = Date.now();
  log(`corpus and helpers in ${dir}`);
  try {
    const [helpers, corpus, mm] = await Promise.all([
      compileHelpers(dir),
      buildCorpus({ dir, types: options.types, counts: options.counts, bigTypes: options.bigTypes,
        bigBytes: options.bigBytes, log }),
      loadMusicMetadata(),
    ]);
    const mutagen = mutagenVersion();
    const ctx = { dir, options, helpers, mm, mutagenWhy: mutagen ? null : 'mutagen not installed' };
    const columns = {};
    for (const type of options.types) {
      const entry = corpus.types[type];
      if (entry.skipped) {
        columns[type] = { files: entry.skipped };
        continue;
      }
      log(`${type}: ${entry.files.length} files`);
      columns[type] = {
        files: `${entry.files.length} × ${table.megabytes(entry.bytes)}`,
        ...(await benchType(ctx, type, entry)),
      };
      const big = await entry.big;
      if (big?.file) {
        log(`${type}: large file`);
        Object.assign(columns[type], await benchBig(ctx, type, big));
      } else if (big?.skipped) {
        columns[type].bigSize = big.skipped;
      }
    }
    const first = options.types.find((t) => corpus.types[t].files.length > 0);
    let processWide = null;
    if (first) {
      log('round trips and processor scaling');
      processWide = { type: first, ...(await roundTrips(ctx, corpus.types[first].files[0])) };
      if (options.scale) Object.assign(processWide, await scaling(ctx, corpus.types[first].files));
    }
    const header = `tagweave ${require('../package.json').version}, Node ${process.version}, ` +
      `${os.availableParallelism?.() ?? os.cpus().length} processors (${os.cpus()[0]?.model ?? 'unknown'}), ` +
      `${new Date().toISOString().slice(0, 10)}, ${((Date.now() - started) / 1000).toFixed(0)} s; ` +
      `TagLib ${helpers.taglibVersion ?? '-'}, mutagen ${mutagen ?? '-'}, ` +
      `music-metadata ${(mm && musicMetadataVersion()) ?? '-'}; readTags and TagLib's reads: medians of ` +
      `${READ_ROUNDS} timings of ${options.minSeconds} s; writes: medians of ${options.writeRounds} rounds ` +
      `of up to ${options.writeFiles} fresh copies a writer, after ${WARM_UP_WRITES} untimed`;
    process.stdout.write(table.render({ header, types: options.types, columns, processWide,
      coverBytes: corpus.coverBytes }));
  } finally {
    if (options.keep) log(`kept ${dir}`);
    else fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
