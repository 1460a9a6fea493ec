'use strict';
// A short loop of all ten functions over every file type, for a leak
// checker (see scripts/leakcheck.js): `rounds` (argv[2]) times the mixed set
// of 240 calls, 24 at a time, in the main thread and at the same time in a
// worker thread that ends on its own and in one terminated with calls in
// flight; then a full collection when node runs with --expose-gc, so that
// every Buffer handed out is finalised before exit.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { Worker, isMainThread, workerData, parentPort } = require('node:worker_threads');

const tw = require('../../../index.js');
const { describeCalls, prepare, settled } = require('./mixed-calls');

async function loop(rounds, dir) {
  const thunks = prepare(tw, describeCalls(240), dir);
  let resolved = 0;
  let rejected = 0;
  for (let round = 0; round < rounds; round++) {
    for (let at = 0; at < thunks.length; at += 24) {
      const outcomes = await Promise.all(thunks.slice(at, at + 24).map((call) => settled(call())));
      for (const outcome of outcomes) ('value' in outcome ? resolved++ : rejected++);
    }
  }
  return { calls: resolved + rejected, resolved, rejected };
}

function inWorker(rounds, dir, terminate) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: { rounds, dir, terminate } });
    worker.once('error', reject);
    worker.once('message', (message) => {
      if (!terminate) return resolve(message);
      // Ends it with the calls of its first batch in flight.
      return worker.terminate().then(() => resolve('terminated'), reject);
    });
  });
}

if (isMainThread) {
  const rounds = Number(process.argv[2] || 2);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-leak-'));
  const dir = (name) => fs.mkdirSync(path.join(root, name)) || path.join(root, name);
  Promise.all([loop(rounds, dir('main')), inWorker(rounds, dir('ends'), false), inWorker(rounds, dir('terminated'), true)])
    .then((outcomes) => {
      if (global.gc) global.gc();
      console.log(JSON.stringify(outcomes));
    })
    .finally(() => fs.rmSync(root, { recursive: true, force: true }));
} else if (workerData.rounds) {
  // The one to terminate reports at once, the other once its loop is done.
  if (workerData.terminate) parentPort.postMessage('started');
  loop(workerData.rounds, workerData.dir).then((outcome) => parentPort.postMessage(outcome));
}
