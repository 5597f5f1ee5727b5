'use strict';
// Every way of changing the open note applies the vault's rules: under
// "Immediately" an unlocked locked note is locked again when it is left,
// and the lock screen, Lock Now and the lock item follow the note shown.
// The real page, store and engine in Chromium.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const PASSWORD = 'pass1234';
const PLAIN = 'Walnut ledger';
const BODY = 'the locked diary line 3318, see [[' + PLAIN + ']]';
const PLAIN_BODY = 'walnut ledger body';

const card = (title) => `#notes-list .note-item-card:has(.note-card-title:text-is("${title}"))`;

async function waitLockScreen(page, shown) {
  await page.waitForFunction((want) => document.getElementById('editor-lock-screen').classList.contains('hidden') === !want, shown);
}

// What the editor shows of the vault for the open note.
const lockView = (page) => page.evaluate(() => ({
  title: document.getElementById('note-title-input').value,
  text: document.getElementById('note-textarea').value,
  lockScreen: !document.getElementById('editor-lock-screen').classList.contains('hidden'),
  lockNow: !document.getElementById('btn-lock-now-raw').classList.contains('hidden'),
  item: document.getElementById('lbl-toggle-lock-note').textContent,
}));

// A vault with the Diary locked in the folder "Private", plain notes beside
// it (one in the trash), auto-lock "Immediately".
async function openLibrary() {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.evaluate(async ({ password, body, plain, plainBody }) => {
    const S = window.QorStorage;
    await S.setMasterVault(password, '', window.QorVaultEngine.generateRecoveryKey());
    await S.saveSettings({ vaultAutoLockTimeout: 'immediate' });
    const folder = await S.createFolder('Private');
    await S.saveNote({ title: 'Gone for now', content: 'trashed body' }).then((n) => S.trashNote(n.id));
    const ledger = await S.saveNote({ title: plain, content: plainBody });
    await S.addTask('pay the ledger', null, null, null, null, false, ledger.id, plain);
    const diary = await S.saveNote({ title: 'Diary', content: body, folderId: folder.id, folder: folder.name });
    await S.lockNoteById(diary.id);
    window.QorVaultEngine.lockAllNotesNow();
    await window.QorNotesController.renderNotesList();
  }, { password: PASSWORD, body: BODY, plain: PLAIN, plainBody: PLAIN_BODY });
  // The plain note gets a tab.
  await page.click(card(PLAIN) + ' .note-card-preview');
  await waitForNote(page, PLAIN);
  return { page, errors };
}

async function unlockDiary(page) {
  await page.click(card('Diary') + ' .note-card-preview');
  await waitForNote(page, 'Diary');
  // Left unlocked by a way that failed to lock it: Lock Now first.
  if (!(await lockView(page)).lockScreen) await page.click('#btn-lock-now-raw');
  await waitLockScreen(page, true);
  await page.fill('#vault-unlock-input', PASSWORD);
  await page.press('#vault-unlock-input', 'Enter');
  await waitLockScreen(page, false);
  assert.deepEqual(await lockView(page), { title: 'Diary', text: BODY, lockScreen: false, lockNow: true, item: 'Remove Password Lock' });
}

async function clickMoreItem(page, id) {
  await page.click('#btn-note-more');
  await page.click('#' + id);
}

async function paletteOpen(page, query) {
  await page.click('#btn-command-palette');
  await page.waitForFunction(() => document.getElementById('modal-command-palette').classList.contains('open'));
  await page.fill('#command-palette-input', query);
  await page.waitForFunction((q) => {
    const first = document.querySelector('#command-palette-results .command-palette-item .command-palette-title');
    return first && first.textContent === q;
  }, query);
  await page.press('#command-palette-input', 'Enter');
}

async function deleteFolder(page, name) {
  await page.evaluate(() => window.QorNotesController.applyViewMode('folder', true));
  const header = `#notes-list .folder-accordion-group > .folder-header-row:has(.folder-title:text-is("${name}"))`;
  await page.click(header + ' .folder-menu-btn');
  await page.click('.folder-picker-popover .folder-picker-item:has-text("Delete Folder")');
  await page.waitForSelector('.folder-dialog-backdrop');
  await page.click('.folder-dialog-footer .danger, .folder-dialog-footer .primary');
  await page.waitForFunction(() => /deleted/.test(document.getElementById('toast-container').textContent));
  await page.evaluate(() => window.QorNotesController.applyViewMode('list', true));
}

async function restoreFromTrash(page, title) {
  await page.click('#btn-open-trash');
  await page.waitForSelector(`.trash-card:has(.trash-card-title:text-is("${title}")) .btn-trash-restore`);
  await page.click(`.trash-card:has(.trash-card-title:text-is("${title}")) .btn-trash-restore`);
}

const PLAIN_VIEW = (title, text) => ({ title, text, lockScreen: false, lockNow: false, item: 'Lock Note' });

// Each way away from the unlocked Diary, and what the editor then shows.
const PATHS = [
  { name: 'a card', go: (page) => page.click(card(PLAIN) + ' .note-card-preview'), shows: PLAIN_VIEW(PLAIN, PLAIN_BODY) },
  {
    name: 'Import Notes',
    go: async (page) => {
      await clickMoreItem(page, 'btn-import-note');
      await page.setInputFiles('#input-import-notes', { name: 'imported one.md', mimeType: 'text/markdown', buffer: Buffer.from('imported text') });
    },
    shows: PLAIN_VIEW('imported one', 'imported text'),
  },
  {
    name: 'a search result',
    go: async (page) => {
      await page.fill('#search-input', 'walnut');
      await page.click(card(PLAIN) + ' .note-card-preview');
      await waitForNote(page, PLAIN);
      await page.fill('#search-input', '');
    },
    shows: PLAIN_VIEW(PLAIN, PLAIN_BODY),
  },
  {
    name: 'a wiki link',
    go: async (page) => {
      await page.click('#btn-mode-split');
      await page.click('#preview-content a.md-wikilink');
      await waitForNote(page, PLAIN);
      await page.click('#btn-mode-edit');
    },
    shows: PLAIN_VIEW(PLAIN, PLAIN_BODY),
  },
  { name: 'the command palette', go: (page) => paletteOpen(page, PLAIN), shows: PLAIN_VIEW(PLAIN, PLAIN_BODY) },
  {
    name: 'a note tab',
    go: (page) => page.click(`.desktop-note-tab:has(.desktop-tab-title:text-is("${PLAIN}"))`),
    shows: PLAIN_VIEW(PLAIN, PLAIN_BODY),
  },
  { name: 'restoring from the trash', go: (page) => restoreFromTrash(page, 'Gone for now'), shows: PLAIN_VIEW('Gone for now', 'trashed body') },
  { name: 'New Note', go: (page) => page.click('#btn-new-note'), shows: PLAIN_VIEW('', '') },
  {
    name: 'a template',
    go: async (page) => {
      await page.click('#btn-templates');
      await page.click('#templates-cards-grid .template-card[data-template-id] .template-card-desc');
    },
    shows: null,
  },
  {
    name: 'Duplicate Note',
    go: (page) => clickMoreItem(page, 'btn-duplicate-note'),
    // The copy is locked and was never unlocked.
    shows: { title: 'Diary (Copy)', text: '', lockScreen: true, lockNow: false, item: 'Unlock Note' },
  },
  {
    name: 'deleting the open note, then restoring it',
    go: async (page) => {
      await clickMoreItem(page, 'btn-trash-active-note');
      await page.click('#btn-confirm-delete');
      await page.waitForFunction(() => document.getElementById('note-title-input').value !== 'Diary');
      await restoreFromTrash(page, 'Diary');
    },
    shows: { title: 'Diary', text: '', lockScreen: true, lockNow: false, item: 'Unlock Note' },
  },
  {
    name: "a task's note link",
    go: async (page) => {
      await page.click('#tab-btn-tasks');
      await page.click('.task-note-chip');
      await waitForNote(page, PLAIN);
    },
    // Last: the note tabs stay hidden after this way back to the notes.
    shows: PLAIN_VIEW(PLAIN, PLAIN_BODY),
  },
];

test('under "Immediately" every way of leaving an unlocked note locks it, and the lock UI follows the note shown', async () => {
  const { page, errors } = await openLibrary();
  const failures = [];
  for (const path of PATHS) {
    await unlockDiary(page);
    await path.go(page);
    await page.waitForFunction(() => document.getElementById('note-title-input').value !== 'Diary'
      || document.getElementById('note-textarea').value === '');
    const shown = await lockView(page);
    if (path.shows && JSON.stringify(shown) !== JSON.stringify(path.shows)) failures.push([path.name, 'shows', shown]);
    if (!path.shows && (shown.lockScreen || shown.lockNow || shown.item !== 'Lock Note')) failures.push([path.name, 'shows', shown]);
    // Back on the Diary, the password is asked again.
    if (shown.title !== 'Diary') {
      await page.click(card('Diary') + ' .note-card-preview');
      await waitForNote(page, 'Diary');
    }
    const back = await lockView(page);
    const unlocked = await page.evaluate(async () => window.QorVaultEngine.isNoteUnlocked((await window.QorStorage.getNotes()).find((n) => n.title === 'Diary').id));
    if (!back.lockScreen || back.text !== '' || back.lockNow || unlocked) failures.push([path.name, 'back on the Diary', back, { unlocked }]);
  }
  assert.deepEqual(failures.map((f) => f[0] + ': ' + f[1]), [], JSON.stringify(failures, null, 1));
  // Nothing was written over the locked body meanwhile.
  assert.equal(await page.evaluate(async (pw) => {
    const S = window.QorStorage;
    const diary = (await S.getNotes()).find((n) => n.title === 'Diary');
    return (await window.QorVaultEngine.unlockNote(diary, pw, await S.getSettings())).plaintext;
  }, PASSWORD), BODY);
  assert.deepEqual(errors, []);
});

test('deleting the folder of the open unlocked note keeps it open and unlocked; leaving it then locks it', async () => {
  const { page, errors } = await openLibrary();
  await unlockDiary(page);
  await deleteFolder(page, 'Private');
  assert.deepEqual(await lockView(page), { title: 'Diary', text: BODY, lockScreen: false, lockNow: true, item: 'Remove Password Lock' });
  assert.equal(await page.textContent('#breadcrumb-folder-raw'), 'General');
  await page.click(card(PLAIN) + ' .note-card-preview');
  await waitForNote(page, PLAIN);
  await page.click(card('Diary') + ' .note-card-preview');
  await waitForNote(page, 'Diary');
  assert.deepEqual(await lockView(page), { title: 'Diary', text: '', lockScreen: true, lockNow: false, item: 'Unlock Note' });
  assert.deepEqual(errors, []);
});

test('a restore with the unlocked note open drops its unlocked text: the restored body is what opens and is kept', async () => {
  const { page, errors } = await openLibrary();
  await unlockDiary(page);
  const backup = await page.evaluate(() => window.QorStorage.exportBackupJSON());
  // Typed after the backup, and saved.
  await page.click('#note-textarea');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' then two');
  await page.evaluate(() => window.pendyxFlushPending());
  await page.setInputFiles('#input-backup-file', { name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(backup) });
  await page.waitForFunction(() => /Backup restored successfully/.test(document.getElementById('toast-container').textContent));
  // The open note shows what was restored: behind its lock screen, since the text unlocked before is gone.
  await waitLockScreen(page, true);
  assert.deepEqual(await lockView(page), { title: 'Diary', text: '', lockScreen: true, lockNow: false, item: 'Unlock Note' });
  // A key press writes nothing over it; unlocked again, and after a reload, it holds the restored body.
  await page.keyboard.type('x');
  await page.evaluate(() => window.pendyxFlushPending());
  await page.fill('#vault-unlock-input', PASSWORD);
  await page.press('#vault-unlock-input', 'Enter');
  await waitLockScreen(page, false);
  assert.equal(await page.inputValue('#note-textarea'), BODY);
  await page.reload();
  await waitForNote(page, 'Diary');
  await waitLockScreen(page, true);
  await page.fill('#vault-unlock-input', PASSWORD);
  await page.press('#vault-unlock-input', 'Enter');
  await waitLockScreen(page, false);
  assert.equal(await page.inputValue('#note-textarea'), BODY);
  assert.deepEqual(errors, []);
});
