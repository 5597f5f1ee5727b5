'use strict';
// Pastes into the Live view outside code blocks, one row per case: the
// pasted text lands where the caret was, and the caret ends after it.
const fs = require('node:fs');
const path = require('node:path');
const { rowGroups, DEFAULT } = require('../helpers/live-harness');
const PASTED = require('../fixtures/clipboard/expected');

const group = rowGroups(module);
const { p, calloutIn, callout, quote } = require('../helpers/live-fixtures');

const T = true;
const F = false;
const html = (markup, text) => ({ paste: { 'text/html': markup, 'text/plain': text } });
const text = (t) => ({ paste: { 'text/plain': t } });

// name | before | keys | after | raw right after | taken | undo restores | opts
group('web markup pasted into a paragraph', [
  ['the caret goes after a pasted bold run: typing after it is plain', p('a ‸b'), 'Paste «z»',
    p('a Hello <strong>world</strong>{zw}z‸b'), 'a Hello **world**b', F, F, html('<p>Hello <b>world</b></p>', 'Hello world')],
  ['the caret goes after a pasted link', p('a ‸'), 'Paste «z»', p('a <a class="md-link" href="https://x.org"><span class="md-link-text">site</span></a>{zw}z‸'),
    'a [site](https://x.org)', F, F, html('<a href="https://x.org">site</a>', 'site')],
  ['plain prose goes in as typed text', p('a ‸b'), 'Paste', p('a one two‸b'), 'a one twob', T, T, text('one two')],
]);

// A sentence copied from a page, whole or from inside its paragraph, as the
// clipboard holds it; pasted where no block stands yet (an empty note) it
// stays one paragraph.
const SENTENCE = '<meta charset="utf-8"><p>Read <a href="https://example.org/guide">the guide</a> and ' +
  '<a href="https://example.org/faq">the FAQ</a> first.</p>';
const SENTENCE_MD = 'Read [the guide](https://example.org/guide) and [the FAQ](https://example.org/faq) first.';
const FRAGMENT = '<span>see </span><a href="https://example.org/guide">the guide</a><span> now</span>';
group('a sentence with links pasted where no paragraph is', [
  ['into an empty note: one paragraph', '‸', 'Paste', DEFAULT, SENTENCE_MD, T, T, html(SENTENCE, 'Read the guide and the FAQ first.')],
  ['one link, without meta, into an empty note', '‸', 'Paste', DEFAULT, 'Read [the guide](https://example.org/guide) first.', T, T,
    html('<p>Read <a href="https://example.org/guide">the guide</a> first.</p>', 'Read the guide first.')],
  ['an inline fragment into an empty note', '‸', 'Paste', DEFAULT, 'see [the guide](https://example.org/guide) now', T, T,
    html(FRAGMENT, 'see the guide now')],
  ['into an empty paragraph', p('‸<br>'), 'Paste', DEFAULT, SENTENCE_MD, T, T, html(SENTENCE, 'Read the guide and the FAQ first.')],
  ['into an empty list item: the item\'s text', '<ul class="md-list"><li class="md-li">‸<br></li></ul>', 'Paste', DEFAULT,
    '- ' + SENTENCE_MD, T, T, html(SENTENCE, 'Read the guide and the FAQ first.')],
]);

// Link addresses of a copy: kept as the copy wrote them, or resolved
// against the page it came from when the clipboard names it.
const LINKS = 'See <a href="/docs/api#create">the API</a>, <a href="intro.html">the intro</a> and <a href="#setup">setup</a>.';
const LINKS_TEXT = 'See the API, the intro and setup.';
group('link addresses of a paste', [
  ['a word processor\'s mailto link stays a link', p('‸<br>'), 'Paste', DEFAULT, 'Mail [help@example.org](mailto:help@example.org).', T, T,
    html('Mail <a href="mailto:help@example.org">help@example.org</a>.', 'Mail help@example.org.')],
  ['relative links and anchors as written, without a source', p('‸<br>'), 'Paste', DEFAULT,
    'See [the API](/docs/api#create), [the intro](intro.html) and [setup](#setup).', T, T, html(LINKS, LINKS_TEXT)],
  ['resolved against the page the copy names', p('‸<br>'), 'Paste', DEFAULT,
    'See [the API](https://docs.example.org/docs/api#create), [the intro](https://docs.example.org/guide/intro.html) and ' +
    '[setup](https://docs.example.org/guide/start#setup).', T, T, html('<base href="https://docs.example.org/guide/start">' + LINKS, LINKS_TEXT)],
  ['a heading\'s own anchor stays out, even with a source', p('‸<br>'), 'Paste', DEFAULT, '## Setup', T, T,
    html('<base href="https://docs.example.org/guide/"><h2>Setup <a href="#setup">#</a></h2>', 'Setup #')],
]);

// A browser's copy of a documentation page, an online and a desktop word
// processor's: their markup and their plain text, as the clipboard holds them.
const SAMPLES = path.join(__dirname, '../fixtures/clipboard');
const copied = (file) => html(fs.readFileSync(path.join(SAMPLES, file), 'utf8'),
  fs.readFileSync(path.join(SAMPLES, file.replace(/\.html$/, '.txt')), 'utf8'));
group('pages and documents pasted after a paragraph', Object.entries(PASTED).map(([file, md]) =>
  [`${file}: every block of it, as Markdown`, p('Notes‸'), 'Paste', DEFAULT, 'Notes\n\n' + md, T, T,
    Object.assign(copied(file), { remoteImages: true })]));

group('Markdown source copied with markup of lines and spans', [
  ['an editor\'s copy of Markdown source renders its plain text', p('Notes‸'), 'Paste', DEFAULT, 'Notes\n\n- one\n- two', T, T,
    html('<div style="white-space: pre;"><div><span style="color: #569cd6;">- one</span></div><div><span>- two</span></div></div>', '- one\n- two')],
]);

group('Markdown pasted into callouts and quotes', [
  ['lines pasted at the end of a callout body go into the body', calloutIn('T', p('b‸')), 'Paste',
    callout('T', p('b') + p('- x') + p('- y‸')), '> [!NOTE] T\n> b\n> - x\n> - y', T, T, text('- x\n- y')],
  ['lines pasted mid-paragraph split the body paragraph around them', calloutIn('T', p('b‸c') + p('d')), 'Paste',
    callout('T', p('b') + p('- x') + p('<strong>y</strong>{zw}‸') + p('c') + p('d')), '> [!NOTE] T\n> b\n> - x\n> **y**\n> c\n> d', T, T, Object.assign(text('- x\n\n**y**'), { drops: ['bc'] })],
  ['lines pasted into an empty body replace its empty paragraph', calloutIn('', p('‸<br>')), 'Paste',
    callout('', p('# x') + p('> y‸')), '> [!NOTE]\n> # x\n> > y', T, T, text('# x\n> y')],
  ['a list pasted into a quote splits the quote around it', quote(p('a‸b')), 'Paste', quote(p('a')) +
    '<ul class="md-list"><li class="md-li">x‸</li></ul>' + quote(p('b')), '> a\n\n- x\n\n> b', T, T, Object.assign(text('- x'), { drops: ['ab'] })],
]);
