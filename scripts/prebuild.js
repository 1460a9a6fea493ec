#!/usr/bin/env node
// Run by `npm pack` and `npm publish` (prepack): builds the prebuilt binaries
// shipped in the package, on a Debian machine, each in build-prebuild-<name>/:
//
//   prebuilds/linux-x64/tagweave.napi8.glibc.node    g++
//   prebuilds/linux-arm64/tagweave.napi8.glibc.node  g++-aarch64-linux-gnu
//   prebuilds/win32-x64/tagweave.napi8.node          g++-mingw-w64-x86-64-posix
//
// with the C++ runtime and zlib linked in; the Linux ones need at most
// GLIBC_2.28 (scripts/platform-glibc.js checks it). `npm pack` removes them
// again afterwards (postpack, `--clean`), so a clone keeps loading its own
// build. `--only linux-x64,win32-x64` builds a subset (so does
// TAGWEAVE_PREBUILDS); a missing cross compiler stops the build with the
// Debian packages it needs, so no tarball ships without one of the three.
// The builds run side by side.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, BuildError } = require('./toolchain.js');

const prebuildDir = path.join(root, 'prebuilds');
const napiVersion = 8; // NAPI_VERSION in CMakeLists.txt

const targets = {
  'linux-x64': {
    compiler: 'g++',
    packages: 'g++ zlib1g-dev',
    file: `tagweave.napi${napiVersion}.glibc.node`,
    flags: () => [],
  },
  'linux-arm64': {
    compiler: 'aarch64-linux-gnu-g++',
    packages: 'g++-aarch64-linux-gnu zlib1g-dev:arm64 (after dpkg --add-architecture arm64)',
    file: `tagweave.napi${napiVersion}.glibc.node`,
    flags: (buildDir) => [
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', 'linux-arm64.cmake')}`,
      `-DZLIB_INCLUDE_DIR=${zlibHeaders(buildDir, '/usr/include')}`,
    ],
    needs: ['/usr/lib/aarch64-linux-gnu/libz.a'],
  },
  'win32-x64': {
    compiler: 'x86_64-w64-mingw32-g++-posix',
    packages: 'g++-mingw-w64-x86-64-posix libz-mingw-w64-dev',
    file: `tagweave.napi${napiVersion}.node`,
    flags: (buildDir) => [
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', 'win32-x64.cmake')}`,
      `-DNODE_API_LIB=${nodeImportLibrary(buildDir)}`,
    ],
    needs: ['/usr/x86_64-w64-mingw32/lib/libz.a'],
  },
};

/** The binaries `npm pack` puts in the tarball. */
const shipped = ['linux-x64', 'linux-arm64', 'win32-x64'];

/** A folder in the build folder holding only zlib's two headers from `from`. */
function zlibHeaders(buildDir, from) {
  const dir = path.join(buildDir, 'zlib-include');
  fs.mkdirSync(dir, { recursive: true });
  for (const name of ['zlib.h', 'zconf.h']) fs.copyFileSync(path.join(from, name), path.join(dir, name));
  return dir;
}

/**
 * Makes the import library for the Node-API functions node.exe exports, from
 * node-api-headers' module definition (node_api.def lists js_native_api's
 * functions too), and returns its path.
 */
function nodeImportLibrary(buildDir) {
  const def = path.join(path.dirname(require.resolve('node-api-headers/package.json')), 'def', 'node_api.def');
  const lib = path.join(buildDir, 'libnode_api.a');
  fs.mkdirSync(buildDir, { recursive: true });
  const result = spawnSync('x86_64-w64-mingw32-dlltool', ['-d', def, '-l', lib, '-D', 'node.exe'], { encoding: 'utf8' });
  if (result.error || result.status !== 0) {
    throw new BuildError(`tagweave: x86_64-w64-mingw32-dlltool could not make ${lib}: ${result.stderr || result.error}`);
  }
  return lib;
}

function runs(command) {
  const result = spawnSync(command, ['--version'], { stdio: 'ignore' });
  return !result.error && result.status === 0;
}

/** Runs a command, its output kept and shown only when it fails. */
function run(name, command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    child.on('error', (err) => reject(new BuildError(`tagweave: ${name}: could not run ${command} (${err.code})`)));
    child.on('exit', (code) => {
      if (code === 0) resolve();
      else reject(new BuildError(`${output}\ntagweave: ${name}: \`${command} ${args.slice(0, 3).join(' ')}\` failed with ${code}`));
    });
  });
}

async function build(name, jobs) {
  const target = targets[name];
  const buildDir = path.join(root, `build-prebuild-${name}`);
  const started = Date.now();
  const include = require('node-api-headers').include_dir;
  await run(name, 'cmake', ['-S', root, '-B', buildDir, `-DNODE_API_INCLUDE=${include}`, '-DCMAKE_BUILD_TYPE=Release',
    '-DTW_WERROR=ON', '-DTW_TESTS=OFF', '-DTW_FUZZ=OFF', '-DTW_ADDON=ON', '-DTW_PORTABLE=ON', ...target.flags(buildDir)]);
  await run(name, 'cmake', ['--build', buildDir, '--target', 'tagweave', '-j', String(jobs)]);
  const file = path.join(prebuildDir, name, target.file);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(path.join(buildDir, 'Release', 'tagweave.node'), file);
  process.stderr.write(`tagweave: built ${path.relative(root, file)} (${fs.statSync(file).size} bytes) in `
    + `${((Date.now() - started) / 1000).toFixed(1)} s\n`);
}

function chosenTargets() {
  const at = process.argv.indexOf('--only');
  const list = at > 0 ? process.argv[at + 1] : process.env.TAGWEAVE_PREBUILDS;
  if (!list) return shipped;
  const names = list.split(',').map((s) => s.trim()).filter(Boolean);
  for (const n of names) if (!targets[n]) throw new BuildError(`tagweave: no prebuilt target ${n} (${Object.keys(targets).join(', ')})`);
  return names;
}

async function main() {
  fs.rmSync(prebuildDir, { recursive: true, force: true });
  if (process.argv.includes('--clean')) return;
  if (process.platform !== 'linux' || process.arch !== 'x64' || fs.existsSync('/etc/alpine-release')) {
    process.stderr.write('tagweave: prebuilt binaries are made on linux-x64 with glibc only; the package will build from source\n');
    return;
  }
  const names = chosenTargets();
  const missing = names.filter((n) => !runs(targets[n].compiler) || (targets[n].needs || []).some((f) => !fs.existsSync(f)));
  if (missing.length > 0) {
    throw new BuildError(`tagweave: the prebuilt binaries for ${missing.join(', ')} need Debian's `
      + `${missing.map((n) => targets[n].packages).join(', ')}; or build a subset with --only ${names.filter((n) => !missing.includes(n)).join(',') || 'linux-x64'}`);
  }
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  const jobs = Number(process.env.TAGWEAVE_BUILD_JOBS) || Math.max(1, Math.ceil(cores / names.length));
  await Promise.all(names.map((n) => build(n, jobs)));
}

main().catch((err) => {
  if (!(err instanceof BuildError)) throw err;
  process.stderr.write(`\n${err.message}\n\n`);
  process.exitCode = 1;
});
