'use strict';
// Runs one path operation in its own process and prints how it settled as
// one JSON line: {"ok":true} or {"ok":false,"message":...,"code":...}.
// Usage: node op-child.js writeTags|clearTags|writeCoverImageToFile PATH [IMAGE]
// The tests start it under resource limits or another user id.
const fs = require('node:fs');
const path = require('node:path');
const tw = require(path.join(__dirname, '..', '..', '..', 'index.js'));
const { fullRecord } = require('./records');

const [op, file, imagePath] = process.argv.slice(2);
const calls = {
  writeTags: () => tw.writeTags(file, fullRecord),
  clearTags: () => tw.clearTags(file),
  writeCoverImageToFile: () => tw.writeCoverImageToFile(file, fs.readFileSync(imagePath)),
};
if (!calls[op]) {
  process.stderr.write(`op-child: unknown operation ${op}\n`);
  process.exit(2);
}
calls[op]().then(
  () => process.stdout.write(JSON.stringify({ ok: true }) + '\n'),
  (err) => process.stdout.write(JSON.stringify({ ok: false, message: err.message, code: err.code }) + '\n'),
);
