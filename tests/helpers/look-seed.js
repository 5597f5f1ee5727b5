'use strict';
// A seeded workspace for the look of the page: a note that uses every
// rendered block, tasks of every due status and priority, the stored
// settings. The markup measured is always the page's own
// (tests/helpers/real-layers.js opens its dialogs and layers and holds the
// measures).
const THEMES = ['paper', 'obsidian', 'sepia', 'nordic', 'forest', 'midnight', 'sage', 'alabaster', 'espresso', 'twilight'];
const DARK_THEMES = ['obsidian', 'nordic', 'forest', 'midnight', 'espresso', 'twilight'];

const GUIDE_NOTE = [
  '# Live guide',
  '## Inline styles',
  'Text with **bold**, *italic*, ~~struck~~, `inline code`, ==a highlight==, ==green:green==, @@red:red ink@@,',
  '@@blue:blue ink@@, a ||spoiler||, [[Wiki Link]], [a link](https://example.com), #tag and [[Ctrl+K]].',
  'Priorities: !high !med !low',
  '### Lists',
  '- bullet one',
  '  - bullet two',
  '    - bullet three',
  '1. first',
  '   1. sub a',
  '   2. sub b',
  '2. second',
  '   1. sub a again',
  '- [ ] an open task',
  '- [x] a finished task',
  '> A quote that runs on.',
  '',
  ...['note', 'tip', 'important', 'warning', 'success', 'danger', 'question', 'summary', 'quote', 'example']
    .flatMap((type) => ['> [!' + type + '] A ' + type + ' callout', '> Its body text.', '']),
  '```js',
  'const answer = 42; // a comment',
  'function greet(name) { return "hi " + name; }',
  '```',
  '',
  '| Name | Kind | Size |',
  '|---|---|---|',
  '| one | short | 1 |',
  '| two | a much longer cell of text | 22 |',
  '',
  '---',
  'The end.',
].join('\n');

function isoDay(offsetDays) {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

function sampleTasks() {
  const base = Date.now();
  return [
    { id: 'task_1', text: 'Due today and high #work', completed: false, dueDate: isoDay(0), priority: 'high', createdAt: base - 5 },
    { id: 'task_2', text: 'Overdue, medium priority', completed: false, dueDate: isoDay(-2), priority: 'medium', createdAt: base - 4 },
    { id: 'task_3', text: 'Tomorrow, low priority', completed: false, dueDate: isoDay(1), priority: 'low', createdAt: base - 3 },
    { id: 'task_4', text: 'Upcoming next week', completed: false, dueDate: isoDay(6), createdAt: base - 2 },
    { id: 'task_5', text: 'Already done', completed: true, dueDate: isoDay(0), createdAt: base - 1 },
  ];
}

function sampleNotes() {
  const now = Date.now();
  return [
    { id: 'note_guide', title: 'Live guide', content: GUIDE_NOTE, createdAt: now - 3000, updatedAt: now, folderId: 'general', folder: 'General', pinned: true },
    { id: 'note_two', title: 'Second note', content: 'Plain text.', createdAt: now - 6000, updatedAt: now - 2000, folderId: 'general', folder: 'General' },
    { id: 'note_three', title: 'A third note with a title long enough to be cut short', content: 'More.', createdAt: now - 9000, updatedAt: now - 4000, folderId: 'general', folder: 'General' },
  ];
}

/** options.init for session.open: the real store, seeded once per page context. */
function seedStore(settings, extra = {}) {
  const values = {
    qornote_settings: settings || {},
    qornote_notes: extra.notes || sampleNotes(),
    qornote_active_note_id: extra.activeId || 'note_guide',
    qornote_tasks: extra.tasks || sampleTasks(),
    qornote_tasks_initialized: true,
    ...(extra.folders ? { qornote_folders: extra.folders } : {}),
  };
  return (page) => page.addInitScript((items) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
  }, values);
}

// A style sheet that stops animations and transitions, so a reading or a
// screenshot never catches a colour halfway.
const STILL = '*,*::before,*::after{transition:none!important;animation:none!important;caret-color:transparent!important}';

module.exports = { THEMES, DARK_THEMES, GUIDE_NOTE, STILL, sampleNotes, sampleTasks, seedStore, isoDay };
