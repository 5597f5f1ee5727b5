// Selection bubble: the formatting bar shown over a selection in Raw or
// Live, with its two colour palettes. Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { HIGHLIGHT_COLOR_HEX, FONT_COLOR_HEX, els, el, editorMode, liveView, rawText } = ui;

  // ---- Selection bubble ----

  const LINE_HEIGHT_GUESS = 22.4;
  const CHAR_WIDTH_GUESS = 7.8;
  let bubbleEl = null;
  let bubbleTimer = null;

  function bubbleContainer() {
    return el('editorBodyContainer') || (bubbleEl && bubbleEl.closest('.editor-body-container')) ||
      document.querySelector('.editor-body-container');
  }

  function bubblePalettes() {
    return [document.getElementById('bubble-highlight-palette'), document.getElementById('bubble-color-palette')].filter(Boolean);
  }

  function hideBubble() {
    if (!bubbleEl) return;
    bubbleEl.classList.add('hidden');
    bubblePalettes().forEach((p) => p.classList.add('hidden'));
  }

  // The box of the selection: estimated from the Raw text's lines, or the
  // Live range's own rectangle.
  function selectionBox() {
    const mode = editorMode();
    const ta = rawText();
    if ((mode === 'edit' || mode === 'split') && ta && document.activeElement === ta && ta.selectionEnd > ta.selectionStart) {
      const r = ta.getBoundingClientRect();
      const before = ta.value.slice(0, ta.selectionStart);
      const line = (before.match(/\n/g) || []).length;
      const column = ta.selectionStart - (before.lastIndexOf('\n') + 1);
      const length = ta.selectionEnd - ta.selectionStart;
      const clampX = (x) => Math.min(Math.max(x, r.left), r.right);
      const clampY = (y) => Math.min(Math.max(y, r.top), r.bottom);
      const top = r.top + line * LINE_HEIGHT_GUESS - ta.scrollTop;
      const left = r.left + column * CHAR_WIDTH_GUESS - ta.scrollLeft;
      const width = Math.max(20, length * CHAR_WIDTH_GUESS);
      const box = { top: clampY(top), bottom: clampY(top + LINE_HEIGHT_GUESS), left: clampX(left), right: clampX(left + width) };
      return box;
    }
    const view = liveView();
    if ((mode === 'preview' || mode === 'split') && view) {
      const sel = window.getSelection();
      if (!sel || sel.rangeCount === 0) return null;
      const range = sel.getRangeAt(0);
      if (range.collapsed || !view.contains(range.commonAncestorContainer)) return null;
      const rect = range.getBoundingClientRect();
      if (!rect || (rect.width === 0 && rect.height === 0)) return null;
      return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right };
    }
    return null;
  }

  function checkAndPositionBubble() {
    if (!bubbleEl) return;
    const container = bubbleContainer();
    const box = container && selectionBox();
    if (!box) { hideBubble(); return; }
    const c = container.getBoundingClientRect();
    // Shown first, so it is measured at its real size.
    bubbleEl.classList.remove('hidden');
    const width = bubbleEl.offsetWidth || 260;
    const height = bubbleEl.offsetHeight || 38;
    let left = (box.left + box.right) / 2 - c.left - width / 2;
    let top = box.top - c.top - height - 8;
    if (left < 10) left = 10;
    if (left + width > container.clientWidth - 10) left = Math.max(10, container.clientWidth - width - 10);
    if (top < 8) top = box.bottom - c.top + 8;
    bubbleEl.style.left = Math.round(left) + 'px';
    bubbleEl.style.top = Math.round(top) + 'px';
  }

  function scheduleBubble(ms) {
    clearTimeout(bubbleTimer);
    bubbleTimer = setTimeout(checkAndPositionBubble, ms);
  }

  function bubbleAction(button) {
    const format = button.dataset.format;
    if (format === 'link') {
      ui.openCustomLinkModal?.(Object.assign({ mode: 'create' }, ui.selectionForLink?.()));
      hideBubble();
      return;
    }
    if (format === 'h2' || format === 'h3') ui.applyHeadingLevel?.(format);
    else if (format) ui.applyFormatting?.(format);
    scheduleBubble(60);
  }

  function toggleBubblePalette(palette) {
    bubblePalettes().forEach((p) => { if (p !== palette) p.classList.add('hidden'); });
    palette.classList.toggle('hidden');
  }

  function bubbleColor(palette, color) {
    const ink = palette.id === 'bubble-color-palette';
    const type = ink ? 'fontColor' : 'highlight';
    if (color === 'clear') ui.applyFormatting?.(type, { color: 'clear' });
    else ui.applyFormatting?.(type, { color, forceColor: true });
    if (ink && FONT_COLOR_HEX[color]) {
      const dot = bubbleEl.querySelector('.bubble-color-dot');
      if (dot) dot.style.backgroundColor = FONT_COLOR_HEX[color];
    }
    palette.classList.add('hidden');
    scheduleBubble(60);
  }

  function initSelectionBubble(options) {
    const o = options || {};
    const bubble = o.bubbleEl || document.getElementById('editor-selection-bubble');
    if (!bubble || bubble.__qorBubble) return;
    bubble.__qorBubble = true;
    bubbleEl = bubble;
    if (o.previewContent) els.previewContent = o.previewContent;
    bubble.querySelectorAll('[data-color]').forEach((b) => {
      const table = b.closest('#bubble-color-palette') ? FONT_COLOR_HEX : HIGHLIGHT_COLOR_HEX;
      if (table[b.dataset.color]) b.style.backgroundColor = table[b.dataset.color];
    });
    const dot = bubble.querySelector('.bubble-color-dot');
    if (dot) dot.style.backgroundColor = FONT_COLOR_HEX.red;
    bubble.addEventListener('mousedown', (e) => {
      if (!e.target.closest('button')) return;
      e.preventDefault();
      e.stopPropagation();
    });
    bubble.addEventListener('click', (e) => {
      const button = e.target.closest('button');
      if (!button || !bubble.contains(button)) return;
      e.preventDefault();
      e.stopPropagation();
      const palette = button.closest('.bubble-palette');
      if (palette) { bubbleColor(palette, button.dataset.color); return; }
      if (button.id === 'bubble-btn-highlight') { toggleBubblePalette(document.getElementById('bubble-highlight-palette')); return; }
      if (button.id === 'bubble-btn-color') { toggleBubblePalette(document.getElementById('bubble-color-palette')); return; }
      bubbleAction(button);
    });
    document.addEventListener('selectionchange', () => scheduleBubble(30));
    // A text field reports its own selection changes to itself.
    const ta = rawText();
    if (ta) for (const type of ['select', 'selectionchange']) ta.addEventListener(type, () => scheduleBubble(30));
    for (const target of [ta, liveView()]) {
      if (!target) continue;
      for (const type of ['keyup', 'mouseup', 'scroll']) target.addEventListener(type, () => checkAndPositionBubble());
    }
    document.addEventListener('mousedown', (e) => {
      const t = e.target;
      if (bubble.contains(t)) return;
      const ta = rawText();
      const view = liveView();
      if (t !== ta && !(view && view.contains(t))) { hideBubble(); return; }
      for (const [paletteId, triggerId] of [['bubble-highlight-palette', 'bubble-btn-highlight'], ['bubble-color-palette', 'bubble-btn-color']]) {
        const palette = document.getElementById(paletteId);
        const trigger = document.getElementById(triggerId);
        if (palette && !palette.contains(t) && !(trigger && trigger.contains(t))) palette.classList.add('hidden');
      }
    });
  }

  Object.assign(ui, {
    checkAndPositionBubble, initSelectionBubble,
  });
})();
