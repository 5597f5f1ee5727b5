'use strict';
// The frame and the rendered note as Chromium lays them out: what the
// style sheets ask of the engine, where fixed layers land, and the rules
// whose fault would show as a wrong result rather than a wrong shade.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { seedStore } = require('../helpers/look-seed');
const { unknownDeclarations, PAGE_SHEETS } = require('../helpers/css-audit');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

test('every declaration of the page sheets is known to Chromium or has a form it knows beside it', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await waitForNote(page);
  assert.deepEqual(await page.evaluate(unknownDeclarations, PAGE_SHEETS), []);
});

test('fixed layers inside the toolbar and the editor land where they are placed, unclipped', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page);
  await page.setViewportSize({ width: 700, height: 600 });
  const placed = await page.evaluate(() => {
    const toolbar = document.querySelector('.editor-toolbar-wrapper');
    // A toolbar scrolled sideways, as in a narrow window.
    const filler = document.createElement('div');
    filler.style.cssText = 'width: 1200px; height: 10px; flex-shrink: 0';
    toolbar.appendChild(filler);
    toolbar.scrollLeft = 300;
    const hosts = { toolbar, pane: document.getElementById('preview-pane'), sidebar: document.getElementById('sidebar') };
    const out = {};
    for (const [name, host] of Object.entries(hosts)) {
      const menu = document.createElement('div');
      menu.style.cssText = 'position: fixed; left: 40px; top: 90px; width: 120px; height: 200px; z-index: 10000';
      host.appendChild(menu);
      const r = menu.getBoundingClientRect();
      const hit = document.elementFromPoint(100, 280);
      out[name] = { left: r.left, top: r.top, onTop: hit === menu };
      menu.remove();
    }
    filler.remove();
    const contained = (sel) => getComputedStyle(document.querySelector(sel)).contain;
    out.contain = [contained('#notes-list'), contained('#tasks-list'), contained('#preview-content'), contained('#preview-pane'),
      contained('#view-tasks'), contained('#view-notes')];
    // The to-do view is contained: a fixed layer inside it would be placed from the view's corner.
    out.fixedInTasks = Array.from(document.querySelectorAll('#view-tasks *'))
      .filter((el) => getComputedStyle(el).position === 'fixed').map((el) => el.id || el.className);
    return out;
  });
  for (const name of ['toolbar', 'pane', 'sidebar']) {
    assert.deepEqual(placed[name], { left: 40, top: 90, onTop: true }, name);
  }
  assert.deepEqual(placed.contain, ['size layout', 'layout', 'layout', 'none', 'size layout', 'none'],
    'only the inner scrollers and the to-do view are contained');
  assert.deepEqual(placed.fixedInTasks, [], 'no fixed layer inside the to-do view');
});

test('a collapsed sidebar leaves the resizer no room and no hover', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ sidebarCollapsed: true }) });
  await waitForNote(page);
  const r = await page.evaluate(() => {
    const el = document.getElementById('sidebar-resizer');
    return { width: el.getBoundingClientRect().width, shown: el.getClientRects().length, expand: document.getElementById('btn-expand-sidebar').getClientRects().length };
  });
  assert.deepEqual(r, { width: 0, shown: 0, expand: 1 });
});

test('rendered notes: ordered numbering per level, equal table columns, hidden spoilers and code buttons', async () => {
  const content = [
    '1. one', '   1. sub one', '   2. sub two', '2. two', '   1. sub again', '3. three', '',
    '| a | b | c |', '|---|---|---|', '| x | a much longer cell than the others here | z |', '',
    'a ||secret|| here', '',
    '```', 'code', '```',
  ].join('\n');
  const notes = [{ id: 'n1', title: 'Numbers', content, createdAt: 1, updatedAt: 2, folderId: 'general', folder: 'General' }];
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }, { notes, activeId: 'n1' }) });
  await waitForNote(page, 'Numbers');
  await page.waitForSelector('#preview-content .md-code-block');
  await page.addStyleTag({ content: '*{transition:none!important}' });
  const seen = await page.evaluate(() => {
    const markers = Array.from(document.querySelectorAll('#preview-content ol.md-list > li'))
      .map((li) => getComputedStyle(li, '::before').content);
    const counters = Array.from(document.querySelectorAll('#preview-content ol.md-list > li.md-oli'))
      .map((li) => getComputedStyle(li).counterIncrement);
    const cells = Array.from(document.querySelectorAll('#preview-content .md-table th')).map((th) => Math.round(th.getBoundingClientRect().width));
    const spoiler = getComputedStyle(document.querySelector('.md-spoiler')).filter;
    const copy = getComputedStyle(document.querySelector('.md-code-copy-btn'));
    return { markers, counters, cells, spoiler, copy: [copy.opacity, copy.pointerEvents] };
  });
  // Each level counts on its own counter and restarts the deeper ones.
  assert.deepEqual(seen.counters, ['md-l0 1', 'md-l1 1', 'md-l1 1', 'md-l0 1', 'md-l1 1', 'md-l0 1']);
  const decimal = 'counter(md-l0) ". "';
  const alpha = 'counter(md-l1, lower-alpha) ". "';
  assert.deepEqual(seen.markers, [decimal, alpha, alpha, decimal, alpha, decimal]);
  assert.equal(new Set(seen.cells).size, 1, `three equal columns: ${seen.cells}`);
  assert.equal(seen.spoiler, 'blur(4.5px)');
  assert.deepEqual(seen.copy, ['0', 'none']);
  // The numbers the reader sees, through the accessibility tree of a copy
  // that is not editable (an editable view is one text field there).
  await page.evaluate(() => {
    const copy = document.createElement('div');
    copy.className = 'md-preview-content';
    copy.innerHTML = document.querySelector('#preview-content ol.md-list').outerHTML;
    document.body.appendChild(copy);
  });
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  // A marker reads as two text pieces: the counter, then ". ".
  const pieces = nodes.filter((n) => n.role && n.role.value === 'StaticText').map((n) => (n.name && n.name.value) || '');
  const numbers = pieces.flatMap((v, i) => (v === '. ' && i > 0 ? [pieces[i - 1] + v] : []));
  assert.deepEqual(numbers.slice(-6), ['1. ', 'a. ', 'b. ', '2. ', 'a. ', '3. ']);
  await page.hover('.md-spoiler');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.md-spoiler')).filter), 'none');
  await page.hover('.md-code-block');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.md-code-copy-btn')).opacity), '1');
});

test('while the window is being resized nothing in the frame animates, and it animates again after', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await waitForNote(page);
  const read = () => page.evaluate(() => ['.sidebar', '.app-header', '.editor-pane', '#view-notes']
    .map((sel) => getComputedStyle(document.querySelector(sel)).transitionDuration)
    .concat(getComputedStyle(document.querySelector('.btn-icon')).transitionDuration));
  const before = await read();
  assert.notEqual(before[0], '0s', 'the sidebar animates its width');
  await page.evaluate(() => document.documentElement.classList.add('is-window-resizing'));
  assert.ok((await read()).every((d) => d.split(', ').every((x) => x === '0s')), String(await read()));
  await page.evaluate(() => document.documentElement.classList.remove('is-window-resizing'));
  assert.deepEqual(await read(), before);
});
