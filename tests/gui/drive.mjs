// Drives the GUI host's test program through WebKitWebDriver and a stand-in
// tray host. Runs inside tests/window/run.sh.
// Usage: run.sh drive.mjs GUI_TEST_APP FAKE_WATCHER
import { mkdtempSync, mkdirSync, chmodSync, readdirSync, rmSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, closeByWindowManager, fail, finish, geometry, grab, logLines, out,
  pressAndMove, scratch, sleep, startProgram, waitExit, waitFor, windows, xdo, xprop,
} from '../window/harness.mjs';

const [app, watcherBin] = process.argv.slice(2);
const appLog = `${out}/app.log`;
rmSync(appLog, { force: true });
const windowIds = () => windows('^TarvGuiTest$');

const watcher = await TrayWatcher.start(watcherBin);
let prog = null;
try {
  prog = await Driven.launch(app, ['--automation', '--tray', '--log', appLog]);
  await waitFor('the test page', async () => (await prog.exec('done(document.title)')) === 'gui test page');

  await check('the last page text set before the view was ready is shown, with the window id', async () => {
    const r = await prog.exec("done({title: document.title, id: document.getElementById('wid').textContent, n: TarvGUI.windowId})");
    assert.deepEqual(r, { title: 'gui test page', id: '1', n: 1 });
  });

  await check('local storage works under the tarv:// base', async () => {
    const r = await prog.exec("localStorage.setItem('k', 'v1'); done({v: localStorage.getItem('k'), origin: location.origin})");
    assert.equal(r.v, 'v1');
    assert.notEqual(r.origin, 'null');
  });

  await check('a call with colons in its arguments gets the bound reply', async () => {
    const r = await prog.exec("TarvGUI.call('echo', 'a:b', 'desktop', 0, 200, 1).then(done)");
    assert.deepEqual(r, ['a:b', 'desktop', 0, 200, 1]);
    assert.ok(logLines(appLog).includes('call echo ["a:b","desktop",0,200,1]'));
    assert.deepEqual(await prog.exec("TarvGUI.call('echo').then(done)"), []);
  });

  await check('an unknown name gets the error object; a non-text reply gets null', async () => {
    assert.deepEqual(await prog.exec("TarvGUI.call('nosuch', 1).then(done)"), { error: 'Function not found: nosuch' });
    assert.equal(await prog.exec("TarvGUI.call('notText').then(v => done(v === null ? 'null' : typeof v))"), 'null');
  });

  await check('two calls in flight resolve separately', async () => {
    const r = await prog.exec(`
      const a = TarvGUI.call('echo', 'first'), b = TarvGUI.call('echo', 'second');
      const ids = Object.keys(window.__tarvCallResults);
      Promise.all([a, b]).then(v => done({ids, v, left: Object.keys(window.__tarvCallResults).length}));`);
    assert.equal(r.ids.length, 2);
    assert.notEqual(r.ids[0], r.ids[1]);
    assert.deepEqual(r.v, [['first'], ['second']]);
    assert.equal(r.left, 0);
  });

  await check('a hostile call id, a non-text message and near-miss words run nothing', async () => {
    const r = await prog.exec(`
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
    assert.equal(await prog.exec("TarvGUI.call('mark').then(() => TarvGUI.call('marks')).then(done)"), 1);
  });

  await check('an unknown hostile name comes back as text and runs nothing', async () => {
    // Inserted as it is, this name would end the object and run code.
    const name = 'x"}),(window.__pwned2=1)//';
    const r = await prog.exec(`
      window.__pwned2 = 0;
      window.__tarvCallResults['h1'] = function (v) { done({v, pwned: window.__pwned2}); };
      window.chrome.webview.postMessage('__call__:' + arguments[0] + ':h1:[]');`, name);
    assert.deepEqual(r, { v: { error: 'Function not found: ' + name }, pwned: 0 });
  });

  await check('the tarv:// scheme answers from the resource table', async () => {
    const r = await prog.exec(`
      fetch('tarv://app/Sub/File.CSS')
        .then(res => res.text().then(t => ({status: res.status, type: res.headers.get('content-type'), t})))
        .then(found => fetch('tarv://app/none.css').then(() => 'answered', () => 'no answer')
          .then(missing => done({found, missing})));`);
    assert.equal(r.found.status, 200);
    assert.match(r.found.type, /^text\/css/);
    assert.equal(r.found.t, 'body { color: rgb(1, 2, 3); }');
    assert.equal(r.missing, 'no answer');
  });

  await check('a copied file pastes as its readable text and, by its exact bytes, as the file', async () => {
    // The name holds the bytes FF FE, which are no UTF-8; the text shows them as U+FFFD.
    const readable = '/tmp/bad\uFFFD\uFFFDutf8 a.txt';
    const uri = 'file:///tmp/bad%FF%FEutf8%20a.txt';
    assert.equal(await prog.exec("TarvGUI.call('copyFile', arguments[0], '%2Ftmp%2Fbad%FF%FEutf8%20a.txt').then(done)", readable), true);
    const paste = (target) => execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', target], { timeout: 10000 });
    const targets = paste('TARGETS').toString().split('\n');
    for (const t of ['UTF8_STRING', 'text/plain;charset=utf-8', 'text/uri-list', 'x-special/gnome-copied-files'])
      assert.ok(targets.includes(t), `offers ${t}: ${targets.join(' ')}`);
    assert.equal(paste('UTF8_STRING').toString('utf8'), readable);
    assert.equal(paste('text/plain;charset=utf-8').toString('utf8'), readable);
    assert.equal(paste('text/uri-list').toString('latin1'), `${uri}\r\n`);
    assert.equal(paste('x-special/gnome-copied-files').toString('latin1'), `copy\n${uri}`);

    assert.equal(await prog.exec("TarvGUI.call('copyFile', 'x', 'relative').then(done)"), false);
    assert.equal(paste('UTF8_STRING').toString('utf8'), readable, 'a refused file leaves the clipboard as it was');
    assert.equal(await prog.exec("TarvGUI.call('copyText', 'plain text').then(done)"), true);
    assert.equal(paste('UTF8_STRING').toString('utf8'), 'plain text');
    assert.ok(!paste('TARGETS').toString().split('\n').includes('text/uri-list'), 'copied text offers no file');
  });

  grab(`${out}/window.png`);

  await check('dragging the title bar moves the window; a no-drag button does not', async () => {
    const id = await waitFor('the window', () => windowIds()[0]);
    const before = geometry(id);
    const r = await prog.exec("const b = document.getElementById('closeBtn').getBoundingClientRect(); done({x: b.x + b.width / 2, y: b.y + b.height / 2})");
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
    assert.equal(await prog.exec("TarvGUI.call('hideWindow').then(done)"), true);
    await waitFor('the window to hide', () => windowIds().length === 0);
    await watcher.ok('activate');
    await waitFor('the window to show again', () => windowIds().length === 1);
  });

  await check('closing the window while the icon is shown keeps the loop; quitting ends it', async () => {
    // The view goes away with the window, so the script's own answer may
    // be lost: only the window's disappearance counts.
    await prog.exec('done(true); setTimeout(() => TarvGUI.close(), 100)').catch(() => {});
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
  fail('set-up', e);
} finally {
  await prog?.close();
  watcher.stop();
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
  const cache = mkdtempSync(`${scratch}/cache-`);
  mkdirSync(`${cache}/tarvvovad/webview`, { recursive: true, mode: 0o755 });
  chmodSync(`${cache}/tarvvovad/webview`, 0o755);
  const run = startProgram('dbus-run-session', ['--', app, '--tray', '--page', 'close', '--log', log],
    { env: { XDG_CACHE_HOME: cache }, limit: 60000 });
  assert.equal((await run.exited).code, 0);
  assert.deepEqual(logLines(log), ['init true', 'window 1', 'tray-add false', 'loop', 'loop-ended']);
  assert.equal(mode(`${cache}/tarvvovad/webview`), 0o700);
});

// A framed window with options, closed by the window manager (Alt+F4).
await check('window options reach the window manager; its close ends the loop', async () => {
  const log = `${out}/app-options.log`;
  rmSync(log, { force: true });
  const options = { topmost: true, alpha: 0.5, x: 10, y: 20, resizable: false };
  const run = startProgram('dbus-run-session', ['--', app, '--log', log, '--options', JSON.stringify(options)],
    { limit: 90000 });
  try {
    const id = await waitFor('the framed window', () => windowIds()[0]);
    await waitFor('the page', () => logLines(log).includes('loop'));
    const props = xprop(id, '_NET_WM_STATE', '_NET_WM_WINDOW_OPACITY', 'WM_NORMAL_HINTS');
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
    await closeByWindowManager(id);
    assert.equal((await waitExit(run)).code, 0);
    assert.ok(logLines(log).includes('loop-ended'));
  } finally {
    run.stop();  // the whole group, the program included
  }
});

finish();
