// Times each 更多 of a 2,000-result desktop search in the real window
// (bench/window_more.sh says how it is run).
// Usage: run.sh window_more.mjs USERS_ROOT WATCHER ROUNDS PROGRAM [BASELINE]
import { Driven, TrayWatcher, sleep, waitFor } from '../tests/window/harness.mjs';

const [usersRoot, watcherBin, roundsArg, program, baseline] = process.argv.slice(2);
const rounds = Number(roundsArg);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One start of a program: the search, then nine 更多, each timed from the
// click to the frame after its last card arrived.
async function clicks(binary, env) {
  const prog = await Driven.launch(binary, ['--automation'], { env: { TARVVOVAD_USERS_ROOT: usersRoot, ...env } });
  try {
    await waitFor('the page', async () => (await prog.exec("done(!!document.getElementById('searchInput'))")) === true);
    const input = await prog.element('#searchInput');
    await prog.sendKeys(input, 'morecard\uE007');
    await waitFor('the first 200 cards',
      async () => (await prog.exec("done(document.querySelectorAll('#cards .card').length)")) === 200, 60000);
    await sleep(500);
    const times = [];
    for (let shown = 400; shown <= 2000; shown += 200) {
      times.push(Math.round(await prog.exec(`const t0 = performance.now();
        document.getElementById('moreBtn').click();
        const check = () => {
          if (document.querySelectorAll('#cards .card').length >= ${shown}) {
            requestAnimationFrame(() => done(performance.now() - t0));
          } else {
            setTimeout(check, 1);
          }
        };
        check();`)));
      await sleep(300);
    }
    return times;
  } finally {
    await prog.close();
  }
}

const variants = [
  { label: 'program', binary: program, env: {} },
  { label: 'program, JIT on', binary: program, env: { JSC_useJIT: '1' } },
  ...(baseline ? [{ label: 'baseline', binary: baseline, env: {} }] : []),
];
const totals = Object.fromEntries(variants.map((v) => [v.label, []]));
const watcher = await TrayWatcher.start(watcherBin);
try {
  for (let r = 0; r < rounds; r++) {
    for (const v of variants) {
      const times = await clicks(v.binary, v.env);
      const total = times.reduce((a, b) => a + b, 0);
      totals[v.label].push(total);
      console.log(`${v.label.padEnd(16)} 更多 to 400 … 2,000 cards, ms: ${times.join(' ')}  (total ${total})`);
    }
  }
} finally {
  watcher.stop();
}
const base = median(totals.program);
for (const v of variants) {
  const m = median(totals[v.label]);
  console.log(`== ${v.label}: median total ${m} ms, program / this ${(base / m).toFixed(2)}`);
}
