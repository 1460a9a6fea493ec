#!/usr/bin/env node
// Builds the libFuzzer targets (clang++-19, AddressSanitizer and
// UndefinedBehaviorSanitizer) in build-fuzz/ and runs them:
//
//   npm run fuzz -- TARGET|all SECONDS [--jobs N] [--seed S] [--fork F]
//   npm run fuzz -- all --ci [--jobs N]
//
// TARGET is one of mpeg, ape, flac, ogg, mp4, riff, matroska, image, journal. Each run first
// replays the committed regression inputs of fuzz/regression/TARGET, then
// fuzzes for SECONDS from a working corpus (build-fuzz/corpus/TARGET) seeded
// with the real fixtures of the family and the regression inputs, with the
// target's dictionary of identifiers (fuzz/dicts/TARGET.dict). A finding
// (crash, sanitizer report, broken property, allocation or memory over the
// limits below, an input slower than the timeout) fails the run; libFuzzer
// leaves the input in build-fuzz/findings/TARGET/. `all` runs every target,
// N at a time (default: half the processors, at most 7). --fork F runs each
// target in libFuzzer's fork mode with F child processes (long runs only: a
// child that hangs or crashes costs its job, not the run's corpus).
//
// Without --seed libFuzzer picks a new random seed each run: that is the
// long exploratory run, kept out of CI. --ci is the repeatable run CI makes:
// the fixed seed CI_SEED, a fixed number of inputs per target (CI_RUNS, about
// a minute's worth on one core here) from a fresh corpus of the seeds alone,
// so the same tree gives the same inputs in the same order on every machine,
// and a run that passed once passes again. For that libFuzzer does not reload
// its corpus folder (a reload's timing shifts the inputs), and the target runs
// with address randomisation off (setarch -R): the comparisons libFuzzer
// records for its dictionary include pointer values. CI_CAP_SECONDS only
// stops a run on a much slower machine early (a prefix of the same inputs).
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.TW_FUZZ_BUILD_DIR || path.join(root, 'build-fuzz');
const fixtures = (...names) => names.map((n) => path.join(root, 'test', 'fixtures', n));

const fuzzDir = (...names) => path.join(root, 'fuzz', ...names);

/** The seed folders of each target. */
const records = (name) => fuzzDir('seeds-record', name);
const targets = {
  mpeg: [...fixtures('mpeg', 'aac', 'id3v2', 'trueaudio'), fuzzDir('seeds'), records('mpeg')],
  ape: [...fixtures('ape', 'mpc', 'wavpack'), records('ape')],
  flac: [...fixtures('flac'), records('flac')],
  ogg: [...fixtures('ogg'), fuzzDir('seeds-ogg'), records('ogg')],
  mp4: [...fixtures('mp4'), records('mp4')],
  riff: [...fixtures('wav', 'aiff', 'dsf', 'dsdiff', 'asf'), records('riff')],
  matroska: [...fixtures('matroska'), records('matroska')],
  image: fixtures('images', 'nonaudio'),
  journal: [fuzzDir('seeds-journal')],
};

// The memory rule: an input of at most MAX_LEN bytes may not allocate 16 MiB
// at once; the whole process stays under RSS_LIMIT_MB (sanitizer shadow and
// quarantine included). One input may take at most TIMEOUT seconds.
const MAX_LEN = 65536;
const MALLOC_LIMIT_MB = 16;
const RSS_LIMIT_MB = 2048;
const TIMEOUT = 10;

// The repeatable CI run (--ci).
const CI_SEED = 20261221;
const CI_RUNS = 40000;
const CI_CAP_SECONDS = 240;

function usage(message) {
  if (message) process.stderr.write(`fuzz: ${message}\n`);
  process.stderr.write(`usage: npm run fuzz -- ${Object.keys(targets).join('|')}|all SECONDS [--jobs N] [--seed S] [--fork F]\n` +
    '       npm run fuzz -- all --ci [--jobs N]\n');
  process.exit(2);
}

function build(names) {
  const configure = ['-S', root, '-B', buildDir, '-DTW_ADDON=OFF', '-DTW_FUZZ=ON', '-DTW_SANITIZE=ON',
    '-DTW_WERROR=OFF', '-DCMAKE_BUILD_TYPE=RelWithDebInfo'];
  const env = { ...process.env, CC: process.env.FUZZ_CC || 'clang-19', CXX: process.env.FUZZ_CXX || 'clang++-19' };
  const steps = [['cmake', configure],
    ['cmake', ['--build', buildDir, '-j', String(Math.min(8, os.availableParallelism())),
      '--target', ...names.map((n) => `fuzz_${n}`)]]];
  for (const [cmd, args] of steps) {
    const r = spawnSync(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'], env });
    if (r.error || r.status !== 0) {
      process.stderr.write(`fuzz: ${cmd} ${args.join(' ')} failed (clang-19 and libclang-rt-19-dev installed?)\n`);
      process.exit(1);
    }
  }
}

function filesIn(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).map((n) => path.join(dir, n)).filter((f) => fs.statSync(f).isFile() && !f.endsWith('.md'));
}

/** Whether `setarch -R` can turn address randomisation off here. */
function fixedAddressesWork() {
  const r = spawnSync('setarch', ['-R', 'true'], { stdio: 'ignore' });
  return !r.error && r.status === 0;
}

/**
 * One target: `run.seconds` of fuzzing, or with `run.runs` that many inputs
 * (at most `run.seconds`); `run.seed` fixes libFuzzer's random seed;
 * `run.freshCorpus` starts from the seeds alone.
 */
function runTarget(name, run) {
  const binary = path.join(buildDir, `fuzz_${name}`);
  const regression = path.join(root, 'fuzz', 'regression', name);
  const corpus = path.join(buildDir, run.freshCorpus ? 'ci-corpus' : 'corpus', name);
  const findings = path.join(buildDir, 'findings', name);
  if (run.freshCorpus) fs.rmSync(corpus, { recursive: true, force: true });
  fs.mkdirSync(corpus, { recursive: true });
  fs.mkdirSync(findings, { recursive: true });
  const limits = [`-malloc_limit_mb=${MALLOC_LIMIT_MB}`, `-rss_limit_mb=${RSS_LIMIT_MB}`, `-timeout=${TIMEOUT}`];
  const env = { ...process.env, ASAN_OPTIONS: 'detect_leaks=1:allocator_may_return_null=0', UBSAN_OPTIONS: 'print_stacktrace=1' };
  return new Promise((resolve) => {
    // The regression inputs once each, then the fuzzing run.
    const replay = filesIn(regression);
    const first = replay.length
      ? spawnSync(binary, [...limits, ...replay], { env, encoding: 'utf8', maxBuffer: 64 << 20 })
      : { status: 0, stderr: '' };
    if (first.status !== 0) {
      resolve({ name, ok: false, executions: 0, log: first.stderr, what: 'a regression input fails' });
      return;
    }
    const args = [...limits, `-max_len=${MAX_LEN}`, `-max_total_time=${run.seconds}`, '-print_final_stats=1',
      `-artifact_prefix=${findings}/`, `-dict=${fuzzDir('dicts', `${name}.dict`)}`];
    // Fork mode: N child processes fuzz from the shared corpus, and a crash,
    // leak, timeout or memory finding still stops the run.
    if (run.fork) args.push(`-fork=${run.fork}`, '-ignore_crashes=0', '-ignore_timeouts=0', '-ignore_ooms=0');
    if (run.runs !== undefined) args.push(`-runs=${run.runs}`);
    if (run.seed !== undefined) args.push(`-seed=${run.seed}`);
    if (run.freshCorpus) args.push('-reload=0');
    args.push(corpus, ...targets[name].filter((d) => fs.existsSync(d)));
    if (replay.length) args.push(regression);
    const [command, commandArgs] = run.freshCorpus && fixedAddressesWork()
      ? ['setarch', ['-R', binary, ...args]]
      : [binary, args];
    const child = spawn(command, commandArgs, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    child.stderr.on('data', (d) => {
      log += d;
      if (log.length > (8 << 20)) log = log.slice(-(4 << 20));
    });
    child.on('close', (status) => {
      // The final stats, or in fork mode the last status line ("#N: cov: ...").
      const units = /stat::number_of_executed_units:\s*(\d+)/.exec(log);
      const lines = [...log.matchAll(/^#(\d+):?\s.*?cov: (\d+) ft: (\d+)/gm)];
      const last = lines.length ? lines[lines.length - 1] : null;
      const executions = Number(units ? units[1] : last ? last[1] : 0);
      const coverage = last ? `, ${last[2]} edges (cov), ${last[3]} features (ft)` : '';
      resolve({ name, ok: status === 0, executions, coverage, log, what: `fuzz_${name} exited with status ${status}` });
    });
  });
}

/** Takes `--name VALUE` out of args; undefined when it is not there. */
function option(args, name) {
  const i = args.indexOf(name);
  if (i < 0) return undefined;
  const value = args[i + 1];
  args.splice(i, 2);
  return value;
}

async function main() {
  const args = process.argv.slice(2);
  const jobsText = option(args, '--jobs');
  const jobs = jobsText === undefined ? Math.max(1, Math.min(7, Math.floor(os.availableParallelism() / 2))) : Number(jobsText);
  const seedText = option(args, '--seed');
  const forkText = option(args, '--fork');
  const ci = args.indexOf('--ci');
  if (ci >= 0) args.splice(ci, 1);
  const [which, secondsText] = args;
  if (!which) usage();
  const names = which === 'all' ? Object.keys(targets) : [which];
  if (!names.every((n) => targets[n])) usage(`unknown target ${which}`);
  const run = ci >= 0
    ? { seconds: CI_CAP_SECONDS, runs: CI_RUNS, seed: CI_SEED, freshCorpus: true }
    : {
      seconds: Number(secondsText || 60),
      seed: seedText === undefined ? undefined : Number(seedText),
      fork: forkText === undefined ? undefined : Number(forkText),
    };
  if (ci >= 0 && forkText !== undefined) usage('--fork is for long runs, not --ci');
  if (run.fork !== undefined && !(Number.isInteger(run.fork) && run.fork > 0)) usage('--fork takes a positive number of processes');
  if (!(run.seconds > 0) || !(jobs > 0)) usage('SECONDS and N must be positive numbers');
  if (run.seed !== undefined && !(Number.isInteger(run.seed) && run.seed > 0)) usage('S must be a positive integer');
  build(names);
  const results = [];
  let next = 0;
  await Promise.all(Array.from({ length: Math.min(jobs, names.length) }, async () => {
    while (next < names.length) {
      const started = Date.now();
      const r = await runTarget(names[next++], run);
      results.push(r);
      const took = ((Date.now() - started) / 1000).toFixed(0);
      const seed = run.seed === undefined ? '' : `, seed ${run.seed}`;
      process.stdout.write(`fuzz_${r.name}: ${r.ok ? 'clean' : 'FINDING'}, ${r.executions} executions in ${took} s${seed}${r.coverage}\n`);
      // The fidelity findings' summary the target prints as it ends.
      const fidelity = r.log.split('\n').filter((l) => l.startsWith('fidelity: ')).slice(-40);
      if (fidelity.length) process.stdout.write(`${fidelity.join('\n')}\n`);
      if (!r.ok) process.stdout.write(`${r.what}\n${r.log.slice(-20000)}\n`);
    }
  }));
  if (!results.every((r) => r.ok)) process.exit(1);
}

main();
