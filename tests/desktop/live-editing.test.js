'use strict';
// Writing in the real program (WebKitGTK) with real keys and clicks: where
// the caret goes after undo, a click below a table, a language chosen, a
// link edited or removed; word-by-word undo; a bar typed into a cell; a
// callout typed as Markdown; and where typewriter mode holds the caret line
// at the end of a long note, at two window sizes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, clickOn, waitUntil } = require('../helpers/desktop');

// The note's text as the page holds it: in Live mode the session converts
// without writing the hidden Raw text.
const NOTE_TEXT = `const s = document.getElementById('preview-content').__qorLiveSession;
  return s ? s.text() : document.getElementById('note-textarea').value;`;

async function setNote(app, text, mode) {
  await app.eval(`document.getElementById('btn-mode-edit').click();
    const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
    document.getElementById(arguments[1]).click(); return true;`, text, mode === 'edit' ? 'btn-mode-edit' : 'btn-mode-preview');
  if (mode !== 'edit') {
    await app.waitFor(`return document.getElementById('btn-mode-preview').classList.contains('active')
      && document.getElementById('preview-content').childElementCount > 0`);
  }
  await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 10000 });
}

const noteIs = (app, want, message) => waitUntil(async () => (await app.eval(NOTE_TEXT)) === want,
  { timeout: 8000, message }).catch(async () => assert.equal(await app.eval(NOTE_TEXT), want, message));

// A click at a point of the page (the web view fills the window inside an even border).
async function clickAt(app, x, y) {
  const [iw, ih] = await app.eval('return [innerWidth, innerHeight]');
  const win = await app.window();
  const sx = Math.round(win.x + (win.width - iw) / 2 + x);
  const sy = Math.round(win.y + (win.height - ih) / 2 + y);
  await app.xdotool('mousemove', String(sx), String(sy));
  await app.xdotool('click', '1');
}

const type = (app, text) => app.xdotool('type', '--delay', '40', text);
const key = (app, name) => app.xdotool('key', '--clearmodifiers', name);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Ctrl+Z until the note reads `want` (trailing spaces aside: the Live view
// keeps a word's space as a no-break one), at most five times.
// `shows`, when given, is what the view's first paragraph must read as well: a
// step that leaves only a trailing space reads in Markdown like the one before it.
async function undoUntil(app, want, message, shows) {
  const state = async () => ({
    text: await app.eval(NOTE_TEXT),
    shown: shows === undefined ? undefined
      : await app.eval("return document.querySelector('#preview-content > p').textContent.replace(/[\\u200b]/g, '').replace(/\\u00a0/g, ' ')"),
  });
  let last = await state();
  const seen = [];
  const done = () => last.text.trimEnd() === want && (shows === undefined || last.shown === shows);
  for (let i = 0; i < 5 && !done(); i++) {
    await key(app, 'ctrl+z');
    const before = last;
    last = await waitUntil(async () => {
      const now = await state();
      return now.text !== before.text || now.shown !== before.shown ? now : null;
    }, { timeout: 3000, message }).catch(() => before);
    seen.push(last);
  }
  if (done()) return;
  assert.fail(`${message}: undo went ${JSON.stringify(seen)}, never ${JSON.stringify(want)}`);
}

test('writing in the Live view and the Raw text in WebKitGTK', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorEditorUIController", { timeout: 15000 });
  await app.xdotool('windowactivate', '--sync', '%w');

  await t.test('after Ctrl+Z the next key lands where the undone typing began', async () => {
    await setNote(app, 'Alpha para.\n\nBeta para.', 'preview');
    const at = await app.eval(`const b = document.querySelector('#preview-content > p').getBoundingClientRect();
      return [b.left + 300, b.top + b.height / 2]`);
    await clickAt(app, at[0], at[1]);
    await type(app, ' one');
    await noteIs(app, 'Alpha para. one\n\nBeta para.', 'typed');
    // A pause ends the typing step; undo then takes the word back (a
    // loaded machine may have split it into more steps).
    await pause(1000);
    await undoUntil(app, 'Alpha para.\n\nBeta para.', 'undone', 'Alpha para.');
    await type(app, '#');
    await noteIs(app, 'Alpha para.#\n\nBeta para.', 'the key after the undo');
  });

  await t.test('undo takes back one word at a time, in the Live view and the Raw text', async () => {
    for (const mode of ['preview', 'edit']) {
      await setNote(app, 'Start.', mode);
      await app.eval(`const el = document.getElementById(arguments[0]); el.focus(); return true`, mode === 'edit' ? 'note-textarea' : 'preview-content');
      await key(app, 'ctrl+End');
      await type(app, ' one two three four');
      await noteIs(app, 'Start. one two three four', mode + ' typed');
      await pause(1000);
      // Each word's end is a step's end: undo comes to each of these (a
      // loaded machine may split a word's typing into more steps).
      for (const want of ['Start. one two three', 'Start. one two']) await undoUntil(app, want, mode + ' undo');
    }
  });

  await t.test('each undo of a bold run typed with its markers shows the drawing of the text undone to', async () => {
    await setNote(app, 'Start.', 'preview');
    await app.eval("document.getElementById('preview-content').focus(); return true");
    await key(app, 'ctrl+End');
    await type(app, ' a **bold** z');
    await noteIs(app, 'Start. a **bold** z', 'typed');
    await pause(1000);
    // After every Ctrl+Z the Markdown spells a bold run exactly where the view draws one.
    const look = `const text = (() => { ${NOTE_TEXT} })();
      return [text, !!document.querySelector('#preview-content strong'), document.getElementById('preview-content').innerHTML];`;
    let last = await app.eval(look);
    const seen = [];
    for (let i = 0; i < 6 && last[0].trimEnd() !== 'Start.'; i++) {
      await key(app, 'ctrl+z');
      const before = last;
      last = await waitUntil(async () => {
        const now = await app.eval(look);
        return now[0] !== before[0] || now[2] !== before[2] ? now : null;
      }, { timeout: 3000, message: 'a change after Ctrl+Z' }).catch(() => before);
      seen.push(last[0]);
      assert.equal(last[1], last[0].includes('**bold**'), `undo to ${JSON.stringify(last[0])}: the view ${last[1] ? 'draws' : 'has no'} bold`);
    }
    assert.equal(last[0].trimEnd(), 'Start.', `undo went ${JSON.stringify(seen)}`);
  });

  await t.test('a click below a table at the note\'s end, then typing: the text goes below it', async () => {
    const table = '| a | b |\n| --- | --- |\n| 1 | 2 |';
    for (const note of [table, '# Plan\n\n' + table]) {
      await setNote(app, note, 'preview');
      const at = await app.eval(`const b = document.querySelector('#preview-content .md-table-wrapper').getBoundingClientRect();
        return [b.left + 20, b.bottom + 40]`);
      await clickAt(app, at[0], at[1]);
      await type(app, 'xyz');
      await noteIs(app, note + '\n\nxyz', note);
    }
  });

  await t.test('after a language is chosen the keys typed go on in the code', async () => {
    await setNote(app, 'Intro\n\n```js\nx = 1\n```', 'preview');
    await clickOn(app, '#preview-content pre code');
    await key(app, 'End');
    await clickOn(app, '#preview-content .md-code-lang-btn');
    await app.waitFor("return document.activeElement && document.activeElement.matches('.md-code-lang-search')");
    await clickOn(app, '.md-code-lang-item[data-lang="python"]');
    await type(app, 'z');
    await noteIs(app, 'Intro\n\n```python\nx = 1z\n```', 'typed after the choice');
  });

  await t.test('after the link popover\'s Edit and Remove the keys typed go on after the link', async () => {
    await setNote(app, 'go [Site](https://example.org/) now', 'preview');
    await clickOn(app, '#preview-content a.md-link');
    await app.waitFor("return !document.getElementById('link-action-popover').classList.contains('hidden')");
    await clickOn(app, '#btn-link-edit');
    await app.waitFor('return document.activeElement && document.activeElement.id === "input-link-url"');
    await key(app, 'ctrl+a');
    await type(app, 'example.com');
    await key(app, 'Return');
    await app.waitFor('return document.getElementById("modal-custom-link").classList.contains("hidden")');
    await type(app, 'X');
    await noteIs(app, 'go [Site](https://example.com)X now', 'typed after Edit');

    await setNote(app, 'go [Site](https://example.org/) now', 'preview');
    await clickOn(app, '#preview-content a.md-link');
    await app.waitFor("return !document.getElementById('link-action-popover').classList.contains('hidden')");
    await clickOn(app, '#btn-link-unlink');
    await noteIs(app, 'go Site now', 'removed');
    await type(app, 'X');
    await noteIs(app, 'go SiteX now', 'typed after Remove');
  });

  await t.test('a bar typed into a table cell shows as a bar once the view is rendered again', async () => {
    await setNote(app, '| a | b |\n| --- | --- |\n| 1 | 2 |', 'preview');
    await clickOn(app, '#preview-content tbody td');
    await key(app, 'End');
    await type(app, ' | 3');
    await noteIs(app, '| a | b |\n| --- | --- |\n| 1 \\| 3 | 2 |', 'the Markdown escapes the bar');
    await app.eval("document.getElementById('btn-mode-edit').click(); document.getElementById('btn-mode-preview').click(); return true");
    await app.waitFor("return !!document.querySelector('#preview-content tbody td')");
    assert.equal(await app.eval("return document.querySelector('#preview-content tbody td').textContent"), '1 | 3');
  });

  await t.test('"> [!TIP] " typed at a line\'s start is a callout at once', async () => {
    await setNote(app, 'Intro', 'preview');
    await app.eval("document.getElementById('preview-content').focus(); return true");
    await key(app, 'ctrl+End');
    await key(app, 'Return');
    await key(app, 'Return');
    await type(app, '> [!TIP] Remember');
    await app.waitFor("return !!document.querySelector('#preview-content .md-callout-tip')", { timeout: 5000 });
    assert.equal(await app.eval("return document.querySelectorAll('#preview-content blockquote').length"), 0);
    await noteIs(app, 'Intro\n\n> [!TIP]\n> Remember', 'the callout, its body typed');
  });

  // Where the caret line stands in what the user sees of the pane: inside
  // the window, above the status bar. Raw: the line's top from the pitch
  // the lines are laid out at (they never wrap; WebKitGTK rounds it to
  // whole pixels); Live: the caret's middle.
  const place = (mode) => app.eval(`
    const raw = arguments[0];
    const el = document.getElementById(raw ? 'note-textarea' : 'preview-content');
    const pane = document.getElementById(raw ? 'edit-pane' : 'preview-pane').getBoundingClientRect();
    const status = document.querySelector('.editor-statusbar').getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const top = Math.max(box.top, pane.top, 0);
    const bottom = Math.min(box.bottom, pane.bottom, status.top, innerHeight);
    let mark;
    if (raw) {
      const cs = getComputedStyle(el);
      const lines = el.value.split('\\n').length;
      const pitch = (el.scrollHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom)) / lines;
      const index = el.value.slice(0, el.selectionStart).split('\\n').length - 1;
      mark = box.top + parseFloat(cs.paddingTop) + index * pitch - el.scrollTop;
    } else {
      const r = getSelection().getRangeAt(0).getClientRects()[0];
      mark = (r.top + r.bottom) / 2;
    }
    return { at: (mark - top) / (bottom - top), boxBottom: box.bottom, statusTop: status.top };`, mode === 'edit');

  const LINES = Array.from({ length: 150 }, (_, i) => 'Line ' + (i + 1) + ' of the long note').join('\n');
  for (const [width, height] of [[1280, 800], [700, 600]]) {
    await t.test(`typewriter mode at ${width}x${height}: typing at the end of a 150-line note keeps the caret line at 42 %`, async () => {
      await app.resize(width, height);
      await app.waitFor(`return Math.abs(outerWidth - ${width}) <= 2 || Math.abs(innerWidth - ${width}) <= 20`, { timeout: 5000 }).catch(() => {});
      if (!(await app.eval("return document.getElementById('note-textarea').classList.contains('typewriter-mode')"))) {
        await app.eval("document.getElementById('btn-toggle-typewriter').click(); return true");
      }
      for (const mode of ['edit', 'preview']) {
        await setNote(app, mode === 'edit' ? LINES : LINES.replace(/\n/g, '\n\n'), mode);
        await app.eval(`const el = document.getElementById(arguments[0]); el.focus(); return true`, mode === 'edit' ? 'note-textarea' : 'preview-content');
        await key(app, 'ctrl+End');
        await type(app, ' typed');
        await noteIs(app, (mode === 'edit' ? LINES : LINES.replace(/\n/g, '\n\n')) + ' typed', mode);
        await pause(300);
        const p = await place(mode);
        t.diagnostic(`${mode === 'edit' ? 'Raw' : 'Live'} ${width}x${height}: caret line at ${(p.at * 100).toFixed(1)} % (box bottom ${Math.round(p.boxBottom)}, status bar top ${Math.round(p.statusTop)})`);
        assert.ok(Math.abs(p.at - 0.42) <= 0.02, `${mode} ${width}x${height} ${JSON.stringify(p)}`);
        assert.ok(p.boxBottom <= p.statusTop + 1, `${mode}: the box keeps above the status bar ${JSON.stringify(p)}`);
      }
    });
  }
});
