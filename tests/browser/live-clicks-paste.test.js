'use strict';
// The Live view's clicks, paste and copy in Chromium with the real renderer
// and converter: pasted text, Markdown and web markup end up as the
// renderer's own blocks, and nothing pasted can run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');
const { pageSession, toastShown } = require('../helpers/page-session');
const { unsafeParts } = require('../helpers/markdown-dom');
const { PAYLOADS } = require('../helpers/safety-payloads');
const { scaled } = require('../helpers/timeouts');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const T0 = Date.UTC(2026, 0, 1);
const NOTE = { folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: T0, updatedAt: T0, tags: [] };

// The notes list stands in, so that tests can open notes and read its tag filter.
const NOTES_LIST = {
  '/shared/notes-controller.js': fs.readFileSync(path.join(__dirname, '../fixtures/fake-notes-controller.js'), 'utf8'),
};

async function openLive(content, extraNotes = []) {
  const notes = [Object.assign({}, NOTE, { id: 'note_a', title: 'Alpha', content }),
    ...extraNotes.map((n) => Object.assign({}, NOTE, n))];
  const { page, errors } = await session.open({ realStorage: true, notes, settings: { editorMode: 'preview' }, routes: NOTES_LIST });
  await page.waitForFunction(() => document.querySelector('#preview-content > *'));
  await page.evaluate(() => {
    window.__ran = 0;
    window.alert = () => { window.__ran += 1; };
    // No favicon requests leave the test machine.
    window.QorMarkdown.faviconServiceBase = '';
  });
  return { page, errors };
}

// Puts the caret into the text of the block matching selector, at offset (or its end).
function caretIn(page, selector, offset) {
  return page.evaluate(({ selector, offset }) => {
    const live = document.getElementById('preview-content');
    live.focus();
    const el = live.querySelector(selector);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let node = walker.nextNode();
    let last = node;
    while (node) { last = node; node = walker.nextNode(); }
    const first = document.createTreeWalker(el, NodeFilter.SHOW_TEXT).nextNode();
    const r = document.createRange();
    if (offset === undefined) r.setStart(last, last.length); else r.setStart(first, offset);
    r.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  }, { selector, offset });
}

// A paste event as the web view sends it, with the given clipboard types.
function pasteData(page, data) {
  return page.evaluate((d) => {
    const dt = new DataTransfer();
    for (const [type, value] of Object.entries(d)) dt.setData(type, value);
    const e = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    document.activeElement.dispatchEvent(e);
    return e.defaultPrevented;
  }, data);
}

const rawText = (page) => page.inputValue('#note-textarea');
const blocks = (page) => page.$$eval('#preview-content > *', (els) => els.map((e) => e.tagName.toLowerCase() + ':' + e.textContent.replace(/\u200B/g, '')));

// before | caret (selector, offset, a key pressed there) | clipboard | Raw text after | blocks after
const PASTE_ROWS = [
  ['plain prose goes in as typed text', 'alpha beta', ['p', 5], { 'text/plain': ' one two' },
    'alpha one two beta', ['p:alpha one two beta']],
  ['Markdown whose second line is a bullet becomes a list between the halves', 'alpha beta', ['p', 6],
    { 'text/plain': 'Shopping:\n- eggs\n- milk' }, 'alpha\n\nShopping:\n\n- eggs\n- milk\n\nbeta',
    ['p:alpha ', 'p:Shopping:', 'ul:eggsmilk', 'p:beta']],
  ['a heading pasted at the end of a paragraph is its own block', 'text', ['p'], { 'text/plain': '# Title\n\nbody' },
    'text\n\n# Title\n\nbody', ['p:text', 'h1:Title', 'p:body']],
  ['web markup: styles, scripts and handlers go, its Markdown stays', 'start', ['p', undefined, 'Enter'],
    { 'text/html': '<meta charset="utf-8"><style>p{color:red}</style><span style="color:red" onclick="alert(1)"><b>Bold</b> and <script>alert(2)</script></span><i>it</i> ', 'text/plain': 'Bold and it ' },
    'start\n**Bold** and *it*', ['p:startBold and it']],
  ['a pasted table becomes a table block', 'x', ['p'],
    { 'text/html': '<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>', 'text/plain': 'A\tB\n1\t2' },
    'x\n\n| A | B |\n| --- | --- |\n| 1 | 2 |', ['p:x', 'div:AB12']],
];

test('paste: prose, Markdown, web markup and a table keep the note sound', async () => {
  for (const [why, content, [sel, offset, key], data, raw, shape] of PASTE_ROWS) {
    const { page, errors } = await openLive(content);
    await caretIn(page, sel, offset);
    if (key) await page.keyboard.press(key);
    assert.equal(await pasteData(page, data), true, why + ': the web view\'s own paste is prevented');
    assert.equal((await rawText(page)).trim(), raw, why);
    assert.deepEqual(await blocks(page), shape, why);
    assert.equal(await page.evaluate(() => window.__ran), 0, why + ': nothing ran');
    assert.deepEqual(errors, [], why);
    await session.reset();
  }
});

test('no pasted payload leaves a script-capable node or handler in the Live view', async () => {
  const { page, errors } = await openLive('start');
  const { document } = new JSDOM('').window;
  for (const md of PAYLOADS) {
    const rendered = await page.evaluate((m) => window.QorMarkdown.render(m), md);
    for (const html of [md, rendered]) {
      await page.evaluate(() => { document.getElementById('preview-content').innerHTML = '<p class="md-p">start</p>'; });
      await caretIn(page, 'p');
      await pasteData(page, { 'text/html': html, 'text/plain': md });
      const live = await page.innerHTML('#preview-content');
      // Renumbering writes the items' numbers, which the renderer leaves out.
      const unsafe = unsafeParts(document, live).filter((u) => u !== 'attribute value on li');
      assert.deepEqual(unsafe, [], `${JSON.stringify(html)}\n${live}`);
      // Every image in the view has failed or loaded: any handler would have run.
      await page.waitForFunction(() => [...document.querySelectorAll('#preview-content img')].every((i) => i.complete));
      assert.equal(await page.evaluate(() => window.__ran), 0, JSON.stringify(html));
    }
  }
  assert.equal(await page.evaluate(() => window.__ran), 0);
  // Pasted images may point nowhere; nothing else may fail.
  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
});

test('a drop takes the paste road: the caret moves to the drop, and foreign markup is converted', async () => {
  const { page, errors } = await openLive('alpha beta');
  const got = await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    live.focus();
    const text = live.querySelector('p').firstChild;
    const at = new StaticRange({ startContainer: text, startOffset: 6, endContainer: text, endOffset: 6 });
    const dt = new DataTransfer();
    dt.setData('text/html', '<b onmouseover="alert(1)">dropped</b> <script>alert(2)</script>');
    dt.setData('text/plain', 'dropped ');
    const e = new InputEvent('beforeinput', { inputType: 'insertFromDrop', dataTransfer: dt, targetRanges: [at], bubbles: true, cancelable: true });
    live.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(got, true);
  assert.equal((await rawText(page)).trim(), 'alpha **dropped**beta');
  assert.equal(await page.locator('#preview-content [onmouseover], #preview-content script').count(), 0);
  assert.deepEqual(errors, []);
});

test('copy of a selection across blocks pastes back to the same note', async (t) => {
  const content = '# Plan\n\nSome **bold** text\n\n- one\n- two';
  const { page, errors } = await openLive(content + '\n\nend');
  await session.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url });
  t.after(() => session.browser.context.clearPermissions());
  await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    const r = document.createRange();
    r.setStartBefore(live.querySelector('h1'));
    r.setEndAfter(live.querySelector('ul'));
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    live.focus();
  });
  await page.keyboard.press('Control+C');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), content, 'the clipboard holds the Markdown');
  // Empty the note and paste what was copied, through the real clipboard.
  await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    live.innerHTML = '<p class="md-p"><br></p>';
    const r = document.createRange();
    r.setStart(live.firstChild, 0);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  });
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => document.querySelector('#preview-content h1'));
  assert.equal((await rawText(page)).trim(), content);
  assert.deepEqual(errors, []);
});

test('links pasted through the real clipboard keep their addresses as written, never the page\'s own', async (t) => {
  const { page, errors } = await openLive('start');
  await session.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url });
  t.after(() => session.browser.context.clearPermissions());
  const copied = 'Mail <a href="mailto:help@example.org">help@example.org</a>. See <a href="/docs/api#create">the API</a>, ' +
    '<a href="#setup">setup</a> and <a href="https://example.org/faq">the FAQ</a>.';
  await page.evaluate(async (html) => {
    await navigator.clipboard.write([new ClipboardItem({
      'text/html': new Blob([html], { type: 'text/html' }),
      'text/plain': new Blob(['Mail help@example.org. See the API, setup and the FAQ.'], { type: 'text/plain' }),
    })]);
  }, copied);
  await caretIn(page, 'p');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+V');
  const want = 'start\nMail [help@example.org](mailto:help@example.org). See [the API](/docs/api#create), [setup](#setup) ' +
    'and [the FAQ](https://example.org/faq).';
  await page.waitForFunction((w) => document.getElementById('note-textarea').value.trim() === w, want)
    .catch(async (err) => { throw new Error(`${err.message}\nRaw text: ${JSON.stringify(await rawText(page))}`); });
  assert.deepEqual(errors, []);
});

test('a paste whose markup lost its link addresses takes the clipboard\'s own from the host, or keeps the text', async () => {
  // As WebKitGTK hands a copy over: its mailto and relative links without addresses.
  const rewritten = { 'text/html': '<p>Mail <a>help@example.org</a>, see <a>the API</a>.</p>', 'text/plain': 'Mail help@example.org, see the API.' };
  const own = '<p>Mail <a href="mailto:help@example.org">help@example.org</a>, see <a href="/docs/api">the API</a>.</p>';
  const rows = [
    ['the host\'s markup, resolved against the page it names', { html: own, sourceUrl: 'https://docs.example.org/guide/' },
      'start\nMail [help@example.org](mailto:help@example.org), see [the API](https://docs.example.org/docs/api).'],
    ['the host\'s markup without a page: as written', { html: own, sourceUrl: '' },
      'start\nMail [help@example.org](mailto:help@example.org), see [the API](/docs/api).'],
    ['the host fails: the web view\'s markup, its text kept', { error: 'no clipboard' }, 'start\nMail help@example.org, see the API.'],
  ];
  for (const [why, answer, want] of rows) {
    const { page } = await openLive('start');
    await page.evaluate((a) => { window.__hostAnswers.read_clipboard_html = a; }, answer);
    await caretIn(page, 'p');
    await page.keyboard.press('Enter');
    assert.equal(await pasteData(page, rewritten), true, why);
    await page.waitForFunction((w) => document.getElementById('note-textarea').value.trim() === w, want, { timeout: 5000 })
      .catch(async (err) => { throw new Error(`${why}: ${err.message}\nRaw text: ${JSON.stringify(await rawText(page))}`); });
    assert.deepEqual(await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === 'read_clipboard_html').length), 1, why);
    await session.reset();
  }
  // Another note drawn before the host answers: nothing of the paste goes into it.
  const { page } = await openLive('start');
  await page.evaluate((a) => { window.__hostAnswers.read_clipboard_html = a; }, { html: own, sourceUrl: '' });
  await caretIn(page, 'p');
  const shown = await page.evaluate((d) => {
    const dt = new DataTransfer();
    for (const [type, value] of Object.entries(d)) dt.setData(type, value);
    const live = document.getElementById('preview-content');
    live.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    live.innerHTML = window.QorMarkdown.render('other note');
    return new Promise((r) => setTimeout(() => r(live.textContent), 50));
  }, rewritten);
  assert.equal(shown.trim(), 'other note');
});

test('task sync: an empty item only warns; a chosen date makes one linked task, shown as synced', async () => {
  const { page, errors } = await openLive('- [ ]   \n- [ ] Call the bank about the mortgage');
  await page.evaluate(() => {
    window.__tasks = [];
    window.QorStorage.addTask = async (...args) => { window.__tasks.push(args); return { id: 't1' }; };
  });
  const sync = page.locator('.md-task-sync-btn');
  await sync.nth(0).click();
  await toastShown(page, 'Checklist item text is empty');
  assert.equal(await page.evaluate(() => window.QorCalendarPicker.isOpen()), false);

  await sync.nth(1).click();
  await page.waitForSelector('#qor-mini-calendar-popover');
  await page.click('.cal-time-chip[data-time="09:00"]');
  const today = await page.getAttribute('.cal-quick-chip.is-selected', 'data-date');
  // The synced mark lasts a moment: note it as it comes, not when the test looks.
  await page.evaluate(() => {
    const btn = document.querySelectorAll('.md-task-sync-btn')[1];
    new MutationObserver((_, obs) => {
      if (!btn.classList.contains('synced')) return;
      window.__syncedMark = btn.title;
      obs.disconnect();
    }).observe(btn, { attributes: true, attributeFilter: ['class', 'title'] });
  });
  await page.click('.cal-btn-save');
  await toastShown(page, 'Created linked task: "Call the bank about the m"');
  assert.deepEqual(await page.evaluate(() => window.__tasks),
    [['Call the bank about the mortgage', null, null, today, '09:00', true, 'note_a', 'Alpha', null, null]]);
  await page.waitForFunction(() => window.__syncedMark !== undefined);
  assert.equal(await page.evaluate(() => window.__syncedMark), 'Linked to Task Manager ✓');
  assert.equal(await sync.nth(1).getAttribute('title'), 'Linked to Task Manager ✓');
  await page.waitForFunction(() => !document.querySelectorAll('.md-task-sync-btn')[1].classList.contains('synced'));
  assert.deepEqual(errors, []);
});

test('task sync reads the item\'s Markdown as Sync from Note does: the priority word, and a saved line\'s fields', async () => {
  const { page, errors } = await openLive('- [ ] Buy milk !high\n' +
    '- [ ] Pay rent !high (#work, due Feb 3, 2031 09:30 🔔, [Bank](https://bank.test)) asap');
  await page.evaluate(() => {
    window.__tasks = [];
    window.QorStorage.addTask = async (...args) => { window.__tasks.push(args); return { id: 't' + window.__tasks.length }; };
    window.QorStorage.getTaskLists = async () => [{ id: 'general', name: 'General' }, { id: 'list-work', name: 'Work' }];
  });
  const sync = page.locator('.md-task-sync-btn');
  await sync.nth(0).click();
  await page.waitForSelector('#qor-mini-calendar-popover');
  const today = await page.getAttribute('.cal-quick-chip[data-date]', 'data-date');
  await page.click('.cal-quick-chip[data-date="' + today + '"]');
  await page.click('.cal-btn-save');
  await toastShown(page, 'Created linked task: "Buy milk"');

  // The line's own due moment and alarm stand in the calendar.
  await sync.nth(1).click();
  await page.waitForSelector('#qor-mini-calendar-popover .cal-day.is-selected[data-date="2031-02-03"]');
  assert.equal(await page.isChecked('.cal-alarm-checkbox'), true);
  await page.click('.cal-btn-save');
  await toastShown(page, 'Created linked task: "Pay rent asap"');
  assert.deepEqual(await page.evaluate(() => window.__tasks), [
    ['Buy milk', null, null, today, null, false, 'note_a', 'Alpha', 'high', null],
    ['Pay rent asap', 'https://bank.test', 'Bank', '2031-02-03', '09:30', true, 'note_a', 'Alpha', 'high', 'list-work'],
  ]);
  // The link's icon was asked for before the test could turn icons off; the machine has no network.
  assert.deepEqual(errors.filter((e) => !/ERR_NAME_NOT_RESOLVED/.test(e)), []);
});

test('wiki links open a note matched by title, or create it in the open note\'s folder', async () => {
  const { page, errors } = await openLive('See [[  beta notes ]] and [[Gamma]]', [
    { id: 'note_b', title: 'Beta Notes', content: 'beta body' },
  ]);
  await page.evaluate(() => {
    const S = window.QorStorage;
    const save = S.saveNote.bind(S);
    window.__saved = [];
    S.saveNote = (r) => { window.__saved.push(JSON.parse(JSON.stringify(r))); return save(r); };
  });
  await page.click('a.md-wikilink >> nth=0');
  await toastShown(page, 'Opened note: Beta Notes');
  await page.waitForFunction(() => document.getElementById('preview-content').textContent.includes('beta body'));

  await openNoteAlpha(page);
  await page.click('a.md-wikilink:has-text("Gamma")');
  await toastShown(page, 'Created note: Gamma');
  const made = await page.evaluate(() => window.__saved.find((r) => r.title === 'Gamma'));
  assert.deepEqual([made.content, made.folderId], ['# Gamma\n\n', 'general']);
  assert.deepEqual(errors, []);
});

async function openNoteAlpha(page) {
  await page.evaluate(async () => {
    const notes = await window.QorStorage.getNotes();
    await window.__notesList.callbacks.loadActiveNote(notes.find((n) => n.id === 'note_a'));
  });
  await page.waitForSelector('a.md-wikilink');
}

test('table row delete, code copy, spoilers and tag pills', async () => {
  const { page, errors } = await openLive('| a | b |\n| --- | --- |\n| 1 | 2 |\n\n```js\n\n\nlet x = 1;\n\n```\n\nA ||secret|| and #work');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url });
  // The only body row goes; a blank one takes its place.
  await page.hover('.md-table td');
  await page.click('.md-table-del-row-btn', { force: true });
  assert.equal(await page.locator('.md-table tbody tr').count(), 1);
  assert.equal(await page.textContent('.md-table tbody'), '');
  assert.match(await rawText(page), /^\| a \| b \|\n\| --- \| --- \|\n\|\s+\|\s+\|/);

  // The button says "Copied!" for a moment, which a loaded machine may
  // outlast between steps: what it says is recorded as it changes.
  await page.evaluate(() => {
    const btn = document.querySelector('.md-code-copy-btn');
    window.__copyLabels = [];
    new MutationObserver(() => window.__copyLabels.push(btn.textContent)).observe(btn, { childList: true, subtree: true });
  });
  await page.click('.md-code-copy-btn', { force: true });
  await toastShown(page, 'Code copied to clipboard');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'let x = 1;');
  assert.match(await page.evaluate(() => window.__copyLabels[0]), /Copied!/);

  // A hidden spoiler reveals; a click elsewhere hides it; emptied, it goes.
  await page.click('.md-spoiler');
  assert.equal(await page.getAttribute('.md-spoiler', 'contenteditable'), 'true');
  await page.click('.md-table th');
  assert.equal(await page.getAttribute('.md-spoiler', 'contenteditable'), 'false');
  await page.click('.md-spoiler');
  await page.evaluate(() => { document.querySelector('.md-spoiler').textContent = '\u200B'; });
  await page.click('.md-table th');
  assert.equal(await page.locator('.md-spoiler').count(), 0);
  assert.doesNotMatch(await rawText(page), /\|\|/);

  for (const expected of ['work', 'all']) {
    await page.click('.md-tag-pill');
    await page.waitForFunction((e) => window.__notesList.callbacks.getActiveTagFilter() === e, expected);
  }
  await toastShown(page, 'Filtering by #work');
  await toastShown(page, 'Filtering by #work');
  assert.deepEqual(errors, []);
});

test('a click into an empty checklist item puts the caret in that item', async () => {
  const cases = [
    ['the first of two', '- [ ] \n- [ ] b', 0, '- [ ] x\n- [ ] b'],
    ['between two, ticked', '- [ ] a\n- [x] \n- [ ] c', 1, '- [ ] a\n- [x] x\n- [ ] c'],
    ['the last, after a nested one', '- [ ] a\n  - [ ] b\n- [ ] ', 2, '- [ ] a\n  - [ ] b\n- [ ] x'],
  ];
  for (const [name, note, index, expected] of cases) {
    const { page, errors } = await openLive(note);
    await page.locator('#preview-content .md-task-text').nth(index).click();
    await page.keyboard.type('x');
    await page.waitForFunction((e) => document.getElementById('note-textarea').value === e, expected, { timeout: scaled(5000) })
      .catch(() => {});
    assert.equal(await rawText(page), expected, name);
    assert.deepEqual(errors, [], name);
    await session.reset();
  }
});

test('a click in the empty space below a table at the note\'s end, then typing: the text goes below the table', async () => {
  const table = '| a | b |\n| --- | --- |\n| 1 | 2 |';
  for (const note of [table, '# Plan\n\n' + table]) {
    const { page, errors } = await openLive(note);
    const box = await page.locator('#preview-content .md-table-wrapper').boundingBox();
    await page.mouse.click(box.x + 20, box.y + box.height + 40);
    await page.keyboard.type('xyz');
    await page.waitForFunction((e) => document.getElementById('note-textarea').value === e, note + '\n\nxyz', { timeout: scaled(5000) })
      .catch(() => {});
    assert.equal(await rawText(page), note + '\n\nxyz', note);
    assert.deepEqual(errors, [], note);
    await session.reset();
  }
});

test('after a language is chosen the caret is back in the code: the keys typed next go there', async () => {
  const note = 'Intro\n\n```js\nx = 1\n```';
  const choices = [
    ['a click on a row', async (page) => page.click('.md-code-lang-item[data-lang="python"]'), 'python'],
    ['a filter and Enter', async (page) => {
      await page.locator('.md-code-lang-search').pressSequentially('sq');
      await page.keyboard.press('Enter');
    }, 'sql'],
  ];
  for (const [name, choose, lang] of choices) {
    const { page, errors } = await openLive(note);
    await page.click('#preview-content pre code');
    await page.keyboard.press('End');
    await page.hover('#preview-content pre');
    await page.click('.md-code-lang-btn', { force: true });
    await page.waitForFunction(() => document.activeElement && document.activeElement.matches('.md-code-lang-search'));
    await choose(page);
    await page.keyboard.type('z');
    const want = note.replace('```js\nx = 1', '```' + lang + '\nx = 1z');
    await page.waitForFunction((e) => document.getElementById('note-textarea').value === e, want, { timeout: scaled(5000) }).catch(() => {});
    assert.equal(await rawText(page), want, name);
    assert.deepEqual(errors, [], name);
    await session.reset();
  }
});

test('a row deleted and each way of choosing a code language are one undo step each', async () => {
  const note = '| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\n```js\nx = 1\n```';
  const { page, errors } = await openLive(note);
  const undone = async (expected) => {
    await page.keyboard.press('Control+z');
    await page.waitForFunction((e) => document.getElementById('note-textarea').value === e, expected);
  };
  await page.hover('.md-table tbody tr:first-child td');
  await page.click('.md-table tbody tr:first-child .md-table-del-row-btn', { force: true });
  assert.equal(await rawText(page), '| a | b |\n| --- | --- |\n| 3 | 4 |\n\n```js\nx = 1\n```');
  await undone(note);
  assert.equal(await page.locator('.md-table tbody tr').count(), 2);

  const choices = [
    ['Plain Text', async () => page.click('.md-code-lang-item[data-lang=""]'), '```\nx = 1\n```'],
    ['a filter and Enter', async () => {
      await page.fill('.md-code-lang-search', 'pyth');
      await page.press('.md-code-lang-search', 'Enter');
    }, '```python\nx = 1\n```'],
    ['a click on a row', async () => page.click('.md-code-lang-item[data-lang="sql"]'), '```sql\nx = 1\n```'],
  ];
  for (const [name, choose, fence] of choices) {
    await page.hover('#preview-content pre');
    await page.click('.md-code-lang-btn', { force: true });
    await choose();
    assert.equal(await rawText(page), note.replace('```js\nx = 1\n```', fence), name);
    await undone(note);
    assert.equal(await page.getAttribute('#preview-content code', 'class'), 'lang-js', name);
  }
  assert.deepEqual(errors, []);
});
