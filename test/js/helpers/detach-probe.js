'use strict';
// What becomes of a call whose input ArrayBuffer is transferred while the
// call runs. Usage: node --expose-gc detach-probe.js MODE [MiB]
//
//   clone-keep  structuredClone(buffer, { transfer }) and keep the clone until the promise settles
//   post-keep   port.postMessage(buffer, [buffer]) and keep the received copy until it settles
//   clone-drop  as clone-keep, but the clone is dropped at once and collected
//   post-drop   as post-keep, but both ports close and the message is collected
//   detached    the buffer is transferred before the call
//
// The call holds a reference to the Buffer; a transfer detaches the Buffer's
// ArrayBuffer and moves its memory to the receiving one, which then alone
// keeps it. While the receiver lives the call reads the same bytes; once it
// is collected the call reads freed memory (the *-drop modes crash the
// process, or worse). Prints one JSON line per round: { same, detached }.
const fs = require('node:fs');
const path = require('node:path');
const { MessageChannel, receiveMessageOnPort } = require('node:worker_threads');

const tw = require('../../../index.js');

const mode = process.argv[2];
const size = Number(process.argv[3] || 32) << 20;
const fixture = fs.readFileSync(path.join(__dirname, '..', '..', 'fixtures', 'mpeg', 'with-cover.mp3'));
// A large input, so that the allocator gives its memory back to the system when it is freed.
const input = () => {
  const bytes = Buffer.alloc(size);
  fixture.copy(bytes);
  return bytes;
};
const record = { title: 'moved', image: { data: fixture.subarray(0, 64) } };
const gc = global.gc || (() => {});

function transfer(audio) {
  switch (mode) {
    case 'clone-keep':
    case 'clone-drop':
      return structuredClone(audio.buffer, { transfer: [audio.buffer] });
    case 'post-keep':
    case 'post-drop': {
      const { port1, port2 } = new MessageChannel();
      port1.postMessage(audio.buffer, [audio.buffer]);
      const received = receiveMessageOnPort(port2).message;
      port1.close();
      return received;
    }
    default:
      throw new Error(`unknown mode ${mode}`);
  }
}

async function main() {
  const expected = await tw.writeTagsToBuffer(input(), record);
  for (let round = 0; round < 4; round++) {
    const audio = input();
    if (mode === 'detached') {
      structuredClone(audio.buffer, { transfer: [audio.buffer] });
      const outcome = await tw.writeTagsToBuffer(audio, record).then(() => 'resolved', (error) => error.message);
      console.log(JSON.stringify({ outcome, detached: audio.length === 0 }));
      continue;
    }
    const pending = tw.writeTagsToBuffer(audio, record);
    let receiver = transfer(audio);
    if (mode.endsWith('-drop')) receiver = null;
    gc();
    const written = await pending;
    console.log(JSON.stringify({
      same: written.equals(expected), detached: audio.length === 0, kept: receiver ? receiver.byteLength : 0,
    }));
  }
}

main();
