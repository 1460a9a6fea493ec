'use strict';
// Runs one task per file with a bounded number in flight, draws a progress
// line on a terminal (stderr, only when it is a TTY), and counts the outcome.

/**
 * Calls `task(file)` for every file, at most `jobs` at once, in order of the
 * list. `report(file, outcome)` gets `{ ok: true, value }` or
 * `{ ok: false, error }` as each file settles, in the order of the list.
 * Resolves with `{ done, failed, notAudio }` counts.
 */
async function runFiles(files, task, { jobs = 8, report, stream = process.stderr, verb = 'done' } = {}) {
  const outcomes = new Array(files.length);
  let next = 0;
  let settled = 0;
  let reported = 0;
  const counts = { done: 0, failed: 0, notAudio: 0 };
  const progress = stream.isTTY ? (file) => {
    stream.write(`\r\x1b[K[${settled}/${files.length}] ${file}`.slice(0, (stream.columns || 80) + 4));
  } : () => {};
  const clearProgress = () => { if (stream.isTTY) stream.write('\r\x1b[K'); };

  // Reports in the list's order, as soon as every earlier file has settled.
  const flush = () => {
    while (reported < files.length && outcomes[reported] !== undefined) {
      const outcome = outcomes[reported];
      clearProgress();
      report(files[reported], outcome);
      reported += 1;
    }
  };

  async function worker() {
    while (next < files.length) {
      const index = next++;
      const file = files[index];
      try {
        outcomes[index] = { ok: true, value: await task(file) };
        counts.done += 1;
      } catch (error) {
        outcomes[index] = { ok: false, error };
        counts.failed += 1;
        if (error && error.reason === 'not-audio') counts.notAudio += 1;
      }
      settled += 1;
      flush();
      if (settled < files.length) progress(file);
    }
  }
  await Promise.all(Array.from({ length: Math.max(1, Math.min(jobs, files.length)) }, worker));
  clearProgress();
  return { ...counts, total: files.length, verb };
}

/** "3 files: 2 read, 1 failed (1 not audio)". */
function summaryLine({ total, done, failed, notAudio, verb }) {
  const files = `${total} file${total === 1 ? '' : 's'}`;
  const parts = [`${done} ${verb}`];
  if (failed > 0) parts.push(`${failed} failed${notAudio > 0 ? ` (${notAudio} not audio)` : ''}`);
  return `${files}: ${parts.join(', ')}`;
}

module.exports = { runFiles, summaryLine };
