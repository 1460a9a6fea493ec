#!/usr/bin/env node
// Prints the highest GLIBC symbol version each Linux binary in prebuilds/
// (or each file named) needs, from its dynamic symbol table (objdump -T), and
// fails when one needs more than GLIBC_2.28, the oldest glibc that Node.js 18
// and later run on.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const ceiling = [2, 28];
const root = path.resolve(__dirname, '..');

/** The objdump that reads this binary: the host's, else the AArch64 cross one. */
function objdumpT(file) {
  for (const tool of ['objdump', 'aarch64-linux-gnu-objdump']) {
    const result = spawnSync(tool, ['-T', file], { encoding: 'utf8' });
    if (!result.error && result.status === 0) return result.stdout;
  }
  throw new Error(`no objdump reads ${file} (apt-get install binutils binutils-aarch64-linux-gnu)`);
}

const parse = (v) => v.split('.').map(Number);
function compare(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const d = (a[i] || 0) - (b[i] || 0);
    if (d !== 0) return d;
  }
  return 0;
}

/** The highest GLIBC_x.y a binary needs and the symbols that need it. */
function highestGlibc(file) {
  let best = [0];
  let symbols = [];
  for (const line of objdumpT(file).split('\n')) {
    const m = /\*UND\*\s+\S+\s+\(?GLIBC_([\d.]+)\)?\s+(\S+)/.exec(line);
    if (!m) continue;
    const version = parse(m[1]);
    const c = compare(version, best);
    if (c > 0) {
      best = version;
      symbols = [m[2]];
    } else if (c === 0) {
      symbols.push(m[2]);
    }
  }
  return { version: best, symbols };
}

function linuxBinaries() {
  const dir = path.join(root, 'prebuilds');
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter((d) => d.startsWith('linux-'))
    .flatMap((d) => fs.readdirSync(path.join(dir, d)).filter((f) => f.endsWith('.node')).map((f) => path.join(dir, d, f)));
}

const files = process.argv.slice(2).length > 0 ? process.argv.slice(2) : linuxBinaries();
if (files.length === 0) {
  console.error('platform-glibc: no Linux binary in prebuilds/ (run node scripts/prebuild.js first)');
  process.exit(1);
}
let failed = false;
for (const file of files) {
  const { version, symbols } = highestGlibc(file);
  const over = compare(version, ceiling) > 0;
  failed ||= over;
  console.log(`${path.relative(root, file)}: GLIBC_${version.join('.')} (${symbols.slice(0, 6).join(', ')})`
    + (over ? ` is above GLIBC_${ceiling.join('.')}` : ''));
}
process.exitCode = failed ? 1 : 0;
