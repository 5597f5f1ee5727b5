'use strict';
// Enter in the Live view, one row per case of each block kind.
const test = require('node:test');
const { DEFAULT, rowGroups } = require('../helpers/live-harness');

const group = rowGroups(module);
const {
  p, br, np, spacerIn, spacer, preIn, pre, taskIn, task, tasksIn, tasks, li, oli, ul, ol,
  calloutIn, callout, quote, tableIn, table,
} = require('../helpers/live-fixtures');

const T = true;
const F = false;

// name | before | keys | after | raw right after | taken | undo restores | opts
group('Enter in paragraphs', [
  ['line end adds a line break',          p('ab‸'),                    'Enter', p('ab<br>‸<br>'),                    'ab',            T, T],
  ['mid-line breaks the line',            p('ab‸cd'),                  'Enter', p('ab<br>‸cd'),                      'ab\ncd',        T, T],
  ['empty line splits the paragraph',     p('ab<br>‸<br>'),            'Enter', p('ab') + np,                        'ab',            T, T],
  ['start of a later line splits there',  p('ab<br>‸cd'),              'Enter', p('ab') + p('‸cd'),                  'ab\n\ncd',      T, T],
  ['empty paragraph becomes a spacer',    p('ab') + np,                'Enter', p('ab') + spacer + np,               'ab',            T, T],
  ['spacer line adds one more',           p('a') + '<div class="md-spacer-line" data-blank="true">‸<br></div>' + p('b'), 'Enter', p('a') + spacer + spacer + np + p('b'), 'a\n\n\n\nb', T, T],
  ['block start, first block',            p('‸ab'),                    'Enter', p(br) + p('‸ab'),                    'ab',            T, T],
  ['block start after a block',           p('x') + p('‸ab'),           'Enter', p('x') + spacer + p('‸ab'),          'x\n\n\nab',     T, T],
  ['--- becomes a divider',               p('---‸'),                   'Enter', '<hr class="md-hr">' + np,          '---',           T, T],
  ['* * * becomes a divider',             p('* * *‸'),                 'Enter', '<hr class="md-hr">' + np,          '---',           T, T],
  ['caret directly in the container',     '‸',                         'Enter', spacer + np,                         '',              T, F],
  ['selection is deleted first',          p('one ⟦two ⟧three'),        'Enter', p('one <br>‸three'),                'one \nthree',   T, T, { drops: ['two'] }],
  ['Shift+Enter left to the web view',    p('ab‸'),                    'Shift+Enter', DEFAULT,                       null,            F, F],
  ['three Enters: break, paragraph, spacer', p('ab‸'),                 'Enter Enter Enter', p('ab') + spacer + np,   'ab',            T, F],
  ['a spacer line with text is kept',     p('a') + spacerIn + p('b‸'), 'Enter', p('a') + spacer + p('b<br>‸<br>'),  'a\n\n\nb',      T, T],
]);

group('Enter inside styled runs', [
  ['bold in a paragraph splits it',       p('a <strong>bo‸ld</strong> c'), 'Enter', p('a <strong>bo</strong>') + p('‸<strong>ld</strong> c'), 'a **bo**\n\n**ld** c', T, T],
  ['bold at its end leaves an empty tail', p('a <strong>bold‸</strong>'),  'Enter', p('a <strong>bold</strong>') + np,                     'a **bold**',           T, T],
  ['highlight in a quote paragraph',       quote(p('<mark class="md-mark">hi‸gh</mark> x')), 'Enter', quote(p('<mark class="md-mark">hi</mark>'), p('‸<mark class="md-mark">gh</mark> x')), '> ==hi==\n> ==gh== x', T, T],
  ['bold in a bullet item stays in the list', ul(li('a <strong>bo‸ld</strong> c')), 'Enter', ul(li('a <strong>bo</strong>'), li('‸<strong>ld</strong> c')), '- a **bo**\n- **ld** c', T, T],
  ['bold in a checklist item stays in the list', tasksIn(taskIn('a <strong>bo‸ld</strong>')), 'Enter', tasks(task('a <strong>bo</strong>'), task('‸<strong>ld</strong>')), '- [ ] a **bo**\n- [ ] **ld**', T, T],
  ['bold in a heading splits below it',    '<h2 class="md-h2">a <strong>b‸c</strong></h2>', 'Enter', '<h2 class="md-h2">a <strong>b</strong></h2>' + p('‸<strong>c</strong>'), '## a **b**\n\n**c**', T, T],
  ['bold in a callout title keeps the title', calloutIn('Ti<strong>t‸le</strong>', p('body')), 'Enter', callout('Ti<strong>tle</strong>', p('‸body')), '> [!NOTE] Ti**tle**\n> body', T, F],
]);

group('Enter in headings, code, tables', [
  ['heading end opens a paragraph',       '<h1 class="md-h1">Title‸</h1>',  'Enter', '<h1 class="md-h1">Title</h1>' + np, '# Title',      T, T],
  ['heading middle splits',               '<h3 class="md-h3">ab‸cd</h3>',   'Enter', '<h3 class="md-h3">ab</h3>' + p('‸cd'), '### ab\n\ncd', T, T],
  ['empty heading becomes a paragraph',   '<h1 class="md-h1">‸<br></h1>',   'Enter', np,                                '',             T, T],
  ['code: line break with a trailing one', preIn('js', 'x‸'),               'Enter', pre('js', 'x\n‸\n'),               '```js\nx\n```', T, T],
  ['code: line break mid-line',           preIn('js', 'x‸y'),               'Enter', pre('js', 'x\n‸y'),                '```js\nx\ny\n```', T, T],
  ['code: Shift+Enter is a line break',   preIn('js', 'x‸y'),               'Shift+Enter', pre('js', 'x\n‸y'),          '```js\nx\ny\n```', T, T],
  ['code: Ctrl+Enter leaves',             preIn('js', 'x‸\n'),              'Control+Enter', pre('js', 'x') + np,       '```js\nx\n```', T, T],
  ['code: closing fence leaves',          preIn('js', 'x\n```‸'),           'Enter', pre('js', 'x') + np,               '```js\nx\n```', T, T],
  ['code: two empty lines leave',         preIn('py', 'x\n\n‸'),            'Enter', pre('py', 'x') + np,               '```py\nx\n```', T, T],
  ['code: an empty block becomes a paragraph', preIn('', '‸<br>'),          'Enter', np,                                '',             T, T],
  ['table: header cell opens a body row', tableIn(['a‸', 'b']),             'Enter', table(['a', 'b'], ['‸<br>', '<br>']), null,         T, F, { stale: true }],
  ['table: next row same column',         tableIn(['a', 'b'], ['1', '2‸'], ['3', '4']), 'Enter', table(['a', 'b'], ['1', '2'], ['3', '‸4']), null, T, F],
  ['table: last row appends a row',       tableIn(['a', 'b'], ['1‸', '2']), 'Enter', table(['a', 'b'], ['1', '2'], ['‸<br>', '<br>']), '| a | b |\n| --- | --- |\n| 1 | 2 |\n|  |  |', T, T],
  ['table: blank last row leaves',        tableIn(['a', 'b'], ['1', '2'], ['‸<br>', '<br>']), 'Enter', table(['a', 'b'], ['1', '2']) + np, '| a | b |\n| --- | --- |\n| 1 | 2 |', T, T],
]);

group('Enter in callouts and quotes', [
  ['callout title moves into the body',   calloutIn('Ti‸tle', p('body')),   'Enter', callout('Title', p('‸body')),      null,           T, F],
  ['body paragraph with text splits',     calloutIn('', p('one‸')),         'Enter', callout('', p('one') + np),        '> [!NOTE]\n> one', T, T],
  ['blank last paragraph leaves',         calloutIn('T', p('one') + p('‸<br>')), 'Enter', callout('T', p('one')) + np, '> [!NOTE] T\n> one', T, T],
  ['blank paragraph with text after splits the callout', calloutIn('T', p('one') + p('‸<br>') + p('two')), 'Enter', callout('T', p('one')) + np + callout('T', p('two')), '> [!NOTE] T\n> one\n\n> [!NOTE] T\n> two', T, T],
  ['empty callout without title becomes a paragraph', calloutIn('', p('‸<br>')), 'Enter', np,                     '',             T, T, { drops: ['NOTE'] }],
  ['empty callout with title keeps it',   calloutIn('T', p('‸<br>')),       'Enter', callout('T', p(br)) + np,          '> [!NOTE] T',  T, T],
  ['quote paragraph with text splits',    quote(p('a‸')),                   'Enter', quote(p('a'), np),                 '> a',          T, T],
  ['empty one-paragraph quote becomes a paragraph', quote(p('‸<br>')),      'Enter', np,                                '',             T, T],
  ['header outside the title: a first body paragraph', calloutIn('T', p('b')).replace('<span class="md-callout-title"', '<!--‸--><span class="md-callout-title"'), 'Enter', callout('T', np + p('b')), '> [!NOTE] T\n> b', T, T],
  ['list in a callout body: only the list rule acts', calloutIn('', ul(li('a‸'))), 'Enter', callout('', ul(li('a'), li('‸<br>'))), '> [!NOTE]\n> - a\n> -', T, T],
  ['blank last quote paragraph leaves',   quote(p('a'), p('‸<br>')),        'Enter', quote(p('a')) + np,                '> a',          T, T],
]);

group('Enter in lists and checklists', [
  ['checklist: text opens an item',       tasksIn(taskIn('ab‸')),           'Enter', tasks(task('ab'), task('‸<br>')),  '- [ ] ab\n- [ ]', T, T],
  ['checklist: mid-text moves the tail',  tasksIn(taskIn('ab‸cd', 0, true)), 'Enter', tasks(task('ab', 0, true), task('‸cd')), '- [x] ab\n- [ ] cd', T, T],
  ['checklist: level kept on the new item', tasksIn(taskIn('a'), taskIn('b‸', 1)), 'Enter', tasks(task('a'), task('b', 1), task('‸<br>', 1)), '- [ ] a\n  - [ ] b\n  - [ ]', T, T],
  ['checklist: blank at level 2 goes to 1', tasksIn(taskIn('a'), taskIn('‸<br>', 2)), 'Enter', tasks(task('a'), task('‸<br>', 1)), '- [ ] a\n  - [ ]', T, T],
  ['checklist: blank at level 0 in the middle leaves', tasksIn(taskIn('a'), taskIn('‸<br>'), taskIn('c')), 'Enter', tasks(task('a')) + np + tasks(task('c')), '- [ ] a\n\n- [ ] c', T, T],
  ['checklist: blank first item leaves above', tasksIn(taskIn('‸<br>'), taskIn('b')), 'Enter', np + tasks(task('b')), '- [ ] b', T, T],
  ['checklist: blank only item becomes a paragraph', tasksIn(taskIn('‸<br>')), 'Enter', np,                       '',             T, T],
  ['checklist: Shift+Enter adds a subline', tasksIn(taskIn('ab‸cd')),       'Shift+Enter', tasks(task('ab'), '<li class="md-task-item md-task-subline"><span class="md-task-text">‸cd</span></li>'), '- [ ] ab\n   cd', T, T],
  ['bullet: text opens an item',          ul(li('a‸')),                     'Enter', ul(li('a'), li('‸<br>')),          '- a\n-',       T, T],
  ['bullet: blank level 1 goes to 0',     ul(li('a'), li('‸<br>', 1)),      'Enter', ul(li('a'), li('‸<br>')),          '- a\n-',       T, T],
  ['bullet: blank last item leaves',      ul(li('a'), li('‸<br>')),         'Enter', ul(li('a')) + np,                  '- a',          T, T],
  ['bullet: Shift+Enter adds a subline',  ul(li('ab‸cd')),                  'Shift+Enter', ul(li('ab'), '<li class="md-list-subline">‸cd</li>'), '- ab\n   cd', T, T],
  ['numbered: new item renumbers',        ol(oli('a‸'), oli('b')),          'Enter', ol(oli('a', 0, 1), oli('‸<br>', 0, 2), oli('b', 0, 3)), '1. a\n2. \n3. b', T, T],
  ['numbered: blank middle item splits and both renumber', ol(oli('a'), oli('‸<br>'), oli('b'), oli('c')), 'Enter', ol(oli('a', 0, 1)) + np + ol(oli('b', 0, 1), oli('c', 0, 2)), '1. a\n\n1. b\n2. c', T, T],
  ['slash menu open without items: list Enter still applies', ul(li('a‸')), 'Enter', ul(li('a'), li('‸<br>')),        '- a\n-',       T, T, { slash: 'preview' }],
  ['slash menu open without items: paragraph gets the default', p('ab‸'),  'Enter', DEFAULT,                           null,           F, F, { slash: 'preview' }],
]);

// The same rules on markup as the renderer writes it (sync buttons, task
// indexes, code highlighting, callout controls).
group('Enter in rendered notes', [
  ['checklist item splits, the sync button stays', 'md:- [ ] ab‸cd\n- [x] e', 'Enter', DEFAULT, '- [ ] ab\n- [ ] cd\n- [x] e', T, T],
  ['code block left with Ctrl+Enter',     'md:```js\nconst x‸ = 1;\n```',  'Control+Enter', DEFAULT,               '```js\nconst x = 1;\n```', T, T],
  ['callout title into the body',         'md:> [!TIP] Ti‸tle\n> body',    'Enter', DEFAULT,                       null,                       T, F],
  ['blank nested item outdents',          'md:- a\n    - b\n    - ‸',      'Enter', DEFAULT,                       '- a\n    - b\n  -',        T, T],
  ['bold in a rendered heading',          'md:# a **b‸c** d',              'Enter', DEFAULT,                       '# a **b**\n\n**c** d',     T, T],
]);
