// The harness's own pure parts, without a display: the recorder log reader.
// Usage: node harness_test.mjs
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { check, finish, readRecorderLog } from './harness.mjs';

const dir = mkdtempSync(`${tmpdir()}/tarv-harness-`);
const hex = (s) => Buffer.from(s).toString('hex');
const log = (name, lines) => {
  const path = `${dir}/${name}`;
  writeFileSync(path, lines.join('\n'));
  return path;
};

await check('records come back with their folder, descriptors and exact argument bytes', async () => {
  const notUtf8 = Buffer.from([0x61, 0xff, 0x0a, 0x62]);  // "a", a stray byte, a line break, "b"
  const path = log('two.log', [
    'BEGIN Zebra Viewer', `cwd ${hex('/home/alice/Desktop')}`, 'fds 0,1,2', `arg ${hex('--open')}`,
    `arg ${hex('/home/alice/Desktop/Zebra Runner 斑马.txt')}`, 'arg ', `arg ${notUtf8.toString('hex')}`, 'END',
    'BEGIN recorder', `cwd ${hex('/')}`, 'fds ', 'END', '',
  ]);
  const r = readRecorderLog(path);
  assert.equal(r.length, 2);
  assert.equal(r[0].app, 'Zebra Viewer');
  assert.equal(r[0].cwd, '/home/alice/Desktop');
  assert.deepEqual(r[0].fds, [0, 1, 2]);
  assert.deepEqual(r[0].args.slice(0, 3), ['--open', '/home/alice/Desktop/Zebra Runner 斑马.txt', '']);
  assert.deepEqual(r[0].raw.args[3], notUtf8);
  assert.deepEqual([r[1].app, r[1].cwd, r[1].fds, r[1].args], ['recorder', '/', [], []]);
});

await check('a record still being written is left out; a missing log has none', async () => {
  const path = log('partial.log', ['BEGIN a', `cwd ${hex('/')}`, 'fds 0', 'END', 'BEGIN b', `cwd ${hex('/tmp')}`, 'fds 0,1']);
  assert.deepEqual(readRecorderLog(path).map((x) => x.app), ['a']);
  assert.deepEqual(readRecorderLog(`${dir}/none.log`), []);
});

await check('a damaged log throws instead of passing for fewer records', async () => {
  const cases = {
    'text outside a record': ['arg 61'],
    'BEGIN inside a record': ['BEGIN a', 'BEGIN b'],
    'END without cwd': ['BEGIN a', 'fds 0', 'END'],
    'END without fds': ['BEGIN a', 'cwd 2f', 'END'],
    'odd hex': ['BEGIN a', 'cwd 2', 'fds 0', 'END'],
    'bad descriptor': ['BEGIN a', 'cwd 2f', 'fds 0,x', 'END'],
    'unknown line': ['BEGIN a', 'cwd 2f', 'fds 0', 'env 41', 'END'],
  };
  for (const [name, lines] of Object.entries(cases)) {
    assert.throws(() => readRecorderLog(log('bad.log', lines)), /recorder log/, name);
  }
});

rmSync(dir, { recursive: true, force: true });
finish();
