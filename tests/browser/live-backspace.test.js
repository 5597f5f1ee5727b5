'use strict';
// Backspace at block starts in the Live view, one row per case of each block kind.
const { DEFAULT, rowGroups } = require('../helpers/live-harness');

const group = rowGroups(module);
const {
  p, br, np, spacerIn, spacer, preIn, pre, taskIn, task, tasksIn, tasks, li, oli, ul, ol,
  calloutIn, callout, foldedIn, folded, quote, tableIn, table,
} = require('../helpers/live-fixtures');

const T = true;
const F = false;
const sub = (text) => `<li class="md-list-subline">${text}</li>`;
const hr = '<hr class="md-hr">';
const h2 = (x) => `<h2 class="md-h2">${x}</h2>`;
// name | before | keys | after | raw right after | taken | undo restores | opts
group('Backspace in lists', [
  ['empty bullet after an item becomes a continuation line', ul(li('a'), li('‸<br>')), 'Backspace', ul(li('a'), sub('‸<br>')), '- a', T, T],
  ['a second Backspace removes the line', ul(li('a'), li('‸<br>')), 'Backspace Backspace', ul(li('a‸')), '- a', T, T],
  ['first item with text leaves before the list, renumbered', ol(oli('one', 0, 1), oli('two', 0, 2)).replace('>one', '>‸one'), 'Backspace', p('‸one') + ol(oli('two', 0, 1)), 'one\n\n1. two', T, T],
  ['indented item moves one level up, text kept', ul(li('a'), li('‸deep', 3)), 'Backspace', ul(li('a'), li('‸deep', 2)), '- a\n    - deep', T, T],
  ['item with text merges into the one before', ul(li('a'), li('‸b')), 'Backspace', ul(li('a‸b')), '- ab', T, T],
  ['only empty item leaves the list', ul(li('‸<br>')), 'Backspace', np, '', T, F],
  ['mid-item is left to the web view', ul(li('a‸b')), 'Backspace', DEFAULT, null, F, F, { drops: ['ab'] }],
]);

group('Backspace in checklists', [
  ['empty item after another loses its box', tasksIn(taskIn('a'), taskIn('‸<br>')), 'Backspace', DEFAULT, '- [ ] a', T, T],
  ['item with text merges into the one before', tasksIn(taskIn('a'), taskIn('‸b')), 'Backspace', tasks(task('a‸b')), '- [ ] ab', T, T],
  ['first item with text leaves before the list', tasksIn(taskIn('‸a'), taskIn('b')), 'Backspace', p('‸a') + tasks(task('b')), 'a\n\n- [ ] b', T, T],
  ['indented item moves one level up', tasksIn(taskIn('a'), taskIn('‸b', 2)), 'Backspace', tasks(task('a'), task('‸b', 1)), '- [ ] a\n  - [ ] b', T, T],
]);

group('Backspace after dividers, spacers, code and tables', [
  ['paragraph after a divider removes the divider', p('a') + '<hr class="md-hr" contenteditable="false">' + p('‸b'), 'Backspace', p('a') + p('‸b'), 'a\n\nb', T, T],
  ['paragraph after a spacer removes the spacer', p('a') + spacerIn + p('‸b'), 'Backspace', p('a') + p('‸b'), 'a\n\nb', T, T],
  ['paragraph merges into the one before', p('a') + p('‸b'), 'Backspace', p('a‸b'), 'ab', T, T],
  ['empty paragraph goes, caret to the end before', p('a') + p('‸<br>'), 'Backspace', p('a‸'), 'a', T, T],
  ['after a code block only the caret moves', preIn('', 'x') + p('‸b'), 'Backspace', pre('', 'x‸') + p('b'), null, T, F],
  ['after a table the caret goes to its last cell', tableIn(['h'], ['c']) + p('‸b'), 'Backspace', table(['h'], ['c‸']) + p('b'), null, T, F],
  ['start of the first header cell never moves the table', p('a') + tableIn(['‸h'], ['c']), 'Backspace', p('a') + table(['‸h'], ['c']), null, T, F],
  ['empty code block becomes a paragraph', p('a') + preIn('', '‸'), 'Backspace', p('a') + np, 'a', T, T],
  ['first block blank with more after goes', p('‸<br>') + p('b'), 'Backspace', p('‸b'), 'b', T, T],
  ['first block with text is left to the web view', p('‸a'), 'Backspace', DEFAULT, null, F, F],
]);

group('Backspace in headings, quotes and callouts', [
  ['heading merges into the paragraph before', p('a') + h2('‸b'), 'Backspace', p('a‸b'), 'ab', T, T],
  ['blank heading becomes a paragraph', h2('‸<br>'), 'Backspace', np, '', T, F],
  ['first heading becomes a paragraph', h2('‸b'), 'Backspace', p('‸b'), 'b', T, T],
  ['mid-heading before bold deletes a character', h2('a <strong>‸b</strong>'), 'Backspace', DEFAULT, null, F, F],
  ['first quote paragraph leaves the quote', quote(p('‸q')), 'Backspace', p('‸q'), 'q', T, T],
  ['second quote paragraph merges', quote(p('a'), p('‸b')), 'Backspace', quote(p('a‸b')), '> ab', T, T],
  ['blank callout becomes a paragraph', calloutIn('', p('‸<br>')), 'Backspace', np, '', T, F, { drops: ['note'] }],
  ['first body paragraph goes to the end of the title', calloutIn('T', p('‸b')), 'Backspace', callout('T‸', p('b')), null, T, F],
  ['after a folded callout only the caret moves to its title', foldedIn('T', p('hidden')) + p('‸b'), 'Backspace', folded('T‸', p('hidden')) + p('b'), null, T, F],
  ['empty title with a body: body moves out', calloutIn('‸', p('b')), 'Backspace', p('‸b'), 'b', T, T, { drops: ['note'] }],
]);

group('Backspace and Delete over a selection', [
  ['across two paragraphs deletes only the selection', p('one ⟦two') + p('three⟧ four'), 'Backspace', p('one{nb}‸ four'), null, F, F, { drops: ['two', 'three'] }],
  ['Delete across a list and a paragraph', ul(li('ab⟦c')) + p('d⟧e'), 'Delete', DEFAULT, null, F, F, { drops: ['abc', 'de'] }],
]);

// An item joined by Delete leaves no empty bullet or task behind.
group('Delete joins list items', [
  ['Delete at a bullet\'s end brings up the first task', ul(li('bullet c‸')) + tasksIn(taskIn('task 1'), taskIn('task 2', 0, true)), 'Delete', ul(li('bullet c‸task 1')) + tasks(task('task 2', 0, true)), '- bullet ctask 1\n\n- [x] task 2', T, T],
  ['Delete at a task\'s end brings up the next task', tasksIn(taskIn('task 1‸'), taskIn('task 2', 0, true)), 'Delete', tasks(task('task 1‸task 2')), '- [ ] task 1task 2', T, T, { drops: ['x'] }],
  ['Delete at a paragraph\'s end before a checklist', p('a‸') + tasksIn(taskIn('b'), taskIn('c')), 'Delete', p('a‸b') + tasks(task('c')), 'ab\n\n- [ ] c', T, T],
  ['Delete before an empty task removes it', tasksIn(taskIn('a‸'), taskIn('<br>'), taskIn('c')), 'Delete', tasks(task('a‸'), task('c')), '- [ ] a\n- [ ] c', T, T],
  ['Delete in a numbered list renumbers', ol(oli('a‸'), oli('b'), oli('c')), 'Delete', ol(oli('a‸b', 0, 1), oli('c', 0, 2)), '1. ab\n2. c', T, T],
  ['Delete mid-item is the web view\'s', tasksIn(taskIn('a‸b'), taskIn('c')), 'Delete', DEFAULT, null, F, F, { drops: ['ab'] }],
  ['a selection ending in a task, deleted', p('one ⟦two') + tasksIn(taskIn('th⟧ree'), taskIn('four')), 'Delete', p('one ‸ree') + tasks(task('four')), 'one ree\n\n- [ ] four', T, T, { drops: ['two', 'three'] }],
  ['a selection across two tasks, Backspace', tasksIn(taskIn('a⟦b'), taskIn('c⟧d')), 'Backspace', tasks(task('a‸d')), '- [ ] ad', T, T, { drops: ['ab', 'cd'] }],
]);

group('Arrow keys across blocks', [
  ['ArrowRight at the end of the last cell leaves the table', tableIn(['h'], ['c‸']) + p('after'), 'ArrowRight', table(['h'], ['c']) + p('‸after'), null, T, F],
  ['ArrowLeft at the start of the first cell goes before', p('before') + tableIn(['‸h'], ['c']), 'ArrowLeft', p('before‸') + table(['h'], ['c']), null, T, F],
  ['ArrowUp in the header row goes above', p('above') + tableIn(['h‸x'], ['c']), 'ArrowUp', p('above‸') + table(['hx'], ['c']), null, T, F],
  ['ArrowDown in the last row goes below', tableIn(['h'], ['c‸x']) + p('below'), 'ArrowDown', table(['h'], ['cx']) + p('‸below'), null, T, F],
  ['ArrowLeft after a checklist goes to its last item', tasksIn(taskIn('a'), taskIn('b')) + p('‸x'), 'ArrowLeft', tasks(task('a'), task('b‸')) + p('x'), null, T, F],
  ['ArrowRight before a table enters its first cell', p('x‸') + tableIn(['h'], ['c']), 'ArrowRight', p('x') + table(['‸h'], ['c']), null, T, F],
  ['ArrowDown in a callout title goes into the body', calloutIn('Ti‸tle', p('b')), 'ArrowDown', callout('Title', p('‸b')), null, T, F],
  ['ArrowLeft at the first body paragraph goes to the title', calloutIn('T', p('‸b')), 'ArrowLeft', callout('T‸', p('b')), null, T, F],
  ['ArrowLeft after a divider skips it', p('a') + '<hr class="md-hr" contenteditable="false">' + p('‸b'), 'ArrowLeft', p('a‸') + hr + p('b'), null, T, F],
  ['an empty item entered gets a <br>, Markdown unchanged', p('x‸') + ul(li('')), 'ArrowRight', DEFAULT, null, T, F],
  ['ArrowLeft after a folded callout goes to its title, not the hidden body', foldedIn('T', p('hidden')) + p('‸b'), 'ArrowLeft', folded('T‸', p('hidden')) + p('b'), null, T, F],
  ['ArrowDown in a folded title skips the hidden body', foldedIn('T‸', p('hidden')) + p('b'), 'ArrowDown', folded('T', p('hidden')) + p('‸b'), null, T, F],
  ['Shift+ArrowLeft is left to the web view', p('a') + p('‸b'), 'Shift+ArrowLeft', DEFAULT, null, F, F],
]);

group('Block moves', [
  ['Alt+ArrowDown swaps a heading with the block below', h2('Ti‸tle') + p('body'), 'Alt+ArrowDown', p('body') + h2('Ti‸tle'), 'body\n\n## Title', T, T],
  ['Alt+ArrowUp moves a paragraph up, caret kept', p('a') + p('b‸c'), 'Alt+ArrowUp', p('b‸c') + p('a'), 'bc\n\na', T, T],
  ['Alt+ArrowUp on the first block does nothing', p('‸a') + p('b'), 'Alt+ArrowUp', DEFAULT, null, F, F],
  ['Alt+ArrowDown on the last block does nothing', p('a') + p('‸b'), 'Alt+ArrowDown', DEFAULT, null, F, F],
]);
