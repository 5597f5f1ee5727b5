'use strict';
// The style sheets in the product's engine: what WebKitGTK knows of them,
// the view switch's labels, every dialog's texts and fields in all ten
// themes, the first frame at start, and the look of each view in a light
// and a dark theme (screenshots kept under test-results/desktop for a
// person to read).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { makeDirs, startApp, sharedProgram, screenshot, waitUntil, clickOn, scaled } = require('../helpers/desktop');
const { unknownDeclarations, PAGE_SHEETS } = require('../helpers/css-audit');
const { GUIDE_NOTE, THEMES, DARK_THEMES, sampleTasks } = require('../helpers/look-seed');
const { LAYERS, openLayer, closeAll, measure, controlReport, lockedNoteSeed } = require('../helpers/real-layers');

const SHOTS = path.resolve(__dirname, '../../test-results/desktop');

// The tests share one program, started afresh in place for each.
const program = sharedProgram(test);

async function openApp() {
  const app = await program.fresh();
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  return app;
}

// A new note opened from its card in the notes list.
async function openNote(app, title, content) {
  await app.evalAsync(`
    const note = await window.QorStorage.saveNote({ title: ${JSON.stringify(title)}, content: ${JSON.stringify(content)} });
    await window.QorStorage.setActiveNoteId(note.id);
    await window.QorNotesController.renderNotesList();
    document.querySelector('.note-item-card[data-note-id="' + note.id + '"]').click();
  `);
  await app.waitFor(`return document.getElementById('note-title-input').value === ${JSON.stringify(title)}`);
}

test('WebKitGTK knows every declaration of the page sheets, or a form of it beside it', async () => {
  const app = await openApp();
  const misses = await app.evalAsync(`return (${unknownDeclarations.toString()})(${JSON.stringify(PAGE_SHEETS)});`);
  assert.deepEqual(misses, []);
});

// The page's font stacks as global.css declares them (the root rule's lists
// that end in a generic family), and the families fontconfig lists.
function declaredStacks() {
  const css = fs.readFileSync(path.resolve(__dirname, '../../src/shared/global.css'), 'utf8');
  const start = css.indexOf(':root {');
  const stacks = {};
  for (const [, name, value] of css.slice(start, css.indexOf('}', start)).matchAll(/(--font-[a-z]+):\s*([^;]+);/g)) {
    if (value.includes(',')) stacks[name] = value.trim();
  }
  return stacks;
}

test('each font stack starts at the first family this system may have; its text is drawn as by the whole stack', async () => {
  const app = await openApp();
  const declared = declaredStacks();
  const installed = new Set((await exec('fc-list', [':', 'family'])).split('\n').flatMap((l) => l.split(',')).map((f) => f.trim().toLowerCase()));
  const unquote = (f) => f.trim().replace(/^(["'])(.*)\1$/, '$2').toLowerCase();
  const seen = await app.eval(`const root = getComputedStyle(document.documentElement);
    const box = document.createElement('div');
    box.style.cssText = 'position: fixed; left: -5000px; top: 0; white-space: nowrap';
    document.body.appendChild(box);
    const out = {};
    for (const [name, full] of Object.entries(arguments[0])) {
      const widths = [];
      for (const font of ['400 13px', '700 13px', 'italic 400 16px', '600 21px']) {
        const span = (family) => { const s = document.createElement('span');
          s.style.cssText = 'position: absolute; left: 0; top: 0'; s.style.font = font + ' ' + family;
          s.textContent = 'Harbour lights — Ωμέγα 0123 → ✓ «éàü» #tag [x]'; box.appendChild(s); return s.getBoundingClientRect().width; };
        widths.push([span(full), span('var(' + name + ')')]);
      }
      out[name] = { page: root.getPropertyValue(name).trim(), widths };
    }
    box.remove();
    return out;`, declared);
  for (const [name, full] of Object.entries(declared)) {
    const { page, widths } = seen[name];
    const entries = full.split(',').map((f) => f.trim());
    const from = entries.findIndex((_, i) => entries.slice(i).join(', ') === page.split(',').map((f) => f.trim()).join(', '));
    assert.ok(from >= 0, `${name} is a tail of the declared stack: ${page}`);
    for (const dropped of entries.slice(0, from)) assert.ok(!installed.has(unquote(dropped)), `${name} left out ${dropped}, which is installed`);
    // Another font would differ by far more than the engine's rounding.
    for (const [whole, cut] of widths) assert.ok(Math.abs(cut - whole) < 0.02, `${name}: the text is ${cut} px wide, ${whole} in the whole stack`);
  }
  // Where the sans stack's first family is not installed (as on Linux), the page's stack is shorter.
  const sans = declared['--font-sans'].split(',').map((f) => f.trim());
  if (!installed.has(unquote(sans[0]))) assert.notEqual(seen['--font-sans'].page, declared['--font-sans']);
});

const labels = `const one = (id) => document.querySelector('#' + id + ' span').getClientRects().length;
  const w = (id) => document.getElementById(id).getBoundingClientRect().width;
  return { notes: one('tab-btn-notes'), tasks: one('tab-btn-tasks'), same: Math.abs(w('tab-btn-notes') - w('tab-btn-tasks')) < 0.5,
    width: window.innerWidth };`;

test('the Notes and To-Do labels stay on one line in halves of one width, at the default and the smallest window', async () => {
  const app = await openApp();
  assert.deepEqual(await app.eval(labels), { notes: 1, tasks: 1, same: true, width: await app.eval('return window.innerWidth') });
  await app.resize(460, 480);
  await app.waitFor('return window.innerWidth <= 470');
  const small = await app.eval(labels);
  assert.deepEqual([small.notes, small.tasks, small.same], [1, 1, true], JSON.stringify(small));
});

test('a rich note and the to-do view in Paper and Midnight (screenshots)', async () => {
  const app = await openApp();
  await app.evalAsync(`await window.QorStorage.storageSet({ qornote_tasks: ${JSON.stringify(sampleTasks())}, qornote_tasks_initialized: true }); return true;`);
  await openNote(app, 'Live guide', GUIDE_NOTE);
  await app.eval("document.getElementById('btn-mode-preview').click(); return true;");
  await app.waitFor("return !!document.querySelector('#preview-content .md-callout-example')");
  for (const theme of ['paper', 'midnight']) {
    await app.eval(`window.QorSettingsController.applyTheme(${JSON.stringify(theme)}); return true;`);
    await app.eval("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    const bg = await app.eval("return getComputedStyle(document.querySelector('.editor-canvas')).backgroundColor");
    assert.equal(bg, theme === 'paper' ? 'rgb(250, 249, 246)' : 'rgb(18, 15, 29)');
    await screenshot(path.join(SHOTS, `live-guide-${theme}.png`));
  }
  await app.eval("document.getElementById('tab-btn-tasks').click(); return true;");
  await app.waitFor("return !!document.querySelector('.task-due-badge.is-tomorrow')");
  for (const theme of ['midnight', 'paper']) {
    await app.eval(`window.QorSettingsController.applyTheme(${JSON.stringify(theme)}); return true;`);
    await app.eval("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    await screenshot(path.join(SHOTS, `tasks-${theme}.png`));
  }
});

// WebKitGTK lays out inline chips and list markers its own way: a wiki
// link's name stood 3 px above the line there.
test('in WebKitGTK a wiki link sits on the line, wrapped list items hang under their text, Split stacks at 700 x 600', async () => {
  const app = await openApp();
  const before = await app.window();
  const words = ' long enough to wrap onto a second line in the pane, and then a third, because the reading column is wide and the words keep going on';
  const content = ['- a bullet item' + words, '1. a numbered item' + words, '- [ ] a checklist item' + words, '', 'See [[Other note]] here.'].join('\n');
  await openNote(app, 'Wrapping', content);
  await app.eval("document.getElementById('btn-mode-preview').click(); return true;");
  await app.waitFor("return !!document.querySelector('#preview-content .md-wikilink')");
  const seen = await app.eval(`
    const rects = (node) => { const r = document.createRange(); r.selectNodeContents(node); return r; };
    const a = document.querySelector('#preview-content .md-wikilink');
    const before = Array.from(a.parentElement.childNodes).find((n) => n.nodeType === 3 && n.textContent.trim());
    const starts = Array.from(document.querySelectorAll('#preview-content .md-list > li, #preview-content .md-task-text')).map((li) => {
      const lefts = new Map();
      for (const x of rects(li).getClientRects()) {
        const top = Math.round(x.top);
        if (x.width > 0 && (!lefts.has(top) || x.left < lefts.get(top))) lefts.set(top, Math.round(x.left));
      }
      return [...lefts.values()];
    });
    return { offset: rects(before).getBoundingClientRect().bottom - rects(a.querySelector('.md-wikilink-title')).getBoundingClientRect().bottom, starts };`);
  assert.ok(Math.abs(seen.offset) <= 0.5, `the link's name is ${seen.offset} px off the line`);
  assert.equal(seen.starts.length, 3);
  for (const lines of seen.starts) assert.ok(lines.length >= 2 && lines.every((l) => Math.abs(l - lines[0]) <= 1), 'lines start at ' + lines.join(', '));

  await app.eval("document.getElementById('btn-mode-split').click(); return true;");
  await app.resize(700, 600);
  await app.waitFor("return window.innerWidth <= 710 && document.querySelector('.editor-body-container').classList.contains('is-stacked')");
  const [raw, live] = await app.eval("return ['#note-textarea', '#preview-content'].map((q) => { const r = document.querySelector(q).getBoundingClientRect(); return { w: r.width, top: r.top, bottom: r.bottom }; })");
  assert.ok(raw.w > 350 && live.w > 350 && live.top >= raw.bottom, JSON.stringify({ raw, live }));
  await app.resize(before.width, before.height);
});

test('a Raw text area clicked into shows its caret and no frame, in Raw and Split', async () => {
  const app = await openApp();
  await app.xdotool('windowactivate', '--sync', '%w');
  const outline = (id) => app.eval(`const el = document.getElementById(arguments[0]);
    const s = getComputedStyle(el);
    return { visible: el.matches(':focus-visible'), style: s.outlineStyle, width: s.outlineWidth }`, id);
  for (const mode of ['edit', 'split']) {
    await app.eval(`document.getElementById('btn-mode-${mode}').click(); return true;`);
    await clickOn(app, '#note-textarea');
    await app.waitFor("return document.activeElement && document.activeElement.id === 'note-textarea'", { timeout: 5000 });
    const raw = await outline('note-textarea');
    assert.equal(raw.style, 'none', `${mode}: ${JSON.stringify(raw)}`);
  }
});

test('note tabs in the real program: the + tab opens a note, a tab switches back, closing keeps one', async () => {
  const app = await openApp();
  await app.waitFor("return document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab').length === 1");
  const first = await app.eval("return document.getElementById('note-title-input').value");
  await app.eval("document.getElementById('btn-desktop-new-tab').click(); return true;");
  await app.waitFor("return document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab').length === 2");
  await app.eval(`document.querySelector('#desktop-tabs-scroll .desktop-note-tab:not(.active)').click(); return true;`);
  await app.waitFor(`return document.getElementById('note-title-input').value === ${JSON.stringify(first)}`);
  await app.eval("document.querySelector('#desktop-tabs-scroll .desktop-note-tab.active .desktop-tab-close-btn').click(); return true;");
  await app.waitFor("return document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab').length === 1");
  const left = await app.eval(`const tab = document.querySelector('#desktop-tabs-scroll .desktop-note-tab');
    return { active: tab.classList.contains('active'), close: !!tab.querySelector('.desktop-tab-close-btn'),
      title: document.getElementById('note-title-input').value };`);
  assert.deepEqual(left, { active: true, close: false, title: 'Untitled Note' });
});

// The Live guide note and the sample tasks in the store, the guide open.
async function openGuide(app) {
  await app.evalAsync(`
    const note = await window.QorStorage.saveNote({ title: 'Live guide', content: ${JSON.stringify(GUIDE_NOTE)} });
    await window.QorStorage.storageSet({ qornote_tasks: ${JSON.stringify(sampleTasks())}, qornote_tasks_initialized: true });
    await window.QorNotesController.renderNotesList();
    document.querySelector('.note-item-card[data-note-id="' + note.id + '"]').click();`);
  await app.waitFor("return document.getElementById('note-title-input').value === 'Live guide'");
}

const exec = (cmd, args) => new Promise((resolve, reject) => {
  execFile(cmd, args, { encoding: 'utf8', timeout: scaled(30000) }, (err, out) => (err ? reject(err) : resolve(out)));
});

// The mean brightness (0 black, 1 white) of a screen area in a screenshot.
// The mean grey of a part of a screenshot and its spread (0 for one flat colour).
async function greyOf(file, { x, y, width, height }) {
  const out = await exec('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-colorspace', 'Gray',
    '-format', '%[fx:mean] %[fx:standard_deviation]', 'info:']);
  const [mean, spread] = out.trim().split(/\s+/).map(Number);
  return { mean, spread };
}

test('every dialog, picker, menu and the alarm banner are readable in WebKitGTK in every theme, their fields drawn in the theme', async (t) => {
  const app = await openApp(t);
  await openGuide(app);
  await app.eval("document.getElementById('btn-mode-preview').click(); return true;");
  await app.waitFor("return !!document.querySelector('#preview-content .md-code-block')");
  const misses = [];
  for (const [name, root] of LAYERS) {
    await app.evalAsync(openLayer(name));
    const r = await app.evalAsync('return ' + measure(controlReport, { root, themes: THEMES, darkThemes: DARK_THEMES }));
    assert.ok(r.count > 0, name + ' has texts to measure');
    misses.push(...r.misses.map((m) => name + ': ' + m));
  }
  await app.evalAsync(closeAll);
  assert.deepEqual(misses, []);
});

test('at start the window maps on the page drawn in its stored dark theme, never on a flat or white view', async (t) => {
  // Its own program must be the only one on the display and the bus.
  await program.stop();
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const first = await startApp({ dirs });
  await first.waitFor('return !!window.QorStorage');
  await first.evalAsync(`await window.QorStorage.saveSettings({ theme: 'obsidian' }); await window.QorStorage.whenPersisted();`);
  await first.stop();
  const shot = path.join(SHOTS, 'first-frame-obsidian.png');
  fs.mkdirSync(SHOTS, { recursive: true });
  // The moment the window maps, before the program is driven at all.
  const starting = startApp({ dirs });
  const win = await waitUntil(async () => {
    const ids = (await exec('xdotool', ['search', '--onlyvisible', '--name', '^Pendyx$']).catch(() => '')).split('\n').filter(Boolean);
    if (!ids.length) return null;
    await exec('import', ['-window', 'root', shot]);
    const info = await exec('xwininfo', ['-id', ids[0]]);
    const num = (label) => Number((info.match(new RegExp(label + ':\\s+(-?\\d+)')) || [])[1]);
    return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
  }, { timeout: 60000, interval: 10, message: 'the window to map' });
  const app = await starting;
  t.after(() => app.stop());
  // The window's inside below the title bar in its first frame: the page's
  // dark surface with the workspace drawn on it, not one flat colour.
  const inside = { x: win.x + 40, y: win.y + 60, width: win.width - 80, height: win.height - 100 };
  const seen = await greyOf(shot, inside);
  assert.ok(seen.mean < 0.35, `the first frame is dark (mean brightness ${seen.mean.toFixed(2)}): ${shot}`);
  assert.ok(seen.spread > 0.02, `the first frame shows the page, not a flat colour (spread ${seen.spread.toFixed(3)}): ${shot}`);
  assert.equal(await app.eval("return document.body.getAttribute('data-theme')"), 'obsidian');
});

// For a person to read: each view in a light and a dark theme, cropped to
// the window, under test-results/desktop/views.
test('each view in Paper and Nordic (screenshots)', async (t) => {
  const app = await openApp(t);
  const dir = path.join(SHOTS, 'views');
  fs.mkdirSync(dir, { recursive: true });
  const shoot = async (name) => {
    for (const theme of ['paper', 'nordic']) {
      await app.eval(`window.QorSettingsController.applyTheme(${JSON.stringify(theme)}); return true;`);
      await app.eval('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
      const whole = path.join(dir, `screen-${name}-${theme}.png`);
      await screenshot(whole);
      const w = await app.window();
      const file = path.join(dir, `${name}-${theme}.png`);
      await exec('convert', [whole, '-crop', `${w.width}x${w.height}+${w.x}+${w.y}`, '+repage', file]);
      fs.rmSync(whole);
      assert.ok(fs.statSync(file).size > 5000, file);
    }
  };
  await openGuide(app);
  for (const [mode, name] of [['preview', 'editor-live'], ['edit', 'editor-raw'], ['split', 'editor-split']]) {
    await app.eval(`document.getElementById('btn-mode-${mode}').click(); return true;`);
    await shoot(name);
  }
  await app.eval("document.getElementById('btn-mode-preview').click(); return true;");
  for (const [layer, name] of [['preferences', 'preferences'], ['trash dialog', 'trash'], ['templates dialog', 'templates'],
    ['command palette', 'palette'], ['tasks drawer', 'tasks-drawer'], ['calendar picker', 'calendar'], ['alarm banner', 'alarm-banner']]) {
    await app.evalAsync(openLayer(layer));
    await shoot(name);
  }
  await app.evalAsync(closeAll);
  // The lock screen: a vault and a locked note, opened at the next start of the page.
  const seed = lockedNoteSeed();
  await app.evalAsync(`
    await window.QorStorage.storageSet({ qornote_settings: Object.assign(await window.QorStorage.getSettings(), ${JSON.stringify(seed.settings)}, { activeView: 'notes' }),
      qornote_notes: ${JSON.stringify(seed.notes)}, qornote_active_note_id: ${JSON.stringify(seed.activeId)} });
    await window.QorStorage.whenPersisted();`);
  await app.eval('location.reload(); return true;');
  await app.waitFor("return !!document.querySelector('#editor-lock-screen:not(.hidden) .lock-screen-card')", { timeout: 30000 });
  await shoot('lock-screen');
});
