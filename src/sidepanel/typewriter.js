// Typewriter mode and caret keeping: the caret line held still while
// typing, and the caret kept in view.
(function () {
  'use strict';

  const page = window.QorPage;
  const { nextFrame, cancelScheduled, state, els, showToast, saveSettings } = page;

  // =====================================================================
  // Editor: typewriter mode and caret keeping
  // =====================================================================

  const TYPEWRITER_LINE = 0.42;
  const LIVE_CARET_CUSHION = 8;
  const RAW_BOTTOM_CUSHION = 16;
  const TOGGLE_CUSHION_LINES = 1.5;
  const NAV_KEYS = /^(Enter|ArrowUp|ArrowDown|ArrowLeft|ArrowRight|Home|End|PageUp|PageDown)$/;
  const MIRROR_STYLES = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'wordBreak',
    'overflowWrap', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft'];

  // The mirror holds the Raw text one line per block, so that a keystroke
  // lays out only the lines it changed, not the whole note above the caret.
  const caretKeeping = {
    mirror: null, metricsKey: '', metrics: null, lines: [], rows: [], caretRow: null,
    liveFrame: null, rawFrame: null,
  };

  /** Forgets the Raw text's metrics (after a change of font family or size). */
  function clearTypewriterMetrics() {
    caretKeeping.metrics = null;
  }

  function mirrorBox() {
    if (caretKeeping.mirror && caretKeeping.mirror.isConnected) return caretKeeping.mirror;
    const box = document.createElement('div');
    box.className = 'typewriter-mirror-box';
    box.setAttribute('aria-hidden', 'true');
    box.style.cssText = 'position:absolute;left:-9999px;top:-9999px;visibility:hidden;pointer-events:none;'
      + 'white-space:pre-wrap;word-break:break-word;overflow-wrap:break-word;border:0;margin:0;box-sizing:content-box;';
    document.body.appendChild(box);
    Object.assign(caretKeeping, { mirror: box, lines: [], rows: [], caretRow: null, metrics: null });
    return box;
  }

  // Read again when the width, the classes (the typewriter room) or the
  // window height (which that room is measured by) changed.
  function rawMetrics(ta, box) {
    const width = ta.clientWidth;
    const key = width + ' ' + window.innerHeight + ' ' + ta.className + ' ' + ta.style.getPropertyValue('--typewriter-room-top');
    if (caretKeeping.metrics && caretKeeping.metricsKey === key) return caretKeeping.metrics;
    const cs = getComputedStyle(ta);
    const px = (v) => parseFloat(v) || 0;
    const m = { lineHeight: parseFloat(cs.lineHeight) || 22.4, paddingTop: px(cs.paddingTop), paddingBottom: px(cs.paddingBottom) };
    for (const p of MIRROR_STYLES) box.style[p] = cs[p];
    box.style.lineHeight = m.lineHeight + 'px';
    box.style.tabSize = cs.tabSize || '4';
    box.style.width = Math.max(0, width - px(cs.paddingLeft) - px(cs.paddingRight)) + 'px';
    caretKeeping.metricsKey = key;
    caretKeeping.metrics = m;
    return m;
  }

  function mirrorRow(text) {
    const row = document.createElement('div');
    row.textContent = text || '\u200B';
    return row;
  }

  // Brings the mirror's rows in line with the text: only the run of lines
  // between the unchanged start and end is rebuilt.
  function syncMirrorRows(box, value) {
    const lines = value.split('\n');
    const old = caretKeeping.lines;
    const rows = caretKeeping.rows;
    let head = 0;
    while (head < lines.length && head < old.length && lines[head] === old[head]) head++;
    let tail = 0;
    while (tail < lines.length - head && tail < old.length - head &&
      lines[lines.length - 1 - tail] === old[old.length - 1 - tail]) tail++;
    const fresh = lines.slice(head, lines.length - tail).map(mirrorRow);
    const gone = rows.splice(head, old.length - tail - head, ...fresh);
    for (const r of gone) r.remove();
    const before = rows[head + fresh.length] || null;
    for (const r of fresh) box.insertBefore(r, before);
    caretKeeping.lines = lines;
    return lines;
  }

  /** The Raw caret line's top and bottom in the Raw text's content, and the line height. */
  function measureRawCaret(ta) {
    const box = mirrorBox();
    const m = rawMetrics(ta, box);
    const lines = syncMirrorRows(box, ta.value);
    let at = ta.selectionStart || 0;
    let index = 0;
    while (index < lines.length - 1 && at > lines[index].length) {
      at -= lines[index].length + 1;
      index++;
    }
    const row = caretKeeping.rows[index];
    if (caretKeeping.caretRow && caretKeeping.caretRow !== row && caretKeeping.caretRow.isConnected) {
      caretKeeping.caretRow.textContent = caretKeeping.caretRow.textContent.replace('|', '') || '\u200B';
    }
    const marker = document.createElement('span');
    marker.textContent = '|';
    const line = lines[index];
    row.textContent = line.slice(0, at);
    row.append(marker, line.slice(at));
    caretKeeping.caretRow = row;
    // The mirror is the marker's offset parent: this is its top in the content.
    const top = marker.offsetTop;
    return { top, bottom: top + Math.max(marker.offsetHeight, m.lineHeight), lineHeight: m.lineHeight, metrics: m };
  }

  function codeLineGeometry(range, live) {
    const start = range.startContainer;
    const el = start.nodeType === 1 ? start : start.parentElement;
    const pre = el && (el.closest('pre.md-code-block') || el.closest('pre'));
    const code = pre && live.contains(pre) ? (pre.querySelector('code') || pre) : (el && el.closest('code'));
    if (!code || !live.contains(code)) return null;
    const r = document.createRange();
    r.setStart(code, 0);
    r.setEnd(range.startContainer, range.startOffset);
    const index = (r.toString().match(/\n/g) || []).length;
    const cs = getComputedStyle(code);
    const lineHeight = parseFloat(cs.lineHeight) || (parseFloat(cs.fontSize) * 1.5) || 18;
    const top = code.getBoundingClientRect().top + (parseFloat(cs.paddingTop) || 0) + index * lineHeight - code.scrollTop;
    return { top, bottom: top + lineHeight, lineHeight };
  }

  // The caret line's client top and bottom in the Live view, or null.
  function liveCaretLine(live) {
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount) return null;
    const range = sel.getRangeAt(0);
    if (!live.contains(range.startContainer)) return null;
    const first = range.getClientRects()[0];
    if (first && first.height > 0) return { top: first.top, bottom: first.bottom };
    const whole = range.getBoundingClientRect();
    if (whole.height > 0) return { top: whole.top, bottom: whole.bottom };
    const start = range.startContainer;
    const el = start.nodeType === 1 ? start : start.parentElement;
    if (!el || !live.contains(el)) return null;
    const code = codeLineGeometry(range, live);
    if (code) return code;
    if (el === live) {
      const child = live.children[range.startOffset];
      if (!child) return null;
      const rect = child.getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom, child: true };
    }
    const rect = el.getBoundingClientRect();
    return rect.height > 0 ? { top: rect.top, bottom: rect.bottom, element: true } : null;
  }

  function liveCaretCentre(live) {
    const line = liveCaretLine(live);
    if (!line) return null;
    if (line.child) return line.top + 10;
    if (line.element) return line.top + Math.min((line.bottom - line.top) / 2, 14);
    return line.top + (line.bottom - line.top) / 2;
  }

  function resetOuterOffsets(pane) {
    if (pane) pane.scrollTop = 0;
    if (document.scrollingElement) document.scrollingElement.scrollTop = 0;
  }

  // The part of a scrolling pane the user sees, in window coordinates: the
  // typewriter room makes the text box taller than its pane, which cuts it.
  function visiblePart(el, pane) {
    const box = el.getBoundingClientRect();
    const clip = pane ? pane.getBoundingClientRect() : box;
    const top = Math.max(box.top, clip.top, 0);
    const bottom = Math.min(box.top + el.clientHeight, clip.bottom, window.innerHeight);
    return { top, height: Math.max(0, bottom - top), offset: top - box.top };
  }

  // The room above and below the text is measured from the place the box
  // has on screen (from its top to the bottom of its pane, above the status
  // bar): room counted in window heights made the box taller than that
  // place, so the last line could not come up to the typewriter line. The
  // room below takes all the rest but two pixels, so the box keeps to its
  // place: WebKitGTK counts less of a text area's bottom room as scrollable.
  function sizeTypewriterRoom() {
    for (const [el, pane] of [[els.noteTextarea, els.editPane], [els.previewContent, els.previewPane]]) {
      if (!el || !pane) continue;
      let top = '';
      let bottom = '';
      if (state.isTypewriterActive && page.isShown?.(pane)) {
        const paneBox = pane.getBoundingClientRect();
        const place = Math.min(paneBox.bottom - (parseFloat(getComputedStyle(pane).paddingBottom) || 0), window.innerHeight)
          - el.getBoundingClientRect().top;
        if (place > 4) {
          const above = Math.floor(place * TYPEWRITER_LINE);
          top = above + 'px';
          bottom = Math.max(0, Math.floor(place) - above - 2) + 'px';
        }
      }
      if (el.style.getPropertyValue('--typewriter-room-top') !== top) el.style.setProperty('--typewriter-room-top', top);
      if (el.style.getPropertyValue('--typewriter-room-bottom') !== bottom) el.style.setProperty('--typewriter-room-bottom', bottom);
    }
  }

  /** Puts the caret line at 0.42 of the height the user sees of the targeted pane. */
  function updateTypewriterScroll() {
    if (!state.isTypewriterActive) return;
    sizeTypewriterRoom();
    const live = els.previewContent;
    const ta = els.noteTextarea;
    if (live && page.isLiveTarget?.() && page.isShown?.(els.previewPane)) {
      const centre = liveCaretCentre(live);
      if (centre !== null) {
        const seen = visiblePart(live, els.previewPane);
        const offset = centre - seen.top - TYPEWRITER_LINE * seen.height;
        // Sub-pixel corrections would scroll (and repaint) on every keystroke.
        if (Math.abs(offset) >= 1) live.scrollTop = Math.max(0, live.scrollTop + offset);
      }
      resetOuterOffsets(els.previewPane);
      if (state.currentEditorMode === 'split') page.syncScroll?.('preview');
      return;
    }
    if (ta && page.isShown?.(els.editPane) && ta.clientHeight > 0) {
      const seen = visiblePart(ta, els.editPane);
      ta.scrollTop = Math.max(0, measureRawCaret(ta).top - seen.offset - TYPEWRITER_LINE * seen.height);
      resetOuterOffsets(els.editPane);
      if (state.currentEditorMode === 'split') page.syncScroll?.('editor');
    }
  }

  function cancelCaretKeeping() {
    cancelScheduled(caretKeeping.liveFrame);
    cancelScheduled(caretKeeping.rawFrame);
    caretKeeping.liveFrame = caretKeeping.rawFrame = null;
  }

  /** Scrolls the Live view just enough to show the caret, on the next frame. */
  function ensureCaretVisiblePreview() {
    const live = els.previewContent;
    if (state.isTypewriterActive || !live || !page.isShown?.(els.previewPane)) return;
    cancelScheduled(caretKeeping.liveFrame);
    caretKeeping.liveFrame = nextFrame(() => {
      caretKeeping.liveFrame = null;
      const line = liveCaretLine(live);
      if (!line) return;
      const box = live.getBoundingClientRect();
      const visibleTop = box.top;
      const visibleBottom = box.top + live.clientHeight;
      if (line.bottom + LIVE_CARET_CUSHION > visibleBottom) live.scrollTop += line.bottom + LIVE_CARET_CUSHION - visibleBottom;
      else if (line.top - LIVE_CARET_CUSHION < visibleTop) live.scrollTop -= visibleTop - (line.top - LIVE_CARET_CUSHION);
    });
  }

  /**
   * Scrolls the Raw text just enough to show the caret, on the next frame;
   * while it has the focus the web view does that itself, unless forced.
   * wideCushion: 1.5 lines around the caret (typewriter mode just turned off).
   */
  function ensureCaretVisibleTextarea(force, wideCushion) {
    const ta = els.noteTextarea;
    if (state.isTypewriterActive || !ta || !page.isShown?.(els.editPane)) return;
    if (document.activeElement === ta && !force) return;
    cancelScheduled(caretKeeping.rawFrame);
    caretKeeping.rawFrame = nextFrame(() => {
      caretKeeping.rawFrame = null;
      const caret = measureRawCaret(ta);
      const view = ta.clientHeight;
      if (wideCushion) {
        const cs = getComputedStyle(ta);
        const line = parseFloat(cs.lineHeight) || (parseFloat(cs.fontSize) * 1.5) || 20;
        const room = TOGGLE_CUSHION_LINES * line;
        if (caret.top < ta.scrollTop + room) ta.scrollTop = Math.max(0, caret.top - room);
        else if (caret.bottom > ta.scrollTop + view - room) ta.scrollTop = caret.bottom + room - view;
        return;
      }
      const below = caret.metrics.paddingBottom || RAW_BOTTOM_CUSHION;
      const above = caret.metrics.paddingTop || 0;
      if (caret.bottom + below > ta.scrollTop + view) ta.scrollTop = caret.bottom + below - view;
      else if (caret.top - above < ta.scrollTop) ta.scrollTop = Math.max(0, caret.top - above);
    });
  }

  // The room the mode added is gone: an offset past the end comes back.
  function clampToScrollRange(el) {
    if (!el) return;
    const max = Math.max(0, el.scrollHeight - el.clientHeight);
    if (el.scrollTop > max) el.scrollTop = max;
  }

  function setTypewriterMode(on, fromButton) {
    applyTypewriterMode(on, fromButton);
    saveSettings({ typewriterMode: !!on });
  }

  function applyTypewriterMode(on, fromButton) {
    state.isTypewriterActive = !!on;
    page.applyTypewriterClasses?.();
    if (on) {
      if (fromButton) nextFrame(updateTypewriterScroll);
      else updateTypewriterScroll();
    } else {
      clampToScrollRange(els.noteTextarea);
      clampToScrollRange(els.previewContent);
      ensureCaretVisibleTextarea(true, fromButton);
      ensureCaretVisiblePreview();
    }
    if (fromButton) showToast(on ? 'Typewriter Mode enabled 🎯' : 'Typewriter Mode disabled');
  }

  function applyFocusDimmingSetting(on) {
    state.isFocusDimmingActive = !!on;
    if (!on) page.endFocusDimming?.();
  }

  // Typing and moving the caret keep the caret line where the mode wants it.
  function keepRawCaret() {
    if (state.isTypewriterActive) updateTypewriterScroll();
    else ensureCaretVisibleTextarea(false);
  }

  function toggleTypewriterMode() {
    setTypewriterMode(!state.isTypewriterActive, true);
  }

  function setupWritingAids() {
    const ta = els.noteTextarea;
    if (els.btnToggleTypewriter) els.btnToggleTypewriter.addEventListener('click', toggleTypewriterMode);
    if (!ta) return;
    ta.addEventListener('input', () => {
      keepRawCaret();
      page.triggerFocusDimming?.();
    });
    ta.addEventListener('keyup', (e) => { if (NAV_KEYS.test(e.key)) keepRawCaret(); });
    for (const type of ['click', 'focus']) ta.addEventListener(type, () => { if (state.isTypewriterActive) updateTypewriterScroll(); });
    ta.addEventListener('blur', page.endFocusDimming);
  }

  Object.assign(page, { clearTypewriterMetrics, sizeTypewriterRoom, updateTypewriterScroll, cancelCaretKeeping,
    ensureCaretVisiblePreview, applyTypewriterMode, applyFocusDimmingSetting, toggleTypewriterMode, setupWritingAids });
})();
