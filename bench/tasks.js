#!/usr/bin/env node
'use strict';
// To-do view on 2,000 tasks in Chromium, in the real page with the real store:
// a full redraw (a status tab click, Active and All in turn) and a quick-add-to-card cycle. Each time
// runs from the click or submit until the cards are in the list, laid out.
// Run: node bench/tasks.js [tasks]
const { startServer, launchBrowser, installFakeHost } = require('../tests/helpers/browser');

const TASK_COUNT = Number(process.argv[2]) || 2000;

function makeTasks(count) {
  const words = ['report', 'call', 'garden', 'école', 'budget', 'review', 'draft', 'travel', 'recipe', 'design'];
  const tags = ['#work', '#home', '#errand', '#idea'];
  const lists = ['general', 'list-work', 'list-personal'];
  const prios = [null, 'high', 'medium', 'low'];
  const now = Date.now();
  const day = (n) => {
    const d = new Date(now + n * 86400000);
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
  };
  const tasks = [];
  for (let i = 0; i < count; i++) {
    tasks.push({
      id: 'task_' + i,
      text: words[i % words.length] + ' ' + words[(i * 7) % words.length] + ' ' + i + (i % 3 === 0 ? ' ' + tags[i % tags.length] : ''),
      completed: i % 5 === 0,
      createdAt: now - i * 60000,
      completedAt: null,
      dueDate: i % 4 === 0 ? null : day((i % 21) - 7),
      dueTime: i % 3 === 0 ? String(8 + (i % 12)) + ':' + (i % 2 ? '30' : '05') : null,
      hasAlarm: i % 6 === 0,
      priority: prios[i % prios.length],
      listId: lists[i % lists.length],
      sourceUrl: i % 8 === 0 ? 'https://example.com/page/' + i : null,
      sourceTitle: i % 8 === 0 ? 'Page ' + i : null,
      sourceNoteId: null,
      sourceNoteTitle: null,
    });
  }
  return tasks;
}

async function main() {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await installFakeHost(page);
    await page.goto(server.url + '/index.html');
    await page.waitForFunction(() => window.QorStorage && document.getElementById('tasks-list'));
    await page.evaluate(async (tasks) => {
      await window.QorStorage.storageSet({ qornote_tasks: tasks, qornote_tasks_initialized: true });
      await window.QorStorage.saveSettings({ taskSortOrder: 'due-asc', taskFilterChoice: 'all', taskScope: 'all' });
      await window.QorStorage.whenPersisted();
    }, makeTasks(TASK_COUNT));
    await page.reload();
    await page.waitForFunction(() => window.QorStorage && document.getElementById('tasks-list'));
    const results = await page.evaluate(async (count) => {
      const list = document.getElementById('tasks-list');
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const stats = (xs) => {
        const s = xs.slice().sort((a, b) => a - b);
        return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1], runs: s.length };
      };
      // Resolves once the list has been drawn again (only the cards in view
      // are built) and the first card passes `first`; with `now`, also when
      // it already is (the switch shows the cards drawn while hidden).
      const drawn = (want, first, now) => new Promise((resolve) => {
        const check = () => {
          const cards = list.querySelectorAll('.task-card');
          if (cards.length > 0 && cards.length <= want && (!first || first(cards[0]))) {
            observer.disconnect();
            void list.offsetHeight; // style and layout
            resolve();
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(list, { childList: true });
        if (now) check();
      });
      const timed = async (start, done) => {
        const t0 = performance.now();
        start();
        await done;
        return performance.now() - t0;
      };

      // How fast this machine's engine is: 10,000 plain divs, built and laid out.
      const scratch = document.createElement('div');
      document.body.appendChild(scratch);
      const b0 = performance.now();
      const f = document.createDocumentFragment();
      for (let i = 0; i < 10000; i++) f.appendChild(document.createElement('div')).textContent = 'row ' + i;
      scratch.appendChild(f);
      void scratch.offsetHeight;
      const baseline = performance.now() - b0;
      scratch.remove();

      document.getElementById('tab-btn-tasks').click();
      await drawn(count, null, true);
      await frame();
      await frame();
      // Between the Active and All tabs: a redraw that changes nothing writes
      // nothing, so each click must change the list.
      const tabs = ['active', 'all'].map((f) => document.querySelector(`.task-filter-btn[data-filter="${f}"]`));
      const full = [];
      for (let i = 0; i < 10; i++) {
        full.push(await timed(() => tabs[i % 2].click(), drawn(count)));
        await frame();
      }

      // Quick-add in manual order: the new task is the first card.
      document.querySelector('[data-task-sort="manual"]').click();
      await drawn(count);
      await frame();
      const form = document.getElementById('task-add-form');
      const input = document.getElementById('task-input');
      const cycle = [];
      for (let i = 0; i < 10; i++) {
        const text = 'Bench task ' + i;
        input.value = text + ' !high @today';
        const want = count + i + 1;
        cycle.push(await timed(() => form.requestSubmit(),
          drawn(want, (c) => c.querySelector('.task-text').textContent === text)));
        await frame();
      }
      return { baseline, fullRedraw: stats(full), quickAddToCard: stats(cycle) };
    }, TASK_COUNT);
    const fmt = (s) => `median ${s.median.toFixed(1)} ms (min ${s.min.toFixed(1)}, max ${s.max.toFixed(1)}, ${s.runs} runs)`;
    console.log(`To-do view, ${TASK_COUNT} tasks (sorted by due date, all scopes and tabs)`);
    console.log('  engine baseline (10,000 divs): ' + results.baseline.toFixed(1) + ' ms');
    console.log('  full renderTasks:      ' + fmt(results.fullRedraw));
    console.log('  quick-add to card:     ' + fmt(results.quickAddToCard));
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
