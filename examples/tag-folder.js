#!/usr/bin/env node
// Tags every audio file in a folder (not its subfolders) with the same album
// and album artists, at most LIMIT files at a time, with a progress line.
// Files that are no audio are counted and left alone.
//
//   node examples/tag-folder.js FOLDER ALBUM [ALBUM ARTIST] [--limit=8]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { writeTags } = require('..');

async function main() {
  const args = process.argv.slice(2).filter((a) => !a.startsWith('--limit='));
  const limitArg = process.argv.find((a) => a.startsWith('--limit='));
  const limit = Math.max(1, Number(limitArg ? limitArg.slice(8) : 8) || 8);
  const [folder, album, albumArtist] = args;
  if (!folder || !album) throw new Error('usage: tag-folder.js FOLDER ALBUM [ALBUM ARTIST] [--limit=8]');
  const files = fs.readdirSync(folder, { withFileTypes: true })
    .filter((e) => e.isFile()).map((e) => path.join(folder, e.name));
  const patch = albumArtist ? { album, albumArtists: [albumArtist] } : { album };

  let next = 0;
  let done = 0;
  const skipped = [];
  const progress = () => process.stderr.write(`\r${done}/${files.length} files, ${skipped.length} skipped`);
  // LIMIT workers, each taking the next file until none is left.
  async function worker() {
    while (next < files.length) {
      const file = files[next++];
      try {
        await writeTags(file, patch);
      } catch (err) {
        skipped.push(`${path.basename(file)}: ${err.message}`);
      }
      done += 1;
      progress();
    }
  }
  progress();
  await Promise.all(Array.from({ length: Math.min(limit, files.length) }, worker));
  process.stderr.write('\n');
  for (const line of skipped) console.log(`skipped ${line}`);
}

main().catch((err) => {
  console.error(err.message);
  process.exitCode = 1;
});
