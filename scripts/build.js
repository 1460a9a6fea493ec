#!/usr/bin/env node
// Builds the addon with CMake. Node-API headers come from the node-api-headers
// package, so nothing is downloaded. Extra CMake flags may follow on the
// command line (scripts/test.js passes -DTW_TESTS=ON).
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.TAGWEAVE_BUILD_DIR || path.join(root, 'build');
const include = require('node-api-headers').include_dir;
const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));

function run(args) {
  execFileSync('cmake', args, { stdio: 'inherit', cwd: root });
}

run(['-S', root, '-B', buildDir, `-DNODE_API_INCLUDE=${include}`, '-DCMAKE_BUILD_TYPE=Release',
  ...process.argv.slice(2)]);
run(['--build', buildDir, '-j', jobs]);
