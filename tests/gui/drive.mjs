// Drives the GUI host's test program through WebKitWebDriver (plain HTTP)
// and a stand-in tray host, inside the world run.sh sets up.
// Usage: node drive.mjs GUI_TEST_APP FAKE_WATCHER OUT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, existsSync, rmSync, statSync, readdirSync, mkdtempSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';

const [app, watcherBin, out] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const failures = [];
let passed = 0;

async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n     ${String(e && e.stack || e).split('\n').slice(0, 6).join('\n     ')}`);
  }
}

// Polls until fn() returns a truthy value; fails after `limit` ms. The limit
// only bounds a hang: nothing is measured.
async function waitFor(what, fn, limit = 30000) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

function logLines(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : [];
}

// ---------------------------------------------------------------------------
// The stand-in tray host.

class Watcher {
  constructor() {
    this.proc = spawn(watcherBin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.answers = [];
    this.waiters = [];
    this.registered = null;
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      if (line.startsWith('registered ')) { this.registered = line.slice(11); return; }
      if (line === 'ready') { this.ready = true; return; }
      const w = this.waiters.shift();
      if (w) w(line); else this.answers.push(line);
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
    assert.ok(line.startsWith('{'), `watcher answered: ${line}`);
    return JSON.parse(line);
  }
  async ok(cmd) {
    assert.equal(await this.ask(cmd), 'ok');
  }
}

// ---------------------------------------------------------------------------
// WebDriver over HTTP.

const port = 20000 + (process.pid % 20000);
const base = `http://127.0.0.1:${port}`;

async function wd(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

let session = null;
// Runs `body` as an async script in the page; `done(value)` answers.
const page = (body, ...args) =>
  wd('POST', `/session/${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1]; ${body}`,
    args,
  });

// ---------------------------------------------------------------------------
// X11 helpers (xdotool).

const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
function windowIds() {
  try { return xdo('search', '--onlyvisible', '--name', '^TarvGuiTest$').split('\n').filter(Boolean); } catch { return []; }
}
function geometry(id) {
  const g = Object.fromEntries(xdo('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: Number(g.X), y: Number(g.Y), w: Number(g.WIDTH), h: Number(g.HEIGHT) };
}
async function pressAndMove(from, to) {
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

// ---------------------------------------------------------------------------

const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
const watcher = new Watcher();
const appLog = `${out}/app.log`;
rmSync(appLog, { force: true });

try {
  await waitFor('the tray host', () => watcher.ready);
  await waitFor('WebKitWebDriver', async () => {
    try { return (await wd('GET', '/status')).ready; } catch { return false; }
  });
  const created = await wd('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: app, args: ['--automation', '--tray', '--log', appLog] },
      },
    },
  });
  session = created.sessionId;
  await waitFor('the test page', async () => (await page('done(document.title)')) === 'gui test page');

  await check('the last page text set before the view was ready is shown, with the window id', async () => {
    const r = await page("done({title: document.title, id: document.getElementById('wid').textContent, n: TarvGUI.windowId})");
    assert.deepEqual(r, { title: 'gui test page', id: '1', n: 1 });
  });

  await check('local storage works under the tarv:// base', async () => {
    const r = await page("localStorage.setItem('k', 'v1'); done({v: localStorage.getItem('k'), origin: location.origin})");
    assert.equal(r.v, 'v1');
    assert.notEqual(r.origin, 'null');
  });

  await check('a call with colons in its arguments gets the bound reply', async () => {
    const r = await page("TarvGUI.call('echo', 'a:b', 'desktop', 0, 200, 1).then(done)");
    assert.deepEqual(r, ['a:b', 'desktop', 0, 200, 1]);
    assert.ok(logLines(appLog).includes('call echo ["a:b","desktop",0,200,1]'));
    assert.deepEqual(await page("TarvGUI.call('echo').then(done)"), []);
  });

  await check('an unknown name gets the error object; a non-text reply gets null', async () => {
    assert.deepEqual(await page("TarvGUI.call('nosuch', 1).then(done)"), { error: 'Function not found: nosuch' });
    assert.equal(await page("TarvGUI.call('notText').then(v => done(v === null ? 'null' : typeof v))"), 'null');
  });

  await check('two calls in flight resolve separately', async () => {
    const r = await page(`
      const a = TarvGUI.call('echo', 'first'), b = TarvGUI.call('echo', 'second');
      const ids = Object.keys(window.__tarvCallResults);
      Promise.all([a, b]).then(v => done({ids, v, left: Object.keys(window.__tarvCallResults).length}));`);
    assert.equal(r.ids.length, 2);
    assert.notEqual(r.ids[0], r.ids[1]);
    assert.deepEqual(r.v, [['first'], ['second']]);
    assert.equal(r.left, 0);
  });

  await check('a hostile call id, a non-text message and near-miss words run nothing', async () => {
    const r = await page(`
      window.__pwned = 0;
      const post = (m) => window.chrome.webview.postMessage(m);
      // Without the id check this id would close the string and run code.
      post("__call__:mark:a'] || (window.__pwned=1) || window[':[]");
      post("__call__:mark:c 2:[]");
      post({ toString() { return '__call__:mark:c3:[]'; } });
      post(['__call__:mark:c4:[]']);
      post('__CLOSE__');
      post('__close__ ');
      post('__call__');
      TarvGUI.call('marks').then(n => done({n, pwned: window.__pwned}));`);
    assert.deepEqual(r, { n: 0, pwned: 0 });
    // The same function with a plain id runs (so the zero above means something).
    assert.equal(await page("TarvGUI.call('mark').then(() => TarvGUI.call('marks')).then(done)"), 1);
  });

  await check('an unknown hostile name comes back as text and runs nothing', async () => {
    // Inserted as it is, this name would end the object and run code.
    const name = 'x"}),(window.__pwned2=1)//';
    const r = await page(`
      window.__pwned2 = 0;
      window.__tarvCallResults['h1'] = function (v) { done({v, pwned: window.__pwned2}); };
      window.chrome.webview.postMessage('__call__:' + arguments[0] + ':h1:[]');`, name);
    assert.deepEqual(r, { v: { error: 'Function not found: ' + name }, pwned: 0 });
  });

  await check('the tarv:// scheme answers from the resource table', async () => {
    const r = await page(`
      fetch('tarv://app/Sub/File.CSS')
        .then(res => res.text().then(t => ({status: res.status, type: res.headers.get('content-type'), t})))
        .then(found => fetch('tarv://app/none.css').then(() => 'answered', () => 'no answer')
          .then(missing => done({found, missing})));`);
    assert.equal(r.found.status, 200);
    assert.match(r.found.type, /^text\/css/);
    assert.equal(r.found.t, 'body { color: rgb(1, 2, 3); }');
    assert.equal(r.missing, 'no answer');
  });

  execFileSync('import', ['-window', 'root', `${out}/window.png`]);

  await check('dragging the title bar moves the window; a no-drag button does not', async () => {
    const id = await waitFor('the window', () => windowIds()[0]);
    const before = geometry(id);
    const r = await page("const b = document.getElementById('closeBtn').getBoundingClientRect(); done({x: b.x + b.width / 2, y: b.y + b.height / 2})");
    // The button first: nothing moves.
    const btn = { x: before.x + Math.round(r.x), y: before.y + Math.round(r.y) };
    await pressAndMove(btn, { x: btn.x + 120, y: btn.y + 90 });
    const still = geometry(id);
    assert.deepEqual([still.x, still.y], [before.x, before.y]);
    // Then the title bar's text, a plain child of the drag region.
    const grip = { x: before.x + 60, y: before.y + 28 };
    await pressAndMove(grip, { x: grip.x + 150, y: grip.y + 100 });
    const after = geometry(id);
    assert.ok(Math.abs(after.x - before.x - 150) <= 20 && Math.abs(after.y - before.y - 100) <= 20,
      `moved from ${before.x},${before.y} to ${after.x},${after.y}`);
  });

  await check('the border of a frameless resizable window resizes it', async () => {
    const [id] = windowIds();
    const before = geometry(id);
    const edge = { x: before.x + before.w - 3, y: before.y + Math.round(before.h / 2) };
    await pressAndMove(edge, { x: edge.x + 100, y: edge.y });
    const after = geometry(id);
    assert.ok(Math.abs(after.w - before.w - 100) <= 20 && after.h === before.h && after.x === before.x,
      `from ${before.w}x${before.h} at ${before.x} to ${after.w}x${after.h} at ${after.x}`);
  });

  await check('the tray host sees the icon, its cut tooltip and menu', async () => {
    assert.ok(watcher.registered && watcher.registered.startsWith('org.kde.StatusNotifierItem-'));
    const p = await watcher.json('props');
    const full = 'TarvGuiTest tray ' + 'x'.repeat(150);
    assert.equal(p.tooltip, full.slice(0, 127));
    assert.equal(p.title, full.slice(0, 127));
    assert.equal(p.itemIsMenu, false);
    assert.equal(p.menu, '/MenuBar');
    assert.ok(p.icons.length > 0 && p.icons.every(([w, h, complete]) => w > 0 && w === h && complete));
    const m = await watcher.json('layout');
    assert.deepEqual(m.items.map((i) => [i.id, i.type === 'separator' ? '-' : i.label]),
      [[1000, 'Show'], [1001, 'Second item'], [1002, '-'], [1003, 'Quit']]);
  });

  await check('tray: Activate gives "click", the second menu item gives its label', async () => {
    await watcher.ok('activate');
    await waitFor('the click event', () => logLines(appLog).includes('tray click'));
    await watcher.ok('event 1001');
    await waitFor('the menu event', () => logLines(appLog).includes('tray Second item'));
  });

  await check('tray: the context menu gives the chosen label, or "menu" when dismissed', async () => {
    const events = () => logLines(appLog).filter((l) => l.startsWith('tray '));
    const seen = events().length;
    await watcher.ok('contextmenu');
    await sleep(500);
    assert.equal(events().length, seen, 'no event while the menu is open');
    xdo('key', 'Down');
    xdo('key', 'Return');
    await waitFor('the chosen label', () => events().length === seen + 1);
    assert.equal(events()[seen], 'tray Show');
    await watcher.ok('contextmenu');
    await sleep(500);
    assert.equal(events().length, seen + 1, 'no event while the menu is open');
    xdo('key', 'Escape');
    await waitFor('the dismissed-menu event', () => events().length === seen + 2);
    assert.equal(events()[seen + 1], 'tray menu');
  });

  await check('hiding the window and showing it again from the tray', async () => {
    assert.equal(windowIds().length, 1);
    assert.equal(await page("TarvGUI.call('hideWindow').then(done)"), true);
    await waitFor('the window to hide', () => windowIds().length === 0);
    await watcher.ok('activate');
    await waitFor('the window to show again', () => windowIds().length === 1);
  });

  await check('closing the window while the icon is shown keeps the loop; quitting ends it', async () => {
    // The view goes away with the window, so the script's own answer may
    // be lost: only the window's disappearance counts.
    await page("done(true); setTimeout(() => TarvGUI.close(), 100)").catch(() => {});
    await waitFor('the window to close', () => windowIds().length === 0);
    const clicks = () => logLines(appLog).filter((l) => l === 'tray click').length;
    const before = clicks();
    assert.ok(!logLines(appLog).includes('loop-ended'));
    await watcher.ok('activate');  // answered by the still-running loop
    await waitFor('a click after the close', () => clicks() === before + 1);
    assert.ok(!logLines(appLog).includes('loop-ended'));
    await watcher.ok('event 1003');  // "Quit": gui_quit
    await waitFor('the loop to end', () => logLines(appLog).includes('loop-ended'));
  });
} catch (e) {
  failures.push('set-up');
  console.log(`FAIL set-up\n     ${e.stack || e}`);
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  driver.kill();
  watcher.proc.stdin.end();
}

const mode = (path) => statSync(path).mode & 0o777;

await check('the web data folder is private to the user', async () => {
  const dir = `${process.env.XDG_CACHE_HOME}/tarvvovad/webview`;
  assert.equal(mode(dir), 0o700);
  assert.equal(mode(`${process.env.XDG_CACHE_HOME}/tarvvovad`), 0o700);
  assert.ok(readdirSync(`${dir}/data`).length > 0, 'the view keeps its data there');
});

// Without any tray host: the icon is refused, the program still runs, and
// closing its only window ends the loop. Its data folder was left open by
// someone else before: the program closes it to other users.
await check('without a tray host the program runs and ends with its last window', async () => {
  const log = `${out}/app-no-tray-host.log`;
  rmSync(log, { force: true });
  const cache = mkdtempSync(`${tmpdir()}/tarv-cache-`);
  mkdirSync(`${cache}/tarvvovad/webview`, { recursive: true, mode: 0o755 });
  chmodSync(`${cache}/tarvvovad/webview`, 0o755);
  const code = await new Promise((resolve) => {
    const p = spawn('dbus-run-session', ['--', app, '--tray', '--page', 'close', '--log', log],
      { stdio: 'ignore', env: { ...process.env, XDG_CACHE_HOME: cache }, detached: true });
    const guard = setTimeout(() => { try { process.kill(-p.pid); } catch {} }, 60000);  // a hang fails, never blocks
    p.on('exit', (c) => { clearTimeout(guard); resolve(c); });
  });
  assert.equal(code, 0);
  assert.deepEqual(logLines(log), ['init true', 'window 1', 'tray-add false', 'loop', 'loop-ended']);
  assert.equal(mode(`${cache}/tarvvovad/webview`), 0o700);
  rmSync(cache, { recursive: true, force: true });
});

// A framed window with options, closed by the window manager (Alt+F4).
await check('window options reach the window manager; its close ends the loop', async () => {
  const log = `${out}/app-options.log`;
  rmSync(log, { force: true });
  const options = { topmost: true, alpha: 0.5, x: 10, y: 20, resizable: false };
  const proc = spawn('dbus-run-session', ['--', app, '--log', log, '--options', JSON.stringify(options)],
    { stdio: 'ignore', detached: true });
  const guard = setTimeout(() => { try { process.kill(-proc.pid); } catch {} }, 90000);  // a hang fails, never blocks
  const exited = new Promise((resolve) => proc.on('exit', (c) => { clearTimeout(guard); resolve(c); }));
  try {
    const id = await waitFor('the framed window', () => windowIds()[0]);
    await waitFor('the page', () => logLines(log).includes('loop'));
    const props = execFileSync('xprop', ['-id', id, '_NET_WM_STATE', '_NET_WM_WINDOW_OPACITY', 'WM_NORMAL_HINTS'],
      { encoding: 'utf8' });
    assert.match(props, /_NET_WM_STATE_ABOVE/);
    const opacity = Number(/_NET_WM_WINDOW_OPACITY\(CARDINAL\) = (\d+)/.exec(props)[1]) / 0xffffffff;
    assert.ok(Math.abs(opacity - 127 / 255) < 0.01, `opacity ${opacity}`);
    // Not resizable: the smallest and largest sizes are the same.
    const min = /minimum size: (\d+) by (\d+)/.exec(props);
    const max = /maximum size: (\d+) by (\d+)/.exec(props);
    assert.ok(min && max && min[1] === max[1] && min[2] === max[2] && min[1] === '900' && min[2] === '600', props);
    // The frame goes where x and y say; the client sits inside it.
    const g = geometry(id);
    assert.ok(g.x >= 10 && g.x <= 30 && g.y >= 20 && g.y <= 60, `client at ${g.x},${g.y}`);
    xdo('windowactivate', id);
    await sleep(500);
    xdo('key', 'alt+F4');  // openbox's close binding
    assert.equal(await exited, 0);
    assert.ok(logLines(log).includes('loop-ended'));
  } finally {
    try { process.kill(-proc.pid); } catch {}  // the whole group, the program included
  }
});

console.log(`\n${passed} passed, ${failures.length} failed${failures.length ? ': ' + failures.join('; ') : ''}`);
process.exit(failures.length ? 1 : 0);
