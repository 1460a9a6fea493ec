#!/usr/bin/env node
// Leak check: a short loop of all ten functions (test/js/helpers/leak-loop.js,
// in the main thread and two worker threads) in node under valgrind's
// memcheck. Fails on any block definitely lost and on any memory error that
// the suppressions (node's own, test/js/helpers/node-valgrind.supp) do not
// cover; prints valgrind's leak summary.
//
//   npm run leakcheck [-- ROUNDS]
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const rounds = process.argv[2] || '1';
const log = require('node:fs').mkdtempSync(path.join(require('node:os').tmpdir(), 'tagweave-leakcheck-'));
const logFile = path.join(log, 'valgrind.log');

const args = [
  '--leak-check=full',
  '--errors-for-leak-kinds=definite',
  '--show-leak-kinds=definite',
  '--error-exitcode=99',
  '--num-callers=40',
  `--suppressions=${path.join(root, 'test', 'js', 'helpers', 'node-valgrind.supp')}`,
  `--log-file=${logFile}`,
  process.execPath,
  '--expose-gc',
  path.join(root, 'test', 'js', 'helpers', 'leak-loop.js'),
  rounds,
];
const run = spawnSync('valgrind', args, { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
if (run.error) {
  console.error(`leakcheck: cannot run valgrind (${run.error.message}); install it with apt-get install valgrind`);
  process.exit(2);
}
const report = require('node:fs').readFileSync(logFile, 'utf8');
const summary = report.split('\n').filter((line) =>
  /LEAK SUMMARY|ERROR SUMMARY|^==\d+==\s+(definitely lost|indirectly lost|possibly lost|still reachable|suppressed):/.test(line));
console.log(`calls: ${run.stdout.trim()}`);
console.log(summary.join('\n'));
const lost = /definitely lost: ([\d,]+) bytes/.exec(report);
if (run.status !== 0 || !lost || lost[1] !== '0') {
  console.error(`leakcheck failed (valgrind exit ${run.status}); the full report: ${logFile}`);
  process.exit(1);
}
require('node:fs').rmSync(log, { recursive: true, force: true });
