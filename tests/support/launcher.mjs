// Starting the launcher under test and talking to it over raw sockets.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const port = 47629;
export const host = '127.0.0.1';
export const base = `http://${host}:${port}/`;
export const binaries = {
  main: process.env.LUMORA_BIN || join(root, 'build', 'lumora'),
  test: process.env.LUMORA_TEST_BIN || join(root, 'build', 'test', 'lumora'),
  idle: process.env.LUMORA_IDLE_BIN || join(root, 'build', 'idle', 'lumora'),
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The Windows build (Lumora.exe) runs under Wine, in the prefix that tests/launcher/wine
// prepares. Everything that differs from the POSIX build is decided here:
// - the browser starts through the shell's http association and Wine's winebrowser, whose
//   browser list runs "$BROWSER"; a failing start is an association that is missing;
// - start-up failures are shown in a message box, which Wine's relay channel records.
export const windows = binaries.main.endsWith('.exe');
export const wine = process.env.WINE || 'wine64';
const association = 'HKCR\\http\\shell\\open\\command';
const associationCommand = '"C:\\windows\\system32\\winebrowser.exe" "%1"';
const registry = (...args) => execFileSync(wine, ['reg', ...args, '/f'], { stdio: 'ignore', timeout: 20000 });
// Wine's own lines on the standard error stream: "0024:Call ...", "0024:err:...".
const wineLine = /^[0-9a-f]{4}:/;
// Closing a request's handle ends its upstream connection at once, except under Wine 8:
// its WinHTTP holds a connection whose receive is pending until that receive returns
// (more data, the end of the body, or the time-out), however the handle was closed.
export const closeEndsPendingReceive = !windows;

/**
 * A BROWSER stub for xdg-open: records every URL it is given, one a line, and exits
 * with `exitCode`; one that `lingers` stays on, as a browser does, until it is removed.
 */
export function makeBrowserStub({ exitCode = 0, lingers = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-browser-'));
  const log = join(dir, 'urls');
  const pids = join(dir, 'pids');
  const path = join(dir, 'browser');
  const [before, after] = lingers ? [`echo $$ >> '${pids}'\n`, 'exec sleep 600'] : ['', `exit ${exitCode}`];
  writeFileSync(path, `#!/bin/sh\n${before}printf '%s\\n' "$1" >> '${log}'\n${after}\n`);
  chmodSync(path, 0o755);
  const failsOnWindows = windows && exitCode !== 0;
  if (failsOnWindows) registry('delete', association);
  const endLingering = () => {
    if (!existsSync(pids)) return;
    for (const pid of readFileSync(pids, 'utf8').split('\n').filter(Boolean)) {
      try { process.kill(Number(pid), 'SIGKILL'); } catch { /* already gone */ }
    }
  };
  return {
    path,
    urls: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => {
      endLingering();
      if (failsOnWindows) registry('add', association, '/ve', '/d', associationCommand);
      removeWhileWritten(dir);
    },
  };
}

/**
 * Removes a stub's folder. The launcher serves while the browser is still being started,
 * so a quick test can end while the stub writes its log: a file made after the removal
 * listed the folder leaves it not empty, and the removal lists it again.
 * @param {string} dir
 */
function removeWhileWritten(dir) {
  for (let attempt = 1; ; attempt++) {
    try {
      return rmSync(dir, { recursive: true, force: true });
    } catch (error) {
      if (error.code !== 'ENOTEMPTY' || attempt === 50) throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
    }
  }
}

/** Decodes a string as Wine's debug channels print it: L"..." with \\XXXX escapes. */
function wineString(text) {
  return text.replace(/\\([0-9a-f]{4})|\\(.)/g, (_, code, other) => (code ? String.fromCharCode(parseInt(code, 16)) : other));
}

/**
 * The start-up failures the user was shown. On POSIX they are the lines on the standard
 * error stream. On Windows the message box: every MessageBoxW call without owner, with the
 * caption and the style of the launcher's box (error icon, right-to-left), whose text (Wine
 * cuts it short in its trace) begins a line the launcher also wrote to its error stream.
 */
export function errorsShown({ stderr, wineTrace = '' }) {
  const lines = stderr.split('\n').filter(Boolean);
  if (!windows) return lines;
  const call = /:Call user32\.MessageBoxW\(0+,[0-9a-f]+ L"((?:[^"\\]|\\.)*)"(\.\.\.)?,[0-9a-f]+ L"((?:[^"\\]|\\.)*)",00180010\)/g;
  const shown = [];
  for (const [, text, cut, caption] of wineTrace.matchAll(call)) {
    const start = wineString(text);
    const line = lines.find((l) => (cut ? l.startsWith(start) : l === start));
    if (wineString(caption) === 'לומורה' && line) shown.push(line);
  }
  return shown;
}

/** An environment in which xdg-open knows no desktop and so runs $BROWSER. */
function browserEnv(stub, env) {
  const clean = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION',
    'KDE_FULL_SESSION', 'GNOME_DESKTOP_SESSION_ID', 'XDG_SESSION_DESKTOP']) delete clean[name];
  return { ...clean, BROWSER: stub.path, ...env };
}

const variables = { main: 'LUMORA_BIN', test: 'LUMORA_TEST_BIN', idle: 'LUMORA_IDLE_BIN' };

/**
 * Why `binary` cannot be started and how to make it, or null when it is there; so that a
 * suite run before its build says what to build instead of waiting for a launcher.
 */
export function missingLauncher(binary) {
  if (existsSync(binary)) return null;
  const build = binary.endsWith('.exe') ? 'bash scripts/build windows' : 'bash scripts/build test';
  const kind = Object.keys(binaries).find((name) => binaries[name] === binary);
  const variable = kind ? variables[kind] : 'LUMORA_BIN, LUMORA_TEST_BIN or LUMORA_IDLE_BIN';
  return `No launcher at ${binary}: build it with "${build}", or name another in ${variable}`;
}

function requireLauncher(binary) {
  const missing = missingLauncher(binary);
  if (missing) throw new Error(missing);
}

/**
 * Runs the launcher without waiting for it to listen, through `wrapper` (a command that
 * execs the one after it, such as prlimit) when given. `exited` resolves with its exit
 * code (or signal) and what it wrote on the standard streams.
 */
export function spawnLauncher({ binary = binaries.main, env = {}, browserStub, wrapper = [] } = {}) {
  requireLauncher(binary);
  const stub = browserStub ?? makeBrowserStub();
  const underWine = binary.endsWith('.exe');
  const [command, ...args] = [...wrapper, ...(underWine ? [wine] : []), binary];
  const proc = spawn(command, args, { env: browserEnv(stub, env), stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  let wineTrace = '';
  let partial = '';
  proc.stdout.on('data', (d) => { stdout += d; });
  const sort = (text) => {
    const lines = (partial + text).split('\n');
    partial = lines.pop();
    for (const line of lines) {
      if (wineLine.test(line)) wineTrace += `${line}\n`;
      else stderr += `${line.replace(/\r$/, '')}\n`;  // the C runtime's text mode writes CR LF
    }
  };
  proc.stderr.on('data', (d) => { if (underWine) sort(d); else stderr += d; });
  const exited = new Promise((resolve) => {
    proc.on('exit', (code, signal) => {
      if (partial) sort('\n');
      resolve({ code, signal, stdout, stderr, wineTrace });
    });
  });
  return { proc, pid: proc.pid, stub, exited, stderr: () => stderr };
}

/** True once something accepts connections on the launcher's port. */
export function portAccepts() {
  return new Promise((resolve) => {
    const socket = connect({ host, port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

/** Waits until `check` resolves true, for at most `ms` milliseconds. */
export async function waitFor(check, ms, what = 'condition') {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (await check()) return;
    await sleep(25);
  }
  throw new Error(`timed out after ${ms} ms waiting for ${what}`);
}

/** Who listens on the launcher's port, as far as ss may tell: "lumora (process 1234)". */
function portHolder() {
  let line = '';
  try {
    line = execFileSync('ss', ['-Hltnp', `sport = :${port}`], { encoding: 'utf8', timeout: 5000 });
  } catch { /* no ss: the holder stays unnamed */ }
  const [, name, pid] = /users:\(\("([^"]*)",pid=(\d+)/.exec(line) ?? [];
  return name ? `${name} (process ${pid})` : 'another program';
}

/**
 * Starts the launcher and waits until its port accepts connections. The port must be
 * free before: a launcher that finds another one there hands over to it and exits, and
 * a test would then talk to the stranger.
 */
export async function startLauncher(options = {}) {
  requireLauncher(options.binary ?? binaries.main);
  if (await portAccepts()) {
    throw new Error(`Port ${port} is taken by ${portHolder()}: run the tests through "bash scripts/isolated", which gives them a network of their own`);
  }
  const run = spawnLauncher(options);
  let gone = false;
  run.exited.then(() => { gone = true; });
  await waitFor(async () => {
    if (gone) throw new Error(`launcher exited before listening: ${run.stderr()}`);
    return portAccepts();
  }, 5000, 'the launcher to listen');
  return {
    ...run,
    base,
    async stop() {
      if (!gone) run.proc.kill('SIGTERM');
      await run.exited;
      if (!options.browserStub) run.stub.remove();
      // A sanitized build's report fails the test that ran it.
      if (/ERROR: \w+Sanitizer|runtime error:/.test(run.stderr())) throw new Error(run.stderr());
    },
  };
}

/** How many body bytes follow the head of a reply, or null when only the close ends it. */
function bodyLength(head, request) {
  const status = Number(head.slice(9, 12));
  if (/^HEAD /.test(request) || status === 204 || status === 304 || status < 200) return 0;
  const length = /\r\ncontent-length:\s*(\d+)/i.exec(head);
  return length ? Number(length[1]) : null;
}

/**
 * Sends `text` over a fresh connection and resolves with the raw reply: everything up to
 * the end of the first reply, or to the close of the connection (always so with `untilClose`).
 */
export function rawRequest(text, { timeout = 5000, untilClose = false } = {}) {
  return new Promise((resolve, reject) => {
    const socket = connect({ host, port });
    let data = Buffer.alloc(0);
    const done = (fn, value) => { clearTimeout(timer); socket.destroy(); fn(value); };
    const timer = setTimeout(() => done(reject, new Error(`no reply within ${timeout} ms`)), timeout);
    socket.on('connect', () => socket.write(text));
    socket.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      if (untilClose) return;
      const end = data.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = data.subarray(0, end).toString('latin1');
      if (/\r\ntransfer-encoding:\s*chunked/i.test(head)) {
        if (data.indexOf('\r\n0\r\n\r\n', end) >= 0) done(resolve, data.toString('utf8'));
        return;
      }
      const length = bodyLength(head, text);
      if (length !== null && data.length >= end + 4 + length) {
        done(resolve, data.subarray(0, end + 4 + length).toString('utf8'));
      }
    });
    socket.on('end', () => done(resolve, data.toString('utf8')));
    socket.on('error', (error) => done(reject, error));
  });
}

/** Splits a raw reply into its status, lower-cased headers and body. */
export function parseReply(raw) {
  const end = raw.indexOf('\r\n\r\n');
  const [statusLine, ...lines] = raw.slice(0, end).split('\r\n');
  const headers = {};
  for (const line of lines) {
    const colon = line.indexOf(':');
    headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  return { status: Number(statusLine.split(' ')[1]), headers, body: raw.slice(end + 4) };
}

/** The session token the page carries in its lumora-session meta element. */
export function readToken(html) {
  const match = /<meta name="lumora-session" content="([^"]*)">/.exec(html);
  return match ? match[1] : null;
}
