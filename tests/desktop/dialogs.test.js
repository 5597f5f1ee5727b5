'use strict';
// The first start, the delete prompt and the trash inside the real program.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { makeDirs, startApp, sharedProgram, screenshot, screenPoint, ROOT } = require('../helpers/desktop');
const { openLayer, closeAll } = require('../helpers/real-layers');

const WELCOME = 'Welcome to Pendyx Desktop - Features & Capabilities ✨';
const OPEN_TITLE = "return document.getElementById('note-title-input').value";
const CARD_IDS = "return [...document.querySelectorAll('#notes-list .note-item-card')].map((c) => c.dataset.noteId)";
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click(); return true;`;

test('first start shows the welcome note; a note deleted through the prompt comes back from the trash', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor(`${OPEN_TITLE} === ${JSON.stringify(WELCOME)}`, { timeout: 20000 });
  await app.waitFor(`return (${CARD_IDS.slice(7)}).length === 3`, { timeout: 15000 });
  assert.deepEqual(await app.eval(CARD_IDS), ['welcome-note-1', 'welcome-note-raw', 'welcome-note-live']);

  await app.eval(click('.note-item-card[data-note-id="welcome-note-raw"] .delete-btn'));
  await app.waitFor("return document.getElementById('modal-confirm-delete').classList.contains('open')", { timeout: 10000 });
  assert.equal(await app.eval("return document.getElementById('delete-modal-text').textContent"),
    'Are you sure you want to move "How to Type in Raw Mode (Markdown Guide) 📝" to Trash?');
  await app.eval(click('#btn-confirm-delete'));
  await app.waitFor("return document.getElementById('trash-badge').textContent === '1'", { timeout: 10000 });
  await app.evalAsync('await window.pendyxFlushPending(); return true;');
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  // The deleted guide stays in the trash across a restart, then comes back.
  app = await startApp({ dirs });
  await app.waitFor(`return document.getElementById('trash-badge').textContent === '1'`, { timeout: 20000 });
  assert.deepEqual(await app.eval(CARD_IDS), ['welcome-note-1', 'welcome-note-live']);
  await app.eval(click('#btn-open-trash'));
  await app.waitFor("return !!document.querySelector('#trash-list .trash-card[data-id=\"welcome-note-raw\"]')", { timeout: 10000 });
  await app.eval(click('#trash-list .btn-trash-restore'));
  await app.waitFor(`${OPEN_TITLE} === 'How to Type in Raw Mode (Markdown Guide) 📝'`, { timeout: 10000 });
  await app.waitFor("return document.getElementById('trash-badge').classList.contains('hidden')", { timeout: 10000 });
  assert.deepEqual((await app.eval(CARD_IDS)).sort(), ['welcome-note-1', 'welcome-note-live', 'welcome-note-raw']);
});

// The dialog layer as the user meets it: real keys and a real mouse.
const program = sharedProgram(test);
const READY = "return document.getElementById('note-title-input').value !== ''";
const key = (app, ...chords) => app.xdotool('key', '--clearmodifiers', ...chords);
const isOpen = (id) => `return document.getElementById(${JSON.stringify(id)}).classList.contains('open')`;
const isClosed = (id) => `return !document.getElementById(${JSON.stringify(id)}).classList.contains('open')`;
const OPEN_DIALOGS = "return [...document.querySelectorAll('.modal-backdrop.open')].map((d) => d.id)";

async function started() {
  const app = await program.fresh();
  await app.waitFor(READY, { timeout: 15000 });
  await app.xdotool('windowactivate', '--sync', '%w');
  return app;
}

// A point of an element in the window's coordinates.
async function pointOf(app, selector, dx = 0.5, dy = 0.5) {
  const p = await app.eval(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.round(r.left + r.width * ${dx}), y: Math.round(r.top + r.height * ${dy}) };`);
  return [String(p.x), String(p.y)];
}

// The Live view with the caret at the end of its first paragraph.
async function caretInLive(app) {
  await app.eval("document.getElementById('btn-mode-preview').click(); return true");
  await app.waitFor("return !!document.querySelector('#preview-content p')", { timeout: 10000 });
  await app.eval(`const p = document.querySelector('#preview-content p');
    const view = document.getElementById('preview-content');
    view.focus();
    const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
    const s = getSelection(); s.removeAllRanges(); s.addRange(r); return true;`);
}

const LIVE_TEXT = "return document.getElementById('preview-content').textContent";

test('Escape closes the dialog on top first, one per press; the vault dialogs keep it', async () => {
  const app = await started();
  await key(app, 'ctrl+comma');
  await app.waitFor(isOpen('modal-settings'), { timeout: 10000 });
  await app.eval(click('#btn-open-alarm-settings'));
  await app.waitFor(isOpen('modal-alarm-settings'), { timeout: 10000 });
  // The page draws the volume slider; a click and the arrow keys still move it.
  await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, '#input-alarm-volume', 0.5, 0.5));
  await app.xdotool('click', '1');
  await app.waitFor("return document.activeElement.id === 'input-alarm-volume'", { timeout: 5000 });
  const clicked = Number(await app.eval("return document.getElementById('input-alarm-volume').value"));
  assert.ok(clicked >= 40 && clicked <= 60, `a click halfway sets ${clicked}`);
  await key(app, 'Right', 'Right');
  await app.waitFor(`return document.getElementById('label-alarm-volume').textContent === '${clicked + 2}%'`, { timeout: 5000 });
  await key(app, 'Escape');
  await app.waitFor(isClosed('modal-alarm-settings'), { timeout: 5000 });
  assert.deepEqual(await app.eval(OPEN_DIALOGS), ['modal-settings'], 'the preferences stay open under the alarm dialog');

  await app.eval(click('#setting-vault-enabled'));
  await app.waitFor(isOpen('modal-vault-setup'), { timeout: 10000 });
  await key(app, 'Escape');
  await key(app, 'x');
  await app.waitFor("return document.getElementById('input-vault-password').value === 'x'", { timeout: 5000 });
  assert.deepEqual((await app.eval(OPEN_DIALOGS)).sort(), ['modal-settings', 'modal-vault-setup']);
  await app.eval(click('#btn-cancel-vault-setup'));
  await app.waitFor(isClosed('modal-vault-setup'), { timeout: 5000 });
  await key(app, 'Escape');
  await app.waitFor(isClosed('modal-settings'), { timeout: 5000 });
});

test('a drag from a dialog field out over the backdrop keeps the dialog and its text', async () => {
  const app = await started();
  const cases = [
    ['modal-custom-link', "window.openCustomLinkModal({ source: 'raw' })", '#input-link-text'],
    ['modal-command-palette', "document.getElementById('btn-command-palette').click()", '#command-palette-input'],
  ];
  for (const [id, opener, field] of cases) {
    await app.eval(`${opener}; return true`);
    await app.waitFor(isOpen(id), { timeout: 10000 });
    await app.eval(`document.querySelector(${JSON.stringify(field)}).focus(); return true`);
    await app.xdotool('type', '--delay', '20', 'example.com/page');
    await app.waitFor(`return document.querySelector(${JSON.stringify(field)}).value === 'example.com/page'`, { timeout: 5000 });
    await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, field, 0.9, 0.5));
    await app.xdotool('mousedown', '1');
    await app.xdotool('mousemove', '--window', '%w', '8', '300');
    await app.xdotool('mouseup', '1');
    await app.eval(`document.querySelector(${JSON.stringify(field)}).focus(); return true`);
    await key(app, 'End', 'exclam');
    await app.waitFor(`return document.querySelector(${JSON.stringify(field)}).value === 'example.com/page!'`, { timeout: 5000 });
    assert.equal(await app.eval(isOpen(id)), true, `${id} stays open after the drag`);
    // A press and a release on the backdrop itself still dismiss it.
    await app.xdotool('mousemove', '--window', '%w', '8', '300');
    await app.xdotool('click', '1');
    await app.waitFor(isClosed(id), { timeout: 5000 });
  }
});

test('keys typed while a dialog is open never reach the note behind it', async () => {
  const app = await started();
  await caretInLive(app);
  const before = await app.eval(LIVE_TEXT);
  await key(app, 'ctrl+shift+s');
  await app.waitFor(isOpen('modal-templates'), { timeout: 10000 });
  await key(app, 'BackSpace', 'BackSpace', 'BackSpace', 'Escape');
  await app.waitFor(isClosed('modal-templates'), { timeout: 5000 });
  assert.equal(await app.eval(LIVE_TEXT), before, 'Backspace over the templates dialog');

  await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, '#btn-open-settings'));
  await app.xdotool('click', '1');
  await app.waitFor(isOpen('modal-settings'), { timeout: 10000 });
  await key(app, 'BackSpace', 'Escape');
  await app.waitFor(isClosed('modal-settings'), { timeout: 5000 });
  assert.equal(await app.eval(LIVE_TEXT), before, 'Backspace over the preferences');
});

// Tab past a dialog's last control comes back to its first, Shift+Tab the
// other way; the focus never goes to the controls behind the backdrop.
test('Tab and Shift+Tab go round the open dialog', async () => {
  const app = await started();
  for (const [name, chord, id] of [
    ['preferences', 'ctrl+comma', 'modal-settings'],
    ['templates', 'ctrl+shift+s', 'modal-templates'],
    ['palette', 'ctrl+k', 'modal-command-palette'],
  ]) {
    await key(app, chord);
    await app.waitFor(isOpen(id), { timeout: 10000 });
    await app.eval(`window.focusWalk = [];
      window.addEventListener('focusin', (e) => window.focusWalk.push(e.target), true); return true`);
    const stops = await app.eval(`return document.getElementById(${JSON.stringify(id)}).querySelectorAll('button, input, select, textarea, [tabindex]').length`);
    const presses = (chord) => Array(stops + 2).fill(chord);
    await key(app, ...presses('Tab'));
    await key(app, ...presses('shift+Tab'));
    await key(app, 'Tab');
    const walk = await app.eval(`const d = document.getElementById(${JSON.stringify(id)});
      const w = window.focusWalk;
      return { all: w.map((el) => el.id || el.tagName).join(' '), outside: w.filter((el) => !d.contains(el)).map((el) => el.id || el.tagName), seen: w.length,
        distinct: new Set(w).size, focusIn: d.contains(document.activeElement) };`);
    assert.deepEqual(walk.outside, [], name + ': the focus left the dialog, its walk: ' + walk.all);
    assert.ok(walk.focusIn && walk.distinct > 1 && walk.distinct < walk.seen, name + ': the focus goes round ' + JSON.stringify(walk));
    await key(app, 'Escape');
    await app.waitFor(isClosed(id), { timeout: 5000 });
  }
});

// The backup time reads as every other time of the app does, whatever
// clock the session's locale would give the engine's own time field.
test('the preferences\' backup time is shown and typed as the app\'s other times', async () => {
  const app = await started();
  await key(app, 'ctrl+comma');
  await app.waitFor(isOpen('modal-settings'), { timeout: 10000 });
  await app.evalAsync(`await window.QorStorage.saveAutoBackupConfig({ enabled: true, frequency: 'daily', time: '20:00' });
    await window.QorSettingsController.loadAutoBackupSettings(); return true`);
  const field = '#input-autobackup-daily-time';
  assert.equal(await app.eval('return window.QorMarkdown.formatTime(20, 0)'), '8:00 PM', 'the page speaks a 12-hour clock here');
  await app.eval(`document.querySelector(${JSON.stringify(field)}).scrollIntoView({ block: 'center' }); return true`);
  assert.equal(await app.eval(`return document.querySelector(${JSON.stringify(field)}).value`), '8:00 PM');
  await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, field));
  await app.xdotool('click', '1');
  await app.waitFor(`return document.activeElement.id === ${JSON.stringify(field.slice(1))}`, { timeout: 5000 });
  await key(app, 'ctrl+a');
  await app.xdotool('type', '--delay', '20', '930p');
  await key(app, 'Return');
  await app.waitFor("return window.QorStorage.getAutoBackupConfig().then((c) => c.time === '21:30')", { timeout: 5000 });
  assert.deepEqual(await app.eval(`return [document.querySelector(${JSON.stringify(field)}).value,
    document.getElementById('autobackup-status-text').textContent]`).then(([v, s]) => [v, /Daily at 9:30 PM/.test(s)]), ['9:30 PM', true]);
  await key(app, 'Escape');
  await app.waitFor(isClosed('modal-settings'), { timeout: 5000 });
});

// The mean colour (0-255 per channel) of a screen area in a screenshot.
const meanColour = (file, { x, y, width, height }) => new Promise((resolve, reject) => {
  execFile('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-scale', '1x1!', '-format', '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]', 'info:'],
    { encoding: 'utf8' }, (err, out) => (err ? reject(err) : resolve(out.trim().split(',').map(Number))));
});

// An opened select is the page's list in the theme, not the engine's GTK
// popup: the keys reach it and what is drawn there is the theme's surface.
test('a select opens the page\'s own list, in the theme, and real keys and clicks choose in it', async () => {
  const app = await started();
  const shot = path.join(ROOT, 'test-results', 'desktop', 'select-list.png');
  for (const theme of ['paper', 'obsidian']) {
    await app.eval(`document.body.setAttribute('data-theme', ${JSON.stringify(theme)}); return true`);
    await key(app, 'ctrl+comma');
    await app.waitFor(isOpen('modal-settings'), { timeout: 10000 });
    await app.eval(click('#btn-open-alarm-settings'));
    await app.waitFor(isOpen('modal-alarm-settings'), { timeout: 10000 });
    const select = '#select-alarm-play-mode';
    const before = await app.eval(`return document.querySelector(${JSON.stringify(select)}).selectedIndex`);
    await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, select));
    await app.xdotool('click', '1');
    await app.waitFor("return !!document.querySelector('.select-list[role=listbox]') && document.activeElement.matches('.select-list')", { timeout: 5000 });
    // Drawn on screen in the dialog's surface colour.
    await screenshot(shot);
    const area = await app.eval(`const b = document.querySelector('.select-list [role=option]:last-child').getBoundingClientRect();
      const s = getComputedStyle(document.querySelector('#modal-alarm-settings .modal-dialog')).backgroundColor;
      return { left: b.left + b.width - 14, top: b.top + 2, width: 10, height: b.height - 4, surface: s }`);
    const at = await screenPoint(app, '.select-list');
    const box = await app.eval("const b = document.querySelector('.select-list').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]");
    const spot = { x: Math.round(at.x - box[0] + area.left), y: Math.round(at.y - box[1] + area.top), width: area.width, height: Math.round(area.height) };
    const seen = await meanColour(shot, spot);
    const want = area.surface.match(/\d+/g).slice(0, 3).map(Number);
    assert.ok(seen.every((v, i) => Math.abs(v - want[i]) <= 6), `${theme}: the list is drawn in ${area.surface}, saw rgb(${seen}) (${shot})`);
    // The keys reach the page's list: Down then Return choose the next row.
    await key(app, 'Down', 'Return');
    await app.waitFor(`return !document.querySelector('.select-list') && document.querySelector(${JSON.stringify(select)}).selectedIndex === ${before + 1}`, { timeout: 5000 });
    // A click on a row chooses it.
    await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, select));
    await app.xdotool('click', '1');
    await app.waitFor("return !!document.querySelector('.select-list')", { timeout: 5000 });
    await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, '.select-list [role=option]:first-child'));
    await app.xdotool('click', '1');
    await app.waitFor(`return !document.querySelector('.select-list') && document.querySelector(${JSON.stringify(select)}).selectedIndex === 0`, { timeout: 5000 });
    await key(app, 'Escape', 'Escape');
    await app.waitFor(isClosed('modal-settings'), { timeout: 5000 });
  }
});

// Every label of the tasks filter menu, a priority's with its flag or a
// tag's, starts in one column.
test('the tasks filter menu\'s labels start in one column', async () => {
  const app = await started();
  await app.evalAsync(openLayer('tasks filter menu'));
  const lefts = await app.eval(`return [...document.querySelectorAll('#tasks-filter-dropdown-menu .sort-option-btn')]
    .filter((b) => b.getClientRects().length).map((b) => {
      const walker = document.createTreeWalker(b, NodeFilter.SHOW_TEXT, { acceptNode: (n) =>
        (n.parentElement.classList.contains('sort-check') || !n.data.trim() ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT) });
      const range = document.createRange();
      range.selectNodeContents(walker.nextNode());
      return Math.round(range.getBoundingClientRect().left - b.getBoundingClientRect().left);
    })`);
  assert.ok(lefts.length > 10 && new Set(lefts).size === 1, 'filter labels start at one x: ' + lefts);
  await app.evalAsync(closeAll);
});

// Closed dialogs cost the start's first layout nothing: they are rendered
// from their opening to the end of their closing fade.
test('a closed dialog is not rendered; a click opens it with the focus and a fade, Escape fades it out first', async () => {
  const app = await started();
  const RENDERED = "return [...document.querySelectorAll('.modal-backdrop')].filter((d) => d.getClientRects().length).map((d) => d.id)";
  const FADING = `return document.getElementById('modal-settings').getAnimations()
    .some((a) => a.transitionProperty === 'opacity' && a.playState === 'running')`;
  assert.deepEqual(await app.eval(RENDERED), []);
  // Fades long enough to be seen on a loaded machine.
  await app.eval("document.documentElement.style.setProperty('--transition-normal', '2000ms ease'); return true");
  try {
    await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, '#btn-open-settings'));
    await app.xdotool('click', '1');
    await app.waitFor(isOpen('modal-settings'), { timeout: 10000 });
    assert.deepEqual(await app.eval(RENDERED), ['modal-settings']);
    assert.equal(await app.eval("return document.getElementById('modal-settings').contains(document.activeElement)"), true);
    assert.equal(await app.eval(FADING), true, 'it fades in');
    await app.waitFor("return getComputedStyle(document.getElementById('modal-settings')).opacity === '1'", { timeout: 10000 });
    await key(app, 'Escape');
    await app.waitFor(isClosed('modal-settings'), { timeout: 5000 });
    assert.deepEqual(await app.eval(RENDERED), ['modal-settings'], 'still shown while it fades out');
    assert.equal(await app.eval(FADING), true, 'it fades out');
    await app.waitFor("return document.getElementById('modal-settings').getClientRects().length === 0", { timeout: 10000 });
  } finally {
    await app.eval("document.documentElement.style.removeProperty('--transition-normal'); return true");
  }
});

test('a shortcut over the palette closes it first; over a dialog it does nothing', async () => {
  const app = await started();
  const notes = "return document.querySelectorAll('#notes-list .note-item-card').length";
  const count = await app.eval(notes);
  await key(app, 'ctrl+k');
  await app.waitFor("return document.activeElement && document.activeElement.id === 'command-palette-input'", { timeout: 10000 });
  await key(app, 'ctrl+f');
  await app.waitFor(isClosed('modal-command-palette'), { timeout: 5000 });
  await app.waitFor("return document.activeElement && document.activeElement.id === 'search-input'", { timeout: 5000 });

  await key(app, 'ctrl+shift+s');
  await app.waitFor(isOpen('modal-templates'), { timeout: 10000 });
  await app.eval(click('#btn-create-template'));
  await app.waitFor("return document.activeElement && document.activeElement.id === 'template-input-title'", { timeout: 5000 });
  await key(app, 'ctrl+n', 'alt+n', 'ctrl+f', 'R');
  await app.waitFor("return document.getElementById('template-input-title').value === 'R'", { timeout: 5000 });
  assert.equal(await app.eval("return document.activeElement.id"), 'template-input-title');
  assert.equal(await app.eval(notes), count, 'no note was made behind the templates dialog');
  assert.deepEqual(await app.eval(OPEN_DIALOGS), ['modal-templates']);
});

test('the palette: a pointer resting over the list leaves the arrows their row, and Enter runs it', async () => {
  const app = await started();
  const notes = "return document.querySelectorAll('#notes-list .note-item-card').length";
  const count = await app.eval(notes);
  await key(app, 'ctrl+k');
  await app.waitFor("return document.querySelectorAll('#command-palette-results .command-palette-item').length > 20", { timeout: 10000 });
  await app.xdotool('mousemove', '--window', '%w', ...await pointOf(app, '#command-palette-results', 0.5, 0.15));
  const target = await app.eval(`return [...document.querySelectorAll('#command-palette-results .command-palette-item')]
    .findIndex((r) => r.textContent.includes('Go to To-Do List'))`);
  const selected = "return document.querySelector('#command-palette-results .is-selected').dataset.index";
  // The pointer's arrival selects the row under it, near the top.
  await app.waitFor(`return Number(${selected.slice(7)}) < ${target}`, { timeout: 5000 });
  const from = Number(await app.eval(selected));
  for (let i = from + 1; i <= target; i++) {
    await key(app, 'Down');
    await app.waitFor(`${selected} === '${i}'`, { timeout: 5000 });
  }
  await key(app, 'Return');
  await app.waitFor("return document.getElementById('tab-btn-tasks').classList.contains('active')", { timeout: 10000 });
  assert.equal(await app.eval(notes), count, 'no note was duplicated');
});

// Presses the chord until the field holds text, each press taking one step.
async function stepTo(app, field, chord, text) {
  const value = () => app.eval(`return document.querySelector(${JSON.stringify(field)}).value`);
  for (let presses = 0; presses < 4; presses++) {
    const before = await value();
    if (before === text) return;
    await key(app, chord);
    await app.waitFor(`return document.querySelector(${JSON.stringify(field)}).value !== ${JSON.stringify(before)}`,
      { timeout: 5000, message: `${field}: ${chord} to change ${JSON.stringify(before)}` });
  }
  assert.equal(await value(), text, `${field}: ${chord}`);
}

test('Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z in a page field undo and redo its own typing, never the note', async () => {
  const app = await started();
  const noteText = "return document.getElementById('note-textarea').value";
  const before = await app.eval(noteText);
  const FIELDS = [
    // [field, how it is opened, how it is closed]
    ['#search-input', null, null],
    ['#command-palette-input', "document.getElementById('btn-command-palette').click()", 'Escape'],
    ['#input-link-text', "window.openCustomLinkModal({ source: 'raw' })", 'Escape'],
    ['#task-input', "document.getElementById('tab-btn-tasks').click()", null],
  ];
  const valueIs = (field, text) => `return document.querySelector(${JSON.stringify(field)}).value === ${JSON.stringify(text)}`;
  for (const [field, opener, closer] of FIELDS) {
    if (opener) await app.eval(`${opener}; return true`);
    await app.waitFor(`const f = document.querySelector(${JSON.stringify(field)}); f.focus(); return document.activeElement === f`, { timeout: 10000 });
    await app.xdotool('type', '--delay', '30', 'plan');
    await app.waitFor(valueIs(field, 'plan'), { timeout: 5000 });
    // One step per typing burst: a busy machine may split the word in two.
    await stepTo(app, field, 'ctrl+z', '');
    await stepTo(app, field, 'ctrl+y', 'plan');
    await key(app, 'ctrl+z', 'ctrl+shift+z');
    await app.waitFor(valueIs(field, 'plan'), { timeout: 5000, message: `${field}: Ctrl+Shift+Z` });
    await key(app, 'ctrl+a', 'BackSpace');
    if (closer) await key(app, closer);
  }
  await app.eval("document.getElementById('tab-btn-notes').click(); return true");
  assert.equal(await app.eval(noteText), before, 'the note is untouched');
});

test('at vault set-up the recovery key takes the set-up dialog\'s place', async () => {
  const app = await started();
  await key(app, 'ctrl+comma');
  await app.waitFor(isOpen('modal-settings'), { timeout: 10000 });
  await app.eval(click('#setting-vault-enabled'));
  await app.waitFor("return document.activeElement && document.activeElement.id === 'input-vault-password'", { timeout: 10000 });
  await app.xdotool('type', '--delay', '30', '4711');
  // The keys reach the page after xdotool returns: the focus moves only
  // once they are in, or the last of them land in the second field.
  await app.waitFor("return document.getElementById('input-vault-password').value === '4711'", { timeout: 5000 });
  await app.eval("document.getElementById('input-vault-confirm-password').focus(); return true");
  await app.xdotool('type', '--delay', '30', '4711');
  await app.waitFor("return document.getElementById('input-vault-confirm-password').value === '4711'", { timeout: 5000 });
  await key(app, 'Return');
  await app.waitFor(isOpen('modal-vault-recovery-display'), { timeout: 20000 });
  assert.deepEqual((await app.eval(OPEN_DIALOGS)).sort(), ['modal-settings', 'modal-vault-recovery-display']);
  await app.eval(click('#btn-ack-recovery-key'));
  await app.waitFor(isClosed('modal-vault-recovery-display'), { timeout: 10000 });
  await app.waitFor("return document.getElementById('setting-vault-enabled').checked", { timeout: 10000 });
  assert.deepEqual(await app.eval(OPEN_DIALOGS), ['modal-settings']);
  await app.waitFor("return document.getElementById('modal-settings').contains(document.activeElement)", { timeout: 5000 });
});

// What the user reaches in a 700 x 600 window.
const reachable = (selector) => `const el = document.querySelector(${JSON.stringify(selector)});
  const r = el.getBoundingClientRect();
  if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight || !r.width) return false;
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && (hit === el || el.contains(hit));`;

test('at 700 x 600 the link popover stays in the window and a dialog\'s actions in view', async () => {
  const app = await started();
  const win = await app.window();
  const inner = await app.eval('return [innerWidth, innerHeight]');
  await app.resize(700 + win.width - inner[0], 600 + win.height - inner[1]);
  await app.waitFor('return innerWidth === 700 && innerHeight === 600', { timeout: 10000 });
  await caretInLive(app);
  await app.eval(`const p = document.createElement('p');
    p.style.textAlign = 'right';
    p.innerHTML = 'see <a class="md-link" href="https://example.com/far" contenteditable="false"><span class="md-link-text">far</span></a>';
    const view = document.getElementById('preview-content');
    view.insertBefore(p, view.children[1] || null); return true;`);
  await app.waitFor(`window.QorEditorUIController.showLinkActionPopover(document.querySelector('#preview-content .md-link[href$="/far"]'));
    return true`, { timeout: 5000 });
  await app.waitFor("return !document.getElementById('link-action-popover').classList.contains('hidden')", { timeout: 5000 });
  for (const id of ['#btn-link-open', '#btn-link-edit', '#btn-link-unlink']) {
    assert.equal(await app.eval(reachable(id)), true, `${id} is inside the window`);
  }
  await key(app, 'Escape');

  await key(app, 'ctrl+shift+s');
  await app.waitFor(isOpen('modal-templates'), { timeout: 10000 });
  await app.eval(click('#btn-create-template'));
  await app.waitFor("return document.activeElement && document.activeElement.id === 'template-input-title'", { timeout: 5000 });
  for (const id of ['#btn-save-custom-template', '#btn-cancel-create-template']) {
    assert.equal(await app.eval(reachable(id)), true, `${id} is in view`);
  }
  await key(app, 'Escape');
});
