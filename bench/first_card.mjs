// Enter to the first card of a whole-system search, from the index and from
// the walk (bench/first_card.sh says how it is run).
// Usage: run.sh first_card.mjs USERS_ROOT WATCHER ROUNDS PROGRAM TREE
import { Driven, TrayWatcher, sleep, waitFor } from '../tests/window/harness.mjs';

const [usersRoot, watcherBin, roundsArg, program, tree] = process.argv.slice(2);
const rounds = Number(roundsArg);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// Distinct texts that match the same names: a query is answered from the
// cache for 20 s after it was asked.
const queries = (round) => ['kiwi-unique-7f3a', 'invoice-final', '报告', 'data'].map((q, i) =>
  round === 0 ? q : q.slice(0, q.length - ((round + i) % 2)));

async function firstCards(env, label) {
  const prog = await Driven.launch(program, ['--automation'], {
    env: { TARVVOVAD_USERS_ROOT: usersRoot, TARVVOVAD_SYSTEM_ROOT: tree, ...env },
  });
  const times = {};
  try {
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
    if (env.TARVVOVAD_INDEX !== 'off') {
      await waitFor('the index', async () => (await prog.exec(`window.TarvGUI.call('indexStatus')
        .then((r) => done((typeof r === 'string' ? JSON.parse(r) : r).state))`)) === 'ready', 600000);
    }
    await sleep(1000);
    for (let round = 0; round < rounds; round++) {
      for (const q of queries(round)) {
        const ms = await prog.exec(`const input = document.getElementById('searchInput');
          input.value = ${JSON.stringify(q)};
          input.dispatchEvent(new Event('input', { bubbles: true }));
          const want = ${JSON.stringify(q.toLowerCase())};
          const t0 = performance.now();
          window.TarvPage.startSearch('system');
          const check = () => {
            // The last search's cards stay until the first answer comes.
            const first = document.querySelector('#cards .card .file-name');
            if (first && first.textContent.toLowerCase().includes(want)) {
              requestAnimationFrame(() => done(performance.now() - t0));
            } else {
              setTimeout(check, 1);
            }
          };
          check();`);
        (times[q.slice(0, 4)] ??= []).push(Math.round(ms));
        console.log(`${label.padEnd(6)} ${q.padEnd(18)} ${Math.round(ms)} ms`);
        await sleep(500);
      }
    }
    return times;
  } finally {
    await prog.close();
  }
}

const watcher = await TrayWatcher.start(watcherBin);
try {
  const index = await firstCards({ TARVVOVAD_INDEX: '' }, 'index');
  const walk = await firstCards({ TARVVOVAD_INDEX: 'off' }, 'walk');
  for (const k of Object.keys(index)) {
    const a = median(index[k]);
    const b = median(walk[k]);
    console.log(`== ${k}: index median ${a} ms, walk median ${b} ms, index / walk ${(a / b).toFixed(2)}`);
  }
} finally {
  watcher.stop();
}
