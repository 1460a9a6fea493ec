'use strict';
// Prints one sha256 per file of what tagweave reads from it, so that two
// builds can be shown to read every file the same way:
//   node bench/record-digest.js [--writes] DIR_OR_FILE... > digests.txt
//   diff before.txt after.txt
// Each digest covers readTags, readTagsFromBuffer, readCoverImageFromFile,
// readMetadata and readMetadataFromBuffer (their values, or their errors'
// code, message and kind); with --writes also the bytes of
// writeTagsToBuffer (three fields), clearTagsToBuffer and
// writeMetadataToBuffer (an empty patch), which hold every frame a read kept.
// TAGWEAVE_BENCH_ADDON=path digests another build of tagweave.node.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const tw = process.env.TAGWEAVE_BENCH_ADDON ? require(path.resolve(process.env.TAGWEAVE_BENCH_ADDON)) : require('..');

function files(target, out) {
  const stat = fs.statSync(target);
  if (!stat.isDirectory()) {
    out.push(target);
    return out;
  }
  for (const name of fs.readdirSync(target).sort()) files(path.join(target, name), out);
  return out;
}

// A value as stable text: Buffers by their digest, objects key by key in
// their own order (which is part of what a read gives).
function stable(value) {
  if (value === undefined) return 'undefined';
  if (Buffer.isBuffer(value)) return `<buffer ${value.length} ${crypto.createHash('sha256').update(value).digest('hex')}>`;
  if (value instanceof Uint8Array) return stable(Buffer.from(value.buffer, value.byteOffset, value.byteLength));
  if (Array.isArray(value)) return `[${value.map(stable).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).map((k) => `${JSON.stringify(k)}:${stable(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

async function outcome(call) {
  try {
    return `ok ${stable(await call())}`;
  } catch (err) {
    return `error ${stable({ code: err.code, message: err.message, kind: err.kind })}`;
  }
}

async function digest(file, writes) {
  const bytes = fs.readFileSync(file);
  const parts = [
    await outcome(() => tw.readTags(file)),
    await outcome(() => tw.readTagsFromBuffer(bytes)),
    await outcome(() => tw.readCoverImageFromFile(file)),
  ];
  if (tw.readMetadata) {
    parts.push(await outcome(() => tw.readMetadata(file)));
    parts.push(await outcome(() => tw.readMetadataFromBuffer(bytes)));
  }
  if (writes) {
    parts.push(await outcome(() => tw.writeTagsToBuffer(bytes, { title: 'Digest', artists: ['A', 'B'], album: 'C' })));
    parts.push(await outcome(() => tw.clearTagsToBuffer(bytes)));
    if (tw.writeMetadataToBuffer) parts.push(await outcome(() => tw.writeMetadataToBuffer(bytes, {})));
  }
  return crypto.createHash('sha256').update(parts.join('\n')).digest('hex');
}

async function main() {
  const args = process.argv.slice(2);
  const writes = args.includes('--writes');
  const targets = args.filter((a) => a !== '--writes');
  if (targets.length === 0) {
    console.error('usage: node bench/record-digest.js [--writes] DIR_OR_FILE...');
    process.exitCode = 2;
    return;
  }
  const all = crypto.createHash('sha256');
  let count = 0;
  for (const target of targets) {
    for (const file of files(target, [])) {
      const line = `${await digest(file, writes)}  ${file}`;
      all.update(`${line}\n`);
      process.stdout.write(`${line}\n`);
      count++;
    }
  }
  process.stdout.write(`${all.digest('hex')}  (${count} files)\n`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
