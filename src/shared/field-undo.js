// QorFieldUndo: undo and redo of the page's own text fields (the search box,
// the task field, the palette's field, every dialog field). WebKitGTK gives
// a field no undo of its own, so Ctrl+Z there did nothing; here each field
// keeps the steps of its own typing, and Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z in
// a field act on that field alone, never on the note.
(function () {
  'use strict';

  const BURST_MS = 600;
  const MAX_STEPS = 100;
  const TEXT_TYPES = ['text', 'search', 'url', 'email', 'tel', 'password'];

  // field -> { states: [{ value, start, end }], index, at, typing }
  const histories = new WeakMap();
  let keepsOwnHistory = () => false;
  let replaying = false;

  function isPageField(el) {
    if (!el || el.readOnly || el.disabled || keepsOwnHistory(el)) return false;
    if (el.tagName === 'TEXTAREA') return true;
    return el.tagName === 'INPUT' && TEXT_TYPES.includes(el.type);
  }

  function snapshot(el) {
    return { value: el.value, start: el.selectionStart, end: el.selectionEnd };
  }

  // A value set by the page (a dialog filling its fields) starts a history
  // afresh: the user's steps go back to it, not past it.
  function historyOf(el) {
    let h = histories.get(el);
    if (!h || h.states[h.index].value !== el.value) {
      h = { states: [snapshot(el)], index: 0, at: 0, typing: false };
      histories.set(el, h);
    }
    return h;
  }

  function onBeforeInput(event) {
    const el = event.target;
    if (replaying || !isPageField(el)) return;
    const h = historyOf(el);
    h.states[h.index] = snapshot(el);
  }

  function onInput(event) {
    const el = event.target;
    if (replaying || !isPageField(el)) return;
    const h = histories.get(el);
    if (!h) return;
    const now = Date.now();
    const typing = event.inputType === 'insertText';
    const merge = typing && h.typing && h.index > 0 && h.index === h.states.length - 1 && now - h.at < BURST_MS;
    h.states.length = h.index + 1;
    if (merge) {
      h.states[h.index] = snapshot(el);
    } else {
      h.states.push(snapshot(el));
      if (h.states.length > MAX_STEPS) h.states.shift();
      h.index = h.states.length - 1;
    }
    h.at = now;
    h.typing = typing;
  }

  function step(el, by) {
    const h = histories.get(el);
    if (!h || h.states[h.index].value !== el.value) return;
    const to = h.index + by;
    if (to < 0 || to >= h.states.length) return;
    h.index = to;
    h.typing = false;
    const state = h.states[to];
    el.value = state.value;
    el.setSelectionRange(state.start, state.end);
    // Listeners (the search filter, the palette) hear of the new text.
    replaying = true;
    try {
      el.dispatchEvent(new Event('input', { bubbles: true }));
    } finally {
      replaying = false;
    }
  }

  function isLetter(event, letter) {
    return String(event.key || '').toLowerCase() === letter || event.code === 'Key' + letter.toUpperCase();
  }

  // Taken before the workspace's shortcuts, which then leave the key alone.
  function onKeydown(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || !isPageField(event.target)) return;
    const undo = isLetter(event, 'z') && !event.shiftKey;
    const redo = isLetter(event, 'y') || (isLetter(event, 'z') && event.shiftKey);
    if (!undo && !redo) return;
    event.preventDefault();
    step(event.target, undo ? -1 : 1);
  }

  /** options.keepsOwnHistory(field): true for the note's fields, whose undo is the note's. */
  function init(options) {
    if (options && typeof options.keepsOwnHistory === 'function') keepsOwnHistory = options.keepsOwnHistory;
  }

  document.addEventListener('beforeinput', onBeforeInput, true);
  document.addEventListener('input', onInput, true);
  document.addEventListener('keydown', onKeydown, true);

  window.QorFieldUndo = { init };
})();
