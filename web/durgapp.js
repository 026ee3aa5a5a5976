// The durgapp page: a terminal (xterm.js) on a WebSocket to websockify, which
// carries the bytes of durgapp's telnet service unchanged. The telnet side of
// the connection is done here: the options the program offers are answered,
// the window's size goes out as NAWS, the terminal type is "xterm" (so the
// program sends UTF-8), and commands are taken out of what comes in, even
// when a command is split across two messages.
//
// The telnet part (the functions down to telnetSize) is plain functions on a
// small state object and runs in node as well, where the tests load it.
'use strict';

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
const TTYPE_IS = 0, TTYPE_SEND = 1;
const TERMINAL_TYPE = 'xterm';
const SUB_LIMIT = 64;  // longer subnegotiations are no question the page answers

// What the program may do on its side (answered DO), and what the page does
// on its own side when asked (answered WILL). Anything else is refused.
const THEY_MAY = new Set([BINARY, ECHO, SGA]);
const WE_DO = new Set([BINARY, SGA, NAWS, TTYPE]);

function telnetState(columns, rows) {
  return {
    at: 'data',   // data, iac, option (after WILL/WONT/DO/DONT), sub, subiac
    verb: 0,
    sub: [],
    them: {},     // option -> true while the program does it
    us: {},       // option -> true while the page does it
    afterCr: false,
    columns,
    rows,
  };
}

// Doubles every 255, as data in telnet must be.
function escapeIac(bytes) {
  const out = [];
  for (const b of bytes) {
    out.push(b);
    if (b === IAC) out.push(IAC);
  }
  return out;
}

function nawsCommand(columns, rows) {
  const size = [columns >> 8 & 255, columns & 255, rows >> 8 & 255, rows & 255];
  return [IAC, SB, NAWS, ...escapeIac(size), IAC, SE];
}

function negotiate(t, verb, option) {
  const reply = [];
  if (verb === WILL && !t.them[option]) {
    const yes = THEY_MAY.has(option);
    if (yes) t.them[option] = true;
    reply.push(IAC, yes ? DO : DONT, option);
  } else if (verb === WONT && t.them[option]) {
    t.them[option] = false;
    reply.push(IAC, DONT, option);
  } else if (verb === DO && !t.us[option]) {
    const yes = WE_DO.has(option);
    if (yes) t.us[option] = true;
    reply.push(IAC, yes ? WILL : WONT, option);
    if (yes && option === NAWS) reply.push(...nawsCommand(t.columns, t.rows));
  } else if (verb === DONT && t.us[option]) {
    t.us[option] = false;
    reply.push(IAC, WONT, option);
  }
  return reply;
}

function subnegotiation(t) {
  const s = t.sub;
  if (s.length === 2 && s[0] === TTYPE && s[1] === TTYPE_SEND && t.us[TTYPE]) {
    const name = Array.from(TERMINAL_TYPE, (c) => c.charCodeAt(0));
    return [IAC, SB, TTYPE, TTYPE_IS, ...name, IAC, SE];
  }
  return [];
}

// Takes the bytes of one message from the program (a Uint8Array). Returns
// the data for the terminal and the bytes to answer with; t keeps where a
// command stands between messages.
function telnetReceive(t, bytes) {
  const data = [];
  const reply = [];
  for (const b of bytes) {
    switch (t.at) {
      case 'data':
        if (b === IAC) {
          t.at = 'iac';
        } else if (b === 0 && t.afterCr && !t.them[BINARY]) {
          t.afterCr = false;  // CR NUL is a bare CR
        } else {
          t.afterCr = b === 13;
          data.push(b);
        }
        break;
      case 'iac':
        t.at = 'data';
        t.afterCr = false;
        if (b === IAC) {
          data.push(IAC);
        } else if (b === WILL || b === WONT || b === DO || b === DONT) {
          t.verb = b;
          t.at = 'option';
        } else if (b === SB) {
          t.sub = [];
          t.at = 'sub';
        }  // NOP, GA, DM, a stray SE, ...: nothing to do
        break;
      case 'option':
        t.at = 'data';
        reply.push(...negotiate(t, t.verb, b));
        break;
      case 'sub':
        if (b === IAC) t.at = 'subiac';
        else if (t.sub.length <= SUB_LIMIT) t.sub.push(b);
        break;
      case 'subiac':
        if (b === IAC) {
          if (t.sub.length <= SUB_LIMIT) t.sub.push(IAC);
          t.at = 'sub';
        } else {
          // IAC SE ends it; any other command ends it too, and is taken as one.
          if (t.sub.length <= SUB_LIMIT) reply.push(...subnegotiation(t));
          t.sub = [];
          t.at = 'iac';
          if (b === SE) t.at = 'data';
          else {
            const more = telnetReceive(t, [b]);
            reply.push(...more.reply);
            data.push(...more.data);
          }
        }
        break;
    }
  }
  return { data: Uint8Array.from(data), reply: Uint8Array.from(reply) };
}

// What the terminal sends (a string: keys, pasted text, its answers to the
// program's queries) as telnet data: UTF-8, 255 doubled, Enter as CR NUL.
function telnetSend(text) {
  const out = [];
  for (const b of new TextEncoder().encode(text)) {
    out.push(b);
    if (b === IAC) out.push(IAC);
    if (b === 13) out.push(0);
  }
  return Uint8Array.from(out);
}

// The terminal's new size: the NAWS command to send, if the program asked
// for it (empty otherwise).
function telnetSize(t, columns, rows) {
  t.columns = columns;
  t.rows = rows;
  return Uint8Array.from(t.us[NAWS] ? nawsCommand(columns, rows) : []);
}

if (typeof module !== 'undefined') {
  module.exports = { telnetState, telnetReceive, telnetSend, telnetSize, escapeIac };
}

// ---------------------------------------------------------------------------
// The page.

// The 16 colours of the VGA text mode, in the terminal's order (black, red,
// green, yellow, blue, magenta, cyan, white, then the bright ones): the
// closing logo keeps them after the program resets the palette at its end.
const VGA_THEME = {
  foreground: '#aaaaaa', background: '#000000', cursor: '#aaaaaa', cursorAccent: '#000000',
  selectionBackground: '#5555ff80',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};
const FONT = 'Px IBM VGA8';  // 8x16 cells at 16 px
const COLUMNS = 80, ROWS = 25;
const FONT_SIZE = 16;         // the VGA's own cells; larger windows get whole multiples
const LEGIBLE_FONT_SIZE = 6;  // below this the terminal shrinks instead

// The font size whose 1:2 cells show 80x25 in width x height: the VGA's
// own 16 px, or a whole multiple of it, where that fits; else the largest
// size that fits, but no smaller than the legible size.
function fontSizeFor(width, height) {
  const fits = Math.min((width * 2) / COLUMNS, height / ROWS);
  if (fits >= FONT_SIZE) return FONT_SIZE * Math.floor(fits / FONT_SIZE);
  return Math.max(LEGIBLE_FONT_SIZE, Math.floor(fits));
}

function socketUrl() {
  const given = new URLSearchParams(location.search).get('ws');
  const url = new URL(given || 'websockify', location.href);
  if (url.protocol === 'http:') url.protocol = 'ws:';
  if (url.protocol === 'https:') url.protocol = 'wss:';
  return url.href;
}

function startPage() {
  const screen = document.getElementById('screen');
  const statusLine = document.getElementById('status-line');
  const statusText = document.getElementById('status');
  const again = document.getElementById('again');
  const full = document.getElementById('full-screen');
  const fatal = (text) => {
    statusLine.dataset.state = 'error';
    statusText.textContent = text;
  };
  if (typeof Terminal === 'undefined') {
    fatal('This page is incomplete: its terminal (vendor/xterm.js) did not load.');
    return;
  }
  let url;
  try {
    url = socketUrl();
  } catch (e) {
    fatal(`The address of the service is not one: ${new URLSearchParams(location.search).get('ws')}`);
    return;
  }

  const term = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    fontFamily: `"${FONT}", monospace`,
    fontSize: FONT_SIZE,
    lineHeight: 1,
    letterSpacing: 0,
    theme: VGA_THEME,
    cursorStyle: 'underline',
    cursorBlink: true,
    customGlyphs: false,  // set by fit()
    // Shrinking the terminal pushes its top rows here, and growing it back
    // takes them back, so the form returns in place.
    scrollback: 100,
  });
  const page = { term, url, socket: null, telnet: null, state: 'starting', received: 0, lastReceived: 0 };
  window.durgappPage = page;  // for a look from the browser's console, and for the tests

  function setStatus(state, text) {
    page.state = state;
    statusLine.dataset.state = state;
    statusText.textContent = text;
    again.hidden = state === 'connecting' || state === 'connected';
  }

  function send(bytes) {
    if (page.socket && page.socket.readyState === WebSocket.OPEN && bytes.length > 0) page.socket.send(bytes);
  }

  function connect() {
    term.reset();
    page.telnet = telnetState(term.cols, term.rows);
    page.received = 0;
    setStatus('connecting', `Connecting to ${url} ...`);
    let socket;
    try {
      socket = new WebSocket(url, ['binary']);
    } catch (e) {
      setStatus('error', `Cannot connect to ${url}: ${e.message}`);
      return;
    }
    socket.binaryType = 'arraybuffer';
    page.socket = socket;
    let opened = false;
    socket.onopen = () => {
      opened = true;
      setStatus('connected', 'Connected.');
      term.focus();
    };
    socket.onmessage = (event) => {
      if (socket !== page.socket) return;
      const bytes = event.data instanceof ArrayBuffer ? new Uint8Array(event.data) : new TextEncoder().encode(event.data);
      const { data, reply } = telnetReceive(page.telnet, bytes);
      page.received += bytes.length;
      page.lastReceived = performance.now();
      if (data.length > 0) term.write(data);
      send(reply);
    };
    socket.onclose = (event) => {
      if (socket !== page.socket) return;
      page.socket = null;
      if (!opened) {
        setStatus('error', `Could not reach the service at ${url} (it did not answer). Try again later.`);
      } else if (page.received === 0) {
        setStatus('error', 'The service took the connection but sent nothing: the questionnaire is not running there.');
      } else if (event.code === 1000 || event.code === 1005) {
        setStatus('ended', 'The session ended.');
      } else {
        const reason = event.reason ? `: ${event.reason}` : '';
        setStatus('ended', `The session ended: the connection was lost (code ${event.code}${reason}).`);
      }
    };
  }

  // The whole 80x25 screen fits the window: the cells are scaled to it.
  // The font's own metrics decide in the end (a cell may be a pixel taller
  // than its font size): a size whose screen does not fit after all is
  // made a pixel smaller; at the legible size the terminal takes as many
  // cells as fit, and the program shows its size notice.
  function fit() {
    if (!term.element) return;  // not open yet: the font is still loading
    const width = window.innerWidth;
    const height = window.innerHeight - statusLine.offsetHeight;
    let size = fontSizeFor(width, height);
    for (let tries = 0; tries < 20; ++tries, --size) {
      if (term.options.fontSize !== size) term.options.fontSize = size;
      // At whole multiples of its 16 pixels the VGA font lands on whole
      // pixels: the screen is the VGA's own, shades and all, and rows meet
      // without a seam. At any other size its blocks would fall between
      // pixels, and the terminal draws them itself (the WebGL renderer can).
      const drawn = (size * window.devicePixelRatio) % FONT_SIZE !== 0;
      if (term.options.customGlyphs !== drawn) term.options.customGlyphs = drawn;
      const box = term.element.querySelector('.xterm-screen').getBoundingClientRect();
      const cellWidth = box.width / term.cols, cellHeight = box.height / term.rows;
      if (COLUMNS * cellWidth <= width && ROWS * cellHeight <= height) {
        if (term.cols !== COLUMNS || term.rows !== ROWS) term.resize(COLUMNS, ROWS);
        break;
      }
      if (size <= LEGIBLE_FONT_SIZE) {
        const columns = Math.max(1, Math.floor(width / cellWidth)), rows = Math.max(1, Math.floor(height / cellHeight));
        if (term.cols !== columns || term.rows !== rows) term.resize(columns, rows);
        break;
      }
    }
    screen.dataset.fit = `${term.cols}x${term.rows}@${term.options.fontSize}`;
  }

  term.onResize(({ cols, rows }) => {
    if (page.telnet) send(telnetSize(page.telnet, cols, rows));
  });
  term.onData((text) => send(telnetSend(text)));
  term.onBinary((text) => send(Uint8Array.from(escapeIac(Array.from(text, (c) => c.charCodeAt(0) & 255)))));

  // Keys belong to the program: the terminal keeps the focus, and Backspace
  // or Space elsewhere on the page neither navigates nor scrolls.
  document.addEventListener('keydown', (event) => {
    if (term.element.contains(event.target)) return;
    if (event.target === again && (event.key === 'Enter' || event.key === ' ')) return;
    if (event.target === full && (event.key === 'Enter' || event.key === ' ')) return;
    event.preventDefault();
    term.focus();
  });
  document.addEventListener('pointerup', (event) => {
    if (event.target !== again && event.target !== full) term.focus();
  });
  window.addEventListener('focus', () => term.focus());

  again.addEventListener('click', () => {
    connect();
    term.focus();
  });

  // In full screen, Escape goes to the program where the browser can lock it
  // (holding Escape still leaves full screen); elsewhere the browser keeps it.
  full.hidden = !document.documentElement.requestFullscreen;
  full.addEventListener('click', async () => {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
    } catch (e) {
      // refused (an iframe without allowfullscreen, say): the page stays as it is
    }
    term.focus();
  });
  document.addEventListener('fullscreenchange', () => {
    const keyboard = navigator.keyboard;
    if (document.fullscreenElement) {
      if (keyboard && keyboard.lock) keyboard.lock(['Escape']).catch(() => {});
    } else if (keyboard && keyboard.unlock) {
      keyboard.unlock();
    }
    full.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  });

  let pending = false;
  window.addEventListener('resize', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      fit();
    });
  });

  // The terminal measures its cells once the VGA font is there; without it
  // the page goes on in the browser's monospace font and says so.
  setStatus('connecting', 'Loading ...');
  document.fonts.load(`${FONT_SIZE}px "${FONT}"`).then(
    (faces) => faces.length > 0,
    () => false,
  ).then((loaded) => {
    term.open(screen);
    page.renderer = 'dom';
    try {
      if (new URLSearchParams(location.search).get('renderer') === 'dom') throw new Error('the DOM renderer asked for');
      const webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(() => {
        webgl.dispose();
        page.renderer = screen.dataset.renderer = 'dom';
      });
      term.loadAddon(webgl);  // draws block characters itself: no seams between rows
      page.renderer = 'webgl';
    } catch (e) {
      // no WebGL 2 here: the DOM renderer draws everything with the font
    }
    screen.dataset.renderer = page.renderer;
    page.fontLoaded = loaded;
    fit();
    connect();
    if (!loaded) statusText.textContent += ' (The VGA font did not load: the screen is in another font.)';
  });
}

if (typeof document !== 'undefined') startPage();
