'use strict';
// How the command line shows records and failures: a readable block per
// file, or one JSON object per line.

/** "3/12", "3", "/12" for a position; undefined when it has neither part. */
function positionText(position) {
  if (!position || (position.no === undefined && position.of === undefined)) return undefined;
  return `${position.no ?? ''}${position.of !== undefined ? `/${position.of}` : ''}`;
}

/** The cover as its type and size, never its bytes. */
function imageSummary(image) {
  if (!image) return undefined;
  const summary = { type: image.mimeType ?? 'unknown', size: image.data.length };
  if (image.description !== undefined) summary.description = image.description;
  return summary;
}

/** A record ready for JSON: the cover as `{ type, size }`. */
function recordForJson(tags) {
  const out = { ...tags };
  if (tags.image) out.image = imageSummary(tags.image);
  return out;
}

const LABELS = [
  ['title', 'title'], ['artists', 'artists'], ['album', 'album'], ['albumArtists', 'album artists'],
  ['year', 'year'], ['track', 'track'], ['disc', 'disc'], ['genre', 'genre'], ['comment', 'comment'],
  ['image', 'cover'],
];

const WIDTH = 15;

/** "  label:         value", continued lines indented under the value. */
function fieldLine(label, value) {
  return `  ${`${label}:`.padEnd(WIDTH)}${String(value).replace(/\n/g, `\n${' '.repeat(WIDTH + 2)}`)}`;
}

/** The readable block of one file: its name, then one line per field present. */
function recordBlock(file, tags) {
  const lines = [file];
  for (const [key, label] of LABELS) {
    const value = tags[key];
    if (value === undefined || (Array.isArray(value) && value.length === 0)) continue;
    if (key === 'track' || key === 'disc') lines.push(fieldLine(label, positionText(value) ?? ''));
    else if (key === 'image') {
      const image = imageSummary(value);
      lines.push(fieldLine(label, `${image.type}, ${image.size} bytes${image.description ? `, "${image.description}"` : ''}`));
    } else if (Array.isArray(value)) lines.push(fieldLine(label, value.join('; ')));
    else lines.push(fieldLine(label, value));
  }
  if (lines.length === 1) lines.push('  (no tags)');
  return lines.join('\n');
}

/** The whole tag of one file: every key, the pictures and the audio properties. */
function metadataBlock(file, { type, tags, pictures, audio }) {
  const lines = [`${file} (${type})`];
  for (const [key, values] of Object.entries(tags)) lines.push(fieldLine(key, values.join('; ')));
  for (const p of pictures) {
    lines.push(fieldLine('picture', `type ${p.type}, ${p.mimeType ?? 'unknown'}, ${p.size} bytes${p.description ? `, "${p.description}"` : ''}`));
  }
  if (audio) {
    const parts = [audio.codec ?? audio.container];
    if (audio.duration !== undefined) parts.push(`${audio.duration.toFixed(2)} s${audio.durationExact === false ? ' (estimated)' : ''}`);
    if (audio.sampleRate !== undefined) parts.push(`${audio.sampleRate} Hz`);
    if (audio.numberOfChannels !== undefined) parts.push(`${audio.numberOfChannels} ch`);
    if (audio.bitrate !== undefined) parts.push(`${Math.round(audio.bitrate / 1000)} kbit/s`);
    lines.push(fieldLine('audio', parts.join(', ')));
  }
  return lines.join('\n');
}

/** A failure as plain values: message, reason, and the system's error if any. */
function errorForJson(error) {
  const out = { message: error.message };
  if (error.code !== undefined) out.code = error.code;
  if (error.reason !== undefined) out.reason = error.reason;
  if (error.cause && typeof error.cause === 'object') {
    const { code, errno, syscall } = error.cause;
    out.cause = { code, errno, syscall };
  }
  return out;
}

/** "FILE: message (reason)", or with the system's error: "(EACCES from open)". */
function errorLine(file, error) {
  let detail = error.reason ?? error.code ?? '';
  if (error.cause && error.cause.code) {
    detail = `${error.cause.code}${error.cause.syscall ? ` from ${error.cause.syscall}` : ''}`;
  }
  return `${file}: ${error.message}${detail ? ` (${detail})` : ''}`;
}

module.exports = { positionText, imageSummary, recordForJson, recordBlock, metadataBlock, errorForJson, errorLine };
