'use strict';
// Load: many calls of all ten functions at once over real files of every
// type; a long loop whose memory stays flat; worker threads that load the
// addon at the same moment and are terminated with calls in flight.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { tempDir } = require('./helpers/fixtures');
const { audioFixtures, names, pathWrites, describeCalls, prepare, settled } = require('./helpers/mixed-calls');

const MiB = 1 << 20;

function runNode(args, timeout) {
  const child = spawnSync(process.execPath, args, { encoding: 'utf8', timeout, maxBuffer: 16 * MiB });
  return { status: child.status, signal: child.signal, stdout: child.stdout.trim(), stderr: child.stderr };
}

test('10,000 mixed calls of all ten functions at once settle as the same calls one by one', async (t) => {
  const calls = describeCalls(10_000, { pathWriteEvery: 4 });
  const together = prepare(tw, calls, fs.mkdtempSync(path.join(tempDir(t), 'together-')));
  const oneByOne = prepare(tw, calls, fs.mkdtempSync(path.join(tempDir(t), 'one-by-one-')));

  const atOnce = await Promise.all(together.map((call) => settled(call())));
  const alone = [];
  for (const call of oneByOne) alone.push(await settled(call()));

  const seen = new Set();
  for (let i = 0; i < calls.length; i++) {
    const { name, fixture, kind } = calls[i];
    const label = `call ${i}: ${name} on ${kind === 'bad' ? 'bad input' : fixture}`;
    assert.deepEqual(atOnce[i], alone[i], label);
    if (pathWrites.has(name) && kind === 'audio') {
      assert.ok(fs.readFileSync(together[i].file).equals(fs.readFileSync(oneByOne[i].file)), label);
    }
    seen.add(`${name} ${'value' in alone[i] ? 'resolves' : 'rejects'}`);
  }
  // The mix is worth its size: every function both resolves and rejects, on every fixture.
  for (const name of names) {
    assert.ok(seen.has(`${name} resolves`) && seen.has(`${name} rejects`), name);
  }
  assert.equal(new Set(calls.filter((c) => c.kind === 'audio').map((c) => c.fixture)).size, audioFixtures.length);
});

test('a 100,000-call loop of buffer and path calls keeps its memory flat after warm-up', () => {
  // In a child of its own, so that nothing else in this process moves its RSS.
  const child = runNode(['--expose-gc', path.join(__dirname, 'helpers', 'rss-loop-child.js'), '100000'], 180_000);
  assert.equal(child.signal, null, child.stderr);
  assert.equal(child.status, 0, child.stderr);
  const { samples, failures } = JSON.parse(child.stdout);
  assert.deepEqual(failures, []);
  const at = (n) => samples.find((s) => s.calls === n).rss;
  const growth = at(100_000) - at(20_000);
  assert.ok(growth < 32 * MiB, `RSS grew ${(growth / MiB).toFixed(1)} MiB from call 20,000 to call 100,000: ${
    samples.map((s) => `${s.calls}: ${(s.rss / MiB).toFixed(1)}`).join(', ')} MiB`);
});

test('worker threads load the addon at the same moment, are terminated mid-call, and the process exits on its own', () => {
  for (let run = 0; run < 3; run++) {
    const child = runNode([path.join(__dirname, 'helpers', 'worker-storm-child.js'), '8'], 60_000);
    assert.equal(child.signal, null, `run ${run}: the process did not exit on its own\n${child.stderr}`);
    assert.equal(child.status, 0, `run ${run}: ${child.stderr}`);
    const report = JSON.parse(child.stdout);
    assert.equal(report.loaded, 8, `run ${run}`);
    assert.ok(report.inFlight > 0, `run ${run}: no worker had a call in flight when terminated`);
    assert.deepEqual(report.mainMismatches, [], `run ${run}`);
  }
});
