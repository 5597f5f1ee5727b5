#!/usr/bin/env node
'use strict';
// Importing 1,000 Markdown files of 2 KB into a 10,000-note library, in
// Chromium with the real store: from the files handed in to the notes
// stored (one store write).
// Run: node bench/import.js [files] [library notes]
const { startServer, launchBrowser } = require('../tests/helpers/browser');
const { EDITOR_UI_SCRIPTS } = require('../tests/helpers/page-env');

const FILES = Number(process.argv[2]) || 1000;
const LIBRARY = Number(process.argv[3]) || 10000;
const RUNS = 3;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<select id="select-import-target-folder"><option value="general">General</option></select>
<textarea id="note-textarea"></textarea>
<script src="/shared/vault-engine.js"></script>
<script src="/shared/guides.js"></script>
<script src="/shared/storage.js"></script>
<script src="/shared/markdown.js"></script>
${EDITOR_UI_SCRIPTS.map((s) => `<script src="/${s}"></script>`).join('\n')}
</body></html>`;

async function main() {
  const server = await startServer({ '/bench.html': PAGE });
  const browser = await launchBrowser();
  try {
    const times = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await browser.context.newPage();
      await page.goto(server.url + '/bench.html');
      const result = await page.evaluate(async ({ files, library }) => {
        const S = window.QorStorage;
        const word = 'lorem ipsum dolor sit amet #tag ';
        const body = (i) => '# Imported ' + i + '\n\n' + word.repeat(Math.ceil(2048 / word.length)).slice(0, 2000);
        const seed = [];
        for (let i = 0; i < library; i++) seed.push({ title: 'Library ' + i, content: 'library note ' + i + ' ' + word.repeat(20) });
        await S.addNotes(seed);
        await S.whenPersisted();
        // The store may add its own guide notes on first start.
        const before = (await S.getNotes()).length;
        const list = [];
        for (let i = 0; i < files; i++) list.push(new File([body(i)], 'file-' + i + '.md', { type: 'text/markdown' }));
        const ui = window.QorEditorUIController;
        ui.initImportModal({}, { showToast() {} });
        const start = performance.now();
        const out = await ui.processImportFiles(list);
        await S.whenPersisted();
        const ms = performance.now() - start;
        return { ms, imported: out.imported.length, added: (await S.getNotes()).length - before };
      }, { files: FILES, library: LIBRARY });
      times.push(result.ms);
      if (result.imported !== FILES || result.added !== FILES) throw new Error('unexpected result ' + JSON.stringify(result));
      await page.evaluate(() => new Promise((resolve) => { localStorage.clear(); const r = indexedDB.deleteDatabase('pendyx_desktop_store'); r.onsuccess = r.onerror = r.onblocked = () => resolve(); }));
      await page.close();
    }
    const sorted = times.slice().sort((a, b) => a - b);
    console.log(`import of ${FILES} files of 2 KB into ${LIBRARY} notes, Chromium, real store`);
    console.log(`  machine load (1 min): ${require('node:os').loadavg()[0].toFixed(1)} on ${require('node:os').cpus().length} cores`);
    console.log(`  median ${sorted[Math.floor(RUNS / 2)].toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(', ')} ms)`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
