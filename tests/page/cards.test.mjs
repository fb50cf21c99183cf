// Cards: how result items become cards, selection and running, opening, and
// outside texts that must stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  HOLD, PLATFORM_FILES, cardSummaries, enc, finish, isHidden, pagedResult, search, statusText, useBrowser,
  waitForCardCount, waitForStatus,
} from './harness.mjs';

const env = useBrowser();

// Answers searchFiles with the given raw items as one finished page.
function itemsReply(items) {
  return (args) => ({ ok: true, pending: false, items, total: items.length, offset: 0, nextOffset: items.length, hasMore: false, scope: args[1] });
}

test('result items become cards with name, path, kind label and colour', async () => {
  const cases = [
    { raw: enc('/home/u/Desktop/Tool.lnk'), name: 'Tool.lnk', path: '/home/u/Desktop/Tool.lnk', label: '快捷方式', blue: true },
    { raw: { pathEncoded: enc('/home/u/Desktop/报告 2024.DOCX') }, name: '报告 2024.DOCX', path: '/home/u/Desktop/报告 2024.DOCX', label: 'Word', blue: false },
    { raw: enc('C:\\Users\\a\\Desktop\\setup.PS1'), name: 'setup.PS1', path: 'C:\\Users\\a\\Desktop\\setup.PS1', label: '脚本', blue: true },
    { raw: '%E4%B8%AD%ZZ.exe', name: '%E4%B8%AD%ZZ.exe', path: '%E4%B8%AD%ZZ.exe', label: '程序', blue: true },
    { raw: enc('/home/u/Desktop/.gitignore'), name: '.gitignore', path: '/home/u/Desktop/.gitignore', label: '文件', blue: false },
    { raw: enc('/home/u/Desktop/notes.'), name: 'notes.', path: '/home/u/Desktop/notes.', label: '文件', blue: false },
    { raw: enc('/home/u/Desktop/README'), name: 'README', path: '/home/u/Desktop/README', label: '文件', blue: false },
    { raw: enc('/home/u/Desktop/backup.tar.gz'), name: 'backup.tar.gz', path: '/home/u/Desktop/backup.tar.gz', label: '压缩包', blue: false },
    { raw: enc('/home/u/Desktop/model.Blend'), name: 'model.Blend', path: '/home/u/Desktop/model.Blend', label: 'BLEND', blue: false },
    { raw: enc('/home/u/Desktop/pic.jpeg'), name: 'pic.jpeg', path: '/home/u/Desktop/pic.jpeg', label: '图片', blue: false },
    { raw: enc('/home/u/Desktop/setup.msi'), name: 'setup.msi', path: '/home/u/Desktop/setup.msi', label: '安装包', blue: true },
    { raw: enc('/home/u/Desktop/dir/'), name: '(无名称)', path: '/home/u/Desktop/dir/', label: '文件', blue: false },
    { raw: { path: enc('/home/u/Desktop/run.bat') }, name: 'run.bat', path: '/home/u/Desktop/run.bat', label: '脚本', blue: true },
    // A complete item of the program is kept as it is.
    { raw: { path: '/srv/data', name: 'Data set', pathEncoded: 'k1', runnable: false, color: 'pink', icon: '数据' },
      name: 'Data set', path: '/srv/data', label: '数据', blue: false },
  ];
  // Items that give no card.
  const dropped = ['', null, {}, { pathEncoded: '' }];

  const o = await env.open();
  o.host.on('searchFiles', itemsReply([...cases.map((c) => c.raw), ...dropped]));
  await search(o.page, 'x');
  await waitForCardCount(o.page, cases.length);
  const cards = await cardSummaries(o.page);
  cases.forEach((c, i) => {
    const card = cards[i];
    const what = JSON.stringify(c.raw);
    assert.equal(card.name, c.name, `name of ${what}`);
    assert.equal(card.path, c.path, `path of ${what}`);
    assert.equal(card.tooltip, c.path, `tooltip of ${what}`);
    assert.equal(card.label, c.label, `label of ${what}`);
    assert.equal(card.classes, c.blue ? 'card blue' : 'card pink', `classes of ${what}`);
    assert.equal(card.hasCheckbox, c.blue, `checkbox of ${what}`);
    assert.equal(card.action, c.blue ? '运行' : '打开', `action of ${what}`);
    assert.equal(card.actionClasses, c.blue ? 'btn card-action btn-blue' : 'btn card-action btn-pink', `action classes of ${what}`);
  });
  assert.equal(await statusText(o.page), `桌面共找到 ${cases.length + dropped.length} 个，当前展示 ${cases.length} 个。`);
  await finish(o);
});

test('the Linux build adds its launchers and programs as blue kinds and names its own places', async () => {
  const cases = [
    { path: '/home/u/Desktop/Firefox.desktop', label: '快捷方式', blue: true },
    { path: '/home/u/Desktop/build.SH', label: '脚本', blue: true },
    { path: '/home/u/Desktop/Tool.AppImage', label: '程序', blue: true },
    { path: '/home/u/Desktop/driver.run', label: '程序', blue: true },
    { path: '/home/u/Desktop/pkg.deb', label: '安装包', blue: true },
    { path: '/home/u/Desktop/app.exe', label: '程序', blue: true },
    { path: '/home/u/Desktop/notes.txt', label: '文档', blue: false },
  ];
  const words = {
    scopeModalText: '是否把搜索范围扩展到整个系统（根目录 /，仅本地磁盘）？',
    aboutScope: '无结果时可在模态框中选择是否扩展到整个系统（根目录 /，仅本地磁盘）。',
  };
  for (const platform of ['linux', 'windows']) {
    const o = await env.open({ platform });
    o.host.on('searchFiles', itemsReply(cases.map((c) => enc(c.path))));
    await search(o.page, 'x');
    await waitForCardCount(o.page, cases.length);
    const cards = await cardSummaries(o.page);
    cases.forEach((c, i) => {
      const linuxKind = !['.exe', '.txt'].some((e) => c.path.endsWith(e));
      const blue = platform === 'linux' ? c.blue : c.blue && !linuxKind;
      assert.equal(cards[i].classes, blue ? 'card blue' : 'card pink', `${platform}: ${c.path}`);
      if (platform === 'linux') assert.equal(cards[i].label, c.label, `${platform}: ${c.path}`);
    });
    const shown = await o.page.evaluate(() => ({
      scope: document.getElementById('scopeModalText').textContent,
      about: document.querySelector('#aboutMask').textContent,
    }));
    if (platform === 'linux') {
      assert.equal(shown.scope, words.scopeModalText);
      assert.ok(shown.about.includes(words.aboutScope), shown.about);
      for (const windowsWord of ['Windows', 'C:/', '系统盘']) {
        assert.ok(!shown.about.includes(windowsWord) && !shown.scope.includes(windowsWord), `${windowsWord} in ${shown.about}`);
      }
    } else {
      assert.equal(shown.scope, '是否把搜索范围扩展到系统盘 C:/ ？');
      assert.ok(shown.about.includes('`C:/Users/*/Desktop` 与 `C:/Users/Public/Desktop`'), shown.about);
    }
    await finish(o);
  }
});

// The opener is built with the same platform document and runs exactly its
// kinds: the page shows those blue, with their labels, and nothing else.
test('blue cards are exactly the kinds of the platform document the opener runs', async () => {
  const documents = Object.fromEntries(Object.entries(PLATFORM_FILES).map(([p, f]) => [p, JSON.parse(fs.readFileSync(f, 'utf8'))]));
  const candidates = new Set(['.txt', '.md', '.png', '.json', '.pdf', '.zip', '.reg', '.inf', '.py', '.html', '.url', '']);
  for (const doc of Object.values(documents)) Object.keys(doc.runnable).forEach((k) => candidates.add(k));
  const names = [...candidates].flatMap((ext) => ['x' + ext, 'Y' + ext.toUpperCase()]);
  for (const [platform, doc] of Object.entries(documents)) {
    const o = await env.open({ platform });
    o.host.on('searchFiles', itemsReply(names.map((n) => enc('/home/u/Desktop/' + n))));
    await search(o.page, 'x');
    await waitForCardCount(o.page, names.length);
    const cards = await cardSummaries(o.page);
    names.forEach((name, i) => {
      const dot = name.lastIndexOf('.');
      const kind = dot > 0 ? name.slice(dot).toLowerCase() : '';
      const runnable = Object.prototype.hasOwnProperty.call(doc.runnable, kind);
      assert.equal(cards[i].classes, runnable ? 'card blue' : 'card pink', `${platform}: ${name}`);
      if (runnable) assert.equal(cards[i].label, doc.runnable[kind], `${platform}: ${name}`);
    });
    await finish(o);
  }
  assert.ok(documents.windows.runnable['.vbs'] && !documents.windows.runnable['.reg'], 'Windows runs its scripts, never imports .reg');
});

test('a name that is not UTF-8 reads with U+FFFD; the card keeps its exact bytes', async () => {
  const R = '\uFFFD';
  // The helper encodes every byte of a path; these bytes are no UTF-8.
  const cases = [
    { raw: '%2Fhome%2Fu%2FDesktop%2Fcaf%E9.txt', name: `caf${R}.txt`, folder: '/home/u/Desktop', label: '文档', blue: false },
    { raw: '%2Fhome%2Fu%2FDesktop%2Fcaf%E8.txt', name: `caf${R}.txt`, folder: '/home/u/Desktop', label: '文档', blue: false },
    { raw: '%2Fhome%2Fu%2FDesktop%2F%E4%B8%AD%FF%FE.exe', name: `中${R}${R}.exe`, folder: '/home/u/Desktop', label: '程序', blue: true },
    // A cut sequence is one U+FFFD; an overlong form and a surrogate one per byte.
    { raw: '%2Fd%2F%E4%B8.lnk', name: `${R}.lnk`, folder: '/d', label: '快捷方式', blue: true },
    { raw: '%2Fd%2F%C0%AFx.bat', name: `${R}${R}x.bat`, folder: '/d', label: '脚本', blue: true },
    { raw: '%2Fd%2F%ED%A0%80.md', name: `${R}${R}${R}.md`, folder: '/d', label: '文档', blue: false },
    // Bad bytes in a folder leave the name alone.
    { raw: '%2Fhome%2F%FFuser%2FDesktop%2Fplan.txt', name: 'plan.txt', folder: `/home/${R}user/Desktop`, label: '文档', blue: false },
  ];
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', itemsReply(cases.map((c) => c.raw)));
  host.on('openFile', () => ({ ok: true }));
  host.on('runSelected', (args) => ({ ok: true, count: args[0].length }));
  host.on('copyPath', () => ({ ok: true, copied: true }));
  await search(page, 'x');
  await waitForCardCount(page, cases.length);
  const cards = await cardSummaries(page);
  cases.forEach((c, i) => {
    const what = c.raw;
    assert.equal(cards[i].name, c.name, `name of ${what}`);
    assert.equal(cards[i].path, `${c.folder}/${c.name}`, `path of ${what}`);
    assert.equal(cards[i].label, c.label, `label of ${what}`);
    assert.equal(cards[i].classes, c.blue ? 'card blue' : 'card pink', `colour of ${what}`);
  });

  // Opening, running and the menu hand the program the bytes, not the text
  // shown: two names that read alike stay two files.
  const card = (i) => page.locator('#cards .card').nth(i);
  await card(1).locator('.card-action').click();
  await waitForStatus(page, `已触发打开: caf${R}.txt`);
  await card(0).click({ button: 'right' });
  await page.click('#cardMenuCopy');
  await waitForStatus(page, `已复制路径: caf${R}.txt`);
  for (const i of [2, 3, 4]) await card(i).click();
  await page.click('#runSelectedBtn');
  const [open] = await host.waitForCalls('openFile', 1);
  const [copy] = await host.waitForCalls('copyPath', 1);
  const [run] = await host.waitForCalls('runSelected', 1);
  assert.deepEqual(open.args, [cases[1].raw]);
  assert.deepEqual(copy.args, [cases[0].raw]);
  assert.deepEqual(run.args, [[cases[2].raw, cases[3].raw, cases[4].raw]]);
  await finish(o);
});

test('blue cards are selected by click or checkbox and run together', async () => {
  const o = await env.open();
  const { page, host } = o;
  const paths = ['/d/a.exe', '/d/b.txt', '/d/c.lnk', '/d/d.png', '/d/e.bat', '/d/f.cmd'].map(enc);
  host.on('searchFiles', pagedResult(paths));
  host.on('runSelected', (args) => ({ ok: true, count: args[0].length, queued: true }));
  await search(page, 'x');
  await waitForCardCount(page, 6);
  const card = (i) => page.locator('#cards .card').nth(i);

  // Pink cards have no checkbox and a click does not select them.
  await card(1).click();
  await card(3).click();
  assert.equal(await page.locator('#cards .card.selected').count(), 0);
  assert.equal(await card(3).evaluate((el) => el.classList.contains('tap')), true, 'a click pulses the card');
  assert.equal(await isHidden(page, '#runSelectedBtn'), true);

  await card(4).click();
  await card(0).locator('.select-box').click();
  await card(2).click();
  assert.equal(await page.locator('#runSelectedBtn').textContent(), '一键运行已选蓝色文件 (3)');
  assert.equal(await isHidden(page, '#runSelectedBtn'), false);
  const state = await cardSummaries(page);
  assert.deepEqual(state.map((c) => [c.classes, c.checked]), [
    ['card blue selected', true], ['card pink', false], ['card blue selected', true],
    ['card pink', false], ['card blue selected', true], ['card blue', false],
  ]);

  await page.click('#runSelectedBtn');
  const [run] = await host.waitForCalls('runSelected', 1);
  assert.deepEqual(run.args, [[paths[4], paths[0], paths[2]]], 'selection order');
  await waitForStatus(page, '已触发运行 3 个文件。');
  assert.equal(await page.locator('#cards .card.selected').count(), 3, 'the selection is kept');

  // Unchecking by checkbox and by card click.
  await card(0).locator('.select-box').click();
  await card(2).click();
  assert.equal(await page.locator('#runSelectedBtn').textContent(), '一键运行已选蓝色文件 (1)');
  assert.equal(await card(0).locator('.select-box').isChecked(), false);
  assert.equal(await card(2).locator('.select-box').isChecked(), false);

  // A new search clears the selection at once.
  host.on('searchFiles', () => HOLD);
  await search(page, 'x');
  const [, again] = await host.waitForCalls('searchFiles', 2);
  assert.equal(await isHidden(page, '#runSelectedBtn'), true);
  await host.reply(again, pagedResult(paths)(again.args));
  await waitForStatus(page, '桌面共找到 6 个，当前展示 6 个。');
  assert.equal(await page.locator('#cards .card.selected').count(), 0);
  assert.equal(await isHidden(page, '#runSelectedBtn'), true);
  await finish(o);
});

test('run selected reports each kind of reply', async () => {
  const cases = [
    { reply: { ok: true, count: 2, queued: true }, status: '已触发运行 2 个文件。' },
    { reply: { ok: true }, status: '已触发运行 0 个文件。' },
    { reply: { ok: false, count: 0 }, status: '没有可运行的已选文件。' },
    { reply: null, status: '没有可运行的已选文件。' },
  ];
  for (const c of cases) {
    const o = await env.open();
    o.host.on('searchFiles', pagedResult([enc('/d/a.exe'), enc('/d/b.exe')]));
    o.host.on('runSelected', () => c.reply);
    await search(o.page, 'x');
    await waitForCardCount(o.page, 2);
    await o.page.locator('#cards .card').nth(0).click();
    await o.page.locator('#cards .card').nth(1).click();
    await o.page.click('#runSelectedBtn');
    await waitForStatus(o.page, c.status);
    await finish(o);
  }
});

test('the card button opens or runs one file without selecting it', async () => {
  const cases = [
    { file: '/d/app.exe', reply: { ok: true, queued: true }, status: '已触发运行: app.exe' },
    { file: '/d/doc.md', reply: { ok: true, queued: true }, status: '已触发打开: doc.md' },
    { file: '/d/app.exe', reply: { ok: false }, status: '触发失败: app.exe' },
    { file: '/d/doc.md', reply: 'not json', status: '触发失败: doc.md' },
  ];
  for (const c of cases) {
    const o = await env.open();
    o.host.on('searchFiles', pagedResult([enc(c.file)]));
    o.host.on('openFile', () => c.reply);
    await search(o.page, 'x');
    await waitForCardCount(o.page, 1);
    await o.page.click('#cards .card .card-action');
    const [open] = await o.host.waitForCalls('openFile', 1);
    assert.deepEqual(open.args, [enc(c.file)]);
    await waitForStatus(o.page, c.status);
    assert.equal(await o.page.locator('#cards .card.selected').count(), 0);
    await finish(o);
  }
});

// The program answers at once and tells what became of the opening when the
// page asks about its job: a failure names the file and the reason, a
// success keeps the line it was given.
test('an opening or a run that failed is named on the status line with its reason', async () => {
  const cases = [
    { file: '/d/doc.md', failed: [{ path: enc('/d/doc.md'), reason: '文件已不存在。' }], status: '打开失败: doc.md（文件已不存在）' },
    { file: '/d/app.exe', failed: [{ path: enc('/d/app.exe'), reason: '' }], status: '运行失败: app.exe' },
    { file: '/d/doc.md', failed: [], status: '已触发打开: doc.md' },
  ];
  for (const c of cases) {
    const o = await env.open();
    let asked = 0;
    o.host.on('searchFiles', pagedResult([enc(c.file)]));
    o.host.on('openFile', () => ({ ok: true, queued: true, job: 7 }));
    // Not done at the first question: the page asks again.
    o.host.on('openStatus', (args) => {
      assert.deepEqual(args, [7]);
      asked += 1;
      return { ok: true, done: asked > 1, count: 1, started: c.failed.length ? 0 : 1, failed: asked > 1 ? c.failed : [] };
    });
    await search(o.page, 'x');
    await waitForCardCount(o.page, 1);
    await o.page.click('#cards .card .card-action');
    await o.host.waitForCalls('openStatus', 2);
    await waitForStatus(o.page, c.status);
    await finish(o);
  }

  const o = await env.open();
  o.host.on('searchFiles', pagedResult([enc('/d/a.bat'), enc('/d/b.bat')]));
  o.host.on('runSelected', (args) => ({ ok: true, queued: true, count: args[0].length, job: 3 }));
  o.host.on('openStatus', () => ({
    ok: true, done: true, count: 2, started: 1, failed: [{ path: enc('/d/b.bat'), reason: '找不到解释器 /usr/bin/nothing' }],
  }));
  await search(o.page, 'bat');
  await waitForCardCount(o.page, 2);
  for (const i of [0, 1]) await o.page.locator('#cards .card').nth(i).click();
  await o.page.click('#runSelectedBtn');
  await waitForStatus(o.page, '已运行 1 个文件，1 个未能运行: b.bat（找不到解释器 /usr/bin/nothing）');
  await finish(o);
});

test('a hostile file name and hostile program texts stay text', async () => {
  const hostile = '<img src=x onerror=alert(1)>.txt';
  const hostileExe = '"><svg onload=alert(2)><b>.exe';
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult([enc('/home/u/Desktop/' + hostile), enc('/home/u/Desktop/' + hostileExe)]));
  host.on('openFile', () => ({ ok: true }));
  await search(page, 'img');
  await waitForCardCount(page, 2);
  const cards = await cardSummaries(page);
  assert.equal(cards[0].name, hostile);
  assert.equal(cards[0].path, '/home/u/Desktop/' + hostile);
  assert.equal(cards[1].name, hostileExe);
  assert.equal(cards[1].label, '程序');
  await page.locator('#cards .card .card-action').first().click();
  await waitForStatus(page, '已触发打开: ' + hostile);

  // The program's own texts: a search error and the update dialog's versions.
  host.on('searchFiles', () => ({ ok: false, error: '<img src=y onerror=alert(3)>' }));
  await search(page, 'again');
  await waitForStatus(page, '<img src=y onerror=alert(3)>');
  host.on('checkForUpdate', () => ({ ok: true, updateAvailable: true, localVersion: '<i>1</i>', remoteVersion: '<img src=z onerror=alert(4)>', message: '<b>new</b>' }));
  await page.click('#updateBtn');
  await waitForStatus(page, '<b>new</b>');
  assert.equal(await page.locator('#updateModalText').textContent(),
    '当前版本：<i>1</i>；官网版本：<img src=z onerror=alert(4)>。是否现在下载新版本安装程序？');

  await host.settle();
  assert.equal(await page.locator('img').count(), 0, 'no image element was made');
  assert.equal(await page.locator('script:not([type="application/json"]), svg').count(), 1, 'only the page\'s own script');
  assert.equal(await page.locator('script[type="application/json"]').count(), 2, 'only the platform and start-up elements');
  assert.equal(await page.locator('#cards b, #statusText *, #updateModalText *').count(), 0,
    'no element was made from outside text');
  assert.deepEqual(o.dialogs, [], 'no script ran');
  const outside = o.requests.filter((u) => u !== env.server.url);
  assert.deepEqual(outside, [], 'the page loads nothing but itself');
  await finish(o);
});

// A page of 200 cards is drawn in two steps: the first 48 (more than a large
// window shows) in the frame the answer comes in, the rest once that frame
// is drawn, or after 100 ms when the view draws no frames (hidden).

// Counts the cards after each change of the list, and at the first frame
// that begins with cards in it. `frames`: 'real', 'none' (a hidden view), or
// 'held' (kept in window.__frames until the test runs them).
function watchCards(page, frames) {
  return page.evaluate((mode) => {
    const cards = document.getElementById('cards');
    window.__counts = [];
    new MutationObserver(() => window.__counts.push(cards.children.length)).observe(cards, { childList: true });
    const real = window.requestAnimationFrame.bind(window);
    window.__frames = [];
    window.requestAnimationFrame = (fn) => {
      const wrapped = (t) => {
        if (window.__atFrame === undefined && cards.children.length > 0) window.__atFrame = cards.children.length;
        fn(t);
      };
      if (mode === 'real') return real(wrapped);
      if (mode === 'held') window.__frames.push(wrapped);
      return 0;
    };
  }, frames);
}

test('a page of cards: the first screenful in the first frame, the rest after it, in order', async () => {
  const paths = Array.from({ length: 200 }, (_, i) => enc(`/home/u/Desktop/file_${String(i).padStart(3, '0')}.txt`));
  const names = paths.map((p) => decodeURIComponent(p).split('/').pop());
  for (const frames of ['real', 'none']) {
    const o = await env.open();
    const { page, host } = o;
    await watchCards(page, frames);
    host.on('searchFiles', pagedResult(paths));
    await search(page, 'file');
    await waitForCardCount(page, 200);
    const seen = await page.evaluate(() => ({ counts: window.__counts, atFrame: window.__atFrame }));
    assert.deepEqual(seen.counts, [48, 200], `${frames}: 48 cards, then all`);
    if (frames === 'real') assert.equal(seen.atFrame, 48, 'the first frame draws the first 48 only');
    assert.deepEqual(await page.locator('#cards .file-name').allTextContents(), names, `${frames}: in order`);
    assert.equal(await statusText(page), '桌面共找到 200 个，当前展示 200 个。', frames);
    await finish(o);
  }

  // Frames held back: the rest waits for the frame (a timer that runs before
  // the fallback's still sees 48), and comes right after it.
  const o = await env.open();
  const { page, host } = o;
  await watchCards(page, 'held');
  host.on('searchFiles', pagedResult(paths));
  await search(page, 'file');
  const counts = await page.evaluate(() => new Promise((resolve) => {
    const cards = document.getElementById('cards');
    const look = () => {
      if (cards.children.length === 0) return setTimeout(look, 0);
      setTimeout(() => {
        const before = cards.children.length;
        window.__frames.splice(0).forEach((fn) => fn(performance.now()));
        setTimeout(() => resolve([before, cards.children.length]), 0);
      }, 30);
    };
    look();
  }));
  assert.deepEqual(counts, [48, 200], 'before the frame, and just after it');
  await finish(o);
});

test('the rest of a page superseded before it is drawn never joins the newer cards', async () => {
  const paths = Array.from({ length: 200 }, (_, i) => enc(`/home/u/Desktop/old_${i}.txt`));
  const newer = [enc('/home/u/Desktop/new_a.txt'), enc('/home/u/Desktop/new_b.txt')];
  for (const next of ['new', '']) {
    const what = next ? 'a new search' : 'the field emptied';
    const o = await env.open();
    const { page, host } = o;
    await watchCards(page, 'held');
    host.on('searchFiles', (args) => pagedResult(args[0] === 'old' ? paths : newer)(args));
    await search(page, 'old');
    // As soon as the first 48 are in, the next search or the emptied field.
    await page.evaluate((text) => new Promise((resolve) => {
      const cards = document.getElementById('cards');
      const look = () => {
        if (cards.children.length !== 48) return setTimeout(look, 0);
        const input = document.getElementById('searchInput');
        input.value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        if (text) window.TarvPage.executeSearch();
        resolve();
      };
      look();
    }), next);
    await waitForCardCount(page, next ? 2 : 0);
    // The held frames run now, after the newer cards; then the fallback's time passes.
    await page.evaluate(() => new Promise((resolve) => {
      window.__frames.splice(0).forEach((fn) => fn(performance.now()));
      setTimeout(resolve, 300);
    }));
    assert.deepEqual(await page.locator('#cards .file-name').allTextContents(), next ? ['new_a.txt', 'new_b.txt'] : [], what);
    await finish(o);
  }
});
