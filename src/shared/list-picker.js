// QorListPicker: moves a task to a task list, or starts a new list.
(function () {
  'use strict';

  const base = window.QorPickerPopover;
  if (!base) return;
  const { h } = base;

  const DEFAULT_COLOR = '#6366f1';
  // Only a colour goes into the dot's style, never a declaration.
  const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

  function dotColor(color) {
    return typeof color === 'string' && HEX_COLOR.test(color) ? color : DEFAULT_COLOR;
  }

  function text(v) {
    return v === undefined || v === null ? '' : String(v);
  }

  function build(popover, o) {
    const current = text(o.currentListId) || 'general';
    const close = h('button', { type: 'button', class: 'list-popover-close', title: 'Close (Esc)', 'aria-label': 'Close' }, '×');
    close.addEventListener('click', () => picker.close());
    const menu = h('div', { class: 'list-options-list', role: 'menu' });
    for (const list of Array.isArray(o.lists) ? o.lists : []) {
      if (!list) continue;
      const id = text(list.id);
      const dot = h('span', { class: 'list-opt-dot' });
      dot.style.background = dotColor(list.color);
      const item = h('button', { type: 'button', class: 'list-opt-item', role: 'menuitem', 'data-list-id': id },
        dot, h('span', { class: 'list-opt-name' }, text(list.name)),
        id === current ? h('span', { class: 'list-opt-check' }, '✓') : null);
      item.addEventListener('click', () => {
        picker.close();
        if (typeof o.onSelect === 'function') o.onSelect(id || 'general');
      });
      menu.appendChild(item);
    }
    popover.append(h('div', { class: 'list-popover-header' }, h('span', { class: 'list-popover-title' }, 'Move to List'), close), menu);
    if (typeof o.onCreateNew === 'function') {
      const add = h('button', { type: 'button', class: 'list-opt-new-btn' }, h('span', { class: 'list-opt-new-icon' }, '+'), 'New List...');
      add.addEventListener('click', () => {
        picker.close();
        o.onCreateNew();
      });
      popover.appendChild(h('div', { class: 'list-popover-footer' }, add));
    }
  }

  const picker = base.createPicker('QorListPicker', {
    build,
  });
})();
