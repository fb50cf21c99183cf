// How cards look and act as items: the keyboard's focus ring (its contrast
// in both themes), names and paths cut at whole lines and at word or
// folder breaks, the run button that moves no card, the card menu without
// tooltips and with one lit item, the double click, and a card dragged out
// as its file's URI.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  SHOT_DIR, enc, finish, pagedResult, savePageShot, search, transitionsDone, useBrowser, waitForCardCount, waitForStatus,
} from './harness.mjs';

const env = useBrowser();

const DESKTOP = '/home/u/Desktop';

async function withCards(encodedPaths, options = {}) {
  const o = await env.open(options);
  o.host.on('searchFiles', pagedResult(encodedPaths));
  await search(o.page, 'x');
  await waitForCardCount(o.page, encodedPaths.length);
  return o;
}

const card = (page, i) => page.locator('#cards .card').nth(i);

// ---- the focus ring -------------------------------------------------------

// The ring of the focused card and the contrast of its colour against the
// card's own background and the page's (the panel over the body's colour;
// the faint corner tints are left out), by the WCAG formula.
async function ring(page) {
  return page.evaluate(() => {
    document.getAnimations().forEach((a) => a.finish());
    const rgba = (text) => {
      const m = /rgba?\(([^)]+)\)/.exec(text);
      const [r, g, b, a = 1] = m[1].split(',').map(Number);
      return { r, g, b, a };
    };
    const over = (top, under) => ({
      r: top.r * top.a + under.r * (1 - top.a),
      g: top.g * top.a + under.g * (1 - top.a),
      b: top.b * top.a + under.b * (1 - top.a),
      a: 1,
    });
    const lum = (c) => {
      const ch = (v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
    };
    const contrast = (a, b) => {
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const el = document.activeElement;
    const style = getComputedStyle(el);
    const body = rgba(getComputedStyle(document.body).backgroundColor);
    const panel = over(rgba(getComputedStyle(document.querySelector('.app')).backgroundColor), body);
    const color = rgba(style.outlineColor);
    return {
      isCard: el.classList.contains('card'),
      style: style.outlineStyle,
      width: parseFloat(style.outlineWidth),
      againstCard: contrast(color, over(rgba(style.backgroundColor), panel)),
      againstPage: contrast(color, panel),
    };
  });
}

test('a card focused from the keyboard draws its ring at once, with 3:1 contrast, in both themes', async () => {
  // How the focus reaches card 1 (of a blue and two pink cards).
  const ways = [
    { name: 'Tab from the search box, then →', keys: ['Tab', 'ArrowRight'] },
    { name: '↓ from the search box, then →', keys: ['ArrowDown', 'ArrowRight'] },
    { name: 'a click on card 0, then →', click: 0, keys: ['ArrowRight'] },
    { name: 'a click on card 2, then ←', click: 2, keys: ['ArrowLeft'] },
    { name: 'Esc out of the card menu', click: 1, keys: ['Shift+F10', 'Escape'] },
  ];
  const names = ['tool.sh', 'notes.txt', 'photo.jpg'];
  for (const theme of ['light', 'dark']) {
    for (const way of ways) {
      const o = await withCards(names.map((n) => enc(`${DESKTOP}/${n}`)), { platform: 'linux', colorScheme: theme });
      const { page } = o;
      const what = `${theme}, ${way.name}`;
      if (way.click !== undefined) {
        await card(page, way.click).locator('.card-top').click();
        // A click shows where the pointer is; it draws no ring.
        assert.equal((await ring(page)).style, 'none', `${what}: no ring after the click`);
      }
      for (const key of way.keys) await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll('#cards .card')).indexOf(document.activeElement)), 1, what);
      const r = await ring(page);
      assert.equal(r.style, 'solid', `${what}: ${JSON.stringify(r)}`);
      assert.ok(r.width >= 2, `${what}: ring width ${r.width}`);
      assert.ok(r.againstCard >= 3 && r.againstPage >= 3, `${what}: contrast ${JSON.stringify(r)}`);
      await finish(o);
    }
  }
});

// ---- names and paths ------------------------------------------------------

// How the text of a clamped element lies: its lines (each character's box
// from a Range), where each line starts, and the boxes it must stay in.
async function textLayout(el) {
  return el.evaluate((box) => {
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
    const lineHeight = parseFloat(getComputedStyle(box).lineHeight);
    // Lines shown: those that start inside the box.
    const shown = chars.filter((c) => c.top < b.bottom - 1);
    const starts = [];
    shown.forEach((c, i) => { if (i > 0 && c.top > shown[i - 1].top + 1) starts.push(i); });
    return {
      text: box.textContent,
      tooltip: box.title,
      lines: b.height / lineHeight,
      cut: box.scrollHeight > box.clientHeight + 1,
      clamp: getComputedStyle(box).webkitLineClamp,
      inkOutside: shown.filter((c) => c.bottom > b.bottom + 0.5 || c.top < b.top - 0.5).map((c) => c.ch).join(''),
      boxInside: b.bottom <= content.bottom + 0.5,
      // The two characters around each line break.
      breaks: starts.map((i) => box.textContent.slice(shown[i].at - 1, shown[i].at + 1)),
    };
  });
}

test('names and paths are cut at whole lines, at word or folder breaks, the whole text in the tooltip', async () => {
  const boundary = (pair) => /[\s/\\_.\-]/.test(pair[0]) || /[\u3000-\u9fff]/.test(pair[0] + pair[1]);
  const folder = `${DESKTOP}/quarterly reports/finance-department/archive of old statements/second_half_of_the_year`;
  // anywhere: the text has a word wider than the card, which may break inside.
  const cases = [
    { file: 'meeting notes on the quarterly planning session for the new office building on the hill.txt', anywhere: false },
    { file: 'quarterly_planning_session_notes_for_the_new_office_building.final.version.txt', anywhere: false },
    { file: '长文件名的测试文件用于检查卡片上的换行与省略号是否正确显示在两行之内而且不会被截断.md', anywhere: false },
    { file: 'x'.repeat(200) + '.txt', anywhere: true },
    { file: 'short.txt', anywhere: false },
  ];
  for (const theme of ['light', 'dark']) {
    const o = await withCards(cases.map((c) => enc(`${folder}/${c.file}`)), { colorScheme: theme });
    for (const [i, c] of cases.entries()) {
      for (const [part, maxLines, whole] of [['.file-name', 2, c.file], ['.file-path', 4, `${folder}/${c.file}`]]) {
        const m = await textLayout(card(o.page, i).locator(part));
        const what = `${theme}: ${part} of ${c.file}`;
        assert.equal(m.text, whole, what);
        assert.equal(m.tooltip, whole, what);
        assert.equal(m.clamp, String(maxLines), what);
        assert.ok(Math.abs(m.lines - Math.round(m.lines)) < 0.01 && Math.round(m.lines) <= maxLines, `${what}: ${m.lines} lines`);
        assert.equal(m.inkOutside, '', `${what}: glyphs cut at the box's edge`);
        assert.ok(m.boxInside, `${what}: the card cuts the box`);
        const anywhere = c.anywhere && part === '.file-name';
        if (!anywhere) assert.deepEqual(m.breaks.filter((p) => !boundary(p)), [], `${what}: breaks ${JSON.stringify(m.breaks)}`);
        if (c.file !== 'short.txt' && part === '.file-path') assert.ok(m.cut, `${what}: cut`);
      }
    }
    // A picture of long names in this theme.
    fs.mkdirSync(SHOT_DIR, { recursive: true });
    await o.page.mouse.move(0, 400);
    await transitionsDone(o.page);
    await savePageShot(o.page, `long-names-${theme}.png`);
    await finish(o);
  }
});

// ---- the run button -------------------------------------------------------

test('showing and hiding the run button moves no card', async () => {
  const names = ['a.sh', 'b.txt', 'c.sh', 'd.sh'];
  const o = await withCards(names.map((n) => enc(`${DESKTOP}/${n}`)), { platform: 'linux' });
  const { page } = o;
  // Where layout puts each card (offsetTop leaves out the hover lift).
  const tops = () => page.locator('#cards .card').evaluateAll((cs) => cs.map((c) => c.offsetTop));
  const shown = () => page.locator('#runSelectedBtn').isVisible();
  const before = await tops();
  // [what is done, the button shown after it]
  const steps = [
    ['click card 0', () => card(page, 0).locator('.card-top').click(), true],
    ['click card 2', () => card(page, 2).locator('.card-top').click(), true],
    ['untick card 0', () => card(page, 0).locator('.select-box').click(), true],
    ['untick card 2', () => card(page, 2).locator('.select-box').click(), false],
    ['Space on card 3', async () => { await card(page, 3).focus(); await page.keyboard.press(' '); }, true],
    ['Space on card 3 again', () => page.keyboard.press(' '), false],
  ];
  for (const [what, act, want] of steps) {
    await act();
    assert.equal(await shown(), want, what);
    assert.deepEqual(await tops(), before, `${what}: the cards stay`);
  }
  await finish(o);
});

// ---- the card menu --------------------------------------------------------

test('the card menu hides the card\'s tooltips while open and lights one item, the pointer\'s', async () => {
  for (const theme of ['light', 'dark']) {
    const o = await withCards([enc(`${DESKTOP}/notes.txt`)], { colorScheme: theme });
    const { page, host } = o;
    host.on('copyPath', () => ({ ok: true, copied: true }));
    const tooltips = () => card(page, 0).evaluate((c) => Array.from(c.querySelectorAll('[title]')).map((e) => e.title));
    const lit = () => page.evaluate(() => Array.from(document.querySelectorAll('.card-menu-item'))
      .filter((b) => getComputedStyle(b).backgroundColor !== 'rgba(0, 0, 0, 0)').map((b) => b.id));
    assert.deepEqual(await tooltips(), ['notes.txt', `${DESKTOP}/notes.txt`]);

    const path = await card(page, 0).locator('.file-path').boundingBox();
    await page.mouse.move(path.x + 20, path.y + 5);
    await page.mouse.click(path.x + 20, path.y + 5, { button: 'right' });
    assert.deepEqual(await tooltips(), [], `${theme}: no tooltip while the menu is open`);
    await transitionsDone(page);
    assert.deepEqual(await lit(), ['cardMenuOpen'], theme);
    // The pointer over an item lights it alone; Enter chooses it.
    for (const id of ['cardMenuFolder', 'cardMenuCopy']) {
      const b = await page.locator('#' + id).boundingBox();
      await page.mouse.move(b.x + 10, b.y + b.height / 2, { steps: 3 });
      assert.deepEqual(await lit(), [id], `${theme}: pointer on ${id}`);
    }
    if (theme === 'light') {
      fs.mkdirSync(SHOT_DIR, { recursive: true });
      await savePageShot(page, 'card-menu-pointer.png');
    }
    await page.keyboard.press('Enter');
    await waitForStatus(page, '已复制路径: notes.txt');
    assert.deepEqual(await tooltips(), ['notes.txt', `${DESKTOP}/notes.txt`], `${theme}: the tooltips are back`);
    await finish(o);
  }
});

// ---- the double click -----------------------------------------------------

test('a double click on a card opens or runs it; on its button or checkbox it does not add an opening', async () => {
  // [the card, where the double click lands, openings wanted, status, selected after]
  const cases = [
    { file: 'notes.txt', at: '.file-name', opens: 1, status: '已触发打开: notes.txt', selected: false },
    { file: 'tool.sh', at: '.file-path', opens: 1, status: '已触发运行: tool.sh', selected: false },
    { file: 'notes.txt', at: '.card-action', opens: 2, status: '已触发打开: notes.txt', selected: false },
    { file: 'tool.sh', at: '.select-box', opens: 0, status: null, selected: false },
  ];
  for (const c of cases) {
    const o = await withCards([enc(`${DESKTOP}/${c.file}`)], { platform: 'linux' });
    const { page, host } = o;
    host.on('openFile', () => ({ ok: true, queued: true }));
    await card(page, 0).locator(c.at).dblclick();
    await host.idle();
    const what = `${c.file} at ${c.at}`;
    assert.deepEqual(host.callsTo('openFile').map((call) => call.args), Array(c.opens).fill([enc(`${DESKTOP}/${c.file}`)]), what);
    if (c.status) await waitForStatus(page, c.status);
    assert.equal(await page.locator('#cards .card.selected').count(), c.selected ? 1 : 0, what);
    await finish(o);
  }
});

// ---- dragging a card out --------------------------------------------------

test('a card dragged out carries its file\'s URI, made from the exact bytes', async () => {
  const cases = [
    { encoded: enc(`${DESKTOP}/report 2024.txt`), uri: 'file:///home/u/Desktop/report%202024.txt' },
    { encoded: '%2Fhome%2Fu%2FDesktop%2Fcaf%E9.txt', uri: 'file:///home/u/Desktop/caf%E9.txt' },
    { encoded: enc('/d/#1?%&+.txt'), uri: 'file:///d/%231%3F%25%26%2B.txt' },
    { encoded: enc('/d/中文.md'), uri: 'file:///d/%E4%B8%AD%E6%96%87.md' },
    { encoded: enc('/d/back\\slash.txt'), uri: 'file:///d/back%5Cslash.txt' },
    { encoded: enc('C:\\Users\\a\\Desktop\\报告.docx'), uri: 'file:///C:/Users/a/Desktop/%E6%8A%A5%E5%91%8A.docx' },
    { encoded: enc('\\\\server\\share\\a b.txt'), uri: 'file://server/share/a%20b.txt' },
    // A path that names no place: nothing to drag.
    { encoded: 'relative%2Fx.txt', uri: null },
  ];
  const o = await withCards(cases.map((c) => c.encoded));
  const { page } = o;
  await page.evaluate(() => {
    window.__dragged = [];
    document.addEventListener('dragstart', (e) => {
      window.__dragged.push({ types: [...e.dataTransfer.types], uri: e.dataTransfer.getData('text/uri-list'), effect: e.dataTransfer.effectAllowed });
      e.preventDefault();  // the test reads the data; no drag goes on
    });
  });
  for (const [i, c] of cases.entries()) {
    const el = card(page, i);
    assert.equal(await el.evaluate((e) => e.draggable), c.uri !== null, c.encoded);
    if (c.uri === null) continue;
    const box = await el.locator('.card-top').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 40, { steps: 5 });
    await page.mouse.up();
    const dragged = await page.evaluate(() => window.__dragged.splice(0));
    assert.deepEqual(dragged, [{ types: ['text/uri-list'], uri: c.uri, effect: 'copy' }], c.encoded);
  }
  await finish(o);
});
