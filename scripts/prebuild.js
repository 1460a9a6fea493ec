#!/usr/bin/env node
// Run by `npm pack` and `npm publish` (prepack): builds the prebuilt binary
// shipped in the package, prebuilds/linux-x64/tagweave.napi8.glibc.node, with
// the C++ runtime and zlib linked in, in build-prebuild/. `npm pack` removes
// it again afterwards (postpack, `--clean`), so a clone keeps loading its own
// build. Elsewhere than on linux-x64 with glibc it builds nothing.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { root, buildAddon, runMain } = require('./toolchain.js');

const prebuildDir = path.join(root, 'prebuilds');
const napiVersion = 8; // NAPI_VERSION in CMakeLists.txt

runMain(() => {
  fs.rmSync(prebuildDir, { recursive: true, force: true });
  if (process.argv.includes('--clean')) return;
  if (process.platform !== 'linux' || process.arch !== 'x64' || fs.existsSync('/etc/alpine-release')) {
    process.stderr.write('tagweave: prebuilt binaries are made on linux-x64 with glibc only; the package will build from source\n');
    return;
  }
  const built = buildAddon(path.join(root, 'build-prebuild'),
    ['-DTW_WERROR=ON', '-DTW_TESTS=OFF', '-DTW_FUZZ=OFF', '-DTW_ADDON=ON', '-DTW_PORTABLE=ON'], ['tagweave']);
  const target = path.join(prebuildDir, 'linux-x64', `tagweave.napi${napiVersion}.glibc.node`);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.copyFileSync(built, target);
});
