'use strict';
// The slash menu in the Raw text: the command table, filtering, the trigger,
// keys, the table submenu and the text each command inserts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

const HTML = `<!doctype html><html><body>
<div class="editor-body-container"><div id="edit-pane"><textarea id="note-textarea"></textarea></div>
<div id="preview-content" contenteditable="true"></div></div>
<div id="slash-command-menu" class="slash-command-menu hidden"><div class="slash-command-header"></div><div id="slash-command-list"></div></div>
</body></html>`;

function slashPage(extra = {}) {
  const page = createPage(['shared/pointer-guard.js', 'shared/markdown.js', 'shared/slash-commands.js'], { html: HTML });
  const { window } = page;
  const doc = window.document;
  const calls = [];
  const record = (name) => (...args) => calls.push([name, ...args]);
  window.QorSlashCommands.init({
    slashCommandMenu: doc.getElementById('slash-command-menu'),
    slashCommandList: doc.getElementById('slash-command-list'),
    noteTextarea: doc.getElementById('note-textarea'),
    previewContent: doc.getElementById('preview-content'),
    editPane: doc.getElementById('edit-pane'),
    callbacks: Object.assign({
      pushHistorySnapshot: record('pushHistorySnapshot'),
      updateStats: record('updateStats'),
      triggerAutoSave: record('triggerAutoSave'),
      handleEditorInput: record('handleEditorInput'),
      openCustomLinkModal: record('openCustomLinkModal'),
      openTemplatesModal: record('openTemplatesModal'),
      currentEditorMode: () => 'edit',
    }, extra),
  });
  const ta = doc.getElementById('note-textarea');
  const slash = window.QorSlashCommands;
  const menu = doc.getElementById('slash-command-menu');
  const key = (type, k) => {
    const e = new window.KeyboardEvent(type, { key: k, bubbles: true, cancelable: true });
    ta.dispatchEvent(e);
    return e.defaultPrevented;
  };
  // Types text at the caret, as keydown, the edit and keyup would.
  const type = (text) => {
    for (const ch of text) {
      if (key('keydown', ch)) continue;
      const at = ta.selectionStart;
      ta.value = ta.value.slice(0, at) + ch + ta.value.slice(ta.selectionEnd);
      ta.setSelectionRange(at + 1, at + 1);
      key('keyup', ch);
    }
  };
  const press = (k) => { const taken = key('keydown', k); key('keyup', k); return taken; };
  const shown = () => Array.from(doc.querySelectorAll('.slash-command-item .slash-command-title')).map((t) => t.firstChild.nodeValue.trim());
  const open = () => !menu.classList.contains('hidden');
  const header = () => doc.querySelector('.slash-command-header').textContent;
  const listText = () => doc.getElementById('slash-command-list').textContent;
  const start = (value) => { ta.value = value; ta.setSelectionRange(value.length, value.length); ta.focus(); };
  return { window, ta, slash, type, press, shown, open, header, listText, start, calls };
}

const callout = (kind) => `> [!${kind}]\n> `;
// id | name | Raw text inserted for "/" alone | caret offset in it (null: the end)
const COMMANDS = [
  ['slash-h1', 'Heading 1', '# ', null],
  ['slash-h2', 'Heading 2', '## ', null],
  ['slash-h3', 'Heading 3', '### ', null],
  ['slash-h4', 'Heading 4', '#### ', null],
  ['slash-todo', 'Checklist Task', '- [ ] ', null],
  ['slash-bullet', 'Bullet List', '- ', null],
  ['slash-numbered', 'Numbered List', '1. ', null],
  ['slash-table', 'Table', 'submenu', null],
  ['slash-callout-note', 'Note Callout', callout('NOTE'), null],
  ['slash-callout-tip', 'Tip Callout', callout('TIP'), null],
  ['slash-callout-idea', 'Idea Callout', callout('IDEA'), null],
  ['slash-callout-important', 'Important Callout', callout('IMPORTANT'), null],
  ['slash-callout-warning', 'Warning Callout', callout('WARNING'), null],
  ['slash-callout-caution', 'Caution Callout', callout('CAUTION'), null],
  ['slash-callout-success', 'Success Callout', callout('SUCCESS'), null],
  ['slash-callout-danger', 'Danger / Bug Callout', callout('DANGER'), null],
  ['slash-callout-question', 'Question / FAQ Callout', callout('QUESTION'), null],
  ['slash-callout-summary', 'Summary / TL;DR Callout', callout('SUMMARY'), null],
  ['slash-callout-example', 'Example Callout', callout('EXAMPLE'), null],
  ['slash-callout-quote', 'Quote Callout', callout('QUOTE'), null],
  ['slash-callout-collapsible', 'Collapsible Callout (+)', '> [!TIP]+ Foldable Title\n> Hidden content here...\n\n', 10],
  ['slash-callout-collapsible-closed', 'Collapsible Callout (-)', '> [!NOTE]- Foldable Title\n> Hidden content here...\n\n', 10],
  ['slash-spoiler', 'Spoiler / Blur Text', '||Secret text||', 2],
  ['slash-keycap', 'Keycap Badge', '[[Ctrl+K]]', 2],
  ['slash-tag', 'Hashtag Pill', '#tag ', null],
  ['slash-priority-high', 'Priority Badge (High)', '!high ', null],
  ['slash-priority-med', 'Priority Badge (Medium)', '!med ', null],
  ['slash-priority-low', 'Priority Badge (Low)', '!low ', null],
  ['slash-highlight', 'Highlight Text (Yellow)', '==highlighted text==', 2],
  ['slash-highlight-green', 'Highlight Green', '==green:highlighted text==', 8],
  ['slash-highlight-blue', 'Highlight Blue', '==blue:highlighted text==', 7],
  ['slash-highlight-purple', 'Highlight Purple', '==purple:highlighted text==', 9],
  ['slash-highlight-pink', 'Highlight Pink', '==pink:highlighted text==', 7],
  ['slash-highlight-orange', 'Highlight Orange', '==orange:highlighted text==', 9],
  ['slash-color-red', 'Red Text', '@@red:text@@', 6],
  ['slash-color-green', 'Green Text', '@@green:text@@', 8],
  ['slash-color-blue', 'Blue Text', '@@blue:text@@', 7],
  ['slash-color-purple', 'Purple Text', '@@purple:text@@', 9],
  ['slash-color-pink', 'Pink Text', '@@pink:text@@', 7],
  ['slash-color-orange', 'Orange Text', '@@orange:text@@', 9],
  ['slash-color-yellow', 'Yellow Text', '@@yellow:text@@', 9],
  ['slash-color-cyan', 'Cyan Text', '@@cyan:text@@', 7],
  ['slash-color-gray', 'Muted / Gray Text', '@@gray:text@@', 7],
  ['slash-underline', 'Underline Text', '++underlined text++', 2],
  ['slash-bold', 'Bold Text', '**bold text**', 2],
  ['slash-italic', 'Italic Text', '*italic text*', 1],
  ['slash-strike', 'Strikethrough', '~~strikethrough~~', 2],
  ['slash-subscript', 'Subscript Text', '~subscript~', 1],
  ['slash-superscript', 'Superscript Text', '^superscript^', 1],
  ['slash-quote', 'Quote', '> ', null],
  ['slash-code', 'Code Block', '```\n\n```', 4],
  ['slash-inline-code', 'Inline Code', '`code`', 1],
  ['slash-divider', 'Divider Line', '\n---\n\n', null],
  ['slash-timestamp', 'Date & Time', 'timestamp', null],
  ['slash-custom-link', 'Add Custom Link', 'link dialog', null],
  ['slash-templates', 'Starter Templates', 'templates dialog', null],
];

test('the 56 commands in order, each inserting its Markdown with the caret where it says', async () => {
  const templates = slashPage().slash.getSlashCommandTemplates();
  assert.deepEqual(JSON.parse(JSON.stringify(templates.map((c) => [c.id, c.name]))), COMMANDS.map((c) => [c[0], c[1]]));
  for (const c of templates) assert.ok(c.desc && c.keywords && c.icon, c.id + ' has a description, keywords and an icon');
  for (const [id, , text, offset] of COMMANDS) {
    const pg = slashPage();
    pg.start('Intro\n');
    pg.type('/');
    assert.ok(pg.open(), id + ': "/" at a line start opens the menu');
    pg.slash.executeSlashItem(templates.findIndex((c) => c.id === id));
    const body = pg.ta.value.slice('Intro\n'.length);
    if (text === 'submenu') {
      assert.equal(pg.header(), 'Insert Table: Select Columns (1 to 5)');
      assert.deepEqual(pg.shown(), ['1 Column', '2 Columns', '3 Columns', '4 Columns', '5 Columns']);
      continue;
    }
    assert.equal(pg.open(), false, id + ': the menu closes');
    assert.equal(pg.calls.find((c) => c[0] === 'triggerAutoSave')[1], true, id + ': saved at once');
    if (text === 'timestamp') {
      assert.match(body, /^\*[A-Z][a-z]{2} \d{1,2}, \d{4},? \d{2}:\d{2}(\s?[AP]M)?\* $/, id);
      assert.equal(pg.ta.selectionStart, pg.ta.value.length);
    } else if (text === 'link dialog') {
      assert.equal(body, '');
      assert.equal(pg.calls.find((c) => c[0] === 'openCustomLinkModal')[1].mode, 'create');
    } else if (text === 'templates dialog') {
      assert.equal(body, '');
      await new Promise((r) => pg.window.setTimeout(r, 80));
      assert.ok(pg.calls.some((c) => c[0] === 'openTemplatesModal'), id + ': opens the templates dialog');
    } else {
      assert.equal(body, text, id);
      const caret = 'Intro\n'.length + (offset === null ? text.length : offset);
      assert.deepEqual([pg.ta.selectionStart, pg.ta.selectionEnd], [caret, caret], id + ': caret');
      assert.deepEqual(pg.calls.map((c) => c[0]).slice(0, 4), ['pushHistorySnapshot', 'pushHistorySnapshot', 'updateStats', 'triggerAutoSave'], id);
    }
  }
});

test('the trigger: where a slash opens the menu and what closes it', () => {
  const cases = [
    // before | typed | open afterwards
    ['', '/', true],
    ['a ', '/', true],
    ['a\t', '/', true],
    ['line\n', '/', true],
    ['word', '/', false],
    ['http:', '/', false],
    ['', '/heading 3', true],
    ['', '/head\n', false],
  ];
  for (const [before, typed, open] of cases) {
    const pg = slashPage();
    pg.start(before);
    pg.type(typed);
    assert.equal(pg.open(), open, JSON.stringify(before + typed));
  }
  const pg = slashPage();
  pg.start('a ');
  pg.type('/he');
  pg.ta.setSelectionRange(2, 2);
  pg.press('ArrowLeft');
  assert.equal(pg.open(), false, 'the caret at the slash closes the menu');
  pg.start('x ');
  pg.type('/h');
  pg.ta.dispatchEvent(new pg.window.MouseEvent('click', { bubbles: true }));
  assert.equal(pg.open(), false, 'a click in the Raw text closes it');
});

test('filtering by name, description and keywords, in table order', () => {
  const cases = [
    ['', 56],
    ['heading 3', ['Heading 3']],
    ['call', COMMANDS.filter((c) => c[0].startsWith('slash-callout')).map((c) => c[1])],
    ['  H1 ', ['Heading 1']],
    ['spreadsheet', ['Table']],
    ['e.g.', ['Subscript Text', 'Superscript Text']],
    ['zzz', []],
  ];
  for (const [query, want] of cases) {
    const pg = slashPage();
    pg.start('');
    pg.type('/' + query);
    if (typeof want === 'number') assert.equal(pg.shown().length, want, query);
    else assert.deepEqual(pg.shown(), want, JSON.stringify(query));
    assert.equal(pg.slash.getCurrentSlashQuery(), query);
  }
  const pg = slashPage();
  pg.start('');
  pg.type('/zzz');
  assert.equal(pg.listText(), 'No matching block');
  assert.equal(pg.press('Enter'), false, 'Enter with nothing to choose is the text\'s own');
});

test('keys: arrows wrap and choose, Tab chooses, Escape closes and stays closed', () => {
  const pg = slashPage();
  pg.start('');
  pg.type('/');
  assert.equal(pg.press('ArrowUp'), true);
  assert.equal(pg.window.document.querySelector('.is-selected .slash-command-title').textContent, 'Starter Templates', 'ArrowUp on the first item selects the last');
  pg.press('ArrowDown');
  pg.press('ArrowDown');
  pg.press('ArrowDown');
  assert.equal(pg.press('Tab'), true);
  assert.equal(pg.ta.value, '### ', 'the third item');
  pg.start('');
  pg.type('/call');
  pg.press('Enter');
  assert.equal(pg.ta.value, '> [!NOTE]\n> ');
  assert.equal(pg.ta.selectionStart, pg.ta.value.length);
  pg.start('');
  pg.type('/h');
  assert.equal(pg.press('Escape'), true);
  assert.equal(pg.open(), false);
  pg.type('1');
  assert.equal(pg.open(), false, 'typing on does not reopen it');
});

test('table submenu: digits insert the table, Backspace goes back to the list', () => {
  const pg = slashPage();
  pg.start('Notes\n');
  pg.type('/tab');
  pg.press('Enter');
  assert.equal(pg.header(), 'Insert Table: Select Columns (1 to 5)');
  assert.equal(pg.window.document.querySelector('.is-selected .slash-command-title').firstChild.nodeValue.trim(), '2 Columns');
  assert.equal(pg.press('Backspace'), true);
  assert.equal(pg.header(), 'Insert Block');
  assert.deepEqual(pg.shown(), ['Table']);
  assert.equal(pg.ta.value, 'Notes\n/tab', 'Backspace in the submenu deletes nothing');
  pg.press('Enter');
  pg.press('4');
  const table = '| Task | Assignee | Due Date | Status |\n| --- | --- | --- | --- |\n' +
    '| Feature plan | Assignee 1 | Oct 15 | In Progress |\n| Code review | Assignee 2 | Oct 18 | Pending |\n';
  assert.equal(pg.ta.value, 'Notes\n' + table);
  assert.equal(pg.ta.value.slice(pg.ta.selectionStart, pg.ta.selectionEnd), 'Task');
  assert.ok(pg.calls.some((c) => c[0] === 'handleEditorInput'));
  assert.equal(pg.open(), false);
  const tables = [
    [1, '| Header |\n| --- |\n| Item 1 |\n| Item 2 |\n'],
    [0, '| Header |\n| --- |\n| Item 1 |\n| Item 2 |\n'],
    ['x', '| Column 1 | Column 2 |\n| --- | --- |\n| Item 1 | Details 1 |\n| Item 2 | Details 2 |\n'],
    [9, '| Item | Category | Priority | Date | Status |\n| --- | --- | --- | --- | --- |\n| Architecture | Core | High | Oct 12 | Done |\n| Testing suite | QA | Medium | Oct 16 | Active |\n'],
  ];
  for (const [n, md] of tables) assert.equal(pg.slash.tableTemplate(n), md, String(n));
});

test('without a menu element every key passes through', () => {
  const { window } = createPage(['shared/pointer-guard.js', 'shared/slash-commands.js'], { html: '<textarea id="t"></textarea>' });
  window.QorSlashCommands.init({ noteTextarea: window.document.getElementById('t') });
  const e = new window.KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
  assert.equal(window.QorSlashCommands.handleKeydown(e, 'editor'), false);
  assert.equal(window.QorSlashCommands.handleKeyup(new window.KeyboardEvent('keyup', { key: '/' }), 'editor'), false);
});

test('in the Live view without the editor core, block and inline commands still insert what they name', () => {
  // id | what the view then holds
  const CASES = [
    ['slash-callout-quote', '.md-callout'],
    ['slash-divider', 'hr'],
    ['slash-table', 'table'],
    ['slash-spoiler', '.md-spoiler'],
  ];
  for (const [id, made] of CASES) {
    const { window, slash } = slashPage();
    // jsdom measures no ranges; the menu's placement is not under test.
    window.Range.prototype.getBoundingClientRect = () => ({ left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 });
    window.Range.prototype.getClientRects = () => [];
    const view = window.document.getElementById('preview-content');
    view.innerHTML = '<p class="md-p">/</p>';
    const text = view.firstChild.firstChild;
    window.getSelection().collapse(text, 1);
    assert.equal(slash.handleKeyup(new window.KeyboardEvent('keyup', { key: '/' }), 'preview'), true, id);
    const index = slash.getSlashCommandTemplates().findIndex((c) => c.id === id);
    slash.executeSlashItem(index);
    if (id === 'slash-table') slash.executeSlashItem(0);
    assert.ok(view.querySelector(made), `${id}: ${view.innerHTML}`);
  }
});
