// QorPickerPopover: what the four task pickers share. Each picker is one
// floating popover placed against its anchor, closed by a choice, a click
// outside or Escape; opening one closes the others. The pickers build their
// own contents and hand choices to the caller; they store nothing.
(function () {
  'use strict';

  // Per picker: its popover, the size used for placement (null: measured,
  // the number standing in while the popover has no size yet) and how it
  // lines up with its anchor.
  const PICKERS = {
    QorCalendarPicker: { id: 'qor-mini-calendar-popover', className: 'mini-calendar-popover', width: 280, height: [420], rule: 'centre' },
    QorPriorityPicker: { id: 'qor-mini-priority-popover', className: 'mini-priority-popover', width: [230], height: [190], rule: 'left' },
    QorListPicker: { id: 'qor-mini-list-popover', className: 'mini-list-popover', width: [210], height: [200], rule: 'left' },
    QorLinkPicker: { id: 'qor-mini-link-popover', className: 'mini-link-popover', width: 270, height: 155, rule: 'right' },
  };
  const PICKER_NAMES = Object.keys(PICKERS);
  // The click that opened a picker must not count as a click outside it.
  const ARM_DELAY_MS = 50;
  const GAP = 6;
  const EDGE = 8;
  const RIGHT_EDGE = 10;

  /**
   * Where a popover of size {width, height} goes for an anchor rectangle in a
   * viewport {width, height}. rule: "centre", "left" (left edges aligned,
   * right edges when that overflows) or "right" (right edges aligned).
   */
  function placePopover(anchor, size, viewport, rule) {
    const w = size.width;
    const h = size.height;
    let top = anchor.bottom + GAP;
    let left;
    if (rule === 'centre') left = anchor.left + anchor.width / 2 - w / 2;
    else if (rule === 'right') left = anchor.right - w;
    else {
      left = anchor.left;
      if (left + w > viewport.width - RIGHT_EDGE) left = Math.max(EDGE, anchor.right - w);
    }
    if (left + w > viewport.width - RIGHT_EDGE) left = viewport.width - w - RIGHT_EDGE;
    if (left < EDGE) left = EDGE;
    if (top + h > viewport.height - EDGE) {
      if (anchor.top > h + RIGHT_EDGE) top = anchor.top - h - GAP;
      else top = Math.max(EDGE, viewport.height - h - EDGE);
    }
    return { top: Math.max(EDGE, top), left: Math.max(EDGE, left) };
  }

  /**
   * A small element builder: attrs are attributes (text only, so nothing in
   * them is read as markup), children are nodes or text.
   */
  function h(tag, attrs, ...children) {
    const node = document.createElement(tag);
    if (attrs) {
      for (const [k, v] of Object.entries(attrs)) {
        if (v === undefined || v === null || v === false) continue;
        if (k === 'class') node.className = v;
        else node.setAttribute(k, v === true ? '' : String(v));
      }
    }
    for (const c of children.flat()) {
      if (c === undefined || c === null || c === false) continue;
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  }

  // A size from the table: a number is fixed; [n] is the popover's own
  // size, n until it has one.
  function sizeOf(entry, measured) {
    return Array.isArray(entry) ? measured || entry[0] : entry;
  }

  /**
   * One picker module, published as window[name]. parts:
   *   init(options): optional, the working state of one open popover (none
   *     survives closing)
   *   build(popover, options, state, picker): fills the popover; called
   *     again by picker.redraw()
   *   onArmed(popover): optional, runs when the listeners are armed
   */
  function createPicker(name, parts) {
    const config = Object.assign({ name }, PICKERS[name], parts);
    let popover = null;
    let anchor = null;
    let options = null;
    let state = null;
    let armTimer = null;
    let onOutsideClick = null;
    let onEscape = null;
    let onResize = null;

    function place() {
      if (!popover || !anchor) return;
      const rect = anchor.getBoundingClientRect();
      const size = { width: sizeOf(config.width, popover.offsetWidth), height: sizeOf(config.height, popover.offsetHeight) };
      const viewport = { width: window.innerWidth, height: window.innerHeight };
      const at = placePopover(rect, size, viewport, config.rule);
      popover.style.top = at.top + 'px';
      popover.style.left = at.left + 'px';
    }

    function arm() {
      armTimer = null;
      onOutsideClick = (e) => {
        const t = e.target;
        if (popover && t && (popover.contains(t) || (anchor && anchor.contains(t)))) return;
        picker.close();
      };
      onEscape = (e) => {
        if (e.key === 'Escape') picker.close();
      };
      document.addEventListener('click', onOutsideClick, true);
      document.addEventListener('keydown', onEscape);
      if (config.onArmed) config.onArmed(popover);
    }

    const picker = {
      open(opts) {
        const o = opts || {};
        picker.close();
        for (const name of PICKER_NAMES) {
          const other = window[name];
          if (name !== config.name && other && typeof other.close === 'function') other.close();
        }
        anchor = o.anchorEl || null;
        options = o;
        state = config.init ? config.init(o) : {};
        if (anchor && anchor.classList) {
          anchor.classList.add('active-picker-btn');
          const card = anchor.closest && anchor.closest('.task-card');
          if (card) card.classList.add('has-active-picker');
        }
        popover = h('div', { id: config.id, class: config.className });
        // Placed against the window whatever the style sheet says.
        popover.style.position = 'fixed';
        config.build(popover, options, state, picker);
        document.body.appendChild(popover);
        place();
        onResize = place;
        window.addEventListener('resize', onResize);
        armTimer = setTimeout(arm, ARM_DELAY_MS);
      },
      close() {
        if (armTimer) clearTimeout(armTimer);
        armTimer = null;
        if (onOutsideClick) document.removeEventListener('click', onOutsideClick, true);
        if (onEscape) document.removeEventListener('keydown', onEscape);
        if (onResize) window.removeEventListener('resize', onResize);
        onOutsideClick = onEscape = onResize = null;
        if (popover) popover.remove();
        popover = null;
        if (anchor && anchor.classList) {
          anchor.classList.remove('active-picker-btn');
          const card = anchor.closest && anchor.closest('.task-card');
          if (card) card.classList.remove('has-active-picker');
        }
        anchor = null;
        options = null;
        state = null;
      },
      isOpen() {
        return !!popover;
      },
      get activeAnchor() {
        return anchor;
      },
      /** Draws the open popover again in place (the calendar after a choice). */
      redraw() {
        if (!popover) return;
        popover.textContent = '';
        config.build(popover, options, state, picker);
        place();
      },
    };
    window[name] = picker;
    return picker;
  }

  window.QorPickerPopover = { PICKERS, PICKER_NAMES, ARM_DELAY_MS, placePopover, createPicker, h };
})();
