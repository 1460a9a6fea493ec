'use strict';
// The parts of the benchmark that need a process of their own:
//   node bench/child.js memory OP FILE
//     one call on FILE (OP: write-fits, write-moves, clear, write-to-buffer),
//     printing the peak resident memory above the idle process (and, for the
//     buffer form, above the process holding its input) and the seconds taken
//   node bench/child.js scale LISTFILE SECONDS IN_FLIGHT
//     readTags over the list, IN_FLIGHT calls at a time, for SECONDS,
//     printing the files read (run under taskset by the benchmark)
//   node bench/child.js io LISTFILE
//     readTags, then readCoverImageFromFile, over the list one call at a
//     time, printing the bytes each read per call (/proc/self/io rchar)
// Each prints one JSON line.
const fs = require('node:fs');
const tw = require('..');
const { threeFields, movingFields } = require('./fields');

function statusKib(field) {
  const match = fs.readFileSync('/proc/self/status', 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : null;
}

// Resets the peak resident set size to the current one (Linux 4.0 and later);
// false where the kernel refuses.
function resetPeak() {
  try {
    fs.writeFileSync('/proc/self/clear_refs', '5');
    return statusKib('VmHWM') <= statusKib('VmRSS') + 64;
  } catch {
    return false;
  }
}

async function memory(op, file) {
  let input = null;
  if (op === 'write-to-buffer') input = fs.readFileSync(file);
  // Let the loader and the first allocations settle before the baseline.
  await tw.readTagsFromBuffer(Buffer.alloc(10)).catch(() => {});
  global.gc?.();
  const canReset = resetPeak();
  const baseKib = canReset ? statusKib('VmRSS') : process.resourceUsage().maxRSS;
  const start = process.hrtime.bigint();
  let outputBytes = null;
  if (op === 'write-fits') await tw.writeTags(file, threeFields(1));
  else if (op === 'write-moves') await tw.writeTags(file, movingFields(1));
  else if (op === 'clear') await tw.clearTags(file);
  else if (op === 'write-to-buffer') outputBytes = (await tw.writeTagsToBuffer(input, threeFields(1))).length;
  else throw new Error(`unknown operation ${op}`);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const peakKib = canReset ? statusKib('VmHWM') : process.resourceUsage().maxRSS;
  return { peakAboveBaseBytes: (peakKib - baseKib) * 1024, seconds, outputBytes, resetPeak: canReset };
}

async function scale(listFile, seconds, inFlight) {
  const files = fs.readFileSync(listFile, 'utf8').split('\n').filter(Boolean);
  let next = 0;
  let done = 0;
  let failures = 0;
  let counting = false;
  const warmUntil = performance.now() + 300;
  let start = 0;
  let stopAt = Infinity;
  async function lane() {
    for (;;) {
      const now = performance.now();
      if (!counting && now >= warmUntil) {
        counting = true;
        start = now;
        stopAt = now + seconds * 1000;
      }
      if (now >= stopAt) return;
      const file = files[next++ % files.length];
      try {
        await tw.readTags(file);
      } catch {
        failures++;
      }
      if (counting) done++;
    }
  }
  await Promise.all(Array.from({ length: inFlight }, lane));
  return { files: done, seconds: (performance.now() - start) / 1000, failures };
}

function bytesRead() {
  return Number(fs.readFileSync('/proc/self/io', 'utf8').match(/^rchar:\s+(\d+)/m)[1]);
}

async function io(listFile) {
  const files = fs.readFileSync(listFile, 'utf8').split('\n').filter(Boolean);
  await tw.readTagsFromBuffer(Buffer.alloc(10)).catch(() => {});
  const perCall = async (fn) => {
    const before = bytesRead();
    for (const file of files) await fn(file);
    return (bytesRead() - before) / files.length;
  };
  return {
    readTags: await perCall((f) => tw.readTags(f)),
    readCover: await perCall((f) => tw.readCoverImageFromFile(f)),
  };
}

async function main() {
  const [mode, ...args] = process.argv.slice(2);
  let result;
  if (mode === 'memory') result = await memory(args[0], args[1]);
  else if (mode === 'io') result = await io(args[0]);
  else if (mode === 'scale') result = await scale(args[0], Number(args[1]), Number(args[2]));
  else throw new Error(`unknown mode ${mode}`);
  process.stdout.write(JSON.stringify(result) + '\n');
}

main().catch((err) => {
  process.stdout.write(JSON.stringify({ error: err.message }) + '\n');
});
