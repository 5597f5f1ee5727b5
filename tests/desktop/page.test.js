'use strict';
// The page inside the real program: start-up, the host bridge, and typing
// that survives quitting and starting again.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { makeDirs, startApp, screenshot, wheelThroughList, clickOn, pointAt, screenPoint, waitUntil, sleep, settleWithin, scaled } = require('../helpers/desktop');
const { seedLargeLibrary } = require('../helpers/large-library');
const { execFileSync } = require('node:child_process');
const { shownRows, assertRunOf, guideLineBoxes, guideLineRuns, seedFolderLibrary } = require('../helpers/folder-rows');
const { startTrayHost } = require('../helpers/tray-host');

const SHOTS = path.resolve(__dirname, '../../test-results/desktop');

test('the page starts inside the host with the bridge and shows the workspace in Paper', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const page = await app.eval(`return {
    bridge: !!window.__PENDYX__ && typeof window.__PENDYX__.invoke === 'function',
    theme: document.body.getAttribute('data-theme'),
    background: getComputedStyle(document.querySelector('.editor-canvas')).backgroundColor,
    status: document.getElementById('save-text').textContent,
  }`);
  assert.deepEqual(page, { bridge: true, theme: 'paper', background: 'rgb(250, 249, 246)', status: 'Saved' });
  await screenshot(path.join(SHOTS, 'workspace-paper.png'));

  // A long library: the wheel scrolls through cards built as they come into view.
  await app.evalAsync(`const now = Date.now();
    const notes = Array.from({ length: 500 }, (_, i) => ({ id: 'lib_' + i, title: 'Library note ' + i,
      content: 'body ' + i + (i % 4 ? '' : ' with a longer text that runs onto a second line of its card'), tags: [],
      folder: 'General', folderId: 'general', isLocked: false, pinned: false, createdAt: now - i * 1000, updatedAt: now - i * 1000 }));
    await window.QorStorage.storageSet({ qornote_notes: notes });
    await window.QorNotesController.renderNotesList();`);
  await app.waitFor("return document.querySelector('#notes-list .note-item-card').dataset.noteId === 'lib_0'", { timeout: 15000 });
  // Well past the cards first built, every spot shows a card, in order: none is left blank.
  const v = await wheelThroughList(app, { list: 'notes-list', card: '.note-item-card', key: 'noteId', prefix: 'lib_',
    grip: '#notes-list .note-item-card .note-card-preview', past: 30, bottomInset: 70 });
  assert.ok(v.ids[0] < v.ids[1] && v.ids[1] < v.ids[2], JSON.stringify(v));
  assert.ok(v.built < 120, `built ${v.built} of 500 cards`);
  await screenshot(path.join(SHOTS, 'notes-list-scrolled.png'));

  // The open note renamed by real keys, in title order: its card shows the
  // new title in its new place (the note is changed in place before its
  // save; its card was once compared with that same object and kept the old title).
  await app.eval("document.getElementById('notes-list').scrollTop = 0; return true");
  await clickOn(app, '#btn-sort-notes');
  await clickOn(app, '[data-sort="title-asc"]');
  const second = () => app.eval("return document.querySelectorAll('#notes-list .note-item-card')[1].dataset.noteId");
  await waitUntil(async () => (await second()) === 'lib_1', { timeout: 10000, message: 'Library note 1 second in title order' });
  await clickOn(app, '#notes-list .note-item-card[data-note-id="lib_1"] .note-card-preview');
  await app.waitFor("return document.getElementById('note-title-input').value === 'Library note 1'", { timeout: 10000 });
  await clickOn(app, '#note-title-input');
  await app.xdotool('key', 'ctrl+a');
  await app.xdotool('type', '--delay', '40', 'Zulu note');
  await waitUntil(() => app.evalAsync("return (await window.QorStorage.getNotes()).some((n) => n.id === 'lib_1' && n.title === 'Zulu note')"),
    { timeout: 10000, message: 'the new title stored' });
  await waitUntil(async () => (await second()) === 'lib_10', { timeout: 10000, message: 'the renamed note gone from its old place' });
  await clickOn(app, '#search-input');
  await app.xdotool('type', '--delay', '40', 'zulu');
  await app.waitFor("return document.querySelectorAll('#notes-list .note-item-card').length === 1", { timeout: 10000 });
  assert.equal(await app.eval("return document.querySelector('#notes-list .note-card-title').textContent"), 'Zulu note');

  // Searches that list other notes draw them into the cards already in the
  // list: each card shows its own note as a fresh card would.
  const cardsAsFresh = `return (async () => {
    const notes = await window.QorStorage.getNotes();
    const folders = await window.QorStorage.getFolders();
    const bare = (card) => { const copy = card.cloneNode(true); copy.removeAttribute('style'); return copy.outerHTML; };
    return [...document.querySelectorAll('#notes-list .note-item-card')].filter((card) =>
      bare(card) !== bare(window.QorNotesController.createNoteCardElement(notes.find((n) => n.id === card.dataset.noteId), folders)))
      .map((card) => card.dataset.noteId);
  })()`;
  const titles = () => app.eval("return [...document.querySelectorAll('#notes-list .note-card-title')].slice(0, 4).map((t) => t.textContent)");
  await app.xdotool('key', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace');
  await app.xdotool('type', '--delay', '40', 'note 2');
  await waitUntil(async () => (await titles()).join() === 'Library note 2,Library note 20,Library note 200,Library note 201',
    { timeout: 10000, message: 'the notes whose title holds "note 2"' });
  await app.xdotool('type', '--delay', '40', '5');
  await waitUntil(async () => (await titles()).join() === 'Library note 25,Library note 250,Library note 251,Library note 252',
    { timeout: 10000, message: 'the notes whose title holds "note 25"' });
  assert.deepEqual(await app.evalAsync(cardsAsFresh), []);
});

test('typing, then Quit from the tray at once, keeps the text for the next start', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const marker = `typed-before-quit-${Date.now()}`;
  // Typed into the focused editor; the quit comes well inside the auto-save delay.
  const quit = await tray.clickerFor('Quit Pendyx');
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.eval("const ta = document.getElementById('note-textarea'); ta.focus(); ta.setSelectionRange(ta.value.length, ta.value.length); return true;");
  await app.xdotool('type', '--delay', '5', marker);
  await app.waitFor(`return document.getElementById('note-textarea').value.endsWith(${JSON.stringify(marker)})`, { interval: 20 });
  await quit();
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  await app.stop(); // its driver

  app = await startApp({ dirs });
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const text = await app.eval("return document.getElementById('note-textarea').value");
  assert.ok(text.includes(marker), `the text after restart: ${JSON.stringify(text)}`);
});

// The engine hands the page one key once it has handled the one before:
// on a busy page, keys typed a moment before Quit are still on their way
// when the host asks the page to save.
test('keys typed just before Quit from the tray are all kept, in Raw and in Live', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  await seedLargeLibrary(app, { count: 500, words: 1500 });
  // A long open note: each key costs the page more.
  await app.evalAsync(`const S = window.QorStorage;
    const lines = Array.from({ length: 1500 }, (_, i) => 'Line ' + i + ' of the harbour log, with **bold** and a [link](https://example.org).');
    await S.saveNote({ id: 'lib_0', title: 'Library note 0', content: '# Note 0\\n\\n' + lines.join('\\n\\n') });
    await S.setActiveNoteId('lib_0');
    if (!(await S.whenPersisted())) throw new Error('not stored');`);
  await app.stop();
  for (const [round, mode] of [[1, 'btn-mode-edit'], [2, 'btn-mode-preview']]) {
    app = await startApp({ dirs });
    await app.waitFor("return document.getElementById('note-textarea').value.startsWith('# Note 0')", { timeout: 30000 });
    const typed = `k${round}` + 'abcdefghijklmnopqrstu'.slice(0, 22);
    await app.eval(`document.getElementById(arguments[0]).click();
      const field = arguments[0] === 'btn-mode-edit' ? document.getElementById('note-textarea') : document.getElementById('preview-content');
      field.focus();
      if (field.tagName === 'TEXTAREA') field.setSelectionRange(field.value.length, field.value.length);
      else { const r = document.createRange(); r.selectNodeContents(field); r.collapse(false); getSelection().removeAllRanges(); getSelection().addRange(r); }
      return true;`, mode);
    const quit = await tray.clickerFor('Quit Pendyx');
    await app.xdotool('windowactivate', '--sync', '%w');
    await app.xdotool('type', '--delay', '30', typed);
    // The user's pause before the click: part of what is tested, not a wait.
    await sleep(300);
    await quit();
    assert.deepEqual(await settleWithin(app.exited, scaled(10000), 'still running'), { code: 0, signal: null });
    await app.stop();
    app = await startApp({ dirs });
    const text = await app.evalAsync("return (await window.QorStorage.getNotes()).find((n) => n.id === 'lib_0').content");
    assert.ok(text.replace(/\s+$/, '').endsWith(typed), `round ${round}: the note ends ${JSON.stringify(text.slice(-40))}`);
    await app.stop();
  }
});

test('the folder view in the real program: unbroken guide lines; the right rows after the wheel, a fold, a drag and keys', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.documentElement.hasAttribute("data-started") && !!window.QorStorage', { timeout: 15000 });
  let order = await app.evalAsync(`return await (${seedFolderLibrary})({ chooseView: false })`);
  await clickOn(app, '#btn-rail-folders');
  await app.waitFor("return !!document.querySelector('#notes-list .folder-accordion-group[data-folder-id=\"zeta\"]')", { timeout: 15000 });
  const shown = async (what) => {
    // Two frames: the rows scrolled into view are drawn in the first.
    await app.evalAsync('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    const v = await app.eval(`return (${shownRows})(arguments[0])`, 'notes-list');
    assertRunOf(v.rows, order, what);
    assert.ok(v.blank < 24, `${what}: a blank band of ${v.blank} px, ${v.blankAt}: ${v.rows.join(' ')}`);
    assert.ok(v.built < 100, `${what}: ${v.built} cards built`);
    return v.rows;
  };
  const header = (id) => `#notes-list .folder-accordion-group[data-folder-id="${id}"] > .folder-header-row .folder-title`;
  assert.equal((await shown('at the top'))[0], 'F:general');

  // The guide lines as drawn, in a light and a dark theme.
  for (const theme of ['paper', 'obsidian']) {
    await app.eval(`window.QorSettingsController.applyTheme('${theme}'); return true`);
    await app.waitFor(`return document.body.getAttribute('data-theme') === '${theme}'`, { timeout: 5000 });
    await app.xdotool('mousemove', '0', '0');
    await app.evalAsync('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    const file = await screenshot(path.join(SHOTS, `folder-lines-${theme}.png`));
    const width = Number(execFileSync('identify', ['-format', '%w', file], { encoding: 'utf8' }));
    const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
    // The page's top left on the screen, from where the list's centre is.
    const centre = await screenPoint(app, '#notes-list');
    const box = await app.eval("const b = document.getElementById('notes-list').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]");
    const dx = centre.x - box[0];
    const dy = centre.y - box[1];
    const at = (x, y) => { const i = (Math.round(y + dy) * width + Math.round(x + dx)) * 3; return [rgb[i], rgb[i + 1], rgb[i + 2]]; };
    const lines = guideLineRuns(await app.eval(`return (${guideLineBoxes})()`), at);
    assert.deepEqual(lines.map((l) => l.id), ['general', 'archive', 'beta'], JSON.stringify(lines));
    for (const line of lines) assert.deepEqual([line.x !== null, line.broken, line.past], [true, 0, 0], `${theme}: ${JSON.stringify(line)}`);
  }

  // The real wheel, well down into Archive and Zeta.
  await pointAt(app, '#notes-list .note-item-card .note-card-preview');
  for (let i = 0; i < 30; i++) await app.xdotool('click', '--repeat', '10', '--delay', '10', '5');
  await app.waitFor("return document.getElementById('notes-list').scrollTop > 3000", { timeout: 10000 });
  await shown('after the wheel');

  // Folding Archive by a click on its header: Zeta's rows come up at once.
  await app.eval("document.getElementById('notes-list').scrollTop = 0; return true");
  await clickOn(app, header('archive'));
  order = order.filter((r) => !/^(archive_|beta_|F:beta)/.test(r));
  assert.deepEqual((await shown('Archive folded')).slice(0, 7), ['F:general', 'general_0', 'general_1', 'general_2', 'F:archive', 'F:zeta', 'zeta_0']);

  // A real drag of Zeta's first card onto Archive's header.
  const from = await screenPoint(app, '#notes-list .note-item-card[data-note-id="zeta_0"] .note-card-title');
  const to = await screenPoint(app, header('archive'));
  await app.xdotool('mousemove', String(from.x), String(from.y));
  await app.xdotool('mousedown', '1');
  for (let i = 1; i <= 10; i++) {
    await app.xdotool('mousemove', String(from.x + Math.round((to.x - from.x) * i / 10)), String(from.y + Math.round((to.y - from.y) * i / 10)));
  }
  await app.xdotool('mouseup', '1');
  await app.waitFor(`return document.querySelector('${header('archive').replace(' .folder-title', ' .folder-badge-count')}').textContent === '121'`, { timeout: 10000 });
  assert.equal(await app.evalAsync("return (await window.QorStorage.getNotes()).find((n) => n.id === 'zeta_0').folderId"), 'archive');
  order = order.filter((r) => r !== 'zeta_0');
  assert.deepEqual((await shown('after the drag')).slice(4, 7), ['F:archive', 'F:zeta', 'zeta_1']);

  // Unfolded again: the moved note is newer than Archive's own, so first
  // among them; then Page Down and End from a folder's button.
  await clickOn(app, header('archive'));
  order = await app.evalAsync(`const ids = (f, n) => Array.from({ length: n }, (_, i) => f + '_' + i);
    return ['F:general', ...ids('general', 3), 'F:archive', 'F:beta', ...ids('beta', 6), 'zeta_0', ...ids('archive', 120), 'F:zeta', ...ids('zeta', 150).slice(1)];`);
  await shown('Archive unfolded');
  await app.eval("document.querySelector('#notes-list .folder-accordion-group[data-folder-id=\"general\"] .folder-menu-btn').focus(); return true");
  for (let i = 1; i <= 8; i++) {
    await app.xdotool('key', 'Next');
    if (i % 4 === 0) await shown(`Page Down ×${i}`);
  }
  await app.xdotool('key', 'End');
  await app.waitFor("const l = document.getElementById('notes-list'); return l.scrollTop >= l.scrollHeight - l.clientHeight - 1", { timeout: 10000 });
  const end = await shown('End');
  assert.equal(end[end.length - 1], 'zeta_149');
  // Home once End has arrived: the top. (Home while End still runs stops
  // short in WebKitGTK in any scrolled box, a plain one too.)
  await app.xdotool('key', 'Home');
  await app.waitFor("return document.getElementById('notes-list').scrollTop === 0", { timeout: 10000 });
  assert.equal((await shown('Home'))[0], 'F:general');
});
