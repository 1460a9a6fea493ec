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
