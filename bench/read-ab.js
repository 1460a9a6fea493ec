'use strict';
// readTags of two builds side by side with TagLib, in short alternating
// slices, so that a change in the machine's load between two runs does not
// pass for a change of speed (on a shared machine the rows of two separate
// `npm run bench` runs can differ by half):
//   node bench/read-ab.js OTHER_ADDON [--types=mp3,flac] [--files=40]
//                         [--rounds=10] [--slice=0.3] [--dir=PATH]
// OTHER_ADDON is the tagweave.node to compare with (a build of main, say);
// "this" is the build the package loads. Each round times OTHER, this build
// and TagLib's FileRef (bench/taglib_bench.cpp) for --slice seconds each, at 1
// and at 16 calls in flight; the table gives the median of the rounds'
// files/s and the ratios to TagLib. The corpus is made as `npm run bench`
// makes it (bench/corpus.js) and removed afterwards.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildCorpus } = require('./corpus');
const { run } = require('./tools');

function parseOptions(argv) {
  const flags = Object.fromEntries(argv.filter((a) => a.startsWith('--')).map((a) => {
    const [key, value] = a.slice(2).split('=');
    return [key, value ?? true];
  }));
  const other = argv.find((a) => !a.startsWith('--'));
  if (!other) throw new Error('usage: node bench/read-ab.js OTHER_ADDON [--types=mp3,flac] [--files=40] ...');
  return {
    other: path.resolve(other),
    types: String(flags.types ?? 'mp3,flac').split(','),
    files: Number(flags.files ?? 40),
    rounds: Number(flags.rounds ?? 10),
    slice: Number(flags.slice ?? 0.3),
    dir: flags.dir,
  };
}

async function timeSlice(tw, files, inFlight, seconds) {
  let next = 0;
  let done = 0;
  const start = performance.now();
  const until = start + seconds * 1000;
  async function lane() {
    while (performance.now() < until) {
      await tw.readTags(files[next++ % files.length]);
      done++;
    }
  }
  await Promise.all(Array.from({ length: inFlight }, lane));
  return done / ((performance.now() - start) / 1000);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

async function main() {
  const options = parseOptions(process.argv.slice(2));
  const builds = { other: require(options.other), this: require('..') };
  const dir = fs.mkdtempSync(path.join(options.dir ?? os.tmpdir(), 'tagweave-read-ab-'));
  try {
    const taglib = path.join(dir, 'taglib_bench');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' }).trim().split(/\s+/);
    await run('g++', ['-O2', '-std=c++20', path.join(__dirname, 'taglib_bench.cpp'), '-o', taglib, ...flags]);
    const counts = Object.fromEntries(options.types.map((t) => [t, options.files]));
    const corpus = await buildCorpus({ dir, types: options.types, counts, bigTypes: [], bigBytes: 0, log: () => {} });
    const rows = [];
    for (const type of options.types) {
      const { files } = corpus.types[type];
      if (!files?.length) continue;
      const list = path.join(dir, `${type}.list`);
      fs.writeFileSync(list, `${files.join('\n')}\n`);
      for (const inFlight of [1, 16]) {
        for (const tw of Object.values(builds)) await timeSlice(tw, files, inFlight, options.slice);  // warm-up
        const rates = { other: [], this: [], taglib: [] };
        for (let round = 0; round < options.rounds; round++) {
          for (const name of ['other', 'this']) rates[name].push(await timeSlice(builds[name], files, inFlight, options.slice));
          const t = JSON.parse(execFileSync(taglib, ['read', list, String(options.slice)], { encoding: 'utf8' }));
          rates.taglib.push(t.files / t.seconds);
        }
        const m = Object.fromEntries(Object.entries(rates).map(([k, v]) => [k, median(v)]));
        rows.push(`| ${type} | ${inFlight} | ${Math.round(m.other)} | ${Math.round(m.this)} | ${Math.round(m.taglib)} | ` +
          `${(m.other / m.taglib).toFixed(2)}× | ${(m.this / m.taglib).toFixed(2)}× | ${(m.this / m.other).toFixed(2)}× |`);
      }
    }
    process.stdout.write(`${options.rounds} rounds of ${options.slice} s each; medians of files/s; ` +
      `${options.files} files a type; ${os.availableParallelism?.() ?? os.cpus().length} processors, load average ` +
      `${os.loadavg()[0].toFixed(1)} at the end\n\n` +
      '| type | in flight | other build | this build | TagLib (1 thread) | other ÷ TagLib | this ÷ TagLib | this ÷ other |\n' +
      '| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n' + `${rows.join('\n')}\n`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
