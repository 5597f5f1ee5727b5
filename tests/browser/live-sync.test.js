'use strict';
// Live view synchronisation, the input glue (step-outs, normalisation) and
// the composition guard.
const test = require('node:test');
const assert = require('node:assert/strict');
const { DEFAULT, rowGroups, startLiveHarness } = require('../helpers/live-harness');

const group = rowGroups(module);
const {
  p, preIn, pre, taskIn, tasksIn, ul, li, tableIn, table, calloutIn, callout,
} = require('../helpers/live-fixtures');

const T = true;
const F = false;

// name | before | keys | after | raw right after | taken | undo restores
group('typing: normalisation keeps the caret', [
  ['style span unwrapped, caret stays',   p('a<span style="color: red">bc‸</span>d'), '«x»', p('abcx‸d'),                    null, F, T],
  ['font unwrapped, spoiler keeps its style', p('<font color="red">a‸</font> <span class="md-spoiler" style="color: red">s</span>'), '«x»', p('ax‸ <span class="md-spoiler" style="color: red">s</span>'), null, F, T],
  ['text directly in the container is wrapped', 'ab‸',                         '«c»', p('abc‸'),                            null, F, T],
  ['spacer line with text becomes a paragraph', '<div class="md-spacer-line" data-blank="true">‸<br></div>', '«x»', '<div class="md-p">x‸</div>', null, F, T],
  ['empty run away from the caret is removed', p('<mark class="md-mark"></mark>a‸'), '«b»', p('ab‸'),                       null, F, T],
  ['div without a class becomes a paragraph', '<div>a‸</div>',                 '«b»', '<div class="md-p">ab‸</div>',        null, F, T],
]);

// The caret in a block's wrapper but outside the block itself, where a
// click below a table, a code block or a callout at the note's end puts it.
const afterTable = (html) => html.replace('</table>', '</table><!--‸-->');
const beforeTable = (html) => html.replace('<table', '<!--‸--><table');
const afterCode = (html) => html.replace('</code>', '</code><!--‸-->');
const afterBody = (html) => html.replace(/<\/div><\/div>$/, '</div><!--‸--></div>');
const AB = '| a | b |\n| --- | --- |\n| 1 | 2 |';

group('typing in a wrapper outside its block: the text gets a paragraph of its own', [
  ['after a table at the note\'s end',     afterTable(tableIn(['a', 'b'], ['1', '2'])), '«xyz»', table(['a', 'b'], ['1', '2']) + p('xyz‸'), null, F, T],
  ['before a table at the note\'s start',  beforeTable(tableIn(['a', 'b'], ['1', '2'])) + p('c'), '«xyz»', p('xyz‸') + table(['a', 'b'], ['1', '2']) + p('c'), null, F, T],
  ['Enter after a table at the note\'s end', afterTable(tableIn(['a', 'b'], ['1', '2'])), 'Enter «xyz»', table(['a', 'b'], ['1', '2']) + p('xyz‸'), AB, F, T],
  ['Enter before a table at the note\'s start', beforeTable(tableIn(['a', 'b'], ['1', '2'])), 'Enter «xyz»', p('xyz‸') + table(['a', 'b'], ['1', '2']), AB, F, T],
  // Where the web view itself types into the code or the body, that text is kept there.
  ['after a code block\'s code',          afterCode(preIn('js', 'x')), '«xyz»', DEFAULT, null, F, T],
  ['after a callout\'s body',             afterBody(calloutIn('T', p('b'))), '«xyz»', DEFAULT, null, F, T],
  ['text already after a code block\'s code is code', preIn('js', 'x').replace('</code>', '</code>ab‸'), '«c»', DEFAULT, null, F, T],
  ['text already after a callout\'s body', calloutIn('T', p('b')).replace(/<\/div><\/div>$/, '</div>ab‸</div>'), '«c»', callout('T', p('b')) + p('abc‸'), null, F, T],
  ['text already in a checklist item outside its text', tasksIn(taskIn('a').replace(/<\/span><\/li>$/, '</span>b‸</li>')), '«c»', DEFAULT, null, F, T],
  ['in a rendered table that is the only block', 'md:| a |\n| --- |\n| 1‸ |', 'ArrowDown «xyz»', DEFAULT, null, F, T],
]);

group('typing: closing markers step out of runs', [
  ['highlight ==',                        p('<mark class="md-mark">hi=‸</mark>'),          '«=»', p('<mark class="md-mark">hi</mark>{nb}‸'),          null, F, T],
  ['highlight that is only its marker stays', p('<mark class="md-mark">=‸</mark>'),       '«=»', p('<mark class="md-mark">==‸</mark>'),               null, F, T],
  ['inline code `',                       p('<code class="md-inline-code">x‸</code>'),    '«`»', p('<code class="md-inline-code">x</code>{nb}‸'),    null, F, T],
  ['underline ++',                        p('<u class="md-u">ab+‸</u>'),                  '«+»', p('<u class="md-u">ab</u>{nb}‸'),                    null, F, T],
  ['subscript ~',                         p('H<sub class="md-sub">2‸</sub>'),             '«~»', p('H<sub class="md-sub">2</sub>{nb}‸'),              null, F, T],
  ['superscript ^',                       p('x<sup class="md-sup">2‸</sup>'),             '«^»', p('x<sup class="md-sup">2</sup>{nb}‸'),              null, F, T],
  ['strikethrough ~~',                    p('<del class="md-del">old~‸</del>'),           '«~»', p('<del class="md-del">old</del>{nb}‸'),             null, F, T],
  // The key rule takes the space before it reaches the run.
  ['second space ends an underline',      p('<u class="md-u">ab{nb}‸</u>'),                  '« »', p('<u class="md-u">ab</u>{nb}‸'),                    '++ab++', T, T],
  ['|| hides a revealed spoiler',         p('<span class="md-spoiler revealed" contenteditable="true">secret|‸</span>'), '«|»', p('<span class="md-spoiler">secret</span>{nb}‸'), null, F, T],
  ['markers typed in a code block stay code', preIn('js', 'a ‸'),                         '«*b* ==c==»', pre('js', 'a *b* ==c==‸'),             null, F, T],
]);

async function harness(t) {
  const h = await startLiveHarness();
  t.after(() => h.close());
  return h;
}
const log = (h) => h.page.evaluate(() => window.__harness.result());

test('ten characters 100 ms apart convert once, 250 ms after the last', async (t) => {
  const h = await harness(t);
  await h.load(p('a‸'));
  for (let i = 0; i < 10; i++) {
    await h.page.keyboard.type('x');
    await h.page.clock.runFor(100);
  }
  assert.deepEqual((await log(h)).rawPushes, [], 'no conversion while typing');
  await h.page.clock.runFor(140);
  assert.deepEqual((await log(h)).rawPushes, [], 'not yet at 240 ms');
  await h.page.clock.runFor(20);
  const after = await log(h);
  assert.deepEqual(after.rawPushes, [false], 'one burst-form Raw snapshot');
  assert.deepEqual(after.autosaves, [false], 'one debounced auto-save');
  assert.equal(after.dirty, false);
  if (h.ready.converter) assert.equal(after.raw, 'axxxxxxxxxx');
});

// A timer that fires late found the page busy (a key still being drawn):
// the pause starts then, but a page that stays busy (or is throttled)
// converts within 2 s all the same.
test('a conversion whose wait ends late waits for a pause again, up to 2 s', async (t) => {
  const h = await harness(t);
  await h.load(p('a‸'));
  await h.page.keyboard.type('x');
  await h.page.clock.fastForward(500);
  assert.deepEqual((await log(h)).rawPushes, [], 'not while the page was busy');
  for (let i = 0; i < 2; i++) await h.page.clock.fastForward(500);
  assert.deepEqual((await log(h)).rawPushes, [], 'not yet at 1.5 s');
  await h.page.clock.fastForward(500);
  assert.deepEqual((await log(h)).rawPushes, [false], 'at 2 s, the longest wait');
  if (h.ready.converter) assert.equal((await log(h)).raw, 'ax');
});

test('focusing and leaving the Live view writes nothing back', async (t) => {
  const h = await harness(t);
  // A note not in the converter's canonical form must stay as stored.
  await h.load(ul(li('a‸'), li('b')));
  await h.page.evaluate(() => { document.getElementById('note-textarea').value = '* a\n* b'; });
  await h.page.evaluate(() => document.getElementById('note-textarea').focus());
  await h.page.clock.runFor(400);
  const after = await log(h);
  assert.deepEqual(after.rawPushes, []);
  assert.deepEqual(after.autosaves, []);
  assert.equal(after.raw, '* a\n* b');
});

test('leaving after typing converts at once; after a structural edit too', async (t) => {
  const h = await harness(t);
  await h.load(p('a‸'));
  await h.page.keyboard.type('b');
  await h.page.evaluate(() => document.getElementById('note-textarea').focus());
  let after = await log(h);
  assert.deepEqual(after.rawPushes, [false], 'converted on blur, before the timer');
  assert.equal(after.dirty, false);
  await h.page.clock.runFor(400);
  assert.deepEqual((await log(h)).rawPushes, [false], 'the pending timer was cancelled');

  await h.load(ul(li('a‸')));
  await h.page.keyboard.press('Enter');
  after = await log(h);
  assert.equal(after.dirty, true, 'a commit leaves the view dirty');
  await h.page.evaluate(() => document.getElementById('note-textarea').focus());
  after = await log(h);
  assert.equal(after.dirty, false);
  assert.ok(after.rawPushes.length >= 2, 'history step, then the blur conversion');
});

test('a fold toggled by the user is written back on leaving; a render toggle is not', async (t) => {
  const h = await harness(t);
  const details = '<details class="md-callout md-callout-note md-callout-collapsible" data-callout-type="NOTE" data-callout-fold="+" open>' +
    '<summary class="md-callout-header"><span class="md-callout-title">T</span><span class="md-callout-chevron" contenteditable="false">v</span></summary>' +
    '<div class="md-callout-body"><p class="md-p">body</p></div></details>';
  await h.load(details + p('x‸'));
  await h.page.clock.runFor(2000);
  await h.page.evaluate(() => document.getElementById('note-textarea').focus());
  assert.deepEqual((await log(h)).rawPushes, [], 'opening by rendering is no change');

  await h.load(details + p('x‸'));
  await h.page.clock.runFor(2000);
  await h.page.click('.md-callout-chevron');
  await h.page.clock.runFor(50);
  const open = await h.page.evaluate(() => document.querySelector('details').open);
  assert.equal(open, false, 'the click folded the callout');
  // The toggle event comes in a task of its own, which a loaded machine may
  // run after the next step: the view takes the fold once it has run.
  await h.page.waitForFunction(() => document.querySelector('details').getAttribute('data-callout-fold') === '-');
  await h.page.evaluate(() => document.getElementById('note-textarea').focus());
  const after = await log(h);
  assert.deepEqual(after.rawPushes, [false]);
  if (h.ready.converter) assert.match(after.raw, /^> \[!NOTE\]- T/);

  // Unfolding it again, after that save, is a change of its own.
  await h.page.click('.md-callout-chevron');
  await h.page.clock.runFor(50);
  await h.page.waitForFunction(() => document.querySelector('details').getAttribute('data-callout-fold') === '+');
  await h.page.evaluate(() => document.getElementById('note-textarea').focus());
  const again = await log(h);
  assert.deepEqual(again.rawPushes, [false, false]);
  if (h.ready.converter) assert.match(again.raw, /^> \[!NOTE\]\+ T/);
});

test('a checkbox click is not typing', async (t) => {
  const h = await harness(t);
  await h.load(tasksIn(taskIn('a‸')));
  await h.page.click('.md-task-checkbox');
  const state = await h.page.evaluate(() => ({
    pending: window.__harness.session.hasPendingSync(),
    live: window.__harness.log.live.length,
    done: document.querySelector('.md-task-item').classList.contains('is-completed'),
  }));
  assert.equal(state.pending, false, 'no debounced synchronisation');
  assert.equal(state.done, true);
});

test('the full pass joins split code, mends a tableless wrapper and wraps stray text', async (t) => {
  const h = await harness(t);
  await h.load('<pre class="md-code-block"><code class="lang-js">a</code>typed<code class="lang-js">b</code></pre>' +
    '<div class="md-table-wrapper">left</div>' + 'stray‸');
  const html = await h.page.evaluate(() => {
    window.__harness.session.normalizePreviewBlocks();
    return window.__harness.serialize(true);
  });
  assert.equal(html, '<pre class="md-code-block"><langbtn:js><code class="lang-js">a\ntyped\nb</code></pre>' +
    '<p class="md-p">left</p><p class="md-p">stray‸</p>');
});

test('keys of an input method reach the web view untouched', async (t) => {
  const h = await harness(t);
  for (const init of [{ keyCode: 229 }, { isComposing: true }]) {
    const start = await h.load(ul(li('a‸')));
    const taken = await h.page.evaluate((i) => {
      const e = new KeyboardEvent('keydown', Object.assign({ key: 'Enter', bubbles: true, cancelable: true }, i));
      document.getElementById('preview-content').dispatchEvent(e);
      return e.defaultPrevented;
    }, init);
    assert.equal(taken, false, JSON.stringify(init));
    assert.equal((await log(h)).plainHtml, start.html, 'nothing changed');
  }
});

test('the synchronisation waits for the converter-free page without error', async (t) => {
  // The engine must run with any subset of modules: without QorEditorCore no
  // rule takes a key and typing still reaches the container.
  const h = await harness(t);
  await h.load(p('a‸'));
  const taken = await h.page.evaluate(() => {
    const saved = window.QorEditorCore;
    window.QorEditorCore = undefined;
    const e = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    document.getElementById('preview-content').dispatchEvent(e);
    window.QorEditorCore = saved;
    return e.defaultPrevented;
  });
  assert.equal(taken, false);
  assert.deepEqual(h.errors, []);
});
