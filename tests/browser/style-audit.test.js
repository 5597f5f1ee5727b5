'use strict';
// One set of class names: every class the page's style sheets select is
// written by the markup or a script of the page, or drawn by a module at
// run time; and no interface icon needs an emoji font.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { seedStore, sampleNotes, GUIDE_NOTE } = require('../helpers/look-seed');
const { LAYERS, openLayer, inPage } = require('../helpers/real-layers');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// Blocks whose classes the renderer builds from a prefix at run time:
// heading levels, list levels, callout types and code tokens.
const CORPUS = [
  GUIDE_NOTE,
  '#### four', '##### five', '###### six',
  '- level 0', '  - level 1', '    - level 2', '      - level 3', '        - level 4', '          - level 5',
  '```html', '<a href="x">link</a> <!-- note -->', '```',
  '```css', '.box { color: #fff; margin: 2px; } /* c */', '```',
  '```bash', 'echo $HOME "home" # home', '```',
  '```python', 'def f(): return True', '```',
  '```sql', 'SELECT COUNT(*) FROM t WHERE a = NULL; -- all', '```',
].join('\n');

// In the page: the classes the style sheets select, and which of them no
// markup, no script and nothing drawn now carries.
function unmade() {
  const selected = new Set();
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule.selectorText) {
        for (const m of rule.selectorText.replace(/\[[^\]]*\]/g, '').matchAll(/\.([A-Za-z_][\w-]*)/g)) selected.add(m[1]);
      }
      if (rule.cssRules) walk(rule.cssRules);
    }
  };
  for (const sheet of document.styleSheets) walk(sheet.cssRules);
  return (async () => {
    const html = await (await fetch('/index.html')).text();
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const made = new Set();
    const markupClasses = new Set();
    for (const el of doc.querySelectorAll('[class]')) el.classList.forEach((c) => markupClasses.add(c));
    const ids = new Set(Array.from(doc.querySelectorAll('[id]'), (el) => el.id));
    markupClasses.forEach((c) => made.add(c));
    // A script makes the names its string literals hold; an element id
    // taken from a script is an id, not a class.
    for (const script of doc.querySelectorAll('script[src]')) {
      const text = await (await fetch(script.getAttribute('src'))).text();
      for (const m of text.matchAll(/'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)"|`([^`]*)`/g)) {
        for (const t of (m[1] ?? m[2] ?? m[3]).matchAll(/[A-Za-z_][\w-]*/g)) {
          if (!ids.has(t[0]) || markupClasses.has(t[0])) made.add(t[0]);
        }
      }
    }
    for (const el of document.querySelectorAll('[class]')) el.classList.forEach((c) => made.add(c));
    return [...selected].filter((c) => !made.has(c)).sort();
  })();
}

test('every class the style sheets select is made by the page\'s markup, its scripts or what they draw', async () => {
  const notes = [{ ...sampleNotes()[0], content: CORPUS }, ...sampleNotes().slice(1)];
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }, { notes }) });
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('#preview-content .token-variable', { state: 'attached' });
  // The to-do view draws its cards and badges, of every due status.
  await page.click('#tab-btn-tasks');
  await page.waitForSelector('.task-due-badge.is-upcoming');
  assert.deepEqual(await page.evaluate(unmade), [], 'classes selected but made by nothing');
});

// Emoji are drawn only by an emoji font: astral pictographs, characters
// shown as emoji by default, and any character asking for it (U+FE0F).
const EMOJI = /[\u{1F000}-\u{1FAFF}]|\p{Emoji_Presentation}|\uFE0F/u;

// In the page: the texts under `root` that hold an emoji, leaving out what
// the user wrote or chose (notes, templates, the emoji picker of the
// template form), the command lists and the task filter menu, whose
// symbols belong to their labels, the options of native menus (which can
// hold text only) and the recovery key's two buttons, whose labels the
// vault engine writes; the emoji font draws these.
function emojiTexts(root) {
  const EMOJI_RE = /[\u{1F000}-\u{1FAFF}]|\p{Emoji_Presentation}|\uFE0F/u;
  const SKIP = '.md-preview-content, textarea, .template-card, .template-quick-emojis, .slash-command-menu, '
    + '.command-palette-results, #tasks-filter-dropdown-menu, .toast-container, .note-card-title, .note-card-preview, '
    + '.folder-title, .tag-filter-chip[data-tag], option, '
    + '#btn-copy-recovery-key, #btn-download-recovery-key';
  const out = [];
  const scope = document.querySelector(root);
  if (!scope) return ['no ' + root];
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!EMOJI_RE.test(n.textContent) || n.parentElement.closest(SKIP)) continue;
    const el = n.parentElement;
    out.push(el.localName + (el.id ? '#' + el.id : '.' + el.classList[0]) + ': ' + n.textContent.trim().slice(0, 30));
  }
  for (const el of scope.querySelectorAll('input[value]')) {
    if (EMOJI_RE.test(el.value) && !el.closest(SKIP) && el.id !== 'template-input-icon') out.push(el.id + ': ' + el.value);
  }
  return out;
}

test('no icon of the interface is an emoji: the frame, the dialogs, pickers, menus and the tasks drawer', async () => {
  assert.ok(EMOJI.test('🔔') && EMOJI.test('☀️') && !EMOJI.test('✓ ✕ ‹ ›'), 'the pattern itself');
  const notes = sampleNotes().map((n, i) => (i === 0 ? { ...n, pinned: true } : n));
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview', noteViewMode: 'folder' }, { notes }) });
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('.folder-header-row');
  const misses = [];
  misses.push(...await page.evaluate(emojiTexts, 'body'));
  for (const [name, root] of LAYERS) {
    await page.evaluate(inPage(openLayer(name)));
    misses.push(...(await page.evaluate(emojiTexts, root)).map((m) => name + ': ' + m));
  }
  assert.deepEqual([...new Set(misses)], []);
});
