// The real program's window from the keyboard alone, with real key presses
// (xdotool, through the X server, GTK and WebKit): type, Enter, ↓, Enter
// opens a result; Space and Ctrl+Enter run a blue one; the card menu
// (Shift+F10) shows a result in a stand-in file manager on the private
// session bus and copies its path to the clipboard (also of a name that is
// no UTF-8: its text and the file); Esc goes back, clears
// and hides the window to the tray. Recorder applications stand in for the
// desktop's defaults (tests/support/recorder_world.sh).
// Runs inside tests/window/run.sh.
// Usage: run.sh window_keys.mjs PROGRAM FAKE_WATCHER FAKE_FILE_MANAGER
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, fail, finish, grab, isMapped, logLines, out, newRecorderRecords, readRecorderLog, recorderWorld, scratch,
  sleep, waitFor, windows, xdo,
} from '../window/harness.mjs';

const [program, watcherBin, fileManagerBin] = process.argv.slice(2);

const world = recorderWorld(`${scratch}/world`);
const desktop = `${scratch}/users/alice/Desktop`;
mkdirSync(desktop, { recursive: true });
const notes = `${desktop}/zebra notes.txt`;
writeFileSync(notes, 'notes\n');
// A name whose bytes FF FE are no UTF-8: the card shows them as U+FFFD.
const badName = Buffer.concat([Buffer.from('quagga bad'), Buffer.from([0xff, 0xfe]), Buffer.from('utf8.txt')]);
writeFileSync(Buffer.concat([Buffer.from(`${desktop}/`), badName]), 'bad\n');
writeFileSync(`${desktop}/zebra-tool.sh`, `#!/bin/sh\nexec '${world.recorder}' script-tool\n`);
chmodSync(`${desktop}/zebra-tool.sh`, 0o755);
const env = { TARVVOVAD_USERS_ROOT: `${scratch}/users`, ...world.env };

const records = () => readRecorderLog(world.log);
const newRecords = (before, count) => newRecorderRecords(world.log, before, count);

// Real key presses into the active window (xdotool key names).
async function keys(...names) {
  for (const k of names) {
    xdo('key', '--clearmodifiers', k);
    await sleep(120);
  }
}

// The stand-in file manager on the session bus of run.sh; ends when its
// standard input closes.
async function startFileManager(log) {
  const proc = spawn(fileManagerBin, [log], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout });
  await new Promise((resolve, reject) => {
    lines.once('line', (l) => (l === 'ready' ? resolve() : reject(new Error(`file manager said: ${l}`))));
    proc.once('exit', () => reject(new Error('the file manager ended')));
  });
  return { stop: () => { proc.stdin.end(); proc.kill(); } };
}

const fmLog = `${scratch}/file-manager.log`;
let fm = null;
let prog = null;
const watcher = await TrayWatcher.start(watcherBin);
try {
  execFileSync('xclip', ['-version'], { stdio: 'ignore' });  // scripts/deps.sh test installs it
  fm = await startFileManager(fmLog);
  prog = await Driven.launch(program, ['--automation'], { env });
  await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
  const windowId = await waitFor('the program window', () => windows('^tarvvovad$')[0]);
  await waitFor('the tray item', () => watcher.registered);
  xdo('windowactivate', '--sync', windowId);
  await sleep(500);

  const page = (expr) => prog.exec(`done(${expr})`);
  const active = () => page(`(() => { const el = document.activeElement;
    const i = Array.from(document.querySelectorAll('#cards .card')).indexOf(el);
    return i >= 0 ? 'card ' + el.querySelector('.file-name').textContent : el.id; })()`);
  const status = () => page("document.getElementById('statusText').textContent");
  const cardCount = () => page("document.querySelectorAll('#cards .card').length");

  await check('type, Enter, ↓, Enter: the result opens in its default application', async () => {
    assert.equal(await active(), 'searchInput');
    xdo('type', '--delay', '60', 'zebra notes');
    await keys('Return');
    await waitFor('one card', async () => (await cardCount()) === 1, 60000);
    await keys('Down');
    assert.equal(await active(), 'card zebra notes.txt');
    const ring = await page("getComputedStyle(document.activeElement).outlineStyle + ' ' + getComputedStyle(document.activeElement).outlineWidth");
    assert.equal(ring, 'solid 3px', 'the card shows its focus ring');
    const before = records().length;
    await keys('Return');
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'text');
    assert.deepEqual(r.args, [notes]);
    await waitFor('the status', async () => (await status()) === '已触发打开: zebra notes.txt');
  });

  await check('Shift+F10, ↓, Enter: the file manager shows the file by its URI', async () => {
    await keys('shift+F10');
    await waitFor('the card menu', async () => page("!document.getElementById('cardMenu').classList.contains('hidden')"));
    assert.equal(await page('document.activeElement.textContent'), '打开');
    await sleep(300);
    grab(`${out}/keys-menu-window.png`, windowId);
    await keys('Down', 'Return');
    const [line] = await waitFor('a call of the file manager', () => (logLines(fmLog).length ? logLines(fmLog) : null));
    assert.equal(line, `ShowItems\t\tfile://${encodeURI(notes)}`);
    await waitFor('the status', async () => (await status()) === '已触发打开所在文件夹: zebra notes.txt');
    assert.equal(await active(), 'card zebra notes.txt', 'the focus is back on the card');
    assert.ok(!records().some((r) => r.app === 'folder'), 'the folder did not open on its own as well');
  });

  await check('复制路径 puts the full plain path on the clipboard', async () => {
    await keys('shift+F10', 'Up', 'Return');
    await waitFor('the status', async () => (await status()) === '已复制路径: zebra notes.txt');
    const pasted = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 10000 });
    assert.equal(pasted, notes);
  });

  await check('复制路径 of a name that is no UTF-8: the text as the card reads it, the file by its exact bytes', async () => {
    await keys('Escape', 'ctrl+a');
    xdo('type', '--delay', '60', 'quagga');
    await keys('Return');
    await waitFor('one card', async () => (await cardCount()) === 1, 60000);
    await keys('Down');
    const readable = `${desktop}/quagga bad\uFFFD\uFFFDutf8.txt`;
    assert.equal(await page("document.querySelector('#cards .card .file-path').title"), readable);
    await keys('shift+F10', 'Up', 'Return');
    await waitFor('the status', async () => (await status()) === '已复制路径: quagga bad\uFFFD\uFFFDutf8.txt');
    const paste = (target) => execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', target], { timeout: 10000 });
    assert.equal(paste('UTF8_STRING').toString('utf8'), readable);
    const uri = `file://${encodeURI(desktop)}/quagga%20bad%FF%FEutf8.txt`;
    assert.equal(paste('text/uri-list').toString('latin1'), `${uri}\r\n`);
    assert.equal(paste('x-special/gnome-copied-files').toString('latin1'), `copy\n${uri}`);
  });

  await check('Space selects a blue card and Ctrl+Enter runs it', async () => {
    await keys('Escape', 'ctrl+a');
    xdo('type', '--delay', '60', 'zebra');
    await keys('Return');
    await waitFor('two cards', async () => (await cardCount()) === 2, 60000);
    await keys('Down');
    if ((await active()) !== 'card zebra-tool.sh') await keys('Right');
    assert.equal(await active(), 'card zebra-tool.sh');
    await keys('space');
    assert.equal(await page("document.getElementById('runSelectedBtn').textContent"), '一键运行已选蓝色文件 (1)');
    await sleep(300);
    grab(`${out}/keys-focus-window.png`, windowId);
    const before = records().length;
    await keys('ctrl+Return');
    const [r] = await newRecords(before, 1);
    assert.equal(r.app, 'script-tool');
    assert.equal(r.cwd, desktop);
  });

  await check('Esc goes back to the search box, clears it, then hides the window to the tray', async () => {
    await keys('Escape');
    assert.equal(await active(), 'searchInput');
    assert.equal(await page("document.getElementById('searchInput').value"), 'zebra');
    await keys('Escape');
    assert.equal(await page("document.getElementById('searchInput').value"), '');
    assert.equal(await cardCount(), 0);
    assert.ok(isMapped(windowId));
    await keys('Escape');
    await waitFor('the window to hide', () => !isMapped(windowId));
  });
} catch (e) {
  fail('set-up', e);
} finally {
  await prog?.close();
  fm?.stop();
  watcher.stop();
}

finish();
