// The window never leaves its page, and only the page reaches the bridge.
// One run of the real program is attacked the ways a foreign document could
// get in: navigations of every kind to a local web server and to file: URIs,
// new windows, frames, direct posts that bypass the shim, oversized
// messages. The same run checks that the focused field's caret holds still
// (a blinking caret keeps the idle window drawing). Then one run of the GUI
// host's test program loses its web process and gets the window manager's
// close requests.
// Runs inside tests/window/run.sh. Usage: run.sh guard.mjs PROGRAM GUI_TEST_APP
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  Driven, check, closeByWindowManager, commOf, descendants, fail, finish, gone, isMapped, logLines, out,
  scratch, sleep, startProgram, stopGroup, waitExit, waitFor, windowPid, windows,
} from './harness.mjs';

const [program, testApp] = process.argv.slice(2);

// A foreign site. Every page it serves tries the bridge the ways a document
// could, and reports to the server whether it got the bridge; any request
// at all means a foreign document was asked for.
const hostile = `<!doctype html><title>foreign</title><script>
  const report = (what) => fetch('/report?' + what + '&at=' + encodeURIComponent(location.href)).catch(() => {});
  report('bridge=' + typeof window.TarvGUI + '&handler=' + typeof (window.webkit && window.webkit.messageHandlers));
  try { window.webkit.messageHandlers.tarv.postMessage('__call__:closeApp:c1:[]'); } catch (e) {}
  try { window.chrome.webview.postMessage('__call__:closeApp:c2:[]'); } catch (e) {}
  try { window.TarvGUI.call('searchFiles', 'a', 'desktop', 0, 200, 1).then((r) => report('search=' + encodeURIComponent(JSON.stringify(r)))); } catch (e) {}
  try { parent.TarvGUI.call('closeApp'); } catch (e) {}
</script>`;
const requests = [];
const server = createServer((req, res) => {
  requests.push(req.url);
  if (req.url.startsWith('/redirect')) {
    res.writeHead(302, { location: 'file:///etc/hostname' });
    res.end();
    return;
  }
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end(hostile);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const site = `http://127.0.0.1:${server.address().port}`;
const localFile = `${scratch}/dropped.html`;
writeFileSync(localFile, hostile);

const usersRoot = `${scratch}/users`;
mkdirSync(`${usersRoot}/alice/Desktop`, { recursive: true });
writeFileSync(`${usersRoot}/alice/Desktop/zebra.txt`, 'z\n');

const programWindows = () => windows('^tarvvovad$', { visible: false });

let prog = null;
try {
  prog = await Driven.launch(program, ['--automation'], { env: { TARVVOVAD_USERS_ROOT: usersRoot } });
  await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
  const input = await prog.element('#searchInput');
  await prog.sendKeys(input, 'kept query');
  await prog.exec("window.__ours = 'still here'; done(true)");
  const windowsBefore = programWindows().length;

  // The page as it was: our address, our document (the mark set above) and
  // the typed query; the program still runs.
  const pageKept = async (what) => {
    const r = await prog.exec(`done({href: location.href.replace(/#.*$/, ''), mark: window.__ours,
      query: document.getElementById('searchInput').value})`);
    assert.deepEqual(r, { href: 'tarv://app/', mark: 'still here', query: 'kept query' }, what);
    assert.ok(!gone(prog.pid), `the program ended after ${what}`);
  };

  // Each attempt runs in the page; then the page asks the program something
  // two turns later, when the attempt has asked the program whether it may
  // navigate. The page's messages reach the program in order, so its answer
  // comes after its verdict on the navigation: the page is looked at once
  // that verdict is in. (A page sent away would never get the answer.)
  const verdictIn = () => prog.exec("setTimeout(() => setTimeout(() => TarvGUI.call('nosuch').then(() => done(true)), 0), 0)");
  const attempts = [
    ['location to the web server', `location.href = '${site}/location'`],
    ['location to a file: URI', `location.href = 'file://${localFile}'`],
    ['location.replace', `location.replace('${site}/replace')`],
    ['a link click to the web server', `const a = document.createElement('a'); a.href = '${site}/link';
      document.body.appendChild(a); a.click()`],
    ['a link click to a file: URI', `const a = document.createElement('a'); a.href = 'file://${localFile}';
      document.body.appendChild(a); a.click()`],
    ['a link with a target', `const a = document.createElement('a'); a.href = '${site}/blank'; a.target = '_blank';
      document.body.appendChild(a); a.click()`],
    ['a form post', `const f = document.createElement('form'); f.method = 'post'; f.action = '${site}/form';
      document.body.appendChild(f); f.submit()`],
    ['a redirect from the web server', `location.href = '${site}/redirect'`],
    ['a refresh header in the document', `const m = document.createElement('meta'); m.httpEquiv = 'refresh';
      m.content = '0;url=${site}/refresh'; document.head.appendChild(m)`],
    ['a data: document', `location.href = 'data:text/html,<script>webkit.messageHandlers.tarv.postMessage("__call__:closeApp:c1:[]")</script>'`],
    ['a reload', 'location.reload()'],
  ];
  for (const [what, script] of attempts) {
    await check(`${what} leaves the page in place`, async () => {
      await prog.exec(`setTimeout(() => { ${script} }, 0); done(true)`);
      await verdictIn();
      await pageKept(what);
    });
  }

  await check('window.open opens nothing', async () => {
    const r = await prog.exec(`const w = window.open('${site}/popup'); done(w === null ? 'null' : typeof w)`);
    await verdictIn();
    assert.equal(r, 'null');
    assert.equal(programWindows().length, windowsBefore);
    await pageKept('window.open');
  });

  await check('a frame of a foreign site never loads', async () => {
    await prog.exec(`const f = document.createElement('iframe'); f.src = '${site}/frame';
      document.body.appendChild(f); done(true)`);
    // Time for a frame let through to ask the site, which the next check
    // looks at: its request would follow the verdict, not come before it.
    await sleep(1500);
    await pageKept('a foreign frame');
  });

  await check('the foreign site was never asked for anything', async () => {
    assert.deepEqual(requests, []);
  });

  await check('frames get no bridge', async () => {
    const r = await prog.exec(`
      const f = document.createElement('iframe');
      f.srcdoc = '<p>inside</p>';
      document.body.appendChild(f);
      const g = document.createElement('iframe');
      g.src = 'about:blank';
      document.body.appendChild(g);
      setTimeout(() => done([f, g].map((x) => {
        const w = x.contentWindow;
        return [typeof w.TarvGUI, typeof (w.chrome && w.chrome.webview)];
      })), 500);`);
    assert.deepEqual(r, [['undefined', 'undefined'], ['undefined', 'undefined']]);
  });

  // Frames the page makes itself share its origin; a message posted past
  // the shim, as any other frame would have to, is ignored.
  await check('posts that bypass the shim reach nothing', async () => {
    await prog.exec(`
      const post = "webkit.messageHandlers.tarv.postMessage('__call__:closeApp:c1:[]')";
      const f = document.createElement('iframe');
      f.srcdoc = '<script>' + post + '<\/script>';
      document.body.appendChild(f);
      const g = document.createElement('iframe');
      document.body.appendChild(g);
      try { g.contentWindow.eval(post); } catch (e) {}
      try { eval(post); } catch (e) {}
      done(true)`);
    await verdictIn();
    await pageKept('posts that bypass the shim');
    // The shim's own path still answers.
    assert.deepEqual(await prog.exec("TarvGUI.call('nosuch').then(done)"), { error: 'Function not found: nosuch' });
  });

  // A call longer than 8 MiB is not run, but its promise settles: the
  // bridge reads the head of the message for the call id and answers it.
  // Measured in UTF-8, so 5 Mi units of é (10 MiB) count as too long too.
  await check('an oversized call is answered with an error and not run; one below the limit is answered', async () => {
    const tooLong = { error: 'Message too long (over 8388608 bytes): closeApp' };
    for (const args of ["'x'.repeat(9 * 1024 * 1024)", "'\\u00e9'.repeat(5 * 1024 * 1024)"]) {
      const r = await prog.exec(`TarvGUI.call('closeApp', ${args}).then(done)`);
      assert.deepEqual(r, tooLong, args);
    }
    // An oversized message whose head holds no call id gets no reply.
    await prog.exec(`
      window.chrome.webview.postMessage('__call__:closeApp' + 'x'.repeat(9 * 1024 * 1024));
      window.chrome.webview.postMessage('__close__' + 'x'.repeat(9 * 1024 * 1024));
      done(true)`);
    await verdictIn();
    await pageKept('an oversized message');
    const r = await prog.exec("TarvGUI.call('nosuch', 'y'.repeat(7 * 1024 * 1024)).then(done)");
    assert.deepEqual(r, { error: 'Function not found: nosuch' });
  });

  await check('fragment changes stay in the page', async () => {
    // Each change is seen through its hashchange event.
    const changed = "new Promise((r) => window.addEventListener('hashchange', () => r(location.hash), { once: true }))";
    assert.equal(await prog.exec(`${changed}.then(done); location.hash = 'part'`), '#part');
    assert.equal(await prog.exec(`${changed}.then(done); const a = document.createElement('a'); a.href = '#other';
      document.body.appendChild(a); a.click()`), '#other');
    await pageKept('fragment changes');
  });

  await check('the caret of the focused field is drawn and holds still', async () => {
    const id = windows('^tarvvovad$')[0];
    const r = await prog.exec(`const e = document.getElementById('searchInput'); e.focus();
      const b = e.getBoundingClientRect(); done({x: Math.round(b.x), y: Math.round(b.y), w: Math.round(b.width), h: Math.round(b.height)})`);
    const shot = (name) => {
      const path = `${scratch}/${name}.png`;
      execFileSync('import', ['-window', id, '-crop', `${r.w}x${r.h}+${r.x}+${r.y}`, '+repage', path]);
      return path;
    };
    // Pixels that differ between two pictures (compare exits 1 when any do).
    const differ = (a, b) => {
      try { execFileSync('compare', ['-metric', 'AE', a, b, 'null:'], { stdio: 'pipe' }); return 0; } catch (e) { return Number(String(e.stderr).split(' ')[0]); }
    };
    await sleep(500);
    const frames = [];
    for (let i = 0; i < 5; i++) {  // 2 s: more than a whole blink cycle of GTK's default 1.2 s
      frames.push(shot(`caret-${i}`));
      await sleep(500);
    }
    assert.deepEqual(frames.slice(1).map((f) => differ(frames[0], f)), [0, 0, 0, 0], 'the field changed while nothing happened');
    await prog.exec("document.getElementById('searchInput').style.caretColor = 'transparent'; done(true)");
    await sleep(300);
    const hidden = shot('caret-hidden');
    await prog.exec("document.getElementById('searchInput').style.caretColor = ''; done(true)");
    assert.ok(differ(frames[0], hidden) > 0, 'the caret was not drawn');
  });

  // The page's own close button ends the program: the survivals above mean
  // something.
  await check('the page itself still ends the program through closeApp', async () => {
    await prog.exec("done(true); setTimeout(() => TarvGUI.call('closeApp'), 100)").catch(() => {});
    await waitFor('the program to end', () => gone(prog.pid));
  });
} catch (e) {
  fail('set-up', e);
} finally {
  await prog?.close();
  server.close();
}

// The GUI host's test program logs each bridge call; its page calls echo
// when it loads.
const log = `${out}/app-guard.log`;
rmSync(log, { force: true });
const run = startProgram('dbus-run-session', ['--', testApp, '--close-request', '--log', log], { limit: 120000 });
try {
  const loads = () => logLines(log).filter((l) => l === 'call echo ["page loaded"]').length;
  const id = await waitFor('the window', () => windows('^TarvGuiTest$')[0]);
  await waitFor('the page', () => loads() === 1);

  await check('a killed web process comes back with the page and its bindings', async () => {
    const app = windowPid(id);
    const webProcess = () => descendants(app).find((p) => commOf(p).startsWith('WebKitWebProces'));
    const before = webProcess();
    assert.ok(before, 'the web process is a child of the program');
    process.kill(before, 'SIGKILL');
    await waitFor('the page to load again and call the program', () => loads() === 2);
    assert.ok(webProcess() && webProcess() !== before);
    assert.ok(isMapped(id));
  });

  await check('a window-manager close goes to the close-request callback with the window id', async () => {
    await closeByWindowManager(id);
    await waitFor('the callback', () => logLines(log).includes('close-request 1'));
    await sleep(500);
    assert.ok(isMapped(id), 'the window is still there');
    assert.ok(!logLines(log).includes('loop-ended'));
    // The test program quits on the second request.
    await closeByWindowManager(id);
    assert.equal((await waitExit(run)).code, 0);
    assert.deepEqual(logLines(log).filter((l) => l.startsWith('close-request')), ['close-request 1', 'close-request 1']);
  });
} catch (e) {
  fail('set-up of the test program', e);
} finally {
  stopGroup(run.pid);
}

finish();
