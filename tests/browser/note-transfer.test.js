'use strict';
// Note export and import in the page with the real store.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pageSession, waitForNote, toastShown } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// Downloads are read back from the page instead of the disk.
async function catchDownloads(page) {
  await page.evaluate(() => {
    window.downloads = [];
    URL.revokeObjectURL = () => {};
    HTMLAnchorElement.prototype.click = function () { window.downloads.push({ name: this.download, href: this.href }); };
  });
}

const downloaded = (page) => page.evaluate(() => Promise.all(window.downloads.map(async (d) => ({
  name: d.name, text: await (await fetch(d.href)).text(),
}))));


test('export one note from the dialog, and many with unique names', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.fill('#note-title-input', 'Q3: plan/notes?');
  await page.fill('#note-textarea', '# Already a heading\n\nbody');
  await catchDownloads(page);
  await page.evaluate(() => window.QorEditorUIController.openExportModal());
  await page.click('.export-card-btn[data-export="md"]');
  await toastShown(page, 'Note exported as .md');
  assert.equal(await page.evaluate(() => document.getElementById('modal-export').classList.contains('open')), false);
  await page.evaluate(() => window.QorEditorUIController.handleExportNote('txt'));
  assert.deepEqual(await downloaded(page), [
    { name: 'Q3- plan-notes-.md', text: '# Q3: plan/notes?\n\n# Already a heading\n\nbody' },
    { name: 'Q3- plan-notes-.txt', text: 'Q3: plan/notes?\n\n# Already a heading\n\nbody' },
  ]);

  await catchDownloads(page);
  const names = await page.evaluate(async () => {
    const S = window.QorStorage;
    const a = await S.saveNote({ title: 'Same', content: 'one' });
    const b = await S.saveNote({ title: 'same', content: 'two' });
    return window.QorEditorUIController.exportNotes([a, b], 'md');
  });
  assert.deepEqual(names, ['Same.md', 'same (2).md']);
  assert.deepEqual((await downloaded(page)).map((d) => d.text), ['# Same\n\none', '# same\n\ntwo']);
  await toastShown(page, 'Exported 2 notes as .md');
  assert.deepEqual(errors, []);
});

test('import a folder of files into a folder made in the dialog', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pendyx-import-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'a.md'), '# Alpha\n\nfirst #work');
  fs.writeFileSync(path.join(dir, 'b.txt'), 'plain b');
  fs.writeFileSync(path.join(dir, 'c.pdf'), '%PDF-1.4');
  fs.writeFileSync(path.join(dir, 'd.md'), Buffer.from([0xff, 0xfe, 0x00, 0x41]));

  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.evaluate(() => window.QorEditorUIController.openImportModal());
  await page.click('#btn-import-show-new-folder');
  await page.fill('#input-import-new-folder-name', 'Imported');
  await page.press('#input-import-new-folder-name', 'Enter');
  await toastShown(page, 'Folder "Imported" created');
  assert.match(await page.$eval('#select-import-target-folder', (s) => s.options[s.selectedIndex].textContent), /Imported/);
  // A name taken, General's or another folder's in any case, makes nothing and says so.
  const folderNames = () => page.evaluate(async () => (await window.QorStorage.getFolders()).map((f) => f.name).sort());
  const namesBefore = await folderNames();
  for (const [typed, message] of [
    ['general', 'The name "General" belongs to the General folder. Choose another name.'],
    ['IMPORTED', 'Folder "Imported" already exists'],
  ]) {
    await page.click('#btn-import-show-new-folder');
    await page.fill('#input-import-new-folder-name', typed);
    await page.press('#input-import-new-folder-name', 'Enter');
    await toastShown(page, message);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('import-new-folder-row').classList.contains('hidden'),
      document.activeElement.id]), [false, 'input-import-new-folder-name']);
  }
  assert.deepEqual(await folderNames(), namesBefore);
  assert.equal(await page.evaluate(() => /General" created|IMPORTED" created/.test(document.getElementById('toast-container').textContent)), false);
  // Escape in the field closes its row only.
  await page.click('#btn-import-show-new-folder');
  await page.press('#input-import-new-folder-name', 'Escape');
  assert.equal(await page.evaluate(() => document.getElementById('import-new-folder-row').classList.contains('hidden')
    && document.getElementById('modal-import-notes').classList.contains('open')), true);

  await page.setInputFiles('#input-import-notes', ['a.md', 'b.txt', 'c.pdf', 'd.md'].map((f) => path.join(dir, f)));
  await toastShown(page, 'Imported 2 notes. Skipped: d.md (not a text file)');
  await waitForNote(page, 'b');
  assert.equal(await page.inputValue('#note-textarea'), 'plain b');
  assert.equal(await page.evaluate(() => document.getElementById('modal-import-notes').classList.contains('open')), false);
  const stored = await page.evaluate(async () => (await window.QorStorage.getNotes())
    .filter((n) => ['Alpha', 'b'].includes(n.title)).map((n) => [n.title, n.folder, n.tags.join()]));
  assert.deepEqual(stored.sort(), [['Alpha', 'Imported', 'work'], ['b', 'Imported', '']]);
  assert.deepEqual(errors, []);
});
