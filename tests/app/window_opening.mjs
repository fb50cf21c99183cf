// The real program's window opens what it found and checks for updates,
// end to end: recorder applications stand in for the desktop's default
// applications and the web browser (tests/support/recorder_world.sh), a
// small HTTP server on this machine stands in for the update server.
// Runs inside tests/window/run.sh.
// Usage: run.sh window_opening.mjs PROGRAM FAKE_WATCHER
import { chmodSync, mkdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, commOf, descendants, fail, finish, grab, out, newRecorderRecords, readRecorderLog, recorderWorld,
  scratch, sleep, waitFor, windows,
} from '../window/harness.mjs';

const [program, watcherBin] = process.argv.slice(2);

const world = recorderWorld(`${scratch}/world`);
const usersRoot = `${scratch}/users`;
const desktop = `${usersRoot}/alice/Desktop`;
mkdirSync(desktop, { recursive: true });
writeFileSync(`${desktop}/zebra notes.txt`, 'notes\n');
// A program: records its own start, its working folder and the variables
// the program sets for its web view only.
writeFileSync(`${desktop}/zebra-tool.sh`, `#!/bin/sh\nexec '${world.recorder}' script-tool ` +
  '"${GLIBC_TUNABLES-unset}" "${WEBKIT_DISABLE_DMABUF_RENDERER-unset}" "${JSC_useJIT-unset}"\n');
chmodSync(`${desktop}/zebra-tool.sh`, 0o755);
// An executable text file with a first line for its interpreter: a pink
// card, whose 打开 must open it, never run it.
const pinkMark = `${scratch}/pink-card-ran`;
writeFileSync(`${desktop}/zebra exec.txt`, `#!/bin/sh\ntouch '${pinkMark}'\nexec '${world.recorder}' pink-ran\n`);
chmodSync(`${desktop}/zebra exec.txt`, 0o755);
// A trusted launcher (executable, owned by the user running the tests).
writeFileSync(`${desktop}/zebra-app.desktop`,
  `[Desktop Entry]\nType=Application\nName=Zebra App\nExec=${world.recorder} launcher-app\n`);
chmodSync(`${desktop}/zebra-app.desktop`, 0o755);
// A file that goes after the search, and a script whose interpreter is missing.
writeFileSync(`${desktop}/zebra gone.txt`, 'soon gone\n');
writeFileSync(`${desktop}/zebra-broken.sh`, '#!/no/such/interpreter\necho never\n');
chmodSync(`${desktop}/zebra-broken.sh`, 0o755);

// The update server: the info document at the base address, version.txt
// beside it. `published` is what it offers.
const CONTACT = 'https://tarvvovad.example.org/contact';
let published = '20990101120000';
const requests = [];
const server = http.createServer((req, res) => {
  requests.push(req.url);
  const base = `http://127.0.0.1:${server.address().port}/`;
  if (req.url.startsWith('/?t=')) {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ version: published, download_url: `${base}downloads/tarvvovad_new_amd64.deb` }));
  } else {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const site = `http://127.0.0.1:${server.address().port}/`;

// The user's own malloc tunable (glibc's default value, so harmless).
const userTunables = 'glibc.malloc.tcache_count=7';
const env = { TARVVOVAD_USERS_ROOT: usersRoot, TARVVOVAD_SITE_URL: site, GLIBC_TUNABLES: userTunables, ...world.env };
delete process.env.WEBKIT_DISABLE_DMABUF_RENDERER;
delete process.env.JSC_useJIT;
const records = () => readRecorderLog(world.log);
const newRecords = (before, count) => newRecorderRecords(world.log, before, count);

async function cards(prog) {
  return prog.exec(`done(Array.from(document.querySelectorAll('#cards .card')).map((c, i) => ({
    i, cls: c.className, name: c.querySelector('.file-name').textContent,
    label: c.querySelector('.icon-box').textContent,
    action: c.querySelector('.action-row button').textContent })))`);
}

// Clicks the element the page script finds with `find` (a function body
// returning an element).
async function clickIn(prog, find) {
  await prog.exec(`const el = (() => { ${find} })(); el.scrollIntoView(); done(true)`);
  const handle = await prog.wd('POST', `/session/${prog.session}/execute/sync`, {
    script: `return (() => { ${find} })();`, args: [],
  });
  await prog.click(Object.values(handle)[0]);
}
const cardButton = (name, selector) =>
  `return Array.from(document.querySelectorAll('#cards .card'))
     .find((c) => c.querySelector('.file-name').textContent === ${JSON.stringify(name)})
     .querySelector(${JSON.stringify(selector)});`;
const byId = (id) => `return document.getElementById(${JSON.stringify(id)});`;
const status = (prog) => prog.exec("done(document.getElementById('statusText').textContent)");

const watcher = await TrayWatcher.start(watcherBin);
let prog = null;
try {
  prog = await Driven.launch(program, ['--automation'], { env });
  await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);

  await check('the search shows the Linux launcher and program as blue cards', async () => {
    const input = await prog.element('#searchInput');
    await prog.sendKeys(input, 'zebra\uE007');
    const shown = await waitFor('six cards', async () => {
      const c = await cards(prog);
      return c.length === 6 ? c : null;
    }, 60000);
    const byName = Object.fromEntries(shown.map((c) => [c.name, c]));
    assert.match(byName['zebra-app.desktop'].cls, /\bblue\b/);
    assert.equal(byName['zebra-app.desktop'].label, '快捷方式');
    assert.match(byName['zebra-tool.sh'].cls, /\bblue\b/);
    assert.equal(byName['zebra-tool.sh'].label, '脚本');
    assert.match(byName['zebra notes.txt'].cls, /\bpink\b/);
    assert.equal(byName['zebra notes.txt'].action, '打开');
    assert.match(byName['zebra exec.txt'].cls, /\bpink\b/);
    assert.equal(byName['zebra exec.txt'].action, '打开');
    await sleep(500);  // lets the last frame reach the X server
    grab(`${out}/opening-cards.png`, windows('^tarvvovad$')[0]);
  });

  await check('the web process starts with fixed heap thresholds (the user\'s tunables after them) and compiles no script', async () => {
    const web = descendants(prog.pid).find((p) => commOf(p).startsWith('WebKitWebProces'));
    assert.ok(web, 'a web process runs');
    // glibc ends each tunable it has read with a NUL in the process's own
    // copy of its environment, so the variable is read as it lies there.
    const environ = readFileSync(`/proc/${web}/environ`, 'latin1');
    assert.match(environ, new RegExp('(^|\\0)GLIBC_TUNABLES=glibc\\.malloc\\.mmap_threshold=\\d+[:\\0]' +
      `glibc\\.malloc\\.trim_threshold=\\d+[:\\0]${userTunables.replaceAll('.', '\\.')}\\0`));
    const vars = environ.split('\0');
    assert.ok(vars.includes('WEBKIT_DISABLE_DMABUF_RENDERER=1'));
    assert.ok(vars.includes('JSC_useJIT=0'));
  });

  await check('打开 on a pink card opens the file in its default application', async () => {
    const before = records().length;
    await clickIn(prog, cardButton('zebra notes.txt', '.action-row button'));
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'text');
    assert.deepEqual(r.args, [`${desktop}/zebra notes.txt`]);
    assert.deepEqual(r.fds, [0, 1, 2], 'the application inherits nothing of ours');
  });

  await check('打开 on an executable pink card opens it in its application and never runs it', async () => {
    const before = records().length;
    await clickIn(prog, cardButton('zebra exec.txt', '.action-row button'));
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'text');
    assert.deepEqual(r.args, [`${desktop}/zebra exec.txt`]);
    await sleep(500);
    assert.throws(() => readFileSync(pinkMark), /ENOENT/, 'the pink card\'s file ran');
  });

  await check('运行 on a blue card runs it in its own folder', async () => {
    const before = records().length;
    await clickIn(prog, cardButton('zebra-tool.sh', '.action-row button'));
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'script-tool');
    assert.equal(r.cwd, desktop);
  });

  await check('two blue cards selected run together, in the order they were selected', async () => {
    const before = records().length;
    // The launcher first, then the script, whatever the cards' order.
    await clickIn(prog, cardButton('zebra-app.desktop', 'input.select-box'));
    await clickIn(prog, cardButton('zebra-tool.sh', 'input.select-box'));
    const label = await prog.exec("done(document.getElementById('runSelectedBtn').textContent)");
    assert.equal(label, '一键运行已选蓝色文件 (2)');
    await clickIn(prog, byId('runSelectedBtn'));
    const got = await newRecords(before, 2);
    assert.deepEqual(got.map((r) => r.app), ['launcher-app', 'script-tool']);
    assert.equal(got[1].cwd, desktop, 'a program runs in its own folder');
    assert.deepEqual(got[1].args, [userTunables, 'unset', 'unset'], 'a program gets the user\'s environment, not the web view\'s');
    assert.equal(await status(prog), '已触发运行 2 个文件。');
  });

  await check('打开 on a file deleted after the search says it failed, for which file and why', async () => {
    const before = records().length;
    rmSync(`${desktop}/zebra gone.txt`);
    await clickIn(prog, cardButton('zebra gone.txt', '.action-row button'));
    const said = await waitFor('the failure on the status line', async () => {
      const text = await status(prog);
      return text.startsWith('打开失败: zebra gone.txt（') ? text : null;
    }, 5000);
    assert.equal(said, '打开失败: zebra gone.txt（文件不存在）');
    await sleep(500);
    assert.deepEqual(records().slice(before), [], 'nothing was opened');
    grab(`${out}/opening-failed.png`, windows('^tarvvovad$')[0]);
  });

  await check('a run of two where one cannot start names the one that did not, and why', async () => {
    const before = records().length;
    // The launcher stays selected from the run before; the script gives
    // its place to the broken one.
    await clickIn(prog, cardButton('zebra-tool.sh', 'input.select-box'));
    await clickIn(prog, cardButton('zebra-broken.sh', 'input.select-box'));
    assert.equal(await prog.exec("done(document.getElementById('runSelectedBtn').textContent)"), '一键运行已选蓝色文件 (2)');
    await clickIn(prog, byId('runSelectedBtn'));
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'launcher-app');
    const said = await waitFor('the run\'s outcome on the status line', async () => {
      const text = await status(prog);
      return text.startsWith('已运行 1 个文件，1 个未能运行: zebra-broken.sh（') ? text : null;
    }, 5000);
    assert.equal(said, '已运行 1 个文件，1 个未能运行: zebra-broken.sh（找不到脚本的解释器：/no/such/interpreter）');
  });

  await check('联系作者 in the about box opens the contact page in the browser', async () => {
    const before = records().length;
    await clickIn(prog, byId('aboutBtn'));
    await clickIn(prog, byId('contactBtn'));
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'browser');
    assert.deepEqual(r.args, [CONTACT]);
    await clickIn(prog, byId('aboutCloseBtn'));
  });

  // Calls no page of ours makes: a text where the list belongs, relative
  // paths (a program named e waits in the program's working folder), no
  // text at all, an address the program does not open. Each is refused
  // with its reason, and nothing starts.
  await check('the bridge refuses shapes it does not take, and nothing runs', async () => {
    const relative = `${readlinkSync(`/proc/${prog.pid}/cwd`)}/e`;
    writeFileSync(relative, `#!/bin/sh\nexec '${world.recorder}' relative-e\n`);
    chmodSync(relative, 0o755);
    try {
      const notList = '参数无效：应为路径列表。';
      const notText = '路径无效：应为一段文字。';
      const notAbsolute = '路径无效：必须是完整路径（绝对路径）。';
      const cases = [
        ["'runSelected', '/e'", { ok: false, count: 0, error: notList }],
        ["'runSelected', '/bin/true'", { ok: false, count: 0, error: notList }],
        ["'runSelected', 5", { ok: false, count: 0, error: notList }],
        ["'runSelected', [['/e']]", { ok: false, count: 0, error: notText }],
        ["'runSelected', ['/tmp', 'e']", { ok: false, count: 0, error: notAbsolute }],
        ["'openFile', 'e'", { ok: false, error: notAbsolute }],
        ["'openFile', '.%2Fe'", { ok: false, error: notAbsolute }],
        ["'openFile', {path: '/'}", { ok: false, error: notText }],
        ["'openFile', 7", { ok: false, error: notText }],
        ["'showInFolder', 'e'", { ok: false, error: notAbsolute }],
        ["'copyPath', ['/e']", { ok: false, error: notText }],
        ["'openUpdateDownload', 'file:///etc/passwd', ''", { ok: false, error: '地址无效：只能打开 http 或 https 网页地址。' }],
      ];
      const before = records().length;
      for (const [args, reply] of cases) {
        assert.deepEqual(await prog.exec(`TarvGUI.call(${args}).then(done)`), reply, args);
      }
      await sleep(1500);
      assert.deepEqual(records().slice(before), []);
    } finally {
      rmSync(relative, { force: true });
    }
  });

  await check('检查更新 offers a newer version; confirming opens the download, then the site', async () => {
    const before = records().length;
    const asked = requests.length;
    await clickIn(prog, byId('updateBtn'));
    await waitFor('the update dialog', async () =>
      prog.exec("done(!document.getElementById('updateModal').classList.contains('hidden'))"));
    const text = await prog.exec("done(document.getElementById('updateModalText').textContent)");
    assert.equal(text, '当前版本：20260228182313；官网版本：20990101120000。是否现在下载新版本安装程序？');
    assert.match(requests[asked], /^\/\?t=\d+$/, 'the info request carries a time stamp');
    await clickIn(prog, byId('updateModalYes'));
    const got = await newRecords(before, 2);
    assert.deepEqual(got.map((r) => [r.app, ...r.args]),
      [['browser', `${site}downloads/tarvvovad_new_amd64.deb`], ['browser', site]]);
  });

  await check('with the program\'s own version published, 检查更新 says it is up to date', async () => {
    published = '20260228182313';
    // The notice dialog of the earlier offer may still be open.
    await prog.exec("document.getElementById('noticeModal').classList.add('hidden'); done(true)");
    await clickIn(prog, byId('updateBtn'));
    await waitFor('the up-to-date notice', async () => (await status(prog)) === '当前已是最新版本。');
  });
} catch (e) {
  fail('set-up', e);
} finally {
  await prog?.close();
  watcher.stop();
  server.close();
}

finish();
