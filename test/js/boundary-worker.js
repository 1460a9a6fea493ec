'use strict';
// Runs in a worker thread: loads the addon into the worker's own environment
// and makes several calls at once, each borrowing Buffers of this environment.
const { parentPort, workerData } = require('node:worker_threads');

const addon = require(workerData.addonPath);

async function oneCall(i) {
  const title = `worker ${workerData.id} call ${i}`;
  const audio = Buffer.from(workerData.mp3);
  const image = Buffer.from(workerData.png);
  const written = await addon.writeTagsToBuffer(audio, { title, image: { data: image } });
  const tags = await addon.readTagsFromBuffer(written);
  const cover = await addon.readCoverImageFromBuffer(written);
  return tags.title === title && image.equals(cover) && audio.equals(Buffer.from(workerData.mp3));
}

(async () => {
  const calls = Array.from({ length: workerData.calls }, (_, i) => oneCall(i));
  const results = await Promise.all(calls);
  parentPort.postMessage({ keys: Object.keys(addon), results });
})().catch((error) => parentPort.postMessage({ error: String(error && error.stack) }));
