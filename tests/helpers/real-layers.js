'use strict';
// The page's dialogs, pickers, menus and banners as its modules draw them,
// opened the way a user opens them, and in-page measures of what they draw.
// Everything here runs inside the page, in either engine: `inPage(body)`
// wraps a body for Chromium's page.evaluate, and the same text goes to the
// real program through app.evalAsync (tests/helpers/desktop.js).
//
//   LAYERS          [name, root selector, open body] in an order in which
//                   each can be opened after the one before.
//   measure(fn, a)  runs one of the measures in the page:
//   measureContrast the contrast of chosen texts;
//   controlReport   of every text and control inside a root in each theme,
//                   and how native fields are drawn;
//   stateReport     how far chosen states stand out from their surroundings.

const { scaled } = require('./timeouts');

// Helpers every body may use: a wait on a condition and a query.
const PRELUDE = `
  const $ = (s) => document.querySelector(s);
  const until = async (fn, what) => {
    const end = Date.now() + ${scaled(15000)};
    for (;;) {
      const v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('not shown: ' + what);
      await new Promise((r) => setTimeout(r, 25));
    }
  };
  const press = (sel) => { const el = $(sel); if (!el) throw new Error('no ' + sel); el.click(); };
  const keyDown = (key) => (document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
`;

// Opens with a click on the element the user clicks, then waits for `root`.
const click = (sel, root) => `press(${JSON.stringify(sel)}); await until(() => $(${JSON.stringify(root)}), ${JSON.stringify(root)});`;

// Closes whatever is open: a click beside a folder dialog, each open
// dialog's close button, then Escape until no menu or picker is left.
const CLOSE_ALL = `
  document.querySelectorAll('.folder-dialog-backdrop').forEach((b) => b.click());
  document.querySelectorAll('.modal-backdrop.open .modal-close-btn').forEach((b) => b.click());
  for (let i = 0; i < 8; i++) {
    const open = document.querySelector('.modal-backdrop.open, .folder-dialog-backdrop, .mini-calendar-popover, .mini-priority-popover,'
      + ' .mini-list-popover, .mini-link-popover, .sort-dropdown-menu:not(.hidden), .toolbar-dropdown-menu:not(.hidden), .md-code-lang-dropdown');
    if (!open) break;
    keyDown('Escape');
    await new Promise((r) => setTimeout(r, 30));
  }
`;

const LAYERS = [
  ['preferences', '#modal-settings.open .modal-dialog', click('#btn-open-settings', '#modal-settings.open')],
  ['alarm settings', '#modal-alarm-settings.open .modal-dialog', click('#btn-open-alarm-settings', '#modal-alarm-settings.open')],
  ['command palette', '#modal-command-palette.open .command-palette-dialog',
    click('#btn-command-palette', '#modal-command-palette.open .command-palette-item.is-selected')],
  ['sort menu', '#sort-dropdown-menu', click('#btn-sort-notes', '#sort-dropdown-menu:not(.hidden)')],
  ['note menu', '#note-more-menu', click('#btn-note-more', '#note-more-menu:not(.hidden)')],
  ['heading menu', '#heading-dropdown-menu', click('#btn-heading-dropdown', '#heading-dropdown-menu:not(.hidden)')],
  ['highlight menu', '#highlight-color-menu', click('#btn-highlight-palette', '#highlight-color-menu:not(.hidden)')],
  ['code language menu', '.md-code-lang-dropdown',
    `$('#preview-content .md-code-block').scrollIntoView({ block: 'center' });` + click('#preview-content .md-code-lang-btn', '.md-code-lang-dropdown')],
  ['export dialog', '#modal-export.open .modal-dialog', click('#btn-export-note', '#modal-export.open')],
  ['import dialog', '#modal-import-notes.open .modal-dialog', click('#btn-import-note', '#modal-import-notes.open')],
  ['link dialog', '#modal-custom-link.open .modal-dialog',
    `window.openCustomLinkModal({ text: 'Example', url: 'https://example.com' }); await until(() => $('#modal-custom-link.open'), 'link dialog');`],
  ['templates dialog', '#modal-templates.open .modal-dialog', click('#btn-templates', '#modal-templates.open .template-card')],
  ['template form', '#modal-templates.open .modal-dialog',
    click('#btn-templates', '#modal-templates.open .template-card') + click('#btn-create-template', '#templates-view-create:not(.hidden)')],
  ['confirm dialog', '#modal-confirm-delete.open .modal-dialog', click('#btn-trash-active-note', '#modal-confirm-delete.open')],
  ['trash dialog', '#modal-trash.open .modal-dialog',
    // A note other than the open one goes to the trash first.
    `const open = $('#note-title-input').value;
     const other = (await window.QorStorage.getNotes()).find((n) => n.title !== open);
     await window.QorStorage.deleteNote(other.id);` + click('#btn-open-trash', '#modal-trash.open .trash-card')],
  ['folder dialog', '.folder-dialog',
    `window.QorNotesController.showFolderDialog({ title: 'Create New Folder', label: 'Folder name', placeholder: 'e.g. Projects' });
     await until(() => $('.folder-dialog'), 'folder dialog');`],
  ['vault set-up dialog', '#modal-vault-setup.open .modal-dialog', click('#btn-toggle-lock-note', '#modal-vault-setup.open')],
  ['tasks drawer', '#tasks-sidebar.open',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + click('#btn-toggle-tasks-sidebar', '#tasks-sidebar.open')],
  ['tasks filter menu', '#tasks-filter-dropdown-menu',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + click('#btn-filter-tasks', '#tasks-filter-dropdown-menu:not(.hidden)')],
  ['calendar picker', '.mini-calendar-popover',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + click('#btn-task-due-date', '.mini-calendar-popover')],
  ['priority picker', '.mini-priority-popover',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + click('#btn-task-priority', '.mini-priority-popover')],
  ['list picker', '.mini-list-popover',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + click('.task-card .task-list-btn', '.mini-list-popover')],
  ['link picker', '.mini-link-popover',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + click('.task-card .task-link-btn', '.mini-link-popover')],
  ['history dialog', '#modal-tasks-history.open .modal-dialog',
    click('#tab-btn-tasks', '#view-tasks.active .task-card') + `await window.QorStorage.clearCompletedTasks();`
    + click('#btn-tasks-history', '#modal-tasks-history.open .task-history-card-item')],
  // A task with an alarm that fell due a minute ago rings at once.
  ['alarm banner', '.pendyx-alarm-banner', `
    const d = new Date(Date.now() - 60000);
    const two = (n) => String(n).padStart(2, '0');
    await window.QorStorage.addTask('Call the bank', null, null, d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()),
      two(d.getHours()) + ':' + two(d.getMinutes()), true);
    await until(() => $('.pendyx-alarm-banner'), 'alarm banner');`],
];

/** A body that opens the named layer (closing what was open first). */
function openLayer(name) {
  const row = LAYERS.find(([n]) => n === name);
  if (!row) throw new Error('no layer ' + name);
  return PRELUDE + CLOSE_ALL + row[2] + `return ${JSON.stringify(row[1])};`;
}

/** A body that closes every open dialog, menu and picker. */
const closeAll = PRELUDE + CLOSE_ALL + 'return true;';

/** For Chromium: an expression that runs `body` as an async function. */
const inPage = (body) => `(async () => { ${body} })()`;

// Colour arithmetic every measure below runs on, in the page: colours as
// computed (rgb, rgba or color(srgb)), composited over what lies behind
// (backgrounds up the ancestors, down to white), and WCAG contrast.
const COLOUR = `
  function parse(c) {
    const srgb = /color\\(srgb ([^)]+)\\)/.exec(c || '');
    if (srgb) {
      const p = srgb[1].split(/[ /]+/).filter(Boolean).map(Number);
      return { r: p[0] * 255, g: p[1] * 255, b: p[2] * 255, a: p.length > 3 ? p[3] : 1 };
    }
    const m = /rgba?\\(([^)]+)\\)/.exec(c || '');
    if (!m) throw new Error('unread colour ' + c);
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  }
  function over(top, under) {
    const a = top.a + under.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (k) => (top[k] * top.a + under[k] * under.a * (1 - top.a)) / a;
    return { r: mix('r'), g: mix('g'), b: mix('b'), a };
  }
  function backdrop(el) {
    const layers = [];
    for (let n = el; n; n = n.parentElement) {
      const bg = parse(getComputedStyle(n).backgroundColor);
      if (bg.a > 0) layers.push(bg);
      if (bg.a >= 1) break;
    }
    let color = { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i -= 1) color = over(layers[i], color);
    return color;
  }
  // A view's own opacity only tells whether it is the one shown (the views
  // share one place): text is read as it looks when its view is shown.
  function opacityOf(el, { inHiddenView = false } = {}) {
    let o = 1;
    for (let n = el; n; n = n.parentElement) {
      if (!(inHiddenView && n.classList.contains('view-section'))) o *= Number(getComputedStyle(n).opacity);
    }
    return o;
  }
  function lum({ r, g, b }) {
    const f = (v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  }
  function ratio(a, b) {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  }
  // The text colour of el as seen over its backdrop, and that backdrop.
  function seenText(el) {
    const text = parse(getComputedStyle(el).color);
    const back = backdrop(el);
    return { seen: over({ ...text, a: text.a * opacityOf(el, { inHiddenView: true }) }, back), back };
  }
  // Colours are read at their end values: a transition a slow machine has
  // not drawn yet would still show the colour before the change.
  function holdStill() {
    if (document.getElementById('still-style')) return;
    const still = document.createElement('style');
    still.id = 'still-style';
    still.textContent = '*,*::before,*::after{transition:none!important;animation:none!important}';
    document.head.appendChild(still);
  }
  // A colour named by a custom property, as the engine computes it.
  function resolved(el, value) {
    const probe = document.createElement('span');
    probe.style.color = value;
    el.parentElement.appendChild(probe);
    try { return getComputedStyle(probe).color; } finally { probe.remove(); }
  }
  function withTheme(theme, fn) {
    const before = document.body.getAttribute('data-theme');
    document.body.setAttribute('data-theme', theme);
    try { return fn(); } finally {
      if (before === null) document.body.removeAttribute('data-theme');
      else document.body.setAttribute('data-theme', before);
    }
  }
`;

/**
 * An expression that runs measure `fn` (one of those below) with `arg` in
 * the page: page.evaluate(measure(fn, arg)) in Chromium,
 * app.evalAsync('return ' + measure(fn, arg)) in the real program.
 */
const measure = (fn, arg) => `(async () => { ${COLOUR} return (${fn})(${JSON.stringify(arg)}); })()`;

/**
 * [label, selector, need] → the contrast of the first matching element's
 * text against what is painted behind it (need: 4.5 for text, 3 for large
 * text and controls). Answers { misses, missing }.
 */
function measureContrast(pairs) {
  holdStill();
  const misses = [];
  const missing = [];
  for (const [label, selector, need] of pairs) {
    const el = document.querySelector(selector);
    if (!el) { missing.push(label); continue; }
    const { seen, back } = seenText(el);
    const r = ratio(seen, back);
    if (r < need) misses.push(label + ' ' + r.toFixed(2) + ':1 (needs ' + need + ')');
  }
  return { misses, missing };
}

/**
 * { root, themes, darkThemes } → for each theme, the contrast against what
 * is painted behind it of every visible text, control value and
 * placeholder inside `root` (4.5:1, 3:1 for large text) and of every
 * interface icon (masks, inline SVG: 3:1), skipping disabled controls and
 * marks hidden from assistive technology that carry no word; every shown
 * check box drawn by the page, its edge at 3:1; and every other native
 * field (select, text and time fields) drawn by the page's styles or in the
 * theme's color-scheme, or the engine draws it in the system's look
 * whatever the theme. Answers { misses, count }.
 */
function controlReport({ root, themes, darkThemes }) {
  holdStill();
  const FIELDS = 'select, textarea, input:not([type=hidden]):not([type=file]):not([type=color]):not([type=range])';
  const label = (el) => {
    const text = (el.matches(FIELDS) ? (el.value || el.placeholder || el.type) : el.textContent).trim().slice(0, 24);
    const cls = typeof el.className === 'string' ? el.classList[0] : el.parentElement && el.parentElement.classList[0];
    return el.localName + (el.id ? '#' + el.id : cls ? '.' + cls : '') + ' "' + text + '"';
  };
  const shown = (el) => el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden'
    && !el.closest(':disabled, .disabled, [aria-disabled="true"]') && opacityOf(el) >= 0.01;
  // A mark with no letter or digit (a separator, a bullet) may be hidden
  // from assistive technology as decoration.
  const decoration = (el) => el.closest('[aria-hidden="true"]') && !/[\p{L}\p{N}]/u.test(el.textContent);
  const texts = (scope) => Array.from(scope.querySelectorAll('*')).filter((el) => {
    if (!shown(el) || decoration(el)) return false;
    const own = Array.from(el.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
    const valued = el.matches(FIELDS) && el.type !== 'checkbox' && el.type !== 'radio' && (el.value || el.localName === 'select');
    return own || valued;
  });
  const placeheld = (scope) => Array.from(scope.querySelectorAll('input[placeholder], textarea[placeholder]'))
    .filter((el) => shown(el) && !el.value && el.placeholder.trim());
  const masked = (s) => [s.webkitMaskImage, s.maskImage].some((m) => m && m !== 'none');
  // [element, its icon colour]: masks in the element or its ::before, and
  // inline SVG drawn by its stroke or else its fill.
  const icons = (scope) => Array.from(scope.querySelectorAll('*')).filter(shown).flatMap((el) => {
    const out = [];
    for (const pseudo of [null, '::before', '::after']) {
      const s = getComputedStyle(el, pseudo);
      if (pseudo && (s.content === 'none' || s.content === 'normal')) continue;
      if (masked(s) && parse(s.backgroundColor).a > 0) out.push([el, s.backgroundColor, pseudo || '']);
    }
    if (el.localName === 'svg') {
      const s = getComputedStyle(el);
      const paint = s.stroke && s.stroke !== 'none' ? s.stroke : s.fill;
      if (paint && /rgb|color\(/.test(paint)) out.push([el, paint, '']);
    }
    return out;
  });
  const scope = document.querySelector(root);
  if (!scope) return { misses: ['no ' + root], count: 0 };
  const need = (s) => {
    const size = parseFloat(s.fontSize);
    return size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700) ? 3 : 4.5;
  };
  const misses = [];
  for (const theme of themes) {
    withTheme(theme, () => {
      const dark = darkThemes.includes(theme);
      for (const el of texts(scope)) {
        const { seen, back } = seenText(el);
        const r = ratio(seen, back);
        if (r < need(getComputedStyle(el))) misses.push(theme + ': ' + label(el) + ' ' + r.toFixed(2) + ':1');
      }
      for (const el of placeheld(scope)) {
        const back = backdrop(el);
        const p = parse(getComputedStyle(el, '::placeholder').color);
        const r = ratio(over({ ...p, a: p.a * opacityOf(el) }, back), back);
        if (r < need(getComputedStyle(el))) misses.push(theme + ': placeholder of ' + label(el) + ' ' + r.toFixed(2) + ':1');
      }
      for (const [el, colour, pseudo] of icons(scope)) {
        // A mask on the element itself paints its own background.
        const back = backdrop(pseudo ? el : el.parentElement);
        const c = parse(colour);
        const r = ratio(over({ ...c, a: c.a * opacityOf(el) }, back), back);
        if (r < 3) misses.push(theme + ': icon ' + label(el) + pseudo + ' ' + r.toFixed(2) + ':1');
      }
      // WebKitGTK draws a check box in the system's light look whatever its
      // color-scheme: the page draws its own, its edge at 3:1.
      for (const el of scope.querySelectorAll('input[type=checkbox], input[type=radio]')) {
        if (!shown(el)) continue;
        const s = getComputedStyle(el);
        if (s.appearance !== 'none' && s.webkitAppearance !== 'none') {
          misses.push(theme + ': ' + label(el) + ' drawn by the engine');
          continue;
        }
        const back = backdrop(el.parentElement);
        const r = ratio(over(parse(s.borderTopColor), back), back);
        if (!el.checked && r < 3) misses.push(theme + ': edge of ' + label(el) + ' ' + r.toFixed(2) + ':1');
      }
      // A slider is drawn by the page too, its knob named by the colours
      // on the input (--range-knob-edge, --range-track): the knob's edge
      // at 3:1 on the track and on what is behind the slider.
      for (const el of scope.querySelectorAll('input[type=range]')) {
        if (!shown(el)) continue;
        const s = getComputedStyle(el);
        const edge = s.getPropertyValue('--range-knob-edge').trim();
        const track = s.getPropertyValue('--range-track').trim();
        if ((s.appearance !== 'none' && s.webkitAppearance !== 'none') || !edge || !track) {
          misses.push(theme + ': ' + label(el) + ' drawn by the engine');
          continue;
        }
        const back = backdrop(el);
        const knob = over(parse(resolved(el, edge)), back);
        for (const [what, under] of [['the track', over(parse(resolved(el, track)), back)], ['its surface', back]]) {
          const r = ratio(knob, under);
          if (r < 3) misses.push(theme + ': knob of ' + label(el) + ' on ' + what + ' ' + r.toFixed(2) + ':1');
        }
      }
      for (const el of scope.querySelectorAll(FIELDS)) {
        if (!el.getClientRects().length) continue;
        const s = getComputedStyle(el);
        const drawnHere = s.appearance === 'none' || s.webkitAppearance === 'none';
        const scheme = s.colorScheme || '';
        if (!drawnHere && !scheme.includes(dark ? 'dark' : 'light')) {
          misses.push(theme + ': ' + label(el) + ' drawn by the engine with color-scheme "' + scheme + '"');
        }
      }
    });
  }
  return { misses: [...new Set(misses)], count: texts(scope).length + placeheld(scope).length + icons(scope).length };
}

/**
 * { pairs, themes }, pairs of [label, element selector, pseudo-element or
 * '', selector of what surrounds it] → for each theme, the largest
 * contrast of the chosen element's fill, border or inset ring against its
 * surroundings, which must reach 3:1 for the state to be seen. Answers the
 * misses.
 */
function stateReport({ pairs, themes }) {
  holdStill();
  const tolerant = (c) => { try { return parse(c); } catch (_) { return null; } };
  const misses = [];
  for (const theme of themes) {
    withTheme(theme, () => {
      for (const [name, sel, pseudo, around] of pairs) {
        const el = document.querySelector(sel);
        const host = document.querySelector(around);
        if (!el || !host) { misses.push(theme + ': ' + name + ' not on the page'); continue; }
        const s = getComputedStyle(el, pseudo || null);
        const behind = backdrop(host);
        const fillTop = parse(s.backgroundColor);
        const fill = fillTop.a > 0 ? over(fillTop, behind) : behind;
        const marks = [fill];
        for (const side of ['Top', 'Right', 'Bottom', 'Left']) {
          const c = tolerant(s['border' + side + 'Color']);
          if (parseFloat(s['border' + side + 'Width']) > 0 && c && c.a > 0) marks.push(over(c, behind));
        }
        for (const part of (s.boxShadow || '').split(/,(?![^(]*\))/)) {
          const c = tolerant(part);
          if (/inset/.test(part) && c && c.a > 0) marks.push(over(c, fill));
        }
        const best = Math.max(...marks.map((m) => ratio(m, behind)));
        if (best < 3) misses.push(theme + ': ' + name + ' ' + best.toFixed(2) + ':1');
      }
    });
  }
  return misses;
}

/**
 * Stored values (for seedStore) of a configured vault whose open note is
 * locked: the page starts on the lock screen.
 */
function lockedNoteSeed() {
  const f = require('../fixtures/vault-fixture.json');
  const now = Date.now();
  return {
    settings: { ...f.current.settings },
    notes: [{ id: 'note_locked', title: 'Private plans', content: '', isLocked: true, lockMetadata: f.current.note,
      createdAt: now - 1000, updatedAt: now, folderId: 'general', folder: 'General' }],
    activeId: 'note_locked',
  };
}

module.exports = { LAYERS, openLayer, closeAll, inPage, measure, measureContrast, controlReport, stateReport, lockedNoteSeed };
