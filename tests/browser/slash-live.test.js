'use strict';
// The slash menu in the Live view: every command inserted gives the Markdown
// its Raw form gives; the menu's keys, the table submenu, list joining,
// placeholders and the caret, and where the menu stands.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startLiveHarness, withoutBareMarkers } = require('../helpers/live-harness');
const { p, np, li, ul, ol, oli } = require('../helpers/live-fixtures');

const callout = (kind) => `> [!${kind}]`;
// id → the Markdown the Live view holds after choosing it in an empty paragraph
// (the Raw template as the converter writes it back).
const LIVE_MARKDOWN = {
  'slash-h1': '#', 'slash-h2': '##', 'slash-h3': '###', 'slash-h4': '####',
  'slash-todo': '- [ ]', 'slash-bullet': '-', 'slash-numbered': '1.',
  'slash-callout-note': callout('NOTE'), 'slash-callout-tip': callout('TIP'), 'slash-callout-idea': callout('IDEA'),
  'slash-callout-important': callout('IMPORTANT'), 'slash-callout-warning': callout('WARNING'),
  'slash-callout-caution': callout('CAUTION'), 'slash-callout-success': callout('SUCCESS'),
  'slash-callout-danger': callout('DANGER'), 'slash-callout-question': callout('QUESTION'),
  'slash-callout-summary': callout('SUMMARY'), 'slash-callout-example': callout('EXAMPLE'),
  'slash-callout-quote': callout('QUOTE'),
  'slash-callout-collapsible': '> [!TIP]+ Foldable Title\n> Hidden content here...',
  'slash-callout-collapsible-closed': '> [!NOTE]- Foldable Title\n> Hidden content here...',
  'slash-spoiler': '||Secret text||', 'slash-keycap': '[[Ctrl+K]]', 'slash-tag': '#tag',
  'slash-priority-high': '!high', 'slash-priority-med': '!med', 'slash-priority-low': '!low',
  'slash-highlight': '==highlighted text==', 'slash-highlight-green': '==green:highlighted text==',
  'slash-highlight-blue': '==blue:highlighted text==', 'slash-highlight-purple': '==purple:highlighted text==',
  'slash-highlight-pink': '==pink:highlighted text==', 'slash-highlight-orange': '==orange:highlighted text==',
  'slash-color-red': '@@text@@', 'slash-color-green': '@@green:text@@', 'slash-color-blue': '@@blue:text@@',
  'slash-color-purple': '@@purple:text@@', 'slash-color-pink': '@@pink:text@@', 'slash-color-orange': '@@orange:text@@',
  'slash-color-yellow': '@@yellow:text@@', 'slash-color-cyan': '@@cyan:text@@', 'slash-color-gray': '@@gray:text@@',
  'slash-underline': '++underlined text++', 'slash-bold': '**bold text**', 'slash-italic': '*italic text*',
  'slash-strike': '~~strikethrough~~', 'slash-subscript': '~subscript~', 'slash-superscript': '^superscript^',
  'slash-quote': '>', 'slash-code': '```\n\n```', 'slash-inline-code': '`code`', 'slash-divider': '---',
  'slash-timestamp': /^\*[A-Z][a-z]{2} \d{1,2}, \d{4},? \d{2}:\d{2}(\s?[AP]M)?\*$/,
  'slash-custom-link': '', 'slash-templates': '',
};

const menuState = (h) => h.page.evaluate(() => ({
  open: QorSlashCommands.isMenuOpen(),
  source: QorSlashCommands.getActiveSource(),
  selected: (document.querySelector('.slash-command-item.is-selected .slash-command-title') || {}).textContent || null,
  header: document.querySelector('.slash-command-header').textContent,
  titles: Array.from(document.querySelectorAll('.slash-command-title')).map((t) => t.firstChild.nodeValue.trim()),
}));

async function harness(t) {
  const h = await startLiveHarness();
  t.after(() => h.close());
  return h;
}

test('each command chosen in the Live view gives the Markdown of its Raw form', async (t) => {
  const h = await harness(t);
  const ids = await h.page.evaluate(() => QorSlashCommands.getSlashCommandTemplates().map((c) => c.id));
  assert.equal(ids.length, 56);
  for (const [i, id] of ids.entries()) {
    if (id === 'slash-table') continue;
    await t.test(id, async () => {
      await h.load(np);
      await h.keys('«/»');
      assert.equal((await menuState(h)).source, 'preview', 'a slash in an empty paragraph opens the menu for the Live view');
      await h.page.evaluate((n) => QorSlashCommands.executeSlashItem(n), i);
      const got = await h.result();
      const want = LIVE_MARKDOWN[id];
      if (want instanceof RegExp) assert.match(got.raw.trim(), want);
      else assert.equal(got.raw.trim(), want);
      assert.equal(got.raw, got.markdown, 'the Raw text is the Live view converted, at once');
      assert.ok(got.autosaves.includes(true), 'saved at once');
      assert.deepEqual(got.problems, [], 'structure rules');
      assert.equal((await menuState(h)).open, false);
      const md = withoutBareMarkers(got.markdown);
      assert.equal(await h.roundTrip(md), md, 'render-and-convert round trip');
    });
  }
  assert.deepEqual(h.errors, []);
});

test('keys in the Live view: arrows and Enter choose, Escape closes and stays closed', async (t) => {
  const h = await harness(t);
  await h.load(np);
  await h.keys('«/» ArrowDown ArrowDown');
  assert.equal((await menuState(h)).selected, 'Heading 3', 'the keyup after ArrowDown keeps the selection');
  await h.keys('Enter');
  assert.equal((await h.result()).raw, '###');
  await h.load(p('a{nb}‸'));
  await h.keys('«/he» Escape');
  assert.equal((await menuState(h)).open, false, 'the keyup after Escape does not reopen the menu');
  await h.keys('«a»');
  assert.equal((await menuState(h)).open, true, 'typing on in the same word follows the slash again');
  assert.deepEqual((await menuState(h)).titles, ['Heading 1', 'Heading 2', 'Heading 3', 'Heading 4']);
  await h.keys('Space');
  assert.equal((await menuState(h)).open, false, 'a space after the query closes the menu');
  await h.load(p('x/‸'));
  await h.keys('«h»');
  assert.equal((await menuState(h)).open, false, 'a slash inside a word opens nothing');
  await h.load(p('a{nb}‸'));
  await h.keys('«/zzz»');
  assert.equal(await h.page.evaluate(() => document.getElementById('slash-command-list').textContent), 'No matching block');
  await h.keys('Escape');
  assert.deepEqual(h.errors, []);
});

test('table submenu in the Live view: digits insert, Backspace goes back', async (t) => {
  const h = await harness(t);
  await h.load(np);
  await h.keys('«/table» Enter');
  let m = await menuState(h);
  assert.equal(m.header, 'Insert Table: Select Columns (1 to 5)', 'the keyup after Enter keeps the submenu');
  assert.equal(m.selected.trim(), '2 Columns 2');
  await h.keys('Backspace');
  m = await menuState(h);
  assert.deepEqual([m.header, m.titles], ['Insert Block', ['Table']]);
  assert.match((await h.result()).plainHtml, /\/table/, 'Backspace in the submenu deletes nothing');
  await h.keys('Enter 3');
  const got = await h.result();
  assert.equal(got.raw, '| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n| Item 1 | Details 1 | Notes 1 |\n| Item 2 | Details 2 | Notes 2 |');
  assert.match(got.html, /<th>⟦Column 1⟧<\/th>/, 'the first header cell is selected');
  assert.equal((await menuState(h)).open, false);
  assert.deepEqual(h.errors, []);
});

test('Live insertions: placeholders, atoms, lists and the caret after them', async (t) => {
  const h = await harness(t);
  const choose = async (before, query, typed) => {
    await h.load(before);
    await h.keys(`«/${query}» Enter${typed ? ` «${typed}»` : ''}`);
    await h.settle();
    return h.result();
  };
  let r = await choose(p('Say{nb}‸'), 'bold', 'loud');
  assert.equal(r.markdown, 'Say **loud**', 'typing replaces the bold placeholder');
  r = await choose(p('Go{nb}‸'), 'hashtag', 'next');
  assert.equal(r.markdown, 'Go #tag next', 'the caret follows a no-break space after the pill');
  r = await choose(ul(li('milk'), li('‸<br>')), 'bullet', 'eggs');
  assert.equal(r.markdown, '- milk\n- eggs', 'a bullet in an empty bullet item stays in the same list');
  r = await choose(ol(oli('one', 0, 1)) + np, 'numbered', 'two');
  assert.equal(r.markdown, '1. one\n2. two', 'the number follows the list');
  r = await choose(np, 'numbered', 'first');
  assert.equal(r.markdown, '1. first', 'a new numbered item holds no stray number');
  r = await choose(np, 'date', 'later');
  assert.match(r.markdown, /^\*[A-Z][a-z]{2} \d{1,2}, \d{4},? \d{2}:\d{2}(\s?[AP]M)?\* later$/, 'the timestamp is kept and typing follows it');
  r = await choose(p('Intro{nb}‸'), 'callout', 'Heads up');
  assert.equal(r.markdown, 'Intro\n\n> [!NOTE] Heads up', 'the caret goes into the callout title');
  r = await choose(np, 'divider', 'after');
  assert.equal(r.markdown, '---\n\nafter', 'a paragraph follows the divider');
  r = await choose(p('left ‸right'), 'h2', 'Title');
  assert.equal(r.markdown, 'left\n\n## Title\n\nright', 'text after the slash moves into a paragraph after the block');
  assert.deepEqual(h.errors, []);
});

test('Live link and template actions save the note without the trigger', async (t) => {
  const h = await harness(t);
  for (const [query, dialog] of [['custom', 'link'], ['templates', 'templates']]) {
    await h.load(p('Plan{nb}‸'));
    await h.keys(`«/${query}» Enter`);
    const got = await h.result();
    assert.equal(got.raw, 'Plan', query + ': the Raw text no longer holds the trigger');
    assert.ok(got.autosaves.includes(true), query + ': saved at once');
    await h.page.clock.runFor(100);
    const dialogs = await h.page.evaluate(() => window.__harness.log.dialogs);
    assert.equal(dialogs[0][0], dialog);
  }
  assert.deepEqual(h.errors, []);
});

test('the menu stays inside the window near its edges', async (t) => {
  const h = await harness(t);
  await h.page.setViewportSize({ width: 420, height: 360 });
  const lines = Array.from({ length: 30 }, (_, i) => p('line ' + i)).join('');
  for (const before of [np, lines + p('far right text goes on and on ‸')]) {
    await h.load(before);
    await h.keys('«/»');
    const box = await h.page.evaluate(() => {
      const r = document.getElementById('slash-command-menu').getBoundingClientRect();
      return { top: r.top, left: r.left, bottom: r.top + 270, right: r.left + 260, w: innerWidth, hh: innerHeight };
    });
    assert.ok(box.top >= 0 && box.left >= 0 && box.bottom <= box.hh && box.right <= box.w, JSON.stringify(box));
    await h.keys('Escape');
  }
  assert.deepEqual(h.errors, []);
});
