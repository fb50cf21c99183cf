// Shared set-up for the page tests: a local server for the joined page,
// headless Chromium, the real bridge script, and a scripted host that
// answers bridge calls with the same reply script the GUI host runs.
import { chromium } from 'playwright-core';
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
// The page as the build joins it (page/index.html with its styles and
// script); run.sh joins it when no build names one.
export const PAGE_FILE = process.env.TARV_PAGE_FILE;
assert.ok(PAGE_FILE, 'TARV_PAGE_FILE names the joined page (run the tests with run.sh)');
export const PLATFORM_FILES = {
  linux: path.join(ROOT, 'page', 'platform-linux.json'),
  windows: path.join(ROOT, 'page', 'platform-windows.json'),
};

// The page as each build embeds it: the platform element filled in with
// that platform's document (its runnable kinds, and on Linux its words).
export function platformPage(platform) {
  const empty = '<script id="tarvPlatform" type="application/json">{}</script>';
  const page = fs.readFileSync(PAGE_FILE, 'utf8');
  assert.ok(page.includes(empty), 'the page has an empty platform element');
  const document = fs.readFileSync(PLATFORM_FILES[platform], 'utf8').trim();
  return page.replace(empty, () => `<script id="tarvPlatform" type="application/json">${document}</script>`);
}
export function linuxPage() {
  return platformPage('linux');
}
// The page as the program hands it over at start-up: the start-up element
// filled with `facts` (its build stamp and the desktop folders it searches),
// written as the program writes it ("<", ">" and "&" escaped, so that no
// text can end the element).
export function withStartup(page, facts) {
  const empty = '<script id="tarvStartup" type="application/json">{}</script>';
  assert.ok(page.includes(empty), 'the page has an empty start-up element');
  const json = (typeof facts === 'string' ? facts : JSON.stringify(facts))
    .replace(/[<>&]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  return page.replace(empty, () => `<script id="tarvStartup" type="application/json">${json}</script>`);
}
const BRIDGE_FILE = path.join(ROOT, 'gui', 'bridge.js');
export const WINDOW_ID = 1;

export const SHOT_DIR = process.env.TARV_PAGE_SHOT_DIR || path.join(os.tmpdir(), 'tarv-page-shots');

const CHROMIUM = process.env.TARV_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Texts the page shows by itself.
// Saves a screenshot of the page (1200 x 820) as SHOT_DIR/file and checks
// that a PNG of that size was written.
export async function savePageShot(page, file) {
  const target = path.join(SHOT_DIR, file);
  fs.rmSync(target, { force: true });
  await page.screenshot({ path: target });
  const png = fs.readFileSync(target);
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG', `${file} is a PNG`);
  assert.equal(png.readUInt32BE(16), 1200, `${file} width`);
  assert.equal(png.readUInt32BE(20), 820, `${file} height`);
}

export const TEXT = {
  idle: '请输入关键字后点击“搜索”或按 Enter。',
  typed: '按 Enter 或点击“搜索”开始。',
  searchingDesktop: '正在桌面搜索...',
  searchingSystem: '正在系统盘搜索，请稍候...',
  noDesktop: '桌面没有找到匹配文件。',
  noSystem: '系统盘里没有指定文件。',
  searchFailed: '搜索失败，请稍后重试。',
  moreHint: ' 可点击“更多”继续展示。',
  limited: ' 为保证稳定性已限制最大结果数。',
  more: '更多（再展示 200 个）',
  checking: '正在检查更新...',
  updateFailed: '检查更新失败。',
  notice: '请下载安装程序，关闭当前程序，运行安装程序。',
};

// Polls a condition until it holds. The deadline only stops a hung test;
// nothing here measures how fast the page is.
export async function until(check, describe, deadlineMs = 30000) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) {
      const detail = describe ? await describe() : '';
      assert.fail(`condition not reached${detail ? ': ' + detail : ''}`);
    }
    await new Promise((r) => setTimeout(r, 15));
  }
}

// Resolves once the page's running transitions and animations have ended.
export async function transitionsDone(page) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
}

// ---- local server ----------------------------------------------------------

export async function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/' || req.url === '/index.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(platformPage('windows'));
      return;
    }
    if (req.url === '/linux.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(linuxPage());
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// ---- scripted host ---------------------------------------------------------

// A handler returning HOLD leaves the call unanswered until host.reply().
export const HOLD = Symbol('hold');

// Stands in for the GUI host: reads "__call__:name:id:args" messages, keeps
// every call, and answers with the host's reply script text.
export class FakeHost {
  constructor(page) {
    this.page = page;
    this.calls = [];
    this.controls = [];
    this.handlers = {};
    this.failures = [];
    this.deliveries = [];
  }

  on(name, handler) {
    this.handlers[name] = handler;
  }

  callsTo(name) {
    return this.calls.filter((c) => c.name === name);
  }

  receive(message) {
    if (typeof message !== 'string' || !message.startsWith('__call__:')) {
      this.controls.push(message);
      return;
    }
    const rest = message.slice('__call__:'.length);
    const first = rest.indexOf(':');
    const second = rest.indexOf(':', first + 1);
    const call = {
      name: rest.slice(0, first),
      id: rest.slice(first + 1, second),
      args: JSON.parse(rest.slice(second + 1)),
      answered: false,
    };
    this.calls.push(call);
    const handler = this.handlers[call.name];
    const result = handler ? handler(call.args, call) : { error: 'Function not found: ' + call.name };
    if (result !== HOLD) this.reply(call, result);
  }

  // The reply is the JSON text of `value`, run as the host's reply script.
  reply(call, value) {
    assert.equal(call.answered, false, `call ${call.id} answered twice`);
    call.answered = true;
    const text = value === undefined ? 'null' : JSON.stringify(value);
    const script =
      "window.__tarvCallResults && window.__tarvCallResults['" + call.id +
      "'] && window.__tarvCallResults['" + call.id + "'](" + text + ');';
    const done = this.page.evaluate((s) => (0, eval)(s), script).catch((e) => {
      if (!this.page.isClosed()) this.failures.push(e);
    });
    this.deliveries.push(done);
    return done;
  }

  // Resolves once every reply sent so far has been run and the page has
  // finished the work its promises started (one task later).
  async settle() {
    await Promise.all(this.deliveries);
    await this.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  }

  // Resolves once the page has nothing left to do by itself: every reply
  // sent so far run, no timer of the page pending, and every message it
  // posted received here. A poll the page still meant to make would be a
  // pending timer or a message on its way, so a test that counts calls
  // after this sees every one of them.
  async idle() {
    let state = {};
    await until(async () => {
      const deliveries = this.deliveries.length;
      await this.settle();
      state = await this.page.evaluate(() => ({ timers: window.__pendingTimers(), posted: window.__postCount }));
      state.received = this.calls.length + this.controls.length;
      return deliveries === this.deliveries.length && state.timers === 0 && state.posted === state.received;
    }, () => `page not idle: ${JSON.stringify(state)}`);
  }

  async waitForCalls(name, count) {
    await until(
      () => this.callsTo(name).length >= count,
      () => `${this.callsTo(name).length} of ${count} calls to ${name}`,
    );
    return this.callsTo(name);
  }
}

// A searchFiles handler over a finished result, paging like the program.
export function pagedResult(encodedPaths, extra = {}) {
  return (args) => {
    const [, scope, offsetArg, limitArg] = args;
    const total = encodedPaths.length;
    const offset = Math.min(Number(offsetArg) || 0, total);
    const end = Math.min(offset + (Number(limitArg) || 200), total);
    return {
      ok: true,
      pending: false,
      items: encodedPaths.slice(offset, end).map((p) => ({ pathEncoded: p })),
      total,
      offset,
      nextOffset: end,
      hasMore: end < total,
      scope,
      ...extra,
    };
  };
}

export function pendingReply(args) {
  return { ok: true, pending: true, items: [], total: 0, offset: args[2], nextOffset: args[2], hasMore: false, scope: args[1] };
}

export function enc(p) {
  return encodeURIComponent(p);
}

// ---- page ------------------------------------------------------------------

const FAKE_WEBVIEW = `
  window.__posted = [];
  window.__postCount = 0;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (message) {
      window.__posted.push(message);
      window.__postCount++;
      window.__tarvHostPost(message);
    }
  };
  // The page's pending timers, so that a test can wait until the page has
  // nothing left to do (see FakeHost.idle) instead of sleeping.
  (function () {
    var pending = new Set();
    var set = window.setTimeout;
    var clear = window.clearTimeout;
    window.__pendingTimers = function () { return pending.size; };
    window.setTimeout = function (fn, ms) {
      var rest = Array.prototype.slice.call(arguments, 2);
      var id = set.call(window, function () {
        pending.delete(id);
        fn.apply(this, rest);
      }, ms);
      pending.add(id);
      return id;
    };
    window.clearTimeout = function (id) {
      pending.delete(id);
      clear.call(window, id);
    };
  })();
`;

// Opens the page in a fresh context (fresh storage) with the fake web view,
// the real bridge script (window id 1) and optional extra init scripts that
// run before the bridge; options.platform 'linux' opens the page as the
// Linux build embeds it, options.startup fills its start-up element (see
// withStartup).
export async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1200, height: 820 },
    colorScheme: options.colorScheme || 'light',
  });
  const page = await context.newPage();
  const host = new FakeHost(page);
  const dialogs = [];
  const errors = [];
  const requests = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => requests.push(r.url()));
  await page.exposeBinding('__tarvHostPost', (_source, message) => host.receive(message));
  await page.addInitScript(FAKE_WEBVIEW);
  for (const script of options.initScripts || []) await page.addInitScript(script);
  const bridge = fs.readFileSync(BRIDGE_FILE, 'utf8').replace('%d', String(WINDOW_ID));
  await page.addInitScript(bridge);
  const url = options.platform === 'linux' ? server.url + 'linux.html' : server.url;
  if (options.startup !== undefined) {
    const html = withStartup(platformPage(options.platform === 'linux' ? 'linux' : 'windows'), options.startup);
    await page.route(url, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: html }));
  }
  await page.goto(url);
  return { context, page, host, dialogs, errors, requests };
}

// Small readers used by every test file.
export async function statusText(page) {
  return page.locator('#statusText').textContent();
}

export async function isHidden(page, selector) {
  return page.locator(selector).evaluate((el) => el.classList.contains('hidden') || getComputedStyle(el).display === 'none');
}

// Cards as plain data; the passing `tap` pulse class is left out.
export async function cardSummaries(page) {
  return page.locator('#cards .card').evaluateAll((cards) =>
    cards.map((c) => ({
      classes: [...c.classList].filter((k) => k !== 'tap').join(' '),
      label: c.querySelector('.icon-box').textContent,
      hasCheckbox: !!c.querySelector('input.select-box[type=checkbox]'),
      checked: !!(c.querySelector('input.select-box') || {}).checked,
      name: c.querySelector('.file-name').textContent,
      path: c.querySelector('.file-path').textContent,
      tooltip: c.querySelector('.file-path').title,
      action: c.querySelector('.action-row button').textContent,
      actionClasses: c.querySelector('.action-row button').className,
    })),
  );
}

export async function search(page, text) {
  await page.fill('#searchInput', text);
  await page.press('#searchInput', 'Enter');
}

export async function waitForStatus(page, expected) {
  let last = '';
  await until(
    async () => (last = await statusText(page)) === expected,
    () => `status is ${JSON.stringify(last)}, want ${JSON.stringify(expected)}`,
  );
}

export async function waitForCardCount(page, count) {
  let last = 0;
  await until(
    async () => (last = await page.locator('#cards .card').count()) === count,
    () => `${last} cards, want ${count}`,
  );
}

// Per-file fixture: one browser and one server for the whole file.
export function useBrowser() {
  const env = { browser: null, server: null };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });
  env.open = (options) => openPage(env.browser, env.server, options);
  return env;
}

// Checks that the page raised no script error and that every reply could be
// delivered, then closes the page's context.
export async function finish(opened) {
  const errors = [...opened.errors];
  const failures = opened.host.failures.map(String);
  await opened.context.close();
  assert.deepEqual(errors, [], 'page script errors');
  assert.deepEqual(failures, [], 'reply delivery failures');
}
