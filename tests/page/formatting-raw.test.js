'use strict';
// Formatting commands on the Raw text, one row per case in selection
// notation: ⟦ ⟧ marks the selection, ‸ a collapsed caret.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage, EDITOR_UI_SCRIPTS } = require('../helpers/page-env');

function parse(marked) {
  const caret = marked.indexOf('‸');
  if (caret >= 0) return { value: marked.replace('‸', ''), start: caret, end: caret };
  const start = marked.indexOf('⟦');
  const end = marked.indexOf('⟧') - 1;
  return { value: marked.replace('⟦', '').replace('⟧', ''), start, end };
}

function show(ta) {
  const { value, selectionStart: s, selectionEnd: e } = ta;
  if (s === e) return value.slice(0, s) + '‸' + value.slice(s);
  return value.slice(0, s) + '⟦' + value.slice(s, e) + '⟧' + value.slice(e);
}

function page(mode = 'edit') {
  const env = createPage(['shared/dialog-layer.js', 'shared/storage.js', 'shared/markdown.js', ...EDITOR_UI_SCRIPTS], {
    html: '<!doctype html><body><textarea id="note-textarea"></textarea>' +
      '<div id="preview-content" contenteditable="true"></div><span id="tool-highlight-bar"></span></body>',
  });
  const w = env.window;
  const ta = w.document.getElementById('note-textarea');
  const log = [];
  const cb = {
    getEditorMode: () => mode,
    pushHistorySnapshot: (i) => log.push(['raw snapshot', i]),
    pushLiveSnapshot: (i) => log.push(['live snapshot', i]),
    triggerAutoSave: (i) => log.push(['save', i]),
    renderPreview: () => log.push(['render']),
    updateStats: () => log.push(['stats']),
  };
  return { env, w, ta, log, cb, ui: w.QorEditorUIController };
}

async function run(rows, act) {
  const p = page();
  await p.ui.initEditorToolbar({}, p.cb);
  for (const [name, before, args, after] of rows) {
    const { value, start, end } = parse(before);
    p.ta.value = value;
    p.ta.setSelectionRange(start, end);
    act(p.ui, args);
    assert.equal(show(p.ta), after, name);
  }
  p.env.close();
}

test('plain wraps: markers around the selection or the placeholder, no toggle', () => run([
  ['bold, no selection',        'a ‸b',            ['bold'],                 'a **⟦bold text⟧**b'],
  ['bold twice wraps again',    '**⟦x⟧**',          ['bold'],                 '****⟦x⟧****'],
  ['italic on a selection',     'say ⟦hi⟧ now',     ['italic'],               'say *⟦hi⟧* now'],
  ['strike',                    '⟦x⟧',              ['strike'],               '~~⟦x⟧~~'],
  ['inline code',               '‸',                ['code'],                 '`⟦code⟧`'],
  ['link',                      '⟦site⟧',           ['link'],                 '[⟦site⟧](url)'],
  ['caller markers win',        '⟦x⟧',              ['underline', { prefix: '++', suffix: '++', defaultText: 'underlined text' }], '++⟦x⟧++'],
  ['quote from the toolbar',    '‸',                ['quote', { prefix: '> ', defaultText: 'Quote text' }], '> ⟦Quote text⟧'],
  ['html inserts once, keeps the selection', 'a ⟦b⟧', ['html', { prefix: '*now* ' }], 'a *now* ⟦b⟧'],
  ['html without a selection',  'a ‸b',             ['html', { prefix: 'X' }], 'a X‸b'],
], (ui, args) => ui.applyFormatting(...args)));

// [name, before, [type, options], after]
test('highlight and ink tokens: toggle, recolour, step out, reopen', () => run([
  ['toggle off a whole green token',          '⟦==green:word==⟧',  ['highlight', { color: 'green' }],                     '⟦word⟧'],
  ['forced blue rewrites it',                 '⟦==green:word==⟧',  ['highlight', { color: 'blue', forceColor: true }],    '⟦==blue:word==⟧'],
  ['a yellow token is written bare',          '⟦==pink:w==⟧',      ['highlight', { color: 'yellow', forceColor: true }],  '⟦==w==⟧'],
  ['step out moves the trailing space out',   '==word ==‸',        ['highlight', { color: 'yellow' }],                    '==word== ‸'],
  ['forced colour after a space reopens',     '@@word @@‸',        ['fontColor', { color: 'green', forceColor: true }],   '@@word@@ @@green:‸'],
  ['caret inside dissolves in place',         '==wo‸rd==',         ['highlight', { color: 'yellow' }],                    '⟦word⟧'],
  ['caret inside, other colour recolours',    '==wo‸rd==',         ['highlight', { color: 'green' }],                     '⟦==green:word==⟧'],
  ['clear in plain text changes nothing',     'plain ‸text',       ['highlight', { color: 'clear' }],                     'plain ‸text'],
  ['clear dissolves a token',                 '@@blue:x‸y@@',      ['fontColor', { color: 'clear' }],                     '⟦xy⟧'],
  ['no token: wrap the placeholder',          'a ‸',               ['highlight', { color: 'green' }],                     'a ==green:⟦highlighted text⟧=='],
  ['only the token on the caret line counts', '==a==\nb‸',         ['highlight', { color: 'yellow' }],                    '==a==\nb==⟦highlighted text⟧=='],
  // The renderer reads "==greenery==" as a yellow highlight of "greenery".
  ['a colour word needs its colon',           '⟦==greenery==⟧',    ['highlight', { color: 'yellow' }],                    '⟦greenery⟧'],
  ['reddish stays whole',                     '@@reddish‸@@',      ['fontColor', { color: 'blue', forceColor: true }],    '⟦@@blue:reddish@@⟧'],
  ['text like a colour word keeps its colour', '⟦green: go⟧',      ['highlight', { color: 'yellow' }],                    '==yellow:⟦green: go⟧=='],
  ['a run never spans a line break',          '==a\nb‸==',         ['highlight', { color: 'clear' }],                     '==a\nb‸=='],
], (ui, args) => ui.applyFormatting(...args)));

test('Raw headings', () => run([
  ['H2 on a level-2 line removes the marker', '## Ti‸tle',  'h2', 'Title‸'],
  ['H3 replaces it',                          '## Ti‸tle',  3,    '### Title‸'],
  ['H1 on an empty line',                     'a\n‸',       'h1', 'a\n# Heading‸'],
  ['paragraph removes any marker',            '#### x‸',    'p',  'x‸'],
  ['missing level means H2',                  'x‸',         undefined, '## x‸'],
], (ui, level) => ui.applyHeadingLevel(level)));

test('every Raw command records a step before and after it, saves at once and re-renders in Split', async () => {
  const p = page('split');
  await p.ui.initEditorToolbar({}, p.cb);
  p.ta.value = 'x';
  p.ta.setSelectionRange(0, 1);
  p.ui.applyFormatting('bold');
  assert.deepEqual(p.log, [['raw snapshot', true], ['raw snapshot', true], ['save', true], ['render']]);
  p.env.close();
});

test('the last colours come back from the store and write their tokens', async () => {
  const p = page();
  await p.w.QorStorage.store.set({ lastHighlightColor: 'pink', lastFontColor: 'chartreuse' });
  await p.ui.initEditorToolbar({}, p.cb);
  assert.equal(p.ui.getActiveHighlightColor(), 'pink');
  assert.equal(p.ui.getActiveFontColor(), 'red', 'a name outside the table is ignored');
  assert.equal(p.w.document.getElementById('tool-highlight-bar').style.backgroundColor, 'rgb(244, 114, 182)');
  p.ta.value = '';
  p.ui.applyFormatting('highlight');
  assert.equal(show(p.ta), '==pink:⟦highlighted text⟧==');
  p.ui.setActiveFontColor('blue');
  p.ui.setActiveHighlightColor('no-such');
  assert.equal(p.ui.getActiveHighlightColor(), 'pink');
  await p.w.QorStorage.whenPersisted();
  assert.equal((await p.w.QorStorage.store.get('lastFontColor')).lastFontColor, 'blue');
  p.env.close();
});
