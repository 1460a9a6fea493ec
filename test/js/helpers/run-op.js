'use strict';
// Starts op-child.js for one path operation, optionally under a file-size
// limit or as an unprivileged user, and returns how the operation settled.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const CHILD = path.join(__dirname, 'op-child.js');
/** The user id of "nobody", used to make permission bits count when we run as root. */
const NOBODY = 65534;
const isRoot = typeof process.geteuid === 'function' && process.geteuid() === 0;

/**
 * Runs `op` (writeTags, clearTags or writeCoverImageToFile) on `file` in a
 * child process. `fsizeBlocks`: RLIMIT_FSIZE in 1024-byte blocks, with
 * SIGXFSZ ignored so that a write past it fails with EFBIG instead of killing
 * the child; `asNobody`: run as uid/gid 65534 (needs root).
 * Returns `{ ok: true }` or `{ ok: false, message, code }`.
 */
function runOp(op, file, { image, fsizeBlocks, asNobody } = {}) {
  const args = [CHILD, op, file];
  if (image) args.push(image);
  let cmd = process.execPath;
  let argv = args;
  if (fsizeBlocks !== undefined) {
    // An ignored signal stays ignored across exec, so node inherits it.
    cmd = 'bash';
    argv = ['-c', `ulimit -f ${fsizeBlocks}; trap '' XFSZ; exec "$0" "$@"`, process.execPath, ...args];
  }
  const options = { encoding: 'utf8', timeout: 60_000 };
  if (asNobody) Object.assign(options, { uid: NOBODY, gid: NOBODY });
  const r = spawnSync(cmd, argv, options);
  if (r.error) throw r.error;
  const line = r.stdout.trim();
  if (r.status !== 0 || line === '') {
    throw new Error(`${op} child ended with status ${r.status}, signal ${r.signal}: ${r.stderr}`);
  }
  return JSON.parse(line);
}

/** Lets "nobody" into a folder we made (mkdtemp makes them 0700). */
function openToNobody(dir) {
  fs.chmodSync(dir, 0o755);
}

module.exports = { runOp, isRoot, NOBODY, openToNobody };
