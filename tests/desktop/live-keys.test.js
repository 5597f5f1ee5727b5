'use strict';
// A handful of the Live key-rule rows in the real program (WebKitGTK), with
// real key presses through xdotool: the same rows, before-states and
// expectations as the Chromium run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp } = require('../helpers/desktop');
const { runRow } = require('../helpers/live-harness');

const enterGroups = require('../browser/live-enter.test.js');
const shortcutGroups = require('../browser/live-shortcuts.test.js');
const backspaceGroups = require('../browser/live-backspace.test.js');
const tableCalloutGroups = require('../browser/live-tables-callouts.test.js');
const codeBlockGroups = require('../browser/live-code-blocks.test.js');
const inlineGroups = require('../browser/live-inline.test.js');
const pasteGroups = require('../browser/live-paste.test.js');
const syncGroups = require('../browser/live-sync.test.js');

// The tagged rows: one per block kind, both caret forms, a shortcut that keeps markup.
const WEBKIT_ROWS = new Set([
  'line end adds a line break',
  'empty line splits the paragraph',
  'empty paragraph becomes a spacer',
  '--- becomes a divider',
  'bold in a paragraph splits it',
  'bold in a callout title keeps the title',
  'code: Ctrl+Enter leaves',
  'code: line break mid-line',
  'table: last row appends a row',
  'checklist: blank at level 0 in the middle leaves',
  'bullet: Shift+Enter adds a subline',
  '### before text: heading 3 holding it',
  'inline formatting and link addresses are kept',
  'middle item: three lists',
  'Tab indents one level',
  'Shift+Tab at level 0 puts the text after the list',
  'a second Backspace removes the line',
  'paragraph after a divider removes the divider',
  'empty code block becomes a paragraph',
  'heading merges into the paragraph before',
  'second quote paragraph merges',
  'ArrowRight at the end of the last cell leaves the table',
  'ArrowDown in a callout title goes into the body',
  'ArrowLeft after a folded callout goes to its title, not the hidden body',
  'Alt+ArrowDown swaps a heading with the block below',
  'Tab in the last cell adds a row',
  'Shift+Tab selects the previous cell across rows',
  'Alt+Backspace removes the row, caret above in the same column',
  'Backspace just after a table removes it',
  'ArrowDown from a paragraph\'s first line enters the title',
  'Enter in a folded title opens a paragraph after the callout',
  'Space in a folded title is a space, not a toggle',
  'Backspace right after the label with an empty title keeps it',
  'Delete inside an empty callout leaves a paragraph, caret above',
  'Tab mid-line inserts two spaces',
  'ArrowDown on the last line of the last block opens a paragraph',
  'tag pill: Backspace behind its fence removes it whole',
  'keycap: ArrowRight before it with nothing after lands in a new fence',
  'ArrowRight at the end of bold at the paragraph end: typing after it is plain',
  'a second space at the end of a highlight ends it',
  'Backspace after its one character empties it and keeps it revealed',
  '**word** and a space: bold, a no-break space, the caret after it',
  '==word== converts on its last "=", a zero-width space after it',
  'not in a code block',
  // Rows that once failed in this engine.
  'Delete at the end of a paragraph before a titled callout keeps the callout whole',
  'Delete after a blank line before a rendered callout keeps it',
  'ArrowRight at the end of bold before text: typing after it is plain',
  'ArrowRight at the end of strikethrough before text: typing after it is plain',
  'the caret goes after a pasted bold run: typing after it is plain',
  'lines pasted at the end of a callout body go into the body',
  'ArrowDown in the last item of a list above a callout enters the title',
  'after a table at the note\'s end',
  'Enter after a table at the note\'s end',
  'before a table at the note\'s start',
  '> , Space, [!TIP], Space: a tip callout at once',
  'Delete at a bullet\'s end brings up the first task',
  'Delete at a task\'s end brings up the next task',
  'a selection ending in a task, deleted',
]);

// The Raw text once settled, for rows whose text typed last is their point.
const SETTLED = {
  'the caret goes after a pasted bold run: typing after it is plain': 'a Hello **world**zb',
  'ArrowRight at the end of bold before text: typing after it is plain': 'a **bold**zb',
  'ArrowRight at the end of strikethrough before text: typing after it is plain': 'a ~~gone~~zb',
  'after a table at the note\'s end': '| a | b |\n| --- | --- |\n| 1 | 2 |\n\nxyz',
  'Enter after a table at the note\'s end': '| a | b |\n| --- | --- |\n| 1 | 2 |\n\nxyz',
  'before a table at the note\'s start': 'xyz\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nc',
};

// The Live view once settled, for rows whose Markdown reads the same
// either way (a quote holding "[!TIP]" is a callout once rendered again).
const SHOWS = {
  '> , Space, [!TIP], Space: a tip callout at once': /class="md-callout md-callout-tip"/,
};

const XKEYS = {
  Enter: 'Return', Space: 'space', Backspace: 'BackSpace', Control: 'ctrl', Shift: 'shift', Tab: 'Tab', Alt: 'alt',
  ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down', Delete: 'Delete',
};
const xkey = (name) => name.split('+').map((k) => XKEYS[k] || k).join('+');

const SRC = path.resolve(__dirname, '../../src/shared');
const source = (f) => fs.readFileSync(f, 'utf8');

// The row runner's driver over the real program's page: real keys, real time.
function webkitHarness(app) {
  return {
    ready: { converter: true, renderer: true },
    errors: [],
    exact: false,
    differences: [],
    load: (before) => app.eval('return window.__harness.load(arguments[0])', before),
    setSlashMenu: (source) => app.eval('window.__harness.setSlashMenu(!!arguments[0], arguments[0] || null); return true', source),
    async keys(steps) {
      const seen = await app.eval('return window.__harness.keysSeen()');
      let count = 0;
      for (const step of steps) {
        if (step.paste) {
          // The web view's own paste event, with the row's clipboard.
          await app.eval('window.__harness.paste(arguments[0]); return true', step.paste);
          count += 1;
        } else if (step.type !== undefined) {
          await app.xdotool('type', '--delay', '30', step.type);
          count += [...step.type].length;
        } else {
          await app.xdotool('key', '--clearmodifiers', xkey(step.press));
          count += 1;
        }
      }
      // Each key's rules and input have run once the page has seen its keydown.
      if (count) await app.waitFor(`return window.__harness.keysSeen() >= ${seen + count}`, { interval: 20, timeout: 5000 });
    },
    result: () => app.eval('return window.__harness.result()'),
    settle: () => app.waitFor('return !window.__harness.syncPending()', { interval: 20, timeout: 5000 }),
    roundTrip: (md) => app.eval('return window.__harness.roundTrip(arguments[0])', md),
  };
}

test('Live key rules in WebKitGTK', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());

  // The page's current engine and the harness's fake page around the Live view.
  // The start-up's note is open first: opened later, it would be rendered
  // over the harness's first rows.
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  await app.eval(`document.getElementById('btn-mode-preview') && document.getElementById('btn-mode-preview').click(); return true`);
  await app.waitFor("return document.getElementById('btn-mode-preview').classList.contains('active') && document.getElementById('preview-content').childElementCount > 0");
  for (const file of [path.join(SRC, 'editor-core.js'), path.join(SRC, 'live-editor-engine.js'),
    path.join(__dirname, '../helpers/live-harness-page.js')]) {
    await app.eval(source(file) + '\nreturn true');
  }
  await app.xdotool('windowactivate', '--sync', '%w');

  const rows = [...enterGroups, ...shortcutGroups, ...backspaceGroups, ...tableCalloutGroups, ...codeBlockGroups, ...inlineGroups,
    ...pasteGroups, ...syncGroups]
    .flatMap((g) => g.rows).filter((r) => WEBKIT_ROWS.has(r[0]))
    // In real time a typing burst may be synchronised before the keys end:
    // after typed text the Raw text is checked once settled, not right after.
    .map((r) => (/«/.test(r[2]) ? [...r.slice(0, 4), null, ...r.slice(5)] : r));
  assert.equal(rows.length, WEBKIT_ROWS.size, 'every tagged row exists');
  const h = webkitHarness(app);
  for (const row of rows) {
    await t.test(row[0], async (tt) => {
      await runRow(h, row, tt);
      if (SETTLED[row[0]] !== undefined) assert.equal((await h.result()).raw, SETTLED[row[0]], 'Raw text once settled');
      if (SHOWS[row[0]]) assert.match((await h.result()).html, SHOWS[row[0]], 'Live view once settled');
    });
  }
  // The markup may differ where the engines place the caret differently; the
  // Markdown may not. Differences are listed for the record.
  for (const d of h.differences) t.diagnostic(`${d.name}: chromium ${d.expected} | webkit ${d.got}`);
});
