'use strict';
// Runs `count` calls (argv[2]) of the mixed set, 50 at a time, and prints the
// resident set size after every 10,000 calls (after a full collection when
// node runs with --expose-gc) and any call that settled unlike its first run.
// Path writes (one call in 40) repeat on the same files, each call on a file of its own.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const tw = require('../../../index.js');
const { describeCalls, prepare, settled } = require('./mixed-calls');

const count = Number(process.argv[2] || 100_000);
const width = 50;
const step = 10_000;

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-rss-'));
  try {
    const calls = describeCalls(1000, { pathWriteEvery: 4 });
    const thunks = prepare(tw, calls, dir);
    // What each call settles with is kind-stable (a path write resolves with
    // undefined each time; reads of shared files never change).
    const kindOf = (outcome) => ('value' in outcome ? 'resolved' : `${outcome.code} ${outcome.message}`);
    const first = [];
    const failures = [];
    const samples = [];
    for (let done = 0; done < count; done += width) {
      const batch = [];
      for (let k = done; k < Math.min(done + width, count); k++) batch.push(settled(thunks[k % thunks.length]()));
      const outcomes = await Promise.all(batch);
      outcomes.forEach((outcome, j) => {
        const i = (done + j) % thunks.length;
        const kind = kindOf(outcome);
        if (first[i] === undefined) first[i] = kind;
        else if (first[i] !== kind && failures.length < 10) failures.push({ call: done + j, first: first[i], now: kind });
      });
      const calls = done + outcomes.length;
      if (calls % step === 0) {
        if (global.gc) global.gc();
        samples.push({ calls, rss: process.memoryUsage.rss() });
      }
    }
    process.stdout.write(JSON.stringify({ samples, failures }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();
