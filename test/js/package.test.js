'use strict';
// The package as a user gets it. Always: a build without the tools names what
// is missing in one paragraph. With TW_PACK_TEST=1 (.ci/run sets it): `npm
// pack`, then installs of the tarball into empty projects, from the tarball
// and the npm registry only, once with the prebuilt binary and once built from
// source, each required, imported, type-checked and used on a real file.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const packSkip = process.env.TW_PACK_TEST === '1' ? false : 'set TW_PACK_TEST=1 to pack and install the package';
const npmEnv = { ...process.env, npm_config_audit: 'false', npm_config_fund: 'false', npm_config_update_notifier: 'false' };
delete npmEnv.npm_config_build_from_source;

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', env: npmEnv, maxBuffer: 64 << 20, ...options });
  if (result.error) throw result.error;
  return result;
}

function ok(result, what) {
  assert.equal(result.status, 0, `${what} failed:\n${result.stdout}\n${result.stderr}`);
  return result;
}

function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `tagweave-${name}-`));
}

/** Files below `dir`, relative to it, sorted. */
function filesBelow(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name)))
    .sort();
}

/** A version of a dev dependency as installed here, so the installs hit npm's cache. */
function installedVersion(name) {
  return require(path.join(root, 'node_modules', name, 'package.json')).version;
}

test('a build without cmake, make or a compiler says what is missing and how to get it', () => {
  const bin = tempDir('nopath');
  try {
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    const env = { PATH: bin, HOME: os.tmpdir() };
    const script = `const t = require(${JSON.stringify(path.join(root, 'scripts', 'toolchain.js'))});
      t.runMain(() => t.buildAddon(${JSON.stringify(path.join(bin, 'build'))}, []));`;
    const result = spawnSync(path.join(bin, 'node'), ['-e', script], { env, encoding: 'utf8' });
    assert.equal(result.status, 1);
    assert.equal(result.stdout, '');
    const message = result.stderr.trim();
    assert.match(message, /^tagweave: cmake, make, a C\+\+23 compiler \(g\+\+\) are missing\. /);
    assert.match(message, /clang 14 cannot compile the C\+\+23 header <expected>/);
    assert.match(message, /apt-get install cmake g\+\+ make zlib1g-dev/);
    assert.doesNotMatch(message, /\n|\bat .*:\d+:\d+/, 'one paragraph, no stack trace');
  } finally {
    fs.rmSync(bin, { recursive: true, force: true });
  }
});

test('the packed tarball', { skip: packSkip }, async (t) => {
  const work = tempDir('pack');
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  ok(run('npm', ['pack', '--pack-destination', work], { cwd: root }), 'npm pack');
  const tarball = path.join(work, fs.readdirSync(work).find((f) => f.endsWith('.tgz')));
  const sample = path.join(root, 'test', 'fixtures', 'mpeg', 'id3v24-id3v1.mp3');

  await t.test('ships the sources a build needs, the prebuilt binary and the license, and no tests', () => {
    const listing = ok(run('tar', ['tzf', tarball]), 'tar').stdout.trim().split('\n').map((f) => f.replace(/^package\//, ''));
    for (const file of ['LICENSE', 'README.md', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'load-addon.js',
      'CMakeLists.txt', 'scripts/install.js', 'prebuilds/linux-x64/tagweave.napi8.glibc.node',
      'prebuilds/linux-arm64/tagweave.napi8.glibc.node', 'prebuilds/win32-x64/tagweave.napi8.node']) {
      assert.ok(listing.includes(file), `${file} is in the tarball`);
    }
    assert.deepEqual(listing.filter((f) => /^(test|fuzz|bench|build[^/]*)\//.test(f)), []);
    assert.ok(!fs.existsSync(path.join(root, 'prebuilds')), 'npm pack leaves no prebuilt binary in the clone');
  });

  await t.test('are-the-types-wrong and publint find nothing', () => {
    const attw = run(path.join(root, 'node_modules', '.bin', 'attw'), [tarball, '--format', 'ascii', '--no-emoji', '--no-color']);
    t.diagnostic(`attw:\n${attw.stdout.trim()}`);
    ok(attw, 'attw');
    assert.match(attw.stdout, /No problems found/);
    const publint = ok(run(path.join(root, 'node_modules', '.bin', 'publint'), ['run', tarball, '--strict']), 'publint');
    t.diagnostic(`publint:\n${publint.stdout.trim()}`);
    assert.match(publint.stdout, /All good!/);
  });

  /** An empty project with the tarball (and the given registry packages) installed. */
  function project(name, extra, installEnv = {}) {
    const dir = path.join(work, name);
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
    const started = process.hrtime.bigint();
    ok(run('npm', ['install', tarball, ...extra], { cwd: dir, env: { ...npmEnv, ...installEnv } }), `npm install in ${name}`);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    return { dir, seconds, pkg: path.join(dir, 'node_modules', 'tagweave') };
  }

  /** Writes, reads back and clears a copy of the sample through the CommonJS and the ESM entry. */
  function useIt(dir) {
    fs.copyFileSync(sample, path.join(dir, 'song.mp3'));
    fs.writeFileSync(path.join(dir, 'use.cjs'), `
      const tw = require('tagweave');
      (async () => {
        await tw.writeTags('song.mp3', { title: 'Packed', artists: ['A', 'B'], track: { no: 2, of: 9 } });
        const tags = await tw.readTags('song.mp3');
        const loaded = Object.keys(require.cache).filter((k) => k.endsWith('.node'));
        console.log(JSON.stringify({ keys: Object.keys(tw), title: tags.title, artists: tags.artists, track: tags.track, loaded }));
      })();`);
    fs.writeFileSync(path.join(dir, 'use.mjs'), `
      import { readTags, clearTagsToBuffer, readTagsFromBuffer } from 'tagweave';
      import * as tw from 'tagweave';
      import { readFileSync } from 'node:fs';
      const cleared = await clearTagsToBuffer(readFileSync('song.mp3'));
      console.log(JSON.stringify({ title: (await readTags('song.mp3')).title, cleared: await readTagsFromBuffer(cleared),
        names: Object.keys(tw).length }));`);
    const cjs = JSON.parse(ok(run(process.execPath, ['use.cjs'], { cwd: dir }), 'use.cjs').stdout);
    // The ten functions and the four of the whole tag.
    assert.equal(cjs.keys.length, 14);
    assert.equal(cjs.title, 'Packed');
    assert.deepEqual(cjs.artists, ['A', 'B']);
    assert.deepEqual(cjs.track, { no: 2, of: 9 });
    const esm = JSON.parse(ok(run(process.execPath, ['use.mjs'], { cwd: dir }), 'use.mjs').stdout);
    assert.deepEqual(esm, { title: 'Packed', cleared: {}, names: 14 });
    const shown = ok(run(path.join(dir, 'node_modules', '.bin', 'tagweave'), ['show', '--json', 'song.mp3'], { cwd: dir }), 'tagweave');
    assert.equal(JSON.parse(shown.stdout).tags.title, 'Packed', 'the command line runs from the installed package');
    return cjs.loaded;
  }

  await t.test('installs with the prebuilt binary, compiling nothing', () => {
    const { dir, seconds, pkg } = project('with-prebuild',
      [`typescript@${installedVersion('typescript')}`, `@types/node@${installedVersion('@types/node')}`]);
    t.diagnostic(`npm install of the tarball (prebuilt binary, with typescript and @types/node): ${seconds.toFixed(1)} s`);
    assert.ok(!fs.existsSync(path.join(pkg, 'build')), 'no build folder: nothing was compiled');
    const loaded = useIt(dir);
    assert.deepEqual(loaded, [path.join(fs.realpathSync(pkg), 'prebuilds', 'linux-x64', 'tagweave.napi8.glibc.node')]);

    fs.mkdirSync(path.join(dir, 'types'));
    for (const file of ['usage.mts', 'usage.cts', 'tsconfig.json', 'tsconfig.commonjs.json']) {
      fs.copyFileSync(path.join(root, 'test', 'types', file), path.join(dir, 'types', file));
    }
    const tsc = path.join(dir, 'node_modules', 'typescript', 'bin', 'tsc');
    ok(run(process.execPath, [tsc, '-p', 'types/tsconfig.json'], { cwd: dir }), 'tsc (module nodenext)');
    ok(run(process.execPath, [tsc, '-p', 'types/tsconfig.commonjs.json'], { cwd: dir }), 'tsc (module commonjs)');
  });

  await t.test('builds from source on request and keeps only the addon', () => {
    const { dir, seconds, pkg } = project('from-source', [], { npm_config_build_from_source: 'true' });
    t.diagnostic(`npm install --build-from-source of the tarball: ${seconds.toFixed(1)} s`);
    assert.deepEqual(filesBelow(path.join(pkg, 'build')), [path.join('Release', 'tagweave.node')]);
    assert.ok(!fs.existsSync(path.join(pkg, 'prebuilds')), 'the prebuilt binary is dropped for the one built here');
    assert.deepEqual(useIt(dir), [path.join(fs.realpathSync(pkg), 'build', 'Release', 'tagweave.node')]);
  });
});
