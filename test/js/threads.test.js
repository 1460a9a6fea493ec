'use strict';
// The worker pool starts on the first call, not when the addon is loaded.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const entry = path.resolve(__dirname, '..', '..', 'index.js');

test('loading the addon starts no thread; the first call starts the pool', () => {
  const script = `
    const fs = require('node:fs');
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const before = threads();
    const tw = require(${JSON.stringify(entry)});
    const loaded = threads();
    tw.readTagsFromBuffer(Buffer.from('no audio')).catch((e) => e.message).then((message) => {
      console.log(JSON.stringify({ before, loaded, called: threads(), message }));
    });`;
  const result = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  const { before, loaded, called, message } = JSON.parse(result.stdout);
  assert.equal(message, 'Failed to read audio file');
  assert.equal(loaded, before, 'require starts no thread');
  assert.ok(called > loaded, `the first call starts the pool (${loaded} threads before it, ${called} after)`);
});

test('the runtime shuts down at exit however many worker threads loaded the addon and ended', () => {
  // TAGWEAVE_TRACE_SHUTDOWN makes the shutdown write one line to stderr.
  const call = `tw.readTagsFromBuffer(Buffer.from('no audio')).catch(() => {})`;
  const script = (loadInMain, exit) => `
    const { Worker } = require('node:worker_threads');
    const inWorker = () => new Promise((resolve, reject) => {
      const body = 'const tw = require(' + ${JSON.stringify(JSON.stringify(entry))} + ');' +
        ${JSON.stringify(call)} + ".then(() => require('node:worker_threads').parentPort.postMessage('done'));";
      const worker = new Worker(body, { eval: true });
      worker.once('message', () => worker.terminate().then(resolve));
      worker.once('error', reject);
    });
    (async () => {
      ${loadInMain ? `const tw = require(${JSON.stringify(entry)}); await ${call};` : ''}
      await inWorker();
      await inWorker();
      ${exit ? 'process.exit(0);' : ''}
    })();`;
  for (const loadInMain of [false, true]) {
    for (const exit of [false, true]) {
      const label = `${loadInMain ? 'main thread and ' : ''}two workers, ${exit ? 'process.exit()' : 'the loop runs out'}`;
      const result = spawnSync(process.execPath, ['-e', script(loadInMain, exit)], {
        encoding: 'utf8',
        env: { ...process.env, TAGWEAVE_TRACE_SHUTDOWN: '1' },
      });
      assert.equal(result.status, 0, `${label}: ${result.stderr}`);
      assert.equal(result.stderr, 'tagweave: runtime shut down\n', label);
    }
  }
});
