'use strict';
// The first start, the delete prompt and the trash inside the real program.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp } = require('../helpers/desktop');

const WELCOME = 'Welcome to Pendyx Desktop - Features & Capabilities ✨';
const OPEN_TITLE = "return document.getElementById('note-title-input').value";
const CARD_IDS = "return [...document.querySelectorAll('#notes-list .note-item-card')].map((c) => c.dataset.noteId)";
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click(); return true;`;

test('first start shows the welcome note; a note deleted through the prompt comes back from the trash', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor(`${OPEN_TITLE} === ${JSON.stringify(WELCOME)}`, { timeout: 20000 });
  await app.waitFor(`return (${CARD_IDS.slice(7)}).length === 3`, { timeout: 15000 });
  assert.deepEqual(await app.eval(CARD_IDS), ['welcome-note-1', 'welcome-note-raw', 'welcome-note-live']);

  await app.eval(click('.note-item-card[data-note-id="welcome-note-raw"] .delete-btn'));
  await app.waitFor("return document.getElementById('modal-confirm-delete').classList.contains('open')", { timeout: 10000 });
  assert.equal(await app.eval("return document.getElementById('delete-modal-text').textContent"),
    'Are you sure you want to move "How to Type in Raw Mode (Markdown Guide) 📝" to Trash?');
  await app.eval(click('#btn-confirm-delete'));
  await app.waitFor("return document.getElementById('trash-badge').textContent === '1'", { timeout: 10000 });
  await app.evalAsync('await window.pendyxFlushPending(); return true;');
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  // The deleted guide stays in the trash across a restart, then comes back.
  app = await startApp({ dirs });
  await app.waitFor(`return document.getElementById('trash-badge').textContent === '1'`, { timeout: 20000 });
  assert.deepEqual(await app.eval(CARD_IDS), ['welcome-note-1', 'welcome-note-live']);
  await app.eval(click('#btn-open-trash'));
  await app.waitFor("return !!document.querySelector('#trash-list .trash-card[data-id=\"welcome-note-raw\"]')", { timeout: 10000 });
  await app.eval(click('#trash-list .btn-trash-restore'));
  await app.waitFor(`${OPEN_TITLE} === 'How to Type in Raw Mode (Markdown Guide) 📝'`, { timeout: 10000 });
  await app.waitFor("return document.getElementById('trash-badge').classList.contains('hidden')", { timeout: 10000 });
  assert.deepEqual((await app.eval(CARD_IDS)).sort(), ['welcome-note-1', 'welcome-note-live', 'welcome-note-raw']);
});
