'use strict';
// Formats the benchmark's cells and prints its one Markdown table.

function count(value) {
  return Number.isFinite(value) ? Math.round(value).toLocaleString('en-US') : 'n/a';
}

function filesPerSecond(result) {
  return count(result.files / result.seconds);
}

function megabytes(bytes) {
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

function mebibytes(bytes) {
  return `${(bytes / 1048576).toFixed(1)} MiB`;
}

function kibibytes(bytes) {
  return `${(bytes / 1024).toFixed(1)} KiB`;
}

function microseconds(seconds) {
  return `${(seconds * 1e6).toFixed(1)} µs`;
}

/** `a / b` as "1.23×", or "n/a" when either side is missing. */
function ratio(a, b) {
  return Number.isFinite(a) && Number.isFinite(b) && b > 0 ? `${(a / b).toFixed(2)}×` : 'n/a';
}

function reason(err) {
  return String(err?.message ?? err?.error ?? err).split('\n')[0];
}

const reported = new Set();

function report(kind, err) {
  const text = `${kind}: ${reason(err)}`;
  if (!reported.has(text)) process.stderr.write(`[bench] ${text}\n`);
  reported.add(text);
}

/** The cell of a reader or writer that rejected the corpus' first file. */
function unsupported(err) {
  report('unsupported', err);
  return 'unsupported';
}

function unsupportedBy(who) {
  return `unsupported by ${who}`;
}

function failed(err) {
  report('failed', err);
  return 'failed';
}

/** Peak resident memory of a large-file call, its time and output size. */
function peak(result) {
  const output = result.outputBytes == null ? '' : `, output ${megabytes(result.outputBytes)}`;
  return `${mebibytes(result.peakAboveBaseBytes)} (${result.seconds.toFixed(2)} s${output})`;
}

const SECTIONS = [
  ['Corpus', [
    ['files', 'files × mean size (mutagen tags, half with a cover)'],
  ]],
  ['Reading the tags, files/s', [
    ['tw1', 'tagweave `readTags`, 1 call in flight'],
    ['tw16', 'tagweave `readTags`, 16 calls in flight'],
    ['meta1', 'tagweave `readMetadata` with `pictureData: false`, 1 call in flight'],
    ['taglibRead', 'TagLib `FileRef` (no audio properties), 1 thread'],
    ['mutagenRead', 'mutagen `File`, 1 thread'],
    ['mm1', 'music-metadata `parseFile`, 1 in flight'],
    ['mm16', 'music-metadata `parseFile`, 16 in flight'],
    ['readFloor', 'floor: open, read first and last 64 KiB, close (1 thread)'],
    ['read1Ratio', '`readTags` 1 in flight ÷ TagLib (target ≥ 1.2)'],
    ['read16Ratio', '`readTags` 16 in flight ÷ TagLib (target ≥ 5)'],
    ['bytesRead', 'bytes read per call: `readTags` · `readCoverImageFromFile` (target ≤ tag + 64 KiB)'],
  ]],
  ['Writing title, artists, album on fresh copies, files/s', [
    ['write1', 'tagweave `writeTags`, 1 call in flight'],
    ['write8', 'tagweave `writeTags`, 8 calls in flight'],
    ['writeFast1', 'tagweave `writeTags(…, { durable: false })`, 1 call in flight'],
    ['writeFast8', 'tagweave `writeTags(…, { durable: false })`, 8 calls in flight'],
    ['taglibWrite', 'TagLib `FileRef::save` (no fsync), 1 thread'],
    ['taglibWriteSync', 'TagLib `FileRef::save`, then fsync of the file, 1 thread'],
    ['mutagenWrite', 'mutagen `save` (no fsync), 1 thread'],
    ['mutagenWriteSync', 'mutagen `save`, then fsync of the file, 1 thread'],
    ['writeFloor', 'floor: read, write a new file, fsync, rename (1 thread)'],
    ['write1Ratio', '`writeTags` 1 in flight ÷ mutagen then fsync (target ≥ 1.2)'],
    ['write8Ratio', '`writeTags` 8 in flight ÷ TagLib without fsync (target ≥ 0.6)'],
    ['fast1Ratio', '`{ durable: false }` 1 in flight ÷ mutagen without fsync (target ≥ 2)'],
    ['fast8Ratio', '`{ durable: false }` 8 in flight ÷ TagLib without fsync (target ≥ 1.5)'],
    ['writeMoves', 'tagweave `writeTags` + 100 KiB comment (audio moves), 1 in flight'],
    ['movesRatio', 'its time per file ÷ the rewrite floor\'s (target ≤ 1.2)'],
  ]],
  ['One large file: peak RSS above the idle process (time)', [
    ['bigSize', 'file size (mutagen tags with a cover)'],
    ['bigFits', '`writeTags` title, artists, album (target ≤ 32 MiB + tag)'],
    ['bigMoves', '`writeTags` + 100 KiB comment (target ≤ 32 MiB + tag)'],
    ['bigClear', '`clearTags` (target ≤ 32 MiB + tag)'],
    ['bigBuffer', '`writeTagsToBuffer`, above the input Buffer (target ≤ output + 16 MiB)'],
  ]],
];

function escapeCell(text) {
  return String(text ?? '').replace(/\|/g, '\\|');
}

function row(cells) {
  return `| ${cells.map(escapeCell).join(' | ')} |\n`;
}

/**
 * The table: one column per type; the process-wide rows (a call that fails at
 * once, `fs.promises.stat`, processor scaling) hold their values in the
 * column of the type they were measured on.
 */
function render({ header, types, columns, processWide, coverBytes }) {
  let out = `\n${header}; cover ${(coverBytes / 1e3).toFixed(0)} KB JPEG\n\n`;
  out += row(['', ...types]);
  out += row(['---', ...types.map(() => '---:')]);
  for (const [title, rows] of SECTIONS) {
    out += row([`**${title}**`, ...types.map(() => '')]);
    for (const [key, label] of rows) out += row([label, ...types.map((t) => columns[t]?.[key] ?? '')]);
  }
  if (processWide) {
    const at = (value) => types.map((t) => (t === processWide.type ? value : ''));
    out += row([`**Whole process (on ${processWide.type})**`, ...types.map(() => '')]);
    out += row(['round trip, 1 in flight: `readTagsFromBuffer(Buffer.alloc(10))`, which fails at once',
      ...at(processWide.failFast)]);
    out += row(['round trip, 1 in flight: `fs.promises.stat` (target: the line above ≤ this)',
      ...at(processWide.stat)]);
    if (processWide.rates !== undefined) {
      out += row(['`readTags` files/s held to N processors (taskset), 64 in flight', ...at(processWide.rates)]);
      out += row(['files/s each added processor adds ÷ one processor\'s (target ≥ 0.8)', ...at(processWide.gains)]);
    }
  }
  return out;
}

module.exports = {
  count, filesPerSecond, megabytes, kibibytes, microseconds, ratio, unsupported, unsupportedBy, failed, peak, render,
};
