'use strict';
// Writes two records in turn to one file, for ever, until it is killed.
// Prints "ready" once the addon is loaded and one line per finished write.
// Usage: node write-loop-child.js PATH FIRST   (FIRST is 0 or 1: which record starts)
const path = require('node:path');
const tw = require(path.join(__dirname, '..', '..', '..', 'index.js'));
const { loopRecords } = require('./records');

const [file, first] = process.argv.slice(2);
let turn = Number(first) & 1;

async function main() {
  process.stdout.write('ready\n');
  for (;;) {
    await tw.writeTags(file, loopRecords[turn]);
    process.stdout.write(`wrote ${turn}\n`);
    turn ^= 1;
  }
}
main().catch((err) => {
  process.stderr.write(`write-loop-child: ${err.message}\n`);
  process.exit(1);
});
