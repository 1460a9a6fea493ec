#!/usr/bin/env node
// Copies the tag fields and the cover of one audio file onto another, of the
// same or another type (say an MP3's tags onto its FLAC twin).
//
//   node examples/copy-tags.js FROM TO
'use strict';
const { readTags, writeTags } = require('..');

async function main() {
  const [from, to] = process.argv.slice(2);
  if (!from || !to) throw new Error('usage: copy-tags.js FROM TO');
  const tags = await readTags(from);
  // A record read is a valid patch: the fields FROM lacks stay as TO has them.
  await writeTags(to, tags);
  const { image, ...fields } = await readTags(to);
  console.log(JSON.stringify(fields), image ? `with a ${image.data.length}-byte cover` : 'without a cover');
}

main().catch((err) => {
  console.error(`${err.code ?? 'Error'}: ${err.message}`);
  process.exitCode = 1;
});
