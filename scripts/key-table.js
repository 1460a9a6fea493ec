#!/usr/bin/env node
// The table of property keys x tag formats in docs/keys.md, made from the rows of
// metadata/keys/property_keys.cpp (its ASF column from metadata/keys/asf_property_keys.cpp),
// and the Matroska table from those of
// metadata/tags/matroska/matroska_keys.cpp, so the tables say what the code stores.
//
//   node scripts/key-table.js          rewrites the table in docs/keys.md
//   node scripts/key-table.js --check  fails when docs/keys.md is not current
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const source = path.join(root, 'metadata', 'keys', 'property_keys.cpp');
const asfSource = path.join(root, 'metadata', 'keys', 'asf_property_keys.cpp');
const readme = path.join(root, 'docs', 'keys.md');
const begin = '<!-- key table: made by scripts/key-table.js from metadata/keys/property_keys.cpp -->';
const end = '<!-- end of key table -->';

/** The rows of the table in the C++ source, as objects. */
function propertyKeyRows(text = fs.readFileSync(source, 'utf8')) {
  const rows = [];
  const quoted = '"([^"]*)",\\s*';
  const row = new RegExp(`R\\{${quoted.repeat(4)}V::(\\w+),\\s*${quoted.repeat(2)}"([^"]*)"\\}`, 'g');
  const unescape = (s) => s.replace(/\\u([0-9A-Fa-f]{4})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
  for (const m of text.matchAll(row)) {
    rows.push({
      key: m[1], id3v2: m[2], ape: m[3], ilst: unescape(m[4]), ilstValue: m[5], id3v1: m[6], info: m[7], aiff: m[8],
    });
  }
  return rows;
}

/** The ASF attribute of each key, from metadata/keys/asf_property_keys.cpp. */
function asfAttributes(text = fs.readFileSync(asfSource, 'utf8')) {
  return new Map([...text.matchAll(/R\{"([^"]*)",\s*"([^"]*)"\}/g)].map((m) => [m[1], m[2]]));
}

const dash = '—';
const contentFields = new Set(['Title', 'Author', 'Copyright', 'Description']);
const asfCell = (attribute) => {
  if (!attribute) return dash;
  return contentFields.has(attribute) ? `${attribute} (Content Description)` : `\`${attribute}\``;
};
const code = (s) => (s ? `\`${s}\`` : dash);

function id3v2Cell(id) {
  if (!id) return dash;
  const [frame, detail] = [id.slice(0, 4), id.slice(5)];
  if (frame === 'TXXX') return `TXXX \`${detail}\``;
  if (frame === 'UFID') return `UFID \`${detail}\``;
  if (frame === 'TIPL') return `TIPL role \`${detail}\``;
  return code(id);
}

function ilstCell(row) {
  if (row.ilstValue === 'None') return dash;
  const kind = { Pair: ' (number pair)', Integer8: ' (integer)', Integer16: ' (integer)', Integer32: ' (integer)' };
  return code(row.ilst) + (kind[row.ilstValue] ?? '');
}

function table(rows) {
  const asf = asfAttributes();
  const lines = [
    '| Key | ID3v2 | Vorbis comment | APEv2 | MP4 item list | ASF | ID3v1 | RIFF INFO | AIFF text chunk |',
    '|---|---|---|---|---|---|---|---|---|',
  ];
  for (const row of rows) {
    lines.push(`| ${row.key} | ${id3v2Cell(row.id3v2)} | \`${row.key}\` | ${code(row.ape)} | ${ilstCell(row)} | ` +
      `${asfCell(asf.get(row.key))} | ${row.id3v1 || dash} | ${code(row.info)} | ${code(row.aiff)} |`);
  }
  return lines.join('\n');
}

const matroskaSource = path.join(root, 'metadata', 'tags', 'matroska', 'matroska_keys.cpp');
const matroskaBegin = '<!-- Matroska key table: made by scripts/key-table.js from metadata/tags/matroska/matroska_keys.cpp -->';
const matroskaEnd = '<!-- end of Matroska key table -->';

/** The Matroska rows: property key, level, SimpleTag name. */
function matroskaKeyRows(text = fs.readFileSync(matroskaSource, 'utf8')) {
  return [...text.matchAll(/R\{"([^"]*)", "(\d+)\/([^"]*)"\}/g)].map((m) => ({ key: m[1], level: m[2], name: m[3] }));
}

function matroskaTable(rows) {
  const lines = ['| Key | Level (TargetTypeValue) | SimpleTag name |', '|---|---|---|'];
  for (const row of rows) lines.push(`| ${row.key} | ${row.level} | \`${row.name}\` |`);
  return lines.join('\n');
}

/** `text` with the part between two markers replaced by `body`. */
function between(text, from, to, body) {
  const a = text.indexOf(from);
  const b = text.indexOf(to);
  if (a < 0 || b < a) throw new Error(`docs/keys.md has no table between "${from}" and "${to}"`);
  return text.slice(0, a + from.length) + '\n' + body + '\n' + text.slice(b);
}

function currentReadme(text) {
  const withKeys = between(text, begin, end, table(propertyKeyRows()));
  return between(withKeys, matroskaBegin, matroskaEnd, matroskaTable(matroskaKeyRows()));
}

if (require.main === module) {
  const text = fs.readFileSync(readme, 'utf8');
  const wanted = currentReadme(text);
  if (process.argv.includes('--check')) {
    if (wanted !== text) {
      console.error('docs/keys.md: the key table is not current; run node scripts/key-table.js');
      process.exit(1);
    }
  } else if (wanted !== text) {
    fs.writeFileSync(readme, wanted);
  }
}

module.exports = { propertyKeyRows, matroskaKeyRows, currentReadme };
