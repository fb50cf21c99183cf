// Enter to the first card of a desktop search in the real window while the
// index makes its first build of a large system, against the same searches
// with the index off (bench/first_card_during_build.sh says how it is run).
// Usage: run.sh first_card_during_build.mjs USERS_ROOT WATCHER ROUNDS PROGRAM TREE
import { rmSync } from 'node:fs';
import { Driven, TrayWatcher, sleep, waitFor } from '../tests/window/harness.mjs';

const [usersRoot, watcherBin, roundsArg, program, tree] = process.argv.slice(2);
const rounds = Number(roundsArg);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// The result is kept for the last query only: each search asks another.
const queries = ['report', 'notes', 'photo', 'budget', 'invoice', 'draft', 'plan', 'scan'];
const TYPED_BEFORE_ENTER_MS = 250;
const BETWEEN_MS = 300;

const stateOf = async (prog) => prog.exec(`window.TarvGUI.call('indexStatus')
  .then((r) => done((typeof r === 'string' ? JSON.parse(r) : r).state))`);

// One search: the text typed, Enter a moment later, timed as bench/first_card.mjs
// times it (the start of the frame after the first card is put in).
async function firstCard(prog, q) {
  await prog.exec(`const input = document.getElementById('searchInput');
    input.value = ${JSON.stringify(q)};
    input.dispatchEvent(new Event('input', { bubbles: true }));
    done(true);`);
  await sleep(TYPED_BEFORE_ENTER_MS);
  return Math.round(await prog.exec(`const want = ${JSON.stringify(q)};
    const cards = document.getElementById('cards');
    const t0 = performance.now();
    let seen = false;
    const check = () => {
      const first = cards.querySelector('.card .file-name');
      if (seen || !first || !first.textContent.toLowerCase().includes(want)) return;
      seen = true;
      watch.disconnect();
      requestAnimationFrame(() => done(performance.now() - t0));
    };
    const watch = new MutationObserver(check);
    watch.observe(cards, { childList: true });
    window.TarvPage.startSearch('desktop');
    check();`));
}

// A fresh program (no snapshot: with the index on, it builds from the start),
// searching the desktop from the moment its page is up. With the index on,
// only the searches that began and ended during the build count.
async function round(env, label, limit) {
  rmSync(`${process.env.XDG_CACHE_HOME}/tarvvovad`, { recursive: true, force: true });
  const prog = await Driven.launch(program, ['--automation'], {
    env: { TARVVOVAD_USERS_ROOT: usersRoot, TARVVOVAD_SYSTEM_ROOT: tree, ...env },
  });
  const times = [];
  try {
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
    const indexed = env.TARVVOVAD_INDEX !== 'off';
    if (indexed) await waitFor('the build', async () => (await stateOf(prog)) === 'building');
    for (let i = 0; i < Math.min(limit, queries.length); i++) {
      const q = queries[i];
      const ms = await firstCard(prog, q);
      const state = await stateOf(prog);
      if (indexed && state !== 'building') break;
      times.push(ms);
      console.log(`${label.padEnd(6)} ${q.padEnd(8)} ${ms} ms (index ${state})`);
      await sleep(BETWEEN_MS);
    }
    return times;
  } finally {
    await prog.close();
  }
}

// Each round: the searches made during a build, then the same searches, as
// long after the start, with the index off.
const watcher = await TrayWatcher.start(watcherBin);
try {
  const building = [];
  const off = [];
  for (let r = 0; r < rounds; r++) {
    const during = await round({ TARVVOVAD_INDEX: '' }, 'build', queries.length);
    building.push(...during);
    off.push(...(await round({ TARVVOVAD_INDEX: 'off' }, 'off', during.length)));
    console.log(`-- round ${r + 1}: ${during.length} searches during the build`);
  }
  const a = median(building);
  const b = median(off);
  console.log(`== ${building.length} searches: during the build median ${a} ms, index off median ${b} ms, ` +
    `during / off ${(a / b).toFixed(2)}`);
} finally {
  watcher.stop();
}
