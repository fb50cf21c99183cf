// What the real window costs when nothing happens, and how quickly it
// answers. Runs inside tests/window/run.sh (see bench/window_idle.sh).
// Usage: run.sh window_idle.mjs USERS_ROOT FAKE_WATCHER IDLE_SECONDS LABEL=PROGRAM [LABEL=PROGRAM]
// For each program, in turn: start it under WebKitWebDriver, time ten
// searches through the page, then watch it idle with the window shown and
// with it hidden to the tray. The last lines compare the programs (second /
// first).
import { readFileSync, readdirSync } from 'node:fs';
import {
  Driven, TrayWatcher, commOf, descendants, grab, isMapped, out, sleep, waitFor, windows,
} from '../tests/window/harness.mjs';

const [usersRoot, watcherBin, idleArg, ...programs] = process.argv.slice(2);
const idleSeconds = Number(idleArg) || 10;
const queries = ['idle-1', 'idle-2', 'idle-3', 'idle-4', 'idle-5', 'idle-6', 'idle-7', 'idle-8', 'idle-9', 'idle-'];
const clockTick = 100;  // USER_HZ: /proc reports CPU time in 1/100 s

// ---------------------------------------------------------------------------
// /proc readings.

function threads(pid) {
  const list = [];
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const after = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
      list.push({
        tid,
        name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
        cpuMs: ((Number(after[11]) + Number(after[12])) * 1000) / clockTick,  // utime + stime
        voluntary: Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]),
      });
    } catch {}  // a thread that ended meanwhile
  }
  return list;
}

// PSS and USS (private pages only) in kB. PSS shares the pages of a library
// among every process that maps it, other WebKit programs on the machine
// included; USS does not move with them.
function memoryKb(pid) {
  try {
    const r = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(r)[1]);
    return { pss: kb('Pss'), uss: kb('Private_Clean') + kb('Private_Dirty') };
  } catch { return { pss: 0, uss: 0 }; }
}

// The program and its WebKit processes, by role.
function processes(programPid) {
  const found = { program: programPid };
  for (const p of descendants(programPid)) {
    const comm = commOf(p);
    if (comm.startsWith('WebKitWebProces')) found.web = p;
    else if (comm.startsWith('WebKitNetworkPr')) found.network = p;
  }
  return found;
}

// CPU time and voluntary switches per thread over `seconds` of idling.
async function idle(procs, seconds) {
  const before = {};
  for (const [role, pid] of Object.entries(procs)) before[role] = threads(pid);
  await sleep(seconds * 1000);
  const result = {};
  for (const [role, pid] of Object.entries(procs)) {
    const was = Object.fromEntries(before[role].map((t) => [t.tid, t]));
    const rows = threads(pid).map((t) => ({
      name: t.name,
      cpuMs: t.cpuMs - (was[t.tid]?.cpuMs ?? 0),
      wakeups: t.voluntary - (was[t.tid]?.voluntary ?? 0),
    }));
    result[role] = {
      cpuMs: rows.reduce((a, r) => a + r.cpuMs, 0),
      wakeups: rows.reduce((a, r) => a + r.wakeups, 0),
      busiest: rows.filter((r) => r.cpuMs > 0 || r.wakeups >= seconds)
        .sort((a, b) => b.wakeups - a.wakeups || b.cpuMs - a.cpuMs).slice(0, 6),
    };
  }
  return result;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

// ---------------------------------------------------------------------------
// One program.

// Times, inside the page, the real path of a search: a capturing keydown
// listener notes Enter, the bridge's call function notes the first
// searchFiles call after it and its answer, and an observer notes the first
// card in the list (then waits for the next frame, when it is drawn).
const instrument = `
  const b = window.__bench = { enter: null, firstPending: false, firstCall: [], firstCard: [] };
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { b.enter = performance.now(); b.firstPending = true; }
  }, true);
  const call = TarvGUI.call;
  TarvGUI.call = function (name) {
    const p = call.apply(this, arguments);
    if (name === 'searchFiles' && b.firstPending) {
      b.firstPending = false;
      const t0 = performance.now();
      p.then(() => b.firstCall.push(performance.now() - t0));
    }
    return p;
  };
  new MutationObserver(() => {
    if (b.enter === null || !document.querySelector('#cards .card')) return;
    const t0 = b.enter;
    b.enter = null;
    requestAnimationFrame(() => b.firstCard.push(performance.now() - t0));
  }).observe(document.getElementById('cards'), { childList: true });
  done(true);`;

async function measure(label, program, watcher) {
  const prog = await Driven.launch(program, ['--automation'], { env: { TARVVOVAD_USERS_ROOT: usersRoot } });
  try {
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
    const id = await waitFor('the window', () => windows('^tarvvovad$')[0]);
    await prog.exec(instrument);
    const input = await prog.element('#searchInput');
    for (const q of queries) {
      await prog.run("document.getElementById('searchInput').value = ''");
      await prog.sendKeys(input, q);
      const before = (await prog.exec('done(window.__bench.firstCard.length)'));
      await prog.sendKeys(input, '\uE007');
      await waitFor(`the cards of ${q}`, async () => (await prog.exec('done(window.__bench.firstCard.length)')) > before, 60000);
      await sleep(300);
    }
    const timing = await prog.exec('done({firstCall: window.__bench.firstCall, firstCard: window.__bench.firstCard})');
    const cards = await prog.exec("done(document.querySelectorAll('#cards .card').length)");
    await sleep(2000);  // lets the last search's work and drawing end
    grab(`${out}/window_idle-${label}.png`, id);

    const procs = processes(prog.pid);
    const memory = Object.fromEntries(Object.entries(procs).map(([role, pid]) => [role, memoryKb(pid)]));
    const pss = Object.fromEntries(Object.entries(memory).map(([role, m]) => [role, m.pss]));
    const uss = Object.fromEntries(Object.entries(memory).map(([role, m]) => [role, m.uss]));
    const shown = await idle(procs, idleSeconds);
    await prog.exec("TarvGUI.call('hideToTray').then(() => done(true))");
    await waitFor('the window to hide', () => !isMapped(id));
    await sleep(1000);
    const hidden = await idle(procs, idleSeconds);
    return { label, cards, timing, pss, uss, shown, hidden };
  } finally {
    await prog.close();
  }
}

// ---------------------------------------------------------------------------
// Report.

const ms = (x) => `${x.toFixed(1)} ms`;
const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;

function report(r) {
  const lines = [`== ${r.label}: ${r.cards} cards after the last search`];
  lines.push(`first searchFiles call answered in: median ${ms(median(r.timing.firstCall))} ` +
    `(${r.timing.firstCall.map((x) => x.toFixed(1)).join(', ')})`);
  lines.push(`Enter to first card drawn: median ${ms(median(r.timing.firstCard))} ` +
    `(${r.timing.firstCard.map((x) => x.toFixed(0)).join(', ')})`);
  for (const kind of ['pss', 'uss']) {
    const total = Object.values(r[kind]).reduce((a, b) => a + b, 0);
    lines.push(`${kind.toUpperCase()} after the search: ${Object.entries(r[kind]).map(([k, v]) => `${k} ${mb(v)}`).join(', ')}; total ${mb(total)}`);
  }
  for (const [state, m] of [['shown', r.shown], ['hidden', r.hidden]]) {
    lines.push(`idle ${idleSeconds} s, window ${state}:`);
    for (const [role, x] of Object.entries(m)) {
      const busy = x.busiest.map((t) => `${t.name} ${t.cpuMs.toFixed(0)} ms/${t.wakeups}`).join('; ');
      lines.push(`  ${role.padEnd(8)} CPU ${x.cpuMs.toFixed(0).padStart(5)} ms (${((x.cpuMs / (idleSeconds * 10))).toFixed(2)} % of a core), ` +
        `${(x.wakeups / idleSeconds).toFixed(1)} voluntary switches/s${busy ? `  [${busy}]` : ''}`);
    }
  }
  return lines.join('\n');
}

const watcher = await TrayWatcher.start(watcherBin);
const results = [];
try {
  // Each program comes as NAME=PATH.
  for (const namedProgram of programs) {
    const at = namedProgram.indexOf('=');
    results.push(await measure(namedProgram.slice(0, at), namedProgram.slice(at + 1), watcher));
    console.log(report(results[results.length - 1]) + '\n');
  }
} finally {
  watcher.stop();
}

if (results.length === 2) {
  const [a, b] = results;
  const ratio = (x, y) => (x > 0 ? `${(y / x).toFixed(2)}x` : 'n/a');
  const sum = (o) => Object.values(o).reduce((s, v) => s + v, 0);
  console.log(`== ${b.label} / ${a.label}`);
  for (const kind of ['pss', 'uss']) {
    console.log(`${kind.toUpperCase()} total ${ratio(sum(a[kind]), sum(b[kind]))}; ` +
      Object.keys(a[kind]).map((k) => `${k} ${ratio(a[kind][k], b[kind][k])}`).join(', '));
  }
  console.log(`first searchFiles call ${ratio(median(a.timing.firstCall), median(b.timing.firstCall))}; ` +
    `Enter to first card ${ratio(median(a.timing.firstCard), median(b.timing.firstCard))}`);
  for (const state of ['shown', 'hidden']) {
    console.log(`idle, window ${state}: ` + Object.keys(a[state]).map((k) =>
      `${k} CPU ${ratio(a[state][k].cpuMs, b[state][k].cpuMs)}, switches ${ratio(a[state][k].wakeups, b[state][k].wakeups)}`).join('; '));
  }
}
