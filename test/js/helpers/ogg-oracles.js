'use strict';
// The independent checks of a written Ogg file: ogginfo (vorbis-tools) must
// report no error or warning, ffmpeg must decode the same PCM, and mutagen
// (Debian python3-mutagen, through /usr/bin/python3) must read back the
// comment fields and pictures.
const { spawnSync, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PYTHON = '/usr/bin/python3';

function works(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'ignore' });
  return !r.error && r.status === 0;
}

/** Why these oracles cannot run here, or false when they can. */
const oggOraclesMissing =
  (!works('ogginfo', ['-h']) && 'ogginfo (vorbis-tools) is not installed') ||
  (!works('ffmpeg', ['-version']) && 'ffmpeg is not installed') ||
  (!works(PYTHON, ['-c', 'import mutagen.oggvorbis, mutagen.oggopus, mutagen.oggspeex']) &&
    `python3-mutagen is not installed for ${PYTHON}`) ||
  false;

function withFile(bytes, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-ogg-'));
  try {
    const file = path.join(dir, 'audio.ogg');
    fs.writeFileSync(file, bytes);
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** ogginfo's output lines that report an error or a warning (none is fine). */
function ogginfoComplaints(bytes) {
  return withFile(bytes, (file) => {
    const r = spawnSync('ogginfo', [file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    if (r.error) throw r.error;
    const lines = `${r.stdout}\n${r.stderr}`.split('\n').filter((l) => /warning|error/i.test(l));
    if (r.status !== 0) lines.push(`ogginfo exited with status ${r.status}`);
    return lines;
  });
}

/** `{ md5, samples }` of the 16-bit PCM ffmpeg decodes (samples over all channels). */
function decodedPcm(bytes) {
  return withFile(bytes, (file) => {
    const r = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 's16le', '-'],
      { maxBuffer: 256 * 1024 * 1024 });
    if (r.error) throw r.error;
    if (r.status !== 0 || r.stdout.length === 0) throw new Error(`ffmpeg failed (${r.status}): ${r.stderr}`);
    return { md5: crypto.createHash('md5').update(r.stdout).digest('hex'), samples: r.stdout.length / 2 };
  });
}

const DUMP = `
import base64, json, sys
import mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
fields = [[k, v] for k, v in f.tags]
pictures = []
for k, v in fields:
    if k.upper() == 'METADATA_BLOCK_PICTURE':
        p = Picture(base64.b64decode(v))
        pictures.append({'type': p.type, 'mime': p.mime, 'desc': p.desc, 'width': p.width,
                         'height': p.height, 'depth': p.depth,
                         'data': base64.b64encode(p.data).decode()})
print(json.dumps({'kind': type(f).__name__, 'vendor': f.tags.vendor,
                  'fields': [[k, v] for k, v in fields if k.upper() != 'METADATA_BLOCK_PICTURE'],
                  'pictures': pictures, 'length': f.info.length}))
`;

/** What mutagen reads: `{ kind, vendor, fields: [[name, value]], pictures: [...], length }`. */
function mutagenOgg(bytes) {
  return withFile(bytes, (file) =>
    JSON.parse(execFileSync(PYTHON, ['-c', DUMP, file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 })));
}

module.exports = { oggOraclesMissing, ogginfoComplaints, decodedPcm, mutagenOgg };
