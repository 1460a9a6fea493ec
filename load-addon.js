'use strict';
// Finds and loads the native addon: a prebuilt binary shipped in the package
// for this platform, architecture and C library (prebuilds/<platform>-<arch>/
// tagweave.napi<version>[.<libc>].node: linux-x64, linux-arm64 and win32-x64,
// taken when the running Node.js has at least that Node-API version), else
// the one built from source in build/Release. The first that loads wins.
const fs = require('node:fs');
const path = require('node:path');

/** The C library of this Linux system, "glibc" or "musl"; null elsewhere. */
function libc() {
  if (process.platform !== 'linux') return null;
  return fs.existsSync('/etc/alpine-release') ? 'musl' : 'glibc';
}

/** The prebuilt binaries that fit this process, best first. */
function prebuildCandidates(root = __dirname) {
  const dir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  const napi = Number(process.versions.napi) || 0;
  const wantedLibc = libc();
  return names
    .map((name) => {
      const tags = name.split('.');
      if (tags[0] !== 'tagweave' || tags[tags.length - 1] !== 'node') return null;
      const napiTag = tags.find((t) => /^napi\d+$/.test(t));
      const libcTag = tags.find((t) => t === 'glibc' || t === 'musl') || null;
      const version = napiTag ? Number(napiTag.slice(4)) : 0;
      if (version > napi || (libcTag && wantedLibc && libcTag !== wantedLibc)) return null;
      return { file: path.join(dir, name), version };
    })
    .filter(Boolean)
    .sort((a, b) => b.version - a.version)
    .map((c) => c.file);
}

/** Every file worth trying, in order: the prebuilds, then the source build. */
function addonCandidates(root = __dirname) {
  return [...prebuildCandidates(root), path.join(root, 'build', 'Release', 'tagweave.node')];
}

/**
 * When no prebuilt binary was tried: the platforms the package has binaries
 * for, so the error says why none was taken.
 */
function shippedNote(candidates) {
  const dir = path.join(__dirname, 'prebuilds');
  if (candidates.some((file) => file.startsWith(dir))) return '';
  let shipped = [];
  try {
    shipped = fs.readdirSync(dir);
  } catch {
    return '';
  }
  return shipped.length > 0 ? ` (no prebuilt binary for this platform; the package has ${shipped.sort().join(', ')})` : '';
}

/** Loads the first candidate that loads; throws one error naming every attempt. */
function loadAddon(candidates = addonCandidates()) {
  const failures = [];
  for (const file of candidates) {
    if (!fs.existsSync(file)) {
      failures.push(`${file}: not there`);
      continue;
    }
    try {
      return require(file);
    } catch (err) {
      failures.push(`${file}: ${err.message.split('\n')[0]}`);
    }
  }
  const error = new Error(
    `tagweave: no native addon loads on ${process.platform}-${process.arch} (Node-API ${process.versions.napi}). `
    + `Tried ${failures.join('; ')}${shippedNote(candidates)}. Build it from source with \`npm rebuild tagweave\` `
    + '(it needs cmake, make, g++ 12 or later and zlib1g-dev).');
  error.code = 'MODULE_NOT_FOUND';
  throw error;
}

module.exports = { loadAddon, addonCandidates, prebuildCandidates };
