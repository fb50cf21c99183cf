// What a screen reader gets: the browser's accessibility tree (landmarks,
// the grid of named cards with their selection, the live status line, the
// dialogs and the card menu), an axe-core audit of every state in both
// themes, and screenshots of the focus ring and the card menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import {
  SHOT_DIR, TEXT, enc, finish, pagedResult, savePageShot, search, transitionsDone, useBrowser, waitForCardCount,
  waitForStatus,
} from './harness.mjs';

const require = createRequire(import.meta.url);
const AXE = require.resolve('axe-core');
const env = useBrowser();

const DESKTOP = '/home/u/Desktop';
const NAMES = ['a.sh', 'b.txt', 'c.desktop', '照片 1.jpg'];

async function withCards(options = {}) {
  const o = await env.open({ platform: 'linux', ...options });
  o.host.on('searchFiles', pagedResult(NAMES.map((n) => enc(`${DESKTOP}/${n}`))));
  o.host.on('checkForUpdate', () => ({ ok: true, pending: false, updateAvailable: true, localVersion: '1', remoteVersion: '2' }));
  await search(o.page, 'x');
  await waitForCardCount(o.page, NAMES.length);
  await waitForStatus(o.page, `桌面共找到 ${NAMES.length} 个，当前展示 ${NAMES.length} 个。`);
  return o;
}

// The browser's accessibility tree (Chromium's, through the DevTools
// protocol): the nodes that are not ignored, as {role, name, props}.
async function axTree(o) {
  const cdp = await o.context.newCDPSession(o.page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role && n.role.value,
    name: n.name ? n.name.value : '',
    props: Object.fromEntries((n.properties || []).map((p) => [p.name, p.value.value])),
  }));
}

const byRole = (tree, role) => tree.filter((n) => n.role === role);

test('the accessibility tree: landmarks, a grid of named cards, the live status, dialogs and the menu', async () => {
  const o = await withCards();
  const { page } = o;
  await page.locator('#cards .card').nth(0).click();  // selects a.sh
  let tree = await axTree(o);

  assert.deepEqual(['banner', 'search', 'main'].map((r) => byRole(tree, r).length), [1, 1, 1], 'landmarks');
  assert.deepEqual(byRole(tree, 'heading').map((h) => [h.name, h.props.level]), [['tarvvovad', 1]]);
  const [status] = byRole(tree, 'status');
  assert.equal(status.props.live, 'polite');
  assert.equal(status.props.atomic, true);
  const [grid] = byRole(tree, 'grid');
  assert.equal(grid.name, '搜索结果');
  assert.equal(grid.props.multiselectable, true);
  assert.deepEqual(byRole(tree, 'row').map((r) => [r.name, r.props.selected]), [
    ['脚本 a.sh，位于 /home/u/Desktop', true],
    ['文档 b.txt，位于 /home/u/Desktop', undefined],
    ['快捷方式 c.desktop，位于 /home/u/Desktop', false],
    ['图片 照片 1.jpg，位于 /home/u/Desktop', undefined],
  ]);
  assert.deepEqual(byRole(tree, 'checkbox').map((c) => [c.name, c.props.checked]), [['选择 a.sh', 'true'], ['选择 c.desktop', 'false']]);

  // The status line changes only when its words do, so nothing is said twice.
  const writes = await page.evaluate(async () => {
    let n = 0;
    const seen = new MutationObserver((records) => { n += records.length; });
    seen.observe(document.getElementById('statusText'), { childList: true, characterData: true, subtree: true });
    const input = document.getElementById('searchInput');
    for (const ch of ['y', 'z']) {
      input.value += ch;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
    await new Promise((r) => setTimeout(r, 0));
    seen.disconnect();
    return n;
  });
  assert.equal(writes, 1, 'the second keystroke leaves the same status alone');
  assert.equal(await page.locator('#statusText').textContent(), TEXT.typed);

  // The card menu, named after its file.
  await page.locator('#cards .card').nth(1).focus();
  await page.keyboard.press('ContextMenu');
  tree = await axTree(o);
  const [menu] = byRole(tree, 'menu');
  assert.equal(menu.name, 'b.txt');
  assert.deepEqual(byRole(tree, 'menuitem').map((m) => [m.name, !!m.props.focused]),
    [['打开', true], ['打开所在文件夹', false], ['复制路径', false]]);
  await page.keyboard.press('Escape');

  // Each dialog: a modal dialog named by its heading, the focus inside it.
  const dialogs = [
    ['#aboutBtn', '关于 tarvvovad', '关闭', '#aboutCloseBtn'],
    ['#updateBtn', '发现新版本', '是', '#updateModalNo'],
  ];
  for (const [opener, name, focusedButton, closer] of dialogs) {
    await page.click(opener);
    await page.waitForFunction((t) => document.activeElement && document.activeElement.textContent === t, focusedButton);
    tree = await axTree(o);
    assert.deepEqual(byRole(tree, 'dialog').map((d) => [d.name, d.props.modal]), [[name, true]], name);
    assert.deepEqual(byRole(tree, 'button').filter((b) => b.props.focused).map((b) => b.name), [focusedButton], name);
    await page.click(closer);
  }
  await finish(o);
});

// Colour pairs of the page's own palette that fall short of 4.5:1 for small
// text. They are the colours the page is designed with and stay as they are.
const PALETTE_PAIRS = new Map([
  ['#5c7295 on #e9f3ff', 'card path on a blue card'],
  ['#5c7295 on #ffe8f6', 'card path on a pink card'],
  ['#1f7f61 on #dbf7ed', 'plain button (取消, 否, 关闭, 更多)'],
]);

async function audit(page) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ path: AXE });
  const result = await page.evaluate(() => window.axe.run(document));
  const other = [];
  const pairs = new Set();
  for (const v of result.violations) {
    for (const node of v.nodes) {
      const data = v.id === 'color-contrast' && node.any[0] && node.any[0].data;
      const pair = data ? `${data.fgColor} on ${data.bgColor}` : '';
      if (PALETTE_PAIRS.has(pair)) pairs.add(pair);
      else other.push(`${v.id} (${v.impact}) ${node.target.join(' ')} ${pair}`);
    }
  }
  return { other, pairs: [...pairs].sort() };
}

test('axe finds nothing but the short contrasts of the palette, in every state and both themes', async () => {
  const found = {};
  for (const theme of ['light', 'dark']) {
    const o = await env.open({ platform: 'linux', colorScheme: theme });
    const { page } = o;
    const states = [];
    const check = async (name) => {
      const r = await audit(page);
      assert.deepEqual(r.other, [], `${theme}, ${name}`);
      states.push([name, r.pairs]);
    };
    await check('start');
    o.host.on('searchFiles', pagedResult(NAMES.map((n) => enc(`${DESKTOP}/${n}`))));
    o.host.on('checkForUpdate', () => ({ ok: true, pending: false, updateAvailable: true, localVersion: '1', remoteVersion: '2' }));
    await search(page, 'x');
    await waitForCardCount(page, NAMES.length);
    await page.locator('#cards .card').nth(0).click();
    await check('cards, one selected');
    await page.keyboard.press('ContextMenu');
    await check('card menu');
    await page.keyboard.press('Escape');
    await page.click('#aboutBtn');
    await check('about box');
    await page.click('#aboutCloseBtn');
    await page.click('#updateBtn');
    await page.waitForFunction(() => !document.getElementById('updateModal').classList.contains('hidden'));
    await check('update dialog');
    found[theme] = states;
    await finish(o);
  }
  // The light theme's palette gives the known short pairs; the dark one none.
  assert.deepEqual(found.dark.flatMap(([, pairs]) => pairs), []);
  assert.deepEqual([...new Set(found.light.flatMap(([, pairs]) => pairs))].sort(), [...PALETTE_PAIRS.keys()].sort());
});

test('screenshots of the focus ring and the card menu in both themes', async () => {
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  const o = await withCards();
  const { page } = o;
  await page.locator('#cards .card').nth(2).click();  // selects c.desktop
  await page.mouse.move(0, 400);
  for (const theme of ['light', 'dark']) {
    const current = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    if (current !== theme) await page.click('#themeBtn');
    await page.mouse.move(0, 400);
    // The ring on a.sh beside the selected c.desktop; the menu of b.txt.
    await page.focus('#searchInput');
    await page.keyboard.press('ArrowDown');
    await shot(page, `keys-focus-${theme}.png`);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ContextMenu');
    await page.keyboard.press('ArrowDown');
    await shot(page, `keys-menu-${theme}.png`);
    await page.keyboard.press('Escape');
  }
  await finish(o);
});

async function shot(page, file) {
  await transitionsDone(page);
  await savePageShot(page, file);
}
