'use strict';
// QorStorage in the real program: values of both tiers survive a restart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp } = require('../helpers/desktop');

test('values set through QorStorage survive a restart of the program', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.evalAsync(`
    const S = window.QorStorage;
    await S.store.set({ pendyx_probe_small: { marker: 'small-kept' } });
    // Past the local storage quota, so it takes the IndexedDB path.
    await S.store.set({ pendyx_probe_big: { text: 'b'.repeat(6 * 1024 * 1024) } });
    await S.saveAlarmSettings({ volume: 17 });
    await S.whenPersisted();`);
  await app.stop();

  app = await startApp({ dirs });
  const read = await app.evalAsync(`
    const S = window.QorStorage;
    const got = await S.store.get(['pendyx_probe_small', 'pendyx_probe_big']);
    return {
      small: got.pendyx_probe_small && got.pendyx_probe_small.marker,
      big: got.pendyx_probe_big && got.pendyx_probe_big.text.length,
      bigInLocal: localStorage.getItem('pendyx_probe_big') !== null,
      volume: (await S.getAlarmSettings()).volume,
    };`);
  assert.deepEqual(read, { small: 'small-kept', big: 6 * 1024 * 1024, bigInLocal: false, volume: 17 });
});

test('a damaged value in the real program is kept aside, the user is told, and the program goes on', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  const folders = '{"broken": ';
  const settings = '{"theme": "forest"';
  await app.evalAsync(`
    await window.QorStorage.whenPersisted();
    localStorage.setItem('qornote_folders', ${JSON.stringify(folders)});
    localStorage.setItem('qornote_settings', ${JSON.stringify(settings)});`);
  await app.stop();

  app = await startApp({ dirs });
  await app.waitFor(`return [...document.querySelectorAll('.toast-item')]
    .some((el) => el.textContent === window.QorStorage.DAMAGED_DATA_WARNING)`);
  const aside = `Object.keys(localStorage).filter((k) => k.includes('_damaged_')).sort()
    .map((k) => [k.replace(/_damaged_.*/, ''), JSON.parse(localStorage.getItem(k))])`;
  const first = await app.evalAsync(`
    const S = window.QorStorage;
    const folder = await S.createFolder('Mine');
    await S.saveSettings({ theme: 'sepia' });
    await S.whenPersisted();
    return { folder: folder.name, aside: ${aside} };`);
  const kept = [['qornote_folders', folders], ['qornote_settings', settings]];
  assert.deepEqual(first, { folder: 'Mine', aside: kept });
  await app.stop();

  app = await startApp({ dirs });
  const second = await app.evalAsync(`
    const S = window.QorStorage;
    return { folders: (await S.getFolders()).map((f) => f.name), theme: (await S.getSettings()).theme, aside: ${aside} };`);
  assert.deepEqual(second, { folders: ['General', 'Project', 'Work', 'Mine'], theme: 'sepia', aside: kept });
});
