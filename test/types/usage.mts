// Type-checked by test/js/types.test.js (tsc --strict, module nodenext): what
// users write against the ESM entry, and the calls the types must refuse.
import * as tagweave from 'tagweave';
import {
  readTags, readTagsFromBuffer, writeTags, writeTagsToBuffer, clearTags, clearTagsToBuffer,
  readCoverImageFromBuffer, writeCoverImageToBuffer, readCoverImageFromFile, writeCoverImageToFile,
  readMetadata, readMetadataFromBuffer, writeMetadata, writeMetadataToBuffer,
} from 'tagweave';
import type {
  ApiAudioTags, ApiAudioTagsInput, TagweaveError, TagweaveErrorCode, TagweaveReason, RejectionMessage,
} from 'tagweave';
import type { Metadata, MetadataPatch, Picture } from 'tagweave';

// @ts-expect-error index.mjs has no default export
import tw from 'tagweave';
void tw;

export async function usage(bytes: Buffer, view: Uint8Array, data: DataView): Promise<void> {
  const tags: ApiAudioTags = await readTags('song.mp3');
  const title: string | undefined = tags.title;
  const no: number | undefined = tags.track?.no;
  const cover: Buffer | undefined = tags.image?.data;
  void title; void no; void cover;

  await readTagsFromBuffer(view);
  await readTagsFromBuffer(data);
  const artists: readonly string[] = ['Alice', 'Bob'];
  const patch: ApiAudioTagsInput = {
    title: 'Intro', artists, album: undefined, year: 2024, track: { no: 1, of: 12 },
    image: { data: new Uint8Array([1, 2, 3]), mimeType: 'image/png' },
  };
  await writeTags('song.mp3', patch);
  await writeTags('song.mp3', tags); // a record read may be written back
  const changed: Buffer = await writeTagsToBuffer(bytes, { comment: 'x' });
  await clearTags('song.mp3');
  const cleared: Buffer = await clearTagsToBuffer(changed);
  const picture: Buffer | null = await readCoverImageFromBuffer(cleared);
  await writeCoverImageToBuffer(view, data);
  await readCoverImageFromFile('song.mp3');
  await writeCoverImageToFile('song.mp3', bytes);
  const fast: tagweave.WriteOptions = { durable: false };
  await writeTags('song.mp3', patch, fast);
  await clearTags('song.mp3', { durable: true });
  await writeCoverImageToFile('song.mp3', bytes, {});
  await tagweave.readTags('song.mp3');
  void picture;

  try {
    await readTags('song.mp3');
  } catch (err) {
    const e = err as TagweaveError;
    const code: TagweaveErrorCode = e.code;
    const known: RejectionMessage = 'Failed to open file: No such file or directory (os error 2)';
    const reason: TagweaveReason | undefined = e.reason;
    const file: string | undefined = e.path;
    if (e.cause?.code === 'ENOENT') {
      const errno: number = e.cause.errno;
      const syscall: string | undefined = e.cause.syscall;
      void errno; void syscall;
    }
    void code; void known; void reason; void file;
  }

  const whole: Metadata = await readMetadataFromBuffer(view);
  const listed: Picture[] = (await readMetadata('song.mp3', { pictureData: false })).pictures;
  const size: number | undefined = listed[0]?.size;
  const removal: MetadataPatch = { tags: { LYRICS: null, COMMENT: [] }, pictures: [] };
  await writeMetadata('song.mp3', removal);
  await writeMetadataToBuffer(bytes, { tags: whole.tags });
  void size;
  // @ts-expect-error values are strings
  await writeMetadata('song.mp3', { tags: { BPM: 120 } });

  // @ts-expect-error a path must be a string
  await readTags(42);
  // @ts-expect-error null is no field value
  await writeTags('song.mp3', { title: null });
  // @ts-expect-error artists are a list
  await writeTags('song.mp3', { artists: 'Alice' });
  // @ts-expect-error an image needs its data
  await writeTags('song.mp3', { image: { mimeType: 'image/png' } });
  // @ts-expect-error a string is no buffer
  await readTagsFromBuffer('song.mp3');
  // @ts-expect-error durable is a boolean
  await clearTags('song.mp3', { durable: 'no' });
  // @ts-expect-error the writes to a buffer sync nothing and take no options
  await writeTagsToBuffer(bytes, {}, { durable: false });
  // @ts-expect-error writeTags resolves with nothing
  const nothing: Buffer = await writeTags('song.mp3', {});
  void nothing;
  // @ts-expect-error the cover may be missing
  const always: Buffer = await readCoverImageFromFile('song.mp3');
  void always;
  // @ts-expect-error not a code tagweave uses
  const wrong: TagweaveErrorCode = 'ENOENT';
  void wrong;
  // @ts-expect-error not a reason tagweave gives
  const noReason: TagweaveReason = 'ENOENT';
  void noReason;
}
