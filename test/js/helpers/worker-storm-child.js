'use strict';
// `count` (argv[2]) worker threads wait at one barrier, load the addon at the
// same moment and keep calls of all ten functions in flight; each is
// terminated while its calls run. The main thread meanwhile runs its own
// calls and checks them against the same calls run alone before. Nothing
// calls process.exit: the process must end on its own once the main
// thread's work is done.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const { describeCalls, prepare, settled, pathWrites } = require('./mixed-calls');

const entry = path.resolve(__dirname, '..', '..', '..', 'index.js');

if (!isMainThread) {
  const gate = new Int32Array(workerData.gate);
  Atomics.wait(gate, 0, 0);
  const tw = require(entry);
  parentPort.postMessage({ loaded: true });
  const thunks = prepare(tw, describeCalls(400), workerData.dir);
  let inFlight = 0;
  const next = (i) => {
    inFlight++;
    settled(thunks[i % thunks.length]()).then(() => {
      inFlight--;
      next(i + workerData.width);
    });
  };
  for (let i = 0; i < workerData.width; i++) next(i);
  setTimeout(() => parentPort.postMessage({ inFlight }), 5 + workerData.id * 3);
} else {
  const count = Number(process.argv[2] || 8);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-storm-'));
  process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
  const gate = new Int32Array(new SharedArrayBuffer(4));
  let loaded = 0;
  let inFlight = 0;
  const workers = Array.from({ length: count }, (_, id) => new Promise((resolve, reject) => {
    const dir = fs.mkdtempSync(path.join(root, `w${id}-`));
    const worker = new Worker(__filename, { workerData: { gate: gate.buffer, dir, id, width: 24 } });
    worker.on('error', reject);
    worker.on('message', (message) => {
      if (message.loaded) loaded++;
      if ('inFlight' in message) {
        inFlight += message.inFlight;
        worker.terminate().then(resolve, reject);
      }
    });
  }));
  const tw = require(entry);
  const calls = describeCalls(600).filter((call) => !pathWrites.has(call.name));
  const thunks = prepare(tw, calls, fs.mkdtempSync(path.join(root, 'main-')));
  (async () => {
    const alone = [];
    for (const call of thunks) alone.push(await settled(call()));
    Atomics.store(gate, 0, 1);
    Atomics.notify(gate, 0);
    const mainMismatches = [];
    const rounds = (async () => {
      for (let round = 0; round < 4; round++) {
        const atOnce = await Promise.all(thunks.map((call) => settled(call())));
        atOnce.forEach((outcome, i) => {
          if (!isDeepStrictEqual(outcome, alone[i])) mainMismatches.push(`round ${round} call ${i} ${calls[i].name}`);
        });
      }
    })();
    await Promise.all([rounds, ...workers]);
    process.stdout.write(JSON.stringify({ loaded, inFlight, mainMismatches: mainMismatches.slice(0, 10) }));
  })();
}
