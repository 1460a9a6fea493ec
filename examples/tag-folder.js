#!/usr/bin/env node
// Tags every audio file in a folder (not its subfolders) with the same album
// and album artists, at most LIMIT files at a time, with a progress line on a
// terminal. Files that are no audio are counted and left alone; any other
// failure is reported with its file and reason, and makes the exit status 1.
//
//   node examples/tag-folder.js FOLDER ALBUM [ALBUM ARTIST] [--limit=8]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { writeTags } = require('..');
const { runLimited, why } = require('./run-limited');

async function main() {
  const args = process.argv.slice(2).filter((a) => !a.startsWith('--limit='));
  const limitArg = process.argv.find((a) => a.startsWith('--limit='));
  const limit = Math.max(1, Number(limitArg ? limitArg.slice(8) : 8) || 8);
  const [folder, album, albumArtist] = args;
  if (!folder || !album) {
    console.error('usage: tag-folder.js FOLDER ALBUM [ALBUM ARTIST] [--limit=8]');
    return 2;
  }
  const files = fs.readdirSync(folder, { withFileTypes: true })
    .filter((e) => e.isFile()).map((e) => path.join(folder, e.name)).sort();
  const patch = albumArtist ? { album, albumArtists: [albumArtist] } : { album };

  let tagged = 0;
  const notAudio = [];
  const failed = [];
  await runLimited(files, limit, async (file) => {
    try {
      await writeTags(file, patch);
      tagged += 1;
    } catch (err) {
      // The reason tells a file that is no audio from one we could not write.
      if (err.reason === 'not-audio') notAudio.push(file);
      else failed.push(`${file}: ${why(err)}`);
    }
  }, () => `${tagged + notAudio.length + failed.length}/${files.length} files`);
  for (const file of notAudio) console.log(`not audio, left alone: ${file}`);
  for (const line of failed) console.error(`failed: ${line}`);
  console.log(`${tagged} tagged, ${notAudio.length} not audio, ${failed.length} failed`);
  return failed.length > 0 ? 1 : 0;
}

main().then((status) => { process.exitCode = status; }, (err) => {
  console.error(err.message);
  process.exitCode = 1;
});
