'use strict';
// A durable write in place settles once the file holds its new bytes behind
// a synced journal; the file's sync and the journal's removal run right
// after, under the file's lock. A read waits for that lock, so once it is
// done no journal of that write is left beside the file.
const tw = require('../../../index.js');

/** Resolves once the tail of the last write on `file` has run. */
async function afterTail(file) {
  await tw.readTags(file).catch(() => {});
}

module.exports = { afterTail };
