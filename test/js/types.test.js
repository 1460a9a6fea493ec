'use strict';
// The declaration files against the usage files in test/types: calls users
// write must type-check under --strict, in ESM and CommonJS, and the wrong
// calls marked @ts-expect-error must be refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
const missing = fs.existsSync(tsc) ? false : 'typescript is not installed (npm install)';

for (const config of ['tsconfig.json', 'tsconfig.commonjs.json']) {
  test(`the usage files type-check (${config})`, { skip: missing }, () => {
    const result = spawnSync(process.execPath, [tsc, '-p', path.join(root, 'test', 'types', config)],
      { cwd: root, encoding: 'utf8' });
    assert.equal(result.status, 0, result.stdout + result.stderr);
  });
}

test('every exported function carries @param, @throws and @example', () => {
  const source = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  const functions = [...source.matchAll(/\/\*\*((?:(?!\*\/)[\s\S])*)\*\/\s*export function (\w+)\(/g)];
  assert.equal(functions.length, 14);
  for (const [, doc, name] of functions) {
    for (const tag of ['@param', '@throws', '@example']) assert.ok(doc.includes(tag), `${name} lacks ${tag}`);
  }
});
