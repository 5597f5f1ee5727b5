'use strict';
// The to-do view inside the real program: a task typed into the quick-add
// field lands as a card and is still there after the program starts again.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp } = require('../helpers/desktop');

const READY = "return document.getElementById('note-title-input').value !== ''";
const CARD_TEXTS = "return [...document.querySelectorAll('#tasks-list .task-card .task-text')].map((e) => e.textContent)";

test('quick-add in the real program keeps the task for the next start', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor(READY, { timeout: 15000 });
  await app.eval(`document.getElementById('tab-btn-tasks').click();
    const input = document.getElementById('task-input');
    input.focus(); input.value = 'Water the plants @today !high';
    document.getElementById('task-add-form').requestSubmit(); return true;`);
  await app.waitFor("return !!document.querySelector('#tasks-list .task-card .task-due-badge.is-today')", { timeout: 15000 });
  // New tasks go first, above the five samples of the first start.
  assert.deepEqual((await app.eval(CARD_TEXTS)).length, 6);
  assert.equal((await app.eval(CARD_TEXTS))[0], 'Water the plants');
  assert.equal(await app.eval("return document.querySelector('#tasks-list .task-priority-badge').textContent"), 'HIGH');
  await app.evalAsync('await window.pendyxFlushPending(); return true;');
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  app = await startApp({ dirs });
  await app.waitFor(READY, { timeout: 15000 });
  await app.waitFor("return document.getElementById('view-tasks').classList.contains('active') && !!document.querySelector('#tasks-list .task-card')", { timeout: 15000 });
  assert.equal((await app.eval(CARD_TEXTS))[0], 'Water the plants');
  assert.equal((await app.eval(CARD_TEXTS)).length, 6);
});
