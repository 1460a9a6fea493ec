'use strict';
// Runs CMake for the builds of the addon and, when a build cannot start or
// fails, tells in one paragraph what it needs instead of a stack trace.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const aptLine = 'apt-get install cmake g++ make zlib1g-dev';

/** The C++ compiler CMake will pick: $CXX, else the first of c++ and g++ on PATH. */
function compilerCommand() {
  if (process.env.CXX) return process.env.CXX.trim().split(/\s+/)[0];
  for (const name of ['c++', 'g++']) if (runs(name)) return name;
  return 'g++';
}

/** Whether `command --version` can be started and exits normally. */
function runs(command) {
  const result = spawnSync(command, ['--version'], { stdio: 'ignore' });
  return !result.error && result.status === 0;
}

/** The build tools that are not there: a subset of cmake, make, the C++ compiler. */
function missingTools() {
  const missing = [];
  if (!runs('cmake')) missing.push('cmake');
  if (!runs('make')) missing.push('make');
  const cxx = compilerCommand();
  if (!runs(cxx)) missing.push(`a C++23 compiler (${cxx})`);
  return missing;
}

/** The paragraph printed when the addon cannot be built here. */
function explain(what) {
  return [
    `tagweave: ${what}.`,
    'Building tagweave from source needs CMake 3.25 or later, make, a C++23 compiler',
    '(g++ 12 or later; clang 14 cannot compile the C++23 header <expected>) and the zlib headers.',
    `On Debian or Ubuntu: ${aptLine}`,
    'Then install again the way you did: `npm install tagweave` (or the same tarball) in a project, `npm install` in a clone.',
  ].join(' ');
}

class BuildError extends Error {}

/** Runs one command, its output shown; a BuildError when it cannot start or fails. */
function run(command, args) {
  const result = spawnSync(command, args, { stdio: 'inherit', cwd: root });
  if (result.error) throw new BuildError(explain(`could not run ${command} (${result.error.code || result.error.message})`));
  if (result.status !== 0) {
    const how = result.signal ? `was killed by ${result.signal}` : `failed with exit code ${result.status}`;
    throw new BuildError(explain(`\`${command} ${args.slice(0, 2).join(' ')}\` ${how}, see its output above; the compiler was ${compilerCommand()}`));
  }
}

/**
 * Configures `buildDir` with the given CMake flags (later flags win) and
 * builds `targets` (all by default). Node-API headers come from the
 * node-api-headers package, so nothing is downloaded. Returns the path of the
 * built tagweave.node.
 */
function buildAddon(buildDir, cmakeFlags, targets = []) {
  const missing = missingTools();
  if (missing.length > 0) throw new BuildError(explain(`${missing.join(', ')} ${missing.length > 1 ? 'are' : 'is'} missing`));
  const include = require('node-api-headers').include_dir;
  const jobs = process.env.TAGWEAVE_BUILD_JOBS
    || String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  run('cmake', ['-S', root, '-B', buildDir, `-DNODE_API_INCLUDE=${include}`, '-DCMAKE_BUILD_TYPE=Release', ...cmakeFlags]);
  run('cmake', ['--build', buildDir, ...targets.flatMap((t) => ['--target', t]), '-j', jobs]);
  return path.join(buildDir, 'Release', 'tagweave.node');
}

/** Runs `main`; a BuildError is printed as its paragraph and ends the process with 1. */
function runMain(main) {
  try {
    main();
  } catch (err) {
    if (!(err instanceof BuildError)) throw err;
    process.stderr.write(`\n${err.message}\n\n`);
    process.exitCode = 1;
  }
}

/** Whether this is a clone of the repository rather than an installed package. */
function isClone() {
  return fs.existsSync(path.join(root, 'test', 'js'));
}

module.exports = { root, buildAddon, runMain, isClone, BuildError, explain };
