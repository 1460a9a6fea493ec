'use strict';
// The commands of the command line: their options and their help texts.

const common = {
  jobs: { type: 'string', short: 'j' },
  json: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
};

const COMMON_HELP = `
  -j, --jobs N     work on at most N files at once (default 8)
      --json       one JSON object per file and line on stdout
  -h, --help       this help

Exit status: 0 when every file succeeded, 1 when any failed, 2 on bad usage.
A progress line is drawn on stderr when it is a terminal; a summary line
("3 files: 2 written, 1 failed") always ends the run on stderr.
`;

const COMMANDS = {
  show: {
    options: { ...common, all: { type: 'boolean' } },
    summary: 'show the tags of audio files',
    help: `Usage: tagweave show [options] FILE...

Shows the record of each file's primary tag: a block per file, or with --json
one object per line ({"file","ok","tags"} or {"file","ok":false,"error"}).
A cover is shown as its type and size.

      --all        the whole tag instead: every key, every picture (type,
                   MIME type, size) and the audio properties; with --json
                   {"file","ok":true,"metadata"} as readMetadata gives it`,
  },
  set: {
    options: {
      ...common,
      title: { type: 'string' },
      artist: { type: 'string', multiple: true },
      album: { type: 'string' },
      'album-artist': { type: 'string', multiple: true },
      year: { type: 'string' },
      track: { type: 'string' },
      disc: { type: 'string' },
      genre: { type: 'string' },
      comment: { type: 'string' },
      cover: { type: 'string' },
      tag: { type: 'string', multiple: true },
      remove: { type: 'string', multiple: true },
    },
    summary: 'write tag fields (a patch: fields not given stay)',
    help: `Usage: tagweave set [options] FILE...

Writes the fields given into each file's primary tag, as writeTags does;
every field not given keeps its value.

      --title T          the title
      --artist A         an artist (repeat for several)
      --album X          the album
      --album-artist A   an album artist (repeat for several)
      --year N           the year
      --track N[/M]      the track number and count: 3/12, 3 or /12
      --disc N[/M]       the disc number and count: 1/2
      --genre G          the genre
      --comment C        the comment
      --cover IMG        the front cover, from an image file
      --tag KEY=VALUE    a key of the whole tag (repeat; needs writeMetadata)
      --remove KEY       remove a key of the whole tag (needs writeMetadata)`,
  },
  clear: {
    options: common,
    summary: 'remove the primary tag',
    help: `Usage: tagweave clear [options] FILE...

Removes each file's primary tag, as clearTags does; the file's other tags
are written back unchanged.`,
  },
  cover: {
    options: { ...common, set: { type: 'string' } },
    summary: 'extract or replace the front cover',
    help: `Usage: tagweave cover [options] FILE [OUT]
       tagweave cover --set IMG [options] FILE...

Without --set: saves FILE's front cover to OUT ("-" for stdout), by default
next to FILE under its name with the image's extension (song.mp3 -> song.jpg).
A file without a cover fails ("no cover").

      --set IMG    make the image file IMG the front cover of every FILE`,
  },
};

/** The help of one command, or the overview when `name` is null. */
function usageText(name) {
  if (name) return `${COMMANDS[name].help}\n${COMMON_HELP}`;
  const lines = Object.entries(COMMANDS).map(([n, c]) => `  ${n.padEnd(7)}${c.summary}`);
  return `Usage: tagweave COMMAND [options] FILE...

Reads and writes the tags and covers of audio files (MP3, AAC, FLAC, Ogg
Vorbis, Opus and Speex, MP4/M4A, WAV, AIFF, Monkey's Audio, Musepack,
WavPack, TrueAudio, DSF, DSDIFF, WMA/ASF).

Commands:
${lines.join('\n')}

  tagweave COMMAND --help   the options of one command
  tagweave --version        the version
`;
}

/** A whole number of at least 0 from an option's text. */
function parseCount(text, option, UsageError) {
  if (!/^\d+$/.test(text) || Number(text) > 0xffffffff) throw new UsageError(`${option} wants a whole number, not "${text}"`);
  return Number(text);
}

/** "3/12", "3" or "/12" as a position. */
function parsePosition(text, option, UsageError) {
  const match = /^(\d+)?(?:\/(\d+))?$/.exec(text);
  if (!match || (match[1] === undefined && match[2] === undefined)) {
    throw new UsageError(`${option} wants N, N/M or /M, not "${text}"`);
  }
  const position = {};
  if (match[1] !== undefined) position.no = parseCount(match[1], option, UsageError);
  if (match[2] !== undefined) position.of = parseCount(match[2], option, UsageError);
  return position;
}

module.exports = { COMMANDS, usageText, parseCount, parsePosition };
