'use strict';
// Tables, callouts and quotes edited in the Live view: one row per case.
const { DEFAULT, rowGroups } = require('../helpers/live-harness');

const group = rowGroups(module);
const {
  p, br, np, ul, li, taskIn, task, tasksIn, tasks, calloutIn, callout, foldedIn, folded, quote, tableIn, table,
} = require('../helpers/live-fixtures');

const T = true;
const F = false;
const AB = '| a | b |\n| --- | --- |';
// The caret right after the table, inside its wrapper.
const afterTable = (html) => html.replace('</table>', '</table><!--‸-->');
// The caret between a callout's label and its title.
const beforeTitleIn = (html) => html.replace('<span class="md-callout-title"', '<!--‸--><span class="md-callout-title"');
const beforeTitle = (html) => html.replace('<span class="md-callout-title">', '‸<span class="md-callout-title">');

// name | before | keys | after | raw right after | taken | undo restores | opts
group('Tab and Shift+Tab in tables', [
  ['Tab in the last cell adds a row', tableIn(['a', 'b'], ['x', 'y‸']), 'Tab', table(['a', 'b'], ['x', 'y'], ['‸<br>', '<br>']), AB + '\n| x | y |\n|  |  |', T, T],
  ['Tab in the last header cell of a table without body adds its tbody', tableIn(['a', 'b‸']), 'Tab', table(['a', 'b'], ['‸<br>', '<br>']), AB + '\n|  |  |', T, T],
  ['Tab mid-cell selects the whole next cell', tableIn(['a', 'b'], ['x‸z', 'yy']), 'Tab', table(['a', 'b'], ['xz', '⟦yy⟧']), null, T, F],
  ['typing after Tab replaces the next cell', tableIn(['a', 'b'], ['x‸z', 'yy']), 'Tab «q»', table(['a', 'b'], ['xz', 'q‸']), null, F, F, { drops: ['yy'] }],
  ['Tab from the header goes to the next header cell', tableIn(['a‸', 'b'], ['x', 'y']), 'Tab', table(['a', '⟦b⟧'], ['x', 'y']), null, T, F],
  ['Shift+Tab selects the previous cell across rows', tableIn(['a', 'b'], ['‸x', 'y']), 'Shift+Tab', table(['a', '⟦b⟧'], ['x', 'y']), null, T, F],
  ['Shift+Tab in the first header cell keeps the caret', tableIn(['‸a', 'b'], ['x', 'y']), 'Shift+Tab', table(['‸a', 'b'], ['x', 'y']), null, T, F],
]);

group('Deleting rows and tables', [
  ['Alt+Backspace removes the row, caret above in the same column', tableIn(['a', 'b'], ['w', 'x'], ['y', '‸z']), 'Alt+Backspace', table(['a', 'b'], ['w', 'x‸']), AB + '\n| w | x |', T, T, { drops: ['y', 'z'] }],
  ['Alt+Backspace in the first body row goes to the row below', tableIn(['a', 'b'], ['‸w', 'x'], ['y', 'z']), 'Alt+Backspace', table(['a', 'b'], ['y‸', 'z']), AB + '\n| y | z |', T, T, { drops: ['w', 'x'] }],
  ['Alt+Backspace in a header cell does nothing', tableIn(['a‸', 'b'], ['w', 'x']), 'Alt+Backspace', table(['a‸', 'b'], ['w', 'x']), null, T, F],
  ['Ctrl+Shift+Backspace on the only row leaves the header row', tableIn(['a', 'b'], ['w', '‸x']), 'Control+Shift+Backspace', table(['a', 'b‸']), AB, T, T, { drops: ['w', 'x'] }],
  ['Backspace in a blank second row removes it', tableIn(['a', 'b'], ['w', 'x'], ['<br>', '‸<br>']), 'Backspace', table(['a', 'b'], ['w', 'x‸']), AB + '\n| w | x |', T, T],
  ['Backspace in a blank only row leaves the header row', tableIn(['a', 'b'], ['‸<br>', '<br>']), 'Backspace', table(['a‸', 'b']), AB, T, T],
  ['Backspace at the start of a cell with text is only taken', tableIn(['a', 'b'], ['w', '‸x']), 'Backspace', table(['a', 'b'], ['w', '‸x']), null, T, F],
  ['Backspace just after a table removes it', p('before') + afterTable(tableIn(['a'], ['w'])), 'Backspace', p('before') + np, 'before', T, T, { drops: ['a', 'w'] }],
  ['a blank table goes whole', tableIn(['<br>', '<br>'], ['‸<br>', '<br>']) + p('after'), 'Backspace', np + p('after'), 'after', T, T],
]);

group('Cells holding bars, backslashes and inline Markdown', [
  ['typed bars and backslashes survive the round trip', tableIn(['a', 'b'], ['x‸', 'y']), '«|p\\|q\\\\|r»', DEFAULT, null, F, F],
  ['a rendered table reads back exactly after a new row',
    'md:| a\\|b | `c\\|d` | **e** |\n| :---: | ---: | --- |\n| x\\\\\\|y | [l](https://x.org/a_b) | ==m==‸ |',
    'Tab', DEFAULT, '| a\\|b | `c\\|d` | **e** |\n| :---: | ---: | --- |\n| x\\\\\\|y | [l](https://x.org/a_b) | ==m== |\n|  |  |  |', T, T],
  ['a header cell emptied to nothing still reads back as a table', tableIn(['‸a'], ['w']), 'Backspace Delete', DEFAULT, null, F, F, { drops: ['a'] }],
]);

group('Callout titles and entering callouts', [
  ['ArrowDown from a paragraph\'s first line enters the title', p('a‸b<br>cd') + calloutIn('T', p('x')), 'ArrowDown', p('ab<br>cd') + callout('‸T', p('x')), null, T, F],
  ['ArrowDown in a list above a callout stays in the list', ul(li('‸a'), li('b')) + calloutIn('T', p('x')), 'ArrowDown', DEFAULT, null, F, F],
  ['ArrowDown in the last item of a list above a callout enters the title', ul(li('a'), li('b‸')) + calloutIn('T', p('x')), 'ArrowDown', ul(li('a'), li('b')) + callout('‸T', p('x')), null, T, F],
  ['ArrowDown in the last checklist item above a callout enters the title', tasksIn(taskIn('a‸')) + calloutIn('T', p('x')), 'ArrowDown', tasks(task('a')) + callout('‸T', p('x')), null, T, F],
  ['Shift+ArrowRight at a paragraph\'s end enters the title', p('ab‸') + calloutIn('T', p('x')), 'Shift+ArrowRight', p('ab') + callout('‸T', p('x')), null, T, F],
  ['ArrowUp in the title of a first callout opens a paragraph above', calloutIn('T‸', p('x')), 'ArrowUp', np + callout('T', p('x')), null, T, F],
  ['Ctrl+ArrowUp in a title goes to the end of the block above', p('ab') + calloutIn('T‸', p('x')), 'Control+ArrowUp', p('ab‸') + callout('T', p('x')), null, T, F],
  ['Shift+Enter in a title moves into the first body paragraph', calloutIn('Ti‸tle', p('b')), 'Shift+Enter', callout('Title', p('‸b')), null, T, F],
  ['Shift+ArrowDown in a title into an empty body', calloutIn('T‸', p('')), 'Shift+ArrowDown', callout('T', p('‸<br>')), null, T, F],
  ['Shift+ArrowUp in the first body paragraph goes to the title', calloutIn('T', p('b‸c')), 'Shift+ArrowUp', callout('T‸', p('bc')), null, T, F],
]);

group('Folded callouts keep their body hidden', [
  ['Enter in a folded title opens a paragraph after the callout', foldedIn('T‸', p('body')), 'Enter', folded('T', p('body')) + np, '> [!NOTE]- T\n> body', T, T],
  ['Shift+Enter in a folded title opens a paragraph after it', foldedIn('Ti‸tle', p('body')), 'Shift+Enter', folded('Title', p('body')) + np, '> [!NOTE]- Title\n> body', T, T],
  ['Enter in a folded header outside the title', beforeTitleIn(foldedIn('T', p('body'))), 'Enter', folded('T', p('body')) + np, '> [!NOTE]- T\n> body', T, T],
  ['Shift+ArrowDown in a folded title goes to the block after', foldedIn('T‸', p('body')) + p('after'), 'Shift+ArrowDown', folded('T', p('body')) + p('‸after'), null, T, F],
  ['typing in a folded title edits the title only', foldedIn('T‸', p('body')), '«xy»', folded('Txy‸', p('body')), null, F, F],
  ['Space in a folded title is a space, not a toggle', foldedIn('T‸', p('body')), 'Space', folded('T{nb}‸', p('body')), null, F, F],
  ['Delete at the end of a folded title leaves the hidden body alone', foldedIn('T‸', p('body')), 'Delete', folded('T‸', p('body')), null, T, F],
  ['text typed after the chevron joins the title', foldedIn('T', p('body')).replace('</summary>', '<!--‸--></summary>'), '«xy»', DEFAULT, null, F, F],
  ['text typed between label and title joins the title', beforeTitleIn(calloutIn('T', p('body'))), '«xy»', DEFAULT, null, F, F],
]);

group('Header Enter and label protection', [
  ['Enter in an open header outside the title adds a first body paragraph', beforeTitleIn(calloutIn('T', p('b'))), 'Enter', callout('T', np + p('b')), '> [!NOTE] T\n> b', T, T],
  ['Backspace right after the label with an empty title keeps it', beforeTitleIn(calloutIn('', p('b'))), 'Backspace', beforeTitle(callout('', p('b'))), null, T, F],
  ['Backspace right after the label with a title keeps it', beforeTitleIn(calloutIn('T', p('b'))), 'Backspace', beforeTitle(callout('T', p('b'))), null, T, F],
  ['Backspace at the start of a title with text keeps the label', calloutIn('‸T', p('b')), 'Backspace', callout('‸T', p('b')), null, T, F],
]);

group('Forward Delete of empty callouts and quotes', [
  ['Delete at the end of a paragraph before an empty quote removes it', p('a‸') + quote(p(br)), 'Delete', p('a‸'), 'a', T, T],
  ['Delete at the end of a paragraph before an empty callout removes it', p('a‸') + calloutIn('', p(br)), 'Delete', p('a‸'), 'a', T, T, { drops: ['note'] }],
  ['Delete in the middle of a paragraph before an empty quote is left alone', p('a‸b') + quote(p(br)), 'Delete', DEFAULT, null, F, F, { drops: ['ab'] }],
  ['Delete inside an empty callout leaves a paragraph, caret above', p('a') + calloutIn('', p('‸<br>')), 'Delete', p('a‸') + p(br), 'a', T, T, { drops: ['note'] }],
  ['Delete inside an empty first quote puts the caret in the block after', quote(p('‸<br>')) + p('b'), 'Delete', p(br) + p('b‸'), 'b', T, T],
  ['Delete inside the only empty quote leaves an empty paragraph', quote(p('‸<br>')), 'Delete', np, '', T, F],
  // The web view would delete the icon, label and title and pull the title in.
  ['Delete at the end of a paragraph before a titled callout keeps the callout whole', p('a‸') + calloutIn('T', p('b')), 'Delete', p('a‸') + callout('T', p('b')), null, T, F],
  ['Delete before a callout without a title keeps its icon and label', p('a‸') + calloutIn('', p('b')), 'Delete', p('a‸') + callout('', p('b')), null, T, F],
  ['Delete before a folded callout keeps it', p('a‸') + foldedIn('T', p('b')), 'Delete', p('a‸') + folded('T', p('b')), null, T, F],
  ['Delete after a blank line before a rendered callout keeps it', 'md:a‸\n\n> [!NOTE] T\n> b', 'Delete', DEFAULT, null, T, F],
  ['Delete in the middle of a paragraph before a callout is the web view\'s', p('a‸b') + calloutIn('T', p('c')), 'Delete', p('a‸') + callout('T', p('c')), null, F, F, { drops: ['ab'] }],
]);

// Clicks: the callout rules of the container's click listener.
if (require.main === module) {
  const test = require('node:test');
  const assert = require('node:assert/strict');
  const { startLiveHarness } = require('../helpers/live-harness');

  test('callout clicks', async (t) => {
    const h = await startLiveHarness();
    t.after(() => h.close());
    await h.page.evaluate(() => {
      const c = document.getElementById('preview-content');
      c.addEventListener('click', (e) => window.QorLiveEditorEngine.handleCalloutClick(e, c));
    });
    const caretIn = () => h.page.evaluate(() => {
      const r = window.getSelection().getRangeAt(0);
      const el = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement;
      const rest = document.createRange();
      rest.selectNodeContents(el);
      rest.setStart(r.startContainer, r.startOffset);
      return { cls: el.className, after: rest.toString() };
    });

    await t.test('clicking the label of an open callout puts the caret at the end of its title', async () => {
      await h.load(p('x‸') + calloutIn('Title', p('b')));
      await h.page.click('.md-callout-label');
      const at = await caretIn();
      assert.equal(at.cls, 'md-callout-title');
      assert.equal(at.after, '');
    });

    await t.test('clicking the title of a folded callout does not unfold it', async () => {
      await h.load(p('x‸') + foldedIn('Title', p('hidden')));
      await h.page.click('.md-callout-title');
      assert.equal(await h.page.evaluate(() => document.querySelector('details').open), false);
      assert.equal(await h.page.evaluate(() => document.querySelector('details').getAttribute('data-callout-fold')), '-');
    });

    await t.test('clicking the label of a folded callout still unfolds it', async () => {
      await h.load(p('x‸') + foldedIn('Title', p('hidden')));
      await h.page.click('.md-callout-label');
      assert.equal(await h.page.evaluate(() => document.querySelector('details').open), true);
    });
  });
}
