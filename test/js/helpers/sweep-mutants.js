'use strict';
// The mutants of the sweep: every audio fixture cut at many lengths (dense
// over the first bytes and the last, where headers and trailing tags sit)
// and with seeded bit flips (a few bits over the head, or anywhere). The same
// list in every process.
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('./fixtures');
const { seededRandom } = require('./seeded-random');

const AUDIO_DIRS = ['mpeg', 'aac', 'ape', 'mpc', 'wavpack', 'flac', 'ogg', 'mp4', 'wav', 'aiff'];
const CUTS = 40;
const FLIPS = 60;

function audioFixtures() {
  const out = [];
  for (const dir of AUDIO_DIRS) {
    for (const name of fs.readdirSync(path.join(root, dir)).sort()) {
      if (/\.(sh|py|md)$/.test(name)) continue;
      out.push({ name: `${dir}/${name}`, bytes: fs.readFileSync(path.join(root, dir, name)) });
    }
  }
  return out;
}

function cutLengths(size) {
  const lengths = new Set([0, 1, 2, 3, 4, 8, 10, 11, 12, 32, 36]);
  const random = seededRandom(size);
  while (lengths.size < Math.min(CUTS, size)) {
    const r = random();
    // Half near the head, a quarter near the end, the rest anywhere.
    const n = r < 0.5 ? Math.floor(random() * Math.min(size, 1024))
      : r < 0.75 ? size - 1 - Math.floor(random() * Math.min(size, 512)) : Math.floor(random() * size);
    lengths.add(n);
  }
  return [...lengths].filter((n) => n < size).sort((a, b) => a - b);
}

function mutants() {
  const out = [];
  audioFixtures().forEach(({ name, bytes }, f) => {
    for (const n of cutLengths(bytes.length)) out.push({ label: `${name} cut to ${n}`, bytes: Buffer.from(bytes.subarray(0, n)) });
    for (let m = 0; m < FLIPS; m++) {
      const seed = f * 1000 + m;
      const random = seededRandom(seed);
      const copy = Buffer.from(bytes);
      const flips = 1 + Math.floor(random() * 8);
      const span = m % 2 === 0 ? Math.min(copy.length, 1024) : copy.length;
      for (let k = 0; k < flips; k++) copy[Math.floor(random() * span)] ^= 1 << Math.floor(random() * 8);
      out.push({ label: `${name} with bit flips of seed ${seed}`, bytes: copy });
    }
  });
  return out;
}

module.exports = { mutants };
