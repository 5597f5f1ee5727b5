// Editor toolbar: the buttons' active states and the two active colours,
// the colour palettes and the heading and note menus, the note menu's copy,
// duplicate and delete, the clip and timestamp buttons, the toolbar's
// scrolling and its fixed dropdowns; initEditorToolbar wires them. Adds to
// QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { mergeRecords, FORMATS, COLOR_KINDS, activeColor, call, el, editorMode, liveView, noteText } = ui;

  // ---- Toolbar state ----

  const STATE_BUTTONS = [
    ['bold', 'toolBold', 'tool-bold'],
    ['italic', 'toolItalic', 'tool-italic'],
    ['strike', 'toolStrike', 'tool-strike'],
    ['highlight', 'toolHighlight', 'tool-highlight'],
    ['fontColor', 'toolFontColor', 'tool-font-color'],
    ['code', 'toolCode', 'tool-code'],
  ];

  function commandState(name) {
    try { return !!document.queryCommandState(name); } catch (_) { return false; }
  }

  function updateFormatToolbarUI() {
    const view = liveView();
    if (editorMode() === 'edit' || !view) return;
    const headingBtn = el('btnHeadingDropdown', 'btn-heading-dropdown');
    const headingMenu = el('headingDropdownMenu', 'heading-dropdown-menu');
    const menuOpen = !!headingMenu && !headingMenu.classList.contains('hidden');
    const sel = window.getSelection();
    const setActive = (node, on) => { if (node) node.classList.toggle('active', !!on); };
    if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !view.contains(sel.anchorNode)) {
      for (const [, key, id] of STATE_BUTTONS) setActive(el(key, id), false);
      if (!menuOpen) setActive(headingBtn, false);
      return;
    }
    const state = {
      bold: commandState('bold'), italic: commandState('italic'), strike: commandState('strikeThrough'),
      highlight: false, fontColor: false, code: false,
    };
    let explicitBold = false;
    let naturallyBold = false;
    let level = null;
    for (let n = ui.anchorElement?.(view); n && n !== view && n !== document.body; n = n.parentNode) {
      if (n.nodeType !== 1) continue;
      const name = n.localName;
      const cls = n.classList;
      if (COLOR_KINDS.highlight.isRun(n)) state.highlight = true;
      if (name === 'span' && (cls.contains('md-color') || String(n.className).indexOf('md-color-') >= 0)) state.fontColor = true;
      if (name === 'code') state.code = true;
      if (name === 'strong' || name === 'b' || cls.contains('md-bold')) explicitBold = true;
      const hm = /^h([1-6])$/.exec(name) || /(?:^|\s)md-h([1-6])(?:\s|$)/.exec(String(n.className));
      if (hm && level === null) level = 'h' + hm[1];
      if (hm || name === 'th' || cls.contains('md-callout-header')) naturallyBold = true;
    }
    if (naturallyBold && !explicitBold) state.bold = false;
    for (const [name, key, id] of STATE_BUTTONS) setActive(el(key, id), state[name]);
    setActive(headingBtn, level !== null || menuOpen);
    if (headingMenu) {
      headingMenu.querySelectorAll('.heading-option-btn').forEach((b) => {
        b.classList.toggle('active', b.dataset.heading === (level || 'p'));
      });
    }
  }

  // Typing asks for the state twice a key (its input and its caret's move),
  // and reading it forces style and layout: it is read once the keys pause,
  // counted from the key drawn (a key in a long note is drawn for longer
  // than the pause, and a plain timer would read the state under the next).
  const TOOLBAR_STATE_PAUSE_MS = 100;
  let toolbarStateWait = null;

  function scheduleFormatToolbarUI() {
    const core = window.QorEditorCore;
    if (core && typeof core.afterPause === 'function') {
      core.cancelPause(toolbarStateWait);
      toolbarStateWait = core.afterPause(updateFormatToolbarUI, TOOLBAR_STATE_PAUSE_MS);
      return;
    }
    clearTimeout(toolbarStateWait);
    toolbarStateWait = setTimeout(updateFormatToolbarUI, TOOLBAR_STATE_PAUSE_MS);
  }

  // ---- Active colours ----

  function paintActive(kind, name) {
    activeColor[kind.name] = name;
    const bar = el(kind.barKey, kind.barId);
    if (bar) bar.style.backgroundColor = kind.table[name];
    const menu = el(kind.menuKey, kind.menuId);
    if (menu) {
      menu.querySelectorAll('[data-color]').forEach((b) => b.classList.toggle('active', b.dataset.color === name));
    }
  }

  function setActiveColor(kind, name) {
    const color = String(name || '').toLowerCase();
    if (!Object.prototype.hasOwnProperty.call(kind.table, color)) return;
    paintActive(kind, color);
    const store = window.QorStorage && window.QorStorage.store;
    if (store && typeof store.set === 'function') {
      Promise.resolve(store.set({ [kind.storeKey]: color })).catch((err) => {
        console.error('Could not store the last ' + kind.name + ' colour', err);
      });
    }
  }

  async function restoreActiveColors() {
    const store = window.QorStorage && window.QorStorage.store;
    if (!store || typeof store.get !== 'function') return;
    const kinds = Object.values(COLOR_KINDS);
    let stored;
    try {
      stored = (await store.get(kinds.map((k) => k.storeKey))) || {};
    } catch (err) {
      console.warn('Could not read the last formatting colours', err);
      return;
    }
    for (const kind of kinds) {
      const name = String(stored[kind.storeKey] || '').toLowerCase();
      if (Object.prototype.hasOwnProperty.call(kind.table, name)) paintActive(kind, name);
    }
  }

  // ---- Toolbar menus ----

  const MENUS = {
    heading: { menuKey: 'headingDropdownMenu', menuId: 'heading-dropdown-menu', btnKey: 'btnHeadingDropdown', btnId: 'btn-heading-dropdown', owners: ['btn-heading-dropdown'] },
    noteMore: { menuKey: 'noteMoreMenu', menuId: 'note-more-menu', btnKey: 'btnNoteMore', btnId: 'btn-note-more', owners: ['btn-note-more'] },
    highlight: { menuKey: 'highlightColorMenu', menuId: 'highlight-color-menu', btnKey: 'btnHighlightPalette', btnId: 'btn-highlight-palette', owners: ['btn-highlight-palette', 'tool-highlight'] },
    ink: { menuKey: 'fontColorMenu', menuId: 'font-color-menu', btnKey: 'btnFontColorPalette', btnId: 'btn-font-color-palette', owners: ['btn-font-color-palette', 'tool-font-color'] },
  };

  function menuEl(name) { return el(MENUS[name].menuKey, MENUS[name].menuId); }
  function menuBtn(name) { return el(MENUS[name].btnKey, MENUS[name].btnId); }
  function isShownEl(node) { return !!node && !node.classList.contains('hidden'); }

  function markMenuButton(btn, open) {
    if (!btn) return;
    btn.classList.toggle('active', open);
    btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  }

  function closeMenu(name) {
    const menu = menuEl(name);
    if (!isShownEl(menu)) return;
    menu.classList.add('hidden');
    markMenuButton(menuBtn(name), false);
    if (name === 'heading') updateFormatToolbarUI();
  }

  function toggleMenu(name) {
    const menu = menuEl(name);
    if (!menu) return;
    const open = !isShownEl(menu);
    for (const other of Object.keys(MENUS)) if (other !== name) closeMenu(other);
    if (!open) { closeMenu(name); return; }
    menu.classList.remove('hidden');
    markMenuButton(menuBtn(name), true);
  }

  function closeMenusOnOutsideClick(e) {
    const t = e.target && e.target.nodeType === 1 ? e.target : e.target && e.target.parentElement;
    for (const [name, m] of Object.entries(MENUS)) {
      const menu = menuEl(name);
      if (!isShownEl(menu) || (t && menu.contains(t))) continue;
      if (t && m.owners.some((id) => { const o = document.getElementById(id); return o && o.contains(t); })) continue;
      closeMenu(name);
    }
  }

  // ---- Toolbar actions ----

  // Pressing these keeps the Live selection: the focus stays in the editor.
  const GUARDED_IDS = ['tool-bold', 'tool-italic', 'tool-strike', 'tool-highlight', 'tool-font-color',
    'btn-highlight-palette', 'btn-font-color-palette', 'tool-todo', 'tool-bullet', 'tool-quote', 'tool-code',
    'tool-hr', 'btn-heading-dropdown'];

  function guardFocus(node) {
    if (!node) return;
    node.addEventListener('mousedown', (e) => { if (editorMode() !== 'edit') e.preventDefault(); });
  }

  const PALETTES = [
    { kind: COLOR_KINDS.highlight, menu: 'highlight', type: 'highlight', mainKey: 'toolHighlight', mainId: 'tool-highlight' },
    { kind: COLOR_KINDS.ink, menu: 'ink', type: 'fontColor', mainKey: 'toolFontColor', mainId: 'tool-font-color' },
  ];

  function choosePaletteColor(palette, color) {
    if (color === 'clear') {
      ui.applyFormatting?.(palette.type, { color: 'clear' });
    } else {
      setActiveColor(palette.kind, color);
      ui.applyFormatting?.(palette.type, { color, forceColor: true });
    }
    closeMenu(palette.menu);
  }

  function wirePalette(palette) {
    const main = el(palette.mainKey, palette.mainId);
    const arrow = menuBtn(palette.menu);
    const menu = menuEl(palette.menu);
    if (main) {
      main.addEventListener('click', () => ui.applyFormatting?.(palette.type, { color: activeColor[palette.kind.name] }));
      main.addEventListener('contextmenu', (e) => { e.preventDefault(); toggleMenu(palette.menu); });
    }
    if (arrow) arrow.addEventListener('click', () => toggleMenu(palette.menu));
    if (menu) {
      menu.querySelectorAll('[data-color]').forEach((b) => {
        guardFocus(b);
        const dot = b.querySelector('[data-dot]');
        if (dot && palette.kind.table[b.dataset.color]) dot.style.backgroundColor = palette.kind.table[b.dataset.color];
        b.addEventListener('click', () => choosePaletteColor(palette, b.dataset.color));
      });
    }
  }

  function wireHeadingMenu() {
    const btn = menuBtn('heading');
    const menu = menuEl('heading');
    if (btn) btn.addEventListener('click', () => toggleMenu('heading'));
    if (!menu) return;
    menu.querySelectorAll('.heading-option-btn').forEach((b) => {
      guardFocus(b);
      b.addEventListener('click', () => {
        ui.applyHeadingLevel?.(b.dataset.heading);
        closeMenu('heading');
      });
    });
  }

  function copyNoteContent() {
    closeMenu('noteMore');
    const title = String(call('getActiveTitle') || '').trim() ? String(call('getActiveTitle')) : '';
    const text = (title ? '# ' + title + '\n\n' : '') + noteText(call);
    const clip = navigator.clipboard;
    if (!clip || typeof clip.writeText !== 'function') {
      console.error('Copy Markdown: no clipboard');
      return Promise.resolve(false);
    }
    return Promise.resolve().then(() => clip.writeText(text)).then(() => {
      call('showToast', 'Markdown copied to clipboard');
      return true;
    }, (err) => {
      console.error('Copy Markdown failed:', err);
      return false;
    });
  }

  async function duplicateActiveNote() {
    closeMenu('noteMore');
    const note = call('getCurrentNote');
    const S = window.QorStorage;
    if (!note || !S || typeof S.duplicateNote !== 'function') return null;
    // The copy takes what was typed last.
    await call('flushPendingEdits');
    const copy = await S.duplicateNote(note.id);
    if (!copy) return null;
    await call('loadActiveNote', copy);
    call('showToast', 'Note duplicated');
    return copy;
  }

  function trashActiveNote() {
    closeMenu('noteMore');
    const note = call('getCurrentNote');
    if (note) return call('promptDeleteNote', note);
    return undefined;
  }

  function insertTabLink() {
    try {
      const at = ui.selectionForLink?.();
      ui.openCustomLinkModal?.(Object.assign({ mode: 'create', initialUrl: '' }, at));
    } catch (err) {
      console.warn('Tab clip error:', err);
    }
  }

  const TIMESTAMP_FORMAT = { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' };

  function insertTimestamp() {
    const time = new Date().toLocaleString(undefined, TIMESTAMP_FORMAT);
    const em = document.createElement('em');
    em.textContent = time;
    ui.applyFormatting?.('html', { prefix: '*' + time + '* ', html: em.outerHTML + ' ' });
    call('showToast', 'Timestamp inserted');
  }

  // ---- Toolbar scrolling and fixed dropdowns ----

  function toolbarWrapper() { return el('editorToolbarWrapper') || document.querySelector('.editor-toolbar-wrapper'); }
  function overflows(w) { return w.scrollWidth > w.clientWidth; }

  function wireToolbarScrolling(wrapper) {
    wrapper.addEventListener('wheel', (e) => {
      if (!overflows(wrapper)) return;
      e.preventDefault();
      wrapper.scrollLeft += Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    }, { passive: false });
    let drag = null;
    wrapper.addEventListener('mousedown', (e) => {
      const t = e.target && e.target.nodeType === 1 ? e.target : null;
      if (t && t.closest('button, input, select, textarea, .editor-mode-toggle')) return;
      if (!overflows(wrapper)) return;
      drag = { x: e.pageX - wrapper.offsetLeft, left: wrapper.scrollLeft };
      wrapper.style.cursor = 'grabbing';
    });
    window.addEventListener('mousemove', (e) => {
      if (!drag) return;
      wrapper.scrollLeft = drag.left - (e.pageX - wrapper.offsetLeft - drag.x);
    });
    window.addEventListener('mouseup', () => {
      if (!drag) return;
      drag = null;
      wrapper.style.cursor = '';
    });
  }

  // While the toolbar overflows, two arrows at its right-hand group scroll
  // it by a view's width, and a button partly under that group is hidden
  // rather than drawn cut in half.
  function wireToolbarScrollCue(wrapper) {
    const cue = wrapper.querySelector('.toolbar-scroll-cue');
    const fixed = cue && cue.closest('.toolbar-group');
    const back = document.getElementById('btn-toolbar-scroll-left');
    const ahead = document.getElementById('btn-toolbar-scroll-right');
    if (!cue || !fixed || !back || !ahead) return;
    const scrolled = () => [...wrapper.querySelectorAll('.toolbar-group:first-child button')]
      .filter((b) => !b.closest('.toolbar-dropdown-menu'));
    // What is left of the right-hand group, less the fade at its edge.
    const room = () => Math.max(40, fixed.getBoundingClientRect().left - wrapper.getBoundingClientRect().left - 24);
    let framed = false;
    const update = () => {
      framed = false;
      const shown = wrapper.classList.contains('is-overflowing');
      const cueWidth = shown ? cue.offsetWidth + (parseFloat(getComputedStyle(fixed).columnGap) || 0) : 0;
      const overflowing = wrapper.scrollWidth - cueWidth > wrapper.clientWidth;
      if (overflowing !== shown) wrapper.classList.toggle('is-overflowing', overflowing);
      const end = wrapper.scrollWidth - wrapper.clientWidth;
      back.disabled = !overflowing || wrapper.scrollLeft <= 0;
      ahead.disabled = !overflowing || wrapper.scrollLeft >= end - 1;
      const edge = fixed.getBoundingClientRect().left;
      for (const b of scrolled()) {
        const r = b.getBoundingClientRect();
        b.classList.toggle('toolbar-clipped', overflowing && r.right > edge && r.left < fixed.getBoundingClientRect().right);
      }
    };
    const schedule = () => {
      if (framed) return;
      framed = true;
      requestAnimationFrame(update);
    };
    const step = (sign) => (e) => {
      e.preventDefault();
      wrapper.scrollLeft += sign * room();
      update();
    };
    // The Live view keeps its selection while an arrow is pressed.
    for (const b of [back, ahead]) b.addEventListener('mousedown', (e) => e.preventDefault());
    back.addEventListener('click', step(-1));
    ahead.addEventListener('click', step(1));
    wrapper.addEventListener('scroll', schedule);
    window.addEventListener('resize', schedule);
    if (typeof ResizeObserver === 'function') {
      const watch = new ResizeObserver(schedule);
      watch.observe(wrapper);
      for (const g of wrapper.querySelectorAll('.toolbar-group')) watch.observe(g);
    }
    update();
  }

  const DROPDOWN_PAIRS = [
    ['btn-note-more', 'note-more-menu', 'right'],
    ['btn-heading-dropdown', 'heading-dropdown-menu', 'left'],
    ['btn-highlight-palette', 'highlight-color-menu', 'left'],
    ['tool-highlight', 'highlight-color-menu', 'left'],
    ['btn-font-color-palette', 'font-color-menu', 'left'],
    ['tool-font-color', 'font-color-menu', 'left'],
  ];

  function placeDropdown(wrapper, btn, menu, align) {
    if (!isShownEl(menu) || menu.__qorPlacing) return;
    menu.__qorPlacing = true;
    try {
      const w = wrapper.getBoundingClientRect();
      const b = btn.getBoundingClientRect();
      if (b.right < w.left || b.left > w.right) {
        menu.classList.add('hidden');
        markMenuButton(btn, false);
        return;
      }
      const s = menu.style;
      s.position = 'fixed';
      s.zIndex = '10000';
      s.top = Math.round(b.bottom + 6) + 'px';
      if (align === 'right') {
        s.right = Math.round(Math.max(8, window.innerWidth - b.right)) + 'px';
        s.left = '';
      } else {
        const width = menu.offsetWidth || 160;
        s.left = Math.round(Math.max(8, Math.min(b.left, window.innerWidth - width - 8))) + 'px';
        s.right = '';
      }
    } finally {
      menu.__qorPlacing = false;
    }
  }

  function wireFixedDropdowns(wrapper) {
    for (const [btnId, menuId, align] of DROPDOWN_PAIRS) {
      const btn = document.getElementById(btnId);
      const menu = document.getElementById(menuId);
      if (!btn || !menu) continue;
      const place = () => placeDropdown(wrapper, btn, menu, align);
      btn.addEventListener('click', () => requestAnimationFrame(place));
      new MutationObserver(place).observe(menu, { attributes: true, attributeFilter: ['class'] });
      window.addEventListener('resize', place);
      wrapper.addEventListener('scroll', place);
    }
  }

  let toolbarWired = false;

  function initEditorToolbar(elements, callbacks) {
    mergeRecords(elements, callbacks);
    ui.initLinkDialog?.();
    ui.initLinkPopover?.();
    if (!toolbarWired) {
      toolbarWired = true;
      const bindClick = (key, id, fn) => { const b = el(key, id); if (b) b.addEventListener('click', fn); return b; };
      bindClick('toolUndo', 'tool-undo', () => call('handleUndo'));
      bindClick('toolRedo', 'tool-redo', () => call('handleRedo'));
      for (const [name, row] of Object.entries(FORMATS)) if (row.button) bindClick(null, row.button, () => ui.formatAs?.(name));
      GUARDED_IDS.forEach((id) => guardFocus(document.getElementById(id)));
      PALETTES.forEach(wirePalette);
      wireHeadingMenu();
      bindClick('btnNoteMore', 'btn-note-more', () => toggleMenu('noteMore'));
      bindClick('btnCopyNote', 'btn-copy-note', () => { copyNoteContent(); });
      bindClick('btnDuplicateNote', 'btn-duplicate-note', () => {
        duplicateActiveNote().catch((err) => console.error('Duplicate Note failed:', err));
      });
      bindClick('btnTrashActiveNote', 'btn-trash-active-note', () => { trashActiveNote(); });
      bindClick('toolClipTab', 'tool-clip-tab', insertTabLink);
      bindClick('toolTimestamp', 'tool-timestamp', insertTimestamp);
      document.addEventListener('click', closeMenusOnOutsideClick);
      document.addEventListener('selectionchange', () => { if (editorMode() !== 'edit') scheduleFormatToolbarUI(); });
      const wrapper = toolbarWrapper();
      if (wrapper) {
        wireToolbarScrolling(wrapper);
        wireToolbarScrollCue(wrapper);
        wireFixedDropdowns(wrapper);
      }
    }
    ui.updateBreadcrumbs?.();
    return restoreActiveColors();
  }

  // The menus' and colours' operations other modules call by name.
  const closeHeadingDropdownMenu = () => closeMenu('heading');
  const closeNoteMoreMenu = () => closeMenu('noteMore');
  const closeHighlightColorMenu = () => closeMenu('highlight');
  const closeFontColorMenu = () => closeMenu('ink');
  const getActiveHighlightColor = () => activeColor.highlight;
  const getActiveFontColor = () => activeColor.ink;
  const setActiveHighlightColor = (name) => setActiveColor(COLOR_KINDS.highlight, name);
  const setActiveFontColor = (name) => setActiveColor(COLOR_KINDS.ink, name);

  Object.assign(ui, {
    updateFormatToolbarUI, scheduleFormatToolbarUI, copyNoteContent, duplicateActiveNote, trashActiveNote,
    insertTabLink, insertTimestamp, initEditorToolbar, closeHeadingDropdownMenu, closeNoteMoreMenu,
    closeHighlightColorMenu, closeFontColorMenu, getActiveHighlightColor, getActiveFontColor,
    setActiveHighlightColor, setActiveFontColor,
  });
})();
