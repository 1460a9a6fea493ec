'use strict';
// The loop the folder examples share: one task per item, at most `limit` at
// once, and a progress line on stderr when it is a terminal.

/**
 * Runs `task(item)` for every item, `limit` at a time. `line()` gives the
 * progress text, redrawn after each item. Resolves once all have settled;
 * `task` handles its own failures.
 */
async function runLimited(items, limit, task, line) {
  let next = 0;
  const draw = () => { if (process.stderr.isTTY) process.stderr.write(`\r\x1b[K${line()}`); };
  async function worker() {
    while (next < items.length) {
      await task(items[next++]);
      draw();
    }
  }
  draw();
  await Promise.all(Array.from({ length: Math.max(1, Math.min(limit, items.length)) }, worker));
  if (process.stderr.isTTY) process.stderr.write('\n');
}

/** "Failed to open file: ... (EACCES from open)", or "... (not-audio)". */
function why(err) {
  if (err.cause && err.cause.code) return `${err.message} (${err.cause.code}${err.cause.syscall ? ` from ${err.cause.syscall}` : ''})`;
  return err.reason ? `${err.message} (${err.reason})` : err.message;
}

module.exports = { runLimited, why };
