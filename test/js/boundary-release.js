'use strict';
// Run as `node --expose-gc boundary-release.js <addon> <mp3 hex> <png hex>`.
// Borrows Buffers in calls that settle, in calls whose later argument fails,
// on the main thread and in two worker threads at once, then checks that the
// garbage collector can take every one of them: each borrowed reference was
// given back, through the release channel of the environment it came from.
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const [addonPath, mp3Hex, pngHex] = isMainThread ? process.argv.slice(2) : workerData;
const addon = require(addonPath);
const where = isMainThread ? 'main' : `worker ${require('node:worker_threads').threadId}`;

async function borrowAndForget(registry) {
  const names = [];
  const track = (buffer, name) => {
    registry.register(buffer, `${where}: ${name}`);
    names.push(`${where}: ${name}`);
    return buffer;
  };
  const audio = () => Buffer.from(mp3Hex, 'hex');
  const image = () => Buffer.from(pngHex, 'hex');
  // Settled calls: the task releases on a pool thread, through the channel.
  await addon.readTagsFromBuffer(track(audio(), 'read audio'));
  await addon.writeTagsToBuffer(track(audio(), 'write audio'), { image: { data: track(image(), 'write image') } });
  await addon.writeCoverImageToBuffer(track(audio(), 'cover audio'), track(image(), 'cover image'));
  await addon.readTagsFromBuffer(track(Buffer.alloc(64), 'rejected audio')).catch(() => {});
  // Failing calls: released at once on the JavaScript thread.
  try {
    addon.writeTagsToBuffer(track(audio(), 'audio before a bad title'), { title: 1 });
  } catch {}
  try {
    addon.writeTagsToBuffer(audio(), { image: { data: track(image(), 'image before a bad type'), mimeType: 2 } });
  } catch {}
  try {
    addon.writeCoverImageToBuffer(track(audio(), 'audio before a bad image'), 'not a buffer');
  } catch {}
  return names;
}

async function run() {
  const collected = new Set();
  const registry = new FinalizationRegistry((name) => collected.add(name));
  const names = await borrowAndForget(registry);
  for (let round = 0; round < 200 && collected.size < names.length; round++) {
    globalThis.gc();
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return names.filter((name) => !collected.has(name));
}

if (isMainThread) {
  const workers = [1, 2].map(
    () =>
      new Promise((resolve, reject) => {
        const worker = new Worker(__filename, { workerData: [addonPath, mp3Hex, pngHex] });
        worker.once('message', resolve);
        worker.once('error', reject);
      }),
  );
  Promise.all([run(), ...workers]).then(
    (lists) => console.log(JSON.stringify({ kept: lists.flat() })),
    (error) => console.log(JSON.stringify({ error: String(error && error.stack) })),
  );
} else {
  run().then((kept) => parentPort.postMessage(kept));
}
