// The update check: start, polling, results, the offer and the notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEXT, finish, isHidden, statusText, useBrowser, waitForStatus } from './harness.mjs';

const env = useBrowser();

const OFFER = {
  ok: true,
  updateAvailable: true,
  localVersion: '20260228182313',
  remoteVersion: '2026.03.01 10:00:00',
  downloadUrl: 'https://example.org/downloads/tarvvovad.exe',
  siteUrl: 'https://example.org/',
  message: '检测到新版本，是否下载并安装？',
};
const OFFER_TEXT = '当前版本：20260228182313；官网版本：2026.03.01 10:00:00。是否现在下载新版本安装程序？';

// Start answers pending with token 7; polls answer pending `pendingPolls`
// times, then `result`.
function updateHost(host, result, pendingPolls = 2) {
  let polls = 0;
  host.on('checkForUpdate', (args) => {
    if (args[1] === 'start') return { ok: true, pending: true, token: 7 };
    polls += 1;
    return polls <= pendingPolls ? { ok: true, pending: true, token: 7 } : result;
  });
}

test('start, pending polls with the token, then the result', async () => {
  const o = await env.open();
  const { page, host } = o;
  let release = false;
  let polls = 0;
  host.on('checkForUpdate', (args) => {
    if (args[1] === 'start') return { ok: true, pending: true, token: 7 };
    polls += 1;
    return release ? { ok: true, updateAvailable: false, localVersion: '1', remoteVersion: '1', message: '当前已是最新版本。' }
      : { ok: true, pending: true, token: 7 };
  });

  await page.click('#updateBtn');
  await host.waitForCalls('checkForUpdate', 3);
  assert.equal(await statusText(page), TEXT.checking);
  // A click while the check runs starts nothing.
  await page.click('#updateBtn');
  await host.waitForCalls('checkForUpdate', 4);
  release = true;
  await waitForStatus(page, '当前已是最新版本。');

  const calls = host.callsTo('checkForUpdate').map((c) => c.args);
  assert.deepEqual(calls[0], ['manual', 'start']);
  assert.equal(calls.filter((a) => a[1] === 'start').length, 1, 'one start only');
  for (const args of calls.slice(1)) assert.deepEqual(args, ['manual', 'poll', 7]);
  assert.equal(polls, calls.length - 1);

  // Finished: the button starts a new check.
  await page.click('#updateBtn');
  await host.waitForCalls('checkForUpdate', calls.length + 1);
  assert.deepEqual(host.callsTo('checkForUpdate')[calls.length].args, ['manual', 'start']);
  await finish(o);
});

test('update results end in the right status; stale and silent show nothing', async () => {
  const cases = [
    { name: 'up to date', result: { ok: true, updateAvailable: false, message: '当前已是最新版本。' }, status: '当前已是最新版本。' },
    { name: 'up to date without message', result: { ok: true, updateAvailable: false }, status: '当前已是最新版本。' },
    { name: 'server error', result: { ok: false, error: '更新服务器暂时不可用，请稍后重试。' }, status: '更新服务器暂时不可用，请稍后重试。' },
    { name: 'time-out', result: { ok: false, error: '检查更新超时，请稍后重试。' }, status: '检查更新超时，请稍后重试。' },
    { name: 'error without text', result: { ok: false }, status: TEXT.updateFailed },
    { name: 'stale', result: { ok: false, pending: false, error: 'stale' }, status: TEXT.checking },
    { name: 'silent', result: { ok: false, error: 'silent' }, status: TEXT.checking },
    { name: 'offer without message', result: { ...OFFER, message: undefined }, status: '检测到新版本，请确认是否下载。', offer: true },
  ];
  for (const c of cases) {
    const o = await env.open();
    updateHost(o.host, c.result, 1);
    await o.page.click('#updateBtn');
    await o.host.waitForCalls('checkForUpdate', 3);
    await o.host.settle();
    assert.equal(await statusText(o.page), c.status, c.name);
    assert.equal(await isHidden(o.page, '#updateModal'), !c.offer, `${c.name}: dialog`);
    // The check is over either way: the button starts again.
    if (c.offer) await o.page.click('#updateModalNo');
    await o.page.click('#updateBtn');
    await o.host.waitForCalls('checkForUpdate', 4);
    assert.deepEqual(o.host.callsTo('checkForUpdate')[3].args, ['manual', 'start'], c.name);
    await finish(o);
  }
});

test('a start reply that is final is applied without polling', async () => {
  const cases = [
    { reply: { ok: false, error: '更新服务器暂时不可用，请稍后重试。' }, status: '更新服务器暂时不可用，请稍后重试。' },
    { reply: { ok: false, error: 'silent' }, status: TEXT.checking },
    { reply: { ok: true, updateAvailable: false }, status: '当前已是最新版本。' },
    { reply: null, status: TEXT.updateFailed },
  ];
  for (const c of cases) {
    const o = await env.open();
    o.host.on('checkForUpdate', () => c.reply);
    await o.page.click('#updateBtn');
    await o.host.waitForCalls('checkForUpdate', 1);
    await o.host.idle();
    assert.equal(await statusText(o.page), c.status);
    assert.equal(o.host.callsTo('checkForUpdate').length, 1, 'no poll');
    await finish(o);
  }
});

test('an offer opens the dialog; 是 opens the download and then the notice', async () => {
  const o = await env.open();
  const { page, host } = o;
  updateHost(host, OFFER);
  let download = { ok: false, error: '浏览器打不开' };
  host.on('openUpdateDownload', () => download);

  await page.click('#updateBtn');
  await waitForStatus(page, OFFER.message);
  assert.equal(await isHidden(page, '#updateModal'), false);
  assert.equal(await page.locator('#updateModal h3').textContent(), '发现新版本');
  assert.equal(await page.locator('#updateModalText').textContent(), OFFER_TEXT);

  // A refused opening keeps the dialog open.
  await page.click('#updateModalYes');
  const [first] = await host.waitForCalls('openUpdateDownload', 1);
  assert.deepEqual(first.args, [OFFER.downloadUrl, OFFER.siteUrl]);
  await waitForStatus(page, '浏览器打不开');
  assert.equal(await isHidden(page, '#updateModal'), false);

  download = { ok: true, downloadUrl: OFFER.downloadUrl, siteUrl: OFFER.siteUrl };
  await page.click('#updateModalYes');
  await waitForStatus(page, '已打开下载页面和官网。' + TEXT.notice);
  assert.equal(await isHidden(page, '#updateModal'), true);
  assert.equal(await isHidden(page, '#noticeModal'), false);
  assert.equal(await page.locator('#noticeModal h3').textContent(), '更新提示');
  assert.equal(await page.locator('#noticeModalText').textContent(), '已打开下载页面和官网。' + TEXT.notice);

  await page.click('#noticeModalOk');
  assert.equal(await isHidden(page, '#noticeModal'), true);
  await finish(o);
});

test('the offer dialog: unknown versions, 否, and failed openings', async () => {
  const o = await env.open();
  const { page, host } = o;
  updateHost(host, { ok: true, updateAvailable: true }, 0);
  host.on('openUpdateDownload', () => ({ ok: false }));
  await page.click('#updateBtn');
  await waitForStatus(page, '检测到新版本，请确认是否下载。');
  assert.equal(await page.locator('#updateModalText').textContent(), '当前版本：未知；官网版本：未知。是否现在下载新版本安装程序？');

  // Without addresses the page sends empty texts.
  await page.click('#updateModalYes');
  const [call] = await host.waitForCalls('openUpdateDownload', 1);
  assert.deepEqual(call.args, ['', '']);
  await waitForStatus(page, '无法打开默认浏览器，请手动访问下载地址和官网。');
  assert.equal(await isHidden(page, '#updateModal'), false);

  await page.click('#updateModalNo');
  assert.equal(await isHidden(page, '#updateModal'), true);
  assert.equal(await isHidden(page, '#noticeModal'), true);
  await finish(o);
});
