// Shared pieces of the window tests, used inside the world tests/window/run.sh
// sets up: checks and waits, programs driven through WebKitWebDriver (plain
// HTTP), X window queries, process helpers, the stand-in tray host and the
// recorder world.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

export const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
// The run's throwaway folder (removed by run.sh afterwards) and the folder
// that keeps logs and screenshots.
export const scratch = process.env.TARV_WINDOW_ROOT || process.cwd();
export const out = process.cwd();

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---------------------------------------------------------------------------
// Checks: each runs on, a failure is reported and counted; finish() ends the
// module with the verdict.

const failures = [];
let passed = 0;

export async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n     ${String((e && e.stack) || e).split('\n').slice(0, 8).join('\n     ')}`);
  }
}

export function fail(name, e) {
  failures.push(name);
  console.log(`FAIL ${name}\n     ${(e && e.stack) || e}`);
}

export function finish() {
  console.log(`\n${passed} passed, ${failures.length} failed${failures.length ? ': ' + failures.join('; ') : ''}`);
  process.exit(failures.length ? 1 : 0);
}

// Polls until fn() gives a truthy value and returns it. The limit only
// bounds a hang: nothing is measured.
export async function waitFor(what, fn, limit = 30000) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

export function logLines(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : [];
}

// ---------------------------------------------------------------------------
// Processes.

function statFields(pid) {
  // The name sits in parentheses and may hold spaces: split after it.
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return [s.slice(0, s.indexOf(' ')), ...s.slice(s.lastIndexOf(')') + 2).split(' ')];
}

export function children(pid) {
  const kids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (Number(statFields(name)[2]) === pid) kids.push(Number(name));
    } catch {}  // gone meanwhile
  }
  return kids;
}

export function descendants(pid) {
  const all = [];
  for (let todo = [pid]; todo.length;) {
    const kids = children(todo.pop());
    all.push(...kids);
    todo.push(...kids);
  }
  return all;
}

export function exeOf(pid) {
  try { return readlinkSync(`/proc/${pid}/exe`); } catch { return ''; }
}

// The executables a start of `binary` runs as: the binary itself and, for
// the search bar's command line, the window program it becomes when a
// window is needed (beside it in a build, in libexec/tarvvovad/ once
// installed).
export function programExes(binary) {
  const dir = dirname(binary);
  const windows = [`${dir}/tarvvovad-window`, `${dir}/../libexec/tarvvovad/tarvvovad-window`];
  return [binary, ...windows.filter((p) => existsSync(p)).map((p) => realpathSync(p))];
}

export function commOf(pid) {
  try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; }
}

// Gone or a zombie: either way the program has ended.
export function gone(pid) {
  try { return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8')); } catch { return true; }
}

// Starts a program in a process group of its own. The handle's `exited`
// resolves with {code, signal}; a guard ends the group after `limit` ms so
// that a hang fails instead of blocking the run.
export function startProgram(binary, args = [], { env = {}, limit = 120000, stdio = 'ignore' } = {}) {
  const proc = spawn(binary, args, { stdio, env: { ...process.env, ...env }, detached: true });
  const guard = setTimeout(() => stopGroup(proc.pid), limit);
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => {
    clearTimeout(guard);
    resolve({ code, signal });
  }));
  return { proc, pid: proc.pid, exited, stop: () => stopGroup(proc.pid) };
}

export function stopGroup(pid) {
  try { process.kill(-pid, 'SIGKILL'); } catch {}
}

// Waits for a started program to end; fails after `limit` ms.
export async function waitExit(handle, limit = 30000) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('the program did not end')), limit); });
  try { return await Promise.race([handle.exited, late]); } finally { clearTimeout(timer); }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// ---------------------------------------------------------------------------
// A program driven through WebKitWebDriver. Each program gets a driver of
// its own, so that `env` (which the driver hands on to the program) can
// differ between programs.

export class Driven {
  static async launch(binary, args = ['--automation'], { env = {} } = {}) {
    const d = new Driven();
    d.binary = realpathSync(binary);
    d.port = await freePort();
    d.driver = spawn('WebKitWebDriver', [`--port=${d.port}`], {
      stdio: ['ignore', 'ignore', 'inherit'],
      env: { ...process.env, ...env },
    });
    d.driver.on('error', (e) => fail('WebKitWebDriver', `${e.message} (scripts/deps.sh test installs it)`));
    await waitFor('WebKitWebDriver', async () => {
      try { return (await d.wd('GET', '/status')).ready; } catch { return false; }
    });
    const created = await d.wd('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: d.binary, args } } },
    });
    d.session = created.sessionId;
    const exes = programExes(d.binary);
    d.pid = await waitFor('the program process',
      () => descendants(d.driver.pid).find((p) => exes.includes(exeOf(p))));
    return d;
  }

  async wd(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),  // a hang fails instead of waiting for the test's timeout
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs `body` as an async script in the page; `done(value)` answers.
  exec(body, ...args) {
    return this.wd('POST', `/session/${this.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1]; ${body}`,
      args,
    });
  }

  // Runs `body` as a plain script; its `return` answers.
  run(body, ...args) {
    return this.wd('POST', `/session/${this.session}/execute/sync`, { script: body, args });
  }

  // The W3C element reference: an object with one member, the element id.
  async element(css) {
    const e = await this.wd('POST', `/session/${this.session}/element`, { using: 'css selector', value: css });
    const ids = Object.values(e);
    assert.equal(ids.length, 1, JSON.stringify(e));
    return ids[0];
  }

  click(element) {
    return this.wd('POST', `/session/${this.session}/element/${element}/click`, {});
  }

  // Key presses into an element; '\uE007' is Enter.
  sendKeys(element, text) {
    return this.wd('POST', `/session/${this.session}/element/${element}/value`, { text });
  }

  // The view's own picture of the page, as a PNG file.
  async screenshot(path) {
    writeFileSync(path, Buffer.from(await this.wd('GET', `/session/${this.session}/screenshot`), 'base64'));
  }

  // Ends the session and the driver; the program too when it is still there.
  async close() {
    if (this.session) await this.wd('DELETE', `/session/${this.session}`).catch(() => {});
    this.session = null;
    this.driver.kill();
    if (this.pid && !gone(this.pid)) {
      try { process.kill(this.pid, 'SIGKILL'); } catch {}
    }
  }
}

// ---------------------------------------------------------------------------
// X11.

export const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// Top-level windows whose title matches `pattern` (a regular expression).
export function windows(pattern, { visible = true } = {}) {
  const args = ['search'];
  if (visible) args.push('--onlyvisible');
  args.push('--name', pattern);
  try { return xdo(...args).split('\n').filter(Boolean); } catch { return []; }
}

export function geometry(id) {
  const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: Number(g.X), y: Number(g.Y), w: Number(g.WIDTH), h: Number(g.HEIGHT) };
}

// While the window manager takes a window in or lets it go, the frame it
// puts around the window comes and goes, and xwininfo, which also asks for
// the window's place in the tree, can fail with a bad window for that frame.
// Such a failure is asked again a few times, 50 ms apart; a window that is
// really gone still fails.
export function mapState(id) {
  for (let attempt = 1; ; attempt++) {
    try {
      return /Map State: (\w+)/.exec(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: 'pipe' }))[1];
    } catch (e) {
      if (attempt === 5) throw e;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
  }
}
export const isMapped = (id) => mapState(id) === 'IsViewable';
export const windowPid = (id) => Number(xdo('getwindowpid', id));
export const xprop = (id, ...names) => execFileSync('xprop', ['-id', id, ...names], { encoding: 'utf8' });

// A screenshot of one window, or of the whole screen ('root').
export function grab(path, id = 'root') {
  execFileSync('import', ['-window', id, path]);
}

export async function pointerClick(x, y) {
  xdo('mousemove', Math.round(x), Math.round(y));
  await sleep(200);
  xdo('click', 1);
}

// Presses button 1 at `from`, moves in steps to `to`, releases.
export async function pressAndMove(from, to) {
  xdo('mousemove', from.x, from.y);
  await sleep(200);
  xdo('mousedown', 1);
  await sleep(400);  // lets the page's message reach the host before moving
  const steps = 10;
  for (let i = 1; i <= steps; i++) {
    xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps), Math.round(from.y + ((to.y - from.y) * i) / steps));
    await sleep(40);
  }
  await sleep(200);
  xdo('mouseup', 1);
  await sleep(400);
}

// Asks the window manager to close a window: activates it and presses
// Alt+F4, openbox's binding for its Close action (real key input, which the
// window manager's grab sees; a key sent to the window would not be).
export async function closeByWindowManager(id) {
  xdo('windowactivate', id);
  await sleep(500);
  xdo('key', 'alt+F4');
}

// ---------------------------------------------------------------------------
// The stand-in tray host (tests/gui/fake_watcher.cpp): one command per
// line, one answer line each.

export class TrayWatcher {
  constructor(binary) {
    this.proc = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiters = [];
    this.registered = null;
    this.ready = false;
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      if (line.startsWith('registered ')) { this.registered = line.slice(11); return; }
      if (line === 'ready') { this.ready = true; return; }
      const w = this.waiters.shift();
      if (w) w(line);
    });
  }
  static async start(binary) {
    const w = new TrayWatcher(binary);
    await waitFor('the tray host', () => w.ready);
    return w;
  }
  ask(cmd) {
    return new Promise((resolve) => {
      this.waiters.push(resolve);
      this.proc.stdin.write(cmd + '\n');
    });
  }
  async json(cmd) {
    const line = await this.ask(cmd);
    assert.ok(line.startsWith('{'), `tray host answered: ${line}`);
    return JSON.parse(line);
  }
  async ok(cmd) {
    assert.equal(await this.ask(cmd), 'ok');
  }
  stop() {
    this.proc.stdin.end();
    this.proc.kill();
  }
}

// ---------------------------------------------------------------------------
// The recorder world (tests/support/recorder_world.sh ROOT): desktop
// entries and default applications that all run one recorder program,
// which appends a record per start to ROOT/recorder.log.

export function recorderWorld(root) {
  execFileSync(`${repoRoot}/tests/support/recorder_world.sh`, [root], { stdio: ['ignore', 'ignore', 'inherit'] });
  return {
    root,
    data: `${root}/data`,
    config: `${root}/config`,
    bin: `${root}/bin`,
    recorder: `${root}/bin/recorder`,
    log: `${root}/recorder.log`,
    env: { XDG_DATA_HOME: `${root}/data`, XDG_CONFIG_HOME: `${root}/config` },
  };
}

// The recorder's log as records {app, cwd, fds, args} (texts decoded as
// UTF-8; `raw` keeps the bytes of cwd and args). A record still being
// written at the end is left out; anything else out of place throws.
export function readRecorderLog(path) {
  const records = [];
  if (!existsSync(path)) return records;
  const lines = readFileSync(path, 'latin1').split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const hex = (h, line) => {
    if (!/^([0-9a-fA-F]{2})*$/.test(h)) throw new Error(`recorder log: bad hex in "${line}"`);
    return Buffer.from(h, 'hex');
  };
  let rec = null;
  for (const line of lines) {
    const sp = line.indexOf(' ');
    const word = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp + 1);
    if (word === 'BEGIN') {
      if (rec) throw new Error(`recorder log: BEGIN inside a record (${rec.app})`);
      rec = { app: Buffer.from(rest, 'latin1').toString('utf8'), cwd: null, fds: null, args: [], raw: { cwd: null, args: [] } };
      continue;
    }
    if (!rec) throw new Error(`recorder log: "${line}" outside a record`);
    if (word === 'cwd' && rec.raw.cwd === null) {
      rec.raw.cwd = hex(rest, line);
      rec.cwd = rec.raw.cwd.toString('utf8');
    } else if (word === 'fds' && rec.fds === null) {
      rec.fds = rest === '' ? [] : rest.split(',').map((n) => {
        if (!/^\d+$/.test(n)) throw new Error(`recorder log: bad descriptor in "${line}"`);
        return Number(n);
      });
    } else if (word === 'arg') {
      const b = hex(rest, line);
      rec.raw.args.push(b);
      rec.args.push(b.toString('utf8'));
    } else if (line === 'END') {
      if (rec.raw.cwd === null || rec.fds === null) throw new Error(`recorder log: record of ${rec.app} without cwd or fds`);
      records.push(rec);
      rec = null;
    } else {
      throw new Error(`recorder log: unexpected "${line}"`);
    }
  }
  return records;
}

// The records the recorder logged after the first `before`, once there are
// `count` of them.
export function newRecorderRecords(log, before, count, limit = 30000) {
  return waitFor(`${count} new recorder record(s)`, () => {
    const now = readRecorderLog(log);
    return now.length >= before + count ? now.slice(before) : null;
  }, limit);
}
