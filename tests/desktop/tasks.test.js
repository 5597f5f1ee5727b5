'use strict';
// The to-do view inside the real program: a task typed into the quick-add
// field lands as a card and is still there after the program starts again;
// Raw formatting is undone step by step and Sync from Note leaves the note
// it reads as it was; words typed in a saved task line update that task.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, clickOn, pointAt, wheelThroughList } = require('../helpers/desktop');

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

  // A due time typed as digits into the calendar's time field, by real keys.
  await app.xdotool('windowactivate', '--sync', '%w');
  await clickOn(app, '#btn-task-due-date');
  await app.waitFor("return !!document.getElementById('qor-mini-calendar-popover')", { timeout: 5000 });
  await clickOn(app, '.cal-quick-chip:nth-child(2)');
  await clickOn(app, '.cal-time-input');
  await app.xdotool('type', '--delay', '60', '1430');
  await app.waitFor("return document.querySelector('.cal-alarm-checkbox').checked", { timeout: 5000 });
  await clickOn(app, '.cal-btn-save');
  await clickOn(app, '#task-input');
  await app.xdotool('type', '--delay', '30', 'Dentist');
  await app.xdotool('key', '--clearmodifiers', 'Return');
  await app.waitFor("return (document.querySelector('#tasks-list .task-card .task-text') || {}).textContent === 'Dentist'", { timeout: 10000 });
  const dentist = await app.evalAsync("return (await QorStorage.getTasks()).find((t) => t.text === 'Dentist');");
  const tomorrow = await app.eval("const d = new Date(); d.setDate(d.getDate() + 1); return QorMarkdown.localDateKey(d);");
  assert.deepEqual([dentist.dueDate, dentist.dueTime, dentist.hasAlarm], [tomorrow, '14:30', true]);
  await app.evalAsync('await window.pendyxFlushPending(); return true;');
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  app = await startApp({ dirs });
  await app.waitFor(READY, { timeout: 15000 });
  await app.waitFor("return document.getElementById('view-tasks').classList.contains('active') && !!document.querySelector('#tasks-list .task-card')", { timeout: 15000 });
  assert.deepEqual((await app.eval(CARD_TEXTS)).slice(0, 2), ['Dentist', 'Water the plants']);
  assert.equal((await app.eval(CARD_TEXTS)).length, 7);

  // A long list: the wheel scrolls through cards built as they come into view.
  await app.evalAsync(`const now = Date.now();
    const tasks = Array.from({ length: 500 }, (_, i) => ({ id: 'long_' + i, text: 'Long list task ' + i + (i % 3 ? '' : ' with a text long enough to wrap onto a second line of its card'),
      completed: false, createdAt: now - i, completedAt: null, dueDate: i % 2 ? '2099-03-01' : null, dueTime: null, hasAlarm: false,
      priority: i % 2 ? 'high' : null, listId: 'general', sourceUrl: i % 2 ? 'https://example.com/' + i : null, sourceTitle: null,
      sourceNoteId: null, sourceNoteTitle: null }));
    await window.QorStorage.storageSet({ qornote_tasks: tasks });
    window.__listChanges = 0;
    new MutationObserver(() => { window.__listChanges += 1; }).observe(document.getElementById('tasks-list'), { childList: true });`);
  await clickOn(app, '.task-filter-btn[data-filter="active"]');
  await app.waitFor("return document.querySelector('#tasks-list .task-card').dataset.taskId === 'long_0'", { timeout: 15000 });
  // A tab or a sort changes the list once: no card comes or goes in the frames after.
  const changesAfter = async (act, drawn) => {
    await app.eval('window.__listChanges = 0; return true;');
    await act();
    await app.waitFor(drawn, { timeout: 15000 });
    await app.evalAsync('for (let i = 0; i < 6; i++) await new Promise((r) => requestAnimationFrame(r)); return true;');
    return app.eval('return window.__listChanges');
  };
  await clickOn(app, '#btn-sort-tasks');
  assert.equal(await changesAfter(() => clickOn(app, '[data-task-sort="priority-desc"]'),
    "return document.querySelector('#tasks-list .task-card').dataset.taskId === 'long_1'"), 1, 'changes of the list after the sort');
  await clickOn(app, '#btn-sort-tasks');
  assert.equal(await changesAfter(() => clickOn(app, '[data-task-sort="manual"]'),
    "return document.querySelector('#tasks-list .task-card').dataset.taskId === 'long_0'"), 1, 'changes of the list after the sort');
  // Far down the list, every spot shows a card: none is left blank.
  const v = await wheelThroughList(app, { list: 'tasks-list', card: '.task-card', key: 'taskId', prefix: 'long_',
    grip: '#tasks-list .task-card .task-drag-handle', past: 60, bottomInset: 24 });
  assert.ok(v.ids[0] < v.ids[1] && v.ids[1] < v.ids[2], JSON.stringify(v));
  assert.ok(v.built < 120, `built ${v.built} of 500 cards`);

  // A real click ticks the card in the middle: it leaves the Active tab and
  // is stored done, and every other card drawn before is the same element.
  const before = await app.eval(`const cards = [...document.querySelectorAll('#tasks-list .task-card')];
    for (const c of cards) c.__kept = true;
    const box = document.getElementById('tasks-list').getBoundingClientRect();
    // The card nearest the list's middle: the middle itself may fall in a gap.
    const mid = box.top + box.height / 2;
    const away = (c) => { const r = c.getBoundingClientRect(); return Math.abs((r.top + r.bottom) / 2 - mid); };
    const middle = cards.reduce((a, b) => (away(b) < away(a) ? b : a));
    return { ids: cards.map((c) => c.dataset.taskId), ticked: middle.dataset.taskId };`);
  await clickOn(app, `.task-card[data-task-id="${before.ticked}"] .task-check-circle`);
  await app.waitFor(`return !document.querySelector('.task-card[data-task-id="${before.ticked}"]')`, { timeout: 15000 });
  assert.equal(await app.evalAsync(`return (await QorStorage.getTasks()).find((t) => t.id === '${before.ticked}').completed;`), true);
  const rebuilt = await app.eval(`const was = new Set(${JSON.stringify(before.ids)});
    return [...document.querySelectorAll('#tasks-list .task-card')].filter((c) => was.has(c.dataset.taskId) && !c.__kept).map((c) => c.dataset.taskId);`);
  assert.deepEqual(rebuilt, []);

  // The hidden view stays laid out under the shown one: a real click where
  // its cards lie reaches the notes view, its fields take no focus, and
  // back on the To-Do tab the list is where it was.
  const scrolled = await app.eval("const l = document.getElementById('tasks-list'); return [l.scrollTop, l.firstElementChild.dataset.taskId];");
  await clickOn(app, '#tab-btn-notes');
  await app.waitFor("return document.getElementById('view-tasks').inert && !document.getElementById('view-notes').inert", { timeout: 5000 });
  await app.eval(`window.__hit = null;
    document.addEventListener('mousedown', (e) => { window.__hit = e.target.closest('.view-section')?.id || e.target.localName; }, { once: true, capture: true });
    document.getElementById('task-input').focus();
    return true;`);
  assert.notEqual(await app.eval('return document.activeElement.id'), 'task-input');
  await clickOn(app, '#note-textarea');
  assert.equal(await app.waitFor('return window.__hit', { timeout: 5000 }), 'view-notes');
  await clickOn(app, '#tab-btn-tasks');
  await app.waitFor("return !document.getElementById('view-tasks').inert && document.getElementById('view-notes').inert", { timeout: 5000 });
  assert.deepEqual(await app.eval("const l = document.getElementById('tasks-list'); return [l.scrollTop, l.firstElementChild.dataset.taskId];"), scrolled);
});

const RAW = "return document.getElementById('note-textarea').value";
const SAVED = "return document.getElementById('save-text').textContent === 'Saved'";
const OPEN_NOTE = `const id = await window.QorStorage.getActiveNoteId('sidepanel');
  return (await window.QorStorage.getNotes()).find((n) => String(n.id) === String(id)).content;`;

test('Raw: Bold then Ctrl+Z undoes the bold alone; Sync from Note keeps the note, also after a restart', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor(READY, { timeout: 15000 });
  await app.xdotool('windowactivate', '--sync', '%w');
  const key = (chord) => app.xdotool('key', '--clearmodifiers', chord);
  await clickOn(app, '#note-textarea');
  await key('ctrl+a');
  await app.xdotool('type', '--delay', '30', 'hello world');
  // The text seen is named when the typing never arrives whole.
  await app.waitFor(`${RAW} === 'hello world'`, { timeout: 10000 })
    .catch(async (err) => { throw new Error(err.message + ': ' + JSON.stringify(await app.eval(RAW))); });
  // Saved comes after the typing burst has ended.
  await app.waitFor(SAVED, { timeout: 10000 });
  await app.eval("document.getElementById('note-textarea').setSelectionRange(6, 11); return true");
  await key('ctrl+b');
  await app.waitFor(`${RAW} === 'hello **world**'`, { timeout: 5000 });
  await key('ctrl+z');
  await app.waitFor(`${RAW} === 'hello world'`, { timeout: 5000 });
  await app.waitFor(SAVED, { timeout: 10000 });
  assert.equal(await app.evalAsync(OPEN_NOTE), 'hello world');

  const body = '- [ ] eggs !high\n\n- [x] bread\n- [ ] cheese';
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.value = arguments[0]; ta.dispatchEvent(new Event('input', { bubbles: true })); return true`, body);
  await app.waitFor(SAVED, { timeout: 10000 });
  await clickOn(app, '#tab-btn-tasks');
  await app.waitFor("return document.getElementById('view-tasks').classList.contains('active')", { timeout: 5000 });
  await clickOn(app, '#btn-sync-note-tasks');
  await app.waitFor("return [...document.querySelectorAll('.toast-item')].some((e) => e.textContent === 'Synced 3 tasks to To-Do')", { timeout: 10000 });
  assert.equal(await app.eval(RAW), body);
  await app.evalAsync('await window.pendyxFlushPending(); return true;');
  assert.equal(await app.evalAsync(OPEN_NOTE), body);
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  app = await startApp({ dirs });
  await app.waitFor(READY, { timeout: 15000 });
  assert.equal(await app.evalAsync(OPEN_NOTE), body);
  await clickOn(app, '#tab-btn-notes');
  await app.waitFor(`${RAW} === ${JSON.stringify(body)}`, { timeout: 10000 });

  // Save as Note, then words typed by real keys at the end of two of its
  // lines, in Live and in Raw: the next sync updates those two tasks.
  await app.evalAsync(`await QorStorage.addTask('Pay rent', 'https://bank.test/pay?a=1&b', 'Bank', '2031-02-03', '09:30', true,
    null, null, 'high', 'list-work'); return true;`);
  await clickOn(app, '#tab-btn-tasks');
  await clickOn(app, '#btn-tasks-to-note');
  const rawLine = (i) => `return document.getElementById('note-textarea').value.split('\\n')[${i}]`;
  const written = '- [ ] Pay rent !high (#work, due Feb 3, 2031 09:30 🔔, [Bank](https://bank.test/pay?a=1&b))';
  await app.waitFor(`${rawLine(0)} === ${JSON.stringify(written)}`, { timeout: 10000 });
  assert.equal(await app.eval(rawLine(1)), '- [ ] eggs !high');
  await clickOn(app, '#btn-mode-preview');
  await app.waitFor("return !!document.querySelector('#preview-content .md-task-item .md-task-text')", { timeout: 10000 });
  await app.eval(`const text = document.querySelector('#preview-content .md-task-text');
    const r = document.createRange(); r.setStart(text, 0); r.collapse(true);
    document.getElementById('preview-content').focus(); getSelection().removeAllRanges(); getSelection().addRange(r); return true`);
  await key('End');
  await app.xdotool('type', '--delay', '40', ' asap');
  await app.waitFor(`${rawLine(0)} === ${JSON.stringify(written + ' asap')}`, { timeout: 10000 })
    .catch(async (err) => { throw new Error(err.message + ': ' + JSON.stringify(await app.eval(rawLine(0)))); });
  await clickOn(app, '#btn-mode-edit');
  await app.eval(`const ta = document.getElementById('note-textarea'); const end = ta.value.indexOf('\\n', ta.value.indexOf('\\n') + 1);
    ta.focus(); ta.setSelectionRange(end, end); return true`);
  await app.xdotool('type', '--delay', '40', ' and milk');
  await app.waitFor(`${rawLine(1)} === '- [ ] eggs !high and milk'`, { timeout: 10000 });
  await app.waitFor(SAVED, { timeout: 10000 });
  await clickOn(app, '#tab-btn-tasks');
  await clickOn(app, '#btn-sync-note-tasks');
  await app.waitFor("return [...document.querySelectorAll('.toast-item')].some((e) => e.textContent === 'Updated 2 tasks (7 already in To-Do)')",
    { timeout: 10000 });
  const tasks = await app.evalAsync(`return (await QorStorage.getTasks()).map((t) =>
    [t.text, t.priority, t.dueDate, t.dueTime, t.hasAlarm, t.listId, t.sourceUrl]);`);
  assert.deepEqual(tasks.slice(0, 2), [
    ['Pay rent asap', 'high', '2031-02-03', '09:30', true, 'list-work', 'https://bank.test/pay?a=1&b'],
    ['eggs and milk', 'high', null, null, false, 'general', null],
  ]);
  assert.equal(tasks.length, 9);

  // The clock button of a line reads its Markdown the same way: no badge
  // text in the title, the priority kept.
  await clickOn(app, '#tab-btn-notes');
  await clickOn(app, '#btn-mode-preview');
  await app.waitFor("return document.querySelectorAll('#preview-content .md-task-sync-btn').length > 1", { timeout: 10000 });
  await pointAt(app, '#preview-content .md-task-item:nth-child(2) .md-task-text');
  await clickOn(app, '#preview-content .md-task-item:nth-child(2) .md-task-sync-btn');
  await app.waitFor("return !!document.getElementById('qor-mini-calendar-popover')", { timeout: 5000 });
  await clickOn(app, '.cal-quick-chip:nth-child(1)');
  await clickOn(app, '.cal-btn-save');
  await app.waitFor("return [...document.querySelectorAll('.toast-item')].some((e) => e.textContent === 'Created linked task: \"eggs and milk\"')",
    { timeout: 10000 });
  const linked = await app.evalAsync('const t = (await QorStorage.getTasks())[0]; return [t.text, t.priority];');
  assert.deepEqual(linked, ['eggs and milk', 'high']);

  // A line with no fields, and a task in a second list named Personal:
  // words typed in Live at the end of their lines update both tasks, and
  // each keeps its list.
  const second = await app.evalAsync(`const list = await QorStorage.createTaskList('Personal');
    await QorStorage.addTask('Call the plumber', null, null, '2031-05-06', '08:15', true, null, null, 'medium', list.id);
    await QorStorage.addTask('Water plants'); return list.id;`);
  await clickOn(app, '#tab-btn-tasks');
  await clickOn(app, '#btn-tasks-to-note');
  await app.waitFor(`${rawLine(0)} === '- [ ] Water plants'`, { timeout: 10000 });
  assert.equal(await app.eval(rawLine(1)), '- [ ] Call the plumber !medium (due May 6, 2031 08:15 🔔, `task list:' + second + '`)');
  await clickOn(app, '#btn-mode-preview');
  await app.waitFor("return document.querySelectorAll('#preview-content .md-task-item .md-task-text').length > 2", { timeout: 10000 });
  for (const [i, words, line] of [[0, ' today', "=== '- [ ] Water plants today'"], [1, ' first', ".endsWith('`) first')"]]) {
    await app.eval(`const text = document.querySelectorAll('#preview-content .md-task-text')[arguments[0]];
      const r = document.createRange(); r.setStart(text, 0); r.collapse(true);
      document.getElementById('preview-content').focus(); getSelection().removeAllRanges(); getSelection().addRange(r); return true`, i);
    await key('End');
    await app.xdotool('type', '--delay', '40', words);
    await app.waitFor(`${rawLine(i)}${line}`, { timeout: 10000 })
      .catch(async (err) => { throw new Error(err.message + ': ' + JSON.stringify(await app.eval(RAW))); });
  }
  await app.waitFor(SAVED, { timeout: 10000 });
  const count = await app.evalAsync('return (await QorStorage.getTasks()).length;');
  await clickOn(app, '#tab-btn-tasks');
  await clickOn(app, '#btn-sync-note-tasks');
  await app.waitFor(`return [...document.querySelectorAll('.toast-item')].some((e) => e.textContent === 'Updated 2 tasks (${count - 2} already in To-Do)')`,
    { timeout: 10000 });
  const after = await app.evalAsync(`return (await QorStorage.getTasks()).map((t) => [t.text, t.priority, t.dueDate, t.dueTime, t.hasAlarm, t.listId]);`);
  assert.deepEqual([after.length, after.slice(0, 2)], [count, [
    ['Water plants today', null, null, null, false, 'general'],
    ['Call the plumber first', 'medium', '2031-05-06', '08:15', true, second],
  ]]);
});
