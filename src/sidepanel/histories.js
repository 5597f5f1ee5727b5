// Editor histories: undo and redo of the Raw text and of the Live view.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, nextFrame, state, editor, els, isLockedNotUnlocked } = page;

  const RAW_HISTORY_LIMIT = 50;
  const RAW_BURST_MS = 600;
  const LIVE_HISTORY_LIMIT = 80;
  const LIVE_BURST_MS = 350;
  const METADATA_REFRESH_MS = 60000;

  // =====================================================================
  // Editor: undo and redo histories
  // =====================================================================

  function getPreviewCaretOffset(container) {
    return has('QorEditorCore', 'getPreviewCaretOffset') ? window.QorEditorCore.getPreviewCaretOffset(container) : null;
  }

  function setPreviewCaretOffset(container, caret) {
    if (has('QorEditorCore', 'setPreviewCaretOffset')) window.QorEditorCore.setPreviewCaretOffset(container, caret);
  }

  function isFocusInLive() {
    const active = document.activeElement;
    return !!els.previewContent && !!active && (active === els.previewContent || els.previewContent.contains(active));
  }

  // Undo, redo and formatting act on the Live view in Live mode, or in Split
  // mode while the focus is inside it; otherwise on the Raw text.
  function isLiveTarget() {
    return state.currentEditorMode === 'preview' || (state.currentEditorMode === 'split' && isFocusInLive());
  }

  function liveCaret() {
    if (editor.liveSession) return editor.liveSession.caretOffset();
    return els.previewContent ? getPreviewCaretOffset(els.previewContent) : null;
  }

  // The session serialises only the blocks changed since its last reading.
  function liveMarkup() {
    if (editor.liveSession) return editor.liveSession.markup();
    if (!els.previewContent) return '';
    return editor.viewGrouped ? page.unwrappedMarkup?.() : els.previewContent.innerHTML;
  }

  function captureCurrentEditorState() {
    const ta = els.noteTextarea;
    return {
      title: page.getActiveTitle?.(),
      content: page.noteBody?.(),
      cursorStart: ta ? ta.selectionStart : 0,
      cursorEnd: ta ? ta.selectionEnd : 0,
      scrollTop: ta ? ta.scrollTop : 0,
      previewScrollTop: els.previewContent ? els.previewContent.scrollTop : 0,
      previewCaret: liveCaret(),
    };
  }

  function copySnapshot(s) {
    return Object.assign({}, s, { previewCaret: s.previewCaret ? Object.assign({}, s.previewCaret) : null });
  }

  function pushLimited(stack, item, limit) {
    stack.push(item);
    if (stack.length > limit) stack.shift();
  }

  function cancelRawBurst() {
    if (editor.raw.burstTimer) clearTimeout(editor.raw.burstTimer);
    editor.raw.burstTimer = null;
  }

  function pushHistorySnapshot(immediate) {
    const raw = editor.raw;
    const now = captureCurrentEditorState();
    if (raw.last && raw.last.title === now.title && raw.last.content === now.content) return;
    if (immediate) {
      if (raw.burstTimer) cancelRawBurst();
      else if (raw.last) pushLimited(raw.undo, copySnapshot(raw.last), RAW_HISTORY_LIMIT);
      raw.redo = [];
      raw.last = now;
      updateUndoRedoUI();
      return;
    }
    if (!raw.burstTimer) {
      if (raw.last) pushLimited(raw.undo, copySnapshot(raw.last), RAW_HISTORY_LIMIT);
      raw.redo = [];
      updateUndoRedoUI();
    } else {
      clearTimeout(raw.burstTimer);
    }
    raw.burstTimer = setTimeout(() => {
      raw.burstTimer = null;
      raw.last = captureCurrentEditorState();
    }, RAW_BURST_MS);
  }

  // A word begun after a word and its space ends the typing step of that
  // word (read on beforeinput, before the letter goes in), so that undo
  // takes back one word, with its space, at a time. burstOpen: whether the
  // typing step this key joins is open already.
  function endsWord(event, burstOpen) {
    const typed = !!event && event.inputType === 'insertText' && typeof event.data === 'string' && event.data !== '';
    const w = editor.wordSteps;
    if (!burstOpen) w.word = false;
    if (!typed) { w.space = false; return false; }
    const space = /^\s+$/.test(event.data);
    const ends = !space && w.space && w.word;
    if (!space) w.word = true;
    w.space = space;
    return ends && burstOpen;
  }

  function endRawBurst() {
    if (!editor.raw.burstTimer) return;
    cancelRawBurst();
    editor.raw.last = captureCurrentEditorState();
  }

  function endLiveStepAtWordEnd(event) {
    const h = editor.liveHistory;
    if (h && endsWord(event, h.isBurstOpen())) h.endBurst();
  }

  function pushLiveSnapshot(immediate) {
    if (!editor.liveHistory || !els.previewContent) return false;
    // Read lazily: within a typing burst only its end needs the markup.
    const pushed = editor.liveHistory.push(liveMarkup, page.getActiveTitle?.(), !!immediate, liveCaret);
    updateUndoRedoUI();
    return pushed;
  }

  function initLiveHistory() {
    if (!editor.liveHistory || !els.previewContent) return;
    editor.liveHistory.init(liveMarkup(), page.getActiveTitle?.(), liveCaret());
  }

  function initNoteHistory() {
    cancelRawBurst();
    editor.raw.undo = [];
    editor.raw.redo = [];
    editor.raw.last = captureCurrentEditorState();
    initLiveHistory();
    updateUndoRedoUI();
  }

  function updateSnapshotPositions() {
    const raw = editor.raw;
    const ta = els.noteTextarea;
    const caret = liveCaret();
    if (raw.last && !raw.burstTimer && ta && raw.last.content === page.noteBody?.()) {
      raw.last.cursorStart = ta.selectionStart;
      raw.last.cursorEnd = ta.selectionEnd;
      raw.last.scrollTop = ta.scrollTop;
      raw.last.previewScrollTop = els.previewContent ? els.previewContent.scrollTop : 0;
      if (caret) raw.last.previewCaret = caret;
    }
    if (caret && editor.liveHistory) editor.liveHistory.updateCaret(caret);
  }

  // Written only when it changes: every key asks.
  function setButtonDisabled(btn, disabled) {
    if (!btn) return;
    if (btn.disabled !== disabled) btn.disabled = disabled;
    btn.classList.toggle('disabled', disabled);
  }

  function updateUndoRedoUI() {
    let canUndo;
    let canRedo;
    if (isLockedNotUnlocked(state.currentNote)) {
      canUndo = false;
      canRedo = false;
    } else if (isLiveTarget()) {
      canUndo = !!editor.liveHistory && editor.liveHistory.canUndo();
      canRedo = !!editor.liveHistory && editor.liveHistory.canRedo();
    } else {
      canUndo = editor.raw.undo.length > 0;
      canRedo = editor.raw.redo.length > 0;
    }
    setButtonDisabled(els.toolUndo, !canUndo);
    setButtonDisabled(els.toolRedo, !canRedo);
  }

  function setBothTitles(title) {
    const t = title == null ? '' : String(title);
    if (els.noteTitleInput) els.noteTitleInput.value = t;
    if (els.previewNoteTitle) els.previewNoteTitle.value = t;
    if (state.currentNote) state.currentNote.title = t;
  }

  function liveViewMarkdown() {
    if (editor.liveSession) return editor.liveSession.markdown();
    if (!els.previewContent || !has('QorMarkdown', 'htmlToMarkdown')) return null;
    return String(window.QorMarkdown.htmlToMarkdown(els.previewContent) || '').replace(/\u200B/g, '');
  }

  // Characters that open an inline run: a block whose text holds none is
  // drawn from its Markdown as it stands.
  const RUN_MARKERS = /[*_~=^|`+[\]<!]/;

  function shapeOf(root) {
    return Array.from(root.querySelectorAll('*'), (el) => el.localName).filter((n) => n !== 'br').join(' ');
  }

  function topBlocks(container) {
    return has('QorEditorCore', 'topLevelBlocks') ? window.QorEditorCore.topLevelBlocks(container) : Array.from(container.children);
  }

  // A recorded view may show what its Markdown does not draw: the typed
  // markers an undo gives back as text are stored as the run they spell.
  // Such blocks are drawn from their Markdown, so that the view after an
  // undo is the view of the text undone to; blocks that were shown before
  // (`shown`, their markup) are not read. Answers whether one was drawn.
  function drawBlocksAsStored(container, shown) {
    const md = window.QorMarkdown;
    if (!has('QorMarkdown', 'render') || !has('QorMarkdown', 'htmlToMarkdown')) return false;
    let drawn = false;
    for (const block of topBlocks(container)) {
      if (!RUN_MARKERS.test(block.textContent) || shown.has(block.outerHTML)) continue;
      const box = document.createElement('div');
      box.appendChild(block.cloneNode(true));
      const t = document.createElement('template');
      t.innerHTML = md.render(String(md.htmlToMarkdown(box)).replace(/\u200B/g, ''));
      if (shapeOf(t.content) === shapeOf(box)) continue;
      block.replaceWith(document.importNode(t.content, true));
      drawn = true;
    }
    return drawn;
  }

  async function restoreLiveState(direction) {
    const h = editor.liveHistory;
    if (!h || !els.previewContent) return;
    const before = liveViewMarkdown();
    let s = null;
    let md = null;
    // A step whose text, drawn as stored, is the text already shown changes
    // nothing: the next one is taken.
    for (;;) {
      const can = direction === 'undo' ? h.canUndo() : h.canRedo();
      const next = can ? h[direction](liveMarkup(), page.getActiveTitle?.(), liveCaret()) : null;
      if (!next) break;
      s = next;
      const shown = new Set(topBlocks(els.previewContent).map((b) => b.outerHTML));
      setBothTitles(s.title);
      els.previewContent.innerHTML = s.html;
      const redrawn = drawBlocksAsStored(els.previewContent, shown);
      md = liveViewMarkdown();
      if (!redrawn || md !== before) break;
    }
    if (!s) return;
    page.formBlockGroups?.();
    page.bindPreviewCheckboxes?.();
    if (md !== null && els.noteTextarea) {
      els.noteTextarea.value = md;
      if (state.currentNote) state.currentNote.content = md;
    }
    const placeCaret = () => {
      if (s.caret) setPreviewCaretOffset(els.previewContent, s.caret);
      else setPreviewCaretOffset(els.previewContent, Number.MAX_SAFE_INTEGER);
    };
    placeCaret();
    const placed = els.previewContent.innerHTML;
    const focused = document.activeElement;
    page.updateStats?.();
    await page.triggerAutoSave?.(true);
    updateUndoRedoUI();
    // Keys typed meanwhile went in where the caret was put, and a user who
    // went to another field is typing there: a caret put back now (it takes
    // the focus) would move the rest of the typing.
    nextFrame(() => {
      if (els.previewContent.innerHTML === placed && document.activeElement === focused) placeCaret();
    });
  }

  function restoreRawPositions(s) {
    const ta = els.noteTextarea;
    if (ta) {
      const len = ta.value.length;
      const start = s.cursorStart == null ? len : Math.min(Math.max(0, s.cursorStart), len);
      const end = s.cursorEnd == null ? start : Math.min(Math.max(0, s.cursorEnd), len);
      try { ta.setSelectionRange(start, Math.max(start, end)); } catch (_) { /* not focusable */ }
      ta.scrollTop = s.scrollTop || 0;
    }
    if (els.previewContent) els.previewContent.scrollTop = s.previewScrollTop || 0;
    if (isLiveTarget() && els.previewContent && s.previewCaret) {
      setPreviewCaretOffset(els.previewContent, s.previewCaret);
      els.previewContent.scrollTop = s.previewScrollTop || 0;
    }
  }

  async function restoreRawState(direction) {
    const raw = editor.raw;
    const from = direction === 'undo' ? raw.undo : raw.redo;
    const to = direction === 'undo' ? raw.redo : raw.undo;
    if (!from.length) return;
    cancelRawBurst();
    pushLimited(to, captureCurrentEditorState(), RAW_HISTORY_LIMIT);
    const s = from.pop();
    setBothTitles(s.title);
    if (els.noteTextarea) els.noteTextarea.value = s.content;
    raw.last = copySnapshot(s);
    if (state.currentNote) state.currentNote.content = s.content;
    if (state.currentEditorMode !== 'edit') page.renderPreview?.(false);
    restoreRawPositions(s);
    page.updateStats?.();
    await page.triggerAutoSave?.(true);
    updateUndoRedoUI();
    // Not once the text changed again: keys typed meanwhile went in where
    // the caret was put, and moving it now would split their typing.
    nextFrame(() => { if (page.noteBody?.() === s.content) restoreRawPositions(s); });
  }

  // Nothing comes back from a history while the open note is locked: its
  // decrypted text must not reappear behind the lock screen.
  function handleUndo() {
    if (!state.currentNote || isLockedNotUnlocked(state.currentNote)) return Promise.resolve();
    return isLiveTarget() ? restoreLiveState('undo') : restoreRawState('undo');
  }

  function handleRedo() {
    if (!state.currentNote || isLockedNotUnlocked(state.currentNote)) return Promise.resolve();
    return isLiveTarget() ? restoreLiveState('redo') : restoreRawState('redo');
  }

  function setupHistories() {
    if (has('QorEditorCore', 'createLiveHistoryManager')) {
      editor.liveHistory = window.QorEditorCore.createLiveHistoryManager({ limit: LIVE_HISTORY_LIMIT, debounceMs: LIVE_BURST_MS });
    }
    setInterval(() => { if (state.currentNote) page.updateMetadataStrip?.(); }, METADATA_REFRESH_MS);
  }

  Object.assign(page, { setPreviewCaretOffset, isFocusInLive, isLiveTarget, liveCaret, cancelRawBurst,
    pushHistorySnapshot, endsWord, endRawBurst, endLiveStepAtWordEnd, pushLiveSnapshot, initLiveHistory,
    initNoteHistory, updateSnapshotPositions, updateUndoRedoUI, liveViewMarkdown, handleUndo, handleRedo,
    setupHistories });
})();
