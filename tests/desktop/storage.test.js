'use strict';
// QorStorage in the real program: values of both tiers survive a restart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, clickOn } = require('../helpers/desktop');
const { rewriteStoredText } = require('../helpers/data-folder');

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

test('settings broken on disk: the trash option still read is kept, and a theme clicked afterwards purges nothing, also after a restart', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.evalAsync(`
    const S = window.QorStorage;
    const now = Date.now();
    const trash = [10, 20, 40].map((days) => ({ id: 'gone' + days, title: days + ' days in the trash', content: 'kept ' + days,
      tags: [], folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, createdAt: 0, updatedAt: 0,
      deletedAt: now - days * 86400000 }));
    await S.storageSet({ qornote_trash: trash });
    await S.saveSettings({ trashPurgeDays: 30 });
    if (!(await S.whenPersisted())) throw new Error('not stored');`);
  await app.stop();
  await rewriteStoredText(dirs, 'qornote_settings', () => '{"trashPurgeDays": 30, broken');

  const trashShown = async () => {
    await clickOn(app, '#btn-open-trash');
    await app.waitFor('return !document.getElementById("modal-trash").classList.contains("hidden") && document.querySelectorAll("#trash-list .trash-card").length > 0');
    const ids = await app.eval('return [...document.querySelectorAll("#trash-list .trash-card")].map((c) => c.dataset.id).sort()');
    await app.xdotool('key', 'Escape');
    await app.waitFor('return document.getElementById("modal-trash").classList.contains("hidden")');
    return ids;
  };
  const all = ['gone10', 'gone20', 'gone40'];
  app = await startApp({ dirs });
  await app.waitFor(`return [...document.querySelectorAll('.toast-item')].some((el) => /^Your settings could not be read in full/.test(el.textContent))`);
  const warning = await app.eval(`return [...document.querySelectorAll('.toast-item')].map((el) => el.textContent).find((text) => /^Your settings/.test(text))`);
  assert.match(warning, /Back to their defaults: theme, .*trash auto-purge.*; the others were recovered\. Auto-purge of the Trash is off until you turn it on again in Preferences\./);
  await clickOn(app, '#btn-open-settings');
  await app.waitFor('return document.getElementById("modal-settings").classList.contains("open")');
  assert.deepEqual(await app.eval(`return [document.getElementById("setting-trash-purge-days").value,
    document.getElementById("setting-trash-autopurge").checked]`), ['30', false], 'the days still read, auto-purge off as it acts');
  await app.eval('document.querySelector(".theme-option-card[data-theme=\\"sepia\\"]").scrollIntoView({ block: "center" })');
  await clickOn(app, '.theme-option-card[data-theme="sepia"]');
  await app.waitFor('return document.body.dataset.theme === "sepia"');
  await clickOn(app, '#btn-save-settings-close');
  await app.waitFor('return !document.getElementById("modal-settings").classList.contains("open")');
  assert.deepEqual(await trashShown(), all, 'nothing purged after the theme click');
  await app.evalAsync('await window.QorStorage.whenPersisted()');
  await app.stop();

  app = await startApp({ dirs });
  await app.waitFor('return document.body.dataset.theme === "sepia"');
  assert.deepEqual(await trashShown(), all, 'nor after a restart');
});
