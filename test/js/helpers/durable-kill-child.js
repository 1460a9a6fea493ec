'use strict';
// A writer with { durable: false } that gets killed: reads the file's tags
// once (which finishes or drops what the previous kill left), prints "read",
// and on a line "go" from stdin writes the kill records in turn until it is
// killed, printing "wrote N" after each write.
// Usage: node durable-kill-child.js PATH FIRST
const path = require('node:path');
const tw = require(path.join(__dirname, '..', '..', '..', 'index.js'));
const { killRecords } = require('./kill-records');

const [file, first] = process.argv.slice(2);
let turn = Number(first) % killRecords.length;

async function loop() {
  for (;;) {
    await tw.writeTags(file, killRecords[turn], { durable: false });
    process.stdout.write(`wrote ${turn}\n`);
    turn = (turn + 1) % killRecords.length;
  }
}

function fail(err) {
  process.stderr.write(`durable-kill-child: ${err.message}\n`);
  process.exit(1);
}

tw.readTags(file).then(() => {
  process.stdout.write('read\n');
  let input = '';
  process.stdin.on('data', (d) => {
    input += d;
    if (input.includes('go\n')) loop().catch(fail);
  });
  process.stdin.on('end', () => {
    if (!input.includes('go\n')) process.exit(0);
  });
}, fail);
