#!/usr/bin/env node
// Saves the front cover of every audio file given into OUTDIR, named after
// the audio file plus the extension of its image type (song.flac.jpg), at
// most LIMIT files at a time, with a progress line on a terminal. Each
// failure is reported with its file and reason; any makes the exit status 1.
//
//   node examples/extract-covers.js [--limit=8] OUTDIR FILE...
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { readTags } = require('..');
const { runLimited, why } = require('./run-limited');

const extensions = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/bmp': '.bmp', 'image/tiff': '.tif' };

async function main() {
  const limitArg = process.argv.find((a) => a.startsWith('--limit='));
  const limit = Math.max(1, Number(limitArg ? limitArg.slice(8) : 8) || 8);
  const [outDir, ...files] = process.argv.slice(2).filter((a) => !a.startsWith('--limit='));
  if (!outDir || files.length === 0) {
    console.error('usage: extract-covers.js [--limit=8] OUTDIR FILE...');
    return 2;
  }
  fs.mkdirSync(outDir, { recursive: true });
  const lines = new Map();
  let saved = 0;
  let without = 0;
  const failed = [];
  await runLimited(files, limit, async (file) => {
    try {
      const { image } = await readTags(file);
      if (!image) {
        without += 1;
        lines.set(file, `${file}: no cover`);
        return;
      }
      const target = path.join(outDir, path.basename(file) + (extensions[image.mimeType] ?? '.bin'));
      await fs.promises.writeFile(target, image.data);
      saved += 1;
      lines.set(file, `${file}: ${image.data.length} bytes to ${target}`);
    } catch (err) {
      failed.push(file);
      lines.set(file, `${file}: failed: ${why(err)}`);
    }
  }, () => `${lines.size}/${files.length} files, ${failed.length} failed`);
  for (const file of files) {
    const line = lines.get(file);
    if (failed.includes(file)) console.error(line);
    else console.log(line);
  }
  console.log(`${saved} saved, ${without} without a cover, ${failed.length} failed`);
  return failed.length > 0 ? 1 : 0;
}

main().then((status) => { process.exitCode = status; }, (err) => {
  console.error(err.message);
  process.exitCode = 1;
});
