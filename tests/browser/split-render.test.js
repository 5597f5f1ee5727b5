'use strict';
// Split mode re-renders only the blocks an edit of the Raw text reaches; the
// Live view must still equal a full render of the text after every edit.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { makeNote } = require('../helpers/markdown-corpus');

const session = pageSession(test, test.before, test.after);

const BASE = makeNote(21, 6000) + '\n\n1. one\n  a. two\n2. three\n\n- [ ] last task';
const PIECES = ['```', '\n', '\n\n', '| x | y |\n| --- | --- |\n', '- [ ] ', '> [!NOTE] ', '# ', '1. ', 'word', '\n\n\n', '  b. '];

function openSplit() {
  const t = Date.UTC(2026, 0, 1);
  return session.open({
    settings: { editorMode: 'split' },
    notes: [{ id: 'note_a', title: 'Alpha', content: BASE, tags: [], folder: 'General', folderId: 'general',
      isLocked: false, pinned: false, createdAt: t, updatedAt: t }],
  });
}

// In the page: edits the Raw text as typing does, waits for the render and
// compares the Live view with a full render (ordered lists numbered).
async function editAndCompare(page, edits) {
  return page.evaluate(async (list) => {
    const ta = document.getElementById('note-textarea');
    const live = document.getElementById('preview-content');
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));
    ta.focus();
    const wrong = [];
    for (const [at, remove, insert] of list) {
      const v = ta.value;
      const pos = Math.min(at, v.length);
      ta.value = v.slice(0, pos) + insert + v.slice(pos + remove);
      ta.dispatchEvent(new Event('input'));
      const scratch = document.createElement('div');
      scratch.innerHTML = window.QorMarkdown.render(ta.value);
      for (const ol of scratch.querySelectorAll('ol')) window.QorEditorCore.renumberOrderedList(ol);
      // A render may wait a few frames after a slow one; wait for it, up to 2 s.
      const until = performance.now() + 2000;
      while (scratch.innerHTML !== live.innerHTML && performance.now() < until) await frames();
      if (scratch.innerHTML !== live.innerHTML) wrong.push(JSON.stringify([at, remove, insert]));
      const boxes = Array.from(live.querySelectorAll('.md-task-checkbox'), (b) => Number(b.getAttribute('data-task-index')));
      if (boxes.some((n, i) => n !== i)) wrong.push('task indexes ' + boxes.join(','));
    }
    return wrong;
  }, edits);
}

test('after random edits in the Raw text the Live view equals a full render', async () => {
  const { page } = await openSplit();
  await waitForNote(page, 'Alpha');
  let seed = 99;
  const rand = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const edits = [];
  for (let i = 0; i < 60; i++) {
    const at = Math.floor(rand() * BASE.length);
    edits.push(rand() < 0.7 ? [at, 0, PIECES[Math.floor(rand() * PIECES.length)]] : [at, 1 + Math.floor(rand() * 30), '']);
  }
  assert.deepEqual(await editAndCompare(page, edits), []);
});

test('typing in one paragraph keeps the nodes of every other block, checkboxes stay wired', async () => {
  const { page } = await openSplit();
  await waitForNote(page, 'Alpha');
  await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    for (const el of live.children) el.__before = true;
  });
  const at = BASE.indexOf('\n\nSo ', BASE.length >> 1) + 5;
  assert.deepEqual(await editAndCompare(page, [[at, 0, 'x'], [at + 1, 0, 'y']]), []);
  const result = await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    const fresh = Array.from(live.children).filter((el) => !el.__before);
    return { fresh: fresh.map((el) => el.nodeName), total: live.children.length };
  });
  assert.ok(result.fresh.length <= 2 && result.total > 20, JSON.stringify(result));
  // A checklist added by typing in the Raw text is wired like a rendered one.
  await editAndCompare(page, [[0, 0, '- [ ] typed task\n\n']]);
  await page.click('#preview-content .md-task-checkbox >> nth=0');
  await page.waitForFunction(() => document.getElementById('note-textarea').value.startsWith('- [x] typed task'));
});
