// QorSelectList: the opened list of every select of the page, drawn by the
// page in the theme's colours and font. WebKitGTK opens a select as a GTK
// popup in the system's look; here a press on a select, or Space, Enter,
// Alt+Down or F4 while it has the focus, opens a listbox instead, with a
// select's keys: the arrows, Home, End, Page Up and Down and type-ahead move
// through it, Enter, Space or a click chooses, Escape and Tab leave it
// unchanged. The select stays the control: its value and its change event
// are the ones the page already reads. The list is put into the open dialog,
// so that the dialog layer routes its keys to it.
(function () {
  'use strict';

  const TYPE_AHEAD_MS = 700;
  const PAGE_ROWS = 10;
  const GAP = 2;
  const EDGE = 6;

  // The one open list: { select, list, rows, active, typed, typedAt, guard }.
  let open = null;
  let serial = 0;

  const takesList = (el) => !!el && el.tagName === 'SELECT' && !el.multiple && !(el.size > 1) && !el.disabled;

  // What type-ahead matches: the text without leading signs ("📁 Work").
  const typeAheadText = (text) => String(text || '').replace(/^[^\p{L}\p{N}]+/u, '').toLowerCase();

  function hostOf(select) {
    const dialogs = window.QorDialogs;
    const top = dialogs && typeof dialogs.top === 'function' ? dialogs.top() : null;
    return top && top.contains(select) ? top : document.body;
  }

  function markActive(index, scroll) {
    if (!open) return;
    const { rows, list } = open;
    if (index < 0 || index >= rows.length) return;
    if (rows[open.active]) rows[open.active].classList.remove('is-active');
    open.active = index;
    rows[index].classList.add('is-active');
    list.setAttribute('aria-activedescendant', rows[index].id);
    // The list scrolls itself: scrollIntoView would scroll the dialog behind it too.
    if (scroll) {
      const row = rows[index];
      const top = row.offsetTop - list.clientTop;
      if (top < list.scrollTop) list.scrollTop = top;
      else if (top + row.offsetHeight > list.scrollTop + list.clientHeight) list.scrollTop = top + row.offsetHeight - list.clientHeight;
    }
  }

  // The next choosable row from index in the given direction (±1), or index.
  function step(from, direction, count) {
    const { rows } = open;
    let at = from;
    for (let i = from + direction, moved = 0; i >= 0 && i < rows.length && moved < count; i += direction) {
      if (rows[i].getAttribute('aria-disabled') === 'true') continue;
      at = i;
      moved++;
    }
    return at;
  }

  function edgeRow(direction) {
    return step(direction > 0 ? -1 : open.rows.length, direction, 1);
  }

  function place(select, list) {
    const box = select.getBoundingClientRect();
    list.style.minWidth = Math.round(box.width) + 'px';
    list.style.left = '0px';
    list.style.top = '0px';
    list.style.maxHeight = '';
    // A transformed ancestor moves a fixed box: measure where 0,0 lands.
    const origin = list.getBoundingClientRect();
    const below = window.innerHeight - box.bottom - GAP - EDGE;
    const above = box.top - GAP - EDGE;
    const height = list.offsetHeight;
    const up = height > below && above > below;
    if (height > (up ? above : below)) list.style.maxHeight = Math.max(80, Math.floor(up ? above : below)) + 'px';
    const shown = list.offsetHeight;
    const top = up ? box.top - GAP - shown : box.bottom + GAP;
    const left = Math.max(EDGE, Math.min(box.left, window.innerWidth - list.offsetWidth - EDGE));
    list.style.left = Math.round(left - origin.left) + 'px';
    list.style.top = Math.round(top - origin.top) + 'px';
  }

  function build(select) {
    const list = document.createElement('div');
    const id = 'qor-select-list-' + (++serial);
    list.id = id;
    list.className = 'select-list';
    list.setAttribute('role', 'listbox');
    list.tabIndex = -1;
    const label = select.getAttribute('aria-label') || (select.labels && select.labels[0] ? select.labels[0].textContent.trim() : '');
    if (label) list.setAttribute('aria-label', label);
    const style = getComputedStyle(select);
    list.style.fontFamily = style.fontFamily;
    list.style.fontSize = style.fontSize;
    const rows = Array.from(select.options, (option, index) => {
      const row = document.createElement('div');
      row.id = id + '-' + index;
      row.className = 'select-list-option';
      row.setAttribute('role', 'option');
      row.textContent = option.textContent;
      const chosen = index === select.selectedIndex;
      row.setAttribute('aria-selected', chosen ? 'true' : 'false');
      if (chosen) row.classList.add('is-selected');
      if (option.disabled) row.setAttribute('aria-disabled', 'true');
      list.appendChild(row);
      return row;
    });
    return { list, rows };
  }

  function openList(select) {
    if (open) closeList(false);
    const { list, rows } = build(select);
    if (!rows.length) return;
    hostOf(select).appendChild(list);
    open = { select, list, rows, active: -1, typed: '', typedAt: 0, guard: window.QorPointerGuard ? window.QorPointerGuard.create() : null };
    select.setAttribute('aria-expanded', 'true');
    select.setAttribute('aria-controls', list.id);
    place(select, list);
    markActive(select.selectedIndex >= 0 ? select.selectedIndex : edgeRow(1), true);
    list.addEventListener('keydown', onListKeydown);
    list.addEventListener('mousedown', (e) => e.preventDefault());
    list.addEventListener('mousemove', onListPointer);
    list.addEventListener('click', onListClick);
    list.addEventListener('focusout', onListFocusout);
    list.focus({ preventScroll: true });
  }

  /** Closes the open list; refocus false leaves the focus where it went. */
  function closeList(refocus) {
    if (!open) return;
    const { select, list } = open;
    open = null;
    list.remove();
    select.setAttribute('aria-expanded', 'false');
    select.removeAttribute('aria-controls');
    if (refocus !== false && select.isConnected) select.focus({ preventScroll: true });
  }

  function choose(index) {
    if (!open) return;
    const { select, rows } = open;
    if (index < 0 || rows[index].getAttribute('aria-disabled') === 'true') return;
    closeList(true);
    if (select.selectedIndex === index) return;
    select.selectedIndex = index;
    select.dispatchEvent(new Event('input', { bubbles: true }));
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }

  function typeAhead(char) {
    const now = Date.now();
    const fresh = now - open.typedAt > TYPE_AHEAD_MS;
    open.typed = fresh ? char : open.typed + char;
    open.typedAt = now;
    // Letters that name no row start a new search with the last one.
    if (!findTyped() && !fresh) {
      open.typed = char;
      findTyped();
    }
  }

  function findTyped() {
    const { rows } = open;
    const wanted = open.typed.toLowerCase();
    // One letter pressed again goes round the rows that start with it.
    const repeat = wanted.length > 1 && wanted.split('').every((c) => c === wanted[0]);
    const prefix = repeat ? wanted[0] : wanted;
    const start = repeat || wanted.length === 1 ? open.active + 1 : open.active;
    for (let i = 0; i < rows.length; i++) {
      const at = (start + i) % rows.length;
      if (rows[at].getAttribute('aria-disabled') !== 'true' && typeAheadText(rows[at].textContent).startsWith(prefix)) {
        markActive(at, true);
        return true;
      }
    }
    return false;
  }

  function onListKeydown(event) {
    if (!open || event.isComposing) return;
    const moves = {
      ArrowDown: () => step(open.active, 1, 1),
      ArrowUp: () => step(open.active, -1, 1),
      PageDown: () => step(open.active, 1, PAGE_ROWS),
      PageUp: () => step(open.active, -1, PAGE_ROWS),
      Home: () => edgeRow(1),
      End: () => edgeRow(-1),
    };
    const key = event.key;
    if (key === 'Tab') {
      // The focus goes on from the select, which keeps its value.
      closeList(true);
      return;
    }
    event.stopPropagation();
    if (moves[key] && !(event.altKey && (key === 'ArrowDown' || key === 'ArrowUp'))) {
      event.preventDefault();
      if (open.guard) open.guard.keyboardMoved();
      markActive(moves[key](), true);
    } else if (key === 'Enter' || (key === ' ' && Date.now() - open.typedAt > TYPE_AHEAD_MS) || (event.altKey && key === 'ArrowUp')) {
      event.preventDefault();
      choose(open.active);
    } else if (key === 'Escape' || (event.altKey && key === 'ArrowDown')) {
      event.preventDefault();
      closeList(true);
    } else if (key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      typeAhead(key);
    }
  }

  function rowIndexOf(target) {
    const row = target instanceof Element ? target.closest('.select-list-option') : null;
    return row && open ? open.rows.indexOf(row) : -1;
  }

  function onListPointer(event) {
    if (!open || (open.guard && !open.guard.pointerMoved(event))) return;
    const index = rowIndexOf(event.target);
    if (index >= 0 && open.rows[index].getAttribute('aria-disabled') !== 'true') markActive(index, false);
  }

  function onListClick(event) {
    const index = rowIndexOf(event.target);
    if (index >= 0) choose(index);
  }

  function onListFocusout(event) {
    if (open && !open.list.contains(event.relatedTarget)) closeList(false);
  }

  // A press on a select opens the list in place of the engine's popup; a
  // press on the open select closes it, one anywhere else closes it too.
  function onMousedown(event) {
    if (open && !open.list.contains(event.target)) {
      const same = event.target === open.select;
      closeList(false);
      if (same) {
        event.preventDefault();
        event.target.focus({ preventScroll: true });
        return;
      }
    }
    if (event.button !== 0 || !takesList(event.target)) return;
    event.preventDefault();
    event.target.focus({ preventScroll: true });
    openList(event.target);
  }

  function opensList(event) {
    const key = event.key;
    if (event.ctrlKey || event.metaKey) return false;
    if (event.altKey) return key === 'ArrowDown' || key === 'ArrowUp';
    return key === ' ' || key === 'Enter' || key === 'F4';
  }

  function onKeydown(event) {
    if (open || event.defaultPrevented || event.isComposing || !takesList(event.target) || !opensList(event)) return;
    event.preventDefault();
    event.stopPropagation();
    openList(event.target);
  }

  // The list stays beside its select: a scroll behind it moves the list
  // along, and closes it once the select is out of sight; a resize closes it.
  function onMoved(event) {
    if (!open || (event.type === 'scroll' && open.list.contains(event.target))) return;
    const box = open.select.getBoundingClientRect();
    const seen = event.type === 'scroll' && box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
    if (seen) place(open.select, open.list);
    else closeList(false);
  }

  document.addEventListener('mousedown', onMousedown, true);
  document.addEventListener('keydown', onKeydown, true);
  document.addEventListener('scroll', onMoved, true);
  window.addEventListener('resize', onMoved);
  window.addEventListener('blur', () => closeList(false));

  window.QorSelectList = {
    /** The open list's element, or null. */
    openList: () => (open ? open.list : null),
    close: () => closeList(true),
  };
})();
