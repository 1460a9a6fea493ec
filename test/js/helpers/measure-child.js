'use strict';
// Runs one of the ten functions on a copy of FILE, REPEAT times in a row, and
// prints one JSON line: how it settled, the output size, the peak resident
// memory above the level after loading the addon, and the time per call.
//   node measure-child.js FILE FUNCTION [REPEAT] [ADDON_ROOT]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { tenCalls } = require('./ten-calls');
const { images } = require('./fixtures');

const [file, name, repeatText, root] = process.argv.slice(2);
const tw = require(path.resolve(root || path.join(__dirname, '..', '..', '..'), 'index.js'));
const repeat = Number(repeatText || 1);

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-measure-'));
  const copy = path.join(dir, 'audio');
  const original = fs.readFileSync(file);
  fs.writeFileSync(copy, original);
  const bytes = fs.readFileSync(copy);
  const call = tenCalls(tw, copy, bytes, images.jpeg)[name];
  // The peak starts again from here (Linux: writing 5 to clear_refs resets
  // VmHWM), so what Node.js itself held while starting up does not count.
  let resetPeak = false;
  try {
    fs.writeFileSync('/proc/self/clear_refs', '5');
    resetPeak = true;
  } catch {}
  const rssBefore = process.memoryUsage.rss();
  let settled;
  let outputSize;
  const started = process.hrtime.bigint();
  for (let i = 0; i < repeat; i++) {
    try {
      const value = await call();
      settled = { ok: true };
      outputSize = Buffer.isBuffer(value) ? value.length : fs.statSync(copy).size;
    } catch (err) {
      settled = { ok: false, message: err.message, code: err.code };
    }
  }
  const ms = Number(process.hrtime.bigint() - started) / 1e6 / repeat;
  const hwm = resetPeak ? /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8')) : null;
  const peakKb = hwm ? Number(hwm[1]) : process.resourceUsage().maxRSS;
  // The process's peak above what it held just before the calls (without
  // the reset an upper bound: a higher peak while starting up counts too).
  const peakAbove = Math.max(0, peakKb * 1024 - rssBefore);
  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write(JSON.stringify({ name, ...settled, inputSize: original.length, outputSize, peakAbove, ms }) + '\n');
})();
