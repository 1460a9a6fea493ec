#!/usr/bin/env node
// Copies the tag fields and the cover of one audio file onto another, of the
// same or another type (say an MP3's tags onto its FLAC twin). A failure
// says which of the two files it was and why.
//
//   node examples/copy-tags.js FROM TO
'use strict';
const { readTags, writeTags } = require('..');
const { why } = require('./run-limited');

async function main() {
  const [from, to] = process.argv.slice(2);
  if (!from || !to) {
    console.error('usage: copy-tags.js FROM TO');
    return 2;
  }
  let tags;
  try {
    tags = await readTags(from);
  } catch (err) {
    console.error(`cannot read FROM ${from}: ${why(err)}`);
    return 1;
  }
  try {
    // A record read is a valid patch: the fields FROM lacks stay as TO has them.
    await writeTags(to, tags);
  } catch (err) {
    console.error(`cannot write TO ${to}: ${why(err)}`);
    return 1;
  }
  const { image, ...fields } = await readTags(to);
  console.log(JSON.stringify(fields), image ? `with a ${image.data.length}-byte cover` : 'without a cover');
  return 0;
}

main().then((status) => { process.exitCode = status; }, (err) => {
  console.error(err.message);
  process.exitCode = 1;
});
