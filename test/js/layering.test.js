'use strict';
// The layering of the C++ tree, read from its include lines: the image
// sniffer stands alone, the Node-API boundary knows no audio format, and
// nothing below the boundary knows Node. common/ (the shared byte types)
// every layer may include.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

function sources(folder) {
  const out = [];
  for (const entry of fs.readdirSync(path.join(root, folder), { withFileTypes: true })) {
    const relative = path.posix.join(folder, entry.name);
    if (entry.isDirectory()) out.push(...sources(relative));
    else if (/\.(h|cpp)$/.test(entry.name)) out.push(relative);
  }
  return out;
}

function includes(folder) {
  const out = [];
  for (const file of sources(folder)) {
    const lines = fs.readFileSync(path.join(root, file), 'utf8').split('\n');
    lines.forEach((line, i) => {
      const found = /^\s*#\s*include\s*([<"])([^>"]+)[>"]/.exec(line);
      if (found) out.push({ where: `${file}:${i + 1}`, header: found[2], project: found[1] === '"' });
    });
  }
  return out;
}

const rules = [
  { folder: 'sniff', allowed: /^(sniff|common)\//, says: 'sniff/ includes only sniff/ and common/' },
  { folder: 'binding', forbidden: /^metadata\//, says: 'binding/ includes nothing of metadata/' },
  { folder: 'metadata', forbidden: /^(binding\/|node_api|js_native_api)/, says: 'metadata/ knows nothing of Node' },
  { folder: 'sniff', forbidden: /^(binding\/|node_api|js_native_api)/, says: 'sniff/ knows nothing of Node' },
  { folder: 'src/util', forbidden: /^(binding\/|node_api|js_native_api)/, says: 'src/util/ knows nothing of Node' },
  { folder: 'common', allowed: /^$/, says: 'common/ includes only the standard library' },
];

test('the include lines keep the layering', () => {
  for (const rule of rules) {
    const broken = includes(rule.folder).filter(({ header, project }) =>
      rule.allowed ? project && !rule.allowed.test(header) : rule.forbidden.test(header));
    assert.deepEqual(broken, [], rule.says);
  }
});
