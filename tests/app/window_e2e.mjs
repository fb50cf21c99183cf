// The real program's window, end to end, driven through WebKitWebDriver and
// a stand-in tray host. Runs inside tests/window/run.sh.
// Usage: run.sh window_e2e.mjs PROGRAM FAKE_WATCHER
// Builds a users' root with one desktop; writes the program's screenshots
// (program-window.png, about-box.png) into the current folder.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, fail, finish, geometry, gone, grab, isMapped, mapState, out, pointerClick,
  scratch, sleep, waitFor, windowPid, windows, xdo, xprop,
} from '../window/harness.mjs';

const [program, watcherBin] = process.argv.slice(2);

const usersRoot = `${scratch}/users`;
const desktop = `${usersRoot}/alice/Desktop`;
mkdirSync(desktop, { recursive: true });
mkdirSync(`${usersRoot}/bob`, { recursive: true });
writeFileSync(`${desktop}/Zebra Runner.exe`, '#!/bin/sh\n');
chmodSync(`${desktop}/Zebra Runner.exe`, 0o755);
writeFileSync(`${desktop}/zebra-notes.txt`, 'notes\n');
writeFileSync(`${desktop}/unrelated.txt`, 'other\n');
// A small system of its own for the index (the world turns it off unless
// asked): two files whose names hold "zebra".
const systemRoot = `${scratch}/system`;
mkdirSync(`${systemRoot}/opt/zoo`, { recursive: true });
writeFileSync(`${systemRoot}/opt/zoo/zebra-feed.sh`, '#!/bin/sh\n');
writeFileSync(`${systemRoot}/opt/zebra.md`, '# zebra\n');
const env = { TARVVOVAD_USERS_ROOT: usersRoot, TARVVOVAD_INDEX: '', TARVVOVAD_SYSTEM_ROOT: systemRoot };
const snapshot = `${process.env.XDG_CACHE_HOME}/tarvvovad/index`;

const programWindows = (visible) => windows('^tarvvovad$', { visible });

// A real pointer click on the page's button (a WebDriver click would wait
// for a view that the click hides or ends).
async function clickButton(prog, windowId, css, label) {
  const r = await prog.exec(`const b = document.querySelector(${JSON.stringify(css)});
    const r = b.getBoundingClientRect();
    done({text: b.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2})`);
  assert.equal(r.text, label);
  const g = geometry(windowId);
  await pointerClick(g.x + r.x, g.y + r.y);
}

const watcher = await TrayWatcher.start(watcherBin);
let prog = null;
let indexPid = 0;
try {
  prog = await Driven.launch(program, ['--automation'], { env });
  await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
  let windowId = await waitFor('the program window', () => programWindows(true)[0]);
  let programPid = windowPid(windowId);

  await check('the window is frameless, 1200 x 820 and centred on the 1920 x 1080 screen', async () => {
    const g = geometry(windowId);
    assert.deepEqual([g.w, g.h], [1200, 820]);
    assert.deepEqual([g.x, g.y], [(1920 - 1200) / 2, (1080 - 820) / 2]);
    const hints = xprop(windowId, '_MOTIF_WM_HINTS');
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
      const r = await prog.exec(`window.TarvGUI.call(${JSON.stringify(name)}, 'x').then(done)`);
      assert.deepEqual(r, { error: `Function not found: ${name}` });
    }
  });

  await check('Enter searches the desktops: one blue and one pink card, and the summary', async () => {
    const input = await prog.element('#searchInput');
    await prog.sendKeys(input, 'zebra');
    await prog.sendKeys(input, '\uE007');
    const cards = await waitFor('two cards', async () => {
      const r = await prog.exec(`done(Array.from(document.querySelectorAll('#cards .card')).map((c) => ({
        cls: c.className, name: c.querySelector('.file-name').textContent,
        path: c.querySelector('.file-path').textContent })))`);
      return r.length === 2 ? r : null;
    }, 60000);
    const blue = cards.filter((c) => /\bblue\b/.test(c.cls));
    const pink = cards.filter((c) => /\bpink\b/.test(c.cls));
    assert.equal(blue.length, 1, JSON.stringify(cards));
    assert.equal(pink.length, 1, JSON.stringify(cards));
    assert.equal(blue[0].name, 'Zebra Runner.exe');
    assert.equal(pink[0].name, 'zebra-notes.txt');
    assert.match(blue[0].path, /\/users\/alice\/Desktop\/Zebra Runner\.exe$/);
    const status = await prog.exec("done(document.getElementById('statusText').textContent)");
    assert.equal(status, '桌面共找到 2 个，当前展示 2 个。');
  });

  await check('the whole system is answered from the index, which follows a file made after it was built', async () => {
    const indexLine = () => prog.exec(`window.TarvGUI.call('indexStatus')
      .then((r) => done(typeof r === 'string' ? JSON.parse(r) : r), (e) => done({ state: 'failed', why: String(e) }))`);
    const ready = await waitFor('the index to be ready', async () => {
      const r = await indexLine();
      return r.state === 'ready' ? r : null;
    }, 60000);
    assert.equal(ready.files, 2, JSON.stringify(ready));
    indexPid = Number(execFileSync('pgrep', ['-P', String(programPid), '-f', 'index-serve']).toString().trim());
    assert.ok(indexPid > 0, 'the index process is a child of the program');
    writeFileSync(`${systemRoot}/opt/zoo/zebra-late.txt`, 'late\n');
    const summary = '系统盘共找到 3 个，当前展示 3 个。 结果来自索引。';
    await waitFor('the late file in a system search', async () => {
      await prog.exec(`document.getElementById('searchSystemBtn').click(); done(true)`);
      await waitFor('the system search to end', async () =>
        !/正在/.test(await prog.exec("done(document.getElementById('statusText').textContent)")));
      const status = await prog.exec("done(document.getElementById('statusText').textContent)");
      if (status === summary) return true;
      // Back to the desktops' result, which offers the system again.
      const input = await prog.element('#searchInput');
      await prog.sendKeys(input, '\uE007');
      await waitFor('the desktops again', async () =>
        (await prog.exec("done(document.getElementById('statusText').textContent)")) === '桌面共找到 2 个，当前展示 2 个。');
      return null;
    }, 45000);  // a result is kept for 20 s: a search before the merge is answered again after that
    const names = await prog.exec(`done(Array.from(document.querySelectorAll('#cards .card .file-name')).map((n) => n.textContent))`);
    assert.deepEqual(names.slice().sort(), ['zebra-feed.sh', 'zebra-late.txt', 'zebra.md']);
    // Back to the desktops for the checks that follow.
    const input = await prog.element('#searchInput');
    await prog.sendKeys(input, '\uE007');
    await waitFor('the desktops again', async () =>
      (await prog.exec("done(document.getElementById('statusText').textContent)")) === '桌面共找到 2 个，当前展示 2 个。');
  });

  await check('a screenshot of the program window', async () => {
    await sleep(500);  // lets the last frame reach the X server
    grab(`${out}/program-window.png`, windowId);
    assert.ok(existsSync(`${out}/program-window.png`));
  });

  await check('关于 shows the desktop folders searched and the build stamp; a screenshot of it', async () => {
    await clickButton(prog, windowId, '#aboutBtn', '关于');
    const shown = await waitFor('the about box', () => prog.exec(`const mask = document.getElementById('aboutMask');
      const version = document.getElementById('aboutVersion');
      done(mask.classList.contains('hidden') ? null : {
        roots: document.getElementById('aboutSearchRoots').textContent,
      index: document.getElementById('aboutIndex').textContent,
        version: version.classList.contains('hidden') ? null : version.textContent,
      })`));
    assert.match(shown.index, /^索引：已就绪，共 3 个文件，最后更新于 \d{4}-\d\d-\d\d \d\d:\d\d。/, shown.index);
    delete shown.index;
    // HOME has no desktop and bob has none: alice's is the one walked.
    assert.deepEqual(shown, {
      roots: `输入关键字后点击“搜索”或按 Enter，会自动搜索这些桌面文件夹：${desktop.replace(/\/+/g, '/')}。`,
      version: '版本 20260228182313',
    });
    await sleep(500);  // lets the last frame reach the X server
    grab(`${out}/about-box.png`, windowId);
    await clickButton(prog, windowId, '#aboutCloseBtn', '关闭');
    await waitFor('the about box to close',
      () => prog.exec("done(document.getElementById('aboutMask').classList.contains('hidden'))"));
  });

  await check('the theme button\'s tooltip says what a click does after each switch', async () => {
    const r = await prog.exec(`const r = document.getElementById('themeBtn').getBoundingClientRect();
      done({ x: r.left + r.width / 2, y: r.top + r.height / 2 })`);
    const g = geometry(windowId);
    const x = Math.round(g.x + r.x);
    const y = Math.round(g.y + r.y);
    // The tooltip is a small window of the program's own beside its main
    // one; its pixels are the text GTK shows.
    const tooltip = async () => {
      for (const dx of [1, 2, 1]) {
        xdo('mousemove', x + dx, y);
        await sleep(60);
      }
      const shownWindows = () => {
        try { return xdo('search', '--onlyvisible', '--pid', programPid).split('\n'); } catch { return []; }
      };
      const id = await waitFor('the tooltip',
        () => shownWindows().filter((w) => w && w !== windowId).find((w) => geometry(w).h < 100), 10000);
      await sleep(300);
      return execFileSync('import', ['-window', id, 'rgb:-']);
    };
    const click = async () => {
      xdo('click', 1);
      await sleep(300);
    };
    xdo('mousemove', x, y);
    const light = await tooltip();
    await click();
    const dark = await tooltip();
    const theme = await prog.exec("done([document.documentElement.dataset.theme, document.getElementById('themeBtn').title])");
    await click();
    const lightAgain = await tooltip();
    assert.ok(!light.equals(dark), 'the tooltip changed with the theme');
    assert.ok(light.equals(lightAgain), 'and came back with it');
    assert.deepEqual(theme, ['dark', '切换到亮色模式']);
    xdo('mousemove', x, y + 200);
  });

  await check('隐藏到托盘 hides the window; the tray click shows it again', async () => {
    await clickButton(prog, windowId, '#hideBtn', '隐藏到托盘');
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
    await waitFor('the program to end', () => gone(programPid));
    // The index process ended with it and saved what it knew.
    await waitFor('the index process to end', () => gone(indexPid));
    assert.ok(existsSync(snapshot), `no saved index at ${snapshot}`);
    // The X server drops the windows once it has seen the connection close.
    await waitFor('its windows to go', () => programWindows(false).length === 0);
  });

  await check('the page\'s X button ends a second run of the program', async () => {
    await prog.close();
    prog = await Driven.launch(program, ['--automation'], { env });
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('closeBtn'))")) === true);
    windowId = await waitFor('the program window', () => programWindows(true)[0]);
    programPid = windowPid(windowId);
    await clickButton(prog, windowId, '#closeBtn', 'X');
    await waitFor('the program to end', () => gone(programPid));
    // The X server drops the windows once it has seen the connection close.
    await waitFor('its windows to go', () => programWindows(false).length === 0);
  });
} catch (e) {
  fail('set-up', e);
} finally {
  await prog?.close();
  watcher.stop();
}

finish();
