// The page's telnet side (web/durgapp.js, loaded in node): the answers to
// the program's offers, commands split anywhere across messages, and what
// goes out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { telnetState, telnetReceive, telnetSend, telnetSize, escapeIac } = require('../../web/durgapp.js');

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241, GA = 249;
const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
const bytes = (...parts) => Uint8Array.from(parts.flat());
const text = (s) => Array.from(s, (c) => c.charCodeAt(0));

// Feeds the messages in turn; everything that came out, data and replies.
function feed(messages, t = telnetState(80, 25)) {
  const data = [], reply = [];
  for (const m of messages) {
    const out = telnetReceive(t, m);
    data.push(...out.data);
    reply.push(...out.reply);
  }
  return { data, reply, t };
}

// The same stream cut into messages at every pair of places, and one byte
// a message: always the same data and the same replies.
function everySplit(stream) {
  const ways = [[stream], Array.from(stream, (b) => Uint8Array.of(b))];
  for (let i = 1; i < stream.length; ++i) {
    for (let j = i; j < stream.length; ++j) ways.push([stream.slice(0, i), stream.slice(i, j), stream.slice(j)]);
  }
  return ways;
}

// What durgapp's telnet service sends first, some screen text, then its
// question for the terminal type.
const opening = bytes(
  [IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, SGA, IAC, DO, NAWS, IAC, DO, TTYPE],
  text('\x1b[?7l'),
  [IAC, SB, TTYPE, 1, IAC, SE],
  text('durgmoor'),
);
const openingReply = [
  IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, WILL, SGA,
  IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE,
  IAC, WILL, TTYPE,
  IAC, SB, TTYPE, 0, ...text('xterm'), IAC, SE,
];

test('the opening is answered once, as a whole, however it is split into messages', () => {
  for (const messages of everySplit(opening)) {
    const { data, reply } = feed(messages);
    assert.deepEqual(reply, openingReply, `split as ${messages.map((m) => m.length)}`);
    assert.deepEqual(data, text('\x1b[?7ldurgmoor'));
  }
});

test('commands in the data: each kept out of it wherever the messages are cut', () => {
  const cases = [
    { name: 'IAC IAC is the byte 255', stream: bytes(text('a'), [IAC, IAC], text('b')), data: [97, 255, 98] },
    { name: 'NOP and GA are dropped', stream: bytes(text('a'), [IAC, NOP, IAC, GA], text('b')), data: text('ab') },
    { name: 'a subnegotiation that is no question, with IAC IAC inside', stream: bytes(text('a'), [IAC, SB, 39, 1, IAC, IAC, 2, IAC, SE], text('b')), data: text('ab') },
    { name: 'an overlong subnegotiation', stream: bytes([IAC, DO, TTYPE, IAC, SB, TTYPE, 1], new Array(100).fill(65), [IAC, SE], text('ok')), data: text('ok'), reply: [IAC, WILL, TTYPE] },
    { name: 'a subnegotiation ended by another command', stream: bytes([IAC, SB, 39, 1, IAC, WILL, 77], text('x')), data: text('x'), reply: [IAC, DONT, 77] },
    { name: 'CR NUL is a CR before binary is agreed', stream: bytes([13, 0], text('a')), data: [13, 97] },
    { name: 'a lone SE is nothing', stream: bytes([IAC, SE], text('a')), data: text('a') },
  ];
  for (const c of cases) {
    for (const messages of everySplit(c.stream)) {
      const { data, reply } = feed(messages);
      assert.deepEqual(data, c.data, c.name);
      assert.deepEqual(reply, c.reply || [], c.name);
    }
  }
  // In binary the program's bytes are its own: a NUL after a CR stays.
  const t = feed([bytes([IAC, WILL, BINARY])]).t;
  assert.deepEqual(feed([bytes([13, 0])], t).data, [13, 0]);
});

test('offers the page does not take are refused, and nothing is answered twice', () => {
  const cases = [
    { name: 'an option the page does not know', stream: [IAC, WILL, 5, IAC, DO, 39], reply: [IAC, DONT, 5, IAC, WONT, 39] },
    { name: 'an offer made again', stream: [IAC, WILL, ECHO, IAC, WILL, ECHO, IAC, DO, TTYPE, IAC, DO, TTYPE], reply: [IAC, DO, ECHO, IAC, WILL, TTYPE] },
    { name: 'an option taken back', stream: [IAC, WILL, ECHO, IAC, WONT, ECHO, IAC, WONT, ECHO], reply: [IAC, DO, ECHO, IAC, DONT, ECHO] },
    { name: 'an option the page was asked to stop', stream: [IAC, DO, SGA, IAC, DONT, SGA, IAC, DONT, SGA], reply: [IAC, WILL, SGA, IAC, WONT, SGA] },
    { name: 'a refusal of what was never agreed', stream: [IAC, WONT, ECHO, IAC, DONT, NAWS], reply: [] },
    { name: 'the terminal type asked for before it was agreed', stream: [IAC, SB, TTYPE, 1, IAC, SE], reply: [] },
  ];
  for (const c of cases) assert.deepEqual(feed([bytes(c.stream)]).reply, c.reply, c.name);
});

test('the window size goes out once the program asked for it, and again on every resize', () => {
  const t = telnetState(80, 25);
  assert.deepEqual([...telnetSize(t, 66, 14)], [], 'not asked for yet');
  assert.deepEqual(feed([bytes([IAC, DO, NAWS])], t).reply, [IAC, WILL, NAWS, IAC, SB, NAWS, 0, 66, 0, 14, IAC, SE]);
  assert.deepEqual([...telnetSize(t, 80, 25)], [IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]);
  // A 255 in the size is doubled.
  assert.deepEqual([...telnetSize(t, 255, 511)], [IAC, SB, NAWS, 0, 255, 255, 1, 255, 255, IAC, SE]);
  feed([bytes([IAC, DONT, NAWS])], t);
  assert.deepEqual([...telnetSize(t, 80, 25)], [], 'after DONT NAWS');
});

test('what the terminal sends: UTF-8, Enter as CR NUL, 255 doubled', () => {
  assert.deepEqual([...telnetSend('Pat\r')], [...text('Pat'), 13, 0]);
  assert.deepEqual([...telnetSend('\x1b[A\x7f')], [27, 91, 65, 127]);
  assert.deepEqual([...telnetSend('Zoë')], [90, 111, 0xc3, 0xab]);
  assert.deepEqual([...telnetSend('\r\r')], [13, 0, 13, 0]);
  assert.deepEqual(escapeIac([1, 255, 2, 255, 255]), [1, 255, 255, 2, 255, 255, 255, 255]);
});
