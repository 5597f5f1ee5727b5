// QorDialogs: the one layer every dialog of the page opens and closes
// through. Opening takes the focus into the dialog and remembers where it
// was; closing gives it back. Escape closes the topmost dialog, one per
// press; only a press and a release both on the backdrop dismiss it; a
// dialog opened from another stands above it; and while a dialog is open
// the keys reach only that dialog, never the note behind it.
(function () {
  'use strict';

  // Open dialogs, the bottom one first: { el, options, returnTo, range, zIndex }.
  const stack = [];
  const wired = new WeakSet();

  function entryOf(el) {
    return stack.find((entry) => entry.el === el) || null;
  }

  function topEntry() {
    return stack.length ? stack[stack.length - 1] : null;
  }

  function isOpen(el) {
    return !!el && !!entryOf(el);
  }

  /** The topmost open dialog's element, or null. */
  function top() {
    const entry = topEntry();
    return entry ? entry.el : null;
  }

  function zIndexOf(el) {
    const z = Number.parseInt(getComputedStyle(el).zIndex, 10);
    return Number.isFinite(z) ? z : 0;
  }

  function isEditable(el) {
    return !!el && el.isContentEditable;
  }

  function savedRangeIn(el) {
    if (!isEditable(el)) return null;
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount) return null;
    const range = sel.getRangeAt(0);
    return el.contains(range.startContainer) ? range.cloneRange() : null;
  }

  function focusInto(entry) {
    const given = entry.options.focus;
    const target = (typeof given === 'function' ? given() : given) || entry.el;
    if (target === entry.el && !entry.el.hasAttribute('tabindex')) entry.el.setAttribute('tabindex', '-1');
    target.focus({ preventScroll: true });
    // WebKitGTK edits a selection left in an editable behind the dialog when
    // the focus sits on something that takes no text: drop it (the caret
    // kept at opening comes back at close).
    const sel = window.getSelection();
    if (sel && sel.rangeCount) {
      const node = sel.getRangeAt(0).startContainer;
      const host = node && (node.nodeType === 1 ? node : node.parentElement);
      if (host && !entry.el.contains(host) && host.isContentEditable) sel.removeAllRanges();
    }
  }

  function dismiss(entry) {
    if (typeof entry.options.dismiss === 'function') entry.options.dismiss();
    else close(entry.el);
  }

  // Escape closes the topmost dialog; one that does not take Escape keeps it
  // from the dialogs beneath.
  function escapeTop() {
    const entry = topEntry();
    if (entry && entry.options.escape !== false) dismiss(entry);
  }

  const FOCUSABLE = 'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable="true"], [contenteditable=""]';

  function takesTab(node) {
    if (node.disabled || node.tabIndex < 0 || node.closest('[inert]')) return false;
    if (node.type === 'radio' && node.name && !node.checked) {
      // Tab stops once in a group: on its checked button, else its first.
      const group = Array.from(node.ownerDocument.getElementsByName(node.name)).filter((r) => r.type === 'radio' && r.form === node.form);
      if (group.some((r) => r.checked) || group[0] !== node) return false;
    }
    return node.getClientRects().length > 0 && getComputedStyle(node).visibility !== 'hidden';
  }

  /** The controls of el that Tab reaches, in document order. */
  function tabStops(el) {
    return Array.from(el.querySelectorAll(FOCUSABLE)).filter(takesTab);
  }

  // Tab and Shift+Tab go round the dialog's own controls: past its last
  // control they come back to its first, never to what lies behind it.
  function cycleTab(entry, event) {
    const stops = tabStops(entry.el);
    const active = document.activeElement;
    const at = stops.indexOf(active);
    let next = null;
    if (!stops.length) next = entry.el;
    else if (event.shiftKey && (at === 0 || active === entry.el || !entry.el.contains(active))) next = stops[stops.length - 1];
    else if (!event.shiftKey && (at === stops.length - 1 || !entry.el.contains(active))) next = stops[0];
    if (!next) return;
    event.preventDefault();
    if (next === entry.el && !next.hasAttribute('tabindex')) next.setAttribute('tabindex', '-1');
    next.focus({ preventScroll: false });
  }

  // WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified".
  const isTab = (event) => event.key === 'Tab' || (event.key === 'Unidentified' && (event.code === 'Tab' || event.keyCode === 9));

  function onDialogKeydown(event) {
    if (event.isComposing || event.defaultPrevented) return;
    const entry = entryOf(event.currentTarget);
    if (!entry || (event.key !== 'Escape' && !isTab(event))) return;
    if (isTab(event)) {
      if (entry === topEntry() && !event.ctrlKey && !event.altKey && !event.metaKey) cycleTab(entry, event);
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (entry === topEntry()) escapeTop();
  }

  // A press inside the dialog released over the backdrop (a drag-select
  // past the dialog's edge) is no click on the backdrop.
  function wireBackdrop(el) {
    if (wired.has(el)) return;
    wired.add(el);
    let pressed = null;
    let released = null;
    el.addEventListener('mousedown', (e) => { pressed = e.target === el; released = null; });
    el.addEventListener('mouseup', (e) => { released = e.target === el; });
    el.addEventListener('click', (e) => {
      const onBackdrop = e.target === el && pressed !== false && released !== false;
      pressed = released = null;
      const entry = entryOf(el);
      if (onBackdrop && entry && entry.options.backdrop !== false) dismiss(entry);
    });
    el.addEventListener('keydown', onDialogKeydown);
  }

  /**
   * Shows el as the topmost dialog. options: dismiss (what Escape and the
   * backdrop do, default close), escape (false: Escape closes nothing while
   * it is on top), backdrop (false: the backdrop does not dismiss), focus
   * (the element, or a function answering it, that takes the focus; default
   * the dialog itself), returnFocus (false: the owner puts the focus back),
   * replaces (a dialog this one takes the place of: it closes, and the focus
   * goes back where it had been taken from).
   */
  function open(el, options) {
    if (!el) return;
    const opts = options || {};
    const existing = entryOf(el);
    if (existing) {
      existing.options = opts;
      return;
    }
    wireBackdrop(el);
    const replaced = opts.replaces ? entryOf(opts.replaces) : null;
    if (replaced) close(replaced.el, { returnFocus: false });
    const active = document.activeElement;
    const below = topEntry();
    const entry = {
      el,
      options: opts,
      returnTo: replaced ? replaced.returnTo : active && active !== document.body ? active : null,
      range: replaced ? replaced.range : savedRangeIn(active),
      zIndex: el.style.zIndex,
      hides: el.classList.contains('hidden') || el.dataset.dialogHides === 'true',
    };
    if (entry.hides) el.dataset.dialogHides = 'true';
    stack.push(entry);
    el.classList.remove('hidden');
    el.classList.add('open');
    if (below && zIndexOf(el) <= zIndexOf(below.el)) el.style.zIndex = String(zIndexOf(below.el) + 1);
    focusInto(entry);
  }

  function giveFocusBack(entry) {
    const active = document.activeElement;
    const lost = !active || active === document.body || entry.el.contains(active);
    const target = entry.returnTo;
    if (!lost || !target || !target.isConnected) return;
    const sel = window.getSelection();
    const inside = () => !!(sel && sel.rangeCount && target.contains(sel.getRangeAt(0).startContainer));
    // A caret the dialog's own step placed in the field stays; focus() alone
    // puts WebKitGTK's caret at the field's start, so the one kept at opening
    // is put back then.
    const placed = inside();
    target.focus({ preventScroll: true });
    if (entry.range && sel && !placed && target.contains(entry.range.startContainer)) {
      sel.removeAllRanges();
      sel.addRange(entry.range);
    }
  }

  /** Hides el; options.returnFocus false leaves the focus to the caller. */
  function close(el, options) {
    const entry = entryOf(el);
    if (!entry) return;
    stack.splice(stack.indexOf(entry), 1);
    el.classList.remove('open');
    if (entry.hides) el.classList.add('hidden');
    el.style.zIndex = entry.zIndex;
    const returnFocus = entry.options.returnFocus !== false && !(options && options.returnFocus === false);
    if (returnFocus) giveFocusBack(entry);
  }

  // A key that types a character, not a shortcut.
  const typesText = (event) => [...event.key].length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey;
  const takesText = (el) => !!el && (el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && !/^(button|checkbox|radio|range|color|file|submit|reset|image|hidden)$/.test(el.type)));

  // Keys aimed behind the topmost dialog (the focus was left there) go
  // nowhere but the dialog. A character typed before the dialog's field has
  // the focus (a click that opened it takes the focus back once it is done)
  // is the field's: the engine gives the key's text to the element focused
  // while its keydown is handled.
  function onPageKeydown(event) {
    const entry = topEntry();
    if (!entry || entry.el.contains(event.target)) return;
    event.stopImmediatePropagation();
    if (event.key === 'Escape' || isTab(event)) {
      event.preventDefault();
      if (event.key === 'Escape') escapeTop();
      else cycleTab(entry, event);
      return;
    }
    focusInto(entry);
    const now = document.activeElement;
    if (!(typesText(event) && takesText(now) && entry.el.contains(now))) event.preventDefault();
  }

  window.addEventListener('keydown', onPageKeydown, true);

  window.QorDialogs = { open, close, isOpen, top };
})();
