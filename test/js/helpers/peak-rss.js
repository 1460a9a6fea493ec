'use strict';
// The peak memory of one operation, measured in a child process of its own,
// so that neither the test runner's memory nor another test's counts.
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const INDEX = path.resolve(__dirname, '..', '..', '..', 'index.js');

/** Peak RSS (bytes) of a child that loads the addon and runs `code` (with `tw` and `file` in scope) on `file`. */
function peakRss(file, code) {
  const script = `const tw = require(${JSON.stringify(INDEX)});
    const file = ${JSON.stringify(file)};
    (async () => { ${code}; process.stdout.write(String(process.resourceUsage().maxRSS * 1024)); })()
      .catch((e) => { console.error(e); process.exit(1); });`;
  return Number(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }));
}

module.exports = { peakRss };
