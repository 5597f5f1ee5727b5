'use strict';
// Code blocks in the Live view: Tab, leaving by the first and last lines,
// pasting code and the language list.
const { DEFAULT, rowGroups } = require('../helpers/live-harness');

const group = rowGroups(module);
const { p, np, preIn, pre } = require('../helpers/live-fixtures');

const T = true;
const F = false;

// name | before | keys | after | raw right after | taken | undo restores | opts
group('Tab in code blocks', [
  ['Tab mid-line inserts two spaces', preIn('js', 'ab‸cd'), 'Tab', pre('js', 'ab  ‸cd'), '```js\nab  cd\n```', T, T],
  ['Tab replaces the selection', preIn('js', 'a⟦bc⟧d'), 'Tab', pre('js', 'a  ‸d'), '```js\na  d\n```', T, T, { drops: ['abcd'] }],
  ['Shift+Tab inserts two spaces too', preIn('', 'x‸'), 'Shift+Tab', pre('', 'x  ‸'), '```\nx  \n```', T, T],
]);

group('Leaving a code block by its first or last line', [
  ['ArrowDown on the last line of the last block opens a paragraph', preIn('js', 'a\nb‸c'), 'ArrowDown', pre('js', 'a\nbc') + np, '```js\na\nbc\n```', T, T],
  ['ArrowUp on the first line of the first block opens a paragraph', preIn('js', 'a‸b\nc'), 'ArrowUp', np + pre('js', 'ab\nc'), '```js\nab\nc\n```', T, T],
  ['ArrowDown on the last line goes to the block after', preIn('js', 'a\nb‸c') + p('x'), 'ArrowDown', pre('js', 'a\nbc') + p('‸x'), null, T, F],
  ['ArrowUp on the first line goes to the end of the block before', p('x') + preIn('js', 'a‸b\nc'), 'ArrowUp', p('x‸') + pre('js', 'ab\nc'), null, T, F],
  ['a line feed ending the code draws no line: ArrowDown leaves', preIn('js', 'a\nb‸\n') + p('x'), 'ArrowDown', pre('js', 'a\nb\n') + p('‸x'), null, T, F],
  ['ArrowDown above the last line stays in the code', preIn('js', 'a‸\nb') + p('x'), 'ArrowDown', DEFAULT, null, F, F],
  ['ArrowUp below the first line stays in the code', preIn('js', 'a\nb‸'), 'ArrowUp', DEFAULT, null, F, F],
]);

if (require.main === module) {
  const test = require('node:test');
  const assert = require('node:assert/strict');
  const { startLiveHarness } = require('../helpers/live-harness');

  // The container's paste listener (the Live session's) hands pastes into
  // code blocks to the engine's code paste.
  function paste(page, data) {
    return page.evaluate((d) => {
      const handled = window.__harness.paste(d);
      const sel = window.getSelection();
      const code = document.querySelector('#preview-content code');
      const btn = document.querySelector('#preview-content .md-code-lang-btn');
      const r = sel.getRangeAt(0);
      const before = document.createRange();
      before.selectNodeContents(code);
      before.setEnd(r.startContainer, r.startOffset);
      return {
        handled,
        cls: code.className,
        text: code.textContent,
        tokens: code.querySelectorAll('span.token').length,
        codeChildren: Array.from(code.childNodes).filter((n) => n.nodeType === 1 && !n.matches('span.token')).length,
        btnLang: btn.getAttribute('data-lang'),
        label: btn.querySelector('.lang-text').textContent,
        caret: before.toString().length,
        raw: document.getElementById('note-textarea').value,
      };
    }, data);
  }

  test('paste into code blocks', async (t) => {
    const h = await startLiveHarness();
    t.after(() => h.close());
    const setCopied = (record) => h.page.evaluate((r) => window.QorLiveEditorEngine.setLastCopiedCode(r), record);

    await t.test('code copied from a Python block makes an empty plain block Python', async () => {
      await setCopied({ text: 'x = 1\ny = 2', lang: 'python' });
      await h.load(preIn('', '‸<br>'));
      const r = await paste(h.page, { 'text/plain': '\nx = 1\ny = 2\n' });
      assert.equal(r.handled, true);
      assert.equal(r.cls, 'lang-python');
      assert.equal(r.btnLang, 'python');
      assert.equal(r.label, 'Python');
      assert.ok(r.tokens > 0, 'highlighted');
      assert.equal(r.text, '\nx = 1\ny = 2\n');
      assert.equal(r.caret, r.text.length);
      assert.equal(r.raw, '```python\nx = 1\ny = 2\n```');
    });

    await t.test('a block already set to a language keeps it', async () => {
      await setCopied({ text: 'x = 1', lang: 'python' });
      await h.load(preIn('sql', 'a‸b'));
      const r = await paste(h.page, { 'text/plain': 'x = 1' });
      assert.equal(r.cls, 'lang-sql');
      assert.equal(r.text, 'ax = 1b');
      assert.equal(r.caret, 6);
      assert.equal(r.raw, '```sql\nax = 1b\n```');
    });

    await t.test('without a copied block the language is guessed', async () => {
      await setCopied({ text: 'other', lang: 'rust' });
      await h.load(preIn('', '‸<br>'));
      const r = await paste(h.page, { 'text/plain': 'SELECT a FROM t' });
      assert.equal(r.cls, 'lang-sql');
      assert.equal(r.label, 'SQL');
    });

    await t.test('CR LF and lone CR become LF; plain text stays one text node', async () => {
      await setCopied({ text: 'unrelated', lang: '' });
      await h.load(preIn('', 'a‸z'));
      const r = await paste(h.page, { 'text/plain': 'one\r\ntwo\rthree' });
      assert.equal(r.text, 'aone\ntwo\nthreez');
      assert.equal(r.codeChildren, 0);
      assert.equal(r.caret, 'aone\ntwo\nthree'.length);
      assert.equal(r.raw, '```\naone\ntwo\nthreez\n```');
    });

    await t.test('HTML alone is read as text, its code controls left out', async () => {
      await h.load(preIn('', '‸<br>'));
      const r = await paste(h.page, { 'text/html': '<pre><button class="md-code-copy-btn">Copy</button><code>q &lt; 1<img src=x onerror="window.__ran=1"></code></pre>' });
      assert.equal(r.text, 'q < 1');
      assert.equal(await h.page.evaluate(() => window.__ran), undefined);
    });

    await t.test('a paste outside code blocks is not taken', async () => {
      await h.load(p('a‸') + preIn('', 'x'));
      const handled = await h.page.evaluate(() => {
        const dt = new DataTransfer();
        dt.setData('text/plain', 'y');
        const e = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
        return window.QorLiveEditorEngine.handlePaste(e, document.getElementById('preview-content'), {}) || e.defaultPrevented;
      });
      assert.equal(handled, false);
    });
  });

  test('the language list', async (t) => {
    const h = await startLiveHarness();
    t.after(() => h.close());
    await h.page.evaluate(() => {
      const c = document.getElementById('preview-content');
      c.addEventListener('click', (e) => {
        const btn = e.target.closest('.md-code-lang-btn');
        if (!btn) return;
        e.preventDefault();
        e.stopPropagation();
        window.QorLiveEditorEngine.toggleLanguageDropdown(btn, btn.closest('pre'), window.__harness.session.languageListContext());
      });
    });
    const state = () => h.page.evaluate(() => {
      const list = document.querySelector('body > .md-code-lang-dropdown');
      const code = document.querySelector('#preview-content code');
      return {
        open: !!list,
        btnOpen: document.querySelector('.md-code-lang-btn').classList.contains('is-open'),
        visible: list ? Array.from(list.querySelectorAll('.md-code-lang-item')).filter((r) => !r.hidden).map((r) => r.textContent) : [],
        active: list ? Array.from(list.querySelectorAll('.md-code-lang-item.is-active')).map((r) => r.getAttribute('data-lang')) : [],
        focused: document.activeElement && document.activeElement.className,
        cls: code.className,
        tokens: code.querySelectorAll('span.token').length,
        text: code.textContent,
        raw: document.getElementById('note-textarea').value,
      };
    });

    await t.test('clicking the same button twice opens and closes the list', async () => {
      await h.load('md:```js\nconst a = 1;\n```');
      await h.page.click('.md-code-lang-btn');
      let s = await state();
      assert.equal(s.open, true);
      assert.equal(s.btnOpen, true);
      assert.equal(s.visible.length, 14);
      assert.deepEqual(s.active, []);
      await h.page.clock.runFor(30);
      assert.equal((await state()).focused, 'md-code-lang-search');
      await h.page.click('.md-code-lang-btn');
      s = await state();
      assert.equal(s.open, false);
      assert.equal(s.btnOpen, false);
    });

    await t.test('a filter keeps the rows whose name or id holds it; Enter picks the first', async () => {
      await h.load('md:```python\nx = 1\n```');
      await h.page.click('.md-code-lang-btn');
      assert.deepEqual((await state()).active, ['python']);
      await h.page.fill('.md-code-lang-search', ' SH ');
      assert.deepEqual((await state()).visible, ['Bash / Shell']);
      await h.page.fill('.md-code-lang-search', 'script');
      assert.deepEqual((await state()).visible, ['JavaScript', 'TypeScript']);
      await h.page.press('.md-code-lang-search', 'Enter');
      const s = await state();
      assert.equal(s.open, false);
      assert.equal(s.cls, 'lang-javascript');
      assert.ok(s.tokens > 0);
      assert.equal(s.raw, '```javascript\nx = 1\n```');
    });

    await t.test('Plain Text removes the highlighting and the fence loses its language', async () => {
      await h.load('md:```js\nconst a = "<b>";\n\tb();  \n```');
      await h.page.click('.md-code-lang-btn');
      await h.page.click('.md-code-lang-item[data-lang=""]');
      const s = await state();
      assert.equal(s.open, false);
      assert.equal(s.cls, 'lang-');
      assert.equal(s.tokens, 0);
      assert.equal(s.text, 'const a = "<b>";\n\tb();  ');
      assert.equal(s.raw, '```\nconst a = "<b>";\n\tb();  \n```');
    });

    await t.test('Escape or a mousedown outside closes the list', async () => {
      await h.load('md:para\n\n```js\nx\n```');
      await h.page.click('.md-code-lang-btn');
      await h.page.keyboard.press('Escape');
      assert.equal((await state()).open, false);
      await h.page.click('.md-code-lang-btn');
      await h.page.mouse.click(5, 5);
      assert.equal((await state()).open, false);
    });
  });
}
