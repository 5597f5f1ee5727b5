#!/usr/bin/env node
'use strict';
// Notes list on a 10,000-note library in Chromium: one full redraw, search
// keystrokes (the first one after a reload apart from the rest) and a
// type-save-redraw cycle; in the folder view, a tree redraw and a folder
// switch over 500 nested folders. Each time includes style and layout (the
// list's height is read after drawing).
// The command palette's drawing per keystroke over the same library comes
// last.
// Run: node bench/notes-list.js [notes] [controller file, default src/shared/notes-controller.js]
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, SRC } = require('../tests/helpers/browser');
const { PAGE_SHEETS } = require('../tests/helpers/css-audit');

const NOTE_COUNT = Number(process.argv[2]) || 10000;
const CONTROLLER = process.argv[3] ? path.resolve(process.argv[3]) : path.join(SRC, 'shared/notes-controller.js');
const RELOADS = 5;
const FOLDER_COUNT = 500;

const styleLinks = PAGE_SHEETS.map((href) => `<link rel="stylesheet" href="${href}">`).join('\n');

const PAGE = `<!doctype html><html><head><meta charset="utf-8">${styleLinks}
<style>#notes-list { height: 640px; width: 300px; overflow-y: auto; }</style></head><body>
<aside id="sidebar" class="sidebar">
<span id="sidebar-notes-badge"></span>
<input id="search-input" type="text"><button id="search-clear" class="hidden" type="button"></button>
<div id="tags-filter-bar" class="tags-filter-bar"></div>
<div id="notes-list" class="notes-list"></div>
</aside>
<div id="modal-command-palette" class="modal-backdrop command-palette-backdrop open"><div class="modal-dialog command-palette-dialog">
<input id="command-palette-input" type="text"><div id="command-palette-results" class="command-palette-results"></div></div></div>
<script src="/bench/store.js"></script>
<script src="/shared/windowed-list.js"></script>
<script src="/bench/controller.js"></script>
<script src="/shared/command-palette.js"></script>
<script src="/bench/harness.js"></script>
</body></html>`;

// What every run on the page needs: the list wired as the page does, and a
// timer that includes style and layout.
const HARNESS = `(function () {
  'use strict';
  window.benchSetup = function () {
    const list = document.getElementById('notes-list');
    const input = document.getElementById('search-input');
    const state = { sortOrder: 'date-desc', current: null, viewMode: 'list', collapsed: new Set() };
    const api = window.QorNotesController;
    api.initNotesList({}, {
      getCurrentNote: () => state.current,
      getSortOrder: () => state.sortOrder,
      setSortOrder: (v) => { state.sortOrder = v; },
      getViewMode: () => state.viewMode,
      setViewMode: (v) => { state.viewMode = v; },
      getCollapsedFolderIds: () => state.collapsed,
      setCollapsedFolderIds: (ids) => { state.collapsed = new Set(ids); },
    });
    const timed = async (fn) => {
      const start = performance.now();
      await fn();
      void list.offsetHeight; // style and layout
      return performance.now() - start;
    };
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const stats = (xs) => {
      const s = xs.slice().sort((a, b) => a - b);
      return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1], runs: s.length };
    };
    return { list, input, state, api, timed, frame, stats };
  };
})();`;

// A stand-in repository with the real one's read pattern: the same array
// while cached, fresh copies of every note after a write.
const STORE = `(function () {
  'use strict';
  const words = ['alpha', 'report', 'meeting', 'garden', 'école', 'Zürich', 'budget', 'review', 'draft', 'idea',
    'travel', 'recipe', 'Ärger', 'backup', 'design', 'notes', 'plan', 'résumé', 'summer', 'project'];
  let seed = 7;
  const rand = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 8) % n; };
  // A tree of ${FOLDER_COUNT} folders: ten at the root, each further one
  // under an earlier one, so the tree runs several levels deep.
  const folders = [{ id: 'general', name: 'General', parentId: null }];
  for (let i = 0; i < ${FOLDER_COUNT - 1}; i++) {
    folders.push({ id: 'f' + i, name: 'Folder ' + i, parentId: i < 10 ? null : 'f' + Math.floor((i - 10) / 3) });
  }
  function body(i) {
    const parts = [];
    let size = 0;
    while (size < 3000) {
      const w = words[rand(words.length)];
      parts.push(rand(40) === 0 ? '#' + w.toLowerCase() : w);
      size += w.length + 1;
    }
    return '# Note ' + i + '\\n\\n' + parts.join(' ');
  }
  let notes = [];
  const now = Date.now();
  for (let i = 0; i < ${NOTE_COUNT}; i++) {
    const folder = folders[rand(folders.length)];
    notes.push({
      id: 'note_' + i, title: words[rand(words.length)] + ' ' + words[rand(words.length)] + ' ' + i,
      content: body(i), isLocked: i % 97 === 0, lockMetadata: null, pinned: i % 50 === 0,
      tags: [words[rand(words.length)].toLowerCase(), words[rand(words.length)].toLowerCase()],
      folder: folder.name, folderId: folder.id,
      createdAt: now - i * 3600000, updatedAt: now - i * 1800000, sourceUrl: null, sourceTitle: null,
    });
  }
  window.QorStorage = {
    getNotes: async () => notes,
    getFolders: async () => folders,
    getFolderPath(key, list) {
      const find = (k) => list.find((f) => f.id === k || f.name === k);
      const names = [];
      const seen = new Set();
      for (let f = find(key); f && !seen.has(f); f = f.parentId ? find(f.parentId) : null) { seen.add(f); names.unshift(f.name); }
      return names.length ? names.join(' / ') : 'General';
    },
    // As saveNote: the note replaced in place, then a re-read copies all.
    async saveNote(record) {
      notes = notes.map((n) => (n.id === record.id ? { ...n, ...record, updatedAt: Date.now() } : { ...n }));
      return notes.find((n) => n.id === record.id);
    },
    setActiveNoteId: async () => {},
    saveSettings: async (fields) => fields,
  };
})();`;

async function main() {
  const server = await startServer({
    '/bench.html': PAGE, '/bench/store.js': STORE, '/bench/harness.js': HARNESS,
    '/bench/controller.js': fs.readFileSync(CONTROLLER, 'utf8'),
  });
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(server.url + '/bench.html');
    const results = await page.evaluate(async () => {
      const { list, input, state, api, timed, frame, stats } = window.benchSetup();

      const out = {};
      // How fast this machine's engine is: 10,000 plain divs, built and laid out.
      const scratch = document.createElement('div');
      document.body.appendChild(scratch);
      out.baseline = await timed(() => {
        const f = document.createDocumentFragment();
        for (let i = 0; i < 10000; i++) f.appendChild(document.createElement('div')).textContent = 'row ' + i;
        scratch.appendChild(f);
        void scratch.offsetHeight;
      });
      scratch.remove();
      await frame();
      out.firstDraw = await timed(() => api.renderNotesList());
      await frame();

      // A full redraw with nothing changed (fresh copies, as after a re-read).
      const full = [];
      for (let i = 0; i < 10; i++) {
        await window.QorStorage.saveNote({ id: 'note_none' });
        full.push(await timed(() => api.renderNotesList()));
        await frame();
      }
      out.fullRedraw = stats(full);

      // Type-save-redraw: the open note (first card) changes, is saved, redrawn.
      const notes = await window.QorStorage.getNotes();
      state.current = notes[1];
      const current = state.current;
      const cycle = [];
      for (let i = 0; i < 20; i++) {
        cycle.push(await timed(async () => {
          await window.QorStorage.saveNote({ id: current.id, title: current.title, content: current.content + ' typed' + i });
          await api.renderNotesList();
        }));
        await frame();
      }
      out.typeSaveRedraw = stats(cycle);

      // Search keystrokes: typing a word, then erasing it (the first
      // keystroke after a reload is measured apart, below).
      const keys = [];
      const word = 'budget review';
      const steps = [];
      for (let i = 1; i <= word.length; i++) steps.push(word.slice(0, i));
      for (let i = word.length - 1; i >= 0; i--) steps.push(word.slice(0, i));
      for (const text of steps) {
        input.value = text;
        keys.push(await timed(() => api.renderNotesList()));
        await frame();
      }
      out.searchKeystroke = stats(keys);
      const first = [];
      for (let i = 0; i < 5; i++) {
        input.value = '';
        await api.renderNotesList();
        await frame();
        await window.QorStorage.saveNote({ id: 'note_none' });
        input.value = 'r';
        first.push(await timed(() => api.renderNotesList()));
        await frame();
      }
      out.firstKeystrokeAfterSave = stats(first);
      input.value = '';
      await api.renderNotesList();

      state.sortOrder = 'title-asc';
      const titled = [];
      for (let i = 0; i < 5; i++) {
        await window.QorStorage.saveNote({ id: 'note_none' });
        titled.push(await timed(() => api.renderNotesList()));
        await frame();
      }
      out.titleSortRedraw = stats(titled);
      out.cards = list.querySelectorAll('.note-item-card').length;

      // The palette: one drawing per query, as after its 150 ms pause.
      const results = document.getElementById('command-palette-results');
      const commands = [];
      for (let i = 0; i < 29; i++) commands.push({ id: 'c' + i, title: 'Command ' + i, desc: 'Does thing ' + i, action() {} });
      window.QorCommandPalette.init({ resultsEl: results, getSystemCommands: () => commands });
      const palette = [];
      for (const text of steps) {
        palette.push(await timed(async () => {
          await window.QorCommandPalette.renderResults(text);
          void results.offsetHeight;
        }));
        await frame();
      }
      out.paletteKeystroke = stats(palette);
      // The folder view: a tree redraw (fresh copies, as after a save), and
      // a switch to another folder (expanded, revealed and redrawn).
      state.sortOrder = 'date-desc';
      state.viewMode = 'folder';
      await api.renderNotesList();
      await frame();
      const treeDraws = [];
      for (let i = 0; i < 10; i++) {
        await window.QorStorage.saveNote({ id: 'note_none' });
        treeDraws.push(await timed(() => api.renderNotesList()));
        await frame();
      }
      out.treeRedraw = stats(treeDraws);
      const folderList = await window.QorStorage.getFolders();
      const switches = [];
      for (let i = 0; i < 10; i++) {
        state.collapsed = new Set(folderList.map((f) => f.id));
        const target = folderList[folderList.length - 1 - i * 37].id;
        switches.push(await timed(() => api.selectFolder(target)));
        await frame();
      }
      out.folderSwitch = stats(switches);
      out.folderGroups = list.querySelectorAll('.folder-accordion-group').length;
      return out;
    });

    // The first keystroke after a reload: once the page is idle after its
    // first drawing, and typed at once after it.
    const afterReload = { idle: [], atOnce: [], warmUp: [] };
    for (let r = 0; r < RELOADS; r++) {
      for (const wait of [true, false]) {
        await page.goto(server.url + '/bench.html');
        const run = await page.evaluate(async (waitForIdle) => {
          const { input, api, timed, frame } = window.benchSetup();
          await api.renderNotesList();
          const drawn = performance.now();
          if (waitForIdle && typeof api.whenSearchReady === 'function') await api.whenSearchReady();
          const warmUp = performance.now() - drawn;
          if (waitForIdle) await frame();
          input.value = 'b';
          return { warmUp, first: await timed(() => api.renderNotesList()) };
        }, wait);
        afterReload[wait ? 'idle' : 'atOnce'].push(run.first);
        if (wait) afterReload.warmUp.push(run.warmUp);
      }
    }
    const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const ms = (v) => v.toFixed(1) + ' ms';
    console.log(`notes list, ${NOTE_COUNT} notes (${results.cards} cards), ${results.folderGroups} folders, Chromium, ${path.relative(process.cwd(), CONTROLLER)}`);
    console.log(`  machine load (1 min): ${require('node:os').loadavg()[0].toFixed(1)} on ${require('node:os').cpus().length} cores`);
    console.log(`  baseline, 10,000 plain divs:     ${ms(results.baseline)} (engine speed on this machine)`);
    console.log(`  first draw (no cards yet):       ${ms(results.firstDraw)}`);
    for (const [label, key] of [['full redraw', 'fullRedraw'], ['type-save-redraw cycle', 'typeSaveRedraw'],
      ['search keystroke redraw', 'searchKeystroke'], ['first keystroke after a save', 'firstKeystrokeAfterSave'],
      ['full redraw, title order', 'titleSortRedraw'], ['palette keystroke drawing', 'paletteKeystroke'],
      ['folder view: tree redraw', 'treeRedraw'], ['folder view: folder switch', 'folderSwitch']]) {
      const s = results[key];
      console.log(`  ${(label + ':').padEnd(32)} min ${ms(s.min)}, median ${ms(s.median)}, max ${ms(s.max)} (${s.runs} runs)`);
    }
    const each = (xs) => xs.map((x) => x.toFixed(1)).join(', ');
    console.log(`  first keystroke after a reload, page idle: median ${ms(median(afterReload.idle))} (${each(afterReload.idle)})`);
    console.log(`  first keystroke after a reload, typed at once: median ${ms(median(afterReload.atOnce))} (${each(afterReload.atOnce)})`);
    console.log(`  search text built after the first drawing in: median ${ms(median(afterReload.warmUp))}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
