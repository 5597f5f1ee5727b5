// Editor modes: Raw, Split and Live, the caret carried from one to the
// other, focus dimming and the scroll coupling of the Split panes.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, nextFrame, afterDelay, cancelScheduled, state, editor, els, saveSettings,
    isLockedNotUnlocked, updateNoteLockUI } = page;

  const FOCUS_DIM_MS = 2200;
  const EDITOR_MODES = ['edit', 'split', 'preview'];

  // =====================================================================
  // Editor: modes, the caret carried across and scroll coupling
  // =====================================================================

  function readRatio(el) {
    if (!el) return;
    const range = el.scrollHeight - el.clientHeight;
    if (range > 0) editor.lastScrollRatio = Math.min(1, Math.max(0, el.scrollTop / range));
    else if (el.scrollTop === 0) editor.lastScrollRatio = 0;
  }

  function scrollToRatio(el, ratio) {
    if (!el) return;
    const range = el.scrollHeight - el.clientHeight;
    el.scrollTop = range > 0 ? Math.round(ratio * range) : 0;
  }

  function isShown(el) {
    return !!el && !el.classList.contains('hidden');
  }

  function resetPaneOffsets() {
    for (const pane of [els.editPane, els.previewPane]) {
      if (pane) { pane.scrollTop = 0; pane.scrollLeft = 0; }
    }
  }

  function showPanesFor(mode) {
    if (els.editPane) els.editPane.classList.toggle('hidden', mode === 'preview');
    if (els.splitDivider) els.splitDivider.classList.toggle('hidden', mode !== 'split');
    // A class, not a :has() rule: a :has() over the panes restyles the whole
    // rendered note at every change inside it.
    if (els.editorBodyContainer) els.editorBodyContainer.classList.toggle('is-split', mode === 'split');
    if (els.previewPane) els.previewPane.classList.toggle('hidden', mode === 'edit');
  }

  function cancelModeRestore() {
    for (const t of editor.restoreTimers) cancelScheduled(t);
    editor.restoreTimers = [];
  }

  function restorePosition(mode) {
    resetPaneOffsets();
    if (mode !== 'preview') scrollToRatio(els.noteTextarea, editor.lastScrollRatio);
    if (mode !== 'edit') scrollToRatio(els.previewContent, editor.lastScrollRatio);
    resetPaneOffsets();
  }

  function scheduleModeRestore(mode) {
    cancelModeRestore();
    const pass = () => restorePosition(mode);
    const finish = () => {
      pass();
      editor.isRestoring = false;
      page.applyTypewriterClasses?.();
    };
    editor.restoreTimers.push(nextFrame(() => {
      pass();
      editor.restoreTimers.push(nextFrame(() => {
        pass();
        editor.restoreTimers.push(afterDelay(() => {
          pass();
          editor.restoreTimers.push(afterDelay(finish, 100));
        }, 50));
      }));
    }));
  }

  function endFocusDimming() {
    if (editor.dimTimer) clearTimeout(editor.dimTimer);
    editor.dimTimer = null;
    document.body.classList.remove('focus-dimmed-active');
    if (els.editorBodyContainer) els.editorBodyContainer.classList.remove('focus-dimmed-active');
  }

  // Softens the chrome while the user types; lifted once typing pauses.
  function triggerFocusDimming() {
    if (!state.isFocusDimmingActive) return;
    document.body.classList.add('focus-dimmed-active');
    if (els.editorBodyContainer) els.editorBodyContainer.classList.add('focus-dimmed-active');
    if (editor.dimTimer) clearTimeout(editor.dimTimer);
    editor.dimTimer = setTimeout(endFocusDimming, FOCUS_DIM_MS);
  }

  function placeRawCaretAtRatio() {
    const ta = els.noteTextarea;
    if (!ta || !ta.value) return;
    const at = Math.min(ta.value.length, Math.floor(editor.lastScrollRatio * ta.value.length));
    try { ta.setSelectionRange(at, at); } catch (_) { /* hidden */ }
  }

  // `takeFocus`: a switch the user asked for (a mode button, the palette):
  // the focus and the caret go into the editor now shown.
  function applyEditorMode(mode, save, takeFocus) {
    const next = EDITOR_MODES.includes(mode) ? mode : 'edit';
    const shouldSave = save !== false;
    if (state.currentEditorMode !== 'edit' && page.isLiveViewDirty?.()) page.syncPreviewToMarkdown?.(true);
    if (state.currentEditorMode === 'preview' && isShown(els.previewPane)) readRatio(els.previewContent);
    else if (isShown(els.editPane)) readRatio(els.noteTextarea);
    // Only Live mode hides the Raw text.
    if (editor.liveSession) editor.liveSession.flushText();
    const caret = takeFocus && !isLockedNotUnlocked(state.currentNote) ? caretForMode(next) : null;

    state.currentEditorMode = next;
    state.lastNoteMode = next;
    callModule('QorEditorUIController', 'hideLinkPopover');
    page.markActive?.(els.btnModeEdit, next === 'edit');
    page.markActive?.(els.btnModeSplit, next === 'split');
    page.markActive?.(els.btnModePreview, next === 'preview');
    document.body.classList.toggle('editor-mode-split', next === 'split');
    endFocusDimming();
    page.cancelCaretKeeping?.();

    if (next === 'edit') {
      if (els.noteTitleInput && els.previewNoteTitle) els.noteTitleInput.value = els.previewNoteTitle.value;
    } else if (els.noteTitleInput && els.previewNoteTitle) {
      els.previewNoteTitle.value = els.noteTitleInput.value;
    }

    resetPaneOffsets();
    editor.isRestoring = true;
    page.cancelSplitRender?.();

    // A locked note that is not unlocked keeps its lock screen: the vault
    // decides which panes show.
    if (isLockedNotUnlocked(state.currentNote) && window.QorVaultEngine && has('QorVaultUI', 'updateNoteLockUI')) {
      updateNoteLockUI(state.currentNote);
    } else {
      showPanesFor(next);
    }
    if (next === 'edit') {
      page.initNoteHistory?.();
    } else {
      page.renderPreview?.(false);
      page.initLiveHistory?.();
      page.updateUndoRedoUI?.();
    }
    if (next !== 'preview') placeRawCaretAtRatio();
    if (caret) putCaret(caret);
    else releaseHiddenLiveSelection();
    scheduleModeRestore(next);
    if (shouldSave) saveSettings({ editorMode: next });
  }

  // ---- The caret across a mode change ----
  // A mode button takes the focus but leaves the selection where it was: in
  // WebKitGTK the next key then edits a Live view that is no longer shown.
  // The switch puts the caret into the editor now shown, at the place that
  // matches the one the user left.

  function editorFieldOf(el) {
    if (!el) return null;
    if (el === els.noteTextarea) return 'raw';
    if (el === els.noteTitleInput) return 'raw-title';
    if (el === els.previewNoteTitle) return 'live-title';
    if (els.previewContent && els.previewContent.contains(el)) return 'live';
    return null;
  }

  function watchEditorFocus() {
    document.addEventListener('focusin', (e) => {
      const field = editorFieldOf(e.target);
      if (field) editor.lastField = field;
    });
    // The palette's field takes the selection before the Live view hears
    // that it lost the focus: the caret is kept as it moves.
    document.addEventListener('selectionchange', () => {
      const range = liveSelectionRange();
      if (range) editor.liveCaretRange = range.cloneRange();
    });
  }

  function forgetEditorCaret() {
    editor.lastField = null;
    editor.liveCaretRange = null;
  }

  function liveSelectionRange() {
    const sel = window.getSelection();
    const live = els.previewContent;
    if (!live || !sel || sel.rangeCount === 0) return null;
    const range = sel.getRangeAt(0);
    return live.contains(range.startContainer) ? range : null;
  }

  // The Live caret the user left: the selection when it is still there (a
  // button keeps it), else the one kept as it moved.
  function leftLiveCaret() {
    const range = liveSelectionRange() || editor.liveCaretRange;
    const live = els.previewContent;
    return range && live && live.contains(range.startContainer) ? range : null;
  }

  function liveTextOffset(node, offset) {
    const r = document.createRange();
    r.selectNodeContents(els.previewContent);
    r.setEnd(node, offset);
    return r.toString().length;
  }

  // The Raw offset of a point of the Live view: a mark put there for one
  // conversion is found in its Markdown. Null when the mark does not come through.
  const CARET_MARK = '\uE000';
  function rawOffsetOfLivePoint(node, offset) {
    // An edit whose records the observer has not yet seen is still an edit.
    if (editor.liveMutations && editor.liveMutations.takeRecords().length) editor.liveEdited = true;
    const wasEdited = editor.liveEdited;
    let made = null;
    if (node.nodeType === 3) node.insertData(offset, CARET_MARK);
    else {
      made = document.createTextNode(CARET_MARK);
      node.insertBefore(made, node.childNodes[offset] || null);
    }
    let md;
    try {
      md = page.liveViewMarkdown?.();
    } finally {
      if (made) made.remove(); else node.deleteData(offset, 1);
      // The mark came and went: the view still holds what was rendered.
      if (editor.liveMutations) editor.liveMutations.takeRecords();
      editor.liveEdited = wasEdited;
    }
    const at = md ? md.indexOf(CARET_MARK) : -1;
    if (at < 0) return null;
    return rawPlaceOf(md.slice(0, at) + md.slice(at + 1), at);
  }

  // Offset `at` of the converted text `md` in the Raw text, which may spell
  // the same note otherwise (a note not edited since it was opened keeps its
  // own Markdown): the text before it on its line, found nearest to it.
  function rawPlaceOf(md, at) {
    const raw = page.noteBody?.();
    if (raw === md) return at;
    const lineStart = md.lastIndexOf('\n', at - 1) + 1;
    const before = md.slice(Math.max(lineStart, at - 24), at);
    if (!before) return Math.min(at, raw.length);
    const back = raw.lastIndexOf(before, at);
    const ahead = raw.indexOf(before, at);
    const want = at - before.length;
    const found = [back, ahead].filter((i) => i >= 0).sort((a, b) => Math.abs(a - want) - Math.abs(b - want))[0];
    return found === undefined ? Math.min(at, raw.length) : found + before.length;
  }

  function rawCaretAtRatio() {
    const ta = els.noteTextarea;
    return ta ? Math.min(ta.value.length, Math.floor(editor.lastScrollRatio * ta.value.length)) : 0;
  }

  // Where the caret goes in mode `next`, read before the panes change:
  // { field: 'raw', start, end } (start null: at the reading position),
  // { field: 'live', offset } (characters of the Live view's text),
  // { field: 'live', raw } (a Raw offset, placed once the view is rendered),
  // or a title field with its selection.
  function caretForMode(next) {
    const from = state.currentEditorMode;
    const showsRaw = (m) => m !== 'preview';
    const showsLive = (m) => m !== 'edit';
    const field = editor.lastField;
    const ta = els.noteTextarea;
    if (field === 'raw-title' || field === 'live-title') {
      const el = field === 'raw-title' ? els.noteTitleInput : els.previewNoteTitle;
      const keep = next === 'split' || (next === 'edit') === (field === 'raw-title');
      const to = keep ? field : (next === 'edit' ? 'raw-title' : 'live-title');
      return { field: to, start: el ? el.selectionStart : null, end: el ? el.selectionEnd : null };
    }
    const live = field === 'live' && showsLive(from) ? leftLiveCaret() : null;
    if (live) {
      if (showsLive(next)) return { field: 'live', offset: liveTextOffset(live.startContainer, live.startOffset) };
      return { field: 'raw', start: rawOffsetOfLivePoint(live.startContainer, live.startOffset) };
    }
    const rawLeft = field === 'raw' && showsRaw(from) && ta;
    if (showsRaw(next)) return rawLeft ? { field: 'raw', start: ta.selectionStart, end: ta.selectionEnd } : { field: 'raw', start: null };
    return { field: 'live', raw: rawLeft ? ta.selectionStart : rawCaretAtRatio() };
  }

  function putCaret(caret) {
    const ta = els.noteTextarea;
    const live = els.previewContent;
    if (caret.field === 'raw-title' || caret.field === 'live-title') {
      const el = caret.field === 'raw-title' ? els.noteTitleInput : els.previewNoteTitle;
      if (!el) return;
      el.focus({ preventScroll: true });
      if (caret.start !== null) el.setSelectionRange(caret.start, caret.end);
      return;
    }
    if (caret.field === 'raw') {
      if (!ta) return;
      ta.focus({ preventScroll: true });
      if (caret.start === null) return;
      const at = Math.min(caret.start, ta.value.length);
      ta.setSelectionRange(at, Math.max(at, Math.min(caret.end === undefined ? at : caret.end, ta.value.length)));
      return;
    }
    if (!live) return;
    if (caret.offset !== undefined) {
      page.setPreviewCaretOffset?.(live, caret.offset);
      return;
    }
    const point = livePointOfRawOffset(caret.raw);
    live.focus({ preventScroll: true });
    if (!point) {
      page.setPreviewCaretOffset?.(live, 0);
      return;
    }
    callModule('QorEditorCore', 'placeCaret', point.node, point.offset);
  }

  // The point of the Live view that shows Raw offset `at`: in the rendered
  // segment that holds it, after the last character of the segment's text
  // found, in order, in the Markdown before `at` (marks and syntax are
  // skipped, being shown as no text). Null without the kept render.
  function livePointOfRawOffset(at) {
    if (!editor.liveBlocks || editor.liveEdited) return null;
    const segs = editor.liveBlocks.map.segments;
    const text = editor.liveBlocks.map.text;
    let s = 0;
    while (s + 1 < segs.length && segs[s + 1].start <= at) s++;
    if (!segs.length) return null;
    const nodes = [].concat(...editor.liveBlocks.nodes[s]);
    const source = text.slice(segs[s].start, Math.max(segs[s].start, at));
    return matchedPoint(nodes, source);
  }

  function matchedPoint(nodes, source) {
    const same = (a, b) => a === b || (a === '\u00A0' && b === ' ');
    let i = 0;
    let point = null;
    for (const top of nodes) {
      if (!point && top.nodeType === 1) point = { node: top, offset: 0 };
      const texts = top.nodeType === 3 ? [top] : textNodesIn(top);
      for (const t of texts) {
        if (!point || point.node.nodeType !== 3) point = { node: t, offset: 0 };
        const v = t.nodeValue;
        for (let k = 0; k < v.length; k++) {
          if (v[k] === '\u200B') continue;
          while (i < source.length && !same(v[k], source[i])) i++;
          if (i >= source.length) return point;
          i++;
          point = { node: t, offset: k + 1 };
        }
      }
    }
    return point;
  }

  // The editable text below an element: atoms and controls show text the
  // Markdown holds elsewhere or not at all.
  function textNodesIn(el) {
    const out = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
      acceptNode: (n) => (n.nodeType === 1
        ? (n.isContentEditable === false || n.getAttribute('contenteditable') === 'false' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP)
        : NodeFilter.FILTER_ACCEPT),
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n);
    return out;
  }

  // A Live view that is not shown keeps no selection: WebKitGTK would edit
  // it with the next key, whatever holds the focus.
  function releaseHiddenLiveSelection() {
    if (page.liveViewShowsCurrentNote?.() || !liveSelectionRange()) return;
    window.getSelection().removeAllRanges();
  }

  function restartCouplingTimer() {
    if (editor.couplingTimer) clearTimeout(editor.couplingTimer);
    editor.couplingTimer = setTimeout(() => {
      editor.couplingTimer = null;
      editor.rawScrolling = false;
      editor.liveScrolling = false;
    }, 50);
  }

  function coupleScroll(fromEl, toEl) {
    const fromRange = fromEl.scrollHeight - fromEl.clientHeight;
    const toRange = toEl.scrollHeight - toEl.clientHeight;
    if (fromRange > 0 && toRange > 0) {
      readRatio(fromEl);
      toEl.scrollTop = Math.round(editor.lastScrollRatio * toRange);
    } else if (fromEl.scrollTop === 0) {
      editor.lastScrollRatio = 0;
      toEl.scrollTop = 0;
    }
  }

  function syncScroll(source) {
    const raw = els.noteTextarea;
    const live = els.previewContent;
    if (state.currentEditorMode !== 'split' || !raw || !live || editor.isRestoring) return;
    if (source === 'preview') {
      if (editor.rawScrolling) return;
      editor.liveScrolling = true;
      coupleScroll(live, raw);
    } else {
      if (editor.liveScrolling) return;
      editor.rawScrolling = true;
      coupleScroll(raw, live);
    }
    restartCouplingTimer();
  }

  const WHEEL_EXCLUDED = '#slash-command-menu, .slash-command-menu, #custom-context-menu, #color-picker-popover, #calendar-popover';
  const forwardedWheels = new WeakSet();

  function forwardWheel(event, target) {
    if (forwardedWheels.has(event)) return;
    if (event.target && event.target.closest && event.target.closest(WHEEL_EXCLUDED)) return;
    forwardedWheels.add(event);
    event.preventDefault();
    target.scrollTop += event.deltaY;
    target.scrollLeft += event.deltaX;
  }

  function inside(el, node) {
    return !!el && !!node && (el === node || el.contains(node));
  }

  function setupWheelForwarding() {
    const ta = els.noteTextarea;
    const live = els.previewContent;
    const opts = { passive: false };
    if (ta) {
      ta.addEventListener('wheel', (e) => { if (state.isTypewriterActive) forwardWheel(e, ta); }, opts);
    }
    if (els.previewPane && live) {
      els.previewPane.addEventListener('wheel', (e) => {
        if (state.currentEditorMode !== 'edit' && !inside(live, e.target)) forwardWheel(e, live);
      }, opts);
    }
    if (els.editPane && ta) {
      els.editPane.addEventListener('wheel', (e) => {
        if (state.currentEditorMode !== 'preview' && !inside(ta, e.target)) forwardWheel(e, ta);
      }, opts);
    }
    if (els.editorBodyContainer) {
      els.editorBodyContainer.addEventListener('wheel', (e) => {
        if (state.currentEditorMode !== 'preview') {
          if (ta && !inside(ta, e.target)) forwardWheel(e, ta);
        } else if (live && !inside(live, e.target)) {
          forwardWheel(e, live);
        }
      }, opts);
    }
  }

  function onWindowResize() {
    document.documentElement.classList.add('is-window-resizing');
    if (editor.resizeTimer) clearTimeout(editor.resizeTimer);
    editor.resizeTimer = setTimeout(() => {
      editor.resizeTimer = null;
      document.documentElement.classList.remove('is-window-resizing');
      page.sizeTypewriterRoom?.();
      nextFrame(() => {
        if (state.currentEditorMode === 'split') syncScroll('editor');
        else if (state.currentEditorMode === 'edit') scrollToRatio(els.noteTextarea, editor.lastScrollRatio);
        else scrollToRatio(els.previewContent, editor.lastScrollRatio);
      });
    }, 150);
  }

  function setupEditorModes() {
    page.watchLiveView?.();
    watchEditorFocus();
    const modeButtons = [[els.btnModeEdit, 'edit'], [els.btnModeSplit, 'split'], [els.btnModePreview, 'preview']];
    for (const [btn, mode] of modeButtons) {
      if (btn) btn.addEventListener('click', () => applyEditorMode(mode, true, true));
    }
    if (els.noteTextarea) {
      els.noteTextarea.addEventListener('scroll', () => {
        page.updateSnapshotPositions?.();
        if (editor.isRestoring) return;
        if (state.currentEditorMode === 'split') syncScroll('editor');
        else if (state.currentEditorMode === 'edit') readRatio(els.noteTextarea);
      });
    }
    if (els.previewContent) {
      els.previewContent.addEventListener('scroll', () => {
        page.updateSnapshotPositions?.();
        if (editor.isRestoring) return;
        if (state.currentEditorMode === 'split') syncScroll('preview');
        else if (state.currentEditorMode === 'preview') readRatio(els.previewContent);
      });
    }
    for (const pane of [els.editPane, els.previewPane]) {
      if (pane) pane.addEventListener('scroll', () => { if (pane.scrollTop || pane.scrollLeft) { pane.scrollTop = 0; pane.scrollLeft = 0; } });
    }
    // A key, a wheel turn or a press in a pane while a mode switch still
    // puts the view back at its place: the user has taken over, and the
    // passes still to come would undo where they went (later on a busy
    // machine, whose frames come slowly).
    const tookOver = () => {
      if (!editor.isRestoring) return;
      cancelModeRestore();
      editor.isRestoring = false;
      page.applyTypewriterClasses?.();
    };
    for (const el of [els.noteTextarea, els.previewContent]) {
      if (!el) continue;
      for (const type of ['keydown', 'wheel', 'pointerdown']) el.addEventListener(type, tookOver, { capture: true, passive: true });
    }
    setupWheelForwarding();
    window.addEventListener('resize', onWindowResize);
    stackNarrowSplit();
  }

  // Below this width two panes side by side leave each too narrow to read
  // or type in; Split then stacks them (styles/editor.css, is-stacked).
  const SPLIT_STACK_WIDTH = 600;

  function stackNarrowSplit() {
    const box = els.editorBodyContainer;
    if (!box || typeof ResizeObserver !== 'function') return;
    new ResizeObserver(() => {
      const width = box.getBoundingClientRect().width;
      // A hidden editor (the Tasks view) measures 0: keep what it had.
      if (width > 0) box.classList.toggle('is-stacked', width < SPLIT_STACK_WIDTH);
    }).observe(box);
  }

  Object.assign(page, { isShown, endFocusDimming, triggerFocusDimming, applyEditorMode, forgetEditorCaret,
    releaseHiddenLiveSelection, syncScroll, setupEditorModes });
})();
