// Type-checked by test/js/types.test.js: the CommonJS entry through require.
import tagweave = require('tagweave');

export async function usage(view: Uint8Array): Promise<void> {
  const tags: tagweave.ApiAudioTags = await tagweave.readTags('song.mp3');
  await tagweave.writeTags('song.mp3', { ...tags, artists: ['A'] as const });
  const out: Buffer = await tagweave.writeTagsToBuffer(view, { image: { data: view } });
  void out;
  // @ts-expect-error two arguments
  await tagweave.writeTagsToBuffer(view);
}
