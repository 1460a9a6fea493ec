#!/usr/bin/env node
// The tagweave command line: show, set and clear the tags and the cover of
// audio files, on the same functions as the library. Exit status: 0 when
// every file succeeded, 1 when any failed, 2 on bad usage.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { runFiles, summaryLine } = require('./lib/run-files');
const { recordBlock, metadataBlock, recordForJson, errorForJson, errorLine } = require('./lib/format');
const { COMMANDS, usageText, parsePosition, parseCount } = require('./lib/commands');

const tagweave = require('..');

class UsageError extends Error {}
/** The command a usage error is about, for the pointer to its help. */
let commandName = null;

const EXTENSIONS = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/bmp': '.bmp', 'image/tiff': '.tif' };

/** The patch `set` writes, from its options. */
async function patchFrom(values) {
  const patch = {};
  for (const key of ['title', 'album', 'genre', 'comment']) if (values[key] !== undefined) patch[key] = values[key];
  if (values.artist) patch.artists = values.artist;
  if (values['album-artist']) patch.albumArtists = values['album-artist'];
  if (values.year !== undefined) patch.year = parseCount(values.year, '--year', UsageError);
  if (values.track !== undefined) patch.track = parsePosition(values.track, '--track', UsageError);
  if (values.disc !== undefined) patch.disc = parsePosition(values.disc, '--disc', UsageError);
  if (values.cover !== undefined) patch.image = { data: await readImage(values.cover) };
  return patch;
}

async function readImage(file) {
  try {
    return await fs.promises.readFile(file);
  } catch (err) {
    throw new UsageError(`cannot read the image ${file}: ${err.message}`);
  }
}

/** The whole-tag edits of `set`: --tag KEY=VALUE (repeatable) and --remove KEY. */
function wholeTagEdits(values) {
  const tags = values.tag ?? [];
  const removals = values.remove ?? [];
  if (tags.length === 0 && removals.length === 0) return null;
  if (typeof tagweave.writeMetadata !== 'function') {
    throw new UsageError('--tag and --remove need a tagweave with writeMetadata');
  }
  const edits = {};
  for (const entry of tags) {
    const eq = entry.indexOf('=');
    if (eq <= 0) throw new UsageError(`--tag wants KEY=VALUE, not "${entry}"`);
    const key = entry.slice(0, eq);
    (edits[key] ??= []).push(entry.slice(eq + 1));
  }
  for (const key of removals) {
    if (key === '') throw new UsageError('--remove wants a KEY');
    edits[key] = null;
  }
  return edits;
}

/** What one command does to one file, and how its success is shown. */
async function commandFor(name, values, positionals) {
  switch (name) {
    case 'show': {
      if (values.all && typeof tagweave.readMetadata !== 'function') {
        throw new UsageError('--all needs a tagweave with readMetadata');
      }
      return {
        files: positionals,
        verb: 'read',
        task: async (file) => {
          if (values.all) return { metadata: await tagweave.readMetadata(file, { pictureData: false }) };
          return { tags: await tagweave.readTags(file) };
        },
        json: (file, { tags, metadata }) => (metadata ? { file, ok: true, metadata } : { file, ok: true, tags: recordForJson(tags) }),
        text: (file, { tags, metadata }) => (metadata ? metadataBlock(file, metadata) : recordBlock(file, tags)),
      };
    }
    case 'set': {
      const patch = await patchFrom(values);
      const edits = wholeTagEdits(values);
      if (Object.keys(patch).length === 0 && !edits) throw new UsageError('set needs at least one field to write');
      return {
        files: positionals,
        verb: 'written',
        task: async (file) => {
          if (Object.keys(patch).length > 0) await tagweave.writeTags(file, patch);
          if (edits) await tagweave.writeMetadata(file, { tags: edits });
        },
      };
    }
    case 'clear':
      return { files: positionals, verb: 'cleared', task: (file) => tagweave.clearTags(file) };
    case 'cover': {
      if (values.set !== undefined) {
        const image = await readImage(values.set);
        return { files: positionals, verb: 'written', task: (file) => tagweave.writeCoverImageToFile(file, image) };
      }
      if (positionals.length > 2) throw new UsageError('cover extracts from one FILE: cover FILE [OUT]');
      const [file, out] = positionals;
      return {
        files: [file],
        verb: 'extracted',
        task: async () => {
          const { image } = await tagweave.readTags(file);
          if (!image) throw Object.assign(new Error('no cover'), { reason: 'no-cover' });
          const target = out ?? path.join(path.dirname(file),
            path.basename(file, path.extname(file)) + (EXTENSIONS[image.mimeType] ?? '.bin'));
          if (target === '-') process.stdout.write(image.data);
          else await fs.promises.writeFile(target, image.data);
          return { target, type: image.mimeType ?? 'unknown', size: image.data.length };
        },
        json: (f, saved) => ({ file: f, ok: true, cover: saved }),
        text: (f, saved) => (saved.target === '-' ? null : `${f}: ${saved.type}, ${saved.size} bytes to ${saved.target}`),
      };
    }
    default:
      throw new UsageError(`unknown command "${name}"`);
  }
}

async function main(argv) {
  const [name, ...rest] = argv;
  if (name === undefined) {
    process.stderr.write(usageText(null));
    return 2;
  }
  if (name === '--help' || name === '-h' || name === 'help') {
    process.stdout.write(usageText(rest[0] && COMMANDS[rest[0]] ? rest[0] : null));
    return 0;
  }
  if (name === '--version' || name === '-v') {
    process.stdout.write(`${require('../package.json').version}\n`);
    return 0;
  }
  const entry = COMMANDS[name];
  if (!entry) throw new UsageError(`unknown command "${name}"`);
  commandName = name;
  let parsed;
  try {
    parsed = parseArgs({ args: rest, options: entry.options, allowPositionals: true, strict: true });
  } catch (err) {
    throw new UsageError(err.message);
  }
  const { values, positionals } = parsed;
  if (values.help) {
    process.stdout.write(usageText(name));
    return 0;
  }
  if (positionals.length === 0) throw new UsageError(`${name} needs at least one FILE`);
  const jobs = values.jobs === undefined ? 8 : parseCount(values.jobs, '--jobs', UsageError);
  if (jobs < 1) throw new UsageError('--jobs wants a number of at least 1');

  const command = await commandFor(name, values, positionals);
  const asJson = Boolean(values.json);
  let firstBlock = true;
  const counts = await runFiles(command.files, command.task, {
    jobs,
    verb: command.verb,
    report(file, outcome) {
      if (asJson) {
        const line = outcome.ok
          ? (command.json ? command.json(file, outcome.value) : { file, ok: true })
          : { file, ok: false, error: errorForJson(outcome.error) };
        process.stdout.write(`${JSON.stringify(line)}\n`);
      } else if (outcome.ok) {
        const text = command.text ? command.text(file, outcome.value) : null;
        if (text !== null) {
          process.stdout.write(`${name === 'show' && !firstBlock ? '\n' : ''}${text}\n`);
          firstBlock = false;
        }
      }
      if (!outcome.ok) process.stderr.write(`tagweave: ${errorLine(file, outcome.error)}\n`);
    },
  });
  process.stderr.write(`${summaryLine(counts)}\n`);
  return counts.failed > 0 ? 1 : 0;
}

main(process.argv.slice(2)).then(
  (status) => { process.exitCode = status; },
  (err) => {
    if (err instanceof UsageError) {
      process.stderr.write(`tagweave: ${err.message}\nSee \`tagweave ${commandName ? `${commandName} ` : ''}--help\`.\n`);
      process.exitCode = 2;
    } else {
      process.stderr.write(`tagweave: ${err && err.stack ? err.stack : err}\n`);
      process.exitCode = 1;
    }
  },
);
