'use strict';
// Inline atoms, styled runs, spoilers and inline shortcuts in the Live view,
// one row per case.
const test = require('node:test');
const assert = require('node:assert/strict');
const { DEFAULT, rowGroups, startLiveHarness } = require('../helpers/live-harness');
const { p, np, preIn } = require('../helpers/live-fixtures');

const group = rowGroups(module);
const T = true;
const F = false;

// Atoms as the renderer writes them (in) and as the harness prints them (out).
const ATOMS = [
  ['tag pill', '<span class="md-tag-pill" data-tag="tag" contenteditable="false">#tag</span>', '<span class="md-tag-pill">#tag</span>', ['tag']],
  ['keycap', '<kbd class="md-kbd" contenteditable="false">Esc</kbd>', '<kbd class="md-kbd">Esc</kbd>', ['esc']],
  ['keycap group', '<span class="md-kbd-group" contenteditable="false"><kbd class="md-kbd" contenteditable="false">Ctrl</kbd> + <kbd class="md-kbd" contenteditable="false">K</kbd></span>',
    '<span class="md-kbd-group"><kbd class="md-kbd">Ctrl</kbd> + <kbd class="md-kbd">K</kbd></span>', ['ctrl', 'k']],
  ['priority badge', '<span class="md-priority-badge priority-high" data-priority="high" contenteditable="false">HIGH</span>',
    '<span class="md-priority-badge priority-high">HIGH</span>', ['high']],
  ['wiki link', '<a class="md-wikilink" data-target="Plan" href="#note:Plan" contenteditable="false" title="Open note: Plan"><span class="md-wikilink-title">Plan</span></a>',
    '<a class="md-wikilink" href="#note:Plan"><span class="md-wikilink-title">Plan</span></a>', ['plan']],
  ['link', '<a class="md-link" href="https://x.org" target="_blank" rel="noopener noreferrer" contenteditable="false"><span class="md-link-text">site</span></a>',
    '<a class="md-link" href="https://x.org"><span class="md-link-text">site</span></a>', ['site', 'https', 'x', 'org']],
  ['hidden spoiler', '<span class="md-spoiler" title="Click or hover to reveal" contenteditable="false">secret</span>',
    '<span class="md-spoiler">secret</span>', ['secret']],
];

// name | before | keys | after | raw right after | taken | undo restores | opts
group('the caret beside an atom', ATOMS.flatMap(([kind, atom, out, drops]) => [
  [`${kind}: Backspace behind its fence removes it whole`, p(`a {zw}${atom}{zw}‸ b`), 'Backspace', p('a {zw}{zw}‸ b'), null, T, T, { drops }],
  [`${kind}: Delete before its fence removes it whole`, p(`a ‸{zw}${atom}{zw} b`), 'Delete', p('a ‸{zw}{zw} b'), null, T, T, { drops }],
  [`${kind}: ArrowRight before it with nothing after lands in a new fence`, p(`a {zw}‸${atom}`), 'ArrowRight', p(`a {zw}${out}‸{zw}`), null, T, F],
  [`${kind}: ArrowLeft after it with nothing before lands in a new fence`, p(`${atom}{zw}‸ b`), 'ArrowLeft', p(`{zw}‸${out}{zw} b`), null, T, F],
]).concat([
  ['tag pill: Backspace from the start of the text after it', p(`a ${ATOMS[0][1]}‸{zw} b`), 'Backspace', p('a ‸{zw} b'), null, T, T, { drops: ['tag'] }],
  ['tag pill: Backspace from between the elements', p(`a ${ATOMS[0][1]}<!--‸-->{zw} b`), 'Backspace', p('a ‸{zw} b'), null, T, T, { drops: ['tag'] }],
  ['a fence without an atom is left to the web view', p('a {zw}‸ b'), 'ArrowLeft', DEFAULT, null, F, F],
]));

const wiki = ATOMS[4][1];
const link = ATOMS[5][1];
group('links, tags and wiki links across whitespace and in selections', [
  ['Backspace after "link␠" removes the link, not the space', p(`see ${link} ‸more`), 'Backspace', p('see ‸ more'), 'see  more', T, T, { drops: ['site', 'https', 'x', 'org'] }],
  ['Delete before "␠tag" removes the tag', p(`a‸ {zw}${ATOMS[0][1]}{zw} b`), 'Delete', p('a {zw}‸{zw} b'), 'a  b', T, T, { drops: ['tag'] }],
  ['a wiki link alone in its paragraph leaves it empty', p(`{zw}${wiki}{zw} ‸`), 'Backspace', p('‸<br>'), '', T, T, { drops: ['plan'] }],
  ['a selection spanning a wiki link goes in one undo step', p(`⟦one {zw}${wiki}{zw} two⟧ three`), 'Delete', p('‸ three'), 'three', T, T, { drops: ['one', 'two', 'plan'] }],
  ['Backspace after plain text before a link is the web view\'s', p(`see ${link} mo‸re`), 'Backspace', DEFAULT, null, F, F, { drops: ['more'] }],
]);

const mark = (x) => `<mark class="md-mark md-mark-yellow" data-color="yellow">${x}</mark>`;
group('leaving styled runs', [
  ['ArrowRight at the end of bold at the paragraph end: typing after it is plain', p('x <strong>bold‸</strong>'), 'ArrowRight «y»', p('x <strong>bold</strong>{zw}y‸'), null, F, F],
  ['ArrowRight at the end of italic before text stops before it', p('<em>it‸</em>{zw}more'), 'ArrowRight', p('<em>it</em>{zw}‸more'), null, T, F],
  ['Backspace in an emptied run removes the run', p('a<strong>{zw}‸</strong>b'), 'Backspace', p('a‸b'), null, T, F],
  ['an emptied run made inside another run goes with the space put after it', p('a <strong>b<code class="md-inline-code">‸</code>{nb}</strong> c'), 'Backspace', p('a <strong>b‸</strong> c'), null, T, F],
  ['a second space at the end of a highlight ends it', p(`x ${mark('hi ‸')}`), 'Space', p(`x ${mark('hi')}{nb}‸`), 'x ==hi==', T, T],
  ['a second space in a run of spaces only leaves one space', p(`x${mark(' ‸')}`), 'Space', p('x{nb}‸'), 'x', T, T],
  ['a first space at the end of a highlight stays in it', p(`x ${mark('hi‸')}`), 'Space', DEFAULT, null, F, F],
  ['ArrowRight at the end of strikethrough before text stops before the first character', p('<del class="md-del">gone‸</del>after'), 'ArrowRight', p('<del class="md-del">gone</del>{zw}‸after'), null, T, F],
  // A caret at the very start of the text after a run types into the run.
  ['ArrowRight at the end of bold before text: typing after it is plain', p('a <strong>bold‸</strong>b'), 'ArrowRight «z»', p('a <strong>bold</strong>{zw}z‸b'), null, F, F],
  ['ArrowRight at the end of strikethrough before text: typing after it is plain', p('a <del class="md-del">gone‸</del>b'), 'ArrowRight «z»', p('a <del class="md-del">gone</del>{zw}z‸b'), null, F, F],
  ['ArrowRight at the end of inline code before an element: typing after it is plain', p('a <code class="md-inline-code">x‸</code><em>b</em>'), 'ArrowRight «z»', p('a <code class="md-inline-code">x</code>{zw}z‸<em>b</em>'), null, F, F],
  ['ArrowRight at the end of ink with a trailing space moves the space out', p('<span class="md-color md-color-red" data-color="red">ink ‸</span>'), 'ArrowRight', p('<span class="md-color md-color-red" data-color="red">ink</span>{nb}‸'), null, T, F],
  ['ArrowLeft at the start of superscript goes before it', p('x<sup class="md-sup">‸2</sup>'), 'ArrowLeft', p('x‸<sup class="md-sup">2</sup>'), null, T, F],
  ['Escape at the end of subscript at the paragraph end continues after a space', p('H<sub class="md-sub">2‸</sub>'), 'Escape', p('H<sub class="md-sub">2</sub>{nb}‸'), null, T, F],
  ['runs in code blocks are code', preIn('', '<del>x‸</del>'), 'ArrowRight', DEFAULT, null, F, F, { roundTrip: false }],
]);

const revealed = (x) => `<span class="md-spoiler revealed" title="Click or hover to reveal" contenteditable="true">${x}</span>`;
const spoilerOut = (x, open) => `<span class="md-spoiler${open ? ' revealed' : ''}">${x}</span>`;
group('spoilers', [
  ['Backspace after its one character empties it and keeps it revealed', p(`a {zw}${revealed('x‸')}{zw} b`), 'Backspace', p(`a {zw}${spoilerOut('‸{zw}', T)}{zw} b`), 'a  b', T, T, { drops: ['x'] }],
  ['a second Backspace removes the emptied spoiler', p(`a {zw}${revealed('x‸')}{zw} b`), 'Backspace Backspace', p('a {zw}‸{zw} b'), 'a  b', T, F, { drops: ['x'] }],
  ['a character typed over its whole selected text replaces it', p(`a {zw}${revealed('⟦secret⟧')}{zw} b`), '«z»', p(`a {zw}${spoilerOut('z‸', T)}{zw} b`), 'a ||z|| b', T, T, { drops: ['secret'] }],
  ['Backspace over its whole selected text empties it', p(`a {zw}${revealed('⟦secret⟧')}{zw} b`), 'Backspace', p(`a {zw}${spoilerOut('‸{zw}', T)}{zw} b`), 'a  b', T, T, { drops: ['secret'] }],
  ['Escape hides it and puts the caret after it', p(`a {zw}${revealed('se‸cret')}{zw} b`), 'Escape', p(`a {zw}${spoilerOut('secret')}{zw}‸ b`), 'a ||secret|| b', T, F],
  ['Escape in an empty spoiler removes it', p(`a {zw}${revealed('‸{zw}')}{zw} b`), 'Escape', p('a {zw}{zw}‸ b'), 'a  b', T, T],
  ['ArrowLeft at its start goes before it', p(`a {zw}${revealed('‸secret')}{zw} b`), 'ArrowLeft', p(`a {zw}‸${spoilerOut('secret', T)}{zw} b`), null, T, F],
  ['Delete at its end goes after it', p(`a {zw}${revealed('secret‸')}{zw} b`), 'Delete', p(`a {zw}${spoilerOut('secret', T)}‸{zw} b`), null, T, F],
  ['Delete in an empty spoiler removes it', p(`a {zw}${revealed('‸{zw}')}{zw} b`), 'Delete', p('a {zw}‸{zw} b'), 'a  b', T, T],
  ['Delete before its one character empties it', p(`a {zw}${revealed('‸x')}{zw} b`), 'Delete', p(`a {zw}${spoilerOut('‸{zw}', T)}{zw} b`), 'a  b', T, T, { drops: ['x'] }],
  ['Ctrl+X over its whole text empties it', p(`a {zw}${revealed('⟦secret⟧')}{zw} b`), 'Control+x', p(`a {zw}${spoilerOut('‸{zw}', T)}{zw} b`), 'a  b', T, T, { drops: ['secret'] }],
]);

const strong = (x) => `<strong>${x}</strong>`;
const wikiOut = (href, title) => `<a class="md-wikilink" href="#note:${href}"><svg><span class="md-wikilink-title">${title}</span></a>`;
const kbd = (k) => `<kbd class="md-kbd">${k}</kbd>`;
const SHORTCUT_ROWS = [
  ['**word** and a space: bold, a no-break space, the caret after it', np, '«**word** »', p(`${strong('word')}{nb}‸`), null, F, F],
  ['**word** and ".": the full stop follows, typing after it is plain', np, '«**word**. more»', p(`${strong('word')}. more‸`), null, F, F],
  ['*word* and a space: italic', np, '«a *word* »', p('a <em>word</em>{nb}‸'), null, F, F],
  ['_word_ and a space: italic', np, '«_word_ »', p('<em>word</em>{nb}‸'), null, F, F],
  ['an asterisk-wrapped digit between digits stays text', np, '«1*2*3 »', p('1*2*3{nb}‸'), null, F, F],
  ['an asterisk-wrapped digit between spaces is italic', np, '«1 *2* »', p('1 <em>2</em>{nb}‸'), null, F, F],
  ['++word++: underline', np, '«++under++ »', p('<u class="md-u">under</u>{nb}‸'), null, F, F],
  ['C++ and C++ stays text', np, '«C++ and C++ »', p('C++ and C++{nb}‸'), null, F, F],
  ['~~word~~: strikethrough, never a subscript', np, '«~~gone~~ »', p('<del class="md-del">gone</del>{nb}‸'), null, F, F],
  ['H~2~ and a space: the digit as a subscript', np, '«H~2~ »', p('H<sub class="md-sub">2</sub>{nb}‸'), null, F, F],
  ['x^2^ and ",": superscript and the comma', np, '«x^2^, »', p('x<sup class="md-sup">2</sup>,{nb}‸'), null, F, F],
  ['`code` and a space: inline code', np, '«`code` »', p('<code class="md-inline-code">code</code>{nb}‸'), null, F, F],
  ['==word== converts on its last "=", a zero-width space after it', np, '«==hi==»', p(`${mark('hi')}{zw}‸`), null, F, F],
  ['==green:word==: a green highlight', np, '«==green:go==»', p('<mark class="md-mark md-mark-green" data-color="green">go</mark>{zw}‸'), null, F, F],
  ['==red:word== stays a yellow highlight holding "red:"', np, '«==red:x==»', p(`${mark('red:x')}{zw}‸`), null, F, F],
  ['@@word@@: red ink', np, '«@@ink@@»', p('<span class="md-color md-color-red" data-color="red">ink</span>{zw}‸'), null, F, F],
  ['@@muted:word@@: gray ink', np, '«@@muted:word@@»', p('<span class="md-color md-color-gray" data-color="gray">word</span>{zw}‸'), null, F, F, { drops: ['muted'] }],
  ['||text||: a hidden spoiler', np, '«||secret|| »', p('<span class="md-spoiler">secret</span>{nb}‸'), null, F, F],
  ['[[Ctrl+Shift+P]]: a keycap group of three keys', np, '«[[Ctrl+Shift+P]] »', p(`<span class="md-kbd-group">${kbd('Ctrl')} + ${kbd('Shift')} + ${kbd('P')}</span>{nb}‸`), null, F, F],
  ['[[Esc]]: one keycap', np, '«[[Esc]] »', p(`${kbd('Esc')}{nb}‸`), null, F, F],
  ['[[two words]]: a wiki link to that title', np, '«[[Project plan]] »', p(`${wikiOut('Project%20plan', 'Project plan')}{nb}‸`), null, F, F],
  ['a wiki-link title with "<" and ">" shows them literally', np, '«[[My <b> note]] »', p(`${wikiOut('My%20%3Cb%3E%20note', 'My <b> note')}{nb}‸`), null, F, F, { roundTrip: false }],
  ['!urgent and a space: a HIGH badge', np, '«a !urgent »', p('a <span class="md-priority-badge priority-high">HIGH</span>{nb}‸'), null, F, F],
  ['!low glued to a letter stays text', np, '«a!low »', p('a!low{nb}‸'), null, F, F],
];
group('inline shortcuts typed in a paragraph', SHORTCUT_ROWS);

group('inline shortcuts never fire in code, addresses, across atoms or blocks', [
  ['not in a code block', preIn('', '‸<br>'), '«a*b* x==y==»', DEFAULT, null, F, F, { roundTrip: false }],
  ['not in inline code', p('<code class="md-inline-code">x‸</code>'), '«==y== *z* »', p('<code class="md-inline-code">x==y== *z*{nb}‸</code>'), null, F, F],
  ['not in a link address being typed', np, '«see [x](http://a_b_ »', p('see [x](http://a_b_{nb}‸'), null, F, F, { roundTrip: false }],
  ['not in a bare address', np, '«http://a.com/*x* »', p('http://a.com/*x*{nb}‸'), null, F, F, { roundTrip: false }],
  ['not across an atom', p(`**a${ATOMS[1][1]}{zw}b‸`), '«** »', p(`**a${ATOMS[1][2]}{zw}b**{nb}‸`), null, F, F, { roundTrip: false }],
  ['not across blocks', p('**a') + p('b‸'), '«** »', p('**a') + p('b**{nb}‸'), null, F, F, { roundTrip: false }],
]);

// Run only here, not where the real program's tier reads the row groups.
if (require.main === module) test('one undo right after an inline shortcut gives the typed markers back as text', async (t) => {
  const h = await startLiveHarness();
  t.after(() => h.close());
  // Every row whose last typed character closed a shortcut: undo shows what was typed.
  const rows = SHORTCUT_ROWS.map((r) => r[2].slice(1, -1))
    .map((typed) => [`«${typed}»`, p(typed.replace(/ $/, '{nb}'))])
    .filter(([keys, markers], i) => SHORTCUT_ROWS[i][3].replace('‸', '') !== markers && !/[.,] ./.test(keys));
  assert.ok(rows.length >= 15);
  for (const [keys, markers] of rows) {
    await h.load(np);
    await h.keys(keys);
    await h.undo();
    assert.equal((await h.result()).plainHtml, markers, keys);
    await h.undo();
    assert.equal((await h.result()).plainHtml, p('<br>'), keys + ': the second undo goes back to before the typing');
  }
  assert.deepEqual(h.errors, []);
});
