'use strict';
// The components as the page's own modules draw them, measured where they
// are drawn: the toolbar's colour bars, the collapsed sidebar, task cards
// in a scrolling list, the calendar, trash dialog, preferences and tasks
// drawer, toasts over dialogs, dialogs and the alarm banner below the
// title bar, and the to-do view's rows lined up in a wide window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { linesOfScreenshot } = require('../helpers/folder-rows');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { seedStore, sampleTasks, STILL } = require('../helpers/look-seed');
const { openLayer, inPage } = require('../helpers/real-layers');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

async function open(settings, extra, size = { width: 1280, height: 800 }) {
  const { page } = await session.open({ realStorage: true, init: seedStore(settings, extra) });
  await page.setViewportSize(size);
  await waitForNote(page);
  await page.addStyleTag({ content: STILL });
  return page;
}

const box = (page, sel) => page.$eval(sel, (el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});
const style = (page, sel, props) => page.$eval(sel, (el, ps) => {
  const s = getComputedStyle(el);
  return Object.fromEntries(ps.map((p) => [p, s[p]]));
}, props);

test('the toolbar\'s colour bars sit inside their buttons: yellow under the marker, red under the ink until a colour is picked', async () => {
  const page = await open({});
  const inside = async (button, bar) => {
    const [b, r] = [await box(page, button), await box(page, bar)];
    return r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom && r.width > 0;
  };
  assert.deepEqual([await inside('#tool-highlight', '#tool-highlight-bar'), await inside('#tool-font-color', '#tool-font-color-bar')], [true, true]);
  const colours = () => Promise.all(['#tool-highlight-bar', '#tool-font-color-bar']
    .map((sel) => page.$eval(sel, (el) => getComputedStyle(el).backgroundColor)));
  assert.deepEqual(await colours(), ['rgb(253, 224, 71)', 'rgb(202, 35, 35)']);
  await page.click('#btn-font-color-palette');
  await page.click('#font-color-menu .font-color-btn[data-color="blue"]');
  assert.equal((await colours())[1], 'rgb(96, 165, 250)', 'the blue of the text-colour table');
});

test('a collapsed sidebar takes no room even with a width set by a drag; the editor takes the space', async () => {
  const page = await open({ sidebarWidth: 320, sidebarCollapsed: true });
  const [sidebar, canvas, rail] = [await box(page, '#sidebar'), await box(page, '#view-editor'), await box(page, '#desktop-icon-rail')];
  assert.equal(sidebar.width, 0);
  assert.equal(canvas.left, rail.right, 'the editor starts at the rail');
  await page.click('#btn-expand-sidebar');
  await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().width === 320);
});

test('task cards keep their height in a list that scrolls', async () => {
  const tasks = [...sampleTasks(), ...sampleTasks().map((t) => ({ ...t, id: t.id + 'b', createdAt: t.createdAt - 10 }))];
  const page = await open({ activeView: 'tasks' }, { tasks }, { width: 1280, height: 600 });
  await page.waitForSelector('.task-card .task-due-badge.is-tomorrow');
  const cards = await page.$$eval('.task-card', (cs) => cs.map((c) => [c.getBoundingClientRect().height, c.scrollHeight - c.clientHeight]));
  assert.ok(await page.$eval('#tasks-list', (l) => l.scrollHeight > l.clientHeight), 'the list scrolls');
  for (const [height, cut] of cards) assert.ok(height >= 48 && cut <= 1, `a card ${height} px high hides ${cut} px`);
});

test('the calendar picker as drawn: chips in two columns, the month header in a row, a boxed time field, a filled save button', async () => {
  const page = await open({ activeView: 'tasks' });
  await page.evaluate(inPage(openLayer('calendar picker')));
  const chips = await page.$$eval('.cal-quick-chip', (cs) => cs.map((c) => Math.round(c.getBoundingClientRect().top)));
  assert.equal(new Set(chips).size, 2, 'four chips in two rows');
  assert.equal((await style(page, '.cal-header', ['display'])).display, 'flex');
  assert.deepEqual(await style(page, '.cal-time-input-wrap', ['backgroundColor', 'borderTopStyle']), { backgroundColor: 'rgb(243, 241, 235)', borderTopStyle: 'solid' });
  assert.deepEqual(await style(page, '.cal-btn-save', ['backgroundColor', 'color']), { backgroundColor: 'rgb(79, 70, 229)', color: 'rgb(255, 255, 255)' });
  assert.equal(await page.$eval('.cal-quick-chip .cal-chip-icon', (i) => getComputedStyle(i).maskImage.startsWith('url(')), true, 'chip icons are drawn masks');
  // Today chosen is filled as every chosen day is, not only tinted as today.
  await page.click('.cal-day.is-today');
  assert.deepEqual(await style(page, '.cal-day.is-today', ['backgroundColor', 'color']),
    await style(page, '.cal-quick-chip.is-selected', ['backgroundColor', 'color']));
});

test('the trash dialog as drawn: 520 px wide, a shaded controls bar, cards with their restore and purge buttons', async () => {
  const page = await open({});
  await page.evaluate(inPage(openLayer('trash dialog')));
  assert.equal((await box(page, '#modal-trash .modal-dialog')).width, 520);
  assert.equal((await style(page, '.trash-controls-bar', ['backgroundColor'])).backgroundColor, 'rgb(243, 241, 235)');
  assert.deepEqual(await style(page, '.btn-trash-restore', ['backgroundColor', 'borderRadius']), { backgroundColor: 'rgb(238, 242, 255)', borderRadius: '6px' });
  assert.equal((await style(page, '.btn-trash-purge', ['backgroundColor'])).backgroundColor, 'rgba(0, 0, 0, 0)');
});

test('preferences: fonts in three columns; layout cards in three with their badge, text and tooltip, one column at 500 px', async () => {
  const page = await open({});
  await page.evaluate(inPage(openLayer('preferences')));
  const columns = (sel) => page.$$eval(sel, (els) => new Set(els.map((e) => Math.round(e.getBoundingClientRect().left))).size);
  assert.equal(await columns('.font-option-btn'), 3);
  assert.equal(await columns('.layout-mode-card'), 3);
  const cards = await page.$$eval('.layout-mode-card', (cs) => cs.map((c) => [c.dataset.layoutMode,
    c.querySelector('.layout-mode-badge').textContent, c.querySelector('.layout-mode-desc').textContent, c.title]));
  assert.deepEqual(cards, [
    ['default', 'Default', 'Dual bar: Header + Rail', 'Classic Dual Bar: Header on all screens; Left Rail on wide screens'],
    ['dynamic', 'Dynamic', 'Adaptive Header & Rail', 'Adaptive Header & Rail: Header on narrow screens; pure Rail on wide screens'],
    ['elegant', 'Elegant', 'Ultra-Qor pure Rail', 'Ultra-Qor Pure Rail: Top header permanently hidden; all actions in rail'],
  ]);
  await page.setViewportSize({ width: 500, height: 700 });
  assert.equal(await columns('.layout-mode-card'), 1);
});

test('the tasks drawer as drawn: 240 px, entries with icons and count pills, the active one tinted', async () => {
  const page = await open({ activeView: 'tasks' });
  await page.evaluate(inPage(openLayer('tasks drawer')));
  await page.waitForFunction(() => document.getElementById('tasks-sidebar').getBoundingClientRect().left >= 0);
  assert.equal((await box(page, '#tasks-sidebar')).width, 240);
  const all = '.tasks-nav-item[data-task-scope="all"]';
  assert.deepEqual(await style(page, all, ['display', 'backgroundColor']), { display: 'flex', backgroundColor: 'rgb(238, 242, 255)' });
  assert.deepEqual(await style(page, all + ' .tasks-nav-count', ['backgroundColor', 'borderRadius']), { backgroundColor: 'rgb(79, 70, 229)', borderRadius: '9999px' });
  assert.equal((await box(page, all + ' .tasks-nav-icon .ui-icon')).width, 14);
  assert.equal((await style(page, '.tasks-custom-list-item .tasks-list-color-dot', ['width'])).width, '8px');
});

test('breadcrumb separators, picker headers and link fields as drawn', async () => {
  const page = await open({ activeView: 'tasks', editorMode: 'edit' });
  assert.deepEqual(await style(page, '#note-breadcrumbs-raw .breadcrumb-sep', ['fontSize', 'color']), { fontSize: '10px', color: 'rgb(211, 207, 197)' });
  await page.evaluate(inPage(openLayer('priority picker')));
  assert.deepEqual(await style(page, '.priority-popover-header', ['display', 'justifyContent']), { display: 'flex', justifyContent: 'space-between' });
  await page.evaluate(inPage(openLayer('link picker')));
  assert.deepEqual(await style(page, '.link-title-input', ['paddingRight', 'backgroundColor', 'borderTopLeftRadius']),
    { paddingRight: '26px', backgroundColor: 'rgb(243, 241, 235)', borderTopLeftRadius: '6px' });
  await page.fill('.link-url-input', 'example.com');
  const clear = await box(page, '.link-input-clear-btn');
  const field = await box(page, '.link-url-input');
  assert.ok(clear.right <= field.right && clear.left >= field.left, 'the clear button sits inside its field');
});

test('a toast shows above an open dialog', async () => {
  const page = await open({});
  await page.evaluate(inPage(openLayer('preferences')));
  // Toasts let the pointer through; for the hit test only, they take it.
  await page.addStyleTag({ content: '.toast-container, .toast-item { pointer-events: auto !important; }' });
  // The hit test runs as the toast is added: a toast lives only a few
  // seconds, which a loaded machine can spend between two steps of a test.
  const onTop = page.evaluate(() => new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      const t = Array.from(document.querySelectorAll('.toast-item')).find((el) => el.textContent.includes('Accent color updated'));
      if (!t) return;
      observer.disconnect();
      const r = t.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      resolve(t.contains(hit) || (hit && hit.outerHTML.slice(0, 80)));
    });
    observer.observe(document.body, { childList: true, subtree: true });
  }));
  await page.click('.accent-swatch-btn[data-accent="emerald"]');
  assert.equal(await onTop, true);
});

test('700 x 600: dialogs start below the title bar, the to-do rows line up with the cards at 1280', async () => {
  const page = await open({}, {}, { width: 700, height: 600 });
  for (const [layer, dialog] of [['preferences', '#modal-settings .modal-dialog'], ['command palette', '.command-palette-dialog']]) {
    await page.evaluate(inPage(openLayer(layer)));
    const r = await box(page, dialog);
    assert.ok(r.top >= 32 && r.bottom <= 600, `${layer}: ${JSON.stringify(r)}`);
  }
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(inPage(openLayer('tasks drawer')));
  await page.click('#btn-close-tasks-sidebar');
  const [input, card] = [await box(page, '.task-input-wrapper'), await box(page, '.task-card')];
  assert.deepEqual([Math.round(input.left), Math.round(input.right)], [Math.round(card.left), Math.round(card.right)]);
});

test('the alarm banner sits below the title bar and leaves its buttons free', async () => {
  const page = await open({});
  await page.evaluate(inPage(openLayer('alarm banner')));
  assert.ok((await box(page, '.pendyx-alarm-banner')).top >= 32);
  const free = await page.evaluate(() => ['btn-window-pin', 'btn-window-minimize', 'btn-window-maximize', 'btn-window-close'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return document.getElementById(id).contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  }));
  assert.deepEqual(free, [true, true, true, true]);
});

// The notes' left edges, line by line: each client rect of the item's text
// that starts a new line.
const lineStarts = (page, sel) => page.$$eval(sel, (items) => items.map((li) => {
  const range = document.createRange();
  range.selectNodeContents(li);
  const tops = new Map();
  for (const r of range.getClientRects()) {
    const top = Math.round(r.top);
    if (r.width > 0 && (!tops.has(top) || r.left < tops.get(top))) tops.set(top, r.left);
  }
  return [li.textContent.slice(0, 12), [...tops.values()].map(Math.round)];
}));

const WRAPPING = [
  '- a bullet item long enough to wrap onto a second line in the pane, and then onto a third one as well',
  '1. a numbered item long enough to wrap onto a second line in the pane, and then onto a third one',
  '- [ ] a checklist item long enough to wrap onto a second line in the pane, and then a third one',
  '',
  'A line with [[Other note]] in it.',
].join('\n');

for (const mode of ['preview', 'split']) {
  test(`${mode === 'preview' ? 'Live' : 'Split'}: a wrapped list item's next lines start under its text, and a wiki link sits on the line`, async () => {
    const notes = [{ id: 'note_wrap', title: 'Wrapping', content: WRAPPING, createdAt: 1, updatedAt: 2, folderId: 'general', folder: 'General' }];
    const page = await open({ editorMode: mode }, { notes, activeId: 'note_wrap' }, { width: 900, height: 700 });
    await page.waitForSelector('#preview-content .md-wikilink');
    const items = await lineStarts(page, '#preview-content .md-list > li, #preview-content .md-task-item .md-task-text');
    assert.equal(items.length, 3);
    for (const [text, starts] of items) {
      assert.ok(starts.length >= 2, `"${text}" wraps`);
      assert.ok(starts.every((left) => Math.abs(left - starts[0]) <= 1), `"${text}" lines start at ${starts.join(', ')}`);
    }
    // The link's name and the words around it share one baseline: same
    // font, so their text boxes end at the same height.
    const [word, name] = await page.$eval('#preview-content .md-wikilink', (a) => {
      const bottom = (node) => { const r = document.createRange(); r.selectNodeContents(node); return r.getBoundingClientRect().bottom; };
      const before = Array.from(a.closest('p, .md-p, div').childNodes).find((n) => n.nodeType === 3 && n.textContent.trim());
      return [bottom(before), bottom(a.querySelector('.md-wikilink-title'))];
    });
    assert.ok(Math.abs(word - name) <= 0.5, `the link's name ends at ${name}, the text at ${word}`);
  });
}

test('the folder view draws a folder\'s own notes inside it, indented as its subfolders are', async () => {
  const folders = [
    { id: 'general', name: 'General', parentId: null, createdAt: 0 },
    { id: 'f_work', name: 'Work', parentId: null, createdAt: 1 },
    { id: 'f_plans', name: 'Plans', parentId: 'f_work', createdAt: 2 },
  ];
  const note = (id, title, folderId, folder) => ({ id, title, content: title, createdAt: 1, updatedAt: 2, folderId, folder });
  const notes = [note('n_top', 'Work note', 'f_work', 'Work'), note('n_sub', 'Plans note', 'f_plans', 'Plans'), note('n_gen', 'General note', 'general', 'General')];
  const page = await open({ noteViewMode: 'folder' }, { notes, folders, activeId: 'n_gen' });
  await page.waitForSelector('.folder-accordion-group[data-folder-id="f_plans"] .note-item-card');
  const left = (sel) => page.$eval(sel, (el) => Math.round(el.getBoundingClientRect().left));
  const work = '.folder-accordion-group[data-folder-id="f_work"]';
  const plans = work + ' .folder-accordion-group[data-folder-id="f_plans"]';
  const [workHeader, workCard, plansHeader, plansCard] = await Promise.all([
    left(work + ' > .folder-header-row'), left(work + ' > .folder-notes-container .note-item-card'),
    left(plans + ' > .folder-header-row'), left(plans + ' > .folder-notes-container .note-item-card'),
  ]);
  assert.equal(workCard, plansHeader, 'the Work note lines up with its subfolder, inside Work');
  assert.ok(workCard >= workHeader + 12, `the Work note (${workCard}) is indented under its header (${workHeader})`);
  assert.ok(plansCard >= plansHeader + 12, `the Plans note (${plansCard}) is indented under its header (${plansHeader})`);
});

test('each folder\'s guide line runs unbroken from under its header to its last child, and no further', async () => {
  const folders = [
    { id: 'general', name: 'General', parentId: null, createdAt: 0 },
    { id: 'f_work', name: 'Work', parentId: null, createdAt: 1 },
    { id: 'f_plans', name: 'Plans', parentId: 'f_work', createdAt: 2 },
    { id: 'f_ideas', name: 'Ideas', parentId: 'f_work', createdAt: 3 },
    { id: 'f_deep', name: 'Deep', parentId: 'f_ideas', createdAt: 4 },
  ];
  const note = (id, folderId, folder) => ({ id, title: id, content: 'text', createdAt: 1, updatedAt: 2, folderId, folder });
  // Work: two subfolders, then its own notes; Ideas: only a subfolder; Plans and Deep: only notes.
  const notes = [note('Gen', 'general', 'General'), note('Work one', 'f_work', 'Work'), note('Work two', 'f_work', 'Work'),
    note('Plan', 'f_plans', 'Plans'), note('Deep one', 'f_deep', 'Deep')];
  for (const theme of ['paper', 'obsidian']) {
    const page = await open({ noteViewMode: 'folder', theme }, { notes, folders, activeId: 'Gen' }, { width: 1000, height: 1300 });
    await page.waitForSelector('.folder-accordion-group[data-folder-id="f_deep"] .note-item-card');
    await page.mouse.move(900, 1290);
    const image = 'data:image/png;base64,' + (await page.screenshot()).toString('base64');
    const lines = await linesOfScreenshot(page, image);
    assert.deepEqual(lines.map((l) => l.id).sort(), ['f_deep', 'f_ideas', 'f_plans', 'f_work', 'general'], theme);
    for (const line of lines) {
      assert.ok(line.x !== null, `${theme}: ${line.id} draws a line`);
      assert.deepEqual([line.broken, line.past], [0, 0], `${theme}: ${line.id} line (x ${line.x}): rows missing, rows below its last child`);
    }
  }
});

test('at the default sidebar width the search placeholder shows whole, and the tag cloud shows whole rows of chips', async () => {
  const tags = Array.from({ length: 40 }, (_, i) => '#topic' + i);
  const notes = tags.map((tag, i) => ({ id: 'n' + i, title: 'Note ' + i, content: 'About ' + tag, tags: [tag.slice(1)], createdAt: i, updatedAt: i, folderId: 'general', folder: 'General' }));
  const page = await open({}, { notes, activeId: 'n0' });
  await page.waitForSelector('.tag-filter-chip:nth-child(30)');
  assert.equal((await box(page, '#sidebar')).width, 260);
  const cut = await page.$eval('#search-input', (input) => {
    input.value = input.placeholder;
    const over = input.scrollWidth - input.clientWidth;
    input.value = '';
    return over;
  });
  assert.ok(cut <= 0, `"Search notes and #tags..." runs ${cut} px past the field`);
  const cutRows = () => page.$eval('#tags-filter-bar', (bar) => {
    const b = bar.getBoundingClientRect();
    return Array.from(bar.children).map((c) => c.getBoundingClientRect())
      .filter((r) => r.top < b.bottom - 0.5 && r.bottom > b.top + 0.5 && (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5)).length;
  });
  assert.ok(await page.$eval('#tags-filter-bar', (bar) => bar.scrollHeight > bar.clientHeight), 'the chips overflow the bar');
  assert.equal(await cutRows(), 0, 'no chip cut at the top of the bar');
  await page.$eval('#tags-filter-bar', (bar) => { bar.scrollTop = bar.scrollHeight; });
  assert.equal(await cutRows(), 0, 'no chip cut at its end');
});

test('Split gives each pane the room: stacked in a 700 x 600 window with the sidebar open, side by side in a wide one', async () => {
  const page = await open({ editorMode: 'split' }, {}, { width: 700, height: 600 });
  await page.waitForSelector('#preview-pane:not(.hidden) .md-wikilink');
  const panes = async () => Promise.all(['#note-textarea', '#preview-content'].map((sel) => box(page, sel)));
  await page.waitForFunction(() => document.querySelector('.editor-body-container').classList.contains('is-stacked'));
  let [raw, live] = await panes();
  const editor = await box(page, '.editor-body-container');
  assert.ok((await box(page, '#sidebar')).width > 0, 'the sidebar stays open');
  for (const [name, p] of [['Raw', raw], ['Live', live]]) {
    assert.ok(p.width >= editor.width - 60 && p.height >= 90, `${name} is ${Math.round(p.width)} x ${Math.round(p.height)} in an editor ${Math.round(editor.width)} wide`);
  }
  assert.ok(live.top >= raw.bottom, 'Live under Raw');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForFunction(() => !document.querySelector('.editor-body-container').classList.contains('is-stacked'));
  [raw, live] = await panes();
  assert.ok(live.left >= raw.right && Math.abs(live.top - raw.top) < 40 && raw.width > 300, 'side by side again');
});
