#!/usr/bin/env node
// Runs every test: the C++ unit tests through CTest, then the JavaScript tests
// through node's test runner.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build');
const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));

function run(cmd, args, extraEnv) {
  execFileSync(cmd, args, { stdio: 'inherit', cwd: root, env: { ...process.env, ...extraEnv } });
}

try {
  run(process.execPath, [path.join(__dirname, 'build.js'), '-DTW_TESTS=ON']);
  run('ctest', ['--test-dir', buildDir, '--output-on-failure', '-j', jobs]);
  const jsDir = path.join(root, 'test', 'js');
  const files = fs.readdirSync(jsDir)
    .filter((f) => /\.test\.(c|m)?js$/.test(f))
    .sort()
    .map((f) => path.join('test', 'js', f));
  run(process.execPath, ['--test', ...files]);
} catch (err) {
  process.exitCode = typeof err.status === 'number' && err.status !== 0 ? err.status : 1;
}
