// The real program's cards under real input (xdotool, through the X server,
// GTK and WebKit): Tab shows the focus ring at once, in both themes; long
// names and paths are cut at whole lines; the card menu comes without the
// tooltip and with one item lit; a double click opens a file; a card dragged
// onto another program's window (a stand-in GTK drop target) arrives there
// as the file's URI. Recorder applications stand in for the desktop's
// defaults (tests/support/recorder_world.sh). Screenshots go to the
// current folder.
// Runs inside tests/window/run.sh.
// Usage: run.sh window_cards.mjs PROGRAM FAKE_WATCHER DROP_TARGET
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, fail, finish, geometry, grab, logLines, out, newRecorderRecords, readRecorderLog, recorderWorld,
  scratch, sleep, waitFor, windows, xdo,
} from '../window/harness.mjs';

const [program, watcherBin, dropTargetBin] = process.argv.slice(2);

const world = recorderWorld(`${scratch}/world`);
const desktop = `${scratch}/users/alice/Desktop`;
// A deep folder and long names with and without word breaks.
const deep = `${desktop}/quarterly reports/finance department/archive of old statements`;
mkdirSync(deep, { recursive: true });
const longNames = [
  'zebra meeting notes on the quarterly planning session for the new office building.txt',
  'zebra_' + 'x'.repeat(120) + '.txt',
  'zebra 长文件名的测试文件用于检查卡片上的换行与省略号是否正确显示在两行之内.md',
];
for (const n of longNames) writeFileSync(`${deep}/${n}`, 'x\n');
// A name that is not UTF-8: the drag must carry its bytes.
const oddName = Buffer.concat([Buffer.from(`${desktop}/zebra caf`), Buffer.from([0xe9]), Buffer.from(' #1%.txt')]);
writeFileSync(oddName, 'x\n');
const env = { TARVVOVAD_USERS_ROOT: `${scratch}/users`, ...world.env };

const records = () => readRecorderLog(world.log);

async function keys(...names) {
  for (const k of names) {
    xdo('key', '--clearmodifiers', k);
    await sleep(120);
  }
}

// The stand-in drop target at a place on the screen; ends when its standard
// input closes.
async function startDropTarget(log, x, y) {
  const proc = spawn(dropTargetBin, [log, String(x), String(y)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout });
  await new Promise((resolve, reject) => {
    lines.once('line', (l) => (l === 'ready' ? resolve() : reject(new Error(`drop target said: ${l}`))));
    proc.once('exit', () => reject(new Error('the drop target ended')));
  });
  return { stop: () => { proc.stdin.end(); proc.kill(); } };
}

const dropLog = `${scratch}/drops.log`;
let prog = null;
let target = null;
const watcher = await TrayWatcher.start(watcherBin);
try {
  prog = await Driven.launch(program, ['--automation'], { env });
  await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
  const windowId = await waitFor('the program window', () => windows('^tarvvovad$')[0]);
  await waitFor('the tray item', () => watcher.registered);
  xdo('windowactivate', '--sync', windowId);
  await sleep(500);
  const page = (expr) => prog.exec(`done(${expr})`);
  const cardCount = () => page("document.querySelectorAll('#cards .card').length");
  // A point of an element of the page on the screen.
  const onScreen = async (css, fx = 0.5, fy = 0.5) => {
    const r = await page(`(() => { const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
      return { x: r.left + r.width * ${fx}, y: r.top + r.height * ${fy} }; })()`);
    const g = geometry(windowId);
    return { x: Math.round(g.x + r.x), y: Math.round(g.y + r.y) };
  };

  const activeCard = () => page(`Array.from(document.querySelectorAll('#cards .card')).indexOf(document.activeElement)`);
  // The colour of one pixel of the window as drawn, as [r, g, b] (read from
  // a PPM of the window: a header of three numbers, then the samples).
  const pixel = (x, y) => {
    const ppm = `${scratch}/window.ppm`;
    execFileSync('import', ['-window', windowId, '-depth', '8', `ppm:${ppm}`]);
    const data = readFileSync(ppm);
    const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(data.toString('latin1', 0, 64));
    const width = Number(header[1]);
    assert.equal(header[3], '255', 'one byte per sample');
    const at = header[0].length + (Math.round(y) * width + Math.round(x)) * 3;
    return [data[at], data[at + 1], data[at + 2]];
  };
  // The focused card's ring: its style, and the pixel in the middle of its
  // left edge as drawn, beside the ring's colour.
  const ringOf = async (shot) => {
    const r = await page(`(() => { const el = document.activeElement; const s = getComputedStyle(el);
      const b = el.getBoundingClientRect(); const off = parseFloat(s.outlineOffset); const w = parseFloat(s.outlineWidth);
      return { style: s.outlineStyle, color: s.outlineColor, x: b.left - off - w / 2, y: b.top + b.height / 2 }; })()`);
    await sleep(400);
    grab(shot, windowId);
    const want = /rgb\((\d+), (\d+), (\d+)\)/.exec(r.color).slice(1, 4).map(Number);
    const got = pixel(r.x, r.y);
    return { style: r.style, drawn: got.every((v, i) => Math.abs(v - want[i]) <= 24), got, want };
  };
  const setTheme = async (theme) => {
    await page(`(() => { if (document.documentElement.getAttribute('data-theme') !== '${theme}') document.getElementById('themeBtn').click(); return true; })()`);
    await sleep(300);
  };

  xdo('type', '--delay', '40', 'zebra');
  await keys('Return');
  await waitFor('four cards', async () => (await cardCount()) === 4, 60000);
  await page("(document.getElementById('searchInput').blur(), document.getElementById('searchInput').focus(), true)");

  await check('Tab, the arrows and a click then an arrow show the focus ring at once, in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      await setTheme(theme);
      await page("(document.getElementById('searchInput').focus(), true)");
      await keys('Tab');
      assert.equal(await activeCard(), 0, `${theme}: Tab reaches the first card`);
      let r = await ringOf(`${out}/cards-focus-tab-${theme}.png`);
      assert.ok(r.style === 'solid' && r.drawn, `${theme}, Tab: ${JSON.stringify(r)}`);
      await keys('Right');
      r = await ringOf(`${out}/cards-focus-right-${theme}.png`);
      assert.ok(r.style === 'solid' && r.drawn, `${theme}, →: ${JSON.stringify(r)}`);
      // A click on a card, then a key: the ring comes with the key.
      const at = await onScreen('#cards .card:nth-child(3) .card-top', 0.5, 0.5);
      xdo('mousemove', at.x, at.y);
      await sleep(200);
      xdo('click', 1);
      await sleep(300);
      await keys('Left');
      assert.equal(await activeCard(), 1);
      r = await ringOf(`${out}/cards-focus-click-left-${theme}.png`);
      assert.ok(r.style === 'solid' && r.drawn, `${theme}, click then ←: ${JSON.stringify(r)}`);
    }
    await setTheme('light');
  });

  await check('long names and paths are cut at whole lines, at word or folder breaks, in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      await setTheme(theme);
      const layouts = await page(`Array.from(document.querySelectorAll('#cards .file-name, #cards .file-path')).map((box) => {
        const chars = [];
        const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
        let at = 0;
        for (let node = walker.nextNode(); node; at += node.data.length, node = walker.nextNode()) {
          for (let i = 0; i < node.data.length; i++) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const rect = range.getClientRects()[0];
            if (rect && rect.width > 0) chars.push({ ch: node.data[i], at: at + i, top: rect.top, bottom: rect.bottom });
          }
        }
        const b = box.getBoundingClientRect();
        const content = box.closest('.card-content').getBoundingClientRect();
        const shown = chars.filter((c) => c.top < b.bottom - 1);
        const breaks = [];
        shown.forEach((c, i) => { if (i > 0 && c.top > shown[i - 1].top + 1) breaks.push(box.textContent.slice(c.at - 1, c.at + 1)); });
        return { text: box.textContent, tooltip: box.title, lines: b.height / parseFloat(getComputedStyle(box).lineHeight),
          inkOutside: shown.filter((c) => c.bottom > b.bottom + 0.5 || c.top < b.top - 0.5).map((c) => c.ch).join(''),
          boxInside: b.bottom <= content.bottom + 0.5, breaks };
      })`);
      const boundary = (pair) => /[\s/\\_.\-]/.test(pair[0]) || /[\u3000-\u9fff]/.test(pair[0] + pair[1]);
      for (const m of layouts) {
        const what = `${theme}: ${m.text}`;
        assert.equal(m.tooltip, m.text, what);
        assert.ok(Math.abs(m.lines - Math.round(m.lines)) < 0.01, `${what}: ${m.lines} lines`);
        assert.equal(m.inkOutside, '', `${what}: glyphs cut`);
        assert.ok(m.boxInside, `${what}: the card cuts the box`);
        if (!m.text.includes('xxxxxxxxxx') || m.text.includes('/')) {
          const inside = m.breaks.filter((p) => !boundary(p) && !(p === 'xx'));
          assert.deepEqual(inside, [], `${what}: breaks ${JSON.stringify(m.breaks)}`);
        }
      }
      await sleep(300);
      grab(`${out}/cards-long-names-${theme}.png`, windowId);
    }
    await setTheme('light');
  });

  await check('the card menu comes without the tooltip and lights one item at a time', async () => {
    const p = await onScreen('#cards .card:nth-child(1) .file-path', 0.3, 0.3);
    xdo('mousemove', p.x, p.y);
    // GTK shows the page's tooltip in a small window of the program's own.
    const main = geometry(windowId);
    const tooltips = () => {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(prog.pid), '.*'], { encoding: 'utf8' });
      return ids.split('\n').filter(Boolean).map(geometry)
        .filter((g) => g.w > 1 && g.h > 1 && g.w < main.w && g.h < main.h);
    };
    await waitFor('the path\'s tooltip', () => tooltips().length === 1, 10000);
    grab(`${out}/cards-tooltip.png`);
    xdo('click', 3);
    await waitFor('the card menu', async () => page("!document.getElementById('cardMenu').classList.contains('hidden')"));
    assert.equal(await page("document.querySelectorAll('#cards .card:nth-child(1) [title]').length"), 0, 'no tooltip while the menu is open');
    await sleep(1500);
    assert.deepEqual(tooltips(), [], 'no tooltip over the menu under a still pointer');
    const m = await onScreen('#cardMenuFolder', 0.3, 0.5);
    for (let i = 1; i <= 4; i++) {
      xdo('mousemove', p.x + ((m.x - p.x) * i) / 4, p.y + ((m.y - p.y) * i) / 4);
      await sleep(80);
    }
    await sleep(1500);
    const lit = await page(`Array.from(document.querySelectorAll('.card-menu-item'))
      .filter((b) => getComputedStyle(b).backgroundColor !== 'rgba(0, 0, 0, 0)').map((b) => b.id)`);
    assert.deepEqual(lit, ['cardMenuFolder']);
    grab(`${out}/cards-menu.png`);
    assert.deepEqual(tooltips(), [], 'no tooltip over the menu');
    await keys('Escape');
    assert.equal(await page("document.querySelectorAll('#cards .card:nth-child(1) [title]').length"), 2, 'the tooltips are back');
  });

  await check('a double click on a card opens the file in its default application', async () => {
    const index = await page(`Array.from(document.querySelectorAll('#cards .file-name')).findIndex((e) => e.textContent === ${JSON.stringify(longNames[0])})`);
    assert.ok(index >= 0);
    const at = await onScreen(`#cards .card:nth-child(${index + 1}) .file-name`);
    xdo('mousemove', at.x, at.y);
    await sleep(300);
    const before = records().length;
    xdo('click', '--repeat', 2, '--delay', 80, 1);
    const [r] = await newRecorderRecords(world.log, before, 1);
    assert.equal(r.app, 'text');
    assert.deepEqual(r.args, [`${deep}/${longNames[0]}`]);
    await sleep(1000);
    assert.equal(records().length, before + 1, 'opened once');
  });

  await check('a card dragged onto another program\'s window arrives there as the file\'s URI', async () => {
    const g = geometry(windowId);
    target = await startDropTarget(dropLog, g.x + g.w + 20, g.y + 100);
    const tw = await waitFor('the drop target window', () => windows('^tarv-drop-target$')[0]);
    const tg = geometry(tw);
    xdo('windowactivate', '--sync', windowId);
    await sleep(300);
    const index = await page(`Array.from(document.querySelectorAll('#cards .file-name')).findIndex((e) => e.textContent.startsWith('zebra caf'))`);
    assert.ok(index >= 0);
    const from = await onScreen(`#cards .card:nth-child(${index + 1}) .card-top`, 0.5, 0.5);
    const to = { x: tg.x + tg.w / 2, y: tg.y + tg.h / 2 };
    xdo('mousemove', from.x, from.y);
    await sleep(200);
    xdo('mousedown', 1);
    await sleep(200);
    for (let i = 1; i <= 20; i++) {
      xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / 20), Math.round(from.y + ((to.y - from.y) * i) / 20));
      await sleep(50);
    }
    await sleep(300);
    xdo('mouseup', 1);
    const [line] = await waitFor('a drop', () => (logLines(dropLog).length ? logLines(dropLog) : null), 10000);
    const [type, hex] = line.split('\t');
    assert.equal(type, 'text/uri-list');
    const uri = Buffer.from(hex, 'hex').toString('latin1').replace(/\r?\n$/, '');
    const want = 'file://' + [...oddName].map((b) => (/[A-Za-z0-9\-._~/]/.test(String.fromCharCode(b)) ? String.fromCharCode(b)
      : '%' + b.toString(16).toUpperCase().padStart(2, '0'))).join('');
    assert.equal(uri, want);
    assert.ok(!records().some((r) => r.app === 'text' && r.args[0] === oddName.toString('latin1')), 'the drag opened nothing');
  });
} catch (e) {
  fail('set-up', e);
} finally {
  await prog?.close();
  target?.stop();
  watcher.stop();
}

finish();
