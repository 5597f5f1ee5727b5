'use strict';
// Block shortcuts typed at a line's start, Tab and Shift+Tab in lists, and
// numbering, one row per case.
const test = require('node:test');
const assert = require('node:assert/strict');
const { DEFAULT, rowGroups, startLiveHarness } = require('../helpers/live-harness');

const group = rowGroups(module);
const { p, np, preIn, pre, taskIn, task, tasksIn, tasks, li, oli, ul, ol, quote } = require('../helpers/live-fixtures');

const T = true;
const F = false;
const h1 = (x) => `<h1 class="md-h1">${x}</h1>`;
const link = '<a class="md-link" href="https://x.org" target="_blank" rel="noopener noreferrer" contenteditable="false"><span class="md-link-text">site</span></a>';
const linkOut = '<a class="md-link" href="https://x.org"><span class="md-link-text">site</span></a>';
const subline = (x, n = 0) => `<li class="md-task-item md-task-subline${n ? ` md-indent-${n}` : ''}"><span class="md-task-text" contenteditable="true">${x}</span></li>`;
const sublineOut = (x, n) => `<li class="${n ? `md-indent-${n} ` : ''}md-task-item md-task-subline"><span class="md-task-text">${x}</span></li>`;

// name | before | keys | after | raw right after | taken | undo restores
group('block shortcuts on Space', [
  ['# on an empty line: heading 1',        np,                      '«#» Space', h1('‸<br>'),                          '#',                T, T],
  ['### before text: heading 3 holding it', p('###‸Title'),         'Space', '<h3 class="md-h3">Title‸</h3>',          '### Title',        T, T],
  ['- : bullet item',                      np,                      '«-» Space', ul(li('‸<br>')),                      '-',                T, T],
  ['* before text: bullet item',           p('*‸milk'),             'Space', ul(li('milk‸')),                          '- milk',           T, T],
  ['1. : numbered item 1',                 np,                      '«1.» Space', ol(oli('‸<br>', 0, 1)),              '1.',               T, T],
  ['7. still gives 1',                     p('7.‸seven'),           'Space', ol(oli('seven‸', 0, 1)),                  '1. seven',         T, T, { drops: ['7'] }],
  ['[ ] : unchecked checklist item',       p('[ ]‸'),               'Space', tasks(task('‸<br>')),                     '- [ ]',            T, T],
  ['[x] before text: checked item',        p('[x]‸done'),           'Space', tasks(task('done‸', 0, true)),            '- [x] done',       T, T],
  ['- [ ] : checklist item',               p('- [ ]‸a'),            'Space', tasks(task('a‸')),                        '- [ ] a',          T, T],
  ['> : empty quote',                      np,                      '«>» Space', quote(np),                            '>',                T, T],
  ['> before text: quote holding it',      p('>‸said'),             'Space', quote(p('said‸')),                        '> said',           T, T],
  ['``` with a language: code block',      p('```py‸'),             'Space', pre('py', '‸<br>'),                       '```py\n\n```',     T, T],
  // A paragraph that begins with a fence reads back as code: the dialect's own limit.
  ['``` with text after stays a paragraph', p('```py‸x = 1'),       'Space', DEFAULT,                                  null,               F, F, { roundTrip: false }],
  ['--- : divider and a paragraph',        p('---‸'),               'Space', '<hr class="md-hr">' + np,               '---',              T, T],
  ['- - - : a bullet holding the later hyphens', p('- - -‸'),       'Space', ul(li('- - ‸')),                          '- - -',            T, T],
  ['second line becomes a heading after the first', p('Intro<br>#‸Head'), 'Space', p('Intro') + h1('Head‸'),          'Intro\n\n# Head',  T, T],
  ['later lines stay in a paragraph of their own', p('Intro<br>#‸Head<br>more'), 'Space', p('Intro') + h1('Head‸') + p('more'), 'Intro\n\n# Head\n\nmore', T, T],
  ['first line: later lines are not joined', p('#‸Title<br>second'), 'Space', h1('Title‸') + p('second'),             '# Title\n\nsecond', T, T],
  ['inline formatting and link addresses are kept', p(`#‸<strong>bold</strong> and ${link}`), 'Space', h1(`<strong>bold</strong> and ${linkOut}‸`), '# **bold** and [site](https://x.org)', T, T],
  ['a prefix mid-line does not convert',   p('ab #‸'),              'Space', DEFAULT,                                  null,               F, F],
  ['not inside a code block',              preIn('', '#‸'),         'Space', DEFAULT,                                  null,               F, F],
  ['not inside inline code',               p('<code class="md-inline-code">#‸</code>'), 'Space', DEFAULT,             null,               F, F],
  ['not after inline code at the line start', p('<code class="md-inline-code">-</code>‸'), 'Space', DEFAULT,         null,               F, F],
  ['not inside a quote',                   quote(p('#‸')),          'Space', DEFAULT,                                  null,               F, F],
]);

const calloutOut = (style, label, title) => `<div class="md-callout md-callout-${style}" data-callout-type="${label.toUpperCase()}"><div class="md-callout-header"><icon><label:${label}><span class="md-callout-title">${title}</span></div><div class="md-callout-body">${np}</div></div>`;
const folded = '<details class="md-callout md-callout-collapsible md-callout-warning" data-callout-type="WARNING" data-callout-fold="-"><summary class="md-callout-header"><icon><label:Warning><span class="md-callout-title"></span><chevron></summary><div class="md-callout-body">' + np + '</div></details>';

group('callout shortcuts', [
  ['[!WARNING]- : folded warning callout', p('[!WARNING]-‸'),       'Space', folded,                                   '> [!WARNING]-',    T, T],
  ['> [!note] : note callout, upper-cased', p('> [!note]‸'),        'Space', calloutOut('note', 'Note', '<br>'),       '> [!NOTE]',        T, T],
  ['[!TIP] before text: the text is the title', p('[!TIP]‸Read <strong>this</strong>'), 'Space', calloutOut('tip', 'Tip', 'Read <strong>this</strong>'), '> [!TIP] Read **this**', T, T],
  // ">" and Space make the quote at once: "[!TYPE]" and Space in it make the callout.
  ['> , Space, [!TIP], Space: a tip callout at once', np,          '«>» Space «[!TIP]» Space', calloutOut('tip', 'Tip', '<br>'), '> [!TIP]', T, T],
  ['[!note] in a quote: note callout, upper-cased', quote(p('[!note]‸')), 'Space', calloutOut('note', 'Note', '<br>'), '> [!NOTE]',    T, T],
  ['[!TIP] in a quote before text: the text is the title', quote(p('[!TIP]‸Remember')), 'Space', calloutOut('tip', 'Tip', 'Remember'), '> [!TIP] Remember', T, T],
  ['[!TIP] in a quote of two paragraphs stays text', quote(p('[!TIP]‸'), p('b')), 'Space', DEFAULT,                  null,               F, F],
]);

group('bullet item to checklist item', [
  ['only item: the list becomes a checklist', ul(li('[ ]‸milk')),   'Space', tasks(task('milk‸')),                    '- [ ] milk',       T, T],
  ['first item: a checklist before the list', ul(li('[x]‸a'), li('b')), 'Space', tasks(task('a‸', 0, true)) + ul(li('b')), '- [x] a\n\n- b', T, T],
  ['middle item: three lists',             ul(li('a'), li('[ ]‸b'), li('c')), 'Space', ul(li('a')) + tasks(task('b‸')) + ul(li('c')), '- a\n\n- [ ] b\n\n- c', T, T],
  ['last item: a checklist after the list', ul(li('a'), li('[]‸')), 'Space', ul(li('a')) + tasks(task('‸<br>')),      '- a\n\n- [ ]',     T, T],
  ['a numbered item keeps the space',      ol(oli('[ ]‸b')),        'Space', DEFAULT,                                  null,               F, F],
]);

group('Tab and Shift+Tab in lists', [
  ['Tab in the first item does nothing',   ul(li('a‸'), li('b')),   'Tab', ul(li('a‸'), li('b')),                      null,               T, F],
  ['Tab indents one level',                ul(li('a'), li('b‸')),   'Tab', ul(li('a'), li('b‸', 1)),                   '- a\n  - b',       T, T],
  ['Tab never goes two deeper than the item before', ul(li('a'), li('b‸', 1)), 'Tab', ul(li('a'), li('b‸', 1)),      null,               T, F],
  ['Tab up to level 5',                    ul(li('a'), li('b', 1), li('c', 2), li('d', 3), li('e', 4), li('f‸', 4)), 'Tab', ul(li('a'), li('b', 1), li('c', 2), li('d', 3), li('e', 4), li('f‸', 5)), '- a\n  - b\n    - c\n      - d\n        - e\n          - f', T, T],
  ['Tab stops at level 5',                 ul(li('a', 4), li('b', 5), li('c‸', 5)), 'Tab', ul(li('a', 4), li('b', 5), li('c‸', 5)), null,            T, F],
  ['Shift+Tab outdents one level',         ul(li('a'), li('b', 1), li('c‸', 2)), 'Shift+Tab', ul(li('a'), li('b', 1), li('c‸', 1)), '- a\n  - b\n  - c', T, T],
  ['Shift+Tab at level 0 puts the text after the list', ul(li('a'), li('b‸'), li('c')), 'Shift+Tab', ul(li('a'), li('c')) + p('b‸'), '- a\n- c\n\nb', T, T],
  ['Shift+Tab on the only checklist item leaves a paragraph', tasksIn(taskIn('x‸')), 'Shift+Tab', p('x‸'),            'x',                T, T],
  ['Tab on a checklist item',              tasksIn(taskIn('a'), taskIn('b‸')), 'Tab', tasks(task('a'), task('b‸', 1)), '- [ ] a\n  - [ ] b', T, T],
  // Continuation lines read back at their item's level, whatever their indent.
  ['Tab on a checklist continuation line', tasksIn(taskIn('a'), subline('b‸')), 'Tab', tasks(task('a'), sublineOut('b‸', 1)), '- [ ] a\n     b', T, T, { roundTrip: false }],
  ['numbered: Tab renumbers across levels', ol(oli('a'), oli('b‸'), oli('c')), 'Tab', ol(oli('a', 0, 1), oli('b‸', 1, 1), oli('c', 0, 2)), '1. a\n  1. b\n2. c', T, T],
  ['numbered: Shift+Tab renumbers',        ol(oli('a'), oli('b', 1), oli('c‸', 1)), 'Shift+Tab', ol(oli('a', 0, 1), oli('b', 1, 1), oli('c‸', 0, 2)), '1. a\n  1. b\n2. c', T, T],
]);

// Tests of their own run only when this file is run (other tiers reuse its rows).
if (require.main === module) {
  test('a checklist item made by a shortcut toggles at once', async (t) => {
    const h = await startLiveHarness();
    t.after(() => h.close());
    await h.load(p('[ ]‸milk'));
    await h.page.keyboard.press('Space');
    await h.page.click('.md-task-checkbox');
    const got = await h.result();
    assert.match(got.html, /class="is-completed md-task-item"><box:x>/);
    if (h.ready.converter) assert.equal(got.raw, '- [x] milk');
  });

  test('Shift+Tab as WebKitGTK reports it (key "Unidentified", code "Tab") outdents', async (t) => {
    const h = await startLiveHarness();
    t.after(() => h.close());
    await h.load(ul(li('a'), li('b‸', 1)));
    const taken = await h.page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true });
      document.getElementById('preview-content').dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(taken, true);
    assert.equal((await h.result()).html, ul(li('a'), li('b‸')));
  });

  test('numbers follow a deletion the web view made', async (t) => {
    const h = await startLiveHarness();
    t.after(() => h.close());
    await h.load(ol(oli('a⟦'), oli('b⟧'), oli('c')));
    await h.page.keyboard.press('Backspace');
    const values = await h.page.evaluate(() => Array.from(document.querySelectorAll('#preview-content li')).map((x) => x.value));
    assert.deepEqual(values, [1, 2]);
  });
}

group('shortcuts and Tab in rendered notes', [
  ['numbered item indents and renumbers', 'md:1. a\n2. b‸\n3. c',           'Tab', DEFAULT,                          '1. a\n  1. b\n2. c',         T, T],
  ['rendered bullet to checklist',        'md:- a\n- [ ]‸b',                'Space', DEFAULT,                        '- a\n\n- [ ] b',           T, T],
  ['heading shortcut keeps a rendered link', 'md:#‸[site](https://x.org) **b**', 'Space', DEFAULT,                  '# [site](https://x.org) **b**', T, T],
]);
