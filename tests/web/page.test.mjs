// The web page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. durgapp --telnet runs behind systemd-socket-activate and
// websockify serves web/ and bridges the page's WebSocket to it, both on
// free ports of 127.0.0.1. Every wait is on a condition, and bounded.
//
// Settings (environment): DURGAPP_BINARY the program (default build/durgapp),
// DURGAPP_CHROMIUM the browser (default chromium found on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';
import { exampleStrings } from './example.mjs';

const top = path.resolve(import.meta.dirname, '..', '..');
const webDir = path.join(top, 'web');
const example = exampleStrings();
const WAIT = 30000;            // the longest any one condition is waited for
const PICTURE_TOLERANCE = 256;  // pixels of 256,000, 0.1% (Px IBM VGA8's ■ and f differ from the pictures' font)
const STAMP = /^\r\ncompleted at \d\d:\d\d:\d\d on \d{1,2}\/\d{1,2}\/\d{4}\r\n$/;

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const file = path.join(dir || '.', name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // not here
    }
  }
  return null;
}

const binary = process.env.DURGAPP_BINARY || path.join(top, 'build', 'durgapp');
const chromium = process.env.DURGAPP_CHROMIUM || onPath('chromium') || onPath('chromium-browser');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, timeout = WAIT) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A program in a process group of its own, its output in a log file.
class Background {
  constructor(argv, log, cwd) {
    this.log = log;
    const out = fs.openSync(log, 'a');
    this.child = spawn(argv[0], argv.slice(1), { cwd, detached: true, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    this.exited = false;
    this.child.on('exit', () => {
      this.exited = true;
    });
  }
  text() {
    return fs.existsSync(this.log) ? fs.readFileSync(this.log, 'utf8') : '';
  }
  async stop() {
    if (this.exited) return;
    try {
      process.kill(-this.child.pid, 'SIGTERM');
      await until('the end of ' + this.child.spawnfile, () => this.exited, 3000);
    } catch {
      try {
        process.kill(-this.child.pid, 'SIGKILL');
      } catch {
        // gone already
      }
    }
  }
}

// Starts argv(port) on a free port until it comes up (another suite may
// take a port between our look and the program's bind).
async function startOnFreePort(name, argv, log, cwd, ready) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort();
    const program = new Background(argv(port), log, cwd);
    try {
      await until(`${name} to listen`, async () => program.exited || (await ready(program, port)), 10000);
    } catch {
      // fall through to the check below
    }
    if (!program.exited && (await ready(program, port))) return { program, port };
    await program.stop();
  }
  throw new Error(`${name} did not start: ${fs.readFileSync(log, 'utf8')}`);
}

// Something listens on the port of 127.0.0.1.
function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

let scratch, spool, telnet, bridge, browser, pageUrl;

// websockify serving web/ on a free port, in front of the telnet port given.
function startBridge(name, target, options = []) {
  return startOnFreePort(
    name,
    (port) => ['websockify', ...options, '--web', webDir, `127.0.0.1:${port}`, `127.0.0.1:${target}`],
    path.join(scratch, `${name}.log`),
    scratch,
    (program, port) => listening(port),
  );
}

before(async () => {
  assert.ok(fs.existsSync(binary), `no program at ${binary} (DURGAPP_BINARY)`);
  assert.ok(chromium, 'no chromium on PATH (DURGAPP_CHROMIUM)');
  assert.ok(fs.existsSync(path.join(webDir, 'vendor', 'xterm.js')), 'web/ has no xterm.js: run npm ci in web/');
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'durgapp-web-'));
  spool = path.join(scratch, 'spool');
  fs.mkdirSync(spool);
  telnet = await startOnFreePort(
    'systemd-socket-activate',
    (port) => ['systemd-socket-activate', '--inetd', '-a', '-l', `127.0.0.1:${port}`, '--',
      binary, '--telnet', '--dir', spool],
    path.join(scratch, 'telnet.log'),
    scratch,
    (program) => program.text().includes('Listening on'),
  );
  bridge = await startBridge('websockify', telnet.port);
  pageUrl = `http://127.0.0.1:${bridge.port}/`;
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    acceptInsecureCerts: true,  // the TLS test's own certificate
    args: [
      ...(root ? ['--no-sandbox'] : []),
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
      `--user-data-dir=${path.join(scratch, 'chromium')}`,
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const p of [bridge, telnet]) if (p) await p.program.stop();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// The exit statuses of the sessions that have ended, in order.
function statuses() {
  return [...telnet.program.text().matchAll(/died with code (\d+)/g)].map((m) => Number(m[1]));
}
function sessions() {
  return new Set(fs.readdirSync(spool));
}
async function newSessions(before, count) {
  return until(`${count} new session directories`, () => {
    const now = [...sessions()].filter((s) => !before.has(s));
    return now.length >= count ? now : null;
  });
}
function readFileIn(session, name) {
  return fs.readFileSync(path.join(spool, session, name)).toString('latin1');
}

async function openPage(query = '', viewport = { width: 800, height: 600 }, url = pageUrl) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.setViewport({ ...viewport, deviceScaleFactor: 1 });
  await page.goto(url + query);
  return page;
}

// Closes a tab; a session still open there ends (its status is waited
// for, so that it is not counted by the next test).
async function closePage(page) {
  const ended = statuses().length;
  const live = await page.evaluate(() => document.getElementById('status-line').dataset.state === 'connected');
  assert.deepEqual(page.errors, []);
  await page.close();
  if (live) await until('the session of a closed tab to end', () => statuses().length > ended);
}

// What the terminal shows: its rows as text, without trailing blanks.
function screenText(page) {
  return page.evaluate(() => {
    const term = window.durgappPage && window.durgappPage.term;
    if (!term) return [];
    const b = term.buffer.active;
    const rows = [];
    for (let y = 0; y < term.rows; ++y) rows.push(b.getLine(b.viewportY + y).translateToString().trimEnd());
    return rows;
  });
}
async function waitText(page, text) {
  try {
    return await until(`"${text}"`, async () => (await screenText(page)).join('\n').includes(text));
  } catch (e) {
    throw new Error(`${e.message} on the screen:\n${(await screenText(page)).join('\n')}`);
  }
}
async function waitState(page, state) {
  return until(`the status line to say ${state}`, () => page.evaluate(
    (s) => document.getElementById('status-line').dataset.state === s, state));
}
// Nothing has come from the program for a while (a fade is over), and the
// terminal has painted what came.
async function waitQuiet(page, ms = 400) {
  await page.waitForFunction((quiet) => {
    const p = window.durgappPage;
    return p && p.received > 0 && performance.now() - p.lastReceived > quiet;
  }, { polling: 50, timeout: WAIT }, ms);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Types a key script: text, with {Enter}, {Down}, {Up}, {Esc}, {Backspace}.
const KEYS = { Enter: 'Enter', Down: 'ArrowDown', Up: 'ArrowUp', Esc: 'Escape', Backspace: 'Backspace' };
async function typeKeys(page, script) {
  for (const part of script.split(/(\{\w+\})/)) {
    if (part === '') continue;
    const key = /^\{(\w+)\}$/.exec(part);
    if (key) await page.keyboard.press(KEYS[key[1]]);
    else await page.keyboard.type(part);
  }
}

// The terminal's screen as a picture, and where its cursor cell is.
async function terminalPicture(page) {
  const at = await page.evaluate(() => {
    const r = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
    const term = window.durgappPage.term;
    return { x: r.x, y: r.y, width: r.width, height: r.height, cursorX: term.buffer.active.cursorX,
      cursorY: term.buffer.active.cursorY, renderer: window.durgappPage.renderer };
  });
  // Within the viewport as it is: a capture beyond it would resize the page.
  const png = await page.screenshot({ captureBeyondViewport: false, clip: { x: at.x, y: at.y, width: at.width, height: at.height } });
  return { ...at, png: PNG.sync.read(Buffer.from(png)) };
}

// Pixels that differ from a picture of docs/screens/, the cursor's cell
// (8x16) left out.
function picturesDiffer(shot, name) {
  const want = PNG.sync.read(fs.readFileSync(path.join(top, 'docs', 'screens', name)));
  const got = shot.png;
  assert.equal(`${got.width}x${got.height}`, `${want.width}x${want.height}`, `the screen's size beside ${name}`);
  let differ = 0;
  for (let y = 0; y < want.height; ++y) {
    for (let x = 0; x < want.width; ++x) {
      if (Math.floor(x / 8) === shot.cursorX && Math.floor(y / 16) === shot.cursorY) continue;
      const i = (y * want.width + x) * 4;
      if (got.data[i] !== want.data[i] || got.data[i + 1] !== want.data[i + 1] || got.data[i + 2] !== want.data[i + 2]) {
        ++differ;
      }
    }
  }
  return differ;
}

async function pastTheIntro(page) {
  await waitState(page, 'connected');
  await waitText(page, 'durgmoor');
  await typeKeys(page, 'x');
  await waitText(page, 'Real Name');
}

test('a whole Courier application from the page: the intro, the file byte for byte, the closing logo', async (t) => {
  const started = sessions();
  const ended = statuses().length;
  const page = await openPage();
  await waitState(page, 'connected');
  await waitText(page, 'durgmoor');
  await waitQuiet(page);
  const intro = await terminalPicture(page);
  const introDiffers = picturesDiffer(intro, 'intro.png');
  t.diagnostic(`intro: ${introDiffers} pixels differ from docs/screens/intro.png (${intro.renderer} renderer)`);
  assert.ok(introDiffers <= PICTURE_TOLERANCE, `the intro differs from intro.png in ${introDiffers} pixels`);

  await typeKeys(page, 'x');
  await waitText(page, 'Real Name');
  await typeKeys(page, example.MainFormKeys + '{Down}{Down}{Down} ');
  await waitText(page, 'Modem');
  await typeKeys(page, example.CourierKeys);
  await waitState(page, 'ended');
  assert.equal(await page.evaluate(() => document.getElementById('status').textContent), 'The session ended.');
  await until('the session to end', () => statuses().length > ended);
  assert.deepEqual(statuses().slice(ended), [0]);

  await waitQuiet(page);
  const closing = await terminalPicture(page);
  const closingDiffers = picturesDiffer(closing, 'closing.png');
  t.diagnostic(`closing: ${closingDiffers} pixels differ from docs/screens/closing.png`);
  assert.ok(closingDiffers <= PICTURE_TOLERANCE, `the closing logo differs from closing.png in ${closingDiffers} pixels`);

  const [session] = await newSessions(started, 1);
  assert.match(session, /^\d{8}-\d{6}-\d+$/);
  // The application file, and the session's record beside it.
  assert.deepEqual(fs.readdirSync(path.join(spool, session)).sort(), ['durgcour.app', 'session.txt']);
  const file = readFileIn(session, 'durgcour.app');
  const expected = example.Header + example.CourierSection;
  assert.equal(file.slice(0, expected.length), expected);
  assert.match(file.slice(expected.length), STAMP);
  await closePage(page);
});

test('closing the tab on a role form ends the session with status 255 and keeps the header section', async () => {
  const started = sessions();
  const ended = statuses().length;
  const page = await openPage();
  await pastTheIntro(page);
  await typeKeys(page, example.MainFormKeys + '{Down}{Down}{Down} ');
  await waitText(page, 'Modem');
  await typeKeys(page, '14.4k');
  await waitText(page, '14.4k');
  await page.close();
  await until('the session to end', () => statuses().length > ended);
  assert.deepEqual(statuses().slice(ended), [255]);
  const [session] = await newSessions(started, 1);
  assert.equal(readFileIn(session, 'durgcour.app'), example.Header);
});

test('two tabs at once are two sessions, each with its own directory and file; accents, Backspace and Escape arrive', async () => {
  const started = sessions();
  const ended = statuses().length;
  const tabs = await Promise.all([openPage(), openPage()]);
  await Promise.all(tabs.map(pastTheIntro));
  // Typed in turns, a field at a time in each, while both sessions are open.
  const names = ['Zoë Ångström', 'Renée Müllerx{Backspace}'];
  for (const [i, tab] of tabs.entries()) await typeKeys(tab, names[i]);
  for (const tab of tabs) await typeKeys(tab, '{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down} ');
  await Promise.all(tabs.map((tab) => waitText(tab, 'How long have you been doing ansis?')));
  for (const tab of tabs) await typeKeys(tab, 'ages{Enter}{Esc}');
  await Promise.all(tabs.map((tab) => waitState(tab, 'ended')));
  await until('both sessions to end', () => statuses().length >= ended + 2);
  assert.deepEqual(statuses().slice(ended), [0, 0]);

  const made = await newSessions(started, 2);
  assert.equal(made.length, 2);
  // In code page 437: ë 0x89, Å 0x8F, ö 0x94, é 0x82, ü 0x81.
  const firstLines = made.map((s) => readFileIn(s, 'durgansi.app').split('\r\n')[0]).sort();
  assert.deepEqual(firstLines, [
    'Applicants real name : Ren\x82e M\x81ller',
    'Applicants real name : Zo\x89 \x8Fngstr\x94m',
  ]);
  for (const s of made) {
    assert.match(readFileIn(s, 'durgansi.app'), /\r\nHas been doing ansis for : ages\r\n/);
  }
  for (const tab of tabs) await closePage(tab);
});

test('a 400x240 window shows the whole form scaled without scroll bars; below the legible size the size notice, and growing back the form', async () => {
  const page = await openPage('', { width: 400, height: 240 });
  await pastTheIntro(page);
  await typeKeys(page, 'Pat');
  await waitText(page, 'Pat');
  await waitQuiet(page, 200);
  const layout = () => page.evaluate(() => {
    const screen = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
    const status = document.getElementById('status-line').getBoundingClientRect();
    const e = document.scrollingElement;
    const term = window.durgappPage.term;
    return {
      columns: term.cols, rows: term.rows, fontSize: term.options.fontSize,
      screen: { left: screen.left, top: screen.top, right: screen.right, bottom: screen.bottom },
      statusBottom: status.bottom,
      scrolls: e.scrollWidth > window.innerWidth || e.scrollHeight > window.innerHeight,
      width: window.innerWidth, height: window.innerHeight,
    };
  });
  const small = await layout();
  assert.equal(`${small.columns}x${small.rows}`, '80x25');
  assert.ok(small.fontSize < 16, `scaled down: font size ${small.fontSize}`);
  assert.ok(small.screen.left >= 0 && small.screen.top >= 0 && small.screen.right <= small.width,
    `the screen within the window: ${JSON.stringify(small)}`);
  assert.ok(small.screen.bottom <= small.height && small.statusBottom <= small.height, JSON.stringify(small));
  assert.equal(small.scrolls, false);
  const form = await screenText(page);
  assert.equal(form.length, 25);
  assert.ok(form.join('\n').includes('Real Name'));

  // Too small for 80x25 at a legible size: the terminal shrinks and the
  // program says what it needs.
  await page.setViewport({ width: 200, height: 120, deviceScaleFactor: 1 });
  await waitText(page, 'make it 80x25 to go on.');
  const tiny = await layout();
  assert.ok(tiny.columns < 80 || tiny.rows < 25, JSON.stringify(tiny));
  assert.ok((await screenText(page)).join('\n').includes(`The window is ${tiny.columns}x${tiny.rows};`));
  assert.equal(tiny.scrolls, false);

  // Grown again: the same form in place, at the VGA's own size, taking keys.
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 1 });
  try {
    await until('the form back in place', async () => JSON.stringify(await screenText(page)) === JSON.stringify(form));
  } catch (e) {
    assert.deepEqual(await screenText(page), form, e.message);
  }
  const big = await layout();
  assert.equal(`${big.columns}x${big.rows}@${big.fontSize}`, '80x25@16');
  assert.equal(big.scrolls, false);
  await typeKeys(page, ' Sample');
  await waitText(page, 'Pat.Sample');
  await closePage(page);
});

test('the DOM renderer draws the intro as the picture too', async (t) => {
  const page = await openPage('?renderer=dom');
  await waitState(page, 'connected');
  await waitText(page, 'durgmoor');
  await waitQuiet(page);
  const intro = await terminalPicture(page);
  assert.equal(intro.renderer, 'dom');
  const differs = picturesDiffer(intro, 'intro.png');
  t.diagnostic(`intro, DOM renderer: ${differs} pixels differ from docs/screens/intro.png`);
  assert.ok(differs <= PICTURE_TOLERANCE, `the intro differs from intro.png in ${differs} pixels`);
  await closePage(page);
});

test('an endpoint that does not answer, a bridge whose service is down, a page without its terminal: told in the status line', async () => {
  const closedPort = await freePort();
  const orphan = await startBridge('websockify-orphan', closedPort);
  // The page as served before `npm ci`: no vendor/xterm.js.
  const bare = path.join(scratch, 'bare');
  fs.mkdirSync(bare);
  for (const f of ['index.html', 'durgapp.js', 'durgapp.css']) fs.copyFileSync(path.join(webDir, f), path.join(bare, f));
  const incomplete = await startOnFreePort('websockify-bare',
    (port) => ['websockify', '--web', bare, `127.0.0.1:${port}`, `127.0.0.1:${telnet.port}`],
    path.join(scratch, 'websockify-bare.log'), scratch, (program, port) => listening(port));
  try {
    const cases = [
      { name: 'nothing listens', query: `?ws=ws://127.0.0.1:${closedPort}/`, says: /^Could not reach the service at ws:\/\/127\.0\.0\.1:\d+\/ /, again: true },
      { name: 'no service behind the bridge', query: `?ws=ws://127.0.0.1:${orphan.port}/`, says: /^The service took the connection but sent nothing/, again: true },
      { name: 'not an address', query: '?ws=ws://[bad', says: /^The address of the service is not one: ws:\/\/\[bad$/, again: false },
      { name: 'not a WebSocket address', query: '?ws=ftp://127.0.0.1/', says: /^Cannot connect to ftp:\/\/127\.0\.0\.1\/: /, again: true },
      { name: 'the page without its terminal', url: `http://127.0.0.1:${incomplete.port}/`, says: /^This page is incomplete: its terminal \(vendor\/xterm\.js\) did not load\.$/, again: false },
    ];
    for (const c of cases) {
      const page = await openPage(c.query || '', undefined, c.url);
      await waitState(page, 'error');
      const status = await page.evaluate(() => ({
        text: document.getElementById('status').textContent,
        again: !document.getElementById('again').hidden,
        visible: document.getElementById('status-line').getBoundingClientRect().height > 0,
      }));
      assert.match(status.text, c.says, c.name);
      assert.equal(status.again, c.again, c.name);
      assert.ok(status.visible, c.name);
      await closePage(page);
    }
  } finally {
    await orphan.program.stop();
    await incomplete.program.stop();
  }
});

test('Start again after the end is a new session from the intro on', async () => {
  const ended = statuses().length;
  const page = await openPage();
  await pastTheIntro(page);
  await typeKeys(page, '{Esc}');  // on the main form: the run ends, no file
  await waitState(page, 'ended');
  await until('the session to end', () => statuses().length > ended);
  assert.equal(await page.evaluate(() => document.getElementById('again').hidden), false);
  await page.click('#again');
  await waitState(page, 'connected');
  await waitText(page, 'durgmoor');
  assert.ok(!(await screenText(page)).join('\n').includes('Real Name'), 'the screen starts afresh');
  await pastTheIntro(page);
  await closePage(page);
  assert.deepEqual(statuses().slice(ended), [0, 255]);
});

test('over TLS (websockify --cert) the page comes over https and connects with wss', async () => {
  const key = path.join(scratch, 'key.pem'), cert = path.join(scratch, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const tls = await startBridge('websockify-tls', telnet.port, ['--cert', cert, '--key', key, '--ssl-only']);
  try {
    const page = await openPage('', undefined, `https://127.0.0.1:${tls.port}/`);
    await pastTheIntro(page);
    assert.match(await page.evaluate(() => window.durgappPage.url), /^wss:\/\/127\.0\.0\.1:\d+\/websockify$/);
    await closePage(page);
  } finally {
    await tls.program.stop();
  }
});
