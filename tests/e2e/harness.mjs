// Shared pieces of the browser tests: Debian's chromium driven by playwright-core, a static
// server for the built page, stand-ins for the shell's bridge, and a watch for console errors
// and Content-Security-Policy violations that fails every test that meets one.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { libraryAnswers } from './fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const projectRoot = resolve(here, '..', '..');

// playwright-core is a dependency of the front-end project; there is one npm install.
const { chromium } = createRequire(join(projectRoot, 'frontend', 'package.json'))('playwright-core');

export const distDir = process.env.QUILLARK_FRONTEND_DIST || join(projectRoot, 'frontend', 'dist');
export const artifactsDir = process.env.QUILLARK_ARTIFACTS || join(projectRoot, 'test-artifacts');
export const bridgeBinary = process.env.QUILLARK_TEST_BRIDGE || '';

/** The `skip` of a describe block that needs the real native side: false when a bridge is named. */
export const withoutTestBridge = bridgeBinary ? false : 'QUILLARK_TEST_BRIDGE names no test bridge binary';

// Every wait below ends on its event; these bounds only end a test whose event never comes, and
// stay far above what a machine with every core busy needs (Playwright's own default is 30 s).
const WAIT_BOUND_MS = 120_000;

const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// A fresh profile per browser, removed on close; never a downloaded browser.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'quillark-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1200, height: 800 },
    timeout: WAIT_BOUND_MS,
  });
  context.setDefaultTimeout(WAIT_BOUND_MS);
  context.setDefaultNavigationTimeout(WAIT_BOUND_MS);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
};

// Serves the built page on 127.0.0.1 with an OS-chosen port. Only files inside dist are served.
export async function serveDist(root = distDir) {
  const base = resolve(root);
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const file = normalize(join(base, path === '/' ? 'index.html' : decodeURIComponent(path)));
    let body;
    try {
      if (!file.startsWith(base + sep) || !statSync(file).isFile()) throw new Error('not a file');
      body = readFileSync(file);
    } catch {
      response.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' }).end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((done) => server.close(done)),
  };
}

// Records every console error, uncaught page error and CSP violation of the page.
export async function watchForFaults(page) {
  const faults = [];
  page.on('console', (message) => {
    if (message.type() === 'error') faults.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => faults.push(`page error: ${error.message}`));
  await page.exposeBinding('__quillarkReportViolation', (_source, text) => {
    faults.push(`CSP violation: ${text}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__quillarkReportViolation(`${event.violatedDirective} blocked ${event.blockedURI || 'inline'}`);
    });
  });
  return faults;
}

// Mode 1: an in-page stand-in for the shell's bridge. Each call is recorded in
// window.__bridgeCalls; window.__bridgeScript maps a command name to {value} or {error}, and a
// command it does not name resolves with null. Tests change the script with page.evaluate.
export async function installBridgeStandIn(page, script = {}) {
  await page.addInitScript((initial) => {
    window.__bridgeCalls = [];
    window.__bridgeScript = initial;
    window.__QUILLARK__ = {
      invoke(cmd, args) {
        window.__bridgeCalls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
        const answer = window.__bridgeScript[cmd];
        if (answer && 'error' in answer) return Promise.reject(answer.error);
        return Promise.resolve(answer ? answer.value : null);
      },
    };
  }, script);
}

// Mode 2: the page's calls go out through a binding to Node, which posts them to the test
// bridge, so the page's own connect-src 'none' stays in force.
// Returns the log of forwarded calls with the envelopes the bridge answered.
export async function installBridgeForwarder(page, bridgeUrl) {
  const log = [];
  await page.exposeBinding('__quillarkForward', async (_source, cmd, args) => {
    const reply = await fetch(new URL('invoke', bridgeUrl), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    const envelope = await reply.json();
    log.push({ cmd, args, envelope });
    return envelope;
  });
  await page.addInitScript(() => {
    window.__QUILLARK__ = {
      invoke: (cmd, args) =>
        window.__quillarkForward(cmd, args).then((envelope) =>
          envelope.ok ? envelope.value : Promise.reject(envelope.error),
        ),
    };
  });
  return log;
}

// Starts quillark_test_bridge on a fresh data folder; its first stdout line is the port. Given a
// `dataDir` (a later start over the same files), it uses that folder and leaves it in place.
export async function startTestBridge(assets = distDir, { dataDir: kept } = {}) {
  const dataDir = kept ?? mkdtempSync(join(tmpdir(), 'quillark-bridge-'));
  const child = spawn(bridgeBinary, ['--data-dir', dataDir, '--port', '0', '--assets', assets], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.once('exit', done));
  // A bridge that gives no usable port is ended here: the caller never gets a handle to close.
  const fail = async (error) => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
    if (!kept) rmSync(dataDir, { recursive: true, force: true });
    throw error;
  };
  const firstLine = await new Promise((found, failed) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => failed(new Error(`test bridge printed no port: ${stderr}`)), WAIT_BOUND_MS);
    lines.once('line', (line) => {
      clearTimeout(timer);
      found(line);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      failed(new Error(`test bridge exited with ${code}: ${stderr}`));
    });
  }).catch(fail);
  const port = Number.parseInt(firstLine.trim(), 10);
  if (!Number.isInteger(port) || port <= 0) await fail(new Error(`unexpected first line: ${firstLine}`));
  return {
    url: `http://127.0.0.1:${port}/`,
    get stderr() {
      return stderr;
    },
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
      if (!kept) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
}

// Polls a condition on the Node side (faults arrive through a binding, not in the page).
export async function until(condition, timeoutMs = WAIT_BOUND_MS) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((next) => setTimeout(next, 10));
  }
}

// ---- journeys: fresh contexts, dialogs, clipboard, a scripted bridge, the real native side ----

// A browser whose every page gets a context of its own, so a page's fake clock, permissions and
// storage never reach the next test.
export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    timeout: WAIT_BOUND_MS,
  });
  return {
    browser,
    // clock: install a fake clock paused at its start (timers run only through page.clock).
    // clipboard: grant clipboard reading and writing to that origin.
    async newPage({ clock = false, clipboard, viewport = { width: 1200, height: 800 } } = {}) {
      const context = await browser.newContext({ viewport });
      context.setDefaultTimeout(WAIT_BOUND_MS);
      context.setDefaultNavigationTimeout(WAIT_BOUND_MS);
      if (clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: clipboard });
      if (clock) {
        const start = new Date('2026-01-05T09:00:00');
        await context.clock.install({ time: start });
        await context.clock.pauseAt(start);
      }
      const page = await context.newPage();
      page.once('close', () => context.close().catch(() => {}));
      return page;
    },
    close: () => browser.close(),
  };
}

// Playwright dismisses dialogs unless a test handles them: this accepts each alert, confirm or
// prompt at once and records its type and text.
export function captureDialogs(page) {
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    await dialog.accept();
  });
  return dialogs;
}

function settleAnswer(answer, call) {
  const reply = (value) => ({ ok: true, value: value === undefined ? null : value });
  const refuse = (error) => ({ ok: false, error });
  const respond = () => {
    if (!answer) return reply(null);
    if ('error' in answer) return refuse(answer.error);
    if ('compute' in answer) {
      // May return a promise; a throw or rejection becomes the command's rejection.
      return Promise.resolve()
        .then(() => answer.compute(call.args, call))
        .then(reply, (error) => refuse(error instanceof Error ? error.message : error));
    }
    if ('deferred' in answer) {
      return new Promise((resolve) => {
        call.resolve = (value) => resolve(reply(value));
        call.reject = (error) => resolve(refuse(error));
      });
    }
    return reply(answer.value);
  };
  if (!answer?.delayMs) return respond();
  return new Promise((done) => setTimeout(() => done(respond()), answer.delayMs));
}

// Mode 1, scripted from Node: the page's window.__QUILLARK__ sends each call through a binding,
// and the test answers it here. An answer is { value }, { error: 'text' } (a rejection with that
// plain text), { compute(args, call) } (its return value, or its throw as the rejection), or
// { deferred: true } (settled later by the test through call.resolve(value) / call.reject(text));
// any of them may carry delayMs (real milliseconds). `standing` answers every call of a command;
// queue() answers the next calls first, in order. A command without an answer resolves null.
export async function installScriptedBridge(page, standing = {}) {
  const calls = [];
  const answers = new Map(Object.entries(standing));
  const queues = new Map();
  await page.exposeBinding('__quillarkScripted', (_source, cmd, args) => {
    const call = { cmd, args: args ?? {} };
    calls.push(call);
    const answer = queues.get(cmd)?.shift() ?? answers.get(cmd);
    return settleAnswer(answer, call);
  });
  await page.addInitScript(() => {
    const send = window.__quillarkScripted;
    window.__QUILLARK__ = Object.freeze({
      invoke: (cmd, args) =>
        send(cmd, args ?? {}).then((envelope) => (envelope.ok ? envelope.value : Promise.reject(envelope.error))),
    });
  });
  const callsOf = (cmd) => calls.filter((call) => call.cmd === cmd);
  return {
    calls,
    callsOf,
    answer: (cmd, answer) => void answers.set(cmd, answer),
    queue: (cmd, ...more) => void queues.set(cmd, [...(queues.get(cmd) ?? []), ...more]),
    /** The commands called so far, in order. */
    names: () => calls.map((call) => call.cmd),
    /** The calls from index `from` of `calls` on, as [cmd, args] pairs. */
    callsSince: (from) => calls.slice(from).map(({ cmd, args }) => [cmd, args]),
    /** Waits until `cmd` has been called `count` times and returns that call. */
    async nthCall(cmd, count = 1, timeoutMs = WAIT_BOUND_MS) {
      await until(() => callsOf(cmd).length >= count, timeoutMs);
      return callsOf(cmd)[count - 1];
    },
  };
}

// Runs one command on a test bridge's native side, as the page would (seeding, reading back).
// Resolves with the command's value; rejects with an Error holding its rejection text.
export async function invokeNative(bridgeUrl, cmd, args = {}) {
  const reply = await fetch(new URL('invoke', bridgeUrl), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  if (!reply.ok) throw new Error(`test bridge answered status ${reply.status}`);
  const envelope = await reply.json();
  if (!envelope.ok) throw new Error(String(envelope.error));
  return envelope.value;
}

// Lets the page finish what answers it has received started: two message-channel turns (the
// way React schedules its renders), which run even while a fake clock is paused.
export async function settle(page) {
  for (let turn = 0; turn < 2; turn++) {
    await page.evaluate(
      () =>
        new Promise((done) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(0);
        }),
    );
  }
}

// Every console line of a page, of every level, as "type: text".
export function recordConsole(page) {
  const lines = [];
  page.on('console', (message) => lines.push(`${message.type()}: ${message.text()}`));
  return lines;
}

/**
 * Where a text shows on the page: in its visible text, in its markup (leaving out the value a
 * password box mirrors into its attribute), or in the value of any box that is not a password
 * box. A secret that never shows gives { text: false, markup: false, boxes: false }.
 */
export const exposure = (page, text) =>
  page.evaluate((secret) => {
    const copy = document.documentElement.cloneNode(true);
    copy.querySelectorAll('input[type=password]').forEach((box) => box.removeAttribute('value'));
    return {
      text: document.body.innerText.includes(secret),
      markup: copy.outerHTML.includes(secret),
      boxes: [...document.querySelectorAll('input:not([type=password]), textarea, select')].some((box) =>
        box.value.includes(secret),
      ),
    };
  }, text);

// ---- the describe-level set-up of journeys

/**
 * Mode 1 journeys of one describe block: the built page is served and chromium launched before
 * its tests, both closed after them. Call it in the describe body.
 *
 * - `url`: the built page's address (the origin to grant the clipboard to).
 * - `openPage(standing, options)`: a fresh page (a paused fake clock unless `clock: false`; the
 *   other options go to `newPage`) with its faults, console lines and dialogs recorded and a
 *   scripted bridge answering `standing`, navigated to the built page. Resolves with
 *   `{ page, faults, consoleLines, dialogs, bridge }`.
 * - `openLibrary(latest, answers, options)`: `openPage` with every read of the page start
 *   answered (`libraryAnswers`, the latest prompts `latest`, then `answers`), once the first card
 *   or the empty library shows.
 */
export function scriptedJourneys() {
  let chromium;
  let server;

  before(async () => {
    server = await serveDist();
    chromium = await launchChromium();
  });

  after(async () => {
    await chromium?.close();
    await server?.close();
  });

  async function openPage(standing, options = {}) {
    const page = await chromium.newPage({ clock: true, ...options });
    const faults = await watchForFaults(page);
    const consoleLines = recordConsole(page);
    const dialogs = captureDialogs(page);
    const bridge = await installScriptedBridge(page, standing);
    await page.goto(server.url);
    return { page, faults, consoleLines, dialogs, bridge };
  }

  return {
    get url() {
      return server.url;
    },
    openPage,
    async openLibrary(latest, answers = {}, options = {}) {
      const opened = await openPage({ ...libraryAnswers, get_latest_prompts: { value: latest }, ...answers }, options);
      if (latest.length > 0) await opened.page.waitForSelector('[data-testid=prompt-card]');
      else await opened.page.getByText('No prompts yet').waitFor();
      return opened;
    },
  };
}

/**
 * Mode 2 journeys of one describe block (give it `{ skip: withoutTestBridge }`): the test bridge
 * is started on a fresh data folder and chromium launched before its tests, both closed after
 * them. Call it in the describe body; an `after` declared before the call runs before the close.
 *
 * - `url`: the bridge's address.
 * - `invoke(cmd, args)`: `invokeNative` on this bridge (seeding, reading back).
 * - `openPage(options)`: a fresh page (the real clock, unless `clock: true` asks for a paused
 *   fake one) with its faults, console lines and dialogs recorded and its calls forwarded to the
 *   bridge, navigated to the bridge's page. Resolves with `{ page, faults, consoleLines,
 *   dialogs, log }`.
 */
export function nativeJourneys() {
  let chromium;
  let bridge;

  before(async () => {
    bridge = await startTestBridge();
    chromium = await launchChromium();
  });

  after(async () => {
    await chromium?.close();
    await bridge?.close();
  });

  return {
    get url() {
      return bridge.url;
    },
    invoke: (cmd, args) => invokeNative(bridge.url, cmd, args),
    async openPage({ clock = false } = {}) {
      const page = await chromium.newPage({ clock });
      const faults = await watchForFaults(page);
      const consoleLines = recordConsole(page);
      const dialogs = captureDialogs(page);
      const log = await installBridgeForwarder(page, bridge.url);
      await page.goto(bridge.url);
      return { page, faults, consoleLines, dialogs, log };
    },
  };
}

// ---- what the screens show

/** The version buttons inside the element of that test id, "*" after the one marked in view. */
export const versionButtons = (page, within = 'prompt-detail') =>
  page.$$eval(`[data-testid=${within}] button[title^="版本 "]`, (buttons) =>
    buttons.map((b) => `${b.textContent}${b.getAttribute('aria-pressed') === 'true' ? '*' : ''}`),
  );

/** The preview's compared text as [kind, text] pairs. */
export const diffSegments = (page) =>
  page.$$eval('[data-testid=prompt-diff] span', (spans) => spans.map((s) => [s.dataset.diff, s.textContent]));
