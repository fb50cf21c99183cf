// Tray hosts that start after the program, end and restart: the icon
// registers whenever a host appears (also one that exports its watcher a
// little after taking the name), and a window hidden to the tray stays
// reachable while no host shows the icon. First with the stand-in watcher,
// then with a real tray host (gtk-sni-tray-standalone --watcher).
// Usage: node tray_hosts.mjs GUI_TEST_APP FAKE_WATCHER OUT_DIR (inside run.sh)
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, existsSync, rmSync, openSync } from 'node:fs';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { check, fail, finish, logLines, sleep, waitFor } from '../window/harness.mjs';

const [app, watcherBin, out] = process.argv.slice(2);
for (const tool of ['gtk-sni-tray-standalone', 'gdbus', 'xprop', 'xwininfo']) {
  try { execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }); } catch {
    console.log(`missing tool: ${tool} (scripts/deps.sh test installs it)`);
    process.exit(1);
  }
}
const run = (cmd, ...args) => {
  try { return execFileSync(cmd, args.map(String), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(); } catch { return ''; }
};

// The test program with its tray icon, started before any tray host.
class App {
  constructor(name) {
    this.log = `${out}/${name}.log`;
    rmSync(this.log, { force: true });
    this.proc = spawn(app, ['--tray', '--log', this.log], { stdio: 'ignore' });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code) => resolve(code)));
    this.item = `org.kde.StatusNotifierItem-${this.proc.pid}-1`;
  }
  lines() { return logLines(this.log); }
  async started() { await waitFor('the program to start its loop', () => this.lines().includes('loop')); }
  // hide / show through gui_set_visible (SIGUSR1 / SIGUSR2).
  async visible(show) {
    const word = show ? 'signal show' : 'signal hide';
    const seen = this.lines().filter((l) => l === word).length;
    this.proc.kill(show ? 'SIGUSR2' : 'SIGUSR1');
    await waitFor(word, () => this.lines().filter((l) => l === word).length === seen + 1);
  }
  windows() { return run('xdotool', 'search', '--name', '^TarvGuiTest$').split('\n').filter(Boolean); }
  window() { return this.windows()[0]; }
  // "Normal", "Iconic", or "Withdrawn" (no WM_STATE: the window manager
  // has let go of it); "none" when there is no such window.
  state(id = this.window()) {
    if (!id) return 'none';
    const m = /window state: (\w+)/.exec(run('xprop', '-id', id, 'WM_STATE'));
    return m ? m[1] : 'Withdrawn';
  }
  async stateIs(want) {
    await waitFor(`window state ${want}`, () => this.state() === want).catch((e) => {
      const seen = this.windows().map((id) => `${id}: ${this.state(id)}, ${/Map State: (\w+)/.exec(run('xwininfo', '-id', id))?.[1]}, ` +
        run('xprop', '-id', id, '_NET_WM_STATE'));
      throw new Error(`${e.message}; windows named TarvGuiTest: ${seen.join('; ') || 'none'}`);
    });
  }
  stop() { this.proc.kill(); }
}

// The stand-in watcher; extra arguments go to it (--export-after MS).
class FakeWatcher {
  constructor(...args) {
    this.proc = spawn(watcherBin, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    createInterface({ input: this.proc.stdout }).on('line', (line) => this.lines.push(line));
  }
  registered() {
    const r = this.lines.filter((l) => l.startsWith('registered ')).pop();
    return r && r.slice('registered '.length);
  }
  async stop() {
    const gone = new Promise((resolve) => this.proc.on('exit', resolve));
    this.proc.kill();
    await gone;
  }
}

// The real tray host, owning the watcher too. Now and then it races itself
// at start (its host asks its own watcher before that is exported) and ends
// with an error; it is then started once more.
class RealHost {
  constructor(name) {
    this.name = name;
    this.starts = 0;
    this.start();
  }
  start() {
    this.log = `${out}/${this.name}-${++this.starts}.log`;
    const fd = openSync(this.log, 'w');
    this.proc = spawn('gtk-sni-tray-standalone', ['--watcher'], { stdio: ['ignore', fd, fd] });
    this.ended = false;
    this.proc.on('exit', () => { this.ended = true; });
  }
  // Whether the watcher lists item; starts the host again when it ended.
  lists(item) {
    if (this.ended && this.starts < 3) {
      console.log(`     (gtk-sni-tray-standalone ended by itself: ${readFileSync(this.log, 'utf8').split('\n').filter((l) => /rror/.test(l)).join(' ')}; started again)`);
      this.start();
    }
    return RealHost.items().includes(item);
  }
  static items() {
    return run('gdbus', 'call', '--session', '--dest', 'org.kde.StatusNotifierWatcher',
      '--object-path', '/StatusNotifierWatcher', '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems');
  }
  async stop() {
    if (!this.ended) {
      const gone = new Promise((resolve) => this.proc.on('exit', resolve));
      this.proc.kill();
      await gone;
    }
    const owned = () => run('gdbus', 'call', '--session', '--dest', 'org.freedesktop.DBus',
      '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner',
      'org.kde.StatusNotifierWatcher');
    await waitFor('the watcher name to go', () => owned().includes('false')).catch((e) => { throw new Error(e.message + ' ' + owned() + ' ' + run('ps', '-eo', 'pid,ppid,args')); });
  }
}

// ---------------------------------------------------------------------------
// The stand-in watcher: late, ended, restarted, and slow to export.

{
  const a = new App('app-tray-hosts');
  let watcher = null;
  try {
    await a.started();

    await check('without a tray host the icon is not shown and hiding only minimises', async () => {
      assert.ok(a.lines().includes('tray-add false'));
      await a.stateIs('Normal');
      await a.visible(false);
      await a.stateIs('Iconic');
    });

    await check('a tray host started after the program gets the icon', async () => {
      watcher = new FakeWatcher();
      await waitFor('the registration', () => watcher.registered() === a.item);
    });

    await check('with the icon shown, hiding withdraws the window', async () => {
      await a.visible(false);
      await a.stateIs('Withdrawn');
    });

    await check('when the host ends, the hidden window comes back minimised', async () => {
      await watcher.stop();
      await a.stateIs('Iconic');
    });

    await check('a restarted host gets the icon again', async () => {
      watcher = new FakeWatcher();
      await waitFor('the registration', () => watcher.registered() === a.item);
      await watcher.stop();
    });

    await check('a restarted host that exports its watcher 300 ms late gets the icon again', async () => {
      watcher = new FakeWatcher('--export-after', '300');
      await waitFor('the registration', () => watcher.registered() === a.item);
      assert.ok(watcher.lines.indexOf('exported') < watcher.lines.indexOf(`registered ${a.item}`));
    });

    await check('with its window closed the program lives while the icon shows, and ends with the host', async () => {
      const id = a.window();
      // On a busy machine the key may reach the window manager before it
      // counts the window as active, and then it closes nothing: it is
      // pressed again while the same window stays open and active.
      for (let tries = 1; ; tries++) {
        run('xdotool', 'windowactivate', id);
        await waitFor('the window to be active', () => run('xdotool', 'getactivewindow') === id);
        run('xdotool', 'key', 'alt+F4');  // openbox's close binding
        try {
          await waitFor('the window to close', () => !a.window(), 10000);
          break;
        } catch (e) {
          if (tries === 3) throw e;
        }
      }
      await sleep(300);
      assert.ok(!a.lines().includes('loop-ended'), 'the loop ended while the icon showed');
      await watcher.stop();
      watcher = null;
      assert.equal(await a.exited, 0);
      assert.ok(a.lines().includes('loop-ended'));
    });
  } catch (e) {
    fail('stand-in watcher set-up', e);
  } finally {
    if (watcher) await watcher.stop();
    a.stop();
  }
}

// ---------------------------------------------------------------------------
// A real tray host, started after the program and restarted.

{
  const a = new App('app-real-host');
  let host = null;
  try {
    await a.started();
    assert.ok(a.lines().includes('tray-add false'));
    for (let n = 1; n <= 3; n++) {
      await check(`gtk-sni-tray-standalone ${n === 1 ? 'started after the program' : 'restarted'} lists the icon`, async () => {
        host = new RealHost(`gtk-sni-tray-${n}`);
        await waitFor(`${a.item} among the registered items`, () => host.lists(a.item), 15000)
          .catch((e) => { throw new Error(`${e.message}; the watcher lists ${RealHost.items() || 'nothing'}`); });
        await host.stop();
        host = null;
      });
    }
  } catch (e) {
    fail('real tray host set-up', e);
  } finally {
    if (host) await host.stop().catch(() => {});
    a.stop();
  }
}

finish();
