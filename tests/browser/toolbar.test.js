'use strict';
// The formatting toolbar, its palettes and menus, the link dialog and the
// Live link popover, with the real store and Markdown modules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, waitForPage, withFakeClock, pauseClock, toastShown } = require('../helpers/page-session');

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

// Text and address typed into the dialog from the Raw text | the Markdown
// written | the address the Live link opens.
const RAW_LINK_ROWS = [
  ['see [1] here', 'https://example.org/', '[see \\[1\\] here](https://example.org/)', 'https://example.org/'],
  ['a]b', 'https://example.org/my file.pdf', '[a\\]b](https://example.org/my%20file.pdf)', 'https://example.org/my%20file.pdf'],
  ['Foo', 'https://en.wikipedia.org/wiki/Foo_(bar)', '[Foo](https://en.wikipedia.org/wiki/Foo_(bar))', 'https://en.wikipedia.org/wiki/Foo_(bar)'],
  ['half', 'https://example.org/a)b', '[half](https://example.org/a%29b)', 'https://example.org/a%29b'],
  ['C:\\dir\\', 'https://example.org/', '[C:\\dir\\\\](https://example.org/)', 'https://example.org/'],
];

test('a Raw link is written so that the Live view reads it back whole, and a Live edit writes it back the same', async (t) => {
  const { page, errors } = await openPage(t);
  for (const [text, url, markdown, href] of RAW_LINK_ROWS) {
    await setRaw(page, 'x ‸');
    await page.click('#tool-clip-tab');
    await fillLinkDialog(page, text, url);
    assert.equal(await raw(page), 'x ' + markdown + ' ', text);
    await page.click('#btn-mode-preview');
    const links = await page.$$eval('#preview-content a.md-link', (as) => as.map((a) => [a.querySelector('.md-link-text').textContent, a.getAttribute('href')]));
    assert.deepEqual(links, [[text, href]], text);
    // Typing elsewhere in the Live view writes back only what was typed:
    // the link as the dialog wrote it, and the blank after it.
    await page.focus('#preview-content');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('y');
    await page.click('#btn-mode-edit');
    assert.equal(await raw(page), 'yx ' + markdown + ' ', text);
    await waitForPage(page, async (want) => (await window.QorStorage.getNotes()).some((n) => n.content === want), 'yx ' + markdown + ' ');
  }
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
  await t.test('the popover stands right above the link it was opened for, also in a scrolled note', async () => {
    const lines = Array.from({ length: 30 }, (_, i) => 'line ' + i);
    lines[20] = 'see [Far](https://example.org/far) here';
    await setLive(page, lines.join('\n\n'));
    // Saved first: the save drops the note's old tags from the strip above
    // the view, which moves the link under a popover already placed.
    await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
    // The caret goes beside the link first: focusing the view would otherwise
    // scroll back to a caret at the note's end, which closes the popover.
    await page.$eval('#preview-content a.md-link', (a) => {
      a.scrollIntoView({ block: 'center' });
      document.getElementById('preview-content').focus({ preventScroll: true });
      getSelection().collapse(a.previousSibling, 1);
    });
    // The view is put back at its place for a few frames after it is shown:
    // scroll again until the link stays where it was scrolled to.
    await page.waitForFunction(() => {
      const a = document.querySelector('#preview-content a.md-link');
      const top = Math.round(a.getBoundingClientRect().top);
      const seen = top > 0 && top < innerHeight;
      const settled = seen && window.__linkTop === top;
      window.__linkTop = seen ? top : null;
      if (!seen) a.scrollIntoView({ block: 'center' });
      return settled;
    }, null, { polling: 100 });
    await page.click('#preview-content a.md-link');
    await page.waitForSelector('#link-action-popover:not(.hidden)');
    // Read where it comes to rest, once its drop-in animation has run.
    await page.$eval('#link-action-popover', (pop) => Promise.all(pop.getAnimations().map((a) => a.finished)));
    const at = await page.evaluate(() => {
      const link = document.querySelector('#preview-content a.md-link').getBoundingClientRect();
      const pop = document.getElementById('link-action-popover').getBoundingClientRect();
      return { gap: link.top - pop.bottom, dx: pop.left - link.left, scrolled: document.getElementById('preview-content').scrollTop };
    });
    assert.ok(at.scrolled > 0 && Math.abs(at.gap - 6) <= 1 && Math.abs(at.dx) <= 1, JSON.stringify(at));
    await page.keyboard.press('Escape');
    assert.equal(await raw(page), lines.join('\n\n'));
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
    // The caret stands right after the link: typing goes on there.
    await page.keyboard.type('X');
    await page.waitForFunction(() => document.getElementById('note-textarea').value !== 'go [Write](mailto:a@b.org) now');
    assert.equal(await raw(page), 'go [Write](mailto:a@b.org)X now');
  });
  await t.test('Remove keeps the text in place as plain text', async () => {
    await setLive(page, 'go [Site](https://example.org/) now');
    await page.click('#preview-content a.md-link');
    await page.click('#btn-link-unlink');
    assert.equal(await page.$$eval('#preview-content a', (a) => a.length), 0);
    assert.equal(await raw(page), 'go Site now');
    await page.keyboard.type('X');
    await page.waitForFunction(() => document.getElementById('note-textarea').value !== 'go Site now');
    assert.equal(await raw(page), 'go SiteX now', 'the keys typed next go on after the text');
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
    // Cancelable, as a user's click is: one that is not follows the link whatever the page does.
    await page.$eval('#preview-content a.md-link', (a) => a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
    assert.ok(await page.$eval('#link-action-popover', (p) => p.classList.contains('hidden')), 'selection inside');
  });
  assert.deepEqual(errors, []);
});

// control (a click, or "menu>option" for a menu choice) | Raw before | Raw after
const CONTROL_ROWS = [
  ['#tool-bold', 'a ⟦word⟧ b', 'a **word** b'],
  ['#tool-bold', 'a ‸', 'a **bold text**'],
  ['#tool-italic', '⟦word⟧', '*word*'],
  ['#tool-strike', '‸', '~~strikethrough~~'],
  ['#tool-highlight', '⟦word⟧', '==word=='],
  ['#tool-font-color', '⟦word⟧', '@@word@@'],
  ['#btn-highlight-palette>[data-color="green"]', '⟦word⟧', '==green:word=='],
  ['#btn-highlight-palette>[data-color="clear"]', '⟦==green:word==⟧', 'word'],
  ['#btn-font-color-palette>[data-color="blue"]', '⟦word⟧', '@@blue:word@@'],
  ['#btn-heading-dropdown>[data-heading="h2"]', 'wo‸rd', '## word'],
  ['#btn-heading-dropdown>[data-heading="p"]', '### wo‸rd', 'word'],
  ['#tool-todo', '‸', '- [ ] Task item'],
  ['#tool-bullet', '⟦word⟧', '- word'],
  ['#tool-quote', '‸', '> Quote text'],
  ['#tool-code', '⟦ls -l⟧', '```\nls -l\n```'],
  ['#tool-hr', 'a‸', 'a\n---\n\n'],
];

test('each toolbar control runs its formatting command on the Raw text', async (t) => {
  const { page, errors } = await openPage(t);
  for (const [control, before, after] of CONTROL_ROWS) {
    await t.test(control + ' on ' + JSON.stringify(before), async () => {
      await setRaw(page, before);
      const [opener, option] = control.split('>');
      await page.click(opener);
      if (option) await page.click(`.toolbar-dropdown-menu:not(.hidden) ${option}`);
      assert.equal(await raw(page), after);
      assert.equal(await page.$$eval('.toolbar-dropdown-menu:not(.hidden)', (m) => m.length), 0, 'menus closed');
    });
  }
  await t.test('Insert Date & Time writes the local time in italics and a space, once', async () => {
    await setRaw(page, 'at ‸');
    await page.click('#tool-timestamp');
    assert.match(await raw(page), /^at \*[A-Z][a-z]{2} \d{1,2}, \d{4}, \d{2}:\d{2}( [AP]M)?\* $/);
    await toastShown(page, 'Timestamp inserted');
  });
  assert.deepEqual(errors, []);
});

test('palettes: colour dots from the colour tables, the last choice kept across a reload', async (t) => {
  const { page, errors } = await openPage(t);
  const dots = await page.$$eval('#highlight-color-menu .hl-color-btn', (bs) => bs.map((b) => [b.dataset.color, b.querySelector('.hl-color-dot').style.backgroundColor]));
  const table = await page.evaluate(() => window.QorEditorUIController.HIGHLIGHT_COLOR_HEX);
  const rgb = (hex) => 'rgb(' + [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ') + ')';
  assert.deepEqual(dots, Object.entries(table).map(([c, hex]) => [c, rgb(hex)]));
  // Right-click opens the palette under the highlight button, without the context menu.
  const shown = await page.$eval('#tool-highlight', (b) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    b.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(shown, true, 'context menu suppressed');
  await page.waitForFunction(() => {
    const m = document.getElementById('highlight-color-menu');
    const b = document.getElementById('tool-highlight').getBoundingClientRect();
    return !m.classList.contains('hidden') && m.style.position === 'fixed' && m.style.top === Math.round(b.bottom + 6) + 'px';
  });
  await setRaw(page, '⟦word⟧');
  await page.click('#btn-highlight-palette');
  await page.click('#highlight-color-menu [data-color="pink"]');
  assert.equal(await raw(page), '==pink:word==');
  await page.waitForFunction(() => localStorage.length > 0);
  await page.reload();
  await waitForNote(page);
  await page.waitForFunction(() => document.querySelector('#highlight-color-menu [data-color="pink"]').classList.contains('active'));
  await setRaw(page, '⟦again⟧');
  await page.click('#tool-highlight');
  assert.equal(await raw(page), '==pink:again==');
  assert.deepEqual(errors, []);
});

test('menus: one open at a time, closed by an outside click; Escape closes them', async (t) => {
  const { page, errors } = await openPage(t);
  const open = () => page.$$eval('.toolbar-dropdown-menu:not(.hidden)', (ms) => ms.map((m) => m.id));
  await page.click('#btn-font-color-palette');
  assert.deepEqual(await open(), ['font-color-menu']);
  assert.equal(await page.getAttribute('#btn-font-color-palette', 'aria-expanded'), 'true');
  await page.click('#btn-note-more');
  assert.deepEqual(await open(), ['note-more-menu'], 'opening the note menu closed the palette');
  assert.equal(await page.getAttribute('#btn-font-color-palette', 'aria-expanded'), 'false');
  await page.click('#btn-heading-dropdown');
  assert.deepEqual(await open(), ['heading-dropdown-menu']);
  assert.ok(await page.$eval('#btn-heading-dropdown', (b) => b.classList.contains('active')));
  await page.click('#stat-words');
  assert.deepEqual(await open(), []);
  await page.click('#btn-note-more');
  await page.keyboard.press('Escape');
  assert.deepEqual(await open(), []);
  assert.deepEqual(errors, []);
});

// Typing asks for the toolbar state once the keys pause, not at every key.
test('typing in the Live view: Bold shows the caret in bold once the keys pause, and goes off when the caret leaves it', async (t) => {
  const { page, errors } = await openPage(t);
  await setLive(page, 'plain **bold** end', 'bo', true);
  await page.keyboard.type('xy');
  await page.waitForFunction(() => document.getElementById('tool-bold').classList.contains('active'));
  await page.keyboard.press('End');
  await page.waitForFunction(() => !document.getElementById('tool-bold').classList.contains('active'));
  await page.waitForFunction(() => document.getElementById('note-textarea').value === 'plain **boxyld** end');
  assert.deepEqual(errors, []);
});

test('with the Live view focused, Bold keeps the Live selection and makes it bold', async (t) => {
  const { page, errors } = await openPage(t);
  await setLive(page, 'make this bold', 'this');
  await page.click('#tool-bold');
  assert.equal(await page.evaluate(() => window.getSelection().toString()), 'this');
  assert.equal(await raw(page), 'make **this** bold');
  await page.click('#btn-heading-dropdown');
  await page.click('#heading-dropdown-menu [data-heading="h3"]');
  assert.equal(await raw(page), '### make **this** bold');
  assert.deepEqual(errors, []);
});

test('note menu: Copy Markdown with and without a title, a refused clipboard shows no toast; Duplicate opens the copy', async (t) => {
  const { page, errors } = await openPage(t);
  await page.evaluate(() => {
    window.__clips = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
      writeText: async (text) => { if (window.__clipRefuses) throw new Error('denied'); window.__clips.push(text); },
    } });
  });
  const copy = async () => { await page.click('#btn-note-more'); await page.click('#btn-copy-note'); };
  await setRaw(page, 'body text‸');
  await page.fill('#note-title-input', 'Plan');
  await copy();
  await page.fill('#note-title-input', '');
  await copy();
  await page.waitForFunction(() => window.__clips.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__clips), ['# Plan\n\nbody text', 'body text']);
  const toasts = () => page.$$eval('#toast-container .toast-item', (ts) => ts.map((x) => x.textContent));
  await toastShown(page, 'Markdown copied to clipboard');
  await toastShown(page, 'Markdown copied to clipboard');
  await page.evaluate(() => { window.__clipRefuses = true; document.getElementById('toast-container').textContent = ''; });
  const consoleErrors = errors.length;
  await copy();
  while (errors.length === consoleErrors) await page.evaluate(() => new Promise((r) => setTimeout(r, 10)));
  assert.match(errors.splice(consoleErrors).join('\n'), /Copy Markdown failed/);
  assert.deepEqual(await toasts(), []);

  await page.fill('#note-title-input', 'Original');
  await setRaw(page, 'typed just now‸');
  await page.click('#btn-note-more');
  await page.click('#btn-duplicate-note');
  await page.waitForFunction(() => document.getElementById('note-title-input').value === 'Original (Copy)');
  assert.equal(await raw(page), 'typed just now', 'the copy holds what was typed last');
  const stored = await page.evaluate(async () => (await window.QorStorage.getNotes()).map((n) => [n.title, n.content]));
  assert.ok(stored.some(([ti, c]) => ti === 'Original' && c === 'typed just now'), JSON.stringify(stored));
  assert.deepEqual(errors, []);
});

// Each reader the user calls right after typing in the Live view, before the
// view's own conversion: what it reads.
const LIVE_READERS = [
  ['Copy Markdown (Ctrl+Shift+C)', async (page) => {
    await page.keyboard.press('Control+Shift+c');
    await page.waitForFunction(() => window.__clips.length > 0);
    return page.evaluate(() => window.__clips.pop());
  }, (text) => '# Readers\n\n' + text],
  ['Export as Markdown', async (page) => {
    await page.click('#btn-note-more');
    await page.click('#btn-export-note');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('.export-card-btn[data-export="md"]')]);
    return require('node:fs').readFileSync(await download.path(), 'utf8');
  }, (text) => '# Readers\n\n' + text],
  ['Use Current Note in a new template', async (page) => {
    await page.keyboard.press('Control+Shift+s');
    await page.click('#btn-create-template');
    await page.click('#btn-template-use-current');
    const body = await page.inputValue('#template-input-content');
    await page.click('#btn-close-templates');
    return body;
  }, (text) => text],
  ['Duplicate Note', async (page) => {
    await page.click('#btn-note-more');
    await page.click('#btn-duplicate-note');
    await page.clock.runFor(2000);
    await page.waitForFunction(() => document.getElementById('note-title-input').value === 'Readers (Copy)');
    return page.evaluate(async () => (await window.QorStorage.getNotes()).find((n) => n.title === 'Readers (Copy)').content);
  }, (text) => text],
];

test('copy, export, template and duplicate read what was typed in the Live view a moment before', async (t) => {
  const { page, errors } = await openPage(t, withFakeClock);
  await pauseClock(page);
  t.after(() => page.clock.resume());
  await page.evaluate(() => {
    window.__clips = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (text) => { window.__clips.push(text); } } });
  });
  await setRaw(page, 'start‸');
  await page.fill('#note-title-input', 'Readers');
  await page.click('#btn-mode-preview');
  let text = 'start';
  for (const [name, read, want] of LIVE_READERS) {
    const word = ' ' + name.split(' ')[0].toLowerCase();
    await page.focus('#preview-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(word);
    text += word;
    assert.equal(await read(page), want(text), name);
    await page.clock.runFor(3000);
    await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
    assert.equal(await page.evaluate(async () => (await window.QorStorage.getNotes()).find((n) => n.title === 'Readers').content), text,
      name + ': the note holds the typing');
  }
  assert.deepEqual(errors, []);
});

test('a narrow toolbar scrolls by one wheel step; an open menu follows its button and hides once it leaves', async (t) => {
  const { page, errors } = await openPage(t);
  await page.setViewportSize({ width: 800, height: 600 });
  const wrapper = '.editor-toolbar-wrapper';
  assert.ok(await page.$eval(wrapper, (w) => w.scrollWidth > w.clientWidth), 'the toolbar is wider than the window');
  await page.click('#btn-heading-dropdown');
  const menuLeft = () => page.$eval('#heading-dropdown-menu', (m) => m.getBoundingClientRect().left);
  await page.waitForFunction(() => document.getElementById('heading-dropdown-menu').style.position === 'fixed');
  const before = await menuLeft();
  const box = await page.$eval(wrapper, (w) => { const r = w.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
  const start = await page.$eval(wrapper, (w) => [w.scrollLeft, w.scrollWidth - w.clientWidth]);
  await page.mouse.move(box.x, box.y);
  await page.mouse.wheel(0, 30);
  await page.waitForFunction(([sel, x]) => document.querySelector(sel).scrollLeft !== x, [wrapper, start[0]]);
  assert.equal(await page.$eval(wrapper, (w) => w.scrollLeft), start[0] + 30, 'one wheel event scrolls once');
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page itself did not scroll');
  await page.waitForFunction((b) => Math.round(document.getElementById('heading-dropdown-menu').getBoundingClientRect().left) === Math.round(b - 30), before);
  // In a narrower window, scrolled to the end, the heading button lies
  // outside: its menu hides.
  await page.setViewportSize({ width: 600, height: 600 });
  await page.$eval(wrapper, (w) => { w.scrollLeft = 0; });
  if (await page.$eval('#heading-dropdown-menu', (m) => m.classList.contains('hidden'))) await page.click('#btn-heading-dropdown');
  await page.waitForSelector('#heading-dropdown-menu:not(.hidden)');
  await page.$eval(wrapper, (w) => { w.scrollLeft = w.scrollWidth; });
  await page.waitForFunction(() => document.getElementById('heading-dropdown-menu').classList.contains('hidden'));
  assert.equal(await page.getAttribute('#btn-heading-dropdown', 'aria-expanded'), 'false');
  // In a 700 px window the mode switch and the note menu stay in view and
  // on top, the formatting buttons scrolling under them.
  await page.setViewportSize({ width: 700, height: 600 });
  await page.$eval(wrapper, (w) => { w.scrollLeft = 0; });
  const reachable = await page.evaluate(() => ['btn-mode-edit', 'btn-mode-preview', 'btn-note-more'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    const box = document.querySelector('.editor-toolbar-wrapper').getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.left >= box.left && r.right <= box.right && !!hit && hit.closest('button') === document.getElementById(id);
  }));
  assert.deepEqual(reachable, [true, true, true]);
  await page.click('#btn-note-more');
  await page.waitForSelector('#note-more-menu:not(.hidden)');
  assert.deepEqual(errors, []);
});

test('at 700 x 600 the arrows at the toolbar\'s right-hand group reach every button; none shows cut in half under it', async (t) => {
  const { page, errors } = await openPage(t);
  const cueShown = () => page.$eval('.toolbar-scroll-cue', (c) => getComputedStyle(c).display !== 'none');
  await page.setViewportSize({ width: 1400, height: 600 });
  await page.waitForFunction(() => !document.querySelector('.editor-toolbar-wrapper').classList.contains('is-overflowing'));
  assert.equal(await cueShown(), false, 'no arrows while every button fits');
  await page.setViewportSize({ width: 700, height: 600 });
  await page.waitForSelector('#btn-toolbar-scroll-right:not(:disabled)');
  assert.equal(await page.$eval('.editor-toolbar-wrapper', (w) => w.scrollLeft), 0);

  // Per toolbar button: wholly in the free part of the toolbar and the one
  // the pointer meets at its centre; and whether any button shows beside,
  // under or right of the right-hand group (the mode switch stays on top).
  const look = () => page.evaluate(async () => {
    const wrapper = document.querySelector('.editor-toolbar-wrapper');
    const fixed = document.querySelector('.editor-toolbar-wrapper .toolbar-group:last-child');
    // A step is as wide as the room left of the right-hand group when it is
    // taken: on a loaded machine the panes were still settling into the new
    // width, and a step taken then passed over the buttons between.
    const frame = () => new Promise((done) => requestAnimationFrame(done));
    const layout = () => [wrapper.scrollLeft, wrapper.clientWidth, fixed.getBoundingClientRect().left].join();
    for (let last = '', still = 0; still < 3; last = layout()) {
      await frame();
      still = layout() === last ? still + 1 : 0;
    }
    const w = wrapper.getBoundingClientRect();
    const f = fixed.getBoundingClientRect();
    const buttons = [...wrapper.querySelectorAll('.toolbar-group:first-child button')]
      .filter((b) => !b.closest('.toolbar-dropdown-menu') && b.offsetParent);
    const meets = (b) => {
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      // a disabled button lets the pointer through to its own pill
      return !!hit && (hit.closest('button') === b || (b.disabled && hit.contains(b)));
    };
    const reachable = buttons.filter((b) => {
      const r = b.getBoundingClientRect();
      return r.left >= w.left && r.right <= f.left && meets(b);
    }).map((b) => b.id);
    const underGroup = buttons.filter((b) => {
      const r = b.getBoundingClientRect();
      return getComputedStyle(b).visibility !== 'hidden' && r.right > f.left && r.left < w.right;
    }).map((b) => b.id);
    const edge = document.elementFromPoint(w.right - 3, w.top + w.height / 2);
    const modeSwitch = ['btn-mode-edit', 'btn-mode-split', 'btn-mode-preview', 'btn-note-more'].every((id) => meets(document.getElementById(id)));
    return { all: buttons.map((b) => b.id), reachable, underGroup, modeSwitch,
      atEdge: !!edge && !!edge.closest('.toolbar-group:first-child'), left: wrapper.scrollLeft };
  });

  const seen = new Set();
  let state = await look();
  const all = state.all;
  for (let clicks = 0; ; clicks++) {
    assert.deepEqual(state.underGroup, [], 'no button shows under the right-hand group at ' + state.left);
    assert.equal(state.atEdge, false, 'no button shows right of the note menu at ' + state.left);
    assert.equal(state.modeSwitch, true, 'the mode switch and the note menu stay on top at ' + state.left);
    state.reachable.forEach((id) => seen.add(id));
    if (await page.isDisabled('#btn-toolbar-scroll-right')) break;
    assert.ok(clicks < 8, 'the right arrow reaches the end');
    await page.click('#btn-toolbar-scroll-right');
    state = await look();
  }
  // At the end the last buttons come into reach once the toolbar has laid
  // out its last step: a loaded machine drew that step a few frames late.
  for (let tries = 0; all.some((id) => !seen.has(id)) && tries < 20; tries++) {
    state = await look();
    state.reachable.forEach((id) => seen.add(id));
  }
  assert.deepEqual(all.filter((id) => !seen.has(id)), [], 'every button was reachable at some step, last ' + JSON.stringify(state));
  await setRaw(page, 'at ‸');
  await page.click('#tool-timestamp');
  assert.match(await raw(page), /^at \*.+\* $/, 'the last button takes a click');
  while (await page.isEnabled('#btn-toolbar-scroll-left')) await page.click('#btn-toolbar-scroll-left');
  state = await look();
  assert.equal(state.left, 0);
  assert.ok(state.reachable.includes('tool-undo'), 'the left arrow brings back the first buttons');
  assert.deepEqual(errors, []);
});
