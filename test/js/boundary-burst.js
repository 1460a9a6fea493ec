'use strict';
// Many calls at once from one environment, each checked against what it
// alone must settle with. Used by the main thread and, run as a worker thread
// (workerData: { addonPath, id, count }), by other environments at the same
// time; a worker posts back its list of mismatches.
const { isMainThread, parentPort, workerData } = require('node:worker_threads');

const { minimalMp3 } = require('./boundary-addon.js');

/**
 * Starts `count` calls at once, a mix of records, new Buffers, `null` and
 * rejections, every one with an outcome of its own; resolves with a
 * description of each call that settled otherwise.
 */
async function burst(addon, id, count) {
  const calls = [];
  for (let i = 0; i < count; i++) {
    const title = `${id} #${i}`;
    switch (i % 4) {
      case 0:
        calls.push(
          addon
            .writeTagsToBuffer(minimalMp3(), { title })
            .then((written) => addon.readTagsFromBuffer(written))
            .then((tags) => tags.title === title || `${title}: read ${JSON.stringify(tags)}`),
        );
        break;
      case 1:
        calls.push(
          addon.readTagsFromBuffer(Buffer.alloc(i % 9)).then(
            (tags) => `${title}: resolved ${JSON.stringify(tags)}`,
            (error) =>
              (error.code === 'GenericFailure' && error.message === 'Failed to read audio file') ||
              `${title}: ${error.code} ${error.message}`,
          ),
        );
        break;
      case 2:
        calls.push(
          addon
            .readCoverImageFromBuffer(minimalMp3(1024 + i))
            .then((cover) => cover === null || `${title}: cover ${cover && cover.length}`),
        );
        break;
      default:
        calls.push(
          addon.readTags(`/no/such/dir/${id}-${i}.mp3`).then(
            () => `${title}: resolved`,
            (error) => error.message === 'Failed to open file: No such file or directory (os error 2)' || `${title}: ${error.message}`,
          ),
        );
    }
  }
  const outcomes = await Promise.all(calls);
  return outcomes.filter((outcome) => outcome !== true);
}

if (!isMainThread && workerData && workerData.burst) {
  const addon = require(workerData.addonPath);
  burst(addon, workerData.id, workerData.count).then(
    (mismatches) => parentPort.postMessage({ mismatches }),
    (error) => parentPort.postMessage({ error: String(error && error.stack) }),
  );
}

module.exports = { burst };
