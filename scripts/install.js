#!/usr/bin/env node
// The package's install step. In a clone of the repository it is the
// developers' build in build/ (the tests stay off, whatever an earlier
// `npm test` left in the CMake cache). In an installed package it does
// nothing when a prebuilt binary loads; otherwise (or when asked to build
// from source: `npm_config_build_from_source=true npm install tagweave`, or
// `npm install --build-from-source`, which npm 11 warns about as an unknown
// option but still passes on) it builds the addon in a temporary folder
// without -Werror, keeps only build/Release/tagweave.node and removes the rest,
// the prebuilt binaries included, so that index.js loads the addon built here.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, buildAddon, runMain, isClone, BuildError, explain } = require('./toolchain.js');
const { loadAddon, prebuildCandidates } = require('../load-addon.js');

function fromSource() {
  const value = process.env.npm_config_build_from_source;
  return value !== undefined && value !== '' && value !== 'false';
}

runMain(() => {
  if (isClone()) {
    const result = spawnSync(process.execPath, [path.join(__dirname, 'build.js'), '-DTW_TESTS=OFF'], { stdio: 'inherit' });
    process.exitCode = result.status ?? 1;
    return;
  }
  if (!fromSource()) {
    const prebuilds = prebuildCandidates(root);
    try {
      if (prebuilds.length > 0) {
        loadAddon(prebuilds);
        return;
      }
    } catch (err) {
      process.stderr.write(`tagweave: the prebuilt binary does not load here, building from source (${err.message})\n`);
    }
  }
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-build-'));
  try {
    const built = buildAddon(temp, ['-DTW_WERROR=OFF', '-DTW_TESTS=OFF', '-DTW_FUZZ=OFF', '-DTW_ADDON=ON'], ['tagweave']);
    const target = path.join(root, 'build', 'Release', 'tagweave.node');
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(built, target);
    fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
  } finally {
    fs.rmSync(temp, { recursive: true, force: true });
  }
  try {
    loadAddon([path.join(root, 'build', 'Release', 'tagweave.node')]);
  } catch (err) {
    throw new BuildError(explain(`the addon was built but does not load (${err.message})`));
  }
});
