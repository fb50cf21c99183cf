// The real program's life in a desktop session: one program per session (a
// second start raises the first, and hands over without loading the
// window's libraries; --toggle hides and shows, and starts the
// program when none runs; the search box has the focus after a toggle),
// Alt+F4 ends it with status 0 leaving no process behind, --quit ends it
// (and starts nothing when none runs), --toggle brings a covered window
// forward, SIGINT during a system search leaves
// no helper, and the installed desktop entry starts the installed program. Runs inside tests/window/run.sh.
// Usage: run.sh window_session.mjs PROGRAM FAKE_WATCHER BUILD_DIR
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readlinkSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  Driven, TrayWatcher, check, descendants, exeOf, fail, finish, gone, isMapped, scratch, sleep,
  startProgram, waitExit, waitFor, windowPid, windows, closeByWindowManager, xdo,
} from '../window/harness.mjs';

const [program, watcherBin, buildDir] = process.argv.slice(2);

const usersRoot = `${scratch}/users`;
mkdirSync(`${usersRoot}/alice/Desktop`, { recursive: true });
const env = { TARVVOVAD_USERS_ROOT: usersRoot };
const programWindows = (visible = true) => windows('^tarvvovad$', { visible });

// Tray items on the session bus (one per program showing an icon).
function trayItems() {
  const names = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/',
    '--method', 'org.freedesktop.DBus.ListNames'], { encoding: 'utf8' });
  return names.match(/org\.kde\.StatusNotifierItem-\d+-\d+/g) || [];
}

// The search box's part of the window, as pixels (to see typed text arrive
// without remote control of the page).
function searchBoxPixels(id) {
  return execFileSync('import', ['-window', id, '-crop', '900x40+20+60', '+repage', 'rgb:-']);
}

async function startWindow(args = []) {
  const handle = startProgram(program, args, { env });
  const id = await waitFor('the program window', () => programWindows().find((w) => windowPid(w) === handle.pid), 60000);
  return { handle, id };
}

const watcher = await TrayWatcher.start(watcherBin);
let first = null;
try {
  first = await startWindow();

  await check('a second start shows the running window and ends with 0: one window, one tray icon', async () => {
    await waitFor('the tray icon', () => trayItems().length === 1);
    // Out of sight first: the second start must bring it back.
    xdo('windowminimize', first.id);
    await waitFor('the window to be minimised', () => !isMapped(first.id));
    const second = startProgram(program, [], { env });
    assert.deepEqual(await waitExit(second), { code: 0, signal: null });
    await waitFor('the window to come back', () => isMapped(first.id));
    assert.equal(programWindows().length, 1, 'one window');
    assert.equal(trayItems().length, 1, 'one tray icon');
  });

  await check('a start handed to the running program loads none of the window\'s libraries', async () => {
    const log = `${scratch}/handover-ld`;
    const again = startProgram(program, [], { env: { ...env, LD_DEBUG: 'libs', LD_DEBUG_OUTPUT: log } });
    assert.deepEqual(await waitExit(again), { code: 0, signal: null });
    const inits = readFileSync(`${log}.${again.pid}`, 'utf8').split('\n').filter((l) => l.includes('calling init:'));
    assert.ok(inits.some((l) => /libgio-2\.0/.test(l)), `it asked over the session bus: ${inits.join('\n')}`);
    const gui = inits.filter((l) => /libgtk-3|libgdk-3|libwebkit2gtk|libjavascriptcoregtk|libdbusmenu/.test(l));
    assert.deepEqual(gui, []);
    assert.equal(programWindows().length, 1, 'one window');
  });

  await check('--toggle hides the shown window and shows the hidden one, with the focus in the search box', async () => {
    const hide = startProgram(program, ['--toggle'], { env });
    assert.deepEqual(await waitExit(hide), { code: 0, signal: null });
    await waitFor('the window to hide', () => !isMapped(first.id));
    const show = startProgram(program, ['--toggle'], { env });
    assert.deepEqual(await waitExit(show), { code: 0, signal: null });
    await waitFor('the window to come back', () => isMapped(first.id));
    await sleep(800);  // the frame after showing reaches the X server
    const before = searchBoxPixels(first.id);
    // Typed at once, without a click: the keys go where the focus is.
    xdo('type', '--delay', '50', 'typed-after-toggle');
    await waitFor('the typed text in the search box', () => !searchBoxPixels(first.id).equals(before), 5000);
  });

  await check('--toggle brings a window covered by another to the front, and hides it once it is in front', async () => {
    const active = () => xdo('getactivewindow').trim();
    await waitFor('the program window in front', () => active() === first.id);
    const cover = startProgram('xmessage', ['-geometry', '1400x1000+0+0', '-title', 'tarv-cover', 'a window on top'], { env });
    try {
      const coverId = await waitFor('the covering window', () => windows('^tarv-cover$')[0]);
      xdo('windowactivate', '--sync', coverId);
      await waitFor('the covering window in front', () => active() === coverId);
      assert.ok(isMapped(first.id), 'the program window is still shown, behind');
      const forward = startProgram(program, ['--toggle'], { env });
      assert.deepEqual(await waitExit(forward), { code: 0, signal: null });
      await waitFor('the program window in front again', () => active() === first.id);
      assert.ok(isMapped(first.id), 'shown, not hidden');
      const hide = startProgram(program, ['--toggle'], { env });
      assert.deepEqual(await waitExit(hide), { code: 0, signal: null });
      await waitFor('the window to hide', () => !isMapped(first.id));
      const show = startProgram(program, ['--toggle'], { env });
      assert.deepEqual(await waitExit(show), { code: 0, signal: null });
      await waitFor('the window to come back in front', () => isMapped(first.id) && active() === first.id);
    } finally {
      cover.stop();
    }
  });

  await check('Alt+F4 ends the program with 0, and no process of it remains', async () => {
    const family = descendants(first.handle.pid);
    assert.ok(family.some((p) => /WebKitWebProcess/.test(exeOf(p) || '')), 'the web process is there to begin with');
    await closeByWindowManager(first.id);
    assert.deepEqual(await waitExit(first.handle), { code: 0, signal: null });
    await waitFor('every process of it to end', () => family.every(gone), 10000);
    await waitFor('the tray icon to go', () => trayItems().length === 0);
    first = null;
  });

  await check('--toggle with no program running starts it, shown', async () => {
    const started = startProgram(program, ['--toggle'], { env });
    const id = await waitFor('a window', () => programWindows().find((w) => windowPid(w) === started.pid), 60000);
    assert.ok(isMapped(id));
    await closeByWindowManager(id);
    assert.deepEqual(await waitExit(started), { code: 0, signal: null });
  });

  await check('--quit ends the running program as the tray menu does, and starts nothing when none runs', async () => {
    const none = startProgram(program, ['--quit'], { env });
    assert.deepEqual(await waitExit(none), { code: 0, signal: null });
    assert.equal(programWindows(false).length, 0, 'no window');
    const running = await startWindow();
    await waitFor('the tray icon', () => trayItems().length === 1);
    const quit = startProgram(program, ['--quit'], { env });
    assert.deepEqual(await waitExit(quit), { code: 0, signal: null });
    assert.deepEqual(await waitExit(running.handle), { code: 0, signal: null });
    await waitFor('the tray icon to go', () => trayItems().length === 0);
  });

  await check('SIGINT during a system search leaves no search helper behind', async () => {
    // The helper waits before it walks, so the search is still running
    // when it is looked for, however fast this machine walks the disk.
    const prog = await Driven.launch(program, ['--automation'], { env: { ...env, TARVVOVAD_HELPER_PAUSE_MS: '60000' } });
    try {
      await waitFor('the page', async () => (await prog.exec("done(!!window.TarvGUI)")) === true);
      await prog.exec("window.TarvGUI.call('searchFiles', 'no-such-name-anywhere', 'system', 0, 200, 7).then(done)");
      const helper = await waitFor('the system search helper', () => descendants(prog.pid).find((p) => {
        try {
          return readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').slice(1, 3).join(' ') === 'search system';
        } catch { return false; }
      }));
      process.kill(prog.pid, 'SIGINT');
      await waitFor('the program to end', () => gone(prog.pid), 10000);
      await sleep(1000);
      assert.ok(gone(helper), `the helper ${helper} outlived the program`);
    } finally {
      await prog.close();
    }
  });

  await check('the installed desktop entry starts the installed program', async () => {
    const prefix = `${scratch}/prefix`;
    execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'ignore' });
    const appId = /^TARV_APP_ID:STRING=(.*)$/m.exec(readFileSync(`${buildDir}/CMakeCache.txt`, 'utf8'))[1];
    const entry = `${prefix}/share/applications/${appId}.desktop`;
    execFileSync('gio', ['launch', entry], {
      env: { ...process.env, ...env, PATH: `${prefix}/bin:${process.env.PATH}`, XDG_DATA_DIRS: `${prefix}/share:/usr/share` },
      stdio: 'ignore',
    });
    const id = await waitFor('its window', () => programWindows()[0], 60000);
    const pid = windowPid(id);
    // The installed command line became the installed window program.
    assert.equal(readlinkSync(`/proc/${pid}/exe`), `${prefix}/libexec/tarvvovad/tarvvovad-window`);
    assert.equal(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0], 'tarvvovad');
    await closeByWindowManager(id);
    await waitFor('it to end', () => gone(pid), 10000);
  });
} catch (e) {
  fail('set-up', e);
} finally {
  if (first) first.handle.stop();
  watcher.stop();
}

finish();
