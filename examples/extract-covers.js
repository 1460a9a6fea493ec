#!/usr/bin/env node
// Saves the front cover of every audio file given into OUTDIR, named after
// the audio file plus the extension of its image type (song.flac.jpg).
//
//   node examples/extract-covers.js OUTDIR FILE...
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { readTags } = require('..');

const extensions = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/bmp': '.bmp', 'image/tiff': '.tif' };

async function main() {
  const [outDir, ...files] = process.argv.slice(2);
  if (!outDir || files.length === 0) throw new Error('usage: extract-covers.js OUTDIR FILE...');
  fs.mkdirSync(outDir, { recursive: true });
  const results = await Promise.allSettled(files.map(async (file) => {
    const { image } = await readTags(file);
    if (!image) return `${file}: no cover`;
    const target = path.join(outDir, path.basename(file) + (extensions[image.mimeType] ?? '.bin'));
    await fs.promises.writeFile(target, image.data);
    return `${file}: ${image.data.length} bytes to ${target}`;
  }));
  for (const [i, r] of results.entries()) console.log(r.status === 'fulfilled' ? r.value : `${files[i]}: ${r.reason.message}`);
}

main().catch((err) => {
  console.error(err.message);
  process.exitCode = 1;
});
