'use strict';
// The Node-API boundary as JavaScript sees it: the exports, argument
// conversion and its messages, synchronous throws versus rejections, result
// conversion, concurrency, the event loop, and worker threads.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { Worker } = require('node:worker_threads');

const { addon, addonPath, minimalMp3, png, functionNames } = require('./boundary-addon.js');

const root = path.resolve(__dirname, '..', '..');
const missingPath = '/no/such/dir/file.mp3';
const missingFileText = 'No such file or directory (os error 2)';

function runNode(args, timeout = 30_000) {
  const child = spawnSync(process.execPath, args, { encoding: 'utf8', timeout });
  return { status: child.status, signal: child.signal, stdout: child.stdout.trim(), stderr: child.stderr };
}

/** Checks a boundary error: an Error with exactly this code and message. */
function isBoundaryError(code, message) {
  return (error) => {
    assert.ok(error instanceof Error, `not an Error: ${error}`);
    assert.equal(error.code, code);
    assert.equal(error.message, message);
    return true;
  };
}

test('exports are the ten functions in registry order, each named for itself', () => {
  assert.deepEqual(Reflect.ownKeys(addon), functionNames);
  for (const name of functionNames) {
    assert.equal(typeof addon[name], 'function');
    assert.equal(addon[name].name, name);
  }
});

test('the CommonJS entry is the addon itself and the ESM entry re-exports it by name', async () => {
  const entry = require(path.join(root, 'index.js'));
  assert.equal(entry, require(path.join(root, 'build', 'Release', 'tagweave.node')));
  assert.deepEqual(Reflect.ownKeys(entry), functionNames);
  const esm = await import(pathToFileURL(path.join(root, 'index.mjs')).href);
  assert.deepEqual(Object.keys(esm).sort(), [...functionNames].sort());
  for (const name of functionNames) assert.equal(esm[name], entry[name]);
});

test('bad plain arguments throw synchronously, naming the value', () => {
  const anonymous = (() => () => {})();
  const cases = [
    [() => addon.readTags(), 'StringExpected', 'Failed to convert JavaScript value `Undefined` into a string'],
    [() => addon.readTags(42), 'StringExpected', 'Failed to convert JavaScript value `Number 42 ` into a string'],
    [() => addon.readTags(42, '/extra/is/ignored'), 'StringExpected',
      'Failed to convert JavaScript value `Number 42 ` into a string'],
    [() => addon.readTags(-0.5), 'StringExpected', 'Failed to convert JavaScript value `Number -0.5 ` into a string'],
    [() => addon.clearTags(true), 'StringExpected', 'Failed to convert JavaScript value `Boolean true ` into a string'],
    [() => addon.readTags(null), 'StringExpected', 'Failed to convert JavaScript value `Null` into a string'],
    [() => addon.readTags({ a: [1, 'b'] }), 'StringExpected',
      'Failed to convert JavaScript value `Object {"a":[1,"b"]}` into a string'],
    [() => addon.readTags(['x']), 'StringExpected', 'Failed to convert JavaScript value `Object ["x"]` into a string'],
    // An object that JSON.stringify gives no text for is described by its type alone.
    [() => addon.readTags({ toJSON: () => undefined }), 'StringExpected',
      'Failed to convert JavaScript value `Object ` into a string'],
    [() => addon.readTags(function named() {}), 'StringExpected',
      'Failed to convert JavaScript value `function named(..) ` into a string'],
    [() => addon.readTags(anonymous), 'StringExpected',
      'Failed to convert JavaScript value `function anonymous(..) ` into a string'],
    [() => addon.readTags(Symbol('s')), 'StringExpected', 'Failed to convert JavaScript value `Symbol` into a string'],
    [() => addon.readTags(10n), 'StringExpected', 'Failed to convert JavaScript value `Unknown` into a string'],
    [() => addon.readCoverImageFromFile(new String('boxed')), 'StringExpected',
      'Failed to convert JavaScript value `Object "boxed"` into a string'],
    [() => addon.readTagsFromBuffer(), 'InvalidArg', 'Failed to create reference from Buffer'],
    [() => addon.readTagsFromBuffer('bytes'), 'InvalidArg', 'Failed to create reference from Buffer'],
    [() => addon.clearTagsToBuffer({}), 'InvalidArg', 'Failed to get Buffer pointer and length'],
    [() => addon.readCoverImageFromBuffer([1, 2]), 'InvalidArg', 'Failed to get Buffer pointer and length'],
    // Left to right: the first bad argument is the one reported.
    [() => addon.writeCoverImageToFile(7, 'x'), 'StringExpected',
      'Failed to convert JavaScript value `Number 7 ` into a string'],
    [() => addon.writeCoverImageToBuffer(minimalMp3(), 'x'), 'InvalidArg', 'Failed to create reference from Buffer'],
    [() => addon.writeCoverImageToFile('/tmp/x.mp3', new ArrayBuffer(4)), 'InvalidArg',
      'Failed to get Buffer pointer and length'],
  ];
  for (const [call, code, message] of cases) assert.throws(call, isBoundaryError(code, message), String(call));
});

test('a bad tags record throws synchronously, naming the field at every level', () => {
  const cases = [
    [{ title: null }, 'StringExpected', 'Failed to convert JavaScript value `Null` into a string on ApiAudioTags.title'],
    [{ album: 5 }, 'StringExpected', 'Failed to convert JavaScript value `Number 5 ` into a string on ApiAudioTags.album'],
    [{ genre: {} }, 'StringExpected', 'Failed to convert JavaScript value `Object {}` into a string on ApiAudioTags.genre'],
    [{ comment: false }, 'StringExpected',
      'Failed to convert JavaScript value `Boolean false ` into a string on ApiAudioTags.comment'],
    [{ year: '2001' }, 'NumberExpected',
      'Failed to convert JavaScript value `String` into an unsigned 32-bit integer on ApiAudioTags.year'],
    [{ year: null }, 'NumberExpected',
      'Failed to convert JavaScript value `Null` into an unsigned 32-bit integer on ApiAudioTags.year'],
    [{ year: 2001n }, 'NumberExpected',
      'Failed to convert JavaScript value `Unknown` into an unsigned 32-bit integer on ApiAudioTags.year'],
    [{ artists: 'A' }, 'InvalidArg', 'Given napi value is not an array on ApiAudioTags.artists'],
    [{ artists: ['A', 1] }, 'StringExpected',
      'Failed to convert JavaScript value `Number 1 ` into a string on ApiAudioTags.artists'],
    // A hole reads as undefined.
    [{ albumArtists: [, 'B'] }, 'StringExpected', // eslint-disable-line no-sparse-arrays
      'Failed to convert JavaScript value `Undefined` into a string on ApiAudioTags.albumArtists'],
    [{ track: { no: '1' } }, 'NumberExpected',
      'Failed to convert JavaScript value `String` into an unsigned 32-bit integer on ApiPosition.no on ApiAudioTags.track'],
    [{ disc: { no: 1, of: true } }, 'NumberExpected',
      'Failed to convert JavaScript value `Boolean` into an unsigned 32-bit integer on ApiPosition.of on ApiAudioTags.disc'],
    [{ image: {} }, 'InvalidArg', 'Missing field `data` on ApiAudioTags.image'],
    [{ image: { data: undefined, mimeType: 'image/png' } }, 'InvalidArg', 'Missing field `data` on ApiAudioTags.image'],
    [{ image: 'picture' }, 'InvalidArg', 'Missing field `data` on ApiAudioTags.image'],
    [{ image: { data: 'x' } }, 'InvalidArg',
      'Failed to create reference from Buffer on ApiImage.data on ApiAudioTags.image'],
    [{ image: { data: null } }, 'InvalidArg',
      'Failed to create reference from Buffer on ApiImage.data on ApiAudioTags.image'],
    [{ image: { data: {} } }, 'InvalidArg',
      'Failed to get Buffer pointer and length on ApiImage.data on ApiAudioTags.image'],
    [{ image: { data: png, mimeType: 1 } }, 'StringExpected',
      'Failed to convert JavaScript value `Number 1 ` into a string on ApiImage.mimeType on ApiAudioTags.image'],
    [{ image: { data: png, description: null } }, 'StringExpected',
      'Failed to convert JavaScript value `Null` into a string on ApiImage.description on ApiAudioTags.image'],
    // The first bad field in field order stops the reading.
    [{ image: {}, year: 'x', title: 1 }, 'StringExpected',
      'Failed to convert JavaScript value `Number 1 ` into a string on ApiAudioTags.title'],
  ];
  for (const [tags, code, message] of cases) {
    assert.throws(() => addon.writeTagsToBuffer(minimalMp3(), tags), isBoundaryError(code, message));
    assert.throws(() => addon.writeTags(missingPath, tags), isBoundaryError(code, message));
  }
});

test('an exception raised by JavaScript while reading arguments is the one thrown', () => {
  // Reading a property of undefined or null: the host's own TypeError.
  for (const tags of [undefined, null, { track: null }, { disc: null }, { image: null }]) {
    assert.throws(
      () => addon.writeTagsToBuffer(minimalMp3(), tags),
      (error) => error instanceof TypeError && error.code === undefined,
      JSON.stringify(tags),
    );
  }
  assert.throws(() => addon.writeTags('a.mp3', undefined), TypeError);

  const boom = new Error('boom');
  const throwing = () => {
    throw boom;
  };
  const artists = ['A'];
  Object.defineProperty(artists, 1, { get: throwing, enumerable: true });
  const cases = [
    { get title() { return throwing(); } },
    { title: 'fine', track: { no: 1, get of() { return throwing(); } } },
    { image: { data: png, get description() { return throwing(); } } },
    { image: { get data() { return throwing(); } } },
    { artists },
    new Proxy({}, { get: throwing }),
    // Describing a bad value runs JSON.stringify, whose throw wins too.
    { title: { toJSON: throwing } },
    { albumArtists: ['A', { get loud() { return throwing(); } }] },
  ];
  for (const tags of cases) {
    assert.throws(() => addon.writeTags('a.mp3', tags), (error) => error === boom);
    assert.throws(() => addon.writeTagsToBuffer(minimalMp3(), tags), (error) => error === boom);
  }
  assert.throws(() => addon.readTags(new Proxy({}, { get: throwing })), (error) => error === boom);
  assert.throws(() => addon.readTags({ big: 1n }), (error) => error instanceof TypeError && /BigInt/.test(error.message));
});

test('the record is read field by field in field order, nested records too', async () => {
  const reads = [];
  const logged = (prefix, target) =>
    new Proxy(target, {
      get(object, key) {
        reads.push(prefix + String(key));
        return object[key];
      },
    });
  const tags = logged('', {
    track: logged('track.', {}),
    disc: logged('disc.', {}),
    image: logged('image.', { data: png }),
  });
  const pending = addon.writeTagsToBuffer(minimalMp3(), tags);
  assert.ok(pending instanceof Promise);
  await pending;
  assert.deepEqual(reads, [
    'title', 'artists', 'album', 'year', 'genre', 'track', 'track.no', 'track.of', 'albumArtists', 'comment',
    'disc', 'disc.no', 'disc.of', 'image', 'image.data', 'image.mimeType', 'image.description',
  ]);
});

test('numbers convert by ToUint32 and absent fields change nothing', async () => {
  const cases = [
    [{ year: 2024.9 }, { artists: [], year: 2024, albumArtists: [] }],
    [{ year: 2 ** 32 + 1999 }, { artists: [], year: 1999, albumArtists: [] }],
    // 4294967295 is stored; a year reads from its first four digits.
    [{ year: -1 }, { artists: [], year: 4294, albumArtists: [] }],
    [{ track: { no: -1 } }, { artists: [], track: { no: 4294967295 }, albumArtists: [] }],
    [{ track: { no: 3.7, of: 2 ** 32 + 12 } }, { artists: [], track: { no: 3, of: 12 }, albumArtists: [] }],
    [{ disc: { no: 2, of: NaN } }, { artists: [], disc: { no: 2, of: 0 }, albumArtists: [] }],
    [{ title: undefined, album: 'A', artists: [] }, { artists: [], album: 'A', albumArtists: [] }],
    // A position with neither number, and records that are no objects, hold nothing.
    [{ track: 5, disc: {} }, {}],
    ['not a record', {}],
    [42, {}],
    [{}, {}],
  ];
  for (const [tags, expected] of cases) {
    const audio = minimalMp3();
    const written = await addon.writeTagsToBuffer(audio, tags);
    assert.ok(Buffer.isBuffer(written));
    assert.deepEqual(await addon.readTagsFromBuffer(written), expected, JSON.stringify(tags));
    assert.ok(audio.equals(minimalMp3()), 'the caller\'s Buffer is never changed');
  }
});

test('a record resolves with its present fields only, in field order', async () => {
  const full = {
    title: 'Title',
    artists: ['A', 'B'],
    album: 'Album',
    year: 2001,
    genre: 'Jazz',
    track: { no: 1, of: 9 },
    albumArtists: ['C'],
    comment: 'Comment',
    disc: { no: 1, of: 2 },
    image: { data: png, description: 'front' },
  };
  const written = await addon.writeTagsToBuffer(minimalMp3(), full);
  const tags = await addon.readTagsFromBuffer(written);
  assert.deepEqual(Object.keys(tags), Object.keys(full));
  assert.deepEqual(Object.keys(tags.image), ['data', 'mimeType', 'description']);
  assert.deepEqual(tags, { ...full, image: { data: png, mimeType: 'image/png', description: 'front' } });
  assert.ok(Buffer.isBuffer(tags.image.data));

  const onlyTitle = await addon.readTagsFromBuffer(await addon.writeTagsToBuffer(minimalMp3(), { title: 'T' }));
  assert.deepEqual(Object.keys(onlyTitle), ['title', 'artists', 'albumArtists']);
  assert.deepEqual(await addon.readTagsFromBuffer(minimalMp3()), {});

  assert.equal(await addon.readCoverImageFromBuffer(minimalMp3()), null);
  const cover = await addon.readCoverImageFromBuffer(await addon.writeCoverImageToBuffer(minimalMp3(), png));
  assert.ok(Buffer.isBuffer(cover) && cover.equals(png));

  // An empty picture comes back as a fresh zero-length Buffer each time.
  const withEmptyCover = await addon.writeCoverImageToBuffer(minimalMp3(), Buffer.alloc(0));
  const [first, second] = await Promise.all([
    addon.readCoverImageFromBuffer(withEmptyCover),
    addon.readCoverImageFromBuffer(withEmptyCover),
  ]);
  assert.ok(Buffer.isBuffer(first) && first.length === 0);
  assert.ok(Buffer.isBuffer(second) && second.length === 0 && second !== first);
});

// Records are made by one function per shape of record (which fields, how
// many items each list has up to eight), up to a number of shapes, and
// property by property after that: both give the present fields only, in
// field order, down to the nested objects, and the lists' items in order.
test('records of every shape resolve with their fields in field order', async () => {
  const keysDeep = (value) => (value && typeof value === 'object' && !Array.isArray(value) && !Buffer.isBuffer(value)
    ? Object.keys(value).map((k) => [k, keysDeep(value[k])]) : null);
  const plain = [['title', 'Title'], ['album', 'Album'], ['year', 2001], ['genre', 'Jazz'], ['comment', 'Comment']];
  const names = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);
  const lists = [undefined, names('A', 1), names('A', 2), names('A', 8), names('A', 9), names('A', 30)];
  const tracks = [undefined, { no: 1 }, { no: 1, of: 9 }];
  const discs = [undefined, { no: 2 }, { no: 2, of: 3 }];
  const images = [undefined, { data: png }, { data: png, description: 'front' }];
  const order = ['title', 'artists', 'album', 'year', 'genre', 'track', 'albumArtists', 'comment', 'disc', 'image'];
  const shapes = 2 ** plain.length * lists.length ** 2 * tracks.length * discs.length * images.length;
  const seen = new Set();
  for (let n = 0, shape = 0; n < 300; n++, shape = (shape + 53) % shapes) {
    let rest = shape;
    const tags = {};
    for (const [key, value] of plain) {
      if (rest % 2) tags[key] = value;
      rest = Math.floor(rest / 2);
    }
    for (const key of ['artists', 'albumArtists']) {
      const list = lists[rest % lists.length];
      if (list) tags[key] = list.map((name) => `${key[0]}${name}`);
      rest = Math.floor(rest / lists.length);
    }
    for (const [key, choices] of [['track', tracks], ['disc', discs], ['image', images]]) {
      if (choices[rest % 3]) tags[key] = choices[rest % 3];
      rest = Math.floor(rest / 3);
    }
    // A file with a tag reads both lists, empty or not; one without reads nothing.
    const expected = Object.keys(tags).length === 0 ? {} : { artists: [], albumArtists: [], ...tags };
    if (tags.image) expected.image = { data: png, mimeType: 'image/png', ...(tags.image.description && { description: 'front' }) };
    const inOrder = Object.fromEntries(order.filter((k) => k in expected).map((k) => [k, expected[k]]));
    const read = await addon.readTagsFromBuffer(await addon.writeTagsToBuffer(minimalMp3(), tags));
    assert.deepEqual(read, inOrder, JSON.stringify(tags));
    assert.deepEqual(keysDeep(read), keysDeep(inOrder), JSON.stringify(tags));
    seen.add(JSON.stringify([keysDeep(read), read.artists?.length, read.albumArtists?.length]));
  }
  assert.ok(seen.size > 128, `${seen.size} shapes`);
});

// Texts are copied from JavaScript in one call when they fit a buffer of
// 512 bytes with room to spare, else measured first: every length around that
// edge, with characters of one to four bytes last, arrives whole, both ways
// and as a path.
test('texts of every length around the short-text buffer cross whole, as values and as paths', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-texts-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const mp3 = minimalMp3();
  for (const last of ['a', 'é', '€', '😀', '\u{10FFFF}']) {
    for (let bytes = 490; bytes <= 530; bytes++) {
      const text = 'x'.repeat(bytes - Buffer.byteLength(last)) + last;
      const read = await addon.readTagsFromBuffer(await addon.writeTagsToBuffer(mp3, { title: text, artists: [text] }));
      assert.equal(read.title, text, `${bytes} bytes ending in ${last}`);
      assert.deepEqual(read.artists, [text]);
    }
  }
  // A path's last name has at most 255 bytes: the folder makes up the rest.
  const deep = path.join(dir, 'd'.repeat(200), 'é'.repeat(100), 'f'.repeat(492 - 1 - 8 - Buffer.byteLength(dir) - 403));
  fs.mkdirSync(deep, { recursive: true });
  for (let bytes = 1; bytes <= 24; bytes++) {
    const name = path.join(deep, `${'n'.repeat(bytes)}😀.mp3`);
    fs.writeFileSync(name, await addon.writeTagsToBuffer(mp3, { title: String(bytes) }));
    assert.equal((await addon.readTags(name)).title, String(bytes), `${Buffer.byteLength(name)} bytes`);
  }
});

test('a Buffer argument may be any typed array or DataView, read as the bytes it views', async () => {
  const mp3 = minimalMp3();
  // Views that start and end inside a larger memory, with other bytes around them.
  const memory = new ArrayBuffer(mp3.length + png.length + 64);
  new Uint8Array(memory).fill(0xee);
  new Uint8Array(memory, 16, mp3.length).set(mp3);
  new Uint8Array(memory, 32 + mp3.length, png.length).set(png);
  const audioViews = [new Uint8Array(memory, 16, mp3.length), new DataView(memory, 16, mp3.length)];
  const imageViews = [new Uint8Array(memory, 32 + mp3.length, png.length), new DataView(memory, 32 + mp3.length, png.length)];
  const expected = await addon.writeTagsToBuffer(mp3, { title: 'T', image: { data: png } });
  for (const [i, audio] of audioViews.entries()) {
    const image = imageViews[i];
    const written = await addon.writeTagsToBuffer(audio, { title: 'T', image: { data: image } });
    assert.ok(Buffer.isBuffer(written) && written.equals(expected), audio.constructor.name);
    assert.ok((await addon.writeCoverImageToBuffer(audio, image)).equals(await addon.writeCoverImageToBuffer(mp3, png)));
    assert.deepEqual(await addon.readTagsFromBuffer(audio), {});
  }
});

test('a failing operation rejects with code GenericFailure and the operation\'s message', async () => {
  const cases = [
    [() => addon.readTags(missingPath), `Failed to open file: ${missingFileText}`],
    // Extra arguments and `this` are ignored.
    [() => addon.readTags.call({ this: 'ignored' }, missingPath, { extra: true }, 3), `Failed to open file: ${missingFileText}`],
    [() => addon.writeTags(missingPath, { title: 'x' }, {}, 'extra'), `Failed to open file: ${missingFileText}`],
    [() => addon.clearTags(missingPath), `Failed to open file: ${missingFileText}`],
    [() => addon.readTagsFromBuffer(Buffer.alloc(0)), 'Failed to read audio file'],
    [() => addon.clearTagsToBuffer(Buffer.from('plain text, no audio')), 'Failed to read audio file'],
    [() => addon.writeCoverImageToBuffer(Buffer.alloc(0), png), 'Failed to write cover image to buffer: Failed to read audio file'],
    [() => addon.readCoverImageFromFile(missingPath), `Failed to read file: ${missingFileText}`],
    [() => addon.writeCoverImageToFile(missingPath, png), `Failed to read file: ${missingFileText}`],
  ];
  for (const [call, message] of cases) {
    const pending = call();
    assert.ok(pending instanceof Promise);
    await assert.rejects(pending, isBoundaryError('GenericFailure', message));
  }
});

test('ten concurrent calls on different files all settle, each with its own record', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-boundary-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const titles = Array.from({ length: 10 }, (_, i) => `title ${i}`);
  const files = await Promise.all(
    titles.map(async (title, i) => {
      const file = path.join(dir, `${i}.mp3`);
      fs.writeFileSync(file, await addon.writeTagsToBuffer(minimalMp3(), { title }));
      return file;
    }),
  );
  const records = await Promise.all(files.map((file) => addon.readTags(file)));
  assert.deepEqual(records.map((r) => r.title), titles);

  // Mixed kinds, all at once: every promise settles.
  const outcomes = await Promise.allSettled([
    ...files.map((file) => addon.readCoverImageFromFile(file)),
    ...files.map(() => addon.readTagsFromBuffer(Buffer.alloc(16))),
  ]);
  assert.deepEqual(outcomes.map((o) => o.status), [...Array(10).fill('fulfilled'), ...Array(10).fill('rejected')]);
});

test('a pending call keeps the process alive until it settles, and nothing after', () => {
  const script = `
    const addon = require(${JSON.stringify(addonPath)});
    const audio = Buffer.alloc(16 << 20);
    audio.set([0xff, 0xfb, 0x90, 0x00]); audio.set([0xff, 0xfb, 0x90, 0x00], 417);
    let settled = 0;
    const count = () => settled++;
    for (let i = 0; i < 4; i++) addon.writeTagsToBuffer(audio, { title: 't' + i }).then(count, count);
    addon.readTags('/no/such/file').then(count, count);
    try { addon.readTags(1); } catch {}
    process.on('exit', () => console.log('settled ' + settled));
  `;
  const child = runNode(['-e', script]);
  assert.equal(child.signal, null, 'the child was kept alive until killed');
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'settled 5');

  // An explicit exit does not wait for the calls still running.
  const exiting = runNode(['-e', `
    const addon = require(${JSON.stringify(addonPath)});
    const audio = Buffer.alloc(64 << 20);
    audio.set([0xff, 0xfb, 0x90, 0x00]); audio.set([0xff, 0xfb, 0x90, 0x00], 417);
    for (let i = 0; i < 32; i++) addon.writeTagsToBuffer(audio, { title: 't' });
    process.exit(3);
  `]);
  assert.equal(exiting.signal, null);
  assert.equal(exiting.status, 3, exiting.stderr);
});

test('worker threads get their own ten functions on the shared runtime', async () => {
  const start = (id) =>
    new Promise((resolve, reject) => {
      const worker = new Worker(path.join(__dirname, 'boundary-worker.js'), {
        workerData: { id, addonPath, calls: 8, mp3: minimalMp3(), png },
      });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
  // Three workers and the main thread call at the same time.
  const [main, ...workers] = await Promise.all([
    Promise.all(Array.from({ length: 8 }, () => addon.readTagsFromBuffer(minimalMp3()))),
    start(1),
    start(2),
    start(3),
  ]);
  assert.deepEqual(main, Array(8).fill({}));
  for (const result of workers) {
    assert.equal(result.error, undefined);
    assert.deepEqual(result.keys, functionNames);
    assert.deepEqual(result.results, Array(8).fill(true));
  }
});

test('a worker that goes away with calls pending leaves the process sound', () => {
  const script = `
    const { Worker } = require('node:worker_threads');
    const addonPath = ${JSON.stringify(addonPath)};
    const body = \`
      const { parentPort } = require('node:worker_threads');
      const addon = require(\${JSON.stringify(addonPath)});
      const audio = Buffer.alloc(8 << 20);
      audio.set([0xff, 0xfb, 0x90, 0x00]); audio.set([0xff, 0xfb, 0x90, 0x00], 417);
      for (let i = 0; i < 16; i++) addon.writeTagsToBuffer(audio, { image: { data: Buffer.alloc(1024) } });
      parentPort.postMessage('started');
    \`;
    const rounds = Array.from({ length: 8 }, () => new Promise((resolve) => {
      const worker = new Worker(body, { eval: true });
      worker.once('message', () => worker.terminate().then(resolve));
    }));
    Promise.all(rounds)
      .then(() => require(addonPath).readTagsFromBuffer(Buffer.alloc(8)).catch((e) => e.code))
      .then((code) => setTimeout(() => console.log('after ' + code), 200));
  `;
  const child = runNode(['-e', script]);
  assert.equal(child.signal, null);
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'after GenericFailure');
});

test('every borrowed Buffer is given back, in the environment it came from', () => {
  const child = runNode([
    '--expose-gc',
    path.join(__dirname, 'boundary-release.js'),
    addonPath,
    minimalMp3().toString('hex'),
    png.toString('hex'),
  ]);
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), { kept: [] });
});

test('10,000 calls at once settle exactly as the same calls one by one', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-boundary-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const audios = await Promise.all(
    Array.from({ length: 16 }, (_, i) =>
      i % 4 === 3
        ? addon.writeCoverImageToBuffer(minimalMp3(), png)
        : addon.writeTagsToBuffer(minimalMp3(), { title: `title ${i}`, track: { no: i, of: 16 } })),
  );
  const files = audios.map((audio, i) => {
    const file = path.join(dir, `${i}.mp3`);
    fs.writeFileSync(file, audio);
    return file;
  });
  const calls = Array.from({ length: 10_000 }, (_, i) => {
    const audio = audios[i % 16];
    switch (i % 8) {
      case 0: return () => addon.readTagsFromBuffer(audio);
      case 1: return () => addon.readTags(files[i % 16]);
      case 2: return () => addon.readTagsFromBuffer(Buffer.alloc(i % 11));
      case 3: return () => addon.readCoverImageFromBuffer(audio);
      case 4: return () => addon.readTags(`${missingPath}.${i}`);
      case 5: return () => addon.writeTagsToBuffer(audio, { album: `album ${i}` });
      case 6: return () => addon.readCoverImageFromFile(files[i % 16]);
      default: return () => addon.clearTagsToBuffer(i % 3 === 0 ? Buffer.from('no audio') : audio);
    }
  });
  const settled = (promise) =>
    promise.then((value) => ({ value }), (error) => ({ code: error.code, message: error.message }));
  const together = await Promise.all(calls.map((call) => settled(call())));
  const oneByOne = [];
  for (const call of calls) oneByOne.push(await settled(call()));
  assert.equal(together.length, calls.length);
  for (let i = 0; i < calls.length; i++) assert.deepEqual(together[i], oneByOne[i], `call ${i}`);
});

test('calls from several environments at once all settle, each in its own environment with its own outcome', async () => {
  const { burst } = require('./boundary-burst.js');
  const inWorker = (id) =>
    new Promise((resolve, reject) => {
      const worker = new Worker(path.join(__dirname, 'boundary-burst.js'), {
        workerData: { burst: true, addonPath, id, count: 2000 },
      });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
  const [main, ...workers] = await Promise.all([burst(addon, 'main', 2000), inWorker('w1'), inWorker('w2'), inWorker('w3')]);
  assert.deepEqual(main, []);
  for (const result of workers) assert.deepEqual(result, { mismatches: [] });
});

test('calls settle soundly while other environments go away with their calls in flight', () => {
  const script = `
    const { Worker } = require('node:worker_threads');
    const addonPath = ${JSON.stringify(addonPath)};
    const burstPath = ${JSON.stringify(path.join(__dirname, 'boundary-burst.js'))};
    const addon = require(addonPath);
    const { burst } = require(burstPath);
    // Workers whose calls finish while, or just after, their environment is torn down.
    const body = \`
      const { parentPort, workerData } = require('node:worker_threads');
      const { burst } = require(workerData.burstPath);
      burst(require(workerData.addonPath), 'doomed', 400);
      parentPort.postMessage('started');
    \`;
    const doomed = (i) => new Promise((resolve) => {
      const worker = new Worker(body, { eval: true, workerData: { addonPath, burstPath } });
      worker.once('message', () => setTimeout(() => worker.terminate().then(resolve), i % 3));
    });
    const mismatches = [];
    const mainCalls = (async () => {
      for (let round = 0; round < 20; round++) mismatches.push(...(await burst(addon, 'main' + round, 200)));
    })();
    Promise.all([mainCalls, ...Array.from({ length: 12 }, (_, i) => doomed(i))])
      .then(() => burst(addon, 'after', 200))
      .then((after) => console.log(JSON.stringify([...mismatches, ...after])));
  `;
  const child = runNode(['-e', script], 60_000);
  assert.equal(child.signal, null);
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), []);
});

test('the event loop is held again by each call that starts after all earlier ones settled', () => {
  // Each call is the only one pending while it runs: the loop must be held
  // anew after every settlement let it go, and let go after the last.
  const script = `
    const addon = require(${JSON.stringify(addonPath)});
    const audio = Buffer.alloc(8 << 20);
    audio.set([0xff, 0xfb, 0x90, 0x00]);
    let settled = 0;
    const next = () => {
      if (settled === 6) return;
      const call = settled % 2 === 0 ? addon.writeTagsToBuffer(audio, { title: 't' }) : addon.readTags('/no/such/file');
      call.then(() => {}, () => {}).then(() => { settled++; setImmediate(next); });
    };
    next();
    process.on('exit', () => console.log('settled ' + settled));
  `;
  const child = runNode(['-e', script]);
  assert.equal(child.signal, null, 'the child was kept alive until killed');
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'settled 6');
});

test('calls settle when the polling stops with calls in flight, at any moment', () => {
  // Calls of some microseconds to half a millisecond, around the polling
  // window, one to three at a time, so that windows close (and the workers
  // signal again) at every point of a call's end; a call that finished while
  // a look was due but was left unseen would hang the child.
  const script = `
    const addon = require(${JSON.stringify(addonPath)});
    const sizes = [16 << 10, 48 << 10, 96 << 10, 256 << 10];
    const audio = sizes.map((size) => {
      const b = Buffer.alloc(size);
      b.set([0xff, 0xfb, 0x90, 0x00]); b.set([0xff, 0xfb, 0x90, 0x00], 417);
      return b;
    });
    let seed = 7;
    const random = (n) => (seed = (seed * 48271) % 2147483647) % n;
    const lane = async () => {
      for (let i = 0; i < 150; i++) {
        const kind = random(6);
        if (kind < 4) await addon.writeTagsToBuffer(audio[kind], { title: 't' });
        else await addon.readTags('/no/such/file').catch(() => {});
        if (random(4) === 0) await new Promise((resolve) => setTimeout(resolve, random(3)));
      }
    };
    (async () => {
      for (const lanes of [1, 2, 3]) await Promise.all(Array.from({ length: lanes }, lane));
      console.log('done');
    })();
  `;
  const child = runNode(['-e', script], 60_000);
  assert.equal(child.signal, null, 'the child was kept alive until killed');
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'done');
});

test('while calls are in flight the loop runs its timers, and calls settle whatever setImmediate is', () => {
  // Calls in flight poll the completion queue from immediates; the loop's
  // other work still runs between two looks. The immediates are the timers
  // module's own; without it (no process.getBuiltinModule) a replaced global
  // setImmediate (fake timers, one that throws, one that never runs its
  // callback) leaves the worker's signal to settle every call.
  const script = (replace) => `
    ${replace}
    const addon = require(${JSON.stringify(addonPath)});
    const audio = Buffer.alloc(48 << 20);
    audio.set([0xff, 0xfb, 0x90, 0x00]); audio.set([0xff, 0xfb, 0x90, 0x00], 417);
    const order = [];
    const timer = setTimeout(() => order.push('timer'), 1);
    (async () => {
      await addon.writeTagsToBuffer(audio, { title: 't' });
      order.push('write');
      for (let i = 0; i < 50; i++) await addon.readTags('/no/such/file').catch(() => {});
      order.push('reads');
      const all = await Promise.allSettled(Array.from({ length: 40 }, () => addon.readTags('/no/such/file')));
      order.push(all.length);
      clearTimeout(timer);
      console.log(JSON.stringify(order));
    })();
  `;
  for (const replace of ['', 'globalThis.setImmediate = () => {};',
    'globalThis.setImmediate = () => { throw new Error("no immediates"); };',
    'Object.defineProperty(globalThis, "setImmediate", { get() { throw new Error("no getter"); } });',
    'process.getBuiltinModule = undefined; globalThis.setImmediate = () => {};',
    'process.getBuiltinModule = () => { throw new Error("no modules"); }; globalThis.setImmediate = () => {};']) {
    const child = runNode(['-e', script(replace)]);
    assert.equal(child.signal, null, `${replace}: the child was kept alive until killed`);
    assert.equal(child.status, 0, `${replace}: ${child.stderr}`);
    const order = JSON.parse(child.stdout);
    assert.deepEqual(order.slice(1), ['write', 'reads', 40], replace);
    if (replace === '') assert.equal(order[0], 'timer', 'the timer waited for the call');
  }
});
