'use strict';
// The real pickers in the to-do view (Chromium, real store): open against
// their buttons, choose, close by a click outside, by Escape and by a second
// click on the same button, and the choice reaches the stored task.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForPage } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const TASK = {
  id: 'p1', text: 'Water plants', completed: false, createdAt: 1000, completedAt: null, dueDate: null, dueTime: null,
  hasAlarm: false, priority: null, listId: 'general', sourceUrl: null, sourceTitle: null, sourceNoteId: null, sourceNoteTitle: null,
};

async function openTasks() {
  const { page, errors } = await session.open({ realStorage: true });
  await page.waitForFunction(() => window.QorStorage && document.getElementById('tasks-list'));
  await page.evaluate(async (task) => {
    await window.QorStorage.storageSet({ qornote_tasks: [task], qornote_tasks_initialized: true });
    await window.QorStorage.saveSettings({ taskSortOrder: 'manual', taskFilterChoice: 'all', taskScope: 'all', activeView: 'tasks' });
    await window.QorStorage.whenPersisted();
  }, TASK);
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#tasks-list .task-card'));
  return { page, errors };
}

const stored = (page) => page.evaluate(async () => (await window.QorStorage.getTasks())[0]);
const isOpen = (page, name) => page.evaluate((n) => window[n].isOpen(), name);
const cardButton = (page, action) => page.locator(`.task-card[data-task-id="p1"] .task-actions [data-action="${action}"]`);
// The action rows show on hover of the card.
async function clickCardButton(page, action) {
  await page.hover('.task-card[data-task-id="p1"]');
  await cardButton(page, action).click();
}

// The listeners arm shortly after opening: click outside until the picker notices.
async function clickOutsideUntilClosed(page, name) {
  for (let i = 0; i < 100 && await isOpen(page, name); i++) await page.click('#tasks-progress-count');
  assert.equal(await isOpen(page, name), false, name + ' closes on a click outside');
}

test('the calendar from a card: Escape and a click outside close it; a chip and a preset time reach the task', async () => {
  const { page, errors } = await openTasks();
  const due = () => cardButton(page, 'due');
  await clickCardButton(page, 'due');
  await page.waitForSelector('#qor-mini-calendar-popover');
  assert.ok(await due().evaluate((b) => b.classList.contains('active-picker-btn')));
  // Placed just below its button, or above it, or else kept inside the window.
  const [btn, pop] = await Promise.all([due().boundingBox(), page.locator('#qor-mini-calendar-popover').boundingBox()]);
  const viewHeight = await page.evaluate(() => window.innerHeight);
  const below = Math.abs(pop.y - (btn.y + btn.height + 6)) < 1;
  const above = pop.y + pop.height <= btn.y;
  const inside = pop.y >= 0 && pop.y + pop.height <= viewHeight;
  assert.ok(below || above || (inside && btn.y + btn.height + 6 + pop.height > viewHeight), JSON.stringify({ btn, pop, viewHeight }));
  await clickOutsideUntilClosed(page, 'QorCalendarPicker');

  await clickCardButton(page, 'due');
  await page.waitForFunction(() => window.QorCalendarPicker.isOpen());
  for (let i = 0; i < 100 && await isOpen(page, 'QorCalendarPicker'); i++) await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, 'QorCalendarPicker'), false);

  await clickCardButton(page, 'due');
  await page.click('.cal-quick-chip:has-text("Tomorrow")');
  await page.click('.cal-time-chip[data-time="18:00"]');
  const tomorrow = await page.getAttribute('.cal-quick-chip.is-selected', 'data-date');
  await page.click('.cal-btn-save');
  await waitForPage(page, async () => (await window.QorStorage.getTasks())[0].dueTime === '18:00');
  const t = await stored(page);
  assert.deepEqual([t.dueDate, t.dueTime, t.hasAlarm], [tomorrow, '18:00', true]);
  assert.deepEqual(errors, []);
});

test('priority and list from a card; a second click on the same button closes the picker', async () => {
  const { page, errors } = await openTasks();
  await clickCardButton(page, 'priority');
  await page.waitForSelector('#qor-mini-priority-popover');
  await clickCardButton(page, 'priority');
  assert.equal(await isOpen(page, 'QorPriorityPicker'), false, 'the second click closes');
  await clickCardButton(page, 'priority');
  await page.click('.priority-opt-item[data-prio="high"]');
  await waitForPage(page, async () => (await window.QorStorage.getTasks())[0].priority === 'high');

  await clickCardButton(page, 'list');
  await page.waitForSelector('.list-opt-item[data-list-id="list-work"]');
  // Opening the list picker closed any other.
  assert.equal(await page.locator('[id^="qor-mini-"]').count(), 1);
  await page.click('.list-opt-item[data-list-id="list-work"]');
  await waitForPage(page, async () => (await window.QorStorage.getTasks())[0].listId === 'list-work');
  assert.deepEqual(errors, []);
});

test('the quick-add link picker: a bare address is saved with https:// and its host as the title', async () => {
  const { page, errors } = await openTasks();
  await page.click('#btn-task-clip-tab');
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('link-url-input'));
  await page.keyboard.type('www.example.org/recipes');
  await page.keyboard.press('Enter');
  assert.equal(await isOpen(page, 'QorLinkPicker'), false);
  await page.fill('#task-input', 'Bake bread');
  await page.press('#task-input', 'Enter');
  await waitForPage(page, async () => (await window.QorStorage.getTasks()).length === 2);
  const t = await stored(page);
  assert.deepEqual([t.text, t.sourceUrl, t.sourceTitle], ['Bake bread', 'https://www.example.org/recipes', 'example.org']);
  assert.deepEqual(errors, []);
});
