'use strict';
// Runs the benchmark's helper programs as child processes.
const { spawn } = require('node:child_process');

/**
 * Runs `cmd` with `args`; resolves with its standard output when it exits
 * with 0, rejects with its standard error otherwise. `options.input` is
 * written to its standard input.
 */
function run(cmd, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['pipe', 'pipe', 'pipe'], env: options.env ?? process.env });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      const stdout = Buffer.concat(out).toString();
      if (code === 0) return resolve(stdout);
      const stderr = Buffer.concat(err).toString().trim();
      reject(new Error(`${cmd} ${args.slice(0, 3).join(' ')} ... exited with ${signal ?? code}: ${stderr}`));
    });
    child.stdin.end(options.input ?? '');
  });
}

/**
 * Runs a helper that prints one JSON line and resolves with it parsed; a
 * helper that crashes or prints no JSON gives { crashed: true, error }.
 */
async function runJson(cmd, args, options) {
  try {
    const lines = (await run(cmd, args, options)).trim().split('\n');
    return JSON.parse(lines[lines.length - 1]);
  } catch (err) {
    return { crashed: true, error: err.message, files: 0, failures: 0, seconds: 0 };
  }
}

module.exports = { run, runJson };
