// Drives the real program's window through WebKitWebDriver (plain HTTP) and
// a stand-in tray host, inside the world window_e2e.sh sets up.
// Usage: node window_e2e.mjs PROGRAM FAKE_WATCHER OUT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';

const [program, watcherBin, out] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const failures = [];

async function check(name, fn) {
  try {
    await fn();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n     ${String((e && e.stack) || e).split('\n').slice(0, 6).join('\n     ')}`);
  }
}

// Polls until fn() gives a truthy value. The limit only bounds a hang:
// nothing is measured.
async function waitFor(what, fn, limit = 60000) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

// The stand-in tray host: one command per line, one answer line each.
class Watcher {
  constructor() {
    this.proc = spawn(watcherBin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiters = [];
    this.registered = null;
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      if (line.startsWith('registered ')) { this.registered = line.slice(11); return; }
      if (line === 'ready') { this.ready = true; return; }
      const w = this.waiters.shift();
      if (w) w(line);
    });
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
}

// WebDriver over HTTP.
const port = 20000 + ((process.pid + 7919) % 20000);
const base = `http://127.0.0.1:${port}`;
async function wd(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(120000),  // a hang fails instead of waiting for the test's timeout
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}
let session = null;
const page = (body, ...args) =>
  wd('POST', `/session/${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1]; ${body}`,
    args,
  });
// The W3C element reference: an object with one member, the element id.
async function element(css) {
  const e = await wd('POST', `/session/${session}/element`, { using: 'css selector', value: css });
  const ids = Object.values(e);
  assert.equal(ids.length, 1, JSON.stringify(e));
  return ids[0];
}

// X11: the program's window by its title.
const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
function programWindows(onlyVisible) {
  const args = ['search'];
  if (onlyVisible) args.push('--onlyvisible');
  args.push('--name', '^tarvvovad$');
  try { return xdo(...args).split('\n').filter(Boolean); } catch { return []; }
}
const mapState = (id) => /Map State: (\w+)/.exec(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }))[1];
const isMapped = (id) => mapState(id) === 'IsViewable';
// A real pointer click on the page's button (a WebDriver click would wait
// for a view that the click hides or ends).
async function pointerClick(css, label) {
  const r = await page(`const b = document.querySelector(${JSON.stringify(css)});
    const r = b.getBoundingClientRect();
    done({text: b.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2})`);
  assert.equal(r.text, label);
  const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', windowId).split('\n').map((l) => l.split('=')));
  xdo('mousemove', Math.round(Number(g.X) + r.x), Math.round(Number(g.Y) + r.y));
  await sleep(200);
  xdo('click', 1);
}
function processGone(pid) {
  if (!existsSync(`/proc/${pid}`)) return true;
  try { return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8')); } catch { return true; }
}

const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
const watcher = new Watcher();
let windowId = null;
let programPid = 0;

try {
  await waitFor('the tray host', () => watcher.ready);
  await waitFor('WebKitWebDriver', async () => {
    try { return (await wd('GET', '/status')).ready; } catch { return false; }
  });
  const created = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  });
  session = created.sessionId;
  await waitFor('the page', async () => (await page("done(!!document.getElementById('searchInput'))")) === true);
  windowId = await waitFor('the program window', () => programWindows(true)[0]);
  programPid = Number(execFileSync('xdotool', ['getwindowpid', windowId], { encoding: 'utf8' }).trim());

  await check('the window is frameless, 1200 x 820 and centred on the 1920 x 1080 screen', async () => {
    const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', windowId).split('\n').map((l) => l.split('=')));
    assert.deepEqual([Number(g.WIDTH), Number(g.HEIGHT)], [1200, 820]);
    assert.deepEqual([Number(g.X), Number(g.Y)], [(1920 - 1200) / 2, (1080 - 820) / 2]);
    const hints = execFileSync('xprop', ['-id', windowId, '_MOTIF_WM_HINTS'], { encoding: 'utf8' });
    assert.match(hints, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/, hints);
  });

  await check('the tray icon carries the title and the two-entry menu', async () => {
    await waitFor('the tray item to register', () => watcher.registered);
    const p = await watcher.json('props');
    assert.equal(p.title, 'tarvvovad');
    assert.equal(p.tooltip, 'tarvvovad');
    // No app.ico in the current folder: the program's own icon.
    assert.ok(p.icons.length > 0);
    const m = await watcher.json('layout');
    assert.deepEqual(m.items.map((i) => [i.id, i.label]), [[1000, '显示/隐藏'], [1001, '关闭程序']]);
  });

  await check('a name that is not bound gets the bridge error object', async () => {
    for (const name of ['noSuchFunction']) {
      const r = await page(`window.TarvGUI.call(${JSON.stringify(name)}, 'x').then(done)`);
      assert.deepEqual(r, { error: `Function not found: ${name}` });
    }
  });

  await check('Enter searches the desktops: one blue and one pink card, and the summary', async () => {
    const input = await element('#searchInput');
    await wd('POST', `/session/${session}/element/${input}/value`, { text: 'zebra' });
    await wd('POST', `/session/${session}/element/${input}/value`, { text: '\uE007' });
    const cards = await waitFor('two cards', async () => {
      const r = await page(`done(Array.from(document.querySelectorAll('#cards .card')).map((c) => ({
        cls: c.className, name: c.querySelector('.file-name').textContent,
        path: c.querySelector('.file-path').textContent })))`);
      return r.length === 2 ? r : null;
    });
    const blue = cards.filter((c) => /\bblue\b/.test(c.cls));
    const pink = cards.filter((c) => /\bpink\b/.test(c.cls));
    assert.equal(blue.length, 1, JSON.stringify(cards));
    assert.equal(pink.length, 1, JSON.stringify(cards));
    assert.equal(blue[0].name, 'Zebra Runner.exe');
    assert.equal(pink[0].name, 'zebra-notes.txt');
    assert.match(blue[0].path, /\/users\/alice\/Desktop\/Zebra Runner\.exe$/);
    const status = await page("done(document.getElementById('statusText').textContent)");
    assert.equal(status, '桌面共找到 2 个，当前展示 2 个。');
  });

  await check('a screenshot of the program window', async () => {
    await sleep(500);  // lets the last frame reach the X server
    execFileSync('import', ['-window', windowId, `${out}/program-window.png`]);
    assert.ok(existsSync(`${out}/program-window.png`));
  });

  await check('隐藏到托盘 hides the window; the tray click shows it again', async () => {
    await pointerClick('#hideBtn', '隐藏到托盘');
    await waitFor('the window to hide', () => programWindows(true).length === 0 && !isMapped(windowId));
    assert.equal(mapState(windowId), 'IsUnMapped');
    await watcher.ok('activate');
    await waitFor('the window to come back', () => isMapped(windowId) && programWindows(true).length === 1);
  });

  await check('the tray menu toggles, and 关闭程序 ends the program', async () => {
    assert.ok(isMapped(windowId), 'the window is shown to begin with');
    await watcher.ok('event 1000');  // 显示/隐藏
    await waitFor('the window to hide', () => !isMapped(windowId));
    await watcher.ok('event 1000');
    await waitFor('the window to come back', () => isMapped(windowId));
    await watcher.ok('event 1001');  // 关闭程序
    await waitFor('the program to end', () => processGone(programPid));
    assert.equal(programWindows(false).length, 0);
  });

  await check('the page\'s X button ends a second run of the program', async () => {
    await wd('DELETE', `/session/${session}`).catch(() => {});
    session = null;
    const again = await wd('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
    });
    session = again.sessionId;
    await waitFor('the page', async () => (await page("done(!!document.getElementById('closeBtn'))")) === true);
    windowId = await waitFor('the program window', () => programWindows(true)[0]);
    programPid = Number(xdo('getwindowpid', windowId));
    await pointerClick('#closeBtn', 'X');
    await waitFor('the program to end', () => processGone(programPid));
    assert.equal(programWindows(false).length, 0);
  });
} catch (e) {
  failures.push(`set-up: ${e.message}`);
  console.log(`FAIL set-up\n     ${e.stack}`);
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  driver.kill();
  watcher.proc.kill();
  if (programPid && !processGone(programPid)) {
    try { process.kill(programPid); } catch {}
  }
}

if (failures.length) {
  console.log(`${failures.length} failed: ${failures.join('; ')}`);
  process.exit(1);
}
console.log('all window checks passed');
