'use strict';
// Note export in the real program: the file lands in the download folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, waitUntil } = require('../helpers/desktop');

test('a note exported as Markdown lands in the download folder, a second one beside it', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.eval(`
    document.getElementById('note-title-input').value = 'Trip: Oslo/Bergen';
    document.getElementById('note-textarea').value = 'pack the *boots*';
    window.QorEditorUIController.openExportModal();
    document.querySelector('.export-card-btn[data-export="md"]').click();`);
  const downloads = path.join(dirs.home, 'Downloads');
  const files = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).filter((f) => !f.startsWith('.')).sort() : []);
  await waitUntil(() => files().includes('Trip- Oslo-Bergen.md'), { message: 'the exported file' });
  assert.equal(fs.readFileSync(path.join(downloads, 'Trip- Oslo-Bergen.md'), 'utf8'), '# Trip: Oslo/Bergen\n\npack the *boots*');
  await app.eval('window.QorEditorUIController.handleExportNote("md")');
  await waitUntil(() => files().length === 2, { message: 'the second export' });
  assert.equal(fs.readFileSync(path.join(downloads, 'Trip- Oslo-Bergen.md'), 'utf8'), '# Trip: Oslo/Bergen\n\npack the *boots*', 'not overwritten');
});

test('the backup export and the recovery key file land in the download folder', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  const downloads = path.join(dirs.home, 'Downloads');
  const files = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).filter((f) => !f.startsWith('.')).sort() : []);
  await app.eval('document.getElementById("btn-backup-export").click()');
  await waitUntil(() => files().some((f) => /^pendyx-backup-.*\.json$/.test(f)), { message: 'the backup file' });
  await app.eval(`
    window.QorVaultUI.initVaultUI().showRecoveryKeyModal('PDYX-2345-6789-ABCD-EFGH');
    document.getElementById('btn-download-recovery-key').click();`);
  await waitUntil(() => files().some((f) => /^pendyx-recovery-key-\d+\.txt$/.test(f)), { message: 'the key file' });
  const keyFile = files().find((f) => f.startsWith('pendyx-recovery-key-'));
  const lines = fs.readFileSync(path.join(downloads, keyFile), 'utf8').split('\n');
  assert.equal(lines[0], 'PENDYX EMERGENCY RECOVERY KEY');
  assert.equal(lines[2], 'Recovery Key: PDYX-2345-6789-ABCD-EFGH');
});
