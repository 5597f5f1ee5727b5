'use strict';
// The confirm, trash and templates dialogs in Chromium with the real store.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, waitForPage, toastShown, recordClass, classTaken } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

function note(id, title, content, extra) {
  return Object.assign({
    id, title, content, tags: [], folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null,
    pinned: false, createdAt: 1000, updatedAt: 1000, sourceUrl: null, sourceTitle: null,
  }, extra);
}

// Stores the given values, then reloads so the page starts from them.
async function openWith(values) {
  const { page, errors } = await session.open({ realStorage: true });
  await page.waitForFunction(() => window.QorStorage && window.QorModalsController);
  await page.evaluate(async (v) => {
    await window.QorStorage.storageSet(Object.assign({ qornote_tasks: [], qornote_tasks_initialized: true }, v));
    await window.QorStorage.whenPersisted();
  }, values);
  await page.reload();
  await waitForNote(page);
  return { page, errors };
}

const isOpen = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains('open'), id);
const trashIds = (page) => page.evaluate(async () => (await window.QorStorage.getTrash()).map((e) => e.id).sort().join(' '));
const noteIds = (page) => page.evaluate(async () => (await window.QorStorage.getNotes()).map((n) => n.id).sort().join(' '));
const shownTrash = (page) => page.$$eval('#trash-list .trash-card', (cs) => cs.map((c) => c.dataset.id));

test('delete asks first; the trash restores, purges one and empties what it showed', async () => {
  const now = Date.now();
  const { page, errors } = await openWith({
    qornote_notes: [note('n1', 'Keep <b>me</b>', 'one'), note('n2', 'Second', 'two'), note('n3', 'Third', 'three')],
    qornote_folders: [{ id: 'general', name: 'General', parentId: null, createdAt: 0 }],
    qornote_settings: { foldersInitialized: true },
    qornote_trash: [note('old', 'Old one', '', { deletedAt: now - 6 * 86400000 - 23 * 3600000, folderId: 'f-gone', folder: 'Gone' })],
  });
  assert.equal(await page.textContent('#trash-badge'), '1');

  // Cancel, the close button, a backdrop click and Escape all leave the note alone.
  const card = (id) => page.locator(`#notes-list .note-item-card[data-note-id="${id}"]`);
  const askDelete = async (id) => {
    await card(id).hover();
    await card(id).locator('.delete-btn').click();
    await page.waitForFunction(() => document.getElementById('modal-confirm-delete').classList.contains('open'));
  };
  await askDelete('n1');
  assert.equal(await page.textContent('#delete-modal-text'), 'Are you sure you want to move "Keep <b>me</b>" to Trash?');
  assert.equal(await page.isVisible('#delete-modal-subtext'), false);
  for (const cancel of [
    () => page.click('#btn-cancel-delete'),
    () => page.click('#btn-close-delete-modal'),
    () => page.mouse.click(10, 300),
    () => page.keyboard.press('Escape'),
  ]) {
    await cancel();
    await page.waitForFunction(() => !document.getElementById('modal-confirm-delete').classList.contains('open'));
    await askDelete('n1');
  }
  assert.equal(await trashIds(page), 'old');
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Note moved to Trash 🗑️');
  assert.equal(await trashIds(page), 'n1 old');
  await page.waitForFunction(() => document.getElementById('trash-badge').textContent === '2');

  await page.click('#btn-open-trash');
  await page.waitForFunction(() => document.querySelectorAll('#trash-list .trash-card').length === 2);
  assert.equal(await page.textContent('#trash-modal-subtitle'), '2 deleted notes');
  assert.deepEqual(await shownTrash(page), ['n1', 'old'], 'newest deletion first');
  assert.equal(await page.textContent('.trash-card[data-id="n1"] .trash-card-title'), 'Keep <b>me</b>');
  assert.match(await page.textContent('.trash-card[data-id="old"] .trash-card-meta'), / • 1 day left$/);
  assert.equal(await page.textContent('.trash-card[data-id="old"] .trash-card-preview'), 'Empty note...');

  // Escape over the trash with the confirm dialog open closes only the confirm dialog.
  await page.click('.trash-card[data-id="old"] .btn-trash-purge');
  await page.waitForFunction(() => document.getElementById('modal-confirm-delete').classList.contains('open'));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('modal-confirm-delete').classList.contains('open'));
  assert.equal(await isOpen(page, 'modal-trash'), true);

  // The note whose folder is gone comes back in General and the toast says so.
  await recordClass(page, 'just-restored-pulse');
  await page.click('.trash-card[data-id="old"] .btn-trash-restore');
  await toastShown(page, 'Note restored to General: its folder no longer exists ↩️');
  assert.equal(await isOpen(page, 'modal-trash'), false);
  await waitForNote(page, 'Old one');
  await classTaken(page, 'just-restored-pulse', { noteId: 'old' });
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getNoteById('old')).folderId), 'general');

  // Delete Forever removes the one entry.
  await page.click('#btn-open-trash');
  await page.waitForFunction(() => document.querySelectorAll('#trash-list .trash-card').length === 1);
  await page.click('.trash-card[data-id="n1"] .btn-trash-purge');
  assert.equal(await page.textContent('#delete-modal-subtext'), 'This action cannot be undone.');
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Note permanently deleted');
  await page.waitForFunction(() => !document.getElementById('trash-empty-state').classList.contains('hidden'));
  assert.equal(await page.textContent('#trash-modal-subtitle'), '0 deleted notes');
  assert.equal(await page.isDisabled('#btn-empty-trash-action'), true);
  assert.equal(await trashIds(page), '');

  // Empty Trash confirms with the count it showed and leaves a note trashed since then.
  await page.keyboard.press('Escape');
  for (const id of ['n2', 'n3']) await page.evaluate((i) => window.QorStorage.deleteNote(i), id);
  await page.click('#btn-open-trash');
  await page.waitForFunction(() => document.querySelectorAll('#trash-list .trash-card').length === 2);
  await page.click('#btn-empty-trash-action');
  assert.equal(await page.textContent('#delete-modal-text'), 'Are you sure you want to permanently delete all 2 notes in Trash?');
  await page.evaluate(() => window.QorStorage.deleteNote('old'));
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Trash emptied');
  assert.equal(await trashIds(page), 'old');
  await page.waitForFunction(() => document.getElementById('trash-modal-subtitle').textContent === '1 deleted note');
  assert.deepEqual(errors, []);
});

test('purge controls: the dialog saves with a toast, auto-purge off drops the days left', async () => {
  const now = Date.now();
  const { page, errors } = await openWith({
    qornote_trash: [note('t1', 'Week old', 'x', { deletedAt: now - 6.5 * 86400000 })],
  });
  await page.click('#btn-open-trash');
  await page.waitForSelector('.trash-card[data-id="t1"]');
  assert.match(await page.textContent('.trash-card-meta'), / • 1 day left$/);

  await page.selectOption('#select-trash-purge-days', '15');
  await toastShown(page, 'Trash retention set to 15 days');
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getSettings()).trashPurgeDays), 15);
  await page.waitForFunction(() => / • 9 days left$/.test(document.querySelector('.trash-card-meta').textContent));

  await page.uncheck('#check-trash-autopurge');
  await toastShown(page, 'Trash auto-purge disabled');
  await page.waitForFunction(() => !document.querySelector('.trash-card-meta').textContent.includes('left'));
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getSettings()).trashAutoPurge), false);
  assert.deepEqual(errors, []);
});

const STARTER_IDS = ['meeting', 'standup', 'weekly', 'brainstorm'];

test('templates: each starter makes a note; custom ones are made, edited and deleted; hiding survives a reload', async () => {
  const { page, errors } = await openWith({});
  const openTemplates = async () => {
    await page.click('#btn-templates');
    await page.waitForFunction(() => document.querySelectorAll('#templates-cards-grid .template-card').length > 1);
  };
  await openTemplates();
  const cardIds = () => page.$$eval('#templates-cards-grid .template-card[data-template-id]', (cs) => cs.map((c) => c.dataset.templateId));
  assert.deepEqual(await cardIds(), STARTER_IDS, 'blank is not offered');
  assert.equal(await page.isVisible('#btn-reset-templates'), false);

  for (const id of STARTER_IDS) {
    if (!(await isOpen(page, 'modal-templates'))) await openTemplates();
    const title = await page.textContent(`.template-card[data-template-id="${id}"] .template-card-title`);
    await page.click(`.template-card[data-template-id="${id}"] .template-card-desc`);
    await toastShown(page, 'Created from ' + title + ' template 📋');
    assert.equal(await isOpen(page, 'modal-templates'), false);
    const open = await page.inputValue('#note-title-input');
    assert.ok(open.startsWith(title + ' - '), open);
    assert.ok(!(await page.inputValue('#note-textarea')).includes('{DATE}'));
  }

  // A custom template: markup in the fields stays text, an empty icon becomes 📋, the body goes in as typed.
  const body = '  <img src=x onerror="window.__x=1"> {DATE}\n\n- [ ] item  \n';
  await openTemplates();
  await page.click('#btn-create-template');
  assert.equal(await page.textContent('.template-form-subtitle'), 'Create Custom Template');
  await page.click('#btn-save-custom-template');
  await toastShown(page, 'Please enter a template title');
  await page.fill('#template-input-icon', '');
  await page.fill('#template-input-title', '<i>Bug</i> report');
  await page.fill('#template-input-desc', 'When <b>it</b> breaks');
  await page.fill('#template-input-content', body);
  await page.click('#btn-save-custom-template');
  await toastShown(page, 'Template "<i>Bug</i> report" saved! 🎉');
  const custom = page.locator('.template-card.template-card-custom');
  await custom.waitFor();
  assert.equal(await custom.locator('.template-card-icon').textContent(), '📋');
  assert.equal(await custom.locator('.template-card-title').textContent(), '<i>Bug</i> report');
  assert.equal(await custom.locator('.template-badge').textContent(), 'Custom');
  assert.equal(await custom.locator('.template-card-desc').textContent(), 'When <b>it</b> breaks');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#templates-cards-grid i, #templates-cards-grid b, #templates-cards-grid img').length), 0);

  await custom.locator('.template-card-preview').click();
  await toastShown(page, 'Created from <i>Bug</i> report template 📋');
  const date = await page.evaluate(() => new Date().toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' }));
  await page.waitForFunction((b) => document.getElementById('note-textarea').value === b, body.replace('{DATE}', date));

  // Edit the custom one, then delete it.
  await openTemplates();
  await custom.locator('.template-edit-btn').click();
  assert.equal(await page.textContent('.template-form-subtitle'), 'Edit Custom Template');
  assert.equal(await page.inputValue('#template-input-content'), body);
  await page.fill('#template-input-title', 'Bug report');
  await page.click('#btn-save-custom-template');
  await toastShown(page, 'Template "Bug report" updated! 📋');
  await page.waitForFunction(() => document.querySelector('.template-card-custom .template-card-title').textContent === 'Bug report');
  await custom.locator('.template-delete-btn').click();
  assert.equal(await page.textContent('#delete-modal-title'), 'Delete Custom Template');
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Deleted template "Bug report"');
  await page.waitForFunction(() => !document.querySelector('.template-card-custom'));

  // Editing a starter marks it Edited; deleting one hides it, also after a reload, until Reset Defaults.
  const starter = (id) => page.locator(`.template-card[data-template-id="${id}"]`);
  await starter('standup').locator('.template-edit-btn').click();
  assert.equal(await page.textContent('.template-form-subtitle'), 'Edit Starter Template');
  await page.fill('#template-input-title', 'My Standup');
  await page.click('#btn-save-custom-template');
  await toastShown(page, 'Template "My Standup" updated! 📋');
  await page.waitForFunction(() => document.querySelector('[data-template-id="standup"] .template-badge-edited'));
  await starter('weekly').locator('.template-delete-btn').click();
  assert.equal(await page.textContent('#delete-modal-subtext'), 'You can restore it anytime with Reset Defaults.');
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Deleted template "Weekly Planner"');
  await page.waitForFunction(() => !document.querySelector('[data-template-id="weekly"]'));

  await page.reload();
  await waitForNote(page);
  await openTemplates();
  assert.deepEqual(await cardIds(), ['meeting', 'standup', 'brainstorm']);
  await page.waitForSelector('#btn-reset-templates:not(.hidden)');
  await page.click('#btn-reset-templates');
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Starter templates restored to defaults 🔄');
  await page.waitForFunction(() => document.querySelectorAll('.template-card[data-template-id]').length === 4);
  await page.waitForSelector('#btn-reset-templates.hidden', { state: 'attached' });
  assert.equal(await page.textContent('[data-template-id="standup"] .template-card-title'), 'Daily Standup');

  // Escape and a backdrop click close the dialog.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('modal-templates').classList.contains('open'));
  await openTemplates();
  await page.mouse.click(10, 300);
  await page.waitForFunction(() => !document.getElementById('modal-templates').classList.contains('open'));
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.deepEqual(errors, []);
});

test('damaged settings and notes at start: the warning says how to get them back, the trash keeps what the user chose to keep', async () => {
  const DAY = 86400000;
  const now = Date.now();
  const notesText = '[{"id":"n1","title":"My novel","content":"Chapter one';
  const { page, errors } = await session.open({
    realStorage: true,
    init: (p) => p.addInitScript(() => {
      window.__toasts = [];
      new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach((n) => {
        if (n.classList && n.classList.contains('toast-item')) window.__toasts.push(n.textContent);
      }))).observe(document, { childList: true, subtree: true });
    }),
  });
  await waitForNote(page);
  await page.evaluate(() => window.QorStorage.whenPersisted());
  await page.evaluate((values) => {
    localStorage.clear();
    Object.entries(values).forEach(([k, v]) => localStorage.setItem(k, v));
  }, {
    qornote_settings: '{"trashPurgeDays": 30, broken',
    qornote_notes: notesText,
    qornote_trash: JSON.stringify([note('ten', 'Ten days', 'x', { deletedAt: now - 10 * DAY }), note('twenty', 'Twenty days', 'y', { deletedAt: now - 20 * DAY })]),
    qornote_tasks: '[]',
    qornote_tasks_initialized: 'true',
  });
  await page.reload();
  await waitForNote(page);
  await page.click('#btn-open-trash');
  await page.waitForFunction(() => document.querySelector('#trash-list .trash-card')
    || !document.getElementById('trash-empty-state').classList.contains('hidden'));
  assert.deepEqual(await shownTrash(page), ['ten', 'twenty'], 'nothing purged on the default 7 days');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => localStorage.getItem('qornote_settings')), null, 'no defaults written over the choice');

  const warning = await page.evaluate(() => window.QorStorage.DAMAGED_DATA_WARNING);
  assert.match(warning, /To get it back, use Export JSON Backup in Preferences: the file holds it under "keptAside"$/);
  await page.waitForFunction((w) => window.__toasts.includes(w), warning);

  // What the warning says to do gives the kept-aside values back.
  await page.evaluate(() => {
    window.downloads = [];
    URL.revokeObjectURL = () => {};
    HTMLAnchorElement.prototype.click = function () { window.downloads.push(this.href); };
  });
  await page.click('#btn-open-settings');
  await page.click('#btn-backup-export');
  await page.waitForFunction(() => window.downloads.length === 1);
  const file = JSON.parse(await page.evaluate(async () => (await fetch(window.downloads[0])).text()));
  assert.deepEqual(Object.entries(file.keptAside).map(([k, v]) => [k.replace(/\d+$/, '<ms>'), v]).sort(), [
    ['qornote_notes_damaged_<ms>', notesText], ['qornote_settings_damaged_<ms>', '{"trashPurgeDays": 30, broken'],
  ]);
  assert.deepEqual(errors, []);
});

// Laid out while closed, the dialogs made up a good part of the start's
// first layout; they are rendered only from their opening to the end of
// their closing fade.
test('a closed dialog is not rendered; opened it is at once, with the focus, and fades in; closed it fades out first', async () => {
  const { page, errors } = await openWith({});
  const rendered = () => page.evaluate(() => [...document.querySelectorAll('.modal-backdrop')]
    .filter((el) => el.getClientRects().length > 0).map((el) => el.id));
  const fading = () => page.evaluate(() => document.getElementById('modal-settings').getAnimations()
    .some((a) => a.transitionProperty === 'opacity' && a.playState === 'running'));
  assert.deepEqual(await rendered(), []);
  // Fades long enough for a loaded machine to look at them.
  await page.evaluate(() => document.documentElement.style.setProperty('--transition-normal', '2000ms ease'));

  await page.click('#btn-open-settings');
  assert.equal(await isOpen(page, 'modal-settings'), true);
  assert.deepEqual(await rendered(), ['modal-settings']);
  assert.equal(await page.evaluate(() => document.getElementById('modal-settings').contains(document.activeElement)), true);
  assert.equal(await fading(), true, 'the dialog fades in');
  await waitForPage(page, () => getComputedStyle(document.getElementById('modal-settings')).opacity === '1');

  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, 'modal-settings'), false);
  assert.deepEqual(await rendered(), ['modal-settings'], 'still shown while it fades out');
  assert.equal(await fading(), true, 'the dialog fades out');
  await waitForPage(page, () => document.getElementById('modal-settings').getClientRects().length === 0);
  assert.deepEqual(await rendered(), []);
  assert.deepEqual(errors, []);
});

// Tab and Shift+Tab go round the open dialog's controls and never reach
// what lies behind its backdrop.
test('Tab and Shift+Tab cycle within every dialog', async () => {
  const { openLayer, inPage, closeAll } = require('../helpers/real-layers');
  const { page, errors } = await openWith({});
  const dialogs = ['preferences', 'alarm settings', 'command palette', 'export dialog', 'import dialog', 'link dialog',
    'templates dialog', 'template form', 'confirm dialog', 'trash dialog', 'folder dialog', 'vault set-up dialog'];
  // Presses the key until the focus comes back to a control it met; answers the
  // controls met in order and those that lay outside the dialog.
  const walk = (key) => page.evaluate(async (k) => {
    const met = [];
    const outside = [];
    for (let i = 0; i < 80; i++) {
      const now = document.activeElement;
      if (!window.QorDialogs.top().contains(now)) outside.push(now.id || now.tagName);
      if (met.includes(now)) return { ids: met.map((el) => el.id || el.className || el.tagName), outside, back: met.indexOf(now) };
      met.push(now);
      await window.pressKey(k);
    }
    return { ids: [], outside, back: -1 };
  }, key);
  await page.exposeFunction('pressKey', (k) => page.keyboard.press(k));
  for (const name of dialogs) {
    await page.evaluate(inPage(openLayer(name)));
    // These put the focus into their field a moment after opening.
    const settled = { 'link dialog': '.custom-link-input:focus', 'vault set-up dialog': '#input-vault-password:focus' }[name];
    if (settled) await page.waitForSelector(settled);
    await page.keyboard.press('Tab');
    const forward = await walk('Tab');
    const backward = await walk('Shift+Tab');
    assert.deepEqual(forward.outside, [], name + ': Tab left the dialog');
    assert.deepEqual(backward.outside, [], name + ': Shift+Tab left the dialog');
    assert.ok(forward.ids.length > 1 && forward.back === 0, name + ': Tab comes round to the first control');
    assert.deepEqual(backward.ids, [forward.ids[0], ...forward.ids.slice(1).reverse()], name + ': Shift+Tab goes back the same way');
    await page.evaluate(inPage(closeAll));
  }
  assert.deepEqual(errors, []);
});
