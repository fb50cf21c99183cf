// Searching: typing, Enter, polling, generations, paging, summaries and the
// scope dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HOLD, TEXT, enc, finish, isHidden, pagedResult, pendingReply, search, statusText,
  useBrowser, waitForCardCount, waitForStatus,
} from './harness.mjs';

const env = useBrowser();

const desktopPaths = (n, ext = '.txt') =>
  Array.from({ length: n }, (_, i) => enc(`/home/u/Desktop/file-${String(i).padStart(3, '0')}${ext}`));

test('start-up shows the idle page with everything optional hidden', async () => {
  const o = await env.open();
  const { page, host } = o;
  assert.equal(await statusText(page), TEXT.idle);
  for (const id of ['closeActions', 'moreBtn', 'runSelectedBtn', 'searchSystemBtn', 'scopeModal', 'updateModal', 'noticeModal',
    'aboutMask']) {
    assert.equal(await isHidden(page, '#' + id), true, `#${id} starts hidden`);
  }
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'searchInput');
  assert.equal(await page.locator('#cards .card').count(), 0);
  assert.deepEqual(host.calls, [], 'no bridge call at start-up');
  await finish(o);
});

test('typing updates the status and the quit area but never searches', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('closeApp', () => null);
  const steps = [
    { text: ' 关闭 ', status: TEXT.typed, quitShown: true },
    { text: '关闭x', status: TEXT.typed, quitShown: false },
    { text: 'report', status: TEXT.typed, quitShown: false },
    { text: '   ', status: TEXT.idle, quitShown: false },
    { text: '关闭', status: TEXT.typed, quitShown: true },
  ];
  for (const step of steps) {
    await page.fill('#searchInput', step.text);
    assert.equal(await statusText(page), step.status, `status after typing ${JSON.stringify(step.text)}`);
    assert.equal(await isHidden(page, '#closeActions'), !step.quitShown, `quit area after ${JSON.stringify(step.text)}`);
  }
  assert.equal(host.callsTo('searchFiles').length, 0);

  await page.click('#quitBtn');
  const [quit] = await host.waitForCalls('closeApp', 1);
  assert.deepEqual(quit.args, []);
  await finish(o);
});

test('Enter and the search button search for the trimmed text; blank input resets', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult([enc('/home/u/Desktop/word.txt')]));

  await search(page, '  word  ');
  let calls = await host.waitForCalls('searchFiles', 1);
  assert.deepEqual(calls[0].args, ['word', 'desktop', 0, 200, 1]);
  await waitForCardCount(page, 1);

  await page.fill('#searchInput', 'other');
  await page.click('#searchBtn');
  calls = await host.waitForCalls('searchFiles', 2);
  assert.deepEqual(calls[1].args, ['other', 'desktop', 0, 200, 2]);
  await waitForStatus(page, '桌面共找到 1 个，当前展示 1 个。');

  // Spaces only: back to the idle page, no new request.
  await page.fill('#searchInput', '   ');
  await page.press('#searchInput', 'Enter');
  assert.equal(await statusText(page), TEXT.idle);
  assert.equal(await page.locator('#cards .card').count(), 0);
  assert.equal(host.callsTo('searchFiles').length, 2);
  await finish(o);
});

test('pending replies are polled with the same request until the result arrives', async () => {
  const o = await env.open();
  const { page, host } = o;
  let ready = false;
  const result = pagedResult(desktopPaths(3));
  host.on('searchFiles', (args) => (ready ? result(args) : pendingReply(args)));

  await search(page, 'file');
  await host.waitForCalls('searchFiles', 3);
  assert.equal(await statusText(page), TEXT.searchingDesktop);
  assert.equal(await page.locator('#cards .card').count(), 0);
  assert.equal(await isHidden(page, '#moreBtn'), true);

  ready = true;
  await waitForCardCount(page, 3);
  await waitForStatus(page, '桌面共找到 3 个，当前展示 3 个。');
  const calls = host.callsTo('searchFiles');
  for (const call of calls) assert.deepEqual(call.args, ['file', 'desktop', 0, 200, 1]);

  // Polling stops once the result is shown.
  const settled = calls.length;
  await host.idle();
  assert.equal(host.callsTo('searchFiles').length, settled);
  await finish(o);
});

test('clearing the input while pending stops the polls', async () => {
  const o = await env.open();
  const { page, host } = o;
  // The first two requests are answered pending; the third stays in flight.
  host.on('searchFiles', (args) => (host.callsTo('searchFiles').length < 3 ? pendingReply(args) : HOLD));
  await search(page, 'slow');
  const [, , inFlight] = await host.waitForCalls('searchFiles', 3);
  await page.fill('#searchInput', '');
  assert.equal(await statusText(page), TEXT.idle);
  assert.equal(await page.locator('#cards .card').count(), 0);
  // The reply in flight still arrives pending; no further request follows.
  await host.reply(inFlight, pendingReply(inFlight.args));
  await host.idle();
  assert.equal(host.callsTo('searchFiles').length, 3);
  await finish(o);
});

test('a result that arrives after the input was cleared is not shown', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', () => HOLD);
  await search(page, 'late');
  const [inFlight] = await host.waitForCalls('searchFiles', 1);
  await page.fill('#searchInput', '');
  await host.reply(inFlight, pagedResult([enc('/d/late.txt')])(inFlight.args));
  await host.idle();
  assert.equal(await page.locator('#cards .card').count(), 0);
  assert.equal(await statusText(page), TEXT.idle);
  await finish(o);
});

test('a second Enter supersedes the first search; only its replies are used', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', () => HOLD);

  await search(page, 'same');
  await host.waitForCalls('searchFiles', 1);
  await page.press('#searchInput', 'Enter');
  // The second generation asks for its first page while the first is in flight.
  const [first, second] = await host.waitForCalls('searchFiles', 2);
  assert.deepEqual(first.args, ['same', 'desktop', 0, 200, 1]);
  assert.deepEqual(second.args, ['same', 'desktop', 0, 200, 2]);

  // The first generation answers first; its result is dropped.
  await host.reply(first, pagedResult([enc('/home/u/Desktop/old.exe')])(first.args));
  await host.settle();
  assert.equal(await statusText(page), TEXT.searchingDesktop);
  assert.equal(await page.locator('#cards .card').count(), 0);

  await host.reply(second, pagedResult([enc('/home/u/Desktop/new.exe')])(second.args));
  await waitForStatus(page, '桌面共找到 1 个，当前展示 1 个。');
  const names = await page.locator('#cards .file-name').allTextContents();
  assert.deepEqual(names, ['new.exe']);
  await finish(o);
});

test('a late pending reply of an older generation starts no poll', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', () => HOLD);
  await search(page, 'one');
  const [old] = await host.waitForCalls('searchFiles', 1);
  await search(page, 'two');
  const [, current] = await host.waitForCalls('searchFiles', 2);
  await host.reply(current, pagedResult([enc('/d/two.txt'), enc('/d/two.md')])(current.args));
  await waitForCardCount(page, 2);
  await host.reply(old, pendingReply(old.args));
  await host.idle();
  assert.equal(host.callsTo('searchFiles').length, 2, 'no poll for the old generation');
  assert.deepEqual(await page.locator('#cards .file-name').allTextContents(), ['two.txt', 'two.md']);
  assert.equal(await statusText(page), '桌面共找到 2 个，当前展示 2 个。');
  await finish(o);
});

test('a new search takes the old cards and selection away with its first answer, or soon without one', async () => {
  const o = await env.open();
  const { page, host } = o;
  const cases = [
    { name: 'pending answer', answer: (call) => host.reply(call, pendingReply(call.args)) },
    { name: 'no answer', answer: async () => {} },
  ];
  for (const c of cases) {
    host.on('searchFiles', pagedResult([enc('/d/a.exe'), enc('/d/b.exe')]));
    await search(page, 'old');
    await waitForCardCount(page, 2);
    await page.locator('#cards .card').first().click();
    assert.equal(await isHidden(page, '#runSelectedBtn'), false, `${c.name}: a card selected`);

    host.on('searchFiles', () => HOLD);
    const before = host.callsTo('searchFiles').length;
    await search(page, 'new');
    const calls = await host.waitForCalls('searchFiles', before + 1);
    await c.answer(calls[before]);
    await waitForCardCount(page, 0);
    assert.equal(await isHidden(page, '#runSelectedBtn'), true, `${c.name}: the selection went with the cards`);
    assert.equal(await statusText(page), '正在桌面搜索...', c.name);
    await page.fill('#searchInput', '');
  }
  await finish(o);
});

test('450 results arrive in three pages of 200', async () => {
  const o = await env.open();
  const { page, host } = o;
  const paths = desktopPaths(450);
  host.on('searchFiles', pagedResult(paths));

  await search(page, 'file');
  await waitForCardCount(page, 200);
  assert.equal(await statusText(page), '桌面共找到 450 个，当前展示 200 个。' + TEXT.moreHint);
  assert.equal(await isHidden(page, '#moreBtn'), false);
  assert.equal(await page.locator('#moreBtn').textContent(), TEXT.more);
  // A further page adds its cards after the shown ones, which stay.
  await page.evaluate(() => { document.querySelector('#cards .card:last-child').dataset.shownBefore = '1'; });

  await page.click('#moreBtn');
  await waitForCardCount(page, 400);
  assert.equal(await statusText(page), '桌面共找到 450 个，当前展示 400 个。' + TEXT.moreHint);
  assert.equal(await page.locator('#cards .card:nth-child(200)').getAttribute('data-shown-before'), '1',
    'the cards shown before are kept, not drawn again');

  await page.click('#moreBtn');
  await waitForCardCount(page, 450);
  assert.equal(await statusText(page), '桌面共找到 450 个，当前展示 450 个。');
  assert.equal(await isHidden(page, '#moreBtn'), true);

  const offsets = host.callsTo('searchFiles').map((c) => c.args);
  assert.deepEqual(offsets, [
    ['file', 'desktop', 0, 200, 1],
    ['file', 'desktop', 200, 200, 1],
    ['file', 'desktop', 400, 200, 1],
  ]);
  const names = await page.locator('#cards .file-name').allTextContents();
  assert.deepEqual(names, paths.map((p) => decodeURIComponent(p).split('/').pop()), 'cards in result order');
  await finish(o);
});

test('further pages keep the searched query even after the input was edited', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult(desktopPaths(250)));
  await search(page, 'file');
  await waitForCardCount(page, 200);
  await page.fill('#searchInput', 'filex');
  await page.click('#moreBtn');
  await waitForCardCount(page, 250);
  assert.deepEqual(host.callsTo('searchFiles')[1].args, ['file', 'desktop', 200, 200, 1]);
  await finish(o);
});

test('result summaries and failures end in the right status text', async () => {
  const cases = [
    { name: 'limited result', reply: (a) => pagedResult(desktopPaths(2), { limited: true })(a),
      status: '桌面共找到 2 个，当前展示 2 个。' + TEXT.limited },
    { name: 'limited with more', reply: (a) => pagedResult(desktopPaths(201), { limited: true })(a),
      status: '桌面共找到 201 个，当前展示 200 个。' + TEXT.moreHint + TEXT.limited },
    { name: 'program error', reply: () => ({ ok: false, pending: false, error: '搜索任务超时，请重试。' }),
      status: '搜索任务超时，请重试。' },
    { name: 'not ok without error', reply: () => ({ ok: false }), status: TEXT.searchFailed },
    { name: 'null reply', reply: () => null, status: TEXT.searchFailed },
    { name: 'reply as a JSON string', reply: (a) => JSON.stringify(pagedResult(desktopPaths(1))(a)),
      status: '桌面共找到 1 个，当前展示 1 个。' },
    { name: 'missing total and nextOffset count the shown items',
      reply: () => ({ ok: true, items: [enc('/d/a.txt'), enc('/d/b.txt')] }),
      status: '桌面共找到 2 个，当前展示 2 个。' },
  ];
  for (const c of cases) {
    const o = await env.open();
    o.host.on('searchFiles', c.reply);
    await search(o.page, 'q');
    await waitForStatus(o.page, c.status);
    assert.equal(await o.page.locator('#scopeModal').evaluate((el) => el.classList.contains('hidden')), true, c.name);
    await finish(o);
  }
});

test('folders the search could not read are counted after the summary', async () => {
  const unreadable = (n) => ` ${n} 个文件夹无法读取。`;
  const cases = [
    { name: 'two results', scope: 'desktop', paths: desktopPaths(2), extra: { unreadable: 3 },
      status: '桌面共找到 2 个，当前展示 2 个。' + unreadable(3) },
    { name: 'limited with more', scope: 'desktop', paths: desktopPaths(201), extra: { limited: true, unreadable: 1 },
      status: '桌面共找到 201 个，当前展示 200 个。' + TEXT.moreHint + TEXT.limited + unreadable(1) },
    { name: 'nothing found on the desktops', scope: 'desktop', paths: [], extra: { unreadable: 2 },
      status: TEXT.noDesktop + unreadable(2), dialog: true },
    { name: 'nothing found on the system', scope: 'system', paths: [], extra: { unreadable: 40 },
      status: TEXT.noSystem + unreadable(40) },
    // Only a count of at least one is news.
    ...[0, -2, '3', true, 2.5, null, 'x'].map((n) => ({
      name: `unreadable ${JSON.stringify(n)}`, scope: 'desktop', paths: desktopPaths(1), extra: { unreadable: n },
      status: '桌面共找到 1 个，当前展示 1 个。',
    })),
  ];
  for (const c of cases) {
    const o = await env.open();
    const { page, host } = o;
    host.on('searchFiles', (a) => (a[1] === c.scope ? pagedResult(c.paths, c.extra)(a) : pagedResult([])(a)));
    await search(page, 'q');
    if (c.scope === 'system') {
      await waitForStatus(page, TEXT.noDesktop);
      await page.click('#modalConfirm');
    }
    await waitForStatus(page, c.status);
    assert.equal(await isHidden(page, '#scopeModal'), !c.dialog, c.name);
    await finish(o);
  }

  // Every further page says it again, and a pending answer does not.
  const o = await env.open();
  const { page, host } = o;
  let calls = 0;
  host.on('searchFiles', (a) => (calls++ === 0 ? { ...pendingReply(a), unreadable: 9 } : pagedResult(desktopPaths(250), { unreadable: 5 })(a)));
  await search(page, 'q');
  await waitForStatus(page, '桌面共找到 250 个，当前展示 200 个。' + TEXT.moreHint + unreadable(5));
  await page.click('#moreBtn');
  await waitForStatus(page, '桌面共找到 250 个，当前展示 250 个。' + unreadable(5));
  assert.equal(calls, 3, 'a pending answer, the first page, the second');
  await finish(o);
});

test('an empty desktop result offers the system drive; confirming searches it', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', (args) => (args[1] === 'system' ? HOLD : pagedResult([])(args)));

  await search(page, 'nothing');
  await waitForStatus(page, TEXT.noDesktop);
  assert.equal(await isHidden(page, '#scopeModal'), false);
  assert.equal(await page.locator('#scopeModal h3').textContent(), '桌面未找到结果');

  await page.click('#modalConfirm');
  assert.equal(await isHidden(page, '#scopeModal'), true);
  assert.equal(await statusText(page), TEXT.searchingSystem);
  const [, system] = await host.waitForCalls('searchFiles', 2);
  assert.deepEqual(system.args, ['nothing', 'system', 0, 200, 2]);

  await host.reply(system, pendingReply(system.args));
  const [, , poll] = await host.waitForCalls('searchFiles', 3);
  assert.equal(await statusText(page), TEXT.searchingSystem);
  await host.reply(poll, pagedResult([])(poll.args));
  await waitForStatus(page, TEXT.noSystem);
  assert.equal(await isHidden(page, '#scopeModal'), true, 'no dialog after an empty system search');
  await finish(o);
});

test('a system search with results reads the system summary', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', (args) => pagedResult(args[1] === 'system' ? [enc('/opt/tool.sh'), enc('/srv/x.exe')] : [])(args));
  await search(page, 'tool');
  await waitForStatus(page, TEXT.noDesktop);
  await page.click('#modalConfirm');
  await waitForStatus(page, '系统盘共找到 2 个，当前展示 2 个。');
  await finish(o);
});

test('a system answer from the index says so; a desktop one never does', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', (args) => pagedResult(args[1] === 'system' ? [enc('/opt/tool.sh')] : [enc('/home/u/Desktop/tool.txt')],
    { source: args[1] === 'system' ? 'index' : 'walk' })(args));
  await search(page, 'tool');
  await waitForStatus(page, '桌面共找到 1 个，当前展示 1 个。');
  await page.click('#searchSystemBtn');
  await waitForStatus(page, '系统盘共找到 1 个，当前展示 1 个。 结果来自索引。');
  await finish(o);
});

// The whole system is offered beside the summary even when the desktops had
// matches, and the keyboard reaches it.
test('a desktop result with matches offers the whole system beside the summary', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', (args) => (args[1] === 'system' ? HOLD : pagedResult([enc('/home/u/Desktop/tool.txt')])(args)));
  await search(page, 'tool');
  await waitForStatus(page, '桌面共找到 1 个，当前展示 1 个。');
  assert.equal(await isHidden(page, '#searchSystemBtn'), false);
  assert.equal(await page.locator('#searchSystemBtn').textContent(), '在整个系统中搜索');
  assert.equal(await isHidden(page, '#scopeModal'), true, 'no dialog: the desktops had matches');

  // Tab from the search box goes to the first card; back from it, the
  // button above the cards.
  await page.focus('#searchInput');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'searchSystemBtn');
  await page.keyboard.press('Enter');
  const [, system] = await host.waitForCalls('searchFiles', 2);
  assert.deepEqual(system.args, ['tool', 'system', 0, 200, 2]);
  assert.equal(await statusText(page), TEXT.searchingSystem);
  assert.equal(await isHidden(page, '#searchSystemBtn'), true, 'not offered while the system is searched');
  await finish(o);
});

test('cancelling the scope dialog keeps the desktop search', async () => {
  const o = await env.open();
  const { page, host } = o;
  host.on('searchFiles', pagedResult([]));
  await search(page, 'nothing');
  await waitForStatus(page, TEXT.noDesktop);
  await page.click('#modalCancel');
  assert.equal(await isHidden(page, '#scopeModal'), true);
  assert.equal(await statusText(page), '已取消扩展搜索。');
  assert.equal(host.callsTo('searchFiles').length, 1);

  // Typing hides an open scope dialog.
  await search(page, 'nothing');
  await waitForStatus(page, TEXT.noDesktop);
  await page.locator('#searchInput').pressSequentially('x');
  assert.equal(await isHidden(page, '#scopeModal'), true);
  await finish(o);
});

test('an unbound searchFiles shows the host error text', async () => {
  const o = await env.open();
  // No handler: the host answers {"error": "Function not found: searchFiles"}.
  await search(o.page, 'q');
  await waitForStatus(o.page, 'Function not found: searchFiles');
  await finish(o);
});

test('a failed search shows the program\'s words, offers no system search, and the input holds at most 1000 characters', async () => {
  const o = await env.open();
  const { page, host } = o;
  const failure = (args) => ({
    ok: false, pending: false, error: '找不到搜索程序 tarvvovad-helper，请重新安装。',
    items: [], total: 0, offset: 0, nextOffset: 0, hasMore: false, scope: args[1],
  });
  let polls = 0;
  host.on('searchFiles', (args) => (polls++ === 0 ? pendingReply(args) : failure(args)));
  await search(page, 'report');
  await waitForStatus(page, '找不到搜索程序 tarvvovad-helper，请重新安装。');
  assert.equal(await isHidden(page, '#scopeModal'), true, 'a failure is not an empty desktop');
  await host.idle();
  assert.equal(host.callsTo('searchFiles').length, 2, 'no poll and no system search after a failure');

  // Searching again asks the program again, as a new generation.
  await page.press('#searchInput', 'Enter');
  const calls = await host.waitForCalls('searchFiles', 3);
  assert.deepEqual(calls[2].args, ['report', 'desktop', 0, 200, 2]);

  // The input stops at the program's limit, counted as the program counts.
  await page.fill('#searchInput', '');
  await page.focus('#searchInput');
  await page.keyboard.insertText('中'.repeat(999) + 'xy');
  assert.equal(await page.inputValue('#searchInput'), '中'.repeat(999) + 'x');
  await finish(o);
});
