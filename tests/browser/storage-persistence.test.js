'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, watchErrors } = require('../helpers/browser');

const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="/shared/guides.js"></script><script src="/shared/storage.js"></script></head><body></body></html>';

test('values of both tiers survive a reload in Chromium', async (t) => {
  const server = await startServer({ '/storage-page.html': PAGE, '/favicon.ico': '' });
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.context.newPage();
  const errors = watchErrors(page);
  await page.goto(server.url + '/storage-page.html');

  await page.evaluate(async () => {
    const S = window.QorStorage;
    // Past the local storage quota, so it must take the IndexedDB path.
    const notes = Array.from({ length: 3000 }, (_, i) => ({ id: 'note_' + i, content: 'n'.repeat(4000) }));
    await S.store.set({ qornote_notes: notes, qornote_settings: { theme: 'sepia' } });
    await S.saveAlarmSettings({ volume: 12 });
  });
  await page.reload();
  const after = await page.evaluate(async () => {
    const S = window.QorStorage;
    const got = await S.store.get(['qornote_notes', 'qornote_settings', 'qornote_alarm_settings']);
    return {
      notes: got.qornote_notes.length,
      lastContent: got.qornote_notes[2999].content.length,
      theme: got.qornote_settings.theme,
      volume: got.qornote_alarm_settings.volume,
      notesInLocal: localStorage.getItem('qornote_notes') !== null,
      settingsInLocal: localStorage.getItem('qornote_settings') !== null,
    };
  });
  assert.deepEqual(after, {
    notes: 3000, lastContent: 4000, theme: 'sepia', volume: 12, notesInLocal: false, settingsInLocal: true,
  });
  assert.deepEqual(errors, []);
});
