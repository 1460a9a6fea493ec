'use strict';
// The records the killed writers of kill-every-type.test.js write in turn:
// the cycle records, the cover of the third padded to 512 KiB, so that the
// write that moves the audio takes long enough for kills to land inside it.
const { images } = require('./fixtures');
const { cycleRecords } = require('./records');

// (ffmpeg, the audio oracle, stops finding raw AAC behind an ID3v2 tag of 1 MiB.)
const COVER_BYTES = 512 * 1024;
const cover = Buffer.concat([images.png, Buffer.alloc(COVER_BYTES - images.png.length, 0x5a)]);
const killRecords = Object.freeze(cycleRecords.map((r) => (r.image ? { ...r, image: { data: cover } } : r)));

module.exports = { killRecords };
