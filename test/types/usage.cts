// Type-checked by test/js/types.test.js: the CommonJS entry through require.
import tagweave = require('tagweave');

export async function usage(view: Uint8Array): Promise<void> {
  const tags: tagweave.ApiAudioTags = await tagweave.readTags('song.mp3');
  await tagweave.writeTags('song.mp3', { ...tags, artists: ['A'] as const });
  const out: Buffer = await tagweave.writeTagsToBuffer(view, { image: { data: view } });
  void out;
  // @ts-expect-error two arguments
  await tagweave.writeTagsToBuffer(view);
  const whole: tagweave.Metadata = await tagweave.readMetadata('song.flac', { pictureData: false });
  const album: string[] | undefined = whole.tags.MUSICBRAINZ_ALBUMID;
  void album;
  await tagweave.writeMetadata('song.flac', { tags: { COMMENT: null, ARTISTS: ['A', 'B'], BPM: '120' } });
  const copied: Buffer = await tagweave.writeMetadataToBuffer(view, { pictures: [{ type: 4, data: view }] });
  void copied;
  // @ts-expect-error a picture needs its bytes
  await tagweave.writeMetadataToBuffer(view, { pictures: [{ type: 4 }] });
}
