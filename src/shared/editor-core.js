// QorEditorCore: editing primitives shared by the page and the Live view
// code. Each section below adds its operations to the one object.
(function () {
  'use strict';

  const QorEditorCore = {};

  // ---- Caret measure ----
  // A caret is {start, end}: characters of the container's text nodes before
  // each selection boundary, in document order.

  function textOffsetOf(container, node, offset) {
    const range = document.createRange();
    range.selectNodeContents(container);
    range.setEnd(node, offset);
    return range.toString().length;
  }

  QorEditorCore.getPreviewCaretOffset = function (container) {
    try {
      const sel = window.getSelection();
      if (!container || !sel || sel.rangeCount === 0) return null;
      const range = sel.getRangeAt(0);
      if (!container.contains(range.startContainer)) return null;
      const start = textOffsetOf(container, range.startContainer, range.startOffset);
      const end = container.contains(range.endContainer)
        ? textOffsetOf(container, range.endContainer, range.endOffset)
        : start;
      return { start, end };
    } catch (_) {
      return null;
    }
  };

  QorEditorCore.setPreviewCaretOffset = function (container, caret) {
    if (!container) return;
    const target = typeof caret === 'number' ? caret : (caret && Number(caret.start)) || 0;
    const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
    let total = 0;
    let node = walker.nextNode();
    let place = null;
    while (node) {
      const len = node.nodeValue.length;
      if (total + len >= target) {
        place = { node, offset: Math.min(Math.max(target - total, 0), len) };
        break;
      }
      total += len;
      node = walker.nextNode();
    }
    if (!place) {
      if (!container.childNodes.length) return;
      place = { node: container, offset: container.childNodes.length };
    }
    try {
      if (typeof container.focus === 'function') container.focus({ preventScroll: true });
      const range = document.createRange();
      range.setStart(place.node, place.offset);
      range.collapse(true);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    } catch (_) { /* a detached node cannot take the caret */ }
  };

  // ---- Live history ----
  // Whole markup snapshots; one step per typing burst. An immediate push that
  // lands inside a burst closes it without a step of its own.

  QorEditorCore.createLiveHistoryManager = function (options) {
    const opts = options || {};
    const limit = Number(opts.limit) > 0 ? Number(opts.limit) : 80;
    const debounceMs = Number(opts.debounceMs) >= 0 && opts.debounceMs !== undefined ? Number(opts.debounceMs) : 350;
    let undoStack = [];
    let redoStack = [];
    let last = null;
    let burstTimer = null;
    let burstState = null;

    const copyCaret = (c) => (c && typeof c === 'object' ? { start: c.start, end: c.end } : null);
    const makeState = (html, title, caret) => ({
      html: String(html == null ? '' : html), title: String(title == null ? '' : title),
      caret: copyCaret(caret), timestamp: Date.now(),
    });
    const copyState = (s) => ({ html: s.html, title: s.title, caret: copyCaret(s.caret), timestamp: s.timestamp });
    const pushOnto = (stack, s) => { stack.push(s); if (stack.length > limit) stack.shift(); };
    const cancelBurst = () => { if (burstTimer) clearTimeout(burstTimer); burstTimer = null; burstState = null; };

    return {
      init(html, title, caret) {
        cancelBurst();
        undoStack = [];
        redoStack = [];
        last = makeState(html, title, caret);
      },
      push(html, title, immediate, caret) {
        const h = String(html == null ? '' : html);
        const t = String(title == null ? '' : title);
        if (last && last.html === h && last.title === t) {
          if (caret) last.caret = copyCaret(caret);
          if (burstTimer) burstState = { html: h, title: t, caret: copyCaret(caret) || copyCaret(last.caret) };
          return false;
        }
        if (immediate) {
          if (burstTimer) cancelBurst();
          else if (last) pushOnto(undoStack, last);
          redoStack = [];
          last = makeState(h, t, caret);
          return true;
        }
        if (!burstTimer) {
          if (last) pushOnto(undoStack, last);
          redoStack = [];
        } else {
          clearTimeout(burstTimer);
        }
        burstState = { html: h, title: t, caret: copyCaret(caret) };
        burstTimer = setTimeout(() => {
          const s = burstState;
          burstTimer = null;
          burstState = null;
          if (s) last = makeState(s.html, s.title, s.caret);
        }, debounceMs);
        return true;
      },
      undo(html, title, caret) {
        if (!undoStack.length) return null;
        cancelBurst();
        pushOnto(redoStack, makeState(html, title, caret));
        last = undoStack.pop();
        return copyState(last);
      },
      redo(html, title, caret) {
        if (!redoStack.length) return null;
        cancelBurst();
        pushOnto(undoStack, makeState(html, title, caret));
        last = redoStack.pop();
        return copyState(last);
      },
      canUndo() { return undoStack.length > 0; },
      canRedo() { return redoStack.length > 0; },
      updateCaret(caret) { if (last) last.caret = copyCaret(caret); },
    };
  };

  // ---- Ordered lists ----

  QorEditorCore.renumberOrderedList = function (list) {
    if (!list || list.tagName !== 'OL') return;
    const counters = [1, 1, 1, 1, 1, 1];
    for (const child of Array.from(list.children)) {
      if (child.classList.contains('md-list-subline')) {
        child.removeAttribute('value');
        continue;
      }
      if (child.tagName !== 'LI') continue;
      let level = 0;
      for (let n = 5; n >= 1; n--) {
        if (child.classList.contains('md-indent-' + n)) { level = n; break; }
      }
      for (let deeper = level + 1; deeper < counters.length; deeper++) counters[deeper] = 1;
      child.value = counters[level];
      counters[level] += 1;
    }
  };

  window.QorEditorCore = QorEditorCore;
})();
