// The keyboard: from the search box into the cards, moving as the grid lies,
// acting on cards, Esc, typing from anywhere, the card menu and its three
// actions, and the focus going into dialogs and back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TEXT, enc, finish, isHidden, pagedResult, search, statusText, useBrowser, waitForCardCount, waitForStatus,
} from './harness.mjs';

const env = useBrowser();

const DESKTOP = '/home/u/Desktop';
const paths = (names) => names.map((n) => enc(`${DESKTOP}/${n}`));

// The focused element: a card by its index in the grid, else its id (or tag).
async function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const cards = Array.from(document.querySelectorAll('#cards .card'));
    const i = cards.indexOf(el);
    if (i >= 0) return i;
    return el ? el.id || el.tagName : null;
  });
}

// What has the focus once the next frames are drawn: a focused button that
// the answer hid gives the focus up only when the page is next drawn.
async function focusedAfterFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return focused(page);
}

// Opens the page with `names` found on the desktop; the cards are shown.
async function withCards(names, options = {}) {
  const o = await env.open(options);
  o.host.on('searchFiles', pagedResult(paths(names)));
  await search(o.page, 'x');
  await waitForCardCount(o.page, names.length);
  await waitForStatus(o.page, `桌面共找到 ${names.length} 个，当前展示 ${names.length} 个。`);
  return o;
}

// The card a key should reach from card i, worked out from where the cards
// are drawn: the same column one row down or up, else null.
async function geometricNeighbour(page, i, key) {
  return page.evaluate(({ i, key }) => {
    const boxes = Array.from(document.querySelectorAll('#cards .card')).map((c) => c.getBoundingClientRect());
    const me = boxes[i];
    const rows = [...new Set(boxes.map((b) => Math.round(b.top)))].sort((a, b) => a - b);
    const row = rows.indexOf(Math.round(me.top));
    const target = rows[row + (key === 'ArrowDown' ? 1 : -1)];
    if (target === undefined) return null;
    const j = boxes.findIndex((b) => Math.round(b.top) === target && Math.round(b.left) === Math.round(me.left));
    return j;
  }, { i, key });
}

test('from the search box ↓ and Tab reach the first card; the arrows move as the grid lies', async () => {
  const o = await env.open();
  const { page } = o;
  // Before a search Tab goes on as usual and ↓ stays.
  await page.press('#searchInput', 'ArrowDown');
  assert.equal(await focused(page), 'searchInput');
  await page.press('#searchInput', 'Tab');
  assert.equal(await focused(page), 'searchBtn');
  await finish(o);

  const names = Array.from({ length: 10 }, (_, i) => `f${i}.txt`);
  const c = await withCards(names);
  const p = c.page;
  const cols = await p.evaluate(() => new Set(Array.from(document.querySelectorAll('#cards .card'))
    .map((el) => Math.round(el.getBoundingClientRect().left))).size);
  assert.ok(cols >= 3, `a grid of several columns (${cols})`);

  // One card is in the tab order (the first, then the one last reached);
  // no checkbox or button inside the cards is.
  const tabStops = () => p.evaluate(() => Array.from(document.querySelectorAll('#cards .card, #cards button, #cards input'))
    .map((el, i) => [i, el.tabIndex]).filter(([, t]) => t >= 0).map(([i]) => i));
  assert.deepEqual(await tabStops(), [0]);

  await p.press('#searchInput', 'ArrowDown');
  assert.equal(await focused(p), 0);
  await p.keyboard.press('Escape');
  assert.equal(await focused(p), 'searchInput');
  await p.keyboard.press('Tab');
  assert.equal(await focused(p), 0);

  // Each arrow from a few places, checked against the drawn grid.
  for (const start of [0, 1, cols - 1, cols, 9]) {
    for (const key of ['ArrowDown', 'ArrowUp']) {
      await p.locator('#cards .card').nth(start).focus();
      await p.keyboard.press(key);
      const want = await geometricNeighbour(p, start, key);
      const got = await focused(p);
      if (want !== null) assert.equal(got, want, `${key} from ${start}`);
      else if (key === 'ArrowUp') assert.equal(got, 'searchInput', `${key} from ${start} (first row)`);
      else assert.equal(got, start, `${key} from ${start} (last row)`);
    }
  }
  // Down from a column that has no card in the short last row: the last card.
  const lastRowStart = Math.floor(9 / cols) * cols;
  const above = lastRowStart - cols + ((9 % cols) + 1);  // first column with nothing below
  assert.ok(above < lastRowStart, `the last row is short (${cols} columns)`);
  await p.locator('#cards .card').nth(above).focus();
  await p.keyboard.press('ArrowDown');
  assert.equal(await focused(p), 9);
  const moves = [['Home', 0], ['ArrowLeft', 0], ['ArrowRight', 1], ['ArrowRight', 2], ['End', 9], ['ArrowRight', 9], ['ArrowLeft', 8]];
  for (const [key, want] of moves) {
    await p.keyboard.press(key);
    assert.equal(await focused(p), want, key);
  }

  const stops = await tabStops();
  assert.equal(stops.length, 1);
  assert.equal(await p.evaluate((i) => document.querySelectorAll('#cards .card, #cards button, #cards input')[i]
    === document.activeElement, stops[0]), true, 'the tab stop is the card in focus');
  // Back out of the cards: the control above them, beside the summary.
  await p.keyboard.press('Shift+Tab');
  assert.equal(await focused(p), 'searchSystemBtn');
  await p.keyboard.press('Tab');
  assert.equal(await focused(p), 8, 'Tab comes back to the card last reached');
  await finish(c);
});

test('the card in focus scrolls into view and shows its ring', async () => {
  const names = Array.from({ length: 60 }, (_, i) => `g${String(i).padStart(2, '0')}.sh`);
  const o = await withCards(names, { platform: 'linux' });
  const { page } = o;
  await page.press('#searchInput', 'ArrowDown');
  await page.keyboard.press('End');
  assert.equal(await focused(page), 59);
  const seen = await page.evaluate(() => {
    const grid = document.getElementById('cards').getBoundingClientRect();
    const card = document.activeElement.getBoundingClientRect();
    return card.top >= grid.top - 1 && card.bottom <= grid.bottom + 1;
  });
  assert.ok(seen, 'the last card is inside the visible part of the grid');
  const ring = () => page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`;
  });
  assert.equal(await ring(), 'solid 3px rgb(31, 95, 209)');
  await page.click('#themeBtn');
  await page.locator('#cards .card').nth(3).focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await ring(), 'solid 3px rgb(255, 201, 77)');
  // A card clicked with the mouse takes the focus without a ring.
  await page.locator('#cards .card').nth(0).click();
  assert.equal(await focused(page), 0);
  assert.match(await ring(), /^none /);
  await finish(o);
});

test('Enter does what the card\'s button does, Space selects a blue card, Ctrl+Enter runs the selection', async () => {
  const names = ['a.sh', 'b.txt', 'c.desktop', 'd.AppImage'];
  const o = await withCards(names, { platform: 'linux' });
  const { page, host } = o;
  host.on('openFile', () => ({ ok: true, queued: true }));
  host.on('runSelected', (args) => ({ ok: true, count: args[0].length, queued: true }));
  const card = (i) => page.locator('#cards .card').nth(i);
  const selection = () => page.locator('#cards .card').evaluateAll((cards) => cards.map((c) =>
    [c.classList.contains('selected'), c.getAttribute('aria-selected'), !!(c.querySelector('.select-box') || {}).checked]));

  await card(1).focus();
  await page.keyboard.press('Enter');
  await waitForStatus(page, '已触发打开: b.txt');
  await card(0).focus();
  await page.keyboard.press('Enter');
  await waitForStatus(page, '已触发运行: a.sh');
  assert.deepEqual(host.callsTo('openFile').map((c) => c.args), [[enc(`${DESKTOP}/b.txt`)], [enc(`${DESKTOP}/a.sh`)]]);

  // Space flips blue cards only, as a click does.
  await page.keyboard.press(' ');
  await card(2).focus();
  await page.keyboard.press(' ');
  await card(1).focus();
  await page.keyboard.press(' ');
  assert.deepEqual(await selection(), [[true, 'true', true], [false, null, false], [true, 'true', true], [false, 'false', false]]);
  assert.equal(await page.locator('#runSelectedBtn').textContent(), '一键运行已选蓝色文件 (2)');
  await card(2).focus();
  await page.keyboard.press(' ');
  await page.keyboard.press(' ');

  await card(3).focus();
  await page.keyboard.press('Control+Enter');
  const [run] = await host.waitForCalls('runSelected', 1);
  assert.deepEqual(run.args, [[enc(`${DESKTOP}/a.sh`), enc(`${DESKTOP}/c.desktop`)]]);
  await waitForStatus(page, '已触发运行 2 个文件。');
  assert.equal(host.callsTo('openFile').length, 2, 'Ctrl+Enter opens nothing on its own');
  await finish(o);
});

test('Esc: from a card to the search box, then clears the box, then hides the window', async () => {
  const o = await withCards(['a.txt', 'b.txt']);
  const { page, host } = o;
  host.on('hideToTray', () => ({ ok: true, hidden: true }));
  await page.press('#searchInput', 'ArrowDown');
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'searchInput');
  assert.equal(await page.inputValue('#searchInput'), 'x');
  assert.equal(host.callsTo('hideToTray').length, 0);

  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#searchInput'), '');
  assert.equal(await statusText(page), TEXT.idle, 'cleared as if deleted by hand');
  assert.equal(await page.locator('#cards .card').count(), 0);
  assert.equal(host.callsTo('hideToTray').length, 0);

  await page.keyboard.press('Escape');
  const [hide] = await host.waitForCalls('hideToTray', 1);
  assert.deepEqual(hide.args, []);
  assert.equal(host.callsTo('searchFiles').length, 1);
  await finish(o);
});

test('a character typed outside a text field goes to the search box', async () => {
  const o = await withCards(['a.sh', 'b.txt'], { platform: 'linux' });
  const { page, host } = o;
  await page.press('#searchInput', 'ArrowDown');
  await page.keyboard.type('yz');
  assert.equal(await focused(page), 'searchInput');
  assert.equal(await page.inputValue('#searchInput'), 'xyz');
  assert.equal(await statusText(page), TEXT.typed);
  // From a button and from the page itself; Space on a control presses it.
  await page.focus('#searchBtn');
  await page.keyboard.type('报');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.type(' 1');
  assert.equal(await page.inputValue('#searchInput'), 'xyz报 1');
  await page.locator('#cards .card').nth(0).focus();
  await page.keyboard.press(' ');
  await page.keyboard.press('Control+a');
  assert.equal(await page.inputValue('#searchInput'), 'xyz报 1');
  assert.equal(await page.locator('#cards .card.selected').count(), 1);
  await page.press('#searchInput', 'Enter');
  const calls = await host.waitForCalls('searchFiles', 2);
  assert.equal(calls[1].args[0], 'xyz报 1');

  // The box keeps its limit; an open dialog keeps its keys.
  await page.fill('#searchInput', 'q'.repeat(1000));
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.type('w');
  assert.equal(await page.inputValue('#searchInput'), 'q'.repeat(1000));
  await page.fill('#searchInput', '');
  await page.click('#aboutBtn');
  await page.keyboard.type('k');
  assert.equal(await page.inputValue('#searchInput'), '');
  await finish(o);
});

test('the card menu opens by right click, the Menu key and Shift+F10, and each item acts', async () => {
  const o = await withCards(['a.sh', 'b b.txt', 'c.txt', 'd.txt', 'e.txt', 'f.txt'], { platform: 'linux' });
  const { page, host } = o;
  const replies = { showInFolder: { ok: true, queued: true }, copyPath: { ok: true, copied: true }, openFile: { ok: true, queued: true } };
  for (const name of Object.keys(replies)) host.on(name, () => replies[name]);
  const card = (i) => page.locator('#cards .card').nth(i);
  const menu = () => page.evaluate(() => {
    const m = document.getElementById('cardMenu');
    const r = m.getBoundingClientRect();
    return {
      shown: !m.classList.contains('hidden'),
      items: Array.from(m.querySelectorAll('[role=menuitem]')).map((b) => b.textContent),
      focus: document.activeElement.textContent,
      label: m.getAttribute('aria-label'),
      box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    };
  });

  // Right click: the menu at the pointer, the browser's own menu refused.
  const prevented = page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('contextmenu', (e) => resolve(e.defaultPrevented), { once: true });
  }));
  const box = await card(1).boundingBox();
  await page.mouse.click(box.x + 30, box.y + 60, { button: 'right' });
  assert.equal(await prevented, true);
  let m = await menu();
  assert.deepEqual([m.shown, m.items, m.focus, m.label], [true, ['打开', '打开所在文件夹', '复制路径'], '打开', 'b b.txt']);
  assert.ok(Math.abs(m.box.left - (box.x + 30)) < 2 && Math.abs(m.box.top - (box.y + 60)) < 2, JSON.stringify(m.box));
  await page.keyboard.press('Escape');
  assert.equal((await menu()).shown, false);
  assert.equal(await focused(page), 1, 'Esc gives the focus back to the card');

  // The Menu key on a blue card: 运行 first; ↓ and Enter show it in its folder.
  await card(0).focus();
  await page.keyboard.press('ContextMenu');
  m = await menu();
  assert.deepEqual([m.shown, m.items[0], m.focus], [true, '运行', '运行']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const [shown] = await host.waitForCalls('showInFolder', 1);
  assert.deepEqual(shown.args, [enc(`${DESKTOP}/a.sh`)]);
  await waitForStatus(page, '已触发打开所在文件夹: a.sh');
  assert.equal((await menu()).shown, false);
  assert.equal(await focused(page), 0);

  // Shift+F10; ↑ wraps round to 复制路径.
  await card(1).focus();
  await page.keyboard.press('Shift+F10');
  await page.keyboard.press('ArrowUp');
  assert.equal((await menu()).focus, '复制路径');
  await page.keyboard.press('Enter');
  const [copied] = await host.waitForCalls('copyPath', 1);
  assert.deepEqual(copied.args, [enc(`${DESKTOP}/b b.txt`)]);
  await waitForStatus(page, '已复制路径: b b.txt');

  // 打开 does what the card's button does.
  await page.keyboard.press('ContextMenu');
  await page.keyboard.press('Enter');
  const [opened] = await host.waitForCalls('openFile', 1);
  assert.deepEqual(opened.args, [enc(`${DESKTOP}/b b.txt`)]);
  await waitForStatus(page, '已触发打开: b b.txt');

  // Failures, each in its own words.
  const failures = [
    ['showInFolder', { ok: false }, 2, '触发失败: b b.txt'],
    ['copyPath', { ok: true, copied: false }, 3, '复制路径失败: b b.txt'],
    ['copyPath', { ok: false }, 3, '复制路径失败: b b.txt'],
  ];
  for (const [name, reply, steps, status] of failures) {
    replies[name] = reply;
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+F10');
    for (let i = 1; i < steps; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitForStatus(page, status);
    await page.evaluate(() => { document.getElementById('statusText').textContent = ''; });
  }
  delete host.handlers.copyPath;  // unbound: the host answers with an error
  await page.keyboard.press('ContextMenu');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await waitForStatus(page, '复制路径失败: b b.txt');

  // A click elsewhere closes the menu; a menu near the corner stays inside.
  await card(5).click({ button: 'right', position: { x: 5, y: 5 } });
  assert.equal((await menu()).shown, true);
  await page.mouse.click(5, 300);
  assert.equal((await menu()).shown, false);
  // Asked for at the window's corner, the menu stays inside the window.
  const { width, height } = page.viewportSize();
  await card(0).evaluate((el, at) => el.dispatchEvent(new MouseEvent('contextmenu',
    { bubbles: true, cancelable: true, button: 2, clientX: at.x, clientY: at.y })), { x: width - 3, y: height - 3 });
  m = await menu();
  assert.equal(m.shown, true);
  assert.ok(m.box.right <= width && m.box.bottom <= height && m.box.left < width - 100, JSON.stringify(m.box));
  await finish(o);
});

test('dialogs take the focus, keep Tab among their buttons, close with Esc and give the focus back', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult([]));
  host.on('checkForUpdate', () => ({ ok: true, pending: false, updateAvailable: true, localVersion: '1', remoteVersion: '2' }));
  host.on('openUpdateDownload', () => ({ ok: true }));

  await search(page, 'nothing');
  await waitForStatus(page, TEXT.noDesktop);
  assert.equal(await focused(page), 'modalConfirm');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'modalCancel');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'modalConfirm');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'modalCancel');
  await page.keyboard.press('Escape');
  assert.equal(await isHidden(page, '#scopeModal'), true);
  assert.equal(await statusText(page), '已取消扩展搜索。');
  assert.equal(await focused(page), 'searchInput');
  assert.equal(await page.inputValue('#searchInput'), 'nothing', 'Esc closed the dialog, not the search');

  // Enter on the focused 扩展搜索 widens the search.
  await page.press('#searchInput', 'Enter');
  await host.waitForCalls('searchFiles', 2);
  await waitForStatus(page, TEXT.noDesktop);
  await page.keyboard.press('Enter');
  const calls = await host.waitForCalls('searchFiles', 3);
  assert.equal(calls[2].args[1], 'system');
  assert.equal(await focused(page), 'searchInput');

  // The about box, from its button and back.
  await page.focus('#aboutBtn');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'aboutCloseBtn');
  await page.keyboard.press('Escape');
  assert.equal(await isHidden(page, '#aboutMask'), true);
  assert.equal(await focused(page), 'aboutBtn');

  // An update offer: 是 replaces the dialog with the notice; closing that
  // returns to the update button.
  await page.focus('#updateBtn');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'updateModalYes');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'noticeModalOk');
  await page.keyboard.press('Enter');
  assert.equal(await isHidden(page, '#noticeModal'), true);
  assert.equal(await focused(page), 'updateBtn');
  await finish(o);
});

test('更多 pressed from the keyboard hands the focus to the first card it added', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult(Array.from({ length: 230 }, (_, i) => enc(`${DESKTOP}/m${i}.txt`))));
  await search(page, 'm');
  await waitForCardCount(page, 200);
  await page.focus('#moreBtn');
  await page.keyboard.press('Enter');
  await waitForCardCount(page, 230);
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('card'));
  assert.equal(await focused(page), 200);
  // A click with the mouse leaves the focus where the click put it.
  await search(page, 'm');
  await waitForCardCount(page, 200);
  await page.click('#moreBtn');
  await waitForCardCount(page, 230);
  assert.equal(await focusedAfterFrames(page), 'BODY');
  // A keyboard 更多 whose page failed does not pull a later mouse 更多's
  // focus onto a card.
  const paged = pagedResult(Array.from({ length: 230 }, (_, i) => enc(`${DESKTOP}/m${i}.txt`)));
  await search(page, 'm');
  await waitForCardCount(page, 200);
  host.on('searchFiles', () => ({ ok: false, pending: false, error: '搜索任务超时，请重试。' }));
  await page.focus('#moreBtn');
  await page.keyboard.press('Enter');
  await waitForStatus(page, '搜索任务超时，请重试。');
  host.on('searchFiles', paged);
  await page.click('#moreBtn');
  await waitForCardCount(page, 230);
  assert.equal(await focusedAfterFrames(page), 'BODY');
  await finish(o);
});
