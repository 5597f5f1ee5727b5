'use strict';
// Keys and pickers in the real program (WebKitGTK under Xvfb): key chords
// typed through xdotool reach the workspace shortcuts as the user's would,
// a picker opened from a task card stores its choice, and Ctrl+V pastes
// what the X clipboard holds.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { sharedProgram, waitUntil, clickOn } = require('../helpers/desktop');
const { holdClipboard } = require('../helpers/session-services');
const PASTED = require('../fixtures/clipboard/expected');

const SAMPLES = path.join(__dirname, '../fixtures/clipboard');

const READY = "return document.getElementById('note-title-input').value !== ''";

// The tests share one program, started afresh in place for each.
const program = sharedProgram(test);

async function started() {
  const app = await program.fresh();
  await app.waitFor(READY, { timeout: 15000 });
  await app.xdotool('windowactivate', '--sync', '%w');
  return app;
}

const key = (app, chord) => app.xdotool('key', '--clearmodifiers', chord);

test('Alt+T, Ctrl+\\, Ctrl+F and Escape in the real program', async () => {
  const app = await started();
  await app.eval("document.getElementById('note-textarea').focus(); return true");
  const typewriter = "return document.getElementById('btn-toggle-typewriter').classList.contains('active')";
  await key(app, 'alt+t');
  await app.waitFor(typewriter, { timeout: 5000 });
  await key(app, 'alt+t');
  await app.waitFor(typewriter.replace('return ', 'return !'), { timeout: 5000 });

  const collapsed = "return document.getElementById('sidebar').classList.contains('collapsed')";
  const before = await app.eval(collapsed);
  await key(app, 'ctrl+backslash');
  await app.waitFor(`return (${JSON.stringify(!before)}) === document.getElementById('sidebar').classList.contains('collapsed')`, { timeout: 5000 });
  await key(app, 'ctrl+backslash');
  await app.waitFor(`return (${JSON.stringify(before)}) === document.getElementById('sidebar').classList.contains('collapsed')`, { timeout: 5000 });

  await key(app, 'ctrl+f');
  await app.waitFor("return document.activeElement && document.activeElement.id === 'search-input'", { timeout: 5000 });

  await app.eval("document.getElementById('slash-command-menu').classList.remove('hidden'); return true");
  await key(app, 'Escape');
  await app.waitFor("return document.getElementById('slash-command-menu').classList.contains('hidden')", { timeout: 5000 });
});

test('the calendar from a task card: Escape closes it, Save stores the chosen day', async () => {
  const app = await started();
  await app.eval(`document.getElementById('tab-btn-tasks').click();
    const input = document.getElementById('task-input');
    input.focus(); input.value = 'Renew passport';
    document.getElementById('task-add-form').requestSubmit(); return true;`);
  await app.waitFor("return !!document.querySelector('#tasks-list .task-card .task-due-btn')", { timeout: 15000 });
  await app.eval("document.querySelector('#tasks-list .task-card .task-due-btn').click(); return true");
  await app.waitFor("return !!document.getElementById('qor-mini-calendar-popover')", { timeout: 5000 });
  // The listeners arm shortly after opening; Escape until it closes.
  for (let i = 0; i < 50 && await app.eval('return window.QorCalendarPicker.isOpen()'); i++) await key(app, 'Escape');
  assert.equal(await app.eval('return window.QorCalendarPicker.isOpen()'), false);

  await app.eval("document.querySelector('#tasks-list .task-card .task-due-btn').click(); return true");
  await app.waitFor("return !!document.querySelector('.cal-quick-chip')", { timeout: 5000 });
  const tomorrow = await app.eval(`const chip = [...document.querySelectorAll('.cal-quick-chip')][1];
    chip.click(); return chip.dataset.date`);
  await app.eval("document.querySelector('.cal-time-chip[data-time=\"13:00\"]').click(); document.querySelector('.cal-btn-save').click(); return true");
  await app.waitFor("return !window.QorCalendarPicker.isOpen()", { timeout: 5000 });
  await waitUntil(async () => {
    const tasks = await app.evalAsync('return await window.QorStorage.getTasks()');
    const task = tasks.find((x) => x.text === 'Renew passport');
    return task && task.dueDate === tomorrow && task.dueTime === '13:00' && task.hasAlarm === true;
  }, { timeout: 10000, message: 'the chosen due date is stored' });
});

test('a paste of web markup in the real Live view runs nothing and lands as Markdown', async () => {
  const app = await started();
  await app.eval("document.getElementById('btn-mode-preview').click(); return true");
  await app.waitFor("return !document.getElementById('preview-pane').classList.contains('hidden')", { timeout: 5000 });
  await app.eval(`const live = document.getElementById('preview-content');
    live.innerHTML = '<p class="md-p">start</p>';
    live.focus();
    const r = document.createRange();
    r.setStart(live.firstChild.firstChild, 5);
    getSelection().removeAllRanges(); getSelection().addRange(r);
    window.__ran = 0;
    const dt = new DataTransfer();
    dt.setData('text/html', '<p><b>Pasted</b> text<img src="missing.png" onerror="window.__ran = 1"><script>window.__ran = 2<\\/script></p>');
    dt.setData('text/plain', 'Pasted text');
    live.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    return true`);
  await app.waitFor("return document.getElementById('note-textarea').value.includes('**Pasted** text')", { timeout: 5000 });
  // Every image in the view has failed or loaded: any handler would have run.
  await app.waitFor("return [...document.querySelectorAll('#preview-content img')].every((i) => i.complete)", { timeout: 5000 });
  assert.equal(await app.eval('return window.__ran'), 0);
  assert.equal(await app.eval("return document.querySelectorAll('#preview-content [onerror], #preview-content script').length"), 0);
});

test('Ctrl+V of a documentation page and of word processors\' copies in the real Live view: their blocks, as Markdown', async (t) => {
  const app = await started();
  for (const [file, expected] of Object.entries(PASTED)) {
    await t.test(file, async () => {
      await app.eval(`document.getElementById('btn-mode-edit').click();
        const ta = document.getElementById('note-textarea');
        ta.focus(); ta.value = 'Notes'; ta.dispatchEvent(new Event('input'));
        document.getElementById('btn-mode-preview').click(); window.__ran = 0; return true`);
      await app.waitFor("const live = document.getElementById('preview-content'); " +
        "return !!live.querySelector('p') && live.textContent.replace(/\\u200B/g, '').trim() === 'Notes'", { timeout: 5000 })
        .catch(async (err) => {
          throw new Error(`${err.message}\nLive view: ${await app.eval("return document.getElementById('preview-content').innerHTML")}`);
        });
      await clickOn(app, '#preview-content > p');
      await key(app, 'End');
      const clipboard = await holdClipboard(path.join(SAMPLES, file), path.join(SAMPLES, file.replace(/\.html$/, '.txt')));
      t.after(() => clipboard.stop());
      await key(app, 'ctrl+v');
      const want = 'Notes\n\n' + expected;
      await app.waitFor(`return document.getElementById('note-textarea').value === ${JSON.stringify(want)}`, { timeout: 5000 })
        .catch(async (err) => {
          throw new Error(`${err.message}\nRaw text: ${JSON.stringify(await app.eval("return document.getElementById('note-textarea').value"))}`);
        });
      const stored = await waitUntil(async () => (await app.evalAsync('return await window.QorStorage.getNotes()')).find((n) => n.content === want),
        { timeout: 10000, message: 'the pasted note is stored' });
      assert.deepEqual(stored.tags, [], 'a heading\'s "#" link gives the note no tag');
      await app.waitFor("return [...document.querySelectorAll('#preview-content img')].every((i) => i.complete)", { timeout: 5000 });
      assert.equal(await app.eval('return window.__ran'), 0, 'nothing in the clipboard ran');
      assert.equal(await app.eval("return document.querySelectorAll('#preview-content script, #preview-content [onerror]').length"), 0);
      await clipboard.stop();
    });
  }
});

// A browser's or a word processor's copy of a sentence: its markup, its text,
// the page it came from (when the clipboard names it) and the note it gives.
const SENTENCES = [
  ['a sentence with two links, as a browser copies it', '<meta charset="utf-8"><p>Read <a href="https://example.org/guide">the guide</a> and ' +
    '<a href="https://example.org/faq">the FAQ</a> first.</p>', 'Read the guide and the FAQ first.', null,
  'Read [the guide](https://example.org/guide) and [the FAQ](https://example.org/faq) first.'],
  ['a selection inside a paragraph', '<span>see </span><a href="https://example.org/guide">the guide</a><span> now</span>', 'see the guide now', null,
    'see [the guide](https://example.org/guide) now'],
  ['a mailto link, a relative link and an anchor, kept as written', 'Mail <a href="mailto:help@example.org">help@example.org</a>. ' +
    'See <a href="/docs/api#create">the API</a> and <a href="#setup">setup</a>.', 'Mail help@example.org. See the API and setup.', null,
  'Mail [help@example.org](mailto:help@example.org). See [the API](/docs/api#create) and [setup](#setup).'],
  ['relative links resolved against the page copied from', 'See <a href="/docs/api#create">the API</a> and <a href="#setup">setup</a>.',
    'See the API and setup.', 'https://docs.example.org/guide/start',
    'See [the API](https://docs.example.org/docs/api#create) and [setup](https://docs.example.org/guide/start#setup).'],
];

test('Ctrl+V of a sentence into a new note in the real Live view: one paragraph, its links with their addresses', async (t) => {
  const app = await started();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pendyx-sentences-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [name, html, text, source, want] of SENTENCES) {
    await t.test(name, async () => {
      const before = await app.eval('return window.QorPage.state.currentNote && window.QorPage.state.currentNote.id');
      await key(app, 'ctrl+n');
      await app.waitFor(`const n = window.QorPage.state.currentNote; return !!n && n.id !== ${JSON.stringify(before)}`, { timeout: 5000 });
      await app.eval("document.getElementById('btn-mode-preview').click(); return true");
      await app.waitFor("return !document.getElementById('preview-pane').classList.contains('hidden')", { timeout: 5000 });
      await clickOn(app, '#preview-content');
      fs.writeFileSync(path.join(dir, 'copy.html'), html);
      fs.writeFileSync(path.join(dir, 'copy.txt'), text);
      const clipboard = await holdClipboard(path.join(dir, 'copy.html'), path.join(dir, 'copy.txt'), source);
      t.after(() => clipboard.stop());
      await key(app, 'ctrl+v');
      const id = await app.eval('return window.QorPage.state.currentNote.id');
      await waitUntil(async () => (await app.evalAsync('return await window.QorStorage.getNotes()')).find((n) => n.id === id && n.content === want),
        { timeout: 10000, message: 'the pasted sentence is stored' }).catch(async (err) => {
        throw new Error(`${err.message}\nstored: ${JSON.stringify((await app.evalAsync('return await window.QorStorage.getNotes()')).find((n) => n.id === id))}`);
      });
      assert.deepEqual(await app.eval("return [...document.getElementById('preview-content').children].map((e) => e.localName)"), ['p'], 'one paragraph');
      await clipboard.stop();
    });
  }
});
