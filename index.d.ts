/// <reference types="node" />

/**
 * tagweave: read, write and clear the metadata tags and the front cover of
 * audio files. The file type is recognised from the bytes, never the name.
 *
 * **Promises and synchronous throws.** Every function returns a promise at
 * once and does the work on a pool of worker threads (started on the first
 * call). An argument of the wrong type makes the call *throw synchronously*
 * instead, before any promise exists: a {@link TagweaveError} whose `code` is
 * the failing Node-API status (such as `"StringExpected"`) and whose `message`
 * names the value and, for a record, the field (such as
 * ``"Failed to convert JavaScript value `Null` into a string on ApiAudioTags.title"``).
 * An exception raised by JavaScript code while an argument is read (a
 * throwing getter, a property of `undefined`) is thrown as it is. Wrap the
 * call itself in `try`, or call it inside an `async` function, to catch both.
 *
 * **Rejections.** A failing operation rejects with a {@link TagweaveError}
 * whose `code` is `"GenericFailure"` and whose `message` is one of
 * {@link RejectionMessage}, such as `"Failed to read audio file"`; its
 * `reason` ({@link TagweaveReason}) says what kind of failure it is, `path`
 * names the file of a function given a path, and `cause` is the operating
 * system's failure ({@link TagweaveSystemError}: `code` "ENOENT", `errno`,
 * `syscall` "open", `path`) where there is one.
 *
 * **The Buffer rule.** A buffer argument may be a `Buffer`, any other typed
 * array or a `DataView`; exactly the bytes it views are read, in place, while
 * the call runs. Do not change, detach or transfer it until its promise
 * settles: the call holds the buffer, not its memory, so a transfer
 * (`structuredClone` with `transfer`, `postMessage`) whose receiver is
 * collected before the promise settles frees the bytes under the call and
 * may crash the process. A buffer argument is never changed; every `Buffer`
 * a promise resolves with is a new one that belongs to the caller.
 *
 * @packageDocumentation
 */

/**
 * A track or disc position as read. Both numbers are unsigned 32-bit integers.
 */
export interface ApiPosition {
  /** The track or disc number. */
  no?: number;
  /** The total count of tracks or discs. */
  of?: number;
}

/**
 * A track or disc position to write. A number is converted like `value >>> 0`
 * (fractions cut, wrapped modulo 2^32, NaN and infinities giving 0). An absent
 * part (missing or `undefined`) is not written.
 */
export interface ApiPositionInput {
  /** The track or disc number. */
  readonly no?: number | undefined;
  /** The total count of tracks or discs. */
  readonly of?: number | undefined;
}

/** The front cover as read. */
export interface ApiImage {
  /** The picture's bytes, in a new Buffer. */
  data: Buffer;
  /**
   * The picture's MIME type, present only for the five types recognised from
   * the bytes: "image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif".
   */
  mimeType?: string;
  /** The picture's description; absent when it is empty or the format stores none. */
  description?: string;
}

/** A front cover to write. */
export interface ApiImageInput {
  /**
   * The picture's bytes: a Buffer, any other typed array or a DataView (the
   * bytes it views). Keep them unchanged until the promise settles.
   */
  readonly data: NodeJS.ArrayBufferView;
  /**
   * The MIME type to store. The bytes decide when they are a PNG, JPEG, TIFF,
   * BMP or GIF image; only for other bytes is this text stored, and
   * "image/jpeg" when it is absent.
   */
  readonly mimeType?: string | undefined;
  /** The picture's description. */
  readonly description?: string | undefined;
}

/**
 * The tag fields of an audio file as read: a field is present only when the
 * file's primary tag holds it. `artists` and `albumArtists` are present
 * (possibly empty) whenever the primary tag exists; a file without one reads
 * as `{}`.
 */
export interface ApiAudioTags {
  /** The track title. */
  title?: string;
  /** The track artists: the stored list split at commas, each trimmed. */
  artists?: string[];
  /** The album title. */
  album?: string;
  /** The year: the first four digits of the stored year or date. */
  year?: number;
  /** The genre. */
  genre?: string;
  /** The track number and total. */
  track?: ApiPosition;
  /** The album artists, split at commas like `artists`. */
  albumArtists?: string[];
  /** The comment. */
  comment?: string;
  /** The disc number and total. */
  disc?: ApiPosition;
  /** The front cover (or, without one, the first picture of type "Other"). */
  image?: ApiImage;
}

/**
 * The tag fields to write: a patch. A present field replaces what the
 * primary tag holds; an absent one (missing or `undefined`) leaves it alone;
 * `null` is rejected for every field. A record read with `readTags` may be
 * passed back as it is.
 */
export interface ApiAudioTagsInput {
  /** The track title. */
  readonly title?: string | undefined;
  /** The track artists, stored joined by ", " (an empty list changes nothing). */
  readonly artists?: readonly string[] | undefined;
  /** The album title. */
  readonly album?: string | undefined;
  /** The year, an unsigned 32-bit integer (converted like `value >>> 0`). */
  readonly year?: number | undefined;
  /** The genre. */
  readonly genre?: string | undefined;
  /** The track number and total. */
  readonly track?: ApiPositionInput | undefined;
  /** The album artists, stored joined by ", " (an empty list changes nothing). */
  readonly albumArtists?: readonly string[] | undefined;
  /** The comment. */
  readonly comment?: string | undefined;
  /** The disc number and total. */
  readonly disc?: ApiPositionInput | undefined;
  /** The new front cover; it takes the place of the cover a read returns. */
  readonly image?: ApiImageInput | undefined;
}

/**
 * How a write on a path commits, the optional last argument of
 * {@link writeTags}, {@link clearTags}, {@link writeCoverImageToFile} and
 * {@link writeMetadata}.
 */
export interface WriteOptions {
  /**
   * `true` (the default): the write is synced to the disk before the promise
   * resolves, so the old or the new file survives a crash of the process and
   * a power cut alike. `false`: nothing is synced, which makes a write several
   * times faster; a killed process still leaves the old or the new file (the
   * journal and the order of the renames stay), but after a power cut the
   * file may be the old one, the new one, or damaged by what the system had
   * not yet written.
   */
  readonly durable?: boolean | undefined;
}

/**
 * The `code` of every error tagweave throws or rejects with: "GenericFailure"
 * for a failed operation (a rejection), a Node-API status name for a bad
 * argument (a synchronous throw), mostly "StringExpected", "NumberExpected"
 * and "InvalidArg".
 */
export type TagweaveErrorCode =
  | 'GenericFailure'
  | 'Ok'
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'PendingException'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'NoExternalBuffersAllowed'
  | 'Unknown';

/**
 * The message of every rejection (code "GenericFailure"). A detail follows
 * some of them: the operating system's error text such as
 * "No such file or directory (os error 2)", or the tag component's text.
 */
export type RejectionMessage =
  | 'Failed to guess file type'
  | 'Failed to read audio file'
  | 'Failed to get primary tag after been added'
  | 'Panic in async function'
  | `Failed to open file: ${string}`
  | `Failed to read file: ${string}`
  | `Failed to write file: ${string}`
  | `Failed to write audio to buffer: ${string}`
  | `Failed to write audio file: ${string}`
  | `Failed to write cover image to buffer: ${string}`;

/**
 * Why an operation failed, for code to branch on (never on the message):
 * - "not-audio": the bytes are no audio file of a supported type;
 * - "unsupported-format": a file or tag of a kind tagweave does not handle;
 * - "unsupported-picture": a picture the file's tag format cannot store
 *   (a TIFF image in an MP4 file);
 * - "too-large": a size beyond tagweave's limits (a picture over 16 MiB);
 * - "damaged-tag": a tag or the file's structure around it cannot be parsed;
 * - "system-error": the operating system refused a call; `cause` says which;
 * - "invalid-path": a path no system call can be given (it holds a NUL byte);
 * - "internal": a failure of tagweave itself.
 */
export type TagweaveReason =
  | 'not-audio'
  | 'unsupported-format'
  | 'unsupported-picture'
  | 'too-large'
  | 'damaged-tag'
  | 'system-error'
  | 'invalid-path'
  | 'internal';

/**
 * The operating system's failure under a rejection, shaped like the errors
 * of Node's own `fs` functions.
 */
export interface TagweaveSystemError extends Error {
  /** The errno's name: "ENOENT", "EACCES", "EISDIR", "ENOSPC", ... */
  code: string;
  /** The errno, negative as in Node (-2 for ENOENT). */
  errno: number;
  /** The system call that failed, as Node names it: "open", "read", "write", "fsync", "rename", "flock", ... */
  syscall?: string;
  /** The path the failed call was given, as given. */
  path?: string;
  /** "<code>: <the system's text>, <syscall> '<path>'", such as "ENOENT: No such file or directory, open 'a.mp3'". */
  message: string;
}

/** An error tagweave throws (bad argument) or rejects with (failed operation). */
export interface TagweaveError extends Error {
  /** "GenericFailure" for a rejection, else the Node-API status of the bad argument. */
  code: TagweaveErrorCode;
  /** For a rejection, one of {@link RejectionMessage}. */
  message: string;
  /** On a rejection: what kind of failure it is. */
  reason?: TagweaveReason;
  /** On a rejection of a function given a path: that path, as given. */
  path?: string;
  /** On a rejection with reason "system-error": the operating system's failure. */
  cause?: TagweaveSystemError;
}

/**
 * Reads the tags of the audio file at `path` from its primary tag.
 *
 * @param path - The file's path.
 * @returns The record: only the fields the primary tag holds.
 * @throws {TagweaveError} Synchronously, code "StringExpected", when `path` is not a string.
 * Rejects with "Failed to open file: ..." when the file cannot be opened,
 * "Failed to guess file type" when its first bytes cannot be read, and
 * "Failed to read audio file" when it is no audio file of a supported type.
 * @example
 * const tags = await readTags('song.mp3');
 * console.log(tags.title, tags.artists, tags.track?.no);
 */
export function readTags(path: string): Promise<ApiAudioTags>;

/**
 * Reads the tags of the audio file held in `audio`.
 *
 * @param audio - The bytes of a whole audio file. Keep them unchanged until the promise settles.
 * @returns The record: only the fields the primary tag holds.
 * @throws {TagweaveError} Synchronously when `audio` is not a typed array or DataView.
 * Rejects with "Failed to read audio file" when the bytes are no audio file of a supported type.
 * @example
 * const tags = await readTagsFromBuffer(await fs.promises.readFile('song.flac'));
 */
export function readTagsFromBuffer(audio: NodeJS.ArrayBufferView): Promise<ApiAudioTags>;

/**
 * Applies `tags` as a patch to the primary tag of the audio file at `path`,
 * adding the tag when there is none. The file is changed in place,
 * crash-safely; every other tag of the file is written back.
 *
 * @param path - The file's path.
 * @param tags - The fields to replace; absent fields stay as they are.
 * @param options - `{ durable: false }` skips every sync (see {@link WriteOptions}).
 * @throws {TagweaveError} Synchronously when `path` is not a string or a field of `tags`
 * has the wrong type, for instance code "StringExpected" with a message ending
 * " on ApiAudioTags.title" for `{ title: null }`.
 * Rejects with "Failed to open file: ...", "Failed to read audio file" or
 * "Failed to write audio to buffer: ..."; the file is then left as it was.
 * @example
 * await writeTags('song.mp3', { title: 'Intro', artists: ['Alice', 'Bob'], track: { no: 1, of: 12 } });
 */
export function writeTags(path: string, tags: ApiAudioTagsInput, options?: WriteOptions): Promise<void>;

/**
 * Applies `tags` as a patch to the audio file held in `audio`.
 *
 * @param audio - The bytes of a whole audio file; never changed. Keep them unchanged until the promise settles.
 * @param tags - The fields to replace; absent fields stay as they are.
 * @returns A new Buffer holding the whole changed file.
 * @throws {TagweaveError} Synchronously when `audio` is not a typed array or DataView or a field of `tags` has the wrong type.
 * Rejects with "Failed to read audio file" or "Failed to write audio to buffer: ...".
 * @example
 * const changed = await writeTagsToBuffer(bytes, { album: 'Live', year: 2024 });
 */
export function writeTagsToBuffer(audio: NodeJS.ArrayBufferView, tags: ApiAudioTagsInput): Promise<Buffer>;

/**
 * Removes the primary tag of the audio file at `path`, in place and
 * crash-safely; its other tags are written back.
 *
 * @param path - The file's path.
 * @param options - `{ durable: false }` skips every sync (see {@link WriteOptions}).
 * @throws {TagweaveError} Synchronously, code "StringExpected", when `path` is not a string.
 * Rejects with "Failed to open file: ...", "Failed to read audio file" or "Failed to write audio file: ...".
 * @example
 * await clearTags('song.mp3');
 */
export function clearTags(path: string, options?: WriteOptions): Promise<void>;

/**
 * Removes the primary tag of the audio file held in `audio`.
 *
 * @param audio - The bytes of a whole audio file; never changed. Keep them unchanged until the promise settles.
 * @returns A new Buffer holding the whole changed file.
 * @throws {TagweaveError} Synchronously when `audio` is not a typed array or DataView.
 * Rejects with "Failed to read audio file" or "Failed to write audio file: ...".
 * @example
 * const bare = await clearTagsToBuffer(bytes);
 */
export function clearTagsToBuffer(audio: NodeJS.ArrayBufferView): Promise<Buffer>;

/**
 * Reads the front cover of the audio file held in `audio` (or, without one,
 * its first picture of type "Other").
 *
 * @param audio - The bytes of a whole audio file. Keep them unchanged until the promise settles.
 * @returns A new Buffer of the picture's bytes, or `null` when there is no cover.
 * @throws {TagweaveError} Synchronously when `audio` is not a typed array or DataView.
 * Rejects with "Failed to read audio file" when the bytes are no audio file of a supported type.
 * @example
 * const cover = await readCoverImageFromBuffer(bytes);
 * if (cover) await fs.promises.writeFile('cover.jpg', cover);
 */
export function readCoverImageFromBuffer(audio: NodeJS.ArrayBufferView): Promise<Buffer | null>;

/**
 * Replaces the front cover of the audio file held in `audio`; its MIME type
 * comes from the image bytes (JPEG when they are of no known type).
 *
 * @param audio - The bytes of a whole audio file; never changed. Keep them unchanged until the promise settles.
 * @param image - The picture's bytes. Keep them unchanged until the promise settles.
 * @returns A new Buffer holding the whole changed file.
 * @throws {TagweaveError} Synchronously when `audio` or `image` is not a typed array or DataView.
 * Rejects with "Failed to write cover image to buffer: ..." followed by the inner message.
 * @example
 * const withCover = await writeCoverImageToBuffer(bytes, await fs.promises.readFile('cover.png'));
 */
export function writeCoverImageToBuffer(audio: NodeJS.ArrayBufferView, image: NodeJS.ArrayBufferView): Promise<Buffer>;

/**
 * Reads the front cover of the audio file at `path` (or, without one, its
 * first picture of type "Other").
 *
 * @param path - The file's path.
 * @returns A new Buffer of the picture's bytes, or `null` when there is no cover.
 * @throws {TagweaveError} Synchronously, code "StringExpected", when `path` is not a string.
 * Rejects with "Failed to read file: ..." when the file cannot be read and
 * "Failed to read audio file" when it is no audio file of a supported type.
 * @example
 * const cover = await readCoverImageFromFile('song.m4a');
 */
export function readCoverImageFromFile(path: string): Promise<Buffer | null>;

/**
 * Replaces the front cover of the audio file at `path`, crash-safely; its
 * MIME type comes from the image bytes (JPEG when they are of no known type).
 *
 * @param path - The file's path.
 * @param image - The picture's bytes. Keep them unchanged until the promise settles.
 * @param options - `{ durable: false }` skips every sync (see {@link WriteOptions}).
 * @throws {TagweaveError} Synchronously when `path` is not a string or `image` is not a typed array or DataView.
 * Rejects with "Failed to read file: ...", "Failed to write file: ..." or
 * "Failed to write cover image to buffer: ...".
 * @example
 * await writeCoverImageToFile('song.flac', await fs.promises.readFile('cover.jpg'));
 */
export function writeCoverImageToFile(
  path: string,
  image: NodeJS.ArrayBufferView,
  options?: WriteOptions,
): Promise<void>;

// ---- The whole tag ----

/** Options of the whole-tag reads. */
export interface ReadOptions {
  /** `false`: pictures carry `size` and no `data` (a fast listing). Default `true`. */
  readonly pictureData?: boolean | undefined;
}

/**
 * The audio stream's properties, read from the container's own headers;
 * a field the headers do not give is left out.
 */
export interface AudioProperties {
  /** "MPEG", "ADTS", "FLAC", "Ogg", "MPEG-4", "WAVE", "AIFF", "AIFF-C", "Monkey's Audio", "Musepack", "WavPack", "TrueAudio", "DSF", "DSDIFF", "Matroska", "WebM", "ASF". */
  container: string;
  /** "MPEG 1 Layer 3", "AAC LC", "FLAC", "Vorbis", "Opus", "Speex", "ALAC", "PCM", "IEEE float", ... */
  codec?: string;
  lossless: boolean;
  /** Seconds. */
  duration?: number;
  /** `false` when the duration is estimated (CBR MPEG or ADTS without a frame count); present with `duration`. */
  durationExact?: boolean;
  /** Bits per second of the audio stream. */
  bitrate?: number;
  /** Hz (Opus: 48000, the decoder's rate; DSD: the 1-bit rate, 2822400 for DSD64). */
  sampleRate?: number;
  numberOfChannels?: number;
  /** Where the format states it. */
  bitsPerSample?: number;
}

/** A picture as read. */
export interface Picture {
  /** The ID3v2/FLAC picture type, 0 to 20 (3: front cover, 4: back cover, 8: artist). MP4 covers read as 3. */
  type: number;
  mimeType?: string;
  /** Absent when empty. */
  description?: string;
  /** The image bytes; absent when read with `pictureData: false`. */
  data?: Buffer;
  /** The number of image bytes. */
  size: number;
}

/** The whole primary tag. */
export interface Metadata {
  /** The file type: "Mpeg", "Aac", "Flac", "Vorbis", "Opus", "Speex", "Mp4", "Wav", "Aiff", "Ape", "Mpc", "WavPack". */
  type: string;
  /**
   * Every item of the primary tag under TagLib's property-map key (TITLE,
   * ARTISTS, MUSICBRAINZ_ALBUMID, ...), values in tag order; an item no key
   * names under its own identifier (an unknown TXXX description, Vorbis
   * field or APEv2 key in upper case, an MP4 freeform name "----:mean:name").
   * The README's key table lists where each key is stored.
   */
  tags: Record<string, string[]>;
  /** Every picture of the primary tag, in tag order. */
  pictures: Picture[];
  audio: AudioProperties;
}

/** A picture to write. */
export interface PictureInput {
  /** The picture type, 0 to 20. */
  readonly type: number;
  readonly data: NodeJS.ArrayBufferView;
  /** Taken from the image bytes when they are of a known type. */
  readonly mimeType?: string | undefined;
  readonly description?: string | undefined;
}

/** A change to the whole primary tag. */
export interface MetadataPatch {
  /**
   * Each listed key (printable ASCII, any case) is replaced by its values;
   * `null` or `[]` removes that key's items; unlisted keys stay as they are.
   */
  readonly tags?: Readonly<Record<string, readonly string[] | string | null>> | undefined;
  /** When given, replaces every picture; without it the pictures stay byte for byte. */
  readonly pictures?: readonly PictureInput[] | undefined;
}

/**
 * Reads the whole primary tag of the file at `path`, its pictures and the
 * audio properties.
 *
 * @param path - The file's path.
 * @param options - `{ pictureData: false }` lists the pictures without their bytes.
 * @throws {TagweaveError} Synchronously, code "StringExpected", when `path` is not a string.
 * Rejects as `readTags` does.
 * @example
 * const { tags, pictures, audio } = await readMetadata('song.flac', { pictureData: false });
 * console.log(tags.MUSICBRAINZ_ALBUMID, pictures.map((p) => p.type), audio.duration);
 */
export function readMetadata(path: string, options?: ReadOptions): Promise<Metadata>;

/**
 * Reads the whole primary tag of the audio file held in `audio`.
 *
 * @param audio - The bytes of a whole audio file. Keep them unchanged until the promise settles.
 * @param options - `{ pictureData: false }` lists the pictures without their bytes.
 * @throws {TagweaveError} Synchronously when `audio` is not a typed array or DataView.
 * Rejects as `readTagsFromBuffer` does.
 * @example
 * const { pictures } = await readMetadataFromBuffer(bytes);
 * const back = pictures.find((p) => p.type === 4)?.data;
 */
export function readMetadataFromBuffer(audio: NodeJS.ArrayBufferView, options?: ReadOptions): Promise<Metadata>;

/**
 * Changes the keys the patch names in the primary tag of the file at `path`
 * (adding the tag when there is none), crash-safely as `writeTags` does;
 * nothing else in the file changes.
 *
 * @param path - The file's path.
 * @param patch - The keys to replace or remove, and the pictures.
 * @param options - `{ durable: false }` skips every sync (see {@link WriteOptions}).
 * @throws {TagweaveError} Synchronously when an argument cannot be converted;
 * the message names the key, as in "... on MetadataPatch.tags.TITLE".
 * Rejects as `writeTags` does; a value too large for its format rejects with
 * "Failed to write audio to buffer: Attempted to read/write an abnormally large amount of data".
 * @example
 * await writeMetadata('song.mp3', { tags: { COMMENT: null, BPM: '120' } });
 */
export function writeMetadata(path: string, patch: MetadataPatch, options?: WriteOptions): Promise<void>;

/**
 * Changes the keys the patch names in the primary tag of the audio file held
 * in `audio`.
 *
 * @param audio - The bytes of a whole audio file; never changed. Keep them unchanged until the promise settles.
 * @param patch - The keys to replace or remove, and the pictures.
 * @returns A new Buffer holding the whole changed file.
 * @throws {TagweaveError} Synchronously when an argument cannot be converted.
 * Rejects as `writeTagsToBuffer` does.
 * @example
 * const copy = await writeMetadataToBuffer(bytes, { tags: (await readMetadata('other.flac')).tags });
 */
export function writeMetadataToBuffer(audio: NodeJS.ArrayBufferView, patch: MetadataPatch): Promise<Buffer>;
