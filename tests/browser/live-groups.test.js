'use strict';
// A long note in Live mode, once edited, keeps its top-level blocks in
// contained groups, formed of the rendered nodes themselves. Every key rule, the converter and the history read through them: what is
// stored equals a whole conversion of the blocks taken out of the groups,
// and the groups hold whole blocks of a full render, in its order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { makeNote } = require('../helpers/markdown-corpus');

const session = pageSession(test, test.before, test.after);

const BASE = makeNote(7, 30000) + '\n\n1. one\n2. two\n\n- [ ] last task\n\nlast line';

function openLive() {
  const t = Date.UTC(2026, 0, 1);
  return session.open({
    settings: { editorMode: 'preview' },
    notes: [{ id: 'note_a', title: 'Alpha', content: BASE, tags: [], folder: 'General', folderId: 'general',
      isLocked: false, pinned: false, createdAt: t, updatedAt: t }],
  });
}

// In the page: what is wrong with the view's groups ('' when nothing), and
// the helpers the test steps use.
const IN_PAGE = `(() => {
  const live = document.getElementById('preview-content');
  const core = window.QorEditorCore;
  const isGroup = (n) => n.nodeType === 1 && n.classList.contains('md-split-chunk');
  const flat = () => {
    const box = document.createElement('div');
    for (const n of core.topLevelNodes(live)) box.appendChild(n.cloneNode(true));
    return box;
  };
  window.__groups = {
    live, flat,
    wrong() {
      const kids = Array.from(live.childNodes);
      if (kids.length < 2) return 'fewer than two groups';
      const stray = kids.find((n) => !isGroup(n));
      if (stray) return 'outside a group: ' + (stray.outerHTML || JSON.stringify(stray.nodeValue));
      for (let i = 0; i < kids.length; i++) {
        const g = kids[i];
        if (!g.children.length) return 'empty group ' + i;
        if (g.children.length > 128) return 'group ' + i + ' holds ' + g.children.length;
        if (g.querySelector('.md-split-chunk')) return 'a group in group ' + i;
        if (i > 0 && kids[i - 1].children.length < 128 && !core.opensBlockGroup(g.firstElementChild)) {
          return 'group ' + i + ' starts at ' + g.firstElementChild.outerHTML.slice(0, 60);
        }
      }
      return '';
    },
    // The Markdown of the view, read through the groups and out of them.
    markdown: () => [window.QorMarkdown.htmlToMarkdown(live), window.QorMarkdown.htmlToMarkdown(flat())]
      .map((m) => String(m).replace(/\\u200B/g, '')),
    // The caret at the start of the first (or the end of the last) text of
    // a block that takes typing (not in a tag or a link).
    caretIn(block, atEnd) {
      const w = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
      let t = null;
      for (let x = w.nextNode(); x; x = w.nextNode()) {
        if (x.nodeValue.replace(/\\u200B/g, '').trim() && x.parentElement.isContentEditable) { t = x; if (!atEnd) break; }
      }
      live.focus();
      const r = document.createRange();
      if (t) r.setStart(t, atEnd ? t.nodeValue.length : 0);
      else r.setStart(block, atEnd ? block.childNodes.length : 0);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
      block.scrollIntoView({ block: 'center' });
    },
    // The first paragraph of group n, the last block of the group before.
    edge(n) {
      const g = live.children[n];
      return { first: g.firstElementChild, last: g.previousElementSibling.lastElementChild };
    },
  };
})()`;

// After each step: the groups are whole and the Raw text, once synchronised,
// is what the view converts to, read through the groups or out of them.
async function settled(page, step) {
  await page.waitForFunction(() => {
    const [through, out] = window.__groups.markdown();
    return through === out && document.getElementById('note-textarea').value === through;
  }, null, { timeout: 5000 }).catch(async () => {
    const [through, out] = await page.evaluate(() => window.__groups.markdown());
    const raw = await page.inputValue('#note-textarea');
    assert.fail(`${step}: Raw text ${raw === through ? 'equals' : 'differs from'} the view's Markdown, ` +
      `read through the groups it ${through === out ? 'equals' : 'differs from'} the blocks read alone`);
  });
  assert.equal(await page.evaluate(() => window.__groups.wrong()), '', step);
}

// In the page: the Live view's blocks as a full render of the Raw text gives them.
const FULL_RENDER = `(() => {
  const scratch = document.createElement('div');
  scratch.innerHTML = window.QorMarkdown.render(document.getElementById('note-textarea').value);
  for (const ol of scratch.querySelectorAll('ol')) window.QorEditorCore.renumberOrderedList(ol);
  return scratch.innerHTML;
})()`;

// Opens the note, its caret at the start of a block far down.
async function openAt(page) {
  await waitForNote(page, 'Alpha');
  await page.waitForFunction(() => document.getElementById('preview-content').childElementCount > 200);
  await page.evaluate(IN_PAGE);
  await page.evaluate(() => {
    for (const n of document.getElementById('preview-content').childNodes) n.__rendered = true;
    window.__groups.caretBlock = window.__groups.live.children[150];
    window.__groups.caretIn(window.__groups.caretBlock, false);
  });
}

const grouped = (page) => page.waitForFunction(() => document.querySelectorAll('#preview-content > .md-split-chunk').length > 2);

test('a long note in Live mode, once a key is pressed in it, holds the nodes of a full render in whole groups; they form again after an undo', async () => {
  const { page, errors } = await openLive();
  await openAt(page);
  await page.keyboard.press('Shift');
  await grouped(page);
  // The groups hold the rendered nodes themselves, as a full render orders them.
  assert.equal(await page.evaluate(() => window.QorEditorCore.topLevelNodes(window.__groups.live).every((n) => n.__rendered)), true);
  assert.equal(await page.evaluate(() => window.__groups.flat().innerHTML), await page.evaluate(FULL_RENDER));
  assert.equal(await page.evaluate(() => window.__groups.wrong()), '');
  await page.keyboard.type('typed ');
  await settled(page, 'typing in a long note');
  const typed = await page.inputValue('#note-textarea');
  assert.equal(typed.replace('typed ', ''), BASE);
  assert.ok(await page.evaluate(() => window.__groups.caretBlock.textContent.startsWith('typed So ')), 'the typing where the caret was');
  assert.equal(await page.evaluate(() => window.__groups.flat().innerHTML), await page.evaluate(FULL_RENDER));
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !document.getElementById('note-textarea').value.includes('typed '));
  await settled(page, 'undo');
  assert.equal(await page.inputValue('#note-textarea'), BASE);
  await page.keyboard.press('Control+y');
  await page.waitForFunction(() => document.getElementById('note-textarea').value.includes('typed '));
  await settled(page, 'redo');
  assert.equal(await page.inputValue('#note-textarea'), typed);
  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
});

// Each step runs at the edge between the first two groups: [name, keys,
// where the caret goes: the start of the second group's first block or the
// end of the first group's last block].
const EDGE_STEPS = [
  ['Backspace at the start of a group joins its first block to the block before', 'Backspace', 'first'],
  ['Enter twice at the end of a group\'s last block opens a block there', 'Enter Enter «new»', 'last'],
  ['Delete at the end of a group\'s last block pulls the next group\'s first block in', 'Delete', 'last'],
  ['Alt+ArrowUp moves a group\'s first block into the group before', 'Alt+ArrowUp', 'first'],
  ['Alt+ArrowDown moves a group\'s last block into the group after', 'Alt+ArrowDown', 'last'],
  ['ArrowLeft at the start of a group and typing lands at the end of the block before', 'ArrowLeft «¤»', 'first'],
  ['a slash command in a block opened at a group\'s end puts its block in place', 'Enter «/divider» Enter', 'last'],
];

test('the key rules at the edge between two groups act as on blocks side by side, and the groups settle', async () => {
  const { page } = await openLive();
  await openAt(page);
  await page.keyboard.type('typed ');
  await grouped(page);
  await settled(page, 'typing in a long note');
  for (const [name, keys, where] of EDGE_STEPS) {
    const before = await page.evaluate(() => window.__groups.markdown()[0]);
    await page.evaluate((w) => {
      const edge = window.__groups.edge(1);
      window.__groups.caretIn(edge[w], w === 'last');
    }, where);
    for (const m of keys.match(/«[^»]*»|\S+/g)) {
      if (m.startsWith('«')) await page.keyboard.type(m.slice(1, -1));
      else await page.keyboard.press(m);
    }
    await settled(page, name);
    assert.notEqual(await page.evaluate(() => window.__groups.markdown()[0]), before, name + ' changed nothing');
  }
  // A selection from one group into the next, typed over.
  await page.evaluate(() => {
    const { first, last } = window.__groups.edge(2);
    window.__groups.caretIn(last, false);
    const sel = getSelection();
    const w = document.createTreeWalker(first, NodeFilter.SHOW_TEXT);
    const t = w.nextNode();
    sel.extend(t, Math.min(2, t.nodeValue.length));
  });
  await page.keyboard.type('§');
  await settled(page, 'typing over a selection across two groups');
  assert.ok((await page.inputValue('#note-textarea')).includes('§'));
  // Select all and type: one group is left, holding the typed text.
  await page.keyboard.press('Control+a');
  await page.keyboard.type('fresh');
  await page.waitForFunction(() => document.getElementById('note-textarea').value === 'fresh');
  assert.equal(await page.evaluate(() => {
    const kids = Array.from(document.getElementById('preview-content').childNodes);
    return kids.every((n) => n.nodeType === 1 && n.classList.contains('md-split-chunk') && n.firstChild);
  }), true);
});
