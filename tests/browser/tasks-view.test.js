'use strict';
// The to-do view in Chromium with the real store: quick-add, tabs, menus,
// drag order, the due ticker and what task values may do to the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, toastShown, waitForPage, cardsInView } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// Pickers stand in as recorders: a test answers through the recorded callbacks.
function pickerStub(name) {
  return `window.${name} = { activeAnchor: null, isOpen: () => false, close() {},
    open(options) { (window.__picks = window.__picks || {})[${JSON.stringify(name)}] = options; } };`;
}
const PICKER_ROUTES = Object.fromEntries(['calendar', 'priority', 'list', 'link'].map((n) => {
  const name = 'Qor' + n[0].toUpperCase() + n.slice(1) + 'Picker';
  return ['/shared/' + n + '-picker.js', pickerStub(name)];
}));

function task(id, text, extra) {
  return Object.assign({
    id, text, completed: false, createdAt: 1000, completedAt: null, dueDate: null, dueTime: null, hasAlarm: false,
    priority: null, listId: 'general', sourceUrl: null, sourceTitle: null, sourceNoteId: null, sourceNoteTitle: null,
  }, extra);
}

// Stores the tasks and settings, then reloads into the to-do view.
async function openTasks(options = {}) {
  const { page, errors } = await session.open({ realStorage: true, routes: PICKER_ROUTES, init: options.init });
  await page.waitForFunction(() => window.QorStorage && document.getElementById('tasks-list'));
  await page.evaluate(async ({ tasks, settings }) => {
    await window.QorStorage.storageSet({ qornote_tasks: tasks, qornote_tasks_initialized: true });
    await window.QorStorage.saveSettings(Object.assign({
      taskSortOrder: 'manual', taskFilterChoice: 'all', taskScope: 'all', activeView: 'tasks',
    }, settings));
    await window.QorStorage.whenPersisted();
  }, { tasks: options.tasks || [], settings: options.settings || {} });
  await reloadTasks(page);
  return { page, errors };
}

async function reloadTasks(page) {
  await page.reload();
  await page.waitForFunction(() => document.getElementById('view-tasks').classList.contains('active')
    && document.querySelector('#tasks-list > *'));
}

const shownIds = (page) => page.$$eval('#tasks-list .task-card', (cards) => cards.map((c) => c.dataset.taskId).join(' '));
const storedIds = (page) => page.evaluate(async () => (await window.QorStorage.getTasks()).map((t) => t.id).join(' '));
const card = (page, id) => page.locator(`.task-card[data-task-id="${id}"]`);
const settingOf = (page, key) => page.evaluate(async (k) => (await window.QorStorage.getSettings())[k], key);

test('quick-add with due words, priority and list tags lands as a card with the right status', async () => {
  const { page, errors } = await openTasks({ settings: { taskScope: 'list-personal' } });
  assert.equal(await page.textContent('#tasks-list .empty-notes-view p'), 'No tasks in this list');

  // In a list scope the task goes to that list even when it names another.
  await page.fill('#task-input', 'Buy milk #work @today !high');
  await page.press('#task-input', 'Enter');
  await toastShown(page, 'Task added');
  const first = await page.evaluate(async () => (await window.QorStorage.getTasks())[0]);
  assert.equal(first.listId, 'list-personal');
  assert.equal(first.priority, 'high');
  assert.equal(await page.inputValue('#task-input'), '');
  const c = card(page, first.id);
  assert.match(await c.getAttribute('class'), /\bis-due-today\b/);
  assert.equal(await c.locator('.task-due-badge').getAttribute('class'), 'task-due-badge is-today');
  assert.equal(await c.locator('.task-due-badge-label').textContent(), 'Today');
  assert.equal(await c.locator('.task-priority-badge').textContent(), 'HIGH');
  assert.equal(await c.locator('.task-list-btn').getAttribute('title'), 'Move to List (Current: Personal)');
  assert.equal(await page.textContent('#tasks-progress-count'), '0 / 1 (0%)');
  assert.equal(await page.textContent('#tasks-remaining-count'), '1 task remaining');

  // In "all" the #work tag files it under Work; the form's pending values win and then reset.
  await page.evaluate(() => window.QorStorage.saveSettings({ taskScope: 'all' }));
  await reloadTasks(page);
  await page.click('#btn-task-priority');
  await page.evaluate(() => window.__picks.QorPriorityPicker.onSelect('low'));
  await toastShown(page, 'Priority set: LOW');
  await page.click('#btn-task-due-date');
  await page.evaluate(() => window.__picks.QorCalendarPicker.onSelect('2031-05-06', '9:05', true));
  assert.equal(await page.getAttribute('#btn-task-due-date', 'title'), 'Due: 2031-05-06 at 9:05 🔔 (Click to change)');
  await page.click('#btn-task-clip-tab');
  await page.evaluate(() => window.__picks.QorLinkPicker.onSave({ url: 'https://example.com/a?b=1&c=2', title: 'Example' }));
  await toastShown(page, 'Link attached: Example 🔗');
  await page.fill('#task-input', 'Plan trip #work @tomorrow !high');
  await page.click('#btn-add-task');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 2);
  const second = await page.evaluate(async () => (await window.QorStorage.getTasks())[0]);
  assert.deepEqual(
    [second.text, second.listId, second.priority, second.dueDate, second.dueTime, second.hasAlarm, second.sourceUrl],
    ['Plan trip', 'list-work', 'low', '2031-05-06', '9:05', true, 'https://example.com/a?b=1&c=2']);
  assert.equal(await card(page, second.id).locator('.task-source-chip').getAttribute('href'), 'https://example.com/a?b=1&c=2');
  assert.deepEqual(await page.$$eval('#btn-task-priority, #btn-task-due-date, #btn-task-clip-tab',
    (bs) => bs.map((b) => b.title + (b.classList.contains('active') ? ' (active)' : ''))),
  ['Set Priority (High, Med, Low)', 'Choose Due Date & Time (Mini Calendar)', 'Insert Link']);

  // Completing from the check circle redraws the progress.
  await card(page, first.id).locator('.task-check-circle').click();
  await page.waitForFunction(() => document.getElementById('tasks-progress-count').textContent === '1 / 2 (50%)');
  assert.match(await card(page, first.id).getAttribute('class'), /\bis-done\b/);
  assert.deepEqual(errors, []);
});

const MENU_TASKS = [
  task('t1', 'Banana #fruit', { priority: 'low', createdAt: 1 }),
  task('t2', 'apple #fruit #fruity', { priority: 'high', createdAt: 2 }),
  task('t3', 'Carrot', { priority: 'medium', createdAt: 3, completed: true }),
  task('t4', 'date #veg', { createdAt: 4 }),
];

test('tabs and menus narrow and order the column; choices survive a reload, the tab does not', async () => {
  const { page, errors } = await openTasks({ tasks: MENU_TASKS });
  assert.equal(await shownIds(page), 't1 t2 t3 t4');

  await page.click('.task-filter-btn[data-filter="active"]');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 3);
  assert.equal(await shownIds(page), 't1 t2 t4');
  assert.equal(await page.textContent('#tasks-progress-count'), '1 / 4 (25%)', 'progress ignores the tab');

  await page.click('#btn-filter-tasks');
  assert.equal(await page.getAttribute('#btn-filter-tasks', 'aria-expanded'), 'true');
  assert.deepEqual(await page.$$eval('#tasks-filter-tags-list .sort-option-btn', (bs) => bs.map((b) => b.dataset.taskFilterChoice)),
    ['tag:#fruit', 'tag:#fruity', 'tag:#veg']);
  await page.click('#tasks-filter-dropdown-menu [data-task-filter-choice="has-priority"]');
  await toastShown(page, 'Filter: Has Any Priority');
  assert.equal(await page.isHidden('#tasks-filter-dropdown-menu'), true);
  assert.equal(await shownIds(page), 't1 t2');
  assert.match(await page.getAttribute('#btn-filter-tasks', 'class'), /\bis-filtered\b/);

  await page.click('#btn-sort-tasks');
  await page.click('#tasks-sort-dropdown-menu [data-task-sort="title-asc"]');
  await toastShown(page, 'Sorted: Title (A → Z)');
  assert.equal(await shownIds(page), 't2 t1');

  // A click outside closes an open menu.
  await page.click('#btn-sort-tasks');
  await page.click('.tasks-header-card', { position: { x: 5, y: 5 } });
  assert.equal(await page.isHidden('#tasks-sort-dropdown-menu'), true);

  // Several choices in one go: the last one is what is stored.
  await page.evaluate(() => {
    for (const key of ['due-asc', 'created-desc', 'priority-desc']) {
      document.querySelector(`#tasks-sort-dropdown-menu [data-task-sort="${key}"]`).click();
    }
  });
  await page.waitForFunction(() => document.querySelector('[data-task-sort="priority-desc"]').classList.contains('active'));
  await page.evaluate(() => window.QorStorage.whenPersisted());
  await reloadTasks(page);
  assert.equal(await page.getAttribute('.task-filter-btn.active', 'data-filter'), 'all');
  assert.equal(await shownIds(page), 't2 t3 t1', 'filter and sort kept, the done task shown again');
  assert.equal(await page.textContent('[data-task-sort="priority-desc"] .sort-check'), '✓');
  assert.equal(await settingOf(page, 'taskSortOrder'), 'priority-desc');

  // A tag pill filters, and a second click clears; the menu and setting follow.
  await page.evaluate(() => document.querySelector('[data-task-filter-choice="all"]').click());
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 4);
  await card(page, 't4').locator('.md-tag-pill').click();
  await toastShown(page, 'Filtering by #veg');
  assert.equal(await shownIds(page), 't4');
  assert.equal(await page.textContent('[data-task-filter-choice="tag:#veg"] .sort-check'), '✓');
  assert.equal(await settingOf(page, 'taskFilterChoice'), 'tag:#veg');
  await card(page, 't4').locator('.md-tag-pill').click();
  await toastShown(page, 'Tag filter cleared');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 4);
  assert.equal(await settingOf(page, 'taskFilterChoice'), 'all');
  assert.deepEqual(errors, []);
});

test('a legacy stored filter key marks the entry that replaced it, and the button reads as after choosing it', async () => {
  const { page, errors } = await openTasks({
    tasks: [task('m1', 'medium one', { priority: 'medium' }), task('h', 'high one', { priority: 'high' }),
      task('m2', 'legacy med', { priority: 'med' }), task('n', 'none')],
    settings: { taskFilterChoice: 'priority-med' },
  });
  const marked = () => page.evaluate(() => ({
    checked: [...document.querySelectorAll('#tasks-filter-dropdown-menu [data-task-filter-choice]')]
      .filter((e) => e.classList.contains('active') && e.querySelector('.sort-check').textContent === '✓')
      .map((e) => e.dataset.taskFilterChoice),
    title: document.getElementById('btn-filter-tasks').title,
    filtered: document.getElementById('btn-filter-tasks').classList.contains('is-filtered'),
  }));
  assert.equal(await shownIds(page), 'm1 m2');
  const fromLegacy = await marked();
  await page.click('#btn-filter-tasks');
  await page.click('#tasks-filter-dropdown-menu [data-task-filter-choice="all"]');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 4);
  await page.click('#btn-filter-tasks');
  await page.click('#tasks-filter-dropdown-menu [data-task-filter-choice="priority-medium"]');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 2);
  assert.deepEqual(fromLegacy, await marked());
  assert.deepEqual(fromLegacy, { checked: ['priority-medium'], title: 'Filter: priority-medium', filtered: true });
  assert.deepEqual(errors, []);
});

test('dragging a card while sorted by priority switches to manual order and survives a reload', async () => {
  const tasks = [
    task('p1', 'First', { priority: 'low' }),
    task('p2', 'Second', { priority: 'high' }),
    task('p3', 'Third', { priority: 'medium' }),
  ];
  const { page, errors } = await openTasks({ tasks, settings: { taskSortOrder: 'priority-desc' } });
  assert.equal(await shownIds(page), 'p2 p3 p1');

  // A press on a button of the card does not start a drag.
  await card(page, 'p1').hover();
  await card(page, 'p1').locator('.task-edit-btn').dispatchEvent('mousedown');
  assert.equal(await card(page, 'p1').getAttribute('draggable'), 'false');
  await page.mouse.up();
  assert.equal(await card(page, 'p1').getAttribute('draggable'), 'true');

  // Dropping on the upper half puts it before the target.
  await card(page, 'p3').locator('.task-drag-handle').dragTo(card(page, 'p2'), { targetPosition: { x: 40, y: 4 } });
  await page.waitForFunction(() => document.querySelector('#tasks-list .task-card').dataset.taskId === 'p1');
  assert.equal(await storedIds(page), 'p1 p3 p2');
  assert.equal(await shownIds(page), 'p1 p3 p2');
  assert.equal(await page.textContent('[data-task-sort="manual"] .sort-check'), '✓');
  assert.doesNotMatch(await page.getAttribute('#btn-sort-tasks', 'class'), /\bis-sorted\b/);
  assert.equal(await page.locator('.task-card.dragging, .drag-over-top, .drag-over-bottom').count(), 0);

  // Dropping on the lower half puts it after the target.
  await card(page, 'p1').locator('.task-drag-handle').dragTo(card(page, 'p2'), { targetPosition: { x: 40, y: 40 } });
  await page.waitForFunction(() => document.querySelector('#tasks-list .task-card:last-child').dataset.taskId === 'p1');
  await page.evaluate(() => window.QorStorage.whenPersisted());
  await reloadTasks(page);
  assert.equal(await shownIds(page), 'p3 p2 p1');
  assert.equal(await settingOf(page, 'taskSortOrder'), 'manual');

  // Move to top also leaves the sorted order.
  await page.evaluate(() => window.QorStorage.saveSettings({ taskSortOrder: 'title-desc' }));
  await reloadTasks(page);
  await card(page, 'p2').hover();
  await card(page, 'p2').locator('.task-top-btn').click();
  await toastShown(page, 'Moved to top');
  assert.equal(await storedIds(page), 'p2 p3 p1');
  assert.equal(await settingOf(page, 'taskSortOrder'), 'manual');
  assert.deepEqual(errors, []);
});

// 09:59:50 on the clock; "Soon" is due at 10:05 and "Later" at 10:06, far
// enough ahead for a slow start.
const START = Date.UTC(2026, 0, 2, 9, 59, 50);

test('the 15 s ticker turns cards overdue by itself, and patches in place while a card is edited', async (t) => {
  const { page, errors } = await openTasks({ init: (p) => p.clock.install({ time: START }) });
  // The clock belongs to the file's one browser context: let it run again
  // for the tests after this one.
  t.after(() => page.clock.resume());
  await page.evaluate(async (start) => {
    const pad = (n) => String(n).padStart(2, '0');
    for (const [text, seconds] of [['Later', 370], ['Soon', 310]]) {
      const d = new Date(start + seconds * 1000);
      const day = d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
      await window.QorStorage.addTask(text, null, null, day, pad(d.getHours()) + ':' + pad(d.getMinutes()), false, null, null, null, 'general');
    }
    document.getElementById('tab-btn-tasks').click();
  }, START);
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-due-badge.is-today').length === 2);
  const [soon, later] = await page.evaluate(async () => (await window.QorStorage.getTasks()).map((t) => t.id));
  // The page's time runs until paused; ask again if it ran past the mark.
  for (let paused = false; !paused;) {
    const pageNow = await page.evaluate(() => Date.now());
    paused = await page.clock.pauseAt(pageNow + 500).then(() => true, () => false);
  }
  const runTo = async (ms) => page.clock.runFor(ms - await page.evaluate(() => Date.now()));

  // No input: the first tick after 10:05 redraws the card as overdue.
  await runTo(START + 326000);
  await page.waitForFunction((id) => document.querySelector(`.task-card[data-task-id="${id}"]`).classList.contains('is-overdue'), soon);
  assert.match(await card(page, soon).locator('.task-due-badge-label').textContent(), /^Overdue: Today, /);
  assert.match(await card(page, later).getAttribute('class'), /\bis-due-today\b/);

  // Editing the later card: its due moment passes while the text is being typed.
  await card(page, later).hover();
  await card(page, later).locator('.task-edit-btn').click();
  const input = card(page, later).locator('.task-edit-input');
  await input.fill('Later, rewritten');
  await page.evaluate(() => { window.__editInput = document.activeElement; });
  await runTo(START + 386000);
  await page.waitForFunction((id) => document.querySelector(`.task-card[data-task-id="${id}"]`).classList.contains('is-overdue'), later);
  assert.equal(await card(page, later).locator('.task-due-badge').getAttribute('class'), 'task-due-badge is-overdue');
  assert.equal(await page.evaluate(() => document.activeElement === window.__editInput && window.__editInput.isConnected), true);
  assert.equal(await input.inputValue(), 'Later, rewritten');

  // Enter then the blur of the redraw: one save.
  await page.evaluate(() => {
    const S = window.QorStorage;
    const original = S.updateTaskText;
    window.__textSaves = 0;
    S.updateTaskText = (...args) => { window.__textSaves++; return original.apply(S, args); };
  });
  await input.press('Enter');
  await toastShown(page, 'Task updated');
  await page.waitForFunction((id) => !document.querySelector(`.task-card[data-task-id="${id}"] .task-edit-input`), later);
  assert.equal(await card(page, later).locator('.task-text').textContent(), 'Later, rewritten');
  assert.equal(await page.evaluate(() => window.__textSaves), 1);

  // Escape leaves the text as it was.
  await card(page, soon).hover();
  await card(page, soon).locator('.task-edit-btn').click();
  await card(page, soon).locator('.task-edit-input').fill('not kept');
  await card(page, soon).locator('.task-edit-input').press('Escape');
  await page.waitForFunction((id) => !document.querySelector(`.task-card[data-task-id="${id}"] .task-edit-input`), soon);
  assert.equal(await card(page, soon).locator('.task-text').textContent(), 'Soon');
  assert.equal(await page.evaluate(() => window.__textSaves), 1);
  assert.deepEqual(errors, []);
});

const PAYLOAD = '<img src=x onerror="window.__pwned=1">';

test('markup in every task value renders as text; links leave only through the host', async () => {
  const { page, errors } = await openTasks();
  await page.evaluate(async (payload) => {
    const S = window.QorStorage;
    const note = await S.saveNote({ title: 'Note ' + payload + ' "q"', content: 'x' });
    const list = await S.createTaskList('List ' + payload, 'red;background:url(javascript:1)');
    await S.storageSet({
      qornote_tasks: [
        { id: 'x1', text: 'Text ' + payload + ' #tag"x', completed: false, createdAt: 1, dueDate: '2031-01-01', dueTime: null,
          priority: 'high', listId: list.id, sourceUrl: 'javascript:window.__pwned=2', sourceTitle: 'Title ' + payload,
          sourceNoteId: note.id, sourceNoteTitle: null },
        { id: 'x2', text: 'Safe link', completed: false, createdAt: 2, sourceUrl: 'https://example.com/?a=1&b="2"',
          sourceTitle: null, listId: 'general' },
      ],
    });
    document.getElementById('tab-btn-notes').click();
    document.getElementById('tab-btn-tasks').click();
  }, PAYLOAD);
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 2);
  assert.equal(await page.locator('#tasks-list img, #tasks-list [onerror]').count(), 0);
  const x1 = card(page, 'x1');
  assert.equal(await x1.locator('.task-text').textContent(), 'Text ' + PAYLOAD + ' #tag"x');
  assert.equal(await x1.locator('.md-tag-pill').getAttribute('data-tag'), 'tag');
  assert.equal(await x1.locator('a.task-source-chip').getAttribute('href'), '#');
  assert.equal(await x1.locator('a.task-source-chip').getAttribute('title'), 'Title ' + PAYLOAD);
  assert.equal(await x1.locator('.task-note-chip').getAttribute('title'), 'Jump to note: Note ' + PAYLOAD + ' "q"');
  assert.equal(await x1.locator('.task-list-btn').getAttribute('title'), 'Move to List (Current: List ' + PAYLOAD + ')');

  const before = page.url();
  await x1.locator('a.task-source-chip').click();
  const x2link = card(page, 'x2').locator('a.task-source-chip');
  assert.equal(await x2link.getAttribute('href'), 'https://example.com/?a=1&b="2"');
  await x2link.click();
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === 'open_external_url'));
  const opened = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === 'open_external_url').map((c) => c.args.url));
  assert.deepEqual(opened, ['https://example.com/?a=1&b="2"']);
  assert.equal(page.url(), before);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('a redraw that started earlier never draws over a later one', async () => {
  const { page, errors } = await openTasks({ tasks: MENU_TASKS });
  const count = await page.evaluate(async () => {
    const S = window.QorStorage;
    const original = S.getTasks;
    let release;
    // The first read hangs and then answers an older list.
    S.getTasks = () => {
      S.getTasks = original;
      return new Promise((resolve) => { release = () => resolve([]); });
    };
    const list = document.getElementById('tasks-list');
    list.textContent = '';
    document.querySelector('.task-filter-btn[data-filter="active"]').click();
    document.querySelector('.task-filter-btn[data-filter="all"]').click();
    // The later redraw draws first; then the earlier one gets its answer.
    while (list.querySelectorAll('.task-card').length !== 4) await new Promise((r) => setTimeout(r, 10));
    release();
    await new Promise((r) => setTimeout(r, 0));
    return document.querySelectorAll('#tasks-list .task-card').length;
  });
  assert.equal(count, 4);
  assert.deepEqual(errors, []);
});

test('card actions: delete toasts, and the note chip of a deleted note', async () => {
  const tasks = [
    task('d1', 'Open one'),
    task('d2', 'Done one', { completed: true, completedAt: 5 }),
    task('d3', 'From a note', { sourceNoteId: 'gone-note', sourceNoteTitle: 'Old title' }),
  ];
  const { page, errors } = await openTasks({ tasks });
  for (const [id, toast] of [['d1', 'Task removed'], ['d2', 'Completed task moved to History 📜']]) {
    await card(page, id).hover();
    await card(page, id).locator('.task-delete-btn').click();
    await toastShown(page, toast);
  }
  assert.equal(await storedIds(page), 'd3');
  assert.deepEqual(await page.evaluate(async () => (await window.QorStorage.getTasksHistory()).map((t) => t.id)), ['d2']);

  const chip = card(page, 'd3').locator('.task-note-chip');
  assert.equal(await chip.textContent(), 'Old title');
  await page.evaluate(() => {
    const S = window.QorStorage;
    const original = S.setActiveNoteId;
    window.__activeSet = [];
    S.setActiveNoteId = (id, ...rest) => { window.__activeSet.push(id); return original.call(S, id, ...rest); };
  });
  await chip.click();
  await toastShown(page, 'Opened note: "Old title"');
  // The id is made active; opening it is then up to the editor, which falls back to a note that exists.
  assert.equal(await page.evaluate(() => window.__activeSet[0]), 'gone-note');
  await page.waitForFunction(() => document.getElementById('view-notes').classList.contains('active'));
  assert.deepEqual(errors, []);
});

// What the list shows at its top, middle and bottom, and how many cards it built.
const inView = (page) => cardsInView(page, { list: 'tasks-list', card: '.task-card', key: 'taskId' });
const twoFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const indexOf = (id) => Number(id.slice(1));

test('a long list builds the cards in view: the right ones after scrolling, a tab, a tick and a focused card', async () => {
  // Every third card wraps onto more lines: rows differ in height.
  const tasks = Array.from({ length: 400 }, (_, i) => task('t' + i,
    'Task ' + i + (i % 3 ? '' : ' with a longer text that wraps onto a second line and then onto a third one in this narrow card'),
    { completed: i % 4 === 0 }));
  const { page, errors } = await openTasks({ tasks });
  await page.setViewportSize({ width: 700, height: 700 });
  await twoFrames(page);
  const inOrder = async (pass) => {
    const ids = (await shownIds(page)).split(' ');
    const want = tasks.filter(pass).map((t) => t.id);
    const at = want.indexOf(ids[0]);
    assert.deepEqual(ids, want.slice(at, at + ids.length), 'the built cards are one run of the order');
  };

  let v = await inView(page);
  assert.equal(v.ids[0], 't0');
  assert.ok(v.built > 5 && v.built < 100, `built ${v.built} cards`);
  await inOrder(() => true);

  // The bottom shows the last task, the middle the tasks around it, no blank.
  await page.evaluate(() => { const l = document.getElementById('tasks-list'); l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#tasks-list .task-card')].pop().dataset.taskId === 't399');
  await twoFrames(page);
  v = await inView(page);
  assert.equal(v.ids[2], 't399');
  await page.evaluate(() => { const l = document.getElementById('tasks-list'); l.scrollTop = l.scrollHeight / 2; });
  await twoFrames(page);
  v = await inView(page);
  assert.ok(v.ids.every(Boolean), `cards at the top, middle and bottom: ${v.ids}`);
  assert.ok(indexOf(v.ids[0]) < indexOf(v.ids[1]) && indexOf(v.ids[1]) < indexOf(v.ids[2]));
  assert.ok(indexOf(v.ids[1]) > 120 && indexOf(v.ids[1]) < 280, `the middle shows ${v.ids[1]}`);
  await inOrder(() => true);

  // A tick redraws the list and keeps what is in view.
  const ticked = v.ids[1];
  await card(page, ticked).locator('.task-check-circle').click();
  await waitForPage(page, async (id) => (await window.QorStorage.getTasks()).find((t) => t.id === id).completed !== (Number(id.slice(1)) % 4 === 0), ticked);
  await twoFrames(page);
  assert.deepEqual((await inView(page)).ids, v.ids);

  // The Done tab: only done tasks, in order, wherever the list is scrolled.
  await page.click('.task-filter-btn[data-filter="completed"]');
  await page.waitForFunction(() => [...document.querySelectorAll('#tasks-list .task-card')].every((c) => c.classList.contains('is-done')));
  await twoFrames(page);
  const done = (t) => (t.id === ticked) !== t.completed;
  v = await inView(page);
  assert.ok(v.ids.every((id) => id && done(tasks[indexOf(id)])), `done cards in view: ${v.ids}`);
  await inOrder(done);

  // A focused card stays built (and focused) however far the list scrolls.
  await page.click('.task-filter-btn[data-filter="all"]');
  await page.evaluate(() => { const l = document.getElementById('tasks-list'); l.scrollTop = 0; });
  await page.waitForFunction(() => document.querySelector('#tasks-list .task-card').dataset.taskId === 't0');
  await page.focus('.task-card[data-task-id="t1"] .task-edit-btn');
  await page.evaluate(() => { const l = document.getElementById('tasks-list'); l.scrollTop = l.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#tasks-list .task-card')].pop().dataset.taskId === 't399');
  assert.equal(await page.evaluate(() => document.activeElement.closest('.task-card').dataset.taskId), 't1');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('.task-card').dataset.taskId), 't1',
    'Tab moves on inside the focused card');
  assert.deepEqual(errors, []);
});

// Each card in the list gets a mark; answers the ids whose card still has it.
const markCards = (page) => page.$$eval('#tasks-list .task-card', (cards) => { for (const c of cards) c.__kept = true; });
const keptIds = (page) => page.$$eval('#tasks-list .task-card', (cards) => cards.filter((c) => c.__kept).map((c) => c.dataset.taskId).join(' '));

test('a redraw keeps the cards that would be built the same and rebuilds the others', async () => {
  const { page, errors } = await openTasks({
    tasks: [task('t1', 'Report #work', { listId: 'list-work' }), task('t2', 'Call'), task('t3', 'Garden')],
  });
  assert.equal(await shownIds(page), 't1 t2 t3');

  // A tick rebuilds the ticked card only.
  await markCards(page);
  await card(page, 't2').locator('.task-check-circle').click();
  await waitForPage(page, async () => (await window.QorStorage.getTasks()).find((t) => t.id === 't2').completed);
  await page.waitForFunction(() => document.getElementById('tasks-progress-count').textContent === '1 / 3 (33%)');
  assert.equal(await keptIds(page), 't1 t3');
  assert.match(await card(page, 't2').getAttribute('class'), /\bis-done\b/);

  // A renamed list reaches every card: each holds the lists for its picker.
  await markCards(page);
  await page.evaluate(async () => { await window.QorStorage.renameTaskList('list-work', 'Jobs'); await window.QorPage.renderTasks(); });
  assert.equal(await keptIds(page), '');
  assert.equal(await card(page, 't1').locator('.task-list-btn').getAttribute('title'), 'Move to List (Current: Jobs)');

  // An edit given up redraws the text, though the task is unchanged.
  await markCards(page);
  await card(page, 't3').hover();
  await card(page, 't3').locator('.task-edit-btn').click();
  await page.keyboard.type(' plot');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#tasks-list .task-edit-input'));
  assert.equal(await card(page, 't3').locator('.task-text').textContent(), 'Garden');
  assert.equal(await keptIds(page), 't1 t2');

  // The tag pill of a kept card still toggles the filter both ways.
  await card(page, 't1').locator('.md-tag-pill').click();
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 1);
  await card(page, 't1').locator('.md-tag-pill').click();
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 3);
  assert.equal(await settingOf(page, 'taskFilterChoice'), 'all');
  assert.deepEqual(errors, []);
});

test('a redraw from an unchanged store writes nothing into the view; a renamed list rewrites the drawer', async () => {
  const tasks = Array.from({ length: 80 }, (_, i) => task('n' + i, 'Task ' + i + (i % 4 ? '' : ' #work'), {
    listId: i % 2 ? 'list-work' : 'general', completed: i % 5 === 0, dueDate: i % 3 ? null : '2099-01-0' + (1 + (i % 9)) }));
  const { page, errors } = await openTasks({ tasks });
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length > 5
    && document.querySelector('#tasks-custom-lists [data-list-id="list-work"]'));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const written = (change) => page.evaluate(async (what) => {
    const records = [];
    const observer = new MutationObserver((r) => records.push(...r));
    observer.observe(document.getElementById('view-tasks'), { subtree: true, childList: true, attributes: true, characterData: true });
    if (what === 'rename') await window.QorStorage.renameTaskList('list-work', 'Jobs');
    await window.QorPage.renderTasks();
    records.push(...observer.takeRecords());
    observer.disconnect();
    return [...new Set(records.map((r) => (r.target.id || r.target.className) + ' ' + (r.attributeName || r.type)))];
  }, change);
  assert.deepEqual(await written('nothing'), []);
  assert.notDeepEqual(await written('rename'), []);
  assert.equal(await page.textContent('#tasks-custom-lists [data-list-id="list-work"] .tasks-list-name'), 'Jobs');
  assert.deepEqual(await written('nothing'), []);
  assert.deepEqual(errors, []);
});

test('the to-do view is drawn and laid out while hidden after the start; the switch shows those cards; the hidden view takes no click or focus', async () => {
  const { page, errors } = await openTasks({ tasks: [task('t1', 'Report'), task('t2', 'Call', { completed: true })] });
  await page.evaluate(() => window.QorStorage.saveSettings({ activeView: 'notes' }));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-started'));
  assert.ok(await page.evaluate(() => document.getElementById('view-notes').classList.contains('active')));
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 2);
  assert.equal(await page.textContent('#tasks-progress-count'), '1 / 2 (50%)');
  // What the point of a card, a focus call and the layout meet, per view.
  const probe = () => page.evaluate(() => {
    const card = document.querySelector('#tasks-list .task-card').getBoundingClientRect();
    const hit = document.elementFromPoint(card.left + card.width / 2, card.top + card.height / 2);
    document.getElementById('task-input').focus();
    const taskFocus = document.activeElement.id === 'task-input';
    document.getElementById('search-input').focus();
    const notesFocus = document.activeElement.id === 'search-input';
    document.activeElement.blur();
    return { hit: hit.closest('.view-section').id, taskFocus, notesFocus, cardHeight: Math.round(card.height) > 0 };
  });
  assert.deepEqual(await probe(), { hit: 'view-notes', taskFocus: false, notesFocus: true, cardHeight: true });
  await markCards(page);
  await page.click('#tab-btn-tasks');
  await page.waitForFunction(() => document.getElementById('view-tasks').classList.contains('active'));
  await twoFrames(page);
  assert.equal(await keptIds(page), 't1 t2');
  assert.equal(await shownIds(page), 't1 t2');
  await page.waitForFunction(() => document.getElementById('view-notes').inert);
  assert.deepEqual(await probe(), { hit: 'view-tasks', taskFocus: true, notesFocus: false, cardHeight: true });
  // The cards shown were current: the redraw from the store keeps them.
  await page.evaluate(() => window.QorPage.renderTasks());
  assert.equal(await keptIds(page), 't1 t2');
  assert.deepEqual(errors, []);
});
