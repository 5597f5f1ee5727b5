'use strict';
// Split mode re-renders only the blocks an edit of the Raw text reaches; the
// Live view must still equal a full render of the text after every edit.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { makeNote } = require('../helpers/markdown-corpus');
const { scaled } = require('../helpers/timeouts');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const BASE = makeNote(21, 6000) + '\n\n1. one\n  a. two\n2. three\n\n- [ ] last task';
const PIECES = ['```', '\n', '\n\n', '| x | y |\n| --- | --- |\n', '- [ ] ', '> [!NOTE] ', '# ', '1. ', 'word', '\n\n\n', '  b. '];

function openSplit() {
  const t = Date.UTC(2026, 0, 1);
  return session.open({
    realStorage: true,
    settings: { editorMode: 'split' },
    notes: [{ id: 'note_a', title: 'Alpha', content: BASE, tags: [], folder: 'General', folderId: 'general',
      isLocked: false, pinned: false, createdAt: t, updatedAt: t }],
  });
}

// In the page: the rendered blocks, which in Split mode sit in wrappers.
const BLOCKS_IN_PAGE = `window.__blocks = () => {
  const out = [];
  for (const c of document.getElementById('preview-content').children) {
    if (c.classList.contains('md-split-chunk')) out.push(...c.children); else out.push(c);
  }
  return out;
};`;

// In the page: edits the Raw text as typing does, waits for the render and
// compares the Live view, its wrappers taken away, with a full render
// (ordered lists numbered). Each wrapper holds whole blocks, at most 128,
// and, after the first, starts at a block with no top margin unless the one
// before is full.
async function editAndCompare(page, edits) {
  await page.evaluate(BLOCKS_IN_PAGE);
  return page.evaluate(async ([list, renderWait]) => {
    const ta = document.getElementById('note-textarea');
    const live = document.getElementById('preview-content');
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));
    const unwrapped = () => {
      let out = '';
      for (const c of live.childNodes) {
        if (c.nodeType !== 1 || !c.classList.contains('md-split-chunk')) return 'not wrapped: ' + (c.outerHTML || c.textContent);
        out += c.innerHTML;
      }
      // The blocks' marks of the Markdown they were drawn from aside.
      const view = document.createElement('div');
      view.innerHTML = out;
      for (const el of view.querySelectorAll('[data-md-source]')) window.QorMarkdown.forgetBlockSource(el);
      return view.innerHTML;
    };
    const badChunk = () => Array.from(live.children).findIndex((c, i, all) => !c.children.length || c.children.length > 128 ||
      (i > 0 && all[i - 1].children.length < 128 && getComputedStyle(c.firstElementChild).marginTop !== '0px'));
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
      // A render may wait a few frames after a slow one; wait for it, a few
      // seconds on a loaded machine.
      const until = performance.now() + renderWait;
      while (scratch.innerHTML !== unwrapped() && performance.now() < until) await frames();
      const edit = JSON.stringify([at, remove, insert.slice(0, 40)]);
      if (scratch.innerHTML !== unwrapped()) wrong.push(edit);
      if (badChunk() >= 0) wrong.push('wrapper ' + badChunk() + ' after ' + edit);
      const boxes = Array.from(live.querySelectorAll('.md-task-checkbox'), (b) => Number(b.getAttribute('data-task-index')));
      if (boxes.some((n, i) => n !== i)) wrong.push('task indexes ' + boxes.join(','));
    }
    return wrong;
  }, [edits, scaled(3000)]);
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
  // Many blocks at once (headings among them, which a wrapper must not
  // start at), all but a few removed, and from empty: wrappers split and go.
  edits.push([BASE.length >> 1, 0, '## head\n\npara\n\nmore\n\n'.repeat(150)], [0, 1e7, 'left'], [0, 4, ''], [0, 0, BASE]);
  assert.deepEqual(await editAndCompare(page, edits), []);
});

test('typing in one paragraph keeps the nodes of every other block, checkboxes stay wired', async () => {
  const { page } = await openSplit();
  await waitForNote(page, 'Alpha');
  await page.evaluate(BLOCKS_IN_PAGE);
  await page.evaluate(() => { for (const el of window.__blocks()) el.__before = true; });
  const at = BASE.indexOf('\n\nSo ', BASE.length >> 1) + 5;
  assert.deepEqual(await editAndCompare(page, [[at, 0, 'x'], [at + 1, 0, 'y']]), []);
  const result = await page.evaluate(() => {
    const fresh = window.__blocks().filter((el) => !el.__before);
    return { fresh: fresh.map((el) => el.nodeName), total: window.__blocks().length };
  });
  assert.ok(result.fresh.length <= 2 && result.total > 20, JSON.stringify(result));
  // A checklist added by typing in the Raw text is wired like a rendered one,
  // and ticking it in the wrapped pane changes that box and nothing else.
  await editAndCompare(page, [[0, 0, '- [ ] typed task\n\n']]);
  // The ticked item changes, every other block keeps its Markdown.
  const want = (await page.inputValue('#note-textarea')).replace('- [ ] typed task', '- [x] typed task');
  assert.ok(want.startsWith('- [x] typed task'), want.slice(0, 40));
  await page.click('#preview-content .md-task-checkbox >> nth=0');
  await page.waitForFunction(() => document.getElementById('note-textarea').value.startsWith('- [x] typed task'));
  assert.equal(await page.inputValue('#note-textarea'), want);
  assert.equal(await page.locator('#preview-content .md-split-chunk').count(), 0);
});

test('the Live view in Split mode and in Live mode holds its blocks directly, and undo there brings back no wrapper', async () => {
  const { page, errors } = await openSplit();
  await waitForNote(page, 'Alpha');
  assert.ok(await page.locator('#preview-content > .md-split-chunk').count() > 1);
  const target = '#preview-content > .md-split-chunk > p.md-p >> nth=3';
  const rendered = await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    return { html: Array.from(live.children, (c) => c.innerHTML).join(''), height: live.scrollHeight };
  });
  await page.locator(target).evaluate((p) => { p.__pressed = true; });
  // Pressing in the pane takes the wrappers away and keeps every node; the
  // wrappers changed no spacing.
  await page.click(target);
  // The wrappers go in a task queued at the release, which a busy machine
  // may run after the click has returned.
  await page.waitForFunction(() => !document.querySelector('#preview-content > .md-split-chunk'));
  assert.deepEqual(await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    return { html: live.innerHTML, height: live.scrollHeight };
  }), rendered);
  // Typing in the Raw text after a press that edited nothing wraps the same nodes again.
  const typeAtEnd = async (text) => {
    await page.focus('#note-textarea');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
    await page.waitForFunction(() => document.querySelectorAll('#preview-content > .md-split-chunk').length > 1);
  };
  await typeAtEnd(' one');
  assert.ok(await page.locator(target).evaluate((p) => p.__pressed === true));
  // A press placed the caret in that paragraph, and the history's first
  // state has no wrapper.
  await page.click(target);
  await page.keyboard.type('¤');
  await page.waitForFunction(() => document.getElementById('note-textarea').value.includes('¤'));
  assert.ok(await page.evaluate(() => Array.from(document.querySelectorAll('#preview-content p')).some((p) => p.__pressed && p.textContent.includes('¤'))));
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !document.getElementById('note-textarea').value.includes('¤'));
  assert.equal(await page.locator('#preview-content .md-split-chunk').count(), 0);
  // Back in the Raw text, typing wraps the blocks again; Live mode unwraps them.
  await typeAtEnd(' end');
  await page.click('#btn-mode-preview');
  await page.waitForFunction(() => !document.body.classList.contains('editor-mode-split') && !!document.querySelector('#preview-content > p'));
  assert.equal(await page.locator('#preview-content .md-split-chunk').count(), 0);
  assert.ok(await page.locator('#preview-content > *').count() > 20);
  // The favicons of the note's links cannot load here.
  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
});
