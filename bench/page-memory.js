#!/usr/bin/env node
'use strict';
// The page's JS heap in Chromium, idle after the start, on the store the
// desktop memory bench uses (bench/desktop-lists.js PARTS=memory): used
// heap after a full collection, and the note texts found in a heap
// snapshot (each note's title and body, and every other copy of them).
// Run: node bench/page-memory.js [notes, default 3000]  (IDLE_MS=8000)
const { startServer, launchChromium, installFakeHost } = require('../tests/helpers/browser');

const NOTES = process.argv[2] === undefined ? 3000 : Number(process.argv[2]);
const IDLE_MS = Number(process.env.IDLE_MS) || 8000;

function seed(n) {
  if (sessionStorage.getItem('seeded')) return;
  sessionStorage.setItem('seeded', '1');
  const now = Date.now();
  const notes = [];
  for (let i = 0; i < n; i++) notes.push({ id: 'lib_' + i, title: 'Library note ' + i + (i % 7 ? '' : ' #tag' + (i % 5)),
    content: '# Note ' + i + '\n\n' + 'harbour lights and tide '.repeat(12) + (i % 7 ? '' : ' #tag' + (i % 5)),
    tags: i % 7 ? [] : ['tag' + (i % 5)], folder: 'Folder ' + (i % 40), folderId: 'f' + (i % 40), isLocked: false, lockMetadata: null,
    pinned: i % 97 === 0, createdAt: now - i * 1000, updatedAt: now - i * 1000, sourceUrl: null, sourceTitle: null });
  const folders = [];
  for (let f = 0; f < 40; f++) folders.push({ id: 'f' + f, name: 'Folder ' + f, parentId: null, createdAt: now });
  if (n) {
    localStorage.setItem('qornote_notes', JSON.stringify(notes));
    localStorage.setItem('qornote_folders', JSON.stringify(folders));
  }
}

// Strings of the snapshot by what they hold, in KB.
function noteTexts(snapshot) {
  const meta = snapshot.snapshot.meta;
  const width = meta.node_fields.length;
  const [type, name, size] = ['type', 'name', 'self_size'].map((f) => meta.node_fields.indexOf(f));
  const kinds = new Map();
  for (let i = 0; i < snapshot.nodes.length; i += width) {
    if (!/string/.test(meta.node_types[0][snapshot.nodes[i + type]])) continue;
    const s = snapshot.strings[snapshot.nodes[i + name]];
    let kind = 'other strings';
    if (/harbour/.test(s)) kind = s.startsWith('# Note') ? 'note bodies' : s.startsWith('# note') ? 'lower-cased bodies' : 'other body copies';
    else if (/^Library note/.test(s)) kind = 'titles';
    else if (/^library note/.test(s)) kind = 'lower-cased titles';
    const k = kinds.get(kind) || { count: 0, bytes: 0 };
    k.count++;
    k.bytes += snapshot.nodes[i + size];
    kinds.set(kind, k);
  }
  return [...kinds.entries()].sort((a, b) => b[1].bytes - a[1].bytes);
}

(async () => {
  const server = await startServer();
  const chromium = await launchChromium();
  try {
    const context = await chromium.browser.newContext({ viewport: { width: 1080, height: 720 } });
    const page = await context.newPage();
    await installFakeHost(page, {});
    await page.addInitScript(seed, NOTES);
    await page.goto(server.url + '/index.html');
    await page.waitForFunction(() => document.documentElement.hasAttribute('data-started'));
    await page.waitForTimeout(IDLE_MS);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
    console.log(`${NOTES} notes, ${IDLE_MS} ms idle: JS heap ${(heap.usedSize / 1048576).toFixed(2)} MB used, ${elements} elements`);
    const chunks = [];
    cdp.on('HeapProfiler.addHeapSnapshotChunk', (e) => chunks.push(e.chunk));
    await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
    for (const [kind, k] of noteTexts(JSON.parse(chunks.join('')))) {
      console.log(`  ${kind.padEnd(20)} ${(k.bytes / 1024).toFixed(0).padStart(7)} KB in ${k.count} strings`);
    }
  } finally {
    await chromium.close();
    await server.close();
  }
})().catch((err) => { console.error(err); process.exit(1); });
