// The document itself: elements, themes, the narrow layout, drag regions,
// the title-bar buttons and screenshots of both themes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  SHOT_DIR, TEXT, enc, finish, isHidden, pagedResult, savePageShot, search, transitionsDone, until, useBrowser,
  waitForCardCount, waitForStatus,
} from './harness.mjs';

const env = useBrowser();

const THEME_KEY = 'tarv-search-theme';

async function themeState(page) {
  return page.evaluate((key) => ({
    theme: document.documentElement.getAttribute('data-theme'),
    button: document.getElementById('themeBtn').textContent,
    tooltip: document.getElementById('themeBtn').title,
    stored: localStorage.getItem(key),
  }), THEME_KEY);
}

const LIGHT = { theme: 'light', button: '暗色模式', tooltip: '切换到暗色模式' };
const DARK = { theme: 'dark', button: '亮色模式', tooltip: '切换到亮色模式' };

test('the document carries every element with its id, role and text, shown or hidden', async () => {
  const o = await env.open();
  const { page } = o;
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name=viewport]').content,
    title: document.title,
  }));
  assert.deepEqual(head, { lang: 'zh-CN', charset: 'UTF-8', viewport: 'width=device-width, initial-scale=1.0', title: 'tarvvovad' });

  // [id, element, [role, accessible name ('': the role alone; a status or
  // a region takes no name from its text)] (null: no role of its own),
  // visible text (null: not checked), shown at start-up]
  const elements = [
    ['aboutBtn', 'BUTTON', ['button', '关于'], '关于', true],
    ['updateBtn', 'BUTTON', ['button', '检查更新'], '检查更新', true],
    ['themeBtn', 'BUTTON', ['button', '暗色模式'], '暗色模式', true],
    ['hideBtn', 'BUTTON', ['button', '隐藏到托盘'], '隐藏到托盘', true],
    ['closeBtn', 'BUTTON', ['button', 'X'], 'X', true],
    ['searchInput', 'INPUT', ['textbox', '输入文件名关键字，先搜桌面，再可扩展到系统盘'], '', true],
    ['searchBtn', 'BUTTON', ['button', '搜索'], '搜索', true],
    ['resultPanel', 'DIV', ['main', ''], null, true],
    ['statusText', 'DIV', ['status', ''], TEXT.idle, true],
    ['runSelectedBtn', 'BUTTON', ['button', '一键运行已选蓝色文件'], '一键运行已选蓝色文件', false],
    ['closeActions', 'DIV', null, '结束程序', false],
    ['quitBtn', 'BUTTON', ['button', '结束程序'], '结束程序', false],
    ['cards', 'DIV', ['grid', '搜索结果'], '', true],
    ['moreBtn', 'BUTTON', ['button', TEXT.more], TEXT.more, false],
    ['cardMenu', 'DIV', ['menu', ''], null, false],
    ['scopeModal', 'DIV', null, null, false],
    ['modalCancel', 'BUTTON', ['button', '取消'], '取消', false],
    ['modalConfirm', 'BUTTON', ['button', '扩展搜索'], '扩展搜索', false],
    ['updateModal', 'DIV', null, null, false],
    ['updateModalText', 'P', null, '检测到新版本，是否现在下载？', false],
    ['updateModalNo', 'BUTTON', ['button', '否'], '否', false],
    ['updateModalYes', 'BUTTON', ['button', '是'], '是', false],
    ['noticeModal', 'DIV', null, null, false],
    ['noticeModalText', 'P', null, TEXT.notice, false],
    ['noticeModalOk', 'BUTTON', ['button', '我知道了'], '我知道了', false],
    ['aboutMask', 'DIV', null, null, false],
    ['contactBtn', 'BUTTON', ['button', '联系作者'], '联系作者', false],
    ['aboutCloseBtn', 'BUTTON', ['button', '关闭'], '关闭', false],
  ];
  for (const [id, tag, role, text, shown] of elements) {
    const el = page.locator('#' + id);
    assert.equal(await el.count(), 1, `#${id} exists`);
    assert.equal(await el.evaluate((e) => e.tagName), tag, `#${id} element`);
    if (text !== null) assert.equal((await el.textContent()).trim(), text, `#${id} text`);
    assert.equal(await el.isVisible(), shown, `#${id} shown`);
    if (role) {
      const [name, accessibleName] = role;
      const named = accessibleName === ''
        ? page.locator('#' + id).and(page.getByRole(name, { includeHidden: true }))
        : page.getByRole(name, { name: accessibleName, exact: true, includeHidden: true });
      assert.equal(await named.count(), 1, `#${id}: one ${name} named ${JSON.stringify(accessibleName)}`);
      assert.equal(await named.getAttribute('id'), id, `#${id} role ${name}`);
    }
  }

  const input = await page.evaluate(() => {
    const el = document.getElementById('searchInput');
    return [el.type, el.placeholder, el.getAttribute('autocomplete')];
  });
  assert.deepEqual(input, ['text', '输入文件名关键字，先搜桌面，再可扩展到系统盘', 'off']);

  const order = await page.getByRole('banner').getByRole('button').evaluateAll((bs) => bs.map((b) => b.id));
  assert.deepEqual(order, ['aboutBtn', 'updateBtn', 'themeBtn', 'hideBtn', 'closeBtn']);

  // Every dialog, named by its heading: its text, its buttons, its list.
  const dialogs = await page.evaluate(() => [...document.querySelectorAll('[role=dialog]')].map((d) => ({
    heading: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
    headingLevel: document.getElementById(d.getAttribute('aria-labelledby')).getAttribute('aria-level'),
    text: document.getElementById(d.getAttribute('aria-describedby')).textContent,
    actions: [...d.querySelectorAll('button')].map((b) => b.textContent),
    items: [...d.querySelectorAll('ul > li')].map((li) => li.textContent),
  })));
  assert.deepEqual(dialogs.map((d) => d.headingLevel), ['2', '2', '2', '2']);
  assert.deepEqual(dialogs.map(({ headingLevel, ...d }) => d), [
    { heading: '桌面未找到结果', text: '是否把搜索范围扩展到系统盘 C:/ ？', actions: ['取消', '扩展搜索'], items: [] },
    { heading: '发现新版本', text: '检测到新版本，是否现在下载？', actions: ['否', '是'], items: [] },
    { heading: '更新提示', text: TEXT.notice, actions: ['我知道了'], items: [] },
    {
      heading: '关于 tarvvovad',
      text: '这是一个面向 Windows 的快速文件搜索条程序，支持桌面文件搜索、系统盘扩展搜索、系统托盘关闭程序、多选运行蓝色可执行文件。',
      actions: ['联系作者', '关闭'],
      items: [
        '输入关键字后点击“搜索”或按 Enter，会自动搜索 `C:/Users/*/Desktop` 与 `C:/Users/Public/Desktop`。',
        '无结果时可在模态框中选择是否扩展到系统盘 C:/。',
        '蓝色卡片表示可直接运行，粉色卡片表示可打开。',
        '支持打开快捷方式、exe、图片、md、txt、json 等文件。',
        '索引：正在查询……',
      ],
    },
  ]);
  await finish(o);
});

test('the theme follows storage, then the system, and toggling stores it', async () => {
  const cases = [
    { name: 'nothing stored, light system', scheme: 'light', stored: null, want: LIGHT },
    { name: 'nothing stored, dark system', scheme: 'dark', stored: null, want: DARK },
    { name: 'stored Dark with spaces', scheme: 'light', stored: '  Dark ', want: DARK },
    { name: 'stored light beats a dark system', scheme: 'dark', stored: 'LIGHT', want: LIGHT },
    { name: 'unknown value, dark system', scheme: 'dark', stored: 'blue', want: DARK },
    { name: 'unknown value, light system', scheme: 'light', stored: 'darkish', want: LIGHT },
  ];
  for (const c of cases) {
    const init = c.stored === null ? [] : [`localStorage.setItem(${JSON.stringify(THEME_KEY)}, ${JSON.stringify(c.stored)});`];
    const o = await env.open({ colorScheme: c.scheme, initScripts: init });
    const got = await themeState(o.page);
    assert.deepEqual({ theme: got.theme, button: got.button, tooltip: got.tooltip }, c.want, c.name);
    assert.equal(got.stored, c.stored, `${c.name}: start-up stores nothing`);
    await finish(o);
  }
});

test('toggling switches, stores, survives a reload and toggles back', async () => {
  const o = await env.open({ colorScheme: 'light' });
  const { page } = o;
  await page.click('#themeBtn');
  assert.deepEqual(await themeState(page), { ...DARK, stored: 'dark' });
  await page.reload();
  assert.deepEqual(await themeState(page), { ...DARK, stored: 'dark' });
  await page.click('#themeBtn');
  assert.deepEqual(await themeState(page), { ...LIGHT, stored: 'light' });
  await page.click('#themeBtn');
  await page.click('#themeBtn');
  assert.deepEqual(await themeState(page), { ...LIGHT, stored: 'light' });
  await finish(o);
});

test('refused storage leaves the page working on the system theme', async () => {
  const refuse = `Object.defineProperty(window, 'localStorage', { configurable: true, get() { throw new Error('refused'); } });`;
  const o = await env.open({ colorScheme: 'dark', initScripts: [refuse] });
  const { page } = o;
  const read = () => page.evaluate(() => [document.documentElement.getAttribute('data-theme'), document.getElementById('themeBtn').textContent]);
  assert.deepEqual(await read(), ['dark', '亮色模式']);
  assert.equal(await page.locator('#statusText').textContent(), TEXT.idle, 'start-up went on');
  await page.click('#themeBtn');
  assert.deepEqual(await read(), ['light', '暗色模式']);
  await finish(o);
});

test('the dark theme restyles the surface, cards and dialogs', async () => {
  const o = await env.open({ colorScheme: 'light' });
  const { page, host } = o;
  host.on('searchFiles', pagedResult([enc('/d/a.exe'), enc('/d/b.txt')]));
  await search(page, 'x');
  await waitForCardCount(page, 2);
  const read = () => page.evaluate(() => {
    // Jump over running colour transitions to their end.
    document.getAnimations().forEach((a) => a.finish());
    const style = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      body: style('body').backgroundColor + ' ' + style('body').color,
      app: style('.app').backgroundColor,
      blue: style('.card.blue').backgroundColor + ' ' + style('.card.blue').borderTopColor,
      pink: style('.card.pink').backgroundColor + ' ' + style('.card.pink').borderTopColor,
      input: style('.search-input').backgroundColor,
      status: style('.status').color,
      dialog: style('.dialog').backgroundColor,
      path: style('.file-path').color,
    };
  });
  assert.deepEqual(await read(), {
    body: 'rgb(245, 248, 255) rgb(36, 59, 97)',
    app: 'rgba(255, 255, 255, 0.96)',
    blue: 'rgb(233, 243, 255) rgb(196, 219, 255)',
    pink: 'rgb(255, 232, 246) rgb(246, 191, 225)',
    input: 'rgb(255, 255, 255)',
    status: 'rgb(92, 114, 149)',
    dialog: 'rgb(251, 253, 255)',
    path: 'rgb(92, 114, 149)',
  });
  await page.click('#themeBtn');
  assert.deepEqual(await read(), {
    body: 'rgb(15, 24, 40) rgb(231, 238, 251)',
    app: 'rgba(14, 22, 35, 0.95)',
    blue: 'rgb(26, 42, 66) rgb(67, 100, 143)',
    pink: 'rgb(58, 33, 54) rgb(127, 74, 115)',
    input: 'rgb(24, 40, 61)',
    status: 'rgb(147, 171, 208)',
    dialog: 'rgb(26, 39, 58)',
    path: 'rgb(158, 179, 211)',
  });
  await finish(o);
});

test('at 760 px the search button goes under the input and cards narrow to 180 px', async () => {
  const layout = (page) => page.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    const input = rect('#searchInput');
    const button = rect('#searchBtn');
    return {
      direction: getComputedStyle(document.querySelector('.search-row')).flexDirection,
      buttonUnderInput: button.top >= input.bottom,
      sameWidth: Math.abs(button.width - input.width) < 1,
      titleSize: getComputedStyle(document.querySelector('.title')).fontSize,
      inputSize: getComputedStyle(document.querySelector('#searchInput')).fontSize,
      heights: [Math.round(input.height), Math.round(button.height)],
      titleBar: Math.round(rect('.titlebar').height),
    };
  });
  const cardWidths = (page) => page.locator('#cards .card').evaluateAll((cs) => cs.map((c) => c.getBoundingClientRect().width));

  const o = await env.open({ viewport: { width: 761, height: 820 } });
  const { page, host } = o;
  host.on('searchFiles', pagedResult(['a.exe', 'b.txt', 'c.png', 'd.lnk'].map((n) => enc('/d/' + n))));
  assert.deepEqual(await layout(page), { direction: 'row', buttonUnderInput: false, sameWidth: false, titleSize: '14px', inputSize: '16px', heights: [46, 46], titleBar: 42 });

  assert.equal(Math.round((await page.locator('#searchBtn').boundingBox()).width), 116);

  await page.setViewportSize({ width: 760, height: 820 });
  assert.deepEqual(await layout(page), { direction: 'column', buttonUnderInput: true, sameWidth: true, titleSize: '13px', inputSize: '15px', heights: [46, 46], titleBar: 42 });

  // 600 px leaves room for three cards of at least 180 px, but not of 236 px.
  await page.setViewportSize({ width: 600, height: 820 });
  await search(page, 'x');
  await waitForCardCount(page, 4);
  const widths = await cardWidths(page);
  const tops = await page.locator('#cards .card').evaluateAll((cs) => cs.map((c) => Math.round(c.getBoundingClientRect().top)));
  assert.equal(tops.filter((t) => t === tops[0]).length, 3, 'three cards in the first row');
  for (const w of widths) assert.ok(w >= 180 && w < 236, `card width ${w}`);
  await finish(o);
});

test('long names, paths and kind labels are cut', async () => {
  const o = await env.open();
  const { page, host } = o;
  const longName = 'a-very-long-file-name-'.repeat(12) + '.' + 'verylongextension'.repeat(2);
  host.on('searchFiles', pagedResult([enc('/' + 'deep-folder/'.repeat(40) + longName)]));
  await search(page, 'x');
  await waitForCardCount(page, 1);
  const m = await page.evaluate(() => {
    const card = document.querySelector('#cards .card');
    const lines = (el) => el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight);
    const name = card.querySelector('.file-name');
    const filePath = card.querySelector('.file-path');
    const label = card.querySelector('.icon-box');
    const labelText = label.firstElementChild || label;
    return {
      nameLines: lines(name),
      nameCut: name.scrollHeight > name.clientHeight,
      pathLines: lines(filePath),
      pathCut: filePath.scrollHeight > filePath.clientHeight,
      labelWidth: label.getBoundingClientRect().width,
      labelCut: labelText.scrollWidth > labelText.clientWidth,
      labelEllipsis: getComputedStyle(labelText).textOverflow,
      actionHeight: card.querySelector('.card-action').getBoundingClientRect().height,
    };
  });
  assert.ok(Math.round(m.nameLines) <= 2 && m.nameCut, `name: ${JSON.stringify(m)}`);
  assert.ok(Math.round(m.pathLines) <= 4 && m.pathCut, `path: ${JSON.stringify(m)}`);
  assert.ok(m.labelWidth <= 122 && m.labelCut && m.labelEllipsis === 'ellipsis', `label: ${JSON.stringify(m)}`);
  assert.equal(m.actionHeight, 32);
  await finish(o);
});

test('a long status line and long card names end in an ellipsis, the whole text as the tooltip', async () => {
  // The longest names a Linux file system takes: 255 bytes.
  const ascii = 'x'.repeat(251) + '.txt';
  const chinese = '长'.repeat(83) + '.txt';
  assert.equal(Buffer.byteLength(ascii), 255);
  assert.equal(Buffer.byteLength(chinese), 253);
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult([ascii, chinese, 'a.exe'].map((n) => enc('/home/u/Desktop/' + n))));
  host.on('openFile', () => ({ ok: true }));
  await search(page, 'x');
  await waitForCardCount(page, 3);

  const names = await page.locator('#cards .file-name').evaluateAll((els) => els.map((el) => ({
    text: el.textContent,
    tooltip: el.title,
    cut: el.scrollHeight > el.clientHeight,
    lines: getComputedStyle(el).webkitLineClamp,
  })));
  assert.deepEqual(names, [
    { text: ascii, tooltip: ascii, cut: true, lines: '2' },
    { text: chinese, tooltip: chinese, cut: true, lines: '2' },
    { text: 'a.exe', tooltip: 'a.exe', cut: false, lines: '2' },
  ]);

  // Read in the frame after the page's own (it measures there).
  const status = () => page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => r()));
    const el = document.getElementById('statusText');
    const box = el.getBoundingClientRect();
    const bar = document.querySelector('.toolbar').getBoundingClientRect();
    const style = getComputedStyle(el);
    return {
      text: el.textContent,
      tooltip: el.title,
      inside: box.left >= bar.left && box.right <= bar.right && bar.right <= window.innerWidth,
      oneLine: box.height <= 20.5,
      cut: el.scrollWidth > el.clientWidth,
      ellipsis: style.textOverflow,
    };
  });
  // The status after opening each long name, also beside the run button.
  await page.locator('#cards .card').nth(2).click();
  for (const [i, name] of [[0, ascii], [1, chinese]]) {
    await page.locator('#cards .card-action').nth(i).click();
    await waitForStatus(page, '已触发打开: ' + name);
    const text = '已触发打开: ' + name;
    assert.deepEqual(await status(), { text, tooltip: text, inside: true, oneLine: true, cut: true, ellipsis: 'ellipsis' }, name);
  }
  assert.equal(await isHidden(page, '#runSelectedBtn'), false);

  // A text that fits has no tooltip; one that fits only in a wider window
  // gets it when the window narrows and loses it when it widens again.
  const medium = '已触发打开: ' + 'm'.repeat(60) + '.txt';
  await page.fill('#searchInput', 'typed');
  assert.deepEqual(await status(), { text: TEXT.typed, tooltip: '', inside: true, oneLine: true, cut: false, ellipsis: 'ellipsis' });
  host.on('searchFiles', pagedResult([enc('/d/' + 'm'.repeat(60) + '.txt')]));
  await search(page, 'm');
  await waitForCardCount(page, 1);
  await page.click('#cards .card-action');
  await waitForStatus(page, medium);
  assert.equal((await status()).tooltip, '', 'fits at 1200 px');
  await page.setViewportSize({ width: 420, height: 820 });
  await until(async () => (await status()).tooltip === medium, async () => JSON.stringify(await status()));
  assert.equal((await status()).cut, true);
  await page.setViewportSize({ width: 1200, height: 820 });
  await until(async () => (await status()).tooltip === '', async () => JSON.stringify(await status()));
  await finish(o);
});

test('the title bar drags the window; its buttons do not', async () => {
  const o = await env.open();
  const { page, host } = o;
  const regions = await page.evaluate(() => ['.titlebar', '.title-actions'].map((sel) => {
    const style = getComputedStyle(document.querySelector(sel));
    return [style.getPropertyValue('-webkit-app-region'), style.getPropertyValue('--app-region').trim()];
  }));
  assert.deepEqual(regions, [['drag', 'drag'], ['no-drag', 'no-drag']]);

  await page.evaluate(() => { window.__posted.length = 0; });
  const press = async (sel) => {
    const box = await page.locator(sel).boundingBox();
    await page.mouse.move(box.x + 5, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
  };
  await press('.title');
  await press('#aboutBtn');
  await press('.search-row');
  assert.deepEqual(await page.evaluate(() => window.__posted.filter((m) => !m.startsWith('__call__:'))), ['__drag__']);
  assert.deepEqual(host.controls, ['__drag__']);
  await finish(o);
});

test('title-bar and about buttons reach the program', async () => {
  const o = await env.open();
  const { page, host } = o;
  for (const name of ['hideToTray', 'closeApp', 'openContact']) host.on(name, () => ({ ok: true }));

  await page.click('#aboutBtn');
  assert.equal(await isHidden(page, '#aboutMask'), false);
  await page.click('#contactBtn');
  await page.click('#aboutCloseBtn');
  assert.equal(await isHidden(page, '#aboutMask'), true);
  await page.click('#hideBtn');
  await page.click('#closeBtn');
  await host.waitForCalls('closeApp', 1);
  // Opening the about box asks for the index's state.
  assert.deepEqual(host.calls.map((c) => [c.name, c.args]),
    [['indexStatus', []], ['openContact', []], ['hideToTray', []], ['closeApp', []]]);
  assert.deepEqual(o.dialogs, []);
  await finish(o);
});

test('the about box names the desktop folders searched and the build stamp the program hands over', async () => {
  const lead = '输入关键字后点击“搜索”或按 Enter，会自动搜索';
  const folders = (list) => `${lead}这些桌面文件夹：${list}。`;
  const none = `${lead}各用户的桌面文件夹（程序启动时没有找到任何桌面文件夹）。`;
  const windowsText = `${lead} \`C:/Users/*/Desktop\` 与 \`C:/Users/Public/Desktop\`。`;
  const linuxText = `${lead}每个用户的桌面文件夹（各用户主目录下的 XDG 桌面目录，如 ~/Desktop、~/桌面）。`;
  const stamp = '20260228182313';
  const many = Array.from({ length: 12 }, (_, i) => `/srv/people/u${String(i).padStart(2, '0')}/Desktop`);
  const cases = [
    { name: 'Windows page, nothing handed over', platform: 'windows', startup: undefined, roots: windowsText, version: null },
    { name: 'Linux page, nothing handed over', platform: 'linux', startup: undefined, roots: linuxText, version: null },
    { name: 'Linux, two desktops', platform: 'linux',
      startup: { version: stamp, desktops: ['/srv/people/alice/Desktop', '/srv/people/bob/桌面'].map(enc) },
      roots: folders('/srv/people/alice/Desktop、/srv/people/bob/桌面'), version: '版本 ' + stamp },
    { name: 'Windows, its own folders', platform: 'windows',
      startup: { version: stamp, desktops: ['C:\\Users\\ann\\Desktop', 'C:/Users/Public/Desktop'].map(enc) },
      roots: folders('C:\\Users\\ann\\Desktop、C:/Users/Public/Desktop'), version: '版本 ' + stamp },
    { name: 'a folder name that is not UTF-8', platform: 'linux',
      startup: { version: stamp, desktops: ['%2Fsrv%2F%FFann%2FDesktop'] },
      roots: folders('/srv/\uFFFDann/Desktop'), version: '版本 ' + stamp },
    { name: 'no desktop at all', platform: 'linux', startup: { version: stamp, desktops: [] }, roots: none, version: '版本 ' + stamp },
    { name: 'twelve desktops: the first eight and the count', platform: 'linux',
      startup: { version: stamp, desktops: many.map(enc) },
      roots: `${lead}这些桌面文件夹：${many.slice(0, 8).join('、')} 等 12 个。`, version: '版本 ' + stamp },
    { name: 'outside text stays text', platform: 'linux',
      startup: { version: '<b>1</b>', desktops: [enc('/srv/<img src=x onerror=alert(1)>/Desktop'), '', 7, null] },
      roots: folders('/srv/<img src=x onerror=alert(1)>/Desktop'), version: '版本 <b>1</b>' },
    { name: 'members of the wrong kind are left out', platform: 'linux',
      startup: { version: '', desktops: 'not a list' }, roots: linuxText, version: null },
    { name: 'an element that is no JSON', platform: 'linux', startup: '{"version": ', roots: linuxText, version: null },
  ];
  for (const c of cases) {
    const o = await env.open({ platform: c.platform, startup: c.startup });
    const { page } = o;
    await page.click('#aboutBtn');
    const shown = await page.evaluate(() => {
      const v = document.getElementById('aboutVersion');
      return {
        roots: document.getElementById('aboutSearchRoots').textContent,
        version: v.classList.contains('hidden') || getComputedStyle(v).display === 'none' ? null : v.textContent,
        madeElements: document.querySelectorAll('.about img, .about b').length,
      };
    });
    assert.deepEqual(shown, { roots: c.roots, version: c.version, madeElements: 0 }, c.name);
    if (c.platform === 'linux') assert.ok(!shown.roots.includes('`'), `${c.name}: no backquotes on Linux`);
    assert.deepEqual(o.dialogs, [], c.name);
    await finish(o);
  }

  // A picture of the about box as the program shows it, in both themes.
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    const o = await env.open({
      platform: 'linux', colorScheme: scheme,
      startup: { version: stamp, desktops: ['/home/alice/Desktop', '/home/bob/桌面', '/srv/people/carol/Schreibtisch'].map(enc) },
    });
    await o.page.click('#aboutBtn');
    await savePageShot(o.page, `about-${scheme}.png`);
    await finish(o);
  }
});

test('screenshots of the light and the dark theme', async () => {
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  const o = await env.open({ colorScheme: 'light' });
  const { page, host } = o;
  const names = ['微信.lnk', 'setup-2.4.exe', '季度报告.docx', 'deploy.ps1', '照片 0012.jpg', 'notes.md', 'data.json', '.gitignore'];
  host.on('searchFiles', pagedResult(names.map((n) => enc('/home/user/Desktop/' + n))));
  await search(page, 'a');
  await waitForCardCount(page, names.length);
  await page.locator('#cards .card').nth(1).click();
  await page.locator('#cards .card').nth(3).click();
  await page.mouse.move(0, 400);
  await page.evaluate(() => document.activeElement.blur());
  await transitionsDone(page);

  const shots = [['light', 'page-light.png'], ['dark', 'page-dark.png']];
  for (const [theme, file] of shots) {
    const current = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    if (current !== theme) {
      await page.click('#themeBtn');
      await page.mouse.move(0, 400);
      await transitionsDone(page);
    }
    await savePageShot(page, file);
  }
  await finish(o);
});
