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
const names = ['kiwi-unique-7f3a', 'invoice-final', '报告', 'data'];
const queries = (round) => names.map((q, i) => round === 0 ? q : q.slice(0, q.length - ((round + i) % 2)));
// The text is typed first and Enter comes a moment later, as a user gives
// it: the frame that draws the typed text (about 40 ms here) is not part of
// the time.
const TYPED_BEFORE_ENTER_MS = 250;

async function firstCards(env, label) {
  const prog = await Driven.launch(program, ['--automation'], {
    env: { TARVVOVAD_USERS_ROOT: usersRoot, TARVVOVAD_SYSTEM_ROOT: tree, ...env },
  });
  const times = {};
  const drawnTimes = {};
  try {
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
    if (env.TARVVOVAD_INDEX !== 'off') {
      await waitFor('the index', async () => (await prog.exec(`window.TarvGUI.call('indexStatus')
        .then((r) => done((typeof r === 'string' ? JSON.parse(r) : r).state))`)) === 'ready', 600000);
    }
    await sleep(1000);
    for (let round = 0; round < rounds; round++) {
      for (const [i, q] of queries(round).entries()) {
        await prog.exec(`const input = document.getElementById('searchInput');
          input.value = ${JSON.stringify(q)};
          input.dispatchEvent(new Event('input', { bubbles: true }));
          done(true);`);
        await sleep(TYPED_BEFORE_ENTER_MS);
        // The first card is seen when it is put in (a timer that looks for
        // it may run only after the frame that draws it); "frame" is the
        // start of the next frame, "drawn" the first task after that frame.
        const ms = await prog.exec(`const want = ${JSON.stringify(q.toLowerCase())};
          const cards = document.getElementById('cards');
          const t0 = performance.now();
          let seen = false;
          const check = () => {
            // The last search's cards stay until the first answer comes.
            const first = cards.querySelector('.card .file-name');
            if (seen || !first || !first.textContent.toLowerCase().includes(want)) return;
            seen = true;
            watch.disconnect();
            requestAnimationFrame(() => {
              const frame = performance.now() - t0;
              setTimeout(() => done([frame, performance.now() - t0]), 0);
            });
          };
          const watch = new MutationObserver(check);
          watch.observe(cards, { childList: true });
          window.TarvPage.startSearch('system');
          check();`);
        const [frame, drawn] = ms.map(Math.round);
        (times[names[i]] ??= []).push(frame);
        (drawnTimes[names[i]] ??= []).push(drawn);
        console.log(`${label.padEnd(6)} ${q.padEnd(18)} ${frame} ms (drawn ${drawn} ms)`);
        await sleep(500);
      }
    }
    return { times, drawnTimes };
  } finally {
    await prog.close();
  }
}

const watcher = await TrayWatcher.start(watcherBin);
try {
  const index = await firstCards({ TARVVOVAD_INDEX: '' }, 'index');
  const walk = await firstCards({ TARVVOVAD_INDEX: 'off' }, 'walk');
  for (const k of Object.keys(index.times)) {
    const a = median(index.times[k]);
    const b = median(walk.times[k]);
    const c = median(index.drawnTimes[k]);
    const d = median(walk.drawnTimes[k]);
    console.log(`== ${k}: index median ${a} ms, walk median ${b} ms, index / walk ${(a / b).toFixed(2)}; ` +
      `drawn: index ${c} ms, walk ${d} ms, ${(c / d).toFixed(2)}`);
  }
} finally {
  watcher.stop();
}
