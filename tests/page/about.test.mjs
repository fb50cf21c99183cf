// The about box's line on the index: each state in words, a build's count
// moving while the box is open, and no more asking once it is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finish, until, useBrowser } from './harness.mjs';

const env = useBrowser();

async function indexLine(page) {
  return page.locator('#aboutIndex').textContent();
}

test('the about box names the index state in words', async () => {
  const updated = Math.floor(new Date(2026, 11, 31, 9, 5).getTime() / 1000);
  const cases = [
    [{ state: 'building', filesSoFar: 1234 }, '索引：正在建立，已计入 1,234 个文件。'],
    [{ state: 'ready', files: 1000005, folders: 99559, updated }, '索引：已就绪，共 1,000,005 个文件，最后更新于 2026-12-31 09:05。整个系统的搜索由索引回答。'],
    [{ state: 'loading' }, '索引：正在载入保存的索引。'],
    [{ state: 'unavailable', why: '已由 TARVVOVAD_INDEX=off 关闭。' }, '索引：不可用。已由 TARVVOVAD_INDEX=off 关闭。'],
    [{ state: 'unavailable' }, '索引：不可用。原因不明。'],
  ];
  const o = await env.open();
  for (const [reply, words] of cases) {
    o.host.on('indexStatus', () => JSON.stringify(reply));
    await o.page.click('#aboutBtn');
    await until(async () => (await indexLine(o.page)) === words, async () => `${await indexLine(o.page)} for ${JSON.stringify(reply)}`);
    await o.page.click('#aboutCloseBtn');
  }
  await finish(o);
});

test('a build counts up while the box is open, and the asking stops when it closes', async () => {
  const o = await env.open();
  let files = 0;
  o.host.on('indexStatus', () => JSON.stringify({ state: 'building', filesSoFar: (files += 500) }));
  await o.page.click('#aboutBtn');
  await until(async () => (await indexLine(o.page)) === '索引：正在建立，已计入 1,000 个文件。', async () => indexLine(o.page), 10000);
  await o.page.click('#aboutCloseBtn');
  // Idle: no timer of the page is left that would ask again.
  await o.host.idle();
  const asked = o.host.callsTo('indexStatus').length;
  await o.page.click('#themeBtn');
  await o.host.idle();
  assert.equal(o.host.callsTo('indexStatus').length, asked, 'no asking with the box closed');
  await finish(o);
});
