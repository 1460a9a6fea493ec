'use strict';
// One life of a writer that gets killed: reads the file's tags once (which
// finishes or drops what the previous kill left), prints "read", and on a
// line "go" from stdin writes the cycle records in turn until it is killed,
// printing "wrote N" after each write. An end of stdin before "go" ends it.
// Usage: node kill-cycle-child.js PATH FIRST
const path = require('node:path');
const tw = require(path.join(__dirname, '..', '..', '..', 'index.js'));
const { killRecords: cycleRecords } = require('./kill-records');

const [file, first] = process.argv.slice(2);
let turn = Number(first) % cycleRecords.length;

async function loop() {
  for (;;) {
    await tw.writeTags(file, cycleRecords[turn]);
    process.stdout.write(`wrote ${turn}\n`);
    turn = (turn + 1) % cycleRecords.length;
  }
}

function fail(err) {
  process.stderr.write(`kill-cycle-child: ${err.message}\n`);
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
