'use strict';
// A seeded workspace for the look of the page: a note that uses every
// rendered block, tasks of every due status and priority, the stored
// settings; and an in-page contrast measure of what is drawn. The markup
// measured is always the page's own (tests/helpers/real-layers.js opens
// its dialogs and layers).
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
  };
  return (page) => page.addInitScript((items) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
  }, values);
}

/**
 * In the page: for each [label, selector, need] the contrast of the first
 * matching element's text against what is painted behind it (backgrounds
 * composited up the ancestors, opacity taken into the text colour).
 * need: 4.5 for text, 3 for large text and controls. Answers the misses.
 */
function measureContrast(pairs) {
  function parse(c) {
    const srgb = /color\(srgb ([^)]+)\)/.exec(c || '');
    if (srgb) {
      const p = srgb[1].split(/[ /]+/).filter(Boolean).map(Number);
      return { r: p[0] * 255, g: p[1] * 255, b: p[2] * 255, a: p.length > 3 ? p[3] : 1 };
    }
    const m = /rgba?\(([^)]+)\)/.exec(c || '');
    if (!m) throw new Error('unread colour ' + c);
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  }
  function over(top, under) {
    const a = top.a + under.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (k) => (top[k] * top.a + under[k] * under.a * (1 - top.a)) / a;
    return { r: mix('r'), g: mix('g'), b: mix('b'), a };
  }
  function backdrop(el) {
    const layers = [];
    for (let n = el; n; n = n.parentElement) {
      const bg = parse(getComputedStyle(n).backgroundColor);
      if (bg.a > 0) layers.push(bg);
      if (bg.a >= 1) break;
    }
    let color = parse(getComputedStyle(document.documentElement).backgroundColor);
    if (color.a < 1) color = { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i -= 1) color = over(layers[i], color);
    return color;
  }
  function opacityOf(el) {
    let o = 1;
    for (let n = el; n; n = n.parentElement) o *= Number(getComputedStyle(n).opacity);
    return o;
  }
  function lum({ r, g, b }) {
    const f = (v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  }
  const misses = [];
  const missing = [];
  for (const [label, selector, need] of pairs) {
    const el = document.querySelector(selector);
    if (!el) { missing.push(label); continue; }
    const back = backdrop(el);
    const text = parse(getComputedStyle(el).color);
    const seen = over({ ...text, a: text.a * opacityOf(el) }, back);
    const [hi, lo] = [lum(seen), lum(back)].sort((x, y) => y - x);
    const ratio = (hi + 0.05) / (lo + 0.05);
    if (ratio < need) misses.push(label + ' ' + ratio.toFixed(2) + ':1 (needs ' + need + ')');
  }
  return { misses, missing };
}

// A style sheet that stops animations and transitions, so a reading or a
// screenshot never catches a colour halfway.
const STILL = '*,*::before,*::after{transition:none!important;animation:none!important;caret-color:transparent!important}';

module.exports = { THEMES, DARK_THEMES, GUIDE_NOTE, STILL, sampleNotes, sampleTasks, seedStore, measureContrast, isoDay };
