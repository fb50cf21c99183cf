// The real program's window on a small screen or a scaled one: it keeps
// its 1200 x 820 where that fits and is otherwise fitted to the monitor's
// work area less a margin, centred there; the page inside follows, so the
// title bar's buttons, 搜索 and the end of the result list are on screen
// and answer real pointer clicks. Runs inside tests/window/run.sh with
// TARV_WINDOW_SCREEN giving the screen's size.
// Usage: run.sh window_fit.mjs PROGRAM FAKE_WATCHER PANEL_PX SCALE
// PANEL_PX: a panel of that height along the top of the screen (an openbox
// margin, which the work area leaves out), 0 for none. SCALE: GDK_SCALE.
// Writes a screenshot of the screen (window-fit-WxH-scaleN.png) into the
// current folder.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, fail, finish, geometry, gone, grab, isMapped, out, pointerClick, scratch, sleep,
  waitFor, windowPid, windows, xdo,
} from '../window/harness.mjs';

const [program, watcherBin, panelArg, scaleArg] = process.argv.slice(2);
const panel = Number(panelArg);
const scale = Number(scaleArg);
assert.ok(Number.isInteger(panel) && panel >= 0 && Number.isInteger(scale) && scale >= 1, 'usage: PANEL_PX SCALE');

// The window's size where it fits, and the margin it keeps from the work
// area's edges otherwise, in logical pixels.
const LOGICAL_W = 1200;
const LOGICAL_H = 820;
const MARGIN = 16;

const [screenW, screenH] = xdo('getdisplaygeometry').split(/\s+/).map(Number);
const shotName = `window-fit-${screenW}x${screenH}-scale${scale}.png`;

const usersRoot = `${scratch}/users`;
const desktop = `${usersRoot}/alice/Desktop`;
mkdirSync(desktop, { recursive: true });
// More than one page of results, so that 更多 shows at the end of the list;
// kiwi.txt, whose stem is the query, comes first.
for (let i = 0; i < 250; i++) writeFileSync(`${desktop}/kiwi-${String(i).padStart(3, '0')}.txt`, 'x\n');
writeFileSync(`${desktop}/kiwi-notes.txt`, 'x\n');
writeFileSync(`${desktop}/kiwi.txt`, 'x\n');
const env = { TARVVOVAD_USERS_ROOT: usersRoot, GDK_SCALE: String(scale) };

const programWindows = (visible) => windows('^tarvvovad$', { visible });

function workArea() {
  const line = execFileSync('xprop', ['-root', '_NET_WORKAREA'], { encoding: 'utf8' }).trim();
  const n = (/=\s*(.*)$/.exec(line) || [])[1];
  if (!n) return null;
  const [x, y, w, h] = n.split(',').map((v) => Number(v.trim()));
  return { x, y, w, h };
}

// A panel along the top: openbox keeps that much of the screen free and says
// so in _NET_WORKAREA, which the program reads through GDK.
async function addPanel(px) {
  const rc = readFileSync('/etc/xdg/openbox/rc.xml', 'utf8');
  const withMargin = rc.replace(/<margins>[\s\S]*?<\/margins>/,
    `<margins><top>${px}</top><bottom>0</bottom><left>0</left><right>0</right></margins>`);
  assert.notEqual(withMargin, rc, 'openbox configuration without a <margins> block');
  const dir = `${process.env.HOME}/.config/openbox`;
  mkdirSync(dir, { recursive: true });
  writeFileSync(`${dir}/rc.xml`, withMargin);
  execFileSync('openbox', ['--reconfigure']);
  await waitFor('the work area to leave out the panel', () => {
    const wa = workArea();
    return wa && wa.y === px && wa.h === screenH - px;
  });
}

// Where a page element is, in the page's (logical) pixels.
function rectOf(prog, css) {
  return prog.exec(`const e = document.querySelector(${JSON.stringify(css)});
    const r = e.getBoundingClientRect();
    done({text: e.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom})`);
}

// Whether a page rectangle lies on the screen, inside the work area, with
// the window at g.
function onScreen(g, r, dpr, wa) {
  return g.x + r.left * dpr >= wa.x && g.y + r.top * dpr >= wa.y &&
    g.x + r.right * dpr <= wa.x + wa.w && g.y + r.bottom * dpr <= wa.y + wa.h;
}

// A real pointer click on the middle of a page element.
async function click(prog, windowId, css, label, dpr) {
  const r = await rectOf(prog, css);
  assert.equal(r.text, label);
  const g = geometry(windowId);
  await pointerClick(g.x + ((r.left + r.right) / 2) * dpr, g.y + ((r.top + r.bottom) / 2) * dpr);
}

// Whether the window is mapped; null while the window manager is between
// states (xwininfo fails when the frame it asks about goes away meanwhile).
function mappedNow(id) {
  try { return isMapped(id); } catch { return null; }
}

const cardNames = (prog) => prog.exec(
  "done(Array.from(document.querySelectorAll('#cards .card .file-name')).map((n) => n.textContent))");

const watcher = await TrayWatcher.start(watcherBin);
let prog = null;
try {
  if (panel > 0) await addPanel(panel);
  const wa = workArea();
  assert.ok(wa, 'the window manager publishes a work area');

  prog = await Driven.launch(program, ['--automation'], { env });
  await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
  const windowId = await waitFor('the program window', () => programWindows(true)[0]);
  const programPid = windowPid(windowId);
  const dpr = await prog.exec('done(window.devicePixelRatio)');

  await check(`the window fits the ${wa.w} x ${wa.h} work area at scale ${scale}, centred in it`, async () => {
    assert.equal(dpr, scale);
    const g = geometry(windowId);
    const m = MARGIN * scale;
    const w = Math.min(LOGICAL_W * scale, wa.w - 2 * m);
    const h = Math.min(LOGICAL_H * scale, wa.h - 2 * m);
    // The unfitted window would not have fitted: this run tries the rule.
    assert.ok(w < LOGICAL_W * scale || h < LOGICAL_H * scale, 'the screen is large enough for the whole window');
    assert.deepEqual(g, { x: wa.x + Math.trunc((wa.w - w) / 2), y: wa.y + Math.trunc((wa.h - h) / 2), w, h });
    assert.ok(g.x >= wa.x && g.y >= wa.y && g.x + g.w <= wa.x + wa.w && g.y + g.h <= wa.y + wa.h, JSON.stringify(g));
  });

  await check('the page fills the window and its controls lie inside it', async () => {
    const g = geometry(windowId);
    const view = await prog.exec(`done({w: innerWidth, h: innerHeight,
      scrollW: document.documentElement.scrollWidth, scrollH: document.documentElement.scrollHeight})`);
    assert.deepEqual([view.w * dpr, view.h * dpr], [g.w, g.h]);
    assert.ok(view.scrollW <= view.w && view.scrollH <= view.h, `the page overflows: ${JSON.stringify(view)}`);
    for (const css of ['#hideBtn', '#closeBtn', '#searchInput', '#searchBtn', '#resultPanel']) {
      const r = await rectOf(prog, css);
      assert.ok(r.left >= 0 && r.top >= 0 && r.right <= view.w && r.bottom <= view.h,
        `${css} ${JSON.stringify(r)} outside ${view.w} x ${view.h}`);
      assert.ok(onScreen(g, r, dpr, wa), `${css} ${JSON.stringify(r)} off the work area`);
    }
  });

  await check('搜索 answers a click; the end of the list and 更多 are on screen', async () => {
    const input = await prog.element('#searchInput');
    await prog.sendKeys(input, 'kiwi');
    await click(prog, windowId, '#searchBtn', '搜索', dpr);
    const names = await waitFor('a page of cards', async () => {
      const n = await cardNames(prog);
      return n.length === 200 ? n : null;
    }, 60000);
    assert.equal(names[0], 'kiwi.txt');
    const view = await prog.exec('done({w: innerWidth, h: innerHeight})');
    // The list scrolls inside the window: its box ends on screen, and so
    // does 更多 below it.
    const cards = await rectOf(prog, '#cards');
    assert.ok(cards.bottom <= view.h && cards.right <= view.w, `cards ${JSON.stringify(cards)}`);
    const more = await waitFor('更多', async () => {
      const r = await rectOf(prog, '#moreBtn');
      return r.bottom > r.top ? r : null;
    });
    assert.ok(more.top >= cards.bottom && more.bottom <= view.h && more.right <= view.w, `更多 ${JSON.stringify(more)}`);
    const g = geometry(windowId);
    assert.ok(onScreen(g, cards, dpr, wa) && onScreen(g, more, dpr, wa), 'the list or 更多 off the work area');
    await sleep(500);  // lets the last frame reach the X server
    grab(`${out}/${shotName}`);
    await click(prog, windowId, '#moreBtn', more.text, dpr);
    await waitFor('the rest of the cards', async () => (await cardNames(prog)).length === 252, 30000);
  });

  await check('隐藏到托盘 answers a click; the tray shows the window again where it was', async () => {
    const before = geometry(windowId);
    await click(prog, windowId, '#hideBtn', '隐藏到托盘', dpr);
    await waitFor('the window to hide', () => mappedNow(windowId) === false);
    await watcher.ok('activate');
    await waitFor('the window to come back', () => mappedNow(windowId) === true);
    assert.deepEqual(geometry(windowId), before);
  });

  await check('X answers a click and ends the program', async () => {
    await click(prog, windowId, '#closeBtn', 'X', dpr);
    await waitFor('the program to end', () => gone(programPid));
  });
} catch (e) {
  fail('set-up', e);
} finally {
  await prog?.close();
  watcher.stop();
}

finish();
