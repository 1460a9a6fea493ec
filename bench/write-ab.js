'use strict';
// Durable writeTags of two builds side by side with mutagen then fsync and
// TagLib (no sync), in alternating rounds on fresh synced copies of the same
// files, so that a change in the machine's load between two runs does not
// pass for a change of speed:
//   node bench/write-ab.js OTHER_ADDON [--types=mp3,flac,m4a] [--files=20]
//                          [--rounds=7] [--not-durable] [--dir=PATH]
// OTHER_ADDON is the tagweave.node to compare with (a build of main, say);
// "this" is the build the package loads. Each round writes three fields
// (bench/fields.js) into fresh copies with each writer in turn: OTHER and
// this build at 1 and at 8 calls in flight, mutagen then an fsync of each
// file, TagLib without a sync (bench/mutagen_bench.py, bench/taglib_bench.cpp);
// every writer's copies are synced to the disk before and after it runs.
// Each helper process first writes four other fresh copies untimed, as the
// builds are warm from round 0, which is not counted.
// With --not-durable both builds write with `{ durable: false }` and mutagen
// saves without the fsync, the peers that promise as little. The
// table gives the median over the rounds of each writer's files/s and of the
// ratios measured within one round.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildCorpus, PYTHON } = require('./corpus');
const { threeFields } = require('./fields');
const { run, runJson } = require('./tools');

// Copies each helper process writes untimed before its timed ones.
const WARM_UP_WRITES = 4;

function parseOptions(argv) {
  const flags = Object.fromEntries(argv.filter((a) => a.startsWith('--')).map((a) => {
    const [key, value] = a.slice(2).split('=');
    return [key, value ?? true];
  }));
  const other = argv.find((a) => !a.startsWith('--'));
  if (!other) throw new Error('usage: node bench/write-ab.js OTHER_ADDON [--types=mp3,flac,m4a] [--files=20] ...');
  return {
    other: path.resolve(other),
    types: String(flags.types ?? 'mp3,flac,m4a').split(','),
    files: Number(flags.files ?? 20),
    rounds: Number(flags.rounds ?? 7),
    durable: !flags['not-durable'],
    dir: flags.dir,
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// Fresh copies of `files` in `dir`, on the disk before a writer starts.
function freshCopies(files, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const copies = files.map((f) => path.join(dir, path.basename(f)));
  files.forEach((f, i) => fs.copyFileSync(f, copies[i]));
  execFileSync('sync', ['-f', dir]);
  return copies;
}

async function timeWrites(tw, copies, inFlight, writeOptions) {
  let next = 0;
  const start = performance.now();
  async function lane() {
    while (next < copies.length) {
      const i = next++;
      await tw.writeTags(copies[i], threeFields(i), writeOptions);
    }
  }
  await Promise.all(Array.from({ length: inFlight }, lane));
  return copies.length / ((performance.now() - start) / 1000);
}

async function main() {
  const options = parseOptions(process.argv.slice(2));
  const builds = { other: require(options.other), this: require('..') };
  const dir = fs.mkdtempSync(path.join(options.dir ?? os.tmpdir(), 'tagweave-write-ab-'));
  try {
    const taglib = path.join(dir, 'taglib_bench');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' }).trim().split(/\s+/);
    await run('g++', ['-O2', '-std=c++20', path.join(__dirname, 'taglib_bench.cpp'), '-o', taglib, ...flags]);
    const counts = Object.fromEntries(options.types.map((t) => [t, options.files + WARM_UP_WRITES]));
    const corpus = await buildCorpus({ dir, types: options.types, counts, bigTypes: [], bigBytes: 0, log: () => {} });
    const scratch = path.join(dir, 'copies');
    const rows = [];
    for (const type of options.types) {
      const all = corpus.types[type].files;
      if (!all?.length) continue;
      const files = all.slice(0, options.files);
      const warmUpList = () => {
        const list = path.join(dir, 'warm-up.list');
        fs.writeFileSync(list, `${freshCopies(all.slice(options.files), path.join(dir, 'warm-up')).join('\n')}\n`);
        return list;
      };
      const writeOptions = options.durable ? undefined : { durable: false };
      const mutagenMode = options.durable ? 'write-sync' : 'write';
      const writers = {
        other1: (c) => timeWrites(builds.other, c, 1, writeOptions),
        this1: (c) => timeWrites(builds.this, c, 1, writeOptions),
        other8: (c) => timeWrites(builds.other, c, 8, writeOptions),
        this8: (c) => timeWrites(builds.this, c, 8, writeOptions),
        mutagenPeer: async (c) => {
          const list = path.join(dir, 'copies.list');
          fs.writeFileSync(list, `${c.join('\n')}\n`);
          const r = await runJson(PYTHON, [path.join(__dirname, 'mutagen_bench.py'), mutagenMode, type, list, 'Bench',
            warmUpList()]);
          return r.files / r.seconds;
        },
        taglib: async (c) => {
          const list = path.join(dir, 'copies.list');
          fs.writeFileSync(list, `${c.join('\n')}\n`);
          const r = await runJson(taglib, ['write', list, 'Bench', warmUpList()]);
          return r.files / r.seconds;
        },
      };
      const rates = Object.fromEntries(Object.keys(writers).map((k) => [k, []]));
      for (let round = 0; round <= options.rounds; round++) {
        for (const [name, write] of Object.entries(writers)) {
          const rate = await write(freshCopies(files, scratch));
          execFileSync('sync', ['-f', scratch]);
          if (round > 0) rates[name].push(rate);  // round 0 warms up
        }
      }
      const ratio = (a, b) => median(rates[a].map((v, i) => v / rates[b][i])).toFixed(2);
      const m = Object.fromEntries(Object.entries(rates).map(([k, v]) => [k, Math.round(median(v))]));
      rows.push(`| ${type} | ${m.other1} | ${m.this1} | ${m.other8} | ${m.this8} | ${m.mutagenPeer} | ${m.taglib} | ` +
        `${ratio('other1', 'mutagenPeer')} | ${ratio('this1', 'mutagenPeer')} | ${ratio('other8', 'taglib')} | ` +
        `${ratio('this8', 'taglib')} | ${ratio('this1', 'other1')} | ${ratio('this8', 'other8')} |`);
    }
    const mutagen = options.durable ? 'mutagen+fsync' : 'mutagen';
    process.stdout.write(`${options.durable ? 'durable' : '{ durable: false }'}; ` +
      `${options.rounds} rounds; medians; ${options.files} files a type; ` +
      `${os.availableParallelism?.() ?? os.cpus().length} processors, load average ` +
      `${os.loadavg()[0].toFixed(1)} at the end\n\n` +
      `| type | other, 1 | this, 1 | other, 8 | this, 8 | ${mutagen} | TagLib | other 1 ÷ ${mutagen} | ` +
      `this 1 ÷ ${mutagen} | other 8 ÷ TagLib | this 8 ÷ TagLib | this ÷ other, 1 | this ÷ other, 8 |\n` +
      '| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n' +
      `${rows.join('\n')}\n`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
