'use strict';
// The formatting toolbar, its palettes and menus, the link dialog and the
// Live link popover, with the real store and Markdown modules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);

// Subtests share one page: the reset comes after the whole test.
async function openPage(t, options = {}) {
  t.after(() => session.reset());
  const init = (page) => page.route('**/s2/favicons**', (route) => route.fulfill({ status: 204, body: '' }));
  const opened = await session.open(Object.assign({ realStorage: true, init }, options));
  await waitForNote(opened.page);
  return opened;
}

// Raw text with "⟦…⟧" marking the selection (or "‸" the caret).
async function setRaw(page, marked) {
  await page.click('#btn-mode-edit');
  await page.evaluate((m) => {
    const ta = document.getElementById('note-textarea');
    const start = m.includes('⟦') ? m.indexOf('⟦') : m.indexOf('‸');
    const plain = m.replace(/[⟦⟧‸]/g, '');
    const end = m.includes('⟧') ? m.indexOf('⟧') - 1 : start;
    ta.value = plain;
    ta.dispatchEvent(new Event('input', { bubbles: true }));
    ta.focus();
    ta.setSelectionRange(Math.max(0, start), Math.max(0, end));
  }, marked);
}

const raw = (page) => page.inputValue('#note-textarea');

// Live mode on the given Markdown, then the given word (or the caret after it) selected.
async function setLive(page, markdown, word, caretAfter) {
  await setRaw(page, markdown + '‸');
  await page.click('#btn-mode-preview');
  if (!word) return;
  await page.evaluate(([w, after]) => {
    const view = document.getElementById('preview-content');
    const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.nodeValue.indexOf(w);
      if (i < 0) continue;
      view.focus();
      const r = document.createRange();
      if (after) { r.setStart(n, i + w.length); r.collapse(true); } else { r.setStart(n, i); r.setEnd(n, i + w.length); }
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
      return;
    }
    throw new Error('no text ' + w);
  }, [word, !!caretAfter]);
}

const liveHtml = (page) => page.$eval('#preview-content', (v) => v.innerHTML);

async function fillLinkDialog(page, text, url) {
  await page.waitForSelector('#modal-custom-link.open');
  if (text !== undefined) await page.fill('#input-link-text', text);
  await page.fill('#input-link-url', url);
  await page.click('#btn-save-custom-link');
}

test('the link dialog creates links in Raw and Live, from a selection and from a caret', async (t) => {
  const { page, errors } = await openPage(t);
  await t.test('Raw selection: the selection becomes the Markdown link and one space', async () => {
    await setRaw(page, 'see ⟦docs⟧ now');
    await page.click('#tool-clip-tab');
    await page.waitForSelector('#modal-custom-link.open');
    assert.equal(await page.inputValue('#input-link-text'), 'docs');
    await fillLinkDialog(page, undefined, 'example.org/a?b=1&c=2');
    assert.equal(await raw(page), 'see [docs](https://example.org/a?b=1&c=2)  now');
    assert.equal(await page.$eval('#note-textarea', (ta) => [ta.selectionStart, document.activeElement === ta]).then(String),
      String([4 + '[docs](https://example.org/a?b=1&c=2) '.length, true]));
    assert.ok(await page.$eval('#modal-custom-link', (m) => m.classList.contains('hidden')));
  });
  await t.test('Raw caret: the link goes in at the caret', async () => {
    await setRaw(page, 'a ‸b');
    await page.click('#tool-clip-tab');
    await fillLinkDialog(page, 'Mail', 'mailto:me@example.org');
    assert.equal(await raw(page), 'a [Mail](mailto:me@example.org) b');
  });
  await t.test('Live selection: the word becomes the link, then a no-break space, caret after it', async () => {
    await setLive(page, 'say word here', 'word');
    await page.click('#tool-clip-tab');
    await page.waitForSelector('#modal-custom-link.open');
    assert.equal(await page.inputValue('#input-link-text'), 'word');
    await fillLinkDialog(page, undefined, 'https://example.org/x?a=1&b=2');
    const link = await page.$eval('#preview-content a.md-link', (a) => ({
      href: a.getAttribute('href'), text: a.querySelector('.md-link-text').textContent, ce: a.getAttribute('contenteditable'),
      next: a.nextSibling.nodeValue, caret: (() => { const s = window.getSelection(); return s.anchorNode === a.nextSibling && s.anchorOffset === 1; })(),
    }));
    assert.deepEqual(link, { href: 'https://example.org/x?a=1&b=2', text: 'word', ce: 'false', next: '\u00A0', caret: true });
    assert.match(await raw(page), /^say \[word\]\(https:\/\/example\.org\/x\?a=1&b=2\)\s+here$/);
  });
  await t.test('Live caret: the dialog text is shown as text, never as markup', async () => {
    await setLive(page, 'one two', 'one', true);
    await page.click('#tool-clip-tab');
    await fillLinkDialog(page, '<img src=x onerror="window.__pwned=1">', '/docs/page');
    const html = await liveHtml(page);
    assert.ok(!html.includes('<img src="x"'), html);
    assert.equal(await page.$eval('#preview-content a.md-link .md-link-text', (s) => s.textContent), '<img src=x onerror="window.__pwned=1">');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });
  assert.deepEqual(errors, []);
});

test('the dialog refuses addresses the app cannot open, with a message, and inserts nothing', async (t) => {
  const { page, errors } = await openPage(t);
  for (const url of ['javascript:alert(1)', 'data:text/html,<b>x</b>', 'chrome-extension://abc/page.html', 'file:///etc/passwd']) {
    await setRaw(page, 'keep ⟦me⟧');
    await page.click('#tool-clip-tab');
    await fillLinkDialog(page, undefined, url);
    assert.ok(await page.$eval('#modal-custom-link', (m) => m.classList.contains('open')), url + ': dialog stays open');
    assert.match(await page.textContent('#custom-link-error'), /cannot be used/, url);
    assert.equal(await raw(page), 'keep me', url);
    await page.click('#btn-cancel-custom-link');
  }
  // An empty address does nothing and leaves the dialog open.
  await setRaw(page, 'x‸');
  await page.click('#tool-clip-tab');
  await page.fill('#input-link-text', 'T');
  await page.evaluate(() => document.getElementById('form-custom-link').requestSubmit());
  assert.ok(await page.$eval('#modal-custom-link', (m) => m.classList.contains('open')));
  assert.equal(await raw(page), 'x');
  await page.keyboard.press('Escape');
  assert.ok(await page.$eval('#modal-custom-link', (m) => m.classList.contains('hidden')));
  assert.deepEqual(errors, []);
});

test('the popover edits, opens through the host and removes a Live link', async (t) => {
  const { page, errors } = await openPage(t);
  await t.test('a click shows the popover with the address; Open goes through the host opener', async () => {
    await setLive(page, 'go [Site](https://example.org/) now');
    await page.click('#preview-content a.md-link');
    await page.waitForSelector('#link-action-popover:not(.hidden)');
    assert.equal(await page.textContent('#link-popover-url'), 'https://example.org/');
    const url = page.url();
    await page.click('#btn-link-open');
    assert.ok(await page.$eval('#link-action-popover', (p) => p.classList.contains('hidden')));
    assert.equal(page.url(), url, 'the app view did not navigate');
    const calls = await page.evaluate(() => (window.__hostCalls || []).filter((c) => c.cmd === 'open_external_url').map((c) => c.args.url));
    assert.deepEqual(calls, ['https://example.org/']);
  });
  await t.test('Edit changes the text and address; a mailto address drops the favicon', async () => {
    await setLive(page, 'go [Site](https://example.org/) now');
    await page.click('#preview-content a.md-link');
    await page.click('#btn-link-edit');
    await page.waitForSelector('#modal-custom-link.open');
    assert.equal(await page.textContent('#custom-link-modal-title'), 'Edit Link');
    assert.equal(await page.textContent('#btn-save-custom-link'), 'Save Changes');
    assert.equal(await page.inputValue('#input-link-text'), 'Site');
    assert.equal(await page.inputValue('#input-link-url'), 'https://example.org/');
    await fillLinkDialog(page, 'Write', 'mailto:a@b.org');
    assert.equal(await page.$$eval('#preview-content a.md-link img', (i) => i.length), 0);
    assert.equal(await raw(page), 'go [Write](mailto:a@b.org) now');
  });
  await t.test('Remove keeps the text in place as plain text', async () => {
    await setLive(page, 'go [Site](https://example.org/) now');
    await page.click('#preview-content a.md-link');
    await page.click('#btn-link-unlink');
    assert.equal(await page.$$eval('#preview-content a', (a) => a.length), 0);
    assert.equal(await raw(page), 'go Site now');
  });
  await t.test('an outside click and Escape close the popover; text selected in the link shows none', async () => {
    await setLive(page, 'go [Site](https://example.org/) now');
    await page.click('#preview-content a.md-link');
    await page.click('#stat-words');
    assert.ok(await page.$eval('#link-action-popover', (p) => p.classList.contains('hidden')), 'outside click');
    await page.click('#preview-content a.md-link');
    await page.keyboard.press('Escape');
    assert.ok(await page.$eval('#link-action-popover', (p) => p.classList.contains('hidden')), 'Escape');
    await setLive(page, 'go [Site](https://example.org/) now', 'Site');
    await page.$eval('#preview-content a.md-link', (a) => a.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    assert.ok(await page.$eval('#link-action-popover', (p) => p.classList.contains('hidden')), 'selection inside');
  });
  assert.deepEqual(errors, []);
});
