// QorPriorityPicker: sets a task's priority, or clears it.
(function () {
  'use strict';

  const base = window.QorPickerPopover;
  if (!base) return;
  const { h } = base;

  const PRIORITY_OPTIONS = [
    { id: 'high', name: 'High Priority', tag: 'HIGH', color: 'var(--ink-high)', desc: 'Urgent & critical tasks' },
    { id: 'medium', name: 'Medium Priority', tag: 'MED', color: 'var(--ink-medium)', desc: 'Important, standard pace' },
    { id: 'low', name: 'Low Priority', tag: 'LOW', color: 'var(--ink-low)', desc: 'Nice to have, whenever free' },
    { id: null, name: 'None / Clear', tag: null, color: 'var(--text-muted, #888)', desc: 'Standard task without priority' },
  ];

  const SVG_NS = 'http://www.w3.org/2000/svg';

  function icon(choice) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', '16');
    svg.setAttribute('height', '16');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '2');
    const path = document.createElementNS(SVG_NS, 'path');
    // A flag for a priority; a crossed circle for none.
    path.setAttribute('d', choice.id
      ? 'M4 22V4a1 1 0 0 1 1-1h11l-2 4 2 4H5'
      : 'M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20M5 5l14 14');
    if (choice.id) path.setAttribute('fill', 'currentColor');
    svg.appendChild(path);
    const wrap = h('span', { class: 'priority-opt-icon' }, svg);
    wrap.style.color = choice.color;
    return wrap;
  }

  function build(popover, o) {
    const selected = typeof o.initialPriority === 'string' && o.initialPriority ? o.initialPriority.toLowerCase() : null;
    const close = h('button', { type: 'button', class: 'priority-popover-close', title: 'Close (Esc)', 'aria-label': 'Close' }, '×');
    close.addEventListener('click', () => picker.close());
    const list = h('div', { class: 'priority-options-list', role: 'menu' });
    for (const choice of PRIORITY_OPTIONS) {
      const item = h('button', { type: 'button', class: 'priority-opt-item', role: 'menuitem', 'data-prio': choice.id || '' },
        icon(choice),
        h('span', { class: 'priority-opt-text' },
          h('span', { class: 'priority-opt-name' }, choice.name),
          h('span', { class: 'priority-opt-desc' }, choice.desc)),
        choice.tag ? h('span', { class: 'priority-opt-tag is-' + choice.id }, choice.tag) : null,
        choice.id === selected ? h('span', { class: 'priority-opt-check' }, '✓') : null);
      item.addEventListener('click', () => {
        picker.close();
        if (typeof o.onSelect === 'function') o.onSelect(choice.id);
      });
      list.appendChild(item);
    }
    popover.append(h('div', { class: 'priority-popover-header' }, h('span', { class: 'priority-popover-title' }, 'Set Priority'), close), list);
  }

  const picker = base.createPicker('QorPriorityPicker', {
    build,
  });
  Object.assign(picker, { PRIORITY_OPTIONS });
})();
