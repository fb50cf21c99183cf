// Private memory of the real window against a minimal WebKitGTK window
// showing the same page. Runs inside tests/window/run.sh (see
// bench/window_memory.sh).
// Usage: run.sh window_memory.mjs USERS_ROOT FAKE_WATCHER MINIMAL PAGE_URI PROGRAM SETTLE_SECONDS WAIT_SECONDS QUERY...
// One after the other: the minimal window, settled; the program after a
// desktop search (the desktop's query), settled; the same program after a
// system search for each further query (each found through the page: no
// desktop match, then the page's offer to search the system), and again
// after WAIT_SECONDS more (the cached result's lifetime). USS = Private_Clean
// + Private_Dirty of /proc/PID/smaps_rollup, per process and summed.
import { readFileSync } from 'node:fs';
import {
  Driven, TrayWatcher, commOf, descendants, grab, out, sleep, startProgram, waitFor, windows,
} from '../tests/window/harness.mjs';

const [usersRoot, watcherBin, minimalBin, pageUri, program, settleArg, waitArg, desktopQuery, ...systemQueries] =
  process.argv.slice(2);
const settle = Number(settleArg) * 1000;
const wait = Number(waitArg) * 1000;

function ussKb(pid) {
  try {
    const r = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(r)[1]);
    return kb('Private_Clean') + kb('Private_Dirty');
  } catch { return 0; }
}

// The UI process and its WebKit processes, by role.
function processes(uiPid) {
  const found = { ui: uiPid };
  for (const p of descendants(uiPid)) {
    const comm = commOf(p);
    if (comm.startsWith('WebKitWebProces')) found.web = p;
    else if (comm.startsWith('WebKitNetworkPr')) found.network = p;
  }
  return found;
}

// Where a process's private memory lies: USS in kB by kind of mapping (the
// program's own file, shared libraries, the main heap, anonymous memory:
// thread arenas, thread and coroutine stacks, other mmaps; the rest).
function breakdown(pid) {
  const kinds = {};
  let kind = null;
  const exe = (() => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]; } catch { return ''; } })();
  let text;
  try { text = readFileSync(`/proc/${pid}/smaps`, 'utf8'); } catch { return kinds; }
  for (const line of text.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const name = head[1];
      kind = name === '' ? 'anonymous' : name === '[heap]' ? 'heap' : name.startsWith('[stack') ? 'stack'
        : name === exe ? 'program file' : /\.so/.test(name) ? 'libraries' : name.startsWith('[') ? 'other' : 'other files';
      continue;
    }
    const m = /^Private_(?:Clean|Dirty):\s+(\d+) kB/.exec(line);
    if (m && kind) kinds[kind] = (kinds[kind] ?? 0) + Number(m[1]);
  }
  return kinds;
}

const showBreakdown = (label, pid) => console.log(`  ${label} UI process by mapping (MB): ` +
  Object.entries(breakdown(pid)).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${mb(v)}`).join(', '));

function reading(uiPid) {
  const procs = processes(uiPid);
  const kb = Object.fromEntries(Object.entries(procs).map(([role, pid]) => [role, ussKb(pid)]));
  return { ...kb, total: Object.values(kb).reduce((a, b) => a + b, 0) };
}

const mb = (kb) => (kb / 1024).toFixed(1);
const rows = [];
function note(label, r) {
  rows.push({ label, ...r });
  console.log(`${label.padEnd(44)} ui ${mb(r.ui).padStart(6)}  web ${mb(r.web ?? 0).padStart(6)}  ` +
    `network ${mb(r.network ?? 0).padStart(6)}  total ${mb(r.total).padStart(6)} MB`);
}

async function minimalWindow() {
  const m = startProgram(minimalBin, [pageUri]);
  try {
    await waitFor('the minimal window', () => windows('^minimal_webview$')[0]);
    await waitFor('its web process', () => processes(m.pid).web);
    await sleep(settle);
    grab(`${out}/window_memory-minimal.png`, windows('^minimal_webview$')[0]);
    note('minimal window', reading(m.pid));
    showBreakdown('minimal window', m.pid);
  } finally {
    m.stop();
  }
}

const cardCount = "done(document.querySelectorAll('#cards .card').length)";
const statusText = "done(document.getElementById('statusText').textContent)";

async function search(prog, input, query, system) {
  await prog.run("document.getElementById('searchInput').value = ''");
  await prog.sendKeys(input, query);
  await prog.sendKeys(input, '\uE007');
  if (system) {
    await waitFor(`the offer to search the system for ${query}`,
      async () => (await prog.exec("done(!document.getElementById('scopeModal').classList.contains('hidden'))")) === true,
      60000);
    await prog.click(await prog.element('#modalConfirm'));
  }
  await sleep(500);
  await waitFor(`the cards of ${query}`, async () =>
    !/正在/.test(await prog.exec(statusText)) && (await prog.exec(cardCount)) > 0, 120000);
}

async function realWindow() {
  const prog = await Driven.launch(program, ['--automation'], { env: { TARVVOVAD_USERS_ROOT: usersRoot } });
  try {
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
    const id = await waitFor('the window', () => windows('^tarvvovad$')[0]);
    const input = await prog.element('#searchInput');
    await search(prog, input, desktopQuery, false);
    await sleep(settle);
    grab(`${out}/window_memory-desktop.png`, id);
    note(`program, desktop search (${await prog.exec(cardCount)} cards)`, reading(prog.pid));
    showBreakdown('program', prog.pid);
    for (const q of systemQueries) {
      await search(prog, input, q, true);
      console.log(`  ${q}: ${await prog.exec(statusText)}`);
    }
    await sleep(settle);
    grab(`${out}/window_memory-system.png`, id);
    note(`program, ${systemQueries.length} system searches`, reading(prog.pid));
    await sleep(wait);
    note(`program, ${waitArg} s later`, reading(prog.pid));
    showBreakdown('program', prog.pid);
  } finally {
    await prog.close();
  }
}

const watcher = await TrayWatcher.start(watcherBin);
try {
  await minimalWindow();
  await realWindow();
} finally {
  watcher.stop();
}

const [floor, desktop, system, later] = rows;
const ratio = (a, b) => (b.total / a.total).toFixed(2);
console.log(`== ratios to the minimal window (total USS): after the desktop search ${ratio(floor, desktop)}x, ` +
  `after the system searches ${ratio(floor, system)}x, after the cache's lifetime ${ratio(floor, later)}x`);
console.log(`== the program's own process against after the desktop search: ` +
  `${(system.ui - desktop.ui) / 1024 >= 0 ? '+' : ''}${mb(system.ui - desktop.ui)} MB after the system searches, ` +
  `${(later.ui - desktop.ui) >= 0 ? '+' : ''}${mb(later.ui - desktop.ui)} MB after the cache's lifetime`);
