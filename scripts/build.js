#!/usr/bin/env node
// The developers' build: configures and builds everything in build/ (or
// $TAGWEAVE_BUILD_DIR) with warnings as errors. Extra CMake flags may follow
// on the command line (scripts/test.js passes -DTW_TESTS=ON). A prebuilt
// binary left by `npm pack` is removed first, so index.js loads this build.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { root, buildAddon, runMain } = require('./toolchain.js');

runMain(() => {
  const buildDir = process.env.TAGWEAVE_BUILD_DIR || path.join(root, 'build');
  fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
  buildAddon(buildDir, ['-DTW_WERROR=ON', ...process.argv.slice(2)]);
});
