// The Windows program's window under Wine, in the window tests' world
// (tests/window/run.sh with a 2560 x 1600 screen): the frameless window's
// size and place at 96 and 144 DPI, the tray icon in Wine's tray window and
// its clicks and menu, a second start, --toggle (a window behind Notepad
// comes forward), --hidden and Alt+F4.
// The web view is the stand-in runtime (tests/gui/webview2/stand_in), which
// paints the page's area in the window's colour: no page is drawn here.
// Usage: run.sh window_win32.mjs TARVVOVAD_EXE STAND_IN_DLL
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  check, closeByWindowManager, finish, geometry, grab, isMapped, out, scratch, sleep, startProgram, waitExit,
  waitFor, windows, xdo, xprop,
} from '../window/harness.mjs';

const [exe, standIn] = process.argv.slice(2);

// A Wine prefix of this world's own, its drive C: in the throwaway folder.
const wine = {
  WINEPREFIX: `${scratch}/wine`,
  WINEARCH: 'win64',
  WINEDEBUG: '-all',
  // No menu entries or file associations for the host, no debugger, and no
  // attempt to fetch Wine's .NET and HTML engines.
  WINEDLLOVERRIDES: 'winemenubuilder.exe=d;winedbg.exe=d;mscoree=d;mshtml=d',
};
const wineEnv = { ...process.env, ...wine };
const quiet = { env: wineEnv, stdio: 'ignore' };
mkdirSync(wine.WINEPREFIX, { recursive: true });
execFileSync('wineboot', ['-i'], quiet);
// The stand-in as the installed runtime, registered where the program
// looks (drive Z: is the root folder).
const runtimeFolder = `${scratch}/webview-runtime/122.0.2365.52`;
mkdirSync(`${runtimeFolder}/EBWebView/x64`, { recursive: true });
copyFileSync(standIn, `${runtimeFolder}/EBWebView/x64/EmbeddedBrowserWebView.dll`);
execFileSync('wine', ['reg', 'add',
  'HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}', '/v', 'EBWebView',
  '/d', `Z:${runtimeFolder.replaceAll('/', '\\')}`, '/f', '/reg:32'], quiet);

const setDpi = (dpi) =>
  execFileSync('wine', ['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d',
    String(dpi), '/f'], quiet);

const start = (...args) => startProgram('wine', [exe, ...args], { env: wine, limit: 240000 });
const mainWindow = () => windows('^tarvvovad$', { visible: false })[0];
const shown = () => {
  const id = mainWindow();
  return id && isMapped(id) ? id : null;
};
const hidden = () => {
  const id = mainWindow();
  return id && !isMapped(id);
};
const rootProperty = (name) => execFileSync('xprop', ['-root', name], { encoding: 'utf8' });
const active = () => Number(/# (0x[0-9a-f]+)/.exec(rootProperty('_NET_ACTIVE_WINDOW'))?.[1] ?? 0);

function workArea() {
  const [x, y, w, h] = /= (.*)/.exec(rootProperty('_NET_WORKAREA'))[1].split(',').map(Number);
  return { x, y, w, h };
}

// Wine's tray window (no X tray runs here) and the point of our icon in it,
// the first and only one.
const trayWindow = () => windows('^Wine System Tray$')[0];
function iconPoint() {
  const p = place(trayWindow());
  return { x: p.x + 10, y: p.y + Math.floor(p.h / 2) };
}
// The tray window is raised first: the program's window may lie over it.
// On a loaded machine a window shown again half a second after it was
// hidden now and then came back at the screen's top left corner, over the
// tray window: Wine read its place from the X server while the window
// manager was still framing it at 0,0.
async function clickIcon(button) {
  xdo('windowraise', trayWindow());
  const p = iconPoint();
  xdo('mousemove', p.x, p.y);
  await sleep(200);
  xdo('click', button);
}

const topLevels = () => execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).match(/0x[0-9a-f]+/g);
function place(id) {
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), w: field('Width'), h: field('Height'),
           mapped: /Map State: IsViewable/.test(info) };
}

// Opens the icon's menu; answers the place of the menu window (a new
// top-level window of the program that the window manager leaves alone).
async function openMenu() {
  const before = new Set(topLevels());
  await clickIcon(3);
  return waitFor('the menu', () => {
    for (const id of topLevels()) {
      if (before.has(id) || !/tarvvovad\.exe/.test(xprop(id, 'WM_CLASS'))) continue;
      const p = place(id);
      if (p.mapped) return p;
    }
    return null;
  });
}

// A later start: it hands its wish to the running program and ends with 0.
async function laterStart(...args) {
  const r = await waitExit(start(...args), 60000);
  assert.deepEqual(r, { code: 0, signal: null });
}

async function expectPlacement(dpi) {
  const id = await waitFor('the window', shown, 120000);
  const scale = dpi / 96;
  const w = Math.floor(1200 * scale + 0.5);
  const h = Math.floor(820 * scale + 0.5);
  const area = workArea();
  assert.deepEqual(geometry(id), {
    x: area.x + Math.trunc((area.w - w) / 2),
    y: area.y + Math.trunc((area.h - h) / 2),
    w,
    h,
  });
  // No frame: the window manager adds nothing around it.
  assert.match(xprop(id, '_NET_FRAME_EXTENTS'), /= 0, 0, 0, 0/);
  assert.match(xprop(id, '_MOTIF_WM_HINTS'), /= 0x\w+, 0x\w+, 0x0,/);
  return id;
}

let prog = null;
try {
  setDpi(96);
  prog = start();

  await check('the window maps frameless, 1200 x 820, centred on the work area (96 DPI)', async () => {
    await expectPlacement(96);
    await sleep(500);
    grab(`${out}/win32-window-96.png`);
  });

  await check("the tray icon sits in Wine's tray window", async () => {
    const tray = await waitFor("Wine's tray window", trayWindow, 30000);
    assert.ok(isMapped(tray));
    grab(`${out}/win32-tray.png`, tray);
  });

  await check('a click on the icon hides the window, the next shows it in front', async () => {
    const id = mainWindow();
    await clickIcon(1);
    await waitFor('the window hidden', hidden);
    await clickIcon(1);
    await waitFor('the window shown', shown);
    await waitFor('the window active', () => active() === Number(id));
  });

  await check('a second start hands over and ends with 0; the hidden window comes back', async () => {
    await laterStart();
    assert.equal(windows('^tarvvovad$').length, 1);
    await clickIcon(1);
    await waitFor('the window hidden', hidden);
    await laterStart();
    const id = await waitFor('the window shown', shown);
    await waitFor('the window active', () => active() === Number(id));
    assert.equal(windows('^tarvvovad$').length, 1);
  });

  await check('--toggle hides the shown window and shows the hidden one', async () => {
    await laterStart('--toggle');
    await waitFor('the window hidden', hidden);
    await laterStart('--toggle');
    await waitFor('the window shown', shown);
  });

  await check('--toggle brings the window forward from behind Notepad, and hides it once it is in front', async () => {
    const id = Number(await waitFor('the window shown', shown));
    await waitFor('the window active', () => active() === id);
    const notepad = startProgram('wine', ['notepad'], { env: wine, limit: 120000 });
    try {
      const cover = await waitFor("Notepad's window in front", () => {
        const n = windows('Notepad')[0];
        return n && active() === Number(n) ? n : null;
      }, 60000);
      assert.ok(shown(), 'the program window is still shown, behind');
      await laterStart('--toggle');
      await waitFor('the program window in front', () => active() === id);
      assert.ok(shown(), 'shown, not hidden');
      assert.notEqual(Number(cover), id);
      await laterStart('--toggle');
      await waitFor('the window hidden', hidden);
      await laterStart('--toggle');
      await waitFor('the window shown and in front', () => shown() && active() === id);
    } finally {
      // Notepad must be gone before the next checks click the tray window,
      // which its window could cover: its process lives on in Wine's
      // server after the starter is stopped.
      notepad.stop();
      try { execFileSync('wine', ['taskkill', '/f', '/im', 'notepad.exe'], quiet); } catch { /* already gone */ }
      await waitFor("Notepad's window gone", () => windows('Notepad').length === 0, 30000);
    }
  });

  await check('the menu: dismissed it toggles; 关闭程序 ends the program with 0 and takes the icon', async () => {
    await openMenu();
    await sleep(500);
    grab(`${out}/win32-tray-menu.png`);
    // A click on the empty screen dismisses it.
    xdo('mousemove', 2540, 1580);
    await sleep(200);
    xdo('click', 1);
    await waitFor('the window hidden', hidden);
    // The second of its two items.
    const menu = await openMenu();
    xdo('mousemove', menu.x + Math.floor(menu.w / 2), menu.y + Math.floor((menu.h * 3) / 4));
    await sleep(200);
    xdo('click', 1);
    const r = await waitExit(prog, 30000);
    assert.deepEqual(r, { code: 0, signal: null });
    prog = null;
    await waitFor('the icon gone', () => !trayWindow());
  });

  setDpi(144);
  prog = start('--hidden');

  await check('--hidden starts in the tray; shown, the window is 1800 x 1230 at 144 DPI', async () => {
    await waitFor("Wine's tray window", trayWindow, 120000);
    await waitFor('the window made and hidden', hidden, 30000);
    await sleep(1000);
    assert.ok(hidden(), 'the window stays hidden');
    await laterStart('--toggle');
    await expectPlacement(144);
    await sleep(500);
    grab(`${out}/win32-window-144.png`);
  });

  await check('Alt+F4 ends the program with 0', async () => {
    await closeByWindowManager(mainWindow());
    const r = await waitExit(prog, 30000);
    assert.deepEqual(r, { code: 0, signal: null });
    prog = null;
  });
} finally {
  if (prog) prog.stop();
  try { execFileSync('wineserver', ['-k'], quiet); } catch {}
}
finish();
