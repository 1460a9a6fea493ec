'use strict';
// One life of a writer that gets killed. It loads the addon and prints
// "loaded"; on a line "read" from stdin it reads the file's tags once (which
// finishes or drops what the previous kill left) and prints "read"; on a line
// "go" it writes the cycle records in turn until it is killed, printing
// "wrote N" after each write. An end of stdin before "go" ends it.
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

let input = '';
let reading = false;
let going = false;
process.stdin.on('data', (d) => {
  input += d;
  if (!reading && input.includes('read\n')) {
    reading = true;
    tw.readTags(file).then(() => process.stdout.write('read\n'), fail);
  }
  if (!going && input.includes('go\n')) {
    going = true;
    loop().catch(fail);
  }
});
process.stdin.on('end', () => {
  if (!going) process.exit(0);
});
process.stdout.write('loaded\n');
