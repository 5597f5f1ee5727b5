'use strict';
// Random clipboard contents pasted into the Live view in Chromium: web
// fragments with scripts, styles, frames, handlers, javascript: addresses,
// svg, math, nested tables and unclosed tags, with random plain text beside
// them. Nothing runs (a tripwire counts every handler), nothing throws, the
// view holds only the renderer's own markup, its Markdown reads back the
// same after a render, and the note's text around the caret is kept.
// Seeded: see tests/helpers/fuzz.js for replaying a run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');
const { pageSession } = require('../helpers/page-session');
const { unsafeParts } = require('../helpers/markdown-dom');
const { fuzzRun } = require('../helpers/fuzz');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const T0 = Date.UTC(2026, 0, 1);
const NOTE = { id: 'note_a', title: 'Alpha', folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null,
  pinned: false, createdAt: T0, updatedAt: T0, tags: [], content: 'start' };
const NOTES_LIST = {
  '/shared/notes-controller.js': fs.readFileSync(path.join(__dirname, '../fixtures/fake-notes-controller.js'), 'utf8'),
};
const BEFORE = 'First paragraph stays.';
const AFTER = 'Last paragraph stays.';

function makeClipboard(f) {
  const { int, pick, chance, text } = f;
  const trip = () => pick(['alert(1)', 'top.__ran++', 'parent.alert(2)', 'window.__ran=9']);
  const attr = () => pick([
    () => ` onclick="${trip()}"`, () => ` onerror="${trip()}"`, () => ` onload="${trip()}"`, () => ` onmouseover=${trip()}`,
    () => ` onfocus="${trip()}" autofocus`, () => ' href="javascript:' + trip() + '"', () => ' href=" jav&#x09;ascript:' + trip() + '"',
    () => ' src="data:text/html,<script>' + trip() + '</script>"', () => ' style="background:url(javascript:' + trip() + ')"',
    () => ' class="md-task-item md-code-copy-btn"', () => ' contenteditable="true"', () => ' data-x="' + text(5) + '"',
    () => ' id="preview-content"', () => ' href="https://example.com/' + text(5).replace(/"/g, '') + '"',
  ])();
  const words = () => text(12).replace(/[<>]/g, '');
  const element = (depth) => {
    const inner = () => (depth > 0 ? Array.from({ length: int(3) }, () => element(depth - 1)).join('') : words());
    return pick([
      () => `<script>${trip()}</script>`,
      () => `<style>*{background:url(javascript:${trip()})}</style>`,
      () => `<iframe src="javascript:${trip()}"${attr()}></iframe>`,
      () => `<iframe srcdoc="<script>${trip()}</script>"></iframe>`,
      () => `<img src=x${attr()} onerror="${trip()}">`,
      () => `<svg${attr()}><script>${trip()}</script><a xlink:href="javascript:${trip()}"><text>${words()}</text></a></svg>`,
      () => `<svg><foreignObject><img src=x onerror="${trip()}"></foreignObject></svg>`,
      () => `<math><mtext><table><mglyph><style><img src=x onerror="${trip()}">`,
      () => `<math href="javascript:${trip()}">${words()}</math>`,
      () => `<table><tr><td>${inner()}<table><tr><td>${inner()}</td></tr></table></td><td${attr()}>${words()}</td></tr></table>`,
      () => `<a${attr()}>${inner()}</a>`,
      () => `<b${attr()}>${inner()}`,
      () => `<${pick(['p', 'div', 'li', 'ul', 'ol', 'blockquote', 'h2', 'pre', 'code', 'span', 'i', 'em'])}${attr()}>${inner()}`
        + (chance(0.7) ? '</' + pick(['p', 'div', 'li', 'span', 'b']) + '>' : ''),
      () => `<object data="javascript:${trip()}"></object><embed src="javascript:${trip()}">`,
      () => `<form><button formaction="javascript:${trip()}">${words()}</button></form>`,
      () => `<details open ontoggle="${trip()}"><summary>${words()}</summary>${inner()}</details>`,
      () => `<noscript><p title="</noscript><img src=x onerror=${trip()}>"></noscript>`,
      () => `<template><img src=x onerror="${trip()}"></template>`,
      () => `<textarea>${words()}</textarea><input value="${words()}"${attr()}>`,
      () => '<!--' + words() + '--><![CDATA[' + words() + ']]>',
      () => `<meta http-equiv="refresh" content="0;url=javascript:${trip()}"><link rel=import href="x">`,
      () => pick(['**', '`', '[[', '||', '==', '# ', '- [ ] ', '> [!NOTE] ', '|a|b|\n|-|-|']) + words(),
      () => words(),
    ])();
  };
  const markdownish = () => Array.from({ length: 1 + int(4) }, () => pick(['', '# ', '- ', '1. ', '> ', '- [x] ', '```\n', '| a |\n']) + text(20)).join('\n');
  return () => {
    const data = {};
    if (chance(0.85)) data['text/html'] = Array.from({ length: 1 + int(4) }, () => element(2)).join(chance(0.5) ? '' : '\n');
    if (chance(0.8)) data['text/plain'] = chance(0.4) ? markdownish() : text(40);
    return data;
  };
}

test('random clipboard contents pasted into the Live view: nothing runs, only the renderer\'s markup stays', async (t) => {
  const f = fuzzRun(t, 40);
  const nextClipboard = makeClipboard(f);
  const { page, errors } = await session.open({ realStorage: true, notes: [NOTE], settings: { editorMode: 'preview' }, routes: NOTES_LIST });
  await page.waitForFunction(() => document.querySelector('#preview-content > *'));
  await page.evaluate(() => {
    window.__ran = 0;
    window.alert = () => { window.__ran += 1; };
    window.QorMarkdown.faviconServiceBase = '';
  });
  const { document } = new JSDOM('').window;
  let blankLinesOnly = 0;
  for (let n = 0; n < f.cases; n += 1) {
    const data = nextClipboard();
    const label = `case ${n} (seed ${f.seed}): ${JSON.stringify(data).slice(0, 400)}`;
    const raw = await page.evaluate(({ before, after, data }) => {
      const live = document.getElementById('preview-content');
      const md = before + '\n\nmiddle\n\n' + after;
      live.innerHTML = window.QorMarkdown.render(md);
      document.getElementById('note-textarea').value = md;
      live.focus();
      const middle = live.children[1].firstChild;
      const r = document.createRange();
      r.setStart(middle, middle.length);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
      const dt = new DataTransfer();
      for (const [type, value] of Object.entries(data)) dt.setData(type, value);
      live.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      return document.getElementById('note-textarea').value;
    }, { before: BEFORE, after: AFTER, data });
    // The test's own parser fails on lone surrogates, which are no markup.
    const html = (await page.innerHTML('#preview-content')).toWellFormed();
    // Renumbering writes the items' numbers, which the renderer leaves out.
    assert.deepEqual(unsafeParts(document, html).filter((u) => u !== 'attribute value on li'), [], label + '\n' + html);
    await page.waitForFunction(() => [...document.querySelectorAll('#preview-content img')].every((i) => i.complete));
    assert.equal(await page.evaluate(() => window.__ran), 0, label + ': a pasted handler ran');
    assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), [], label);
    assert.ok(raw.startsWith(BEFORE + '\n\nmiddle'), label + ': the text before the caret is kept\n' + raw);
    assert.ok(raw.trimEnd().endsWith(AFTER), label + ': the text after the caret is kept\n' + raw);
    const again = await page.evaluate((md) => {
      const box = document.createElement('div');
      box.innerHTML = window.QorMarkdown.render(md);
      return window.QorMarkdown.htmlToMarkdown(box);
    }, raw);
    // Adjacent lists of two kinds (a checklist, then "- [x]" with no text)
    // read back with a blank line between them: that much is counted, not failed.
    const lines = (md) => md.split('\n').filter((l) => l.trim() !== '');
    assert.deepEqual(lines(again), lines(raw), label + ': the pasted note reads back the same after a render');
    if (again.trim() !== raw.trim()) blankLinesOnly += 1;
  }
  t.diagnostic(blankLinesOnly + ' pastes read back with other blank lines only');
});

// Clipboards the fuzz found: clipboard | the Raw text after the paste at the end of "middle".
const FOUND = [
  ['a NUL in pasted text is dropped, as the view drops it', { 'text/plain': 'one\u0000two' }, 'middleonetwo'],
  ['a NUL in pasted markup is dropped too', { 'text/html': '<b>one\u0000two</b>', 'text/plain': 'x' }, 'middle**onetwo**'],
];

test('rows the fuzz found: the Raw text holds what the Live view shows after a paste', async () => {
  const { page } = await session.open({ realStorage: true, notes: [NOTE], settings: { editorMode: 'preview' }, routes: NOTES_LIST });
  await page.waitForFunction(() => document.querySelector('#preview-content > *'));
  for (const [why, data, middle] of FOUND) {
    const raw = await page.evaluate(({ data }) => {
      const live = document.getElementById('preview-content');
      live.innerHTML = window.QorMarkdown.render('middle');
      live.focus();
      const text = live.children[0].firstChild;
      getSelection().collapse(text, text.length);
      const dt = new DataTransfer();
      for (const [type, value] of Object.entries(data)) dt.setData(type, value);
      live.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      return document.getElementById('note-textarea').value;
    }, { data });
    assert.equal(raw.trim(), middle, why);
  }
});
