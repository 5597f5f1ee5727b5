'use strict';
// Note repository at 100, 1,000 and 10,000 notes of 2 KB in Chromium:
// saveNote of one note, getNotes (cached and uncached), trashNote and a
// cold read after a reload, and how each grows with the library.
const { startServer, launchBrowser } = require('../tests/helpers/browser');

const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="/shared/guides.js"></script><script src="/shared/storage.js"></script></head><body></body></html>';
const SIZES = [100, 1000, 10000];
const ROUNDS = 7;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const server = await startServer({ '/bench.html': PAGE, '/favicon.ico': '' });
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const url = server.url + '/bench.html';
  const table = {};

  for (const size of SIZES) {
    await page.goto(url);
    await page.evaluate(async (n) => {
      localStorage.clear();
      const body = 'lorem ipsum dolor sit amet '.repeat(80).slice(0, 2048);
      const notes = Array.from({ length: n }, (_, i) => ({
        id: 'note_' + i, title: 'Note ' + i, content: body, isLocked: false, lockMetadata: null, pinned: false,
        tags: [], folder: 'General', folderId: 'general', createdAt: i, updatedAt: i, sourceUrl: null, sourceTitle: null,
      }));
      await window.QorStorage.storageSet({ qornote_notes: notes, qornote_folders: [{ id: 'general', name: 'General', parentId: null, createdAt: 0 }] });
      await window.QorStorage.whenPersisted();
    }, size);

    await page.reload();
    const cold = await page.evaluate(async () => {
      const t0 = performance.now();
      await window.QorStorage.getNotes();
      return performance.now() - t0;
    });

    const timings = await page.evaluate(async ([n, rounds]) => {
      const S = window.QorStorage;
      const out = { save: [], savePersisted: [], getCached: [], getUncached: [], trash: [] };
      for (let r = 0; r < rounds; r += 1) {
        await S.getNotes();
        let t0 = performance.now();
        await S.saveNote({ id: 'note_' + (r + 5), title: 'Edited ' + r, content: 'changed text #tag' + r });
        out.save.push(performance.now() - t0);
        await S.whenPersisted();
        out.savePersisted.push(performance.now() - t0);

        t0 = performance.now();
        await S.getNotes();
        out.getCached.push(performance.now() - t0);

        S.invalidateStorageCache('qornote_notes');
        t0 = performance.now();
        await S.getNotes();
        out.getUncached.push(performance.now() - t0);

        t0 = performance.now();
        await S.trashNote('note_' + (n - 1 - r));
        out.trash.push(performance.now() - t0);
        await S.whenPersisted();
      }
      return out;
    }, [size, ROUNDS]);
    table[size] = {
      'saveNote (answer)': median(timings.save),
      'saveNote until stored': median(timings.savePersisted),
      'getNotes cached': median(timings.getCached),
      'getNotes uncached': median(timings.getUncached),
      trashNote: median(timings.trash),
      'cold getNotes after reload': cold,
    };
  }

  console.log(`notes benchmark (Chromium, 2 KB notes, median of ${ROUNDS}, ms)`);
  const rows = Object.keys(table[SIZES[0]]);
  console.log('  ' + 'operation'.padEnd(30) + SIZES.map((s) => String(s).padStart(10)).join('') + '   x10 growth 1k→10k');
  for (const row of rows) {
    const cells = SIZES.map((s) => table[s][row].toFixed(2).padStart(10)).join('');
    const growth = table[10000][row] / Math.max(table[1000][row], 0.01);
    console.log('  ' + row.padEnd(30) + cells + growth.toFixed(1).padStart(12));
  }
  const save = table[10000]['saveNote (answer)'];
  console.log(`saveNote at 10,000 notes: ${save.toFixed(1)} ms (${save < 50 ? 'under' : 'OVER'} 50 ms)`);
  await browser.close();
  await server.close();
}

main().catch((err) => { console.error(err); process.exit(1); });
