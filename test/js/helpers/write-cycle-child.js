'use strict';
// Writes the cycle records in turn to one file, for ever (or for a given
// number of milliseconds), until it is killed. Prints "ready" once the addon
// is loaded and one line per finished write.
// Usage: node write-cycle-child.js PATH FIRST [MILLISECONDS]
const path = require('node:path');
const tw = require(path.join(__dirname, '..', '..', '..', 'index.js'));
const { cycleRecords } = require('./records');

const [file, first, ms] = process.argv.slice(2);
let turn = Number(first) % cycleRecords.length;
const until = ms ? Date.now() + Number(ms) : Infinity;

async function main() {
  process.stdout.write('ready\n');
  while (Date.now() < until) {
    await tw.writeTags(file, cycleRecords[turn]);
    process.stdout.write(`wrote ${turn}\n`);
    turn = (turn + 1) % cycleRecords.length;
  }
}
main().catch((err) => {
  process.stderr.write(`write-cycle-child: ${err.message}\n`);
  process.exit(1);
});
