/// <reference types="node" />

/**
 * A track or disc position. Numbers are unsigned 32-bit integers: a number
 * given on writing is converted with ToUint32 (fractions cut, values wrapped
 * modulo 2^32, NaN and infinities giving 0).
 */
export interface ApiPosition {
  /** The track or disc number. */
  no?: number;
  /** The total count of tracks or discs. */
  of?: number;
}

/** A picture: the front cover of an audio file. */
export interface ApiImage {
  /**
   * The picture's bytes. Reading gives a Buffer; writing also accepts any
   * typed array or DataView, read as the bytes it views.
   */
  data: Buffer;
  /**
   * The picture's MIME type. On writing, the bytes decide when they are a PNG,
   * JPEG, TIFF, BMP or GIF image; otherwise this text is stored as given, and
   * "image/jpeg" when it is absent. On reading, present only for those five
   * types ("image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif").
   */
  mimeType?: string;
  /** The picture's description; absent on reading when it is empty. */
  description?: string;
}

/**
 * The tag fields of an audio file. On reading, a field is present only when
 * the file's primary tag holds it (`artists` and `albumArtists` are present,
 * possibly empty, whenever the primary tag exists). On writing the record is
 * a patch: a present field replaces what the tag holds, an absent one (missing
 * or `undefined`) leaves it alone; `null` is not accepted for any field.
 */
export interface ApiAudioTags {
  /** The track title. */
  title?: string;
  /** The track artists, read split at commas; written joined by ", ". */
  artists?: string[];
  /** The album title. */
  album?: string;
  /** The year, read from the first four digits of the stored year or date. */
  year?: number;
  /** The genre. */
  genre?: string;
  /** The track number and total. */
  track?: ApiPosition;
  /** The album artists, read split at commas; written joined by ", ". */
  albumArtists?: string[];
  /** The comment. */
  comment?: string;
  /** The disc number and total. */
  disc?: ApiPosition;
  /** The front cover. */
  image?: ApiImage;
}

/*
 * Every function returns a promise at once. An argument of the wrong type
 * makes the call throw synchronously instead (an Error whose `code` is the
 * failing Node-API status, such as "StringExpected", and whose `message`
 * names the value and the field, such as "... on ApiAudioTags.title"); an
 * exception that JavaScript code raised while the argument was read (a
 * throwing getter, a property of `undefined`) is thrown as it is. A failing
 * operation rejects the promise with an Error whose `code` is "GenericFailure"
 * and whose `message` says what failed, such as "Failed to read audio file".
 *
 * A Buffer argument may be any typed array or DataView (a Buffer is one); it
 * is read in place while the call runs, so leave its contents unchanged until
 * the promise settles. A Buffer argument is never changed; every Buffer a
 * promise resolves with is a new one.
 */

/** Reads the tags of the audio file at `path`. */
export function readTags(path: string): Promise<ApiAudioTags>;

/** Reads the tags of the audio file held in `audio`. */
export function readTagsFromBuffer(audio: NodeJS.ArrayBufferView): Promise<ApiAudioTags>;

/** Applies `tags` to the primary tag of the audio file at `path`, in place. */
export function writeTags(path: string, tags: ApiAudioTags): Promise<void>;

/** Applies `tags` to the audio file held in `audio`; resolves with the whole changed file. */
export function writeTagsToBuffer(audio: NodeJS.ArrayBufferView, tags: ApiAudioTags): Promise<Buffer>;

/** Empties the primary tag of the audio file at `path`; its other tags stay. */
export function clearTags(path: string): Promise<void>;

/** Empties the primary tag of the audio file held in `audio`; resolves with the whole changed file. */
export function clearTagsToBuffer(audio: NodeJS.ArrayBufferView): Promise<Buffer>;

/** Reads the front cover's bytes of the audio file held in `audio`, or `null` when it has none. */
export function readCoverImageFromBuffer(audio: NodeJS.ArrayBufferView): Promise<Buffer | null>;

/** Replaces the front cover of the audio file held in `audio`; resolves with the whole changed file. */
export function writeCoverImageToBuffer(audio: NodeJS.ArrayBufferView, image: NodeJS.ArrayBufferView): Promise<Buffer>;

/** Reads the front cover's bytes of the audio file at `path`, or `null` when it has none. */
export function readCoverImageFromFile(path: string): Promise<Buffer | null>;

/** Replaces the front cover of the audio file at `path`. */
export function writeCoverImageToFile(path: string, image: NodeJS.ArrayBufferView): Promise<void>;
