'use strict';
// A long note in Live mode, once edited, keeps its top-level blocks in
// contained groups, formed of the rendered nodes themselves. Every key rule, the converter and the history read through them: what is
// stored equals a whole conversion of the blocks taken out of the groups,
// and the groups hold whole blocks of a full render, in its order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { makeNote } = require('../helpers/markdown-corpus');
const { IN_PAGE, FULL_RENDER, EDGE_STEPS } = require('../helpers/live-groups');
const { scaled } = require('../helpers/timeouts');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const BASE = makeNote(7, 30000) + '\n\n1. one\n2. two\n\n- [ ] last task\n\nlast line';

function openLive() {
  const t = Date.UTC(2026, 0, 1);
  return session.open({
    realStorage: true,
    settings: { editorMode: 'preview' },
    notes: [{ id: 'note_a', title: 'Alpha', content: BASE, tags: [], folder: 'General', folderId: 'general',
      isLocked: false, pinned: false, createdAt: t, updatedAt: t }],
  });
}

// After each step: the groups are whole and the Raw text, once synchronised,
// is what the view converts to, read through the groups or out of them.
async function settled(page, step) {
  await page.waitForFunction(() => {
    const [through, out] = window.__groups.markdown();
    return through === out && document.getElementById('note-textarea').value === through;
  }, null, { timeout: scaled(5000) }).catch(async () => {
    const [through, out] = await page.evaluate(() => window.__groups.markdown());
    const raw = await page.inputValue('#note-textarea');
    assert.fail(`${step}: Raw text ${raw === through ? 'equals' : 'differs from'} the view's Markdown, ` +
      `read through the groups it ${through === out ? 'equals' : 'differs from'} the blocks read alone`);
  });
  assert.equal(await page.evaluate(() => window.__groups.wrong()), '', step);
}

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
  assert.equal(await page.evaluate(() => window.__groups.flatMarkup()), await page.evaluate(FULL_RENDER));
  assert.equal(await page.evaluate(() => window.__groups.wrong()), '');
  // Where each key went, for the message should one be missing.
  await page.evaluate(() => {
    const log = window.__keyLog = [];
    const at = () => {
      const s = getSelection();
      const n = s.anchorNode;
      const a = document.activeElement;
      return `focus ${a && (a.id || a.nodeName)}, caret in ${n ? (n.nodeType === 3 ? JSON.stringify(n.nodeValue.slice(0, 16)) : n.nodeName) : 'nothing'}` +
        `${n && !n.isConnected ? ' (detached)' : ''}`;
    };
    for (const type of ['keydown', 'beforeinput', 'input', 'focusout']) {
      document.addEventListener(type, (e) => log.push(`${type} ${e.key || e.inputType || ''}${e.defaultPrevented ? ' prevented' : ''}: ${at()}`), true);
    }
  });
  await page.keyboard.type('typed ');
  await settled(page, 'typing in a long note');
  const typed = await page.inputValue('#note-textarea');
  if (typed.replace('typed ', '') !== BASE) {
    assert.fail('the keys "typed " did not all land where the caret was:\n' + (await page.evaluate(() => window.__keyLog)).join('\n'));
  }
  assert.ok(await page.evaluate(() => window.__groups.caretBlock.textContent.startsWith('typed So ')), 'the typing where the caret was');
  assert.equal(await page.evaluate(() => window.__groups.flatMarkup()), await page.evaluate(FULL_RENDER));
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

test('a Live note of many hundred blocks opens in its groups, and the first key moves no block', async () => {
  const long = makeNote(7, 60000);
  const t = Date.UTC(2026, 0, 1);
  const { page, errors } = await session.open({
    realStorage: true,
    settings: { editorMode: 'preview' },
    notes: [{ id: 'note_b', title: 'Beta', content: long, tags: [], folder: 'General', folderId: 'general',
      isLocked: false, pinned: false, createdAt: t, updatedAt: t }],
  });
  await waitForNote(page, 'Beta');
  await page.waitForFunction(() => document.querySelectorAll('#preview-content > .md-split-chunk > *').length > 512);
  await page.evaluate(IN_PAGE);
  assert.equal(await page.evaluate(() => window.__groups.wrong()), '');
  assert.equal(await page.evaluate(() => window.__groups.flatMarkup()), await page.evaluate(FULL_RENDER));
  await page.evaluate(() => {
    window.__moved = 0;
    new MutationObserver((records) => { for (const r of records) window.__moved += r.removedNodes.length; })
      .observe(window.__groups.live, { childList: true });
    window.__groups.caretBlock = window.__groups.live.children[3].children[10];
    window.__groups.caretIn(window.__groups.caretBlock, false);
    window.__before = window.__groups.caretBlock.textContent;
  });
  await page.keyboard.type('x');
  await settled(page, 'the first key');
  assert.equal(await page.evaluate(() => window.__moved), 0, 'groups taken apart or formed by the first key');
  assert.equal(await page.evaluate(() => window.__groups.caretBlock.textContent.replace('x', '') === window.__before), true,
    'the key typed where the caret was');
  const raw = await page.inputValue('#note-textarea');
  let at = 0;
  while (raw[at] === long[at]) at++;
  assert.equal(raw.slice(0, at) + raw.slice(at + 1), long, 'the one key typed and nothing else changed');
  assert.equal(raw[at], 'x');
  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
});
