// QorSlashCommands: the slash menu. A "/" typed at a line's start or after
// white space, in the Raw text or in the Live view, opens a list of blocks
// and formats to insert; typing after the slash filters it, the arrow keys,
// Enter, Tab and Escape drive it.
(function () {
  'use strict';

  const MENU_HEIGHT = 270;
  const MENU_WIDTH = 260;
  const HEADER_TEXT = 'Insert Block';
  const TABLE_HEADER_TEXT = 'Insert Table: Select Columns (1 to 5)';
  const NBSP = '\u00A0';
  const NAV_KEYS = ['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape'];

  const callout = (kind) => '> [!' + kind + ']\n> ';
  const bold = (text) => ({ text, style: { fontWeight: '700' } });
  const ink = (color) => ({ text: 'A', style: { fontWeight: '700', color: 'var(--text-color-' + color + ')' } });
  // One of the page's mask icons (sidepanel/styles/icons.css), in the text colour or `color`.
  const mask = (name, color) => ({ mask: name, color });
  // A coloured highlight or ink: the caret goes after the colour word, into
  // the placeholder, so typing keeps the colour.
  const coloured = (marker, color, text) => {
    const open = marker + color + ':';
    return { template: open + text + marker, cursorOffset: open.length };
  };

  function timestampText() {
    const stamp = new Date().toLocaleString(undefined, {
      month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit',
    });
    return '*' + stamp + '* ';
  }

  function openTemplates() {
    const cb = state.callbacks;
    setTimeout(() => {
      if (typeof cb.openTemplatesModal === 'function') cb.openTemplatesModal();
      else {
        const btn = document.getElementById('btn-templates');
        if (btn) btn.click();
      }
    }, 60);
    return { text: '', cursorOffset: 0 };
  }

  // [id, name, desc, keywords, icon, what it inserts]. The icon is text,
  // optionally with a style, or a mask icon; insert is { template, cursorOffset }, { action }
  // or { isTableSubmenu }.
  const COMMANDS = [
    ['slash-h1', 'Heading 1', 'Large section heading', 'h1 heading title section', 'H1', { template: '# ' }],
    ['slash-h2', 'Heading 2', 'Medium subsection heading', 'h2 heading subtitle', 'H2', { template: '## ' }],
    ['slash-h3', 'Heading 3', 'Small topic heading', 'h3 heading subtopic section', 'H3', { template: '### ' }],
    ['slash-h4', 'Heading 4', 'Sub-topic or minor heading', 'h4 heading subtopic section minor', 'H4', { template: '#### ' }],
    ['slash-todo', 'Checklist Task', 'Interactive to-do checkbox', 'todo task check list box item checkbox', mask('ui-icon-checkbox'), { template: '- [ ] ' }],
    ['slash-bullet', 'Bullet List', 'Unordered bullet point list', 'bullet list ul point unordered', '•', { template: '- ' }],
    ['slash-numbered', 'Numbered List', 'Ordered numbered list', 'numbered list ol order 1 2 3', '1.', { template: '1. ' }],
    ['slash-table', 'Table', 'Insert a 1, 2, or 3 column table', 'table grid column row spreadsheet matrix', '▦', { isTableSubmenu: true }],
    ['slash-callout-note', 'Note Callout', 'Blue informative callout card', 'note callout card alert info blue', mask('ui-icon-info'), { template: callout('NOTE') }],
    ['slash-callout-tip', 'Tip Callout', 'Green advice and recommendation card', 'tip callout card alert idea advice green', mask('ui-icon-bulb'), { template: callout('TIP') }],
    ['slash-callout-idea', 'Idea Callout', 'Purple brainstorming & idea card', 'idea brainstorm callout card purple inspiration', mask('ui-icon-bulb'), { template: callout('IDEA') }],
    ['slash-callout-important', 'Important Callout', 'Amber high-priority callout card', 'important callout card alert key star priority', mask('ui-icon-star'), { template: callout('IMPORTANT') }],
    ['slash-callout-warning', 'Warning Callout', 'Orange warning and caution card', 'warning callout card alert caution danger orange', mask('ui-icon-warning'), { template: callout('WARNING') }],
    ['slash-callout-caution', 'Caution Callout', 'Yellow caution alert card', 'caution callout card alert warning yellow', mask('ui-icon-bolt'), { template: callout('CAUTION') }],
    ['slash-callout-success', 'Success Callout', 'Emerald completed achievement card', 'success callout card done check completed achievement', mask('ui-icon-check-circle'), { template: callout('SUCCESS') }],
    ['slash-callout-danger', 'Danger / Bug Callout', 'Red critical danger or bug report card', 'danger callout bug error critical alert red', mask('ui-icon-octagon'), { template: callout('DANGER') }],
    ['slash-callout-question', 'Question / FAQ Callout', 'Blue-gray question or FAQ card', 'question faq help ask inquiry callout', mask('ui-icon-help'), { template: callout('QUESTION') }],
    ['slash-callout-summary', 'Summary / TL;DR Callout', 'Compact summary digest card', 'summary tldr digest abstract callout', mask('ui-icon-clipboard'), { template: callout('SUMMARY') }],
    ['slash-callout-example', 'Example Callout', 'Teal illustrative example card', 'example sample demo illustration callout teal', mask('ui-icon-flask'), { template: callout('EXAMPLE') }],
    ['slash-callout-quote', 'Quote Callout', 'Purple quotation callout card', 'quote callout citation card purple excerpt', mask('ui-icon-message'), { template: callout('QUOTE') }],
    ['slash-callout-collapsible', 'Collapsible Callout (+)', 'Foldable callout — Open by default (+)', 'collapsible fold callout details expand open toggle accordion', mask('ui-icon-folder-open'),
      { template: '> [!TIP]+ Foldable Title\n> Hidden content here...\n\n', cursorOffset: 10 }],
    ['slash-callout-collapsible-closed', 'Collapsible Callout (-)', 'Foldable callout — Closed by default (-)', 'collapsible fold callout details collapse closed toggle accordion', mask('ui-icon-folder'),
      { template: '> [!NOTE]- Foldable Title\n> Hidden content here...\n\n', cursorOffset: 10 }],
    ['slash-spoiler', 'Spoiler / Blur Text', 'Hidden text revealed on hover or click', 'spoiler blur reveal secret hidden hide', mask('ui-icon-eye'), { template: '||Secret text||', cursorOffset: 2 }],
    ['slash-keycap', 'Keycap Badge', 'Keyboard shortcut visual keycap', 'key keycap kbd shortcut keyboard badge', mask('ui-icon-keyboard'), { template: '[[Ctrl+K]]', cursorOffset: 2 }],
    ['slash-tag', 'Hashtag Pill', 'Categorization tag for filtering notes', 'tag hashtag pill label category topic filter', bold('#'), { template: '#tag ' }],
    ['slash-priority-high', 'Priority Badge (High)', 'Red HIGH priority tag', 'priority high urgent red badge', mask('ui-icon-flag', 'var(--ink-high)'), { template: '!high ' }],
    ['slash-priority-med', 'Priority Badge (Medium)', 'Amber MED priority tag', 'priority medium med amber yellow badge', mask('ui-icon-flag', 'var(--ink-medium)'), { template: '!med ' }],
    ['slash-priority-low', 'Priority Badge (Low)', 'Green LOW priority tag', 'priority low green badge', mask('ui-icon-flag', 'var(--ink-low)'), { template: '!low ' }],
    ['slash-highlight', 'Highlight Text (Yellow)', 'Yellow marker text highlight', 'highlight mark text yellow color hl', mask('ui-icon-highlighter', 'var(--text-color-yellow)'), { template: '==highlighted text==', cursorOffset: 2 }],
    ['slash-highlight-green', 'Highlight Green', 'Mint green text highlight', 'highlight mark text green color hl', mask('ui-icon-highlighter', 'var(--text-color-green)'), coloured('==', 'green', 'highlighted text')],
    ['slash-highlight-blue', 'Highlight Blue', 'Sky blue text highlight', 'highlight mark text blue color hl', mask('ui-icon-highlighter', 'var(--text-color-blue)'), coloured('==', 'blue', 'highlighted text')],
    ['slash-highlight-purple', 'Highlight Purple', 'Lavender violet text highlight', 'highlight mark text purple violet lavender color hl', mask('ui-icon-highlighter', 'var(--text-color-purple)'), coloured('==', 'purple', 'highlighted text')],
    ['slash-highlight-pink', 'Highlight Pink', 'Rose pink text highlight', 'highlight mark text pink rose red color hl', mask('ui-icon-highlighter', 'var(--text-color-pink)'), coloured('==', 'pink', 'highlighted text')],
    ['slash-highlight-orange', 'Highlight Orange', 'Amber orange text highlight', 'highlight mark text orange amber coral color hl', mask('ui-icon-highlighter', 'var(--text-color-orange)'), coloured('==', 'orange', 'highlighted text')],
    ['slash-color-red', 'Red Text', 'Format text in red ink', 'red color text font alert danger ink', ink('red'), coloured('@@', 'red', 'text')],
    ['slash-color-green', 'Green Text', 'Format text in green ink', 'green color text font success approve ink', ink('green'), coloured('@@', 'green', 'text')],
    ['slash-color-blue', 'Blue Text', 'Format text in blue ink', 'blue color text font info note link ink', ink('blue'), coloured('@@', 'blue', 'text')],
    ['slash-color-purple', 'Purple Text', 'Format text in purple ink', 'purple color text font creative idea violet ink', ink('purple'), coloured('@@', 'purple', 'text')],
    ['slash-color-pink', 'Pink Text', 'Format text in rose pink ink', 'pink rose color text font creative ink', ink('pink'), coloured('@@', 'pink', 'text')],
    ['slash-color-orange', 'Orange Text', 'Format text in orange ink', 'orange amber color text font ink', ink('orange'), coloured('@@', 'orange', 'text')],
    ['slash-color-yellow', 'Yellow Text', 'Format text in warm gold / amber ink', 'yellow gold amber color text font ink', ink('yellow'), coloured('@@', 'yellow', 'text')],
    ['slash-color-cyan', 'Cyan Text', 'Format text in teal / cyan ink', 'cyan teal aqua color text font info ink', ink('cyan'), coloured('@@', 'cyan', 'text')],
    ['slash-color-gray', 'Muted / Gray Text', 'Format text in secondary muted slate ink', 'gray muted slate color text font secondary ink', ink('gray'), coloured('@@', 'gray', 'text')],
    ['slash-underline', 'Underline Text', 'Underlined text formatting', 'underline under line text u', { text: 'U', style: { textDecoration: 'underline' } }, { template: '++underlined text++', cursorOffset: 2 }],
    ['slash-bold', 'Bold Text', 'Strong bold text formatting', 'bold strong b text format', bold('B'), { template: '**bold text**', cursorOffset: 2 }],
    ['slash-italic', 'Italic Text', 'Emphasis italic text formatting', 'italic em emphasis i text format', { text: 'I', style: { fontStyle: 'italic' } }, { template: '*italic text*', cursorOffset: 1 }],
    ['slash-strike', 'Strikethrough', 'Crossed-out text line', 'strike strikethrough del line delete text', { text: 'S', style: { textDecoration: 'line-through' } }, { template: '~~strikethrough~~', cursorOffset: 2 }],
    ['slash-subscript', 'Subscript Text', 'Lower chemical subscript (e.g. H~2~O)', 'subscript sub chemical text formula', 'X₂', { template: '~subscript~', cursorOffset: 1 }],
    ['slash-superscript', 'Superscript Text', 'Upper power superscript (e.g. E=mc^2^)', 'superscript super power math text exponent', 'X²', { template: '^superscript^', cursorOffset: 1 }],
    ['slash-quote', 'Quote', 'Capture a quotation or excerpt', 'quote blockquote text citation', '❝', { template: '> ' }],
    ['slash-code', 'Code Block', 'Syntax-highlighted code block', 'code block snippet syntax javascript python', '{ }', { template: '```\n\n```', cursorOffset: 4 }],
    ['slash-inline-code', 'Inline Code', 'Monospace inline code phrase', 'code inline snippet monospace backtick program', { text: '</>', style: { fontWeight: '700', fontFamily: 'monospace' } },
      { template: '`code`', cursorOffset: 1 }],
    ['slash-divider', 'Divider Line', 'Horizontal separation rule', 'divider hr rule line break separator', '—', { template: '\n---\n\n' }],
    ['slash-timestamp', 'Date & Time', 'Insert current timestamp', 'date time timestamp today now clock', mask('ui-icon-clock'), { action: () => ({ text: timestampText() }) }],
    ['slash-custom-link', 'Add Custom Link', 'Insert custom text hyperlink with URL', 'link hyperlink custom url web href anchor', mask('ui-icon-link'), { template: '[Link](https://)', cursorOffset: 7 }],
    ['slash-templates', 'Starter Templates', 'Browse and insert starter templates', 'template meeting standup project brainstorm planner starter', mask('ui-icon-grid'), { action: openTemplates }],
  ];

  const TABLE_SIZES = [
    [1, '1 Column', 'Single column list table'],
    [2, '2 Columns', '2 columns (e.g. Action | Command)'],
    [3, '3 Columns', '3 columns (e.g. Name | Type | Notes)'],
    [4, '4 Columns', '4 columns (e.g. Task | Assignee | Due | Status)'],
    [5, '5 Columns', '5 columns (e.g. Item | Category | Priority | Date | Status)'],
  ];

  const TABLE_ROWS = {
    1: [['Header'], ['Item 1'], ['Item 2']],
    2: [['Column 1', 'Column 2'], ['Item 1', 'Details 1'], ['Item 2', 'Details 2']],
    3: [['Column 1', 'Column 2', 'Column 3'], ['Item 1', 'Details 1', 'Notes 1'], ['Item 2', 'Details 2', 'Notes 2']],
    4: [['Task', 'Assignee', 'Due Date', 'Status'], ['Feature plan', 'Assignee 1', 'Oct 15', 'In Progress'],
      ['Code review', 'Assignee 2', 'Oct 18', 'Pending']],
    5: [['Item', 'Category', 'Priority', 'Date', 'Status'], ['Architecture', 'Core', 'High', 'Oct 12', 'Done'],
      ['Testing suite', 'QA', 'Medium', 'Oct 16', 'Active']],
  };

  function columnCount(n) {
    const v = parseInt(n, 10);
    return Number.isFinite(v) ? Math.min(5, Math.max(1, v)) : 2;
  }

  function tableTemplate(columns) {
    const rows = TABLE_ROWS[columnCount(columns)];
    const line = (cells) => '| ' + cells.join(' | ') + ' |\n';
    return line(rows[0]) + line(rows[0].map(() => '---')) + rows.slice(1).map(line).join('');
  }

  const INLINE_IDS = new Set(['slash-bold', 'slash-italic', 'slash-strike', 'slash-subscript', 'slash-superscript',
    'slash-underline', 'slash-spoiler', 'slash-keycap', 'slash-priority-high', 'slash-priority-med', 'slash-priority-low',
    'slash-timestamp', 'slash-inline-code', 'slash-tag']);
  const isInlineCommand = (id) => INLINE_IDS.has(id) || id.startsWith('slash-highlight') || id.startsWith('slash-color');

  function record([id, name, desc, keywords, icon, insert]) {
    const r = { id, name, desc, keywords, icon: typeof icon === 'string' ? icon : icon.text || icon.mask };
    if (icon.mask) r.iconMask = icon.mask;
    if (icon.style || icon.color) r.iconStyle = Object.assign({}, icon.style, icon.color ? { color: icon.color } : null);
    if (insert.template !== undefined) { r.template = insert.template; if (insert.cursorOffset) r.cursorOffset = insert.cursorOffset; }
    if (insert.action) r.action = insert.action;
    if (insert.isTableSubmenu) r.isTableSubmenu = true;
    return r;
  }

  /** A fresh copy of the command records, in display order. */
  function getSlashCommandTemplates() {
    return COMMANDS.map(record);
  }

  // ---- Menu state ----

  const state = {
    config: {},
    callbacks: {},
    menu: null,
    list: null,
    header: null,
    trigger: -1,
    liveNode: null,
    liveOffset: -1,
    liveRange: null,
    source: 'editor',
    items: [],
    selected: 0,
    inSubmenu: false,
    pointer: null,
    query: '',
  };

  const call = (name, ...args) => (typeof state.callbacks[name] === 'function' ? state.callbacks[name](...args) : undefined);

  function isMenuOpen() {
    return !!state.menu && !state.menu.classList.contains('hidden');
  }

  function getActiveSource() { return state.source; }

  function getCurrentSlashQuery() { return state.query; }

  // ---- Drawing ----

  function setHeader(text) {
    if (state.header) state.header.textContent = text;
  }

  function itemElement(index, icon, iconStyle, title, desc, keycap, iconMask) {
    const item = document.createElement('div');
    item.className = 'slash-command-item' + (index === state.selected ? ' is-selected' : '');
    item.setAttribute('data-index', String(index));
    item.setAttribute('role', 'option');
    const box = document.createElement('div');
    box.className = 'slash-command-icon';
    const glyph = iconMask ? document.createElement('span') : box;
    if (iconMask) {
      glyph.className = 'ui-icon ' + iconMask;
      glyph.setAttribute('aria-hidden', 'true');
      box.appendChild(glyph);
    } else box.textContent = icon;
    if (iconStyle) Object.assign(glyph.style, iconStyle);
    const info = document.createElement('div');
    info.className = 'slash-command-info';
    const t = document.createElement('div');
    t.className = 'slash-command-title';
    t.textContent = title;
    if (keycap) {
      const k = document.createElement('kbd');
      k.className = 'slash-command-keycap';
      k.textContent = keycap;
      t.append(' ', k);
    }
    const d = document.createElement('div');
    d.className = 'slash-command-desc';
    d.textContent = desc;
    info.append(t, d);
    item.append(box, info);
    item.addEventListener('click', (e) => { e.preventDefault(); executeSlashItem(index); });
    item.addEventListener('mousemove', (e) => onItemHover(e, index));
    return item;
  }

  // The keyboard-navigation flag with the last mouse position; a list drawn
  // afresh drops it (state.pointer = null). Without the guard every move selects.
  function pointer() {
    if (!state.pointer && window.QorPointerGuard) state.pointer = window.QorPointerGuard.create();
    return state.pointer;
  }

  function onItemHover(e, index) {
    if ((!pointer() || pointer().pointerMoved(e)) && index !== state.selected) updateSlashSelection(index);
  }

  function matches(cmd, q) {
    return cmd.name.toLowerCase().includes(q) || cmd.desc.toLowerCase().includes(q) || cmd.keywords.toLowerCase().includes(q);
  }

  /** Fills the list with the commands the query matches. */
  function renderSlashMenu(query) {
    state.query = query == null ? '' : String(query);
    state.pointer = null;
    if (!state.list) return;
    const q = state.query.trim().toLowerCase();
    const all = getSlashCommandTemplates();
    state.items = q ? all.filter((c) => matches(c, q)) : all;
    state.list.textContent = '';
    if (!state.items.length) {
      const empty = document.createElement('div');
      empty.className = 'slash-command-empty';
      empty.style.textAlign = 'center';
      empty.textContent = 'No matching block';
      state.list.appendChild(empty);
      return;
    }
    if (state.selected >= state.items.length) state.selected = 0;
    state.items.forEach((c, i) => state.list.appendChild(itemElement(i, c.icon, c.iconStyle, c.name, c.desc, null, c.iconMask)));
  }

  function showSlashTableColumnPicker() {
    state.inSubmenu = true;
    state.pointer = null;
    setHeader(TABLE_HEADER_TEXT);
    state.items = TABLE_SIZES.map(([n, name, desc]) => ({ id: 'slash-table-' + n, name, desc, columns: n }));
    state.selected = 1;
    if (!state.list) return;
    state.list.textContent = '';
    state.items.forEach((c, i) => state.list.appendChild(itemElement(i, '▦', null, c.name, c.desc, String(c.columns))));
  }

  function leaveSubmenu() {
    state.inSubmenu = false;
    setHeader(HEADER_TEXT);
  }

  function updateSlashSelection(index) {
    if (!state.items.length) return;
    state.selected = ((index % state.items.length) + state.items.length) % state.items.length;
    if (!state.list) return;
    state.list.querySelectorAll('.slash-command-item').forEach((el) => {
      el.classList.toggle('is-selected', Number(el.getAttribute('data-index')) === state.selected);
    });
  }

  function scrollSelectedIntoView() {
    const el = state.list && state.list.querySelector('.slash-command-item.is-selected');
    if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest' });
  }

  function showMenu() {
    if (!state.menu || !state.list) return;
    state.menu.classList.remove('hidden');
    updateSlashMenuPosition();
  }

  function hideSlashMenu() {
    leaveSubmenu();
    if (state.menu) state.menu.classList.add('hidden');
    state.trigger = -1;
    state.source = 'editor';
    state.liveRange = null;
    state.liveNode = null;
    state.liveOffset = -1;
    state.pointer = null;
  }

  // ---- Placement ----

  const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), Math.max(lo, hi));

  function bodyContainer() {
    return state.config.editorBodyContainer || document.querySelector('.editor-body-container');
  }

  // A collapsed range beside a line break or in an empty text node can
  // measure as all zeros: ask its line boxes, then a marker put at the caret.
  function caretRect(range) {
    let rect = range.getBoundingClientRect();
    if (rect && rect.top > 0) return rect;
    const rects = range.getClientRects();
    if (rects.length && rects[0].top > 0) return rects[0];
    if (!range.collapsed) return rect;
    const marker = document.createElement('span');
    marker.textContent = '\u200B';
    try {
      range.insertNode(marker);
      rect = marker.getBoundingClientRect();
    } finally {
      const parent = marker.parentNode;
      if (parent) { parent.removeChild(marker); parent.normalize(); }
    }
    return rect;
  }

  // Whether it goes below or above the caret is judged by the full menu's
  // height; above, it sits on the caret by its drawn height, which a
  // filtered list makes shorter.
  function livePosition(box, drawn) {
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount) return { top: 60, left: 24 };
    const rect = caretRect(sel.getRangeAt(0).cloneRange());
    if (!rect || !(rect.top > 0)) return { top: 60, left: 24 };
    let top = rect.bottom - box.top + 4;
    if (top + MENU_HEIGHT > box.height && rect.top - box.top > MENU_HEIGHT + 10) top = rect.top - box.top - drawn - 4;
    return {
      top: clamp(top, 10, box.height - drawn),
      left: clamp(rect.left - box.left, 10, box.width - MENU_WIDTH),
    };
  }

  function rawPosition() {
    const ta = state.config.noteTextarea;
    const lines = ta.value.slice(0, ta.selectionStart).split('\n').length;
    const top = 18 + lines * 22 - ta.scrollTop + 6;
    return { top: clamp(top, 10, Math.max(20, ta.clientHeight - 260)), left: 24 };
  }

  /** Puts the menu near the trigger, inside the editor body and the window. */
  function updateSlashMenuPosition() {
    const menu = state.menu;
    if (!menu) return;
    const container = bodyContainer();
    const box = container ? container.getBoundingClientRect() : { top: 0, left: 0, width: window.innerWidth, height: window.innerHeight };
    const drawn = Math.min(MENU_HEIGHT, menu.offsetHeight || MENU_HEIGHT);
    const pos = state.source === 'preview' || !state.config.noteTextarea ? livePosition(box, drawn) : rawPosition();
    // The menu is laid out against the window: keep it within it as well.
    const top = clamp(box.top + pos.top, 0, window.innerHeight - drawn);
    const left = clamp(box.left + pos.left, 0, window.innerWidth - MENU_WIDTH);
    menu.style.position = 'fixed';
    menu.style.top = Math.round(top) + 'px';
    menu.style.left = Math.round(left) + 'px';
  }

  // ---- Keys ----

  function handleKeydown(e, source) {
    const src = source || 'editor';
    if (!e || !isMenuOpen() || state.source !== src || !state.list) return false;
    let consumed = false;
    if (state.inSubmenu && /^[1-5]$/.test(e.key)) {
      consumed = true;
      e.preventDefault();
      insertTableWithColumns(Number(e.key));
      return true;
    }
    if (state.inSubmenu && e.key === 'Backspace') {
      leaveSubmenu();
      renderSlashMenu(state.query);
      consumed = true;
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (state.items.length) {
        updateSlashSelection(state.selected + (e.key === 'ArrowDown' ? 1 : -1));
        if (pointer()) pointer().keyboardMoved();
        scrollSelectedIntoView();
      }
      consumed = true;
    } else if ((e.key === 'Enter' || e.key === 'Tab') && state.items.length) {
      e.preventDefault();
      executeSlashItem(state.selected);
      return true;
    } else if (e.key === 'Escape') {
      hideSlashMenu();
      consumed = true;
    }
    if (consumed) e.preventDefault();
    return consumed;
  }

  function rawKeyup(e) {
    const ta = state.config.noteTextarea;
    if (!ta) return false;
    if (NAV_KEYS.includes(e.key) || (state.inSubmenu && /^[1-5]$/.test(e.key))) return isMenuOpen() && state.source === 'editor';
    const caret = ta.selectionStart;
    const v = ta.value;
    if (v[caret - 1] === '/' && atWordStart(v, caret - 1)) {
      state.trigger = caret - 1;
      state.source = 'editor';
      state.selected = 0;
      leaveSubmenu();
      renderSlashMenu('');
      showMenu();
      return true;
    }
    if (state.trigger < 0 || state.source !== 'editor') return false;
    if (caret <= state.trigger || v[state.trigger] !== '/') { hideSlashMenu(); return false; }
    const query = v.slice(state.trigger + 1, caret);
    if (query.includes('\n')) { hideSlashMenu(); return false; }
    if (query !== state.query) { state.selected = 0; leaveSubmenu(); renderSlashMenu(query); }
    updateSlashMenuPosition();
    return true;
  }

  function atWordStart(text, slash) {
    const before = slash > 0 ? text[slash - 1] : undefined;
    return slash === 0 || before === '\n' || before === ' ' || before === '\t' || before === NBSP;
  }

  function liveKeyup(e) {
    const view = state.config.previewContent;
    const servesLive = isMenuOpen() && state.source === 'preview';
    // The menu's own keys were handled on keydown: their keyup neither
    // resets nor reopens it.
    if (NAV_KEYS.includes(e.key) || (state.inSubmenu && /^[1-5]$/.test(e.key))) return servesLive;
    if (state.inSubmenu && e.key === 'Backspace' && servesLive) return true;
    const sel = window.getSelection();
    if (!view || !sel || !sel.rangeCount || !sel.isCollapsed || !view.contains(sel.anchorNode)) {
      if (servesLive) hideSlashMenu();
      return false;
    }
    const node = sel.anchorNode;
    const offset = sel.anchorOffset;
    if (node.nodeType === 3) {
      const text = node.nodeValue.slice(0, offset);
      const slash = text.lastIndexOf('/');
      const query = slash >= 0 ? text.slice(slash + 1) : '';
      if (slash >= 0 && atWordStart(text, slash) && !/[\s\u00A0]/.test(query)) {
        const changed = !servesLive || state.liveNode !== node || state.liveOffset !== slash || query !== state.query;
        state.source = 'preview';
        state.liveNode = node;
        state.liveOffset = slash;
        state.liveRange = sel.getRangeAt(0).cloneRange();
        if (changed) { state.selected = 0; leaveSubmenu(); renderSlashMenu(query); }
        showMenu();
        return true;
      }
    }
    if (servesLive) hideSlashMenu();
    return false;
  }

  function handleKeyup(e, source) {
    if (!e || !state.menu || !state.list) return false;
    return (source || 'editor') === 'preview' ? liveKeyup(e) : rawKeyup(e);
  }

  // ---- Executing an item ----

  function executeSlashItem(index) {
    const item = state.items[index];
    if (!item) { hideSlashMenu(); return; }
    if (state.inSubmenu) { insertTableWithColumns(item.columns); return; }
    if (item.isTableSubmenu) { showSlashTableColumnPicker(); return; }
    if (state.source === 'preview') executeLive(item);
    else executeRaw(item);
  }

  function contentOf(item) {
    const r = typeof item.action === 'function' ? item.action() || {} : { text: item.template, cursorOffset: item.cursorOffset };
    const text = String(r.text || '');
    return { text, offset: r.cursorOffset ? r.cursorOffset : text.length };
  }

  // From the slash to the caret; with the caret at or before the slash, to
  // the first white space after it.
  function rawSpan(ta) {
    const start = state.trigger;
    const caret = ta.selectionStart;
    if (caret > start) return { start, end: caret };
    const rest = ta.value.slice(start);
    const ws = rest.search(/\s/);
    return { start, end: ws < 0 ? ta.value.length : start + ws };
  }

  function replaceRaw(ta, span, text) {
    const top = ta.scrollTop;
    ta.value = ta.value.slice(0, span.start) + text + ta.value.slice(span.end);
    try { ta.focus({ preventScroll: true }); } catch (e) { ta.focus(); }
    ta.scrollTop = top;
    return top;
  }

  function executeRaw(item) {
    const ta = state.config.noteTextarea;
    if (!ta || state.trigger < 0) { hideSlashMenu(); return; }
    const span = rawSpan(ta);
    if (item.id === 'slash-custom-link') {
      hideSlashMenu();
      call('pushHistorySnapshot', true);
      replaceRaw(ta, span, '');
      ta.setSelectionRange(span.start, span.start);
      // The trigger's removal is saved even when the dialog is cancelled.
      call('updateStats');
      call('triggerAutoSave', true);
      openLinkDialog({ mode: 'create', source: 'raw', savedTextareaRange: { start: span.start, end: span.start } });
      return;
    }
    const { text, offset } = contentOf(item);
    call('pushHistorySnapshot', true);
    const top = replaceRaw(ta, span, text);
    ta.setSelectionRange(span.start + offset, span.start + offset);
    ta.scrollTop = top;
    hideSlashMenu();
    afterRawInsert(ta, top);
  }

  // Each insertion is an undo step of its own: a snapshot before it (which
  // ends the typing burst) and one after it.
  function afterRawInsert(ta, top) {
    call('pushHistorySnapshot', true);
    call('updateStats');
    call('triggerAutoSave', true);
    const typewriter = !!call('isTypewriterActive');
    if (typewriter) call('updateTypewriterScroll');
    if (call('currentEditorMode') === 'split') call('renderPreview');
    const keep = () => { if (!typewriter) ta.scrollTop = top; };
    requestAnimationFrame(() => {
      keep();
      const pane = state.config.editPane;
      if (pane) { pane.scrollTop = 0; pane.scrollLeft = 0; }
      if (document.scrollingElement) document.scrollingElement.scrollTop = 0;
      window.scrollTo(0, 0);
      setTimeout(keep, 40);
    });
  }

  function openLinkDialog(options) {
    if (typeof state.callbacks.openCustomLinkModal === 'function') state.callbacks.openCustomLinkModal(options);
    else if (typeof window.openCustomLinkModal === 'function') window.openCustomLinkModal(options);
  }

  // Deletes "/query" in the slash's text node; answers the collapsed range left.
  function deleteLiveTrigger() {
    const view = state.config.previewContent;
    const node = state.liveNode;
    let range = state.liveRange;
    if (!range) {
      const sel = window.getSelection();
      range = sel && sel.rangeCount && view && view.contains(sel.anchorNode) ? sel.getRangeAt(0).cloneRange() : null;
    }
    if (node && node.parentNode && node.nodeValue[state.liveOffset] === '/') {
      const start = state.liveOffset;
      const v = node.nodeValue;
      // Up to the caret: text the caret had not reached yet was not typed as the query.
      let end;
      if (range && range.startContainer === node && range.startOffset > start) end = range.startOffset;
      else {
        const ws = v.slice(start).search(/[\s\u00A0]/);
        end = ws < 0 ? v.length : start + ws;
      }
      node.deleteData(start, end - start);
      range = document.createRange();
      range.setStart(node, start);
      range.collapse(true);
    }
    return range;
  }

  function liveToRaw() {
    const view = state.config.previewContent;
    const ta = state.config.noteTextarea;
    const md = window.QorMarkdown;
    call('pushHistorySnapshot', true);
    if (view && ta && md && typeof md.htmlToMarkdown === 'function') {
      ta.value = String(md.htmlToMarkdown(view)).replace(/\u200B/g, '');
    }
    call('updateStats');
    call('triggerAutoSave', true);
  }

  function afterLiveInsert() {
    call('bindPreviewCheckboxes');
    liveToRaw();
    hideSlashMenu();
    if (call('currentEditorMode') === 'split') call('syncScroll', 'preview');
    if (call('isTypewriterActive')) call('updateTypewriterScroll');
    else call('ensureCaretVisiblePreview');
  }

  function select(range) {
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  // The block helpers are the editor core's; without it blocks still go in,
  // at the caret or at the end, and the caret stays where it was.
  const core = () => window.QorEditorCore || null;

  function placeCaret(node, offset) {
    const c = core();
    if (c) c.placeCaret(node, offset);
  }

  function render(text) {
    const md = window.QorMarkdown;
    const box = document.createElement('div');
    box.innerHTML = md && typeof md.render === 'function' ? md.render(text) : '';
    return box;
  }

  function focusView() {
    const view = state.config.previewContent;
    if (view) { try { view.focus({ preventScroll: true }); } catch (e) { view.focus(); } }
  }

  function executeLive(item) {
    const view = state.config.previewContent;
    const slashNode = state.liveNode;
    let range = deleteLiveTrigger();
    if (range && view && !view.contains(range.startContainer)) range = null;
    if (item.id === 'slash-custom-link') {
      const saved = range ? range.cloneRange() : null;
      liveToRaw();
      hideSlashMenu();
      openLinkDialog({ mode: 'create', source: 'preview', savedRange: saved });
      return;
    }
    if (item.id === 'slash-templates') {
      item.action();
      liveToRaw();
      hideSlashMenu();
      return;
    }
    if (!view) { hideSlashMenu(); return; }
    const text = item.id === 'slash-divider' ? '---' : contentOf(item).text;
    if (isInlineCommand(item.id)) insertInline(item.id, text, range, view);
    else insertBlock(text, range, view, slashNode);
    afterLiveInsert();
  }

  const INLINE_TARGET = 'code, mark, strong, em, del, u, sub, sup';

  function isAtomTarget(el) {
    return el.getAttribute('contenteditable') === 'false' ||
      ['md-spoiler', 'md-priority-badge', 'md-kbd', 'md-tag-pill'].some((c) => el.classList.contains(c));
  }

  function insertInline(id, text, range, view) {
    const box = render(text);
    let holder = box;
    if (box.children.length === 1 && box.firstElementChild.classList.contains('md-p')) holder = box.firstElementChild;
    const target = holder.querySelector(INLINE_TARGET) || holder.firstElementChild;
    const frag = document.createDocumentFragment();
    while (holder.firstChild) frag.appendChild(holder.firstChild);
    const last = frag.lastChild;
    const at = range || endOfView(view);
    at.insertNode(frag);
    focusView();
    // The timestamp is text to keep, not a placeholder to type over.
    if (target && (id === 'slash-spoiler' || id === 'slash-timestamp' || isAtomTarget(target))) {
      const space = document.createTextNode(NBSP);
      target.after(space);
      placeCaret(space, 1);
    } else if (target) {
      if (!target.nextSibling) target.after(document.createTextNode(NBSP));
      const r = document.createRange();
      r.selectNodeContents(target);
      select(r);
    } else if (last && last.parentNode) {
      const r = document.createRange();
      r.setStartAfter(last);
      r.collapse(true);
      select(r);
    }
  }

  function endOfView(view) {
    const r = document.createRange();
    r.selectNodeContents(view);
    r.collapse(false);
    return r;
  }

  function listKind(list) {
    if (!list) return null;
    if (list.classList.contains('md-checklist')) return 'check';
    return list.tagName === 'OL' ? 'ol' : 'ul';
  }

  const isEmptyEl = (el) => el.textContent.replace(/[\u200B\u00A0]/g, '').trim() === '' && !el.querySelector('img, hr, table, input');

  function blockContainer(view, from, range) {
    const c = core();
    if (!c) return null;
    const start = from && from.nodeType === 3 ? from.parentElement : from;
    if (start && view.contains(start) && start !== view) {
      const item = start.closest('li, .md-task-item');
      if (item && view.contains(item)) return item;
      const top = c.topBlockOf(start, view);
      if (top) return top;
    }
    const at = range && range.startContainer;
    if (at === view || (at && c.isBlockGroup(at) && at.parentNode === view)) {
      return at.children[range.startOffset] || c.topLevelBlocks(view).pop() || null;
    }
    return null;
  }

  // Items that join a list keep its numbering and checkboxes working.
  function joinItems(list, items, where) {
    items.forEach((li) => {
      if (where.replace) where.replace.before(li);
      else if (where.after) { where.after.after(li); where.after = li; } else list.appendChild(li);
    });
    if (where.replace) where.replace.remove();
    renumber(list);
  }

  function renumber(list) {
    const c = core();
    if (list && list.tagName === 'OL' && c) c.renumberOrderedList(list);
  }

  function insertBlock(text, range, view, slashNode) {
    const box = render(text);
    let primary = box.firstElementChild;
    if (!primary) return;
    const from = slashNode && view.contains(slashNode) ? slashNode : range && range.startContainer;
    const container = blockContainer(view, from, range);
    const resultIsList = /^(UL|OL)$/.test(primary.tagName);
    const ownList = container && container.parentElement && /^(UL|OL)$/.test(container.parentElement.tagName) ? container.parentElement : null;
    const before = container && core() ? core().siblingBlock(container, true) : null;
    const prevList = before && /^(UL|OL)$/.test(before.tagName) ? before : null;
    const inserted = Array.from(box.children);
    if (resultIsList && ownList) {
      if (listKind(ownList) === listKind(primary)) {
        const items = Array.from(primary.children);
        const isItem = container.matches('li, .md-task-item');
        joinItems(ownList, items, isItem ? (isEmptyEl(container) ? { replace: container } : { after: container }) : {});
        primary = items[0];
      } else {
        ownList.after(...inserted);
      }
    } else if (resultIsList && prevList) {
      if (listKind(prevList) === listKind(primary)) {
        const items = Array.from(primary.children);
        joinItems(prevList, items, {});
        if (isEmptyEl(container)) container.remove();
        primary = items[0];
      } else if (isEmptyEl(container)) container.replaceWith(...inserted);
      else container.after(...inserted);
    } else if (container) {
      if (container.matches('li, .md-task-item') && !resultIsList) {
        // A block never goes inside a list: it follows the list.
        const list = container.parentElement;
        if (isEmptyEl(container) && list.children.length > 1) container.remove();
        if (isEmptyEl(list)) list.replaceWith(...inserted); else list.after(...inserted);
      } else if (isEmptyEl(container)) {
        container.replaceWith(...inserted);
      } else if (slashNode && container.contains(slashNode) && tailAfter(slashNode, range)) {
        const p = document.createElement('p');
        p.className = 'md-p';
        const r = document.createRange();
        r.setStart(range.startContainer, range.startOffset);
        r.setEnd(container, container.childNodes.length);
        p.appendChild(r.extractContents());
        container.after(...inserted);
        const anchor = primary.nextElementSibling && inserted.includes(primary.nextElementSibling) ? primary.nextElementSibling : primary;
        anchor.after(p);
        if (isEmptyEl(container)) container.remove();
      } else {
        container.after(...inserted);
      }
    } else if (range && view.contains(range.startContainer)) {
      range.insertNode(box.firstChild ? fragmentOf(box) : document.createTextNode(''));
    } else {
      view.append(...inserted);
    }
    placeBlockCaret(primary);
  }

  function fragmentOf(box) {
    const frag = document.createDocumentFragment();
    while (box.firstChild) frag.appendChild(box.firstChild);
    return frag;
  }

  function tailAfter(node, range) {
    if (!range || range.startContainer !== node) return false;
    return node.nodeValue.slice(range.startOffset).replace(/[\u200B]/g, '') !== '' || !!node.nextSibling;
  }

  function blockCaretTarget(el) {
    if (el.classList.contains('md-callout') || el.tagName === 'DETAILS') {
      return el.querySelector('.md-callout-title') || el.querySelector('.md-callout-body p') || el.querySelector('.md-callout-body') || el;
    }
    if (el.querySelector('.md-task-text') && !/^(UL|OL)$/.test(el.tagName)) return el.querySelector('.md-task-text');
    if (el.classList.contains('md-task-item')) return el.querySelector('.md-task-text') || el;
    if (el.tagName === 'LI') return el;
    if (/^(UL|OL)$/.test(el.tagName)) {
      const li = el.querySelector('li');
      return li ? li.querySelector('.md-task-text') || li : el;
    }
    if (/^H[1-6]$/.test(el.tagName)) return el;
    if (el.tagName === 'PRE') return el.querySelector('code') || el;
    if (el.tagName === 'BLOCKQUOTE') return el.querySelector('p') || el;
    if (el.tagName === 'HR') {
      let next = core() ? core().siblingBlock(el, false) : el.nextElementSibling;
      if (next && next.classList.contains('md-spacer-line')) { const p = newParagraph(); next.replaceWith(p); next = p; }
      if (!next) { next = newParagraph(); el.after(next); }
      return next;
    }
    return el;
  }

  function newParagraph() {
    const p = document.createElement('p');
    p.className = 'md-p';
    p.appendChild(document.createElement('br'));
    return p;
  }

  function placeBlockCaret(primary) {
    const target = blockCaretTarget(primary);
    // An item rendered from a bare marker shows the marker as its text.
    if (target.matches('li.md-oli, li.md-li, .md-task-text') && /^(\d+\.?|-)?$/.test(target.textContent.trim()) && !target.querySelector('ul, ol')) {
      target.textContent = '';
    }
    if (!target.classList.contains('md-callout-title') && !target.firstChild) target.appendChild(document.createElement('br'));
    focusView();
    placeCaret(target, 0);
  }

  // ---- Tables ----

  function insertTableWithColumns(columns) {
    const md = tableTemplate(columns);
    if (state.source === 'preview') insertLiveTable(md);
    else insertRawTable(md);
  }

  function insertRawTable(md) {
    const ta = state.config.noteTextarea;
    if (!ta || state.trigger < 0) { hideSlashMenu(); return; }
    const span = rawSpan(ta);
    call('pushHistorySnapshot', true);
    ta.value = ta.value.slice(0, span.start) + md + ta.value.slice(span.end);
    const first = md.slice(2, md.indexOf(' |'));
    try { ta.focus({ preventScroll: true }); } catch (e) { ta.focus(); }
    ta.setSelectionRange(span.start + 2, span.start + 2 + first.length);
    call('pushHistorySnapshot', true);
    call('handleEditorInput');
    hideSlashMenu();
  }

  function insertLiveTable(md) {
    const view = state.config.previewContent;
    const slashNode = state.liveNode;
    const range = deleteLiveTrigger();
    if (!view) { hideSlashMenu(); return; }
    const wrapper = render(md).firstElementChild;
    if (!wrapper) { hideSlashMenu(); return; }
    const from = slashNode && view.contains(slashNode) ? slashNode : range && range.startContainer;
    const block = from && view.contains(from) && core() ? core().topBlockOf(from, view) : null;
    if (block) {
      if (isEmptyEl(block)) block.replaceWith(wrapper); else block.after(wrapper);
    } else if (range && view.contains(range.startContainer)) range.insertNode(wrapper);
    else view.appendChild(wrapper);
    const cell = wrapper.querySelector('th, td');
    focusView();
    if (cell) {
      const r = document.createRange();
      r.selectNodeContents(cell);
      select(r);
    }
    call('bindPreviewCheckboxes');
    liveToRaw();
    hideSlashMenu();
    if (call('currentEditorMode') === 'split') call('syncScroll', 'preview');
  }

  // ---- Set-up ----

  function init(config) {
    state.config = config || {};
    state.callbacks = state.config.callbacks || {};
    state.menu = state.config.slashCommandMenu || null;
    state.list = state.config.slashCommandList || null;
    if (!state.menu || !state.list) return;
    state.header = state.menu.querySelector('.slash-command-header');
    if (!state.header) {
      state.header = document.createElement('div');
      state.header.className = 'slash-command-header';
      state.menu.insertBefore(state.header, state.menu.firstChild);
    }
    setHeader(HEADER_TEXT);
    if (state.menu.__qorSlash) return;
    state.menu.__qorSlash = true;
    state.menu.addEventListener('mousedown', (e) => e.preventDefault());
    state.menu.addEventListener('wheel', (e) => {
      e.preventDefault();
      e.stopPropagation();
      state.list.scrollTop += e.deltaY;
    }, { passive: false });
    const ta = state.config.noteTextarea;
    if (ta) {
      ta.addEventListener('keydown', (e) => handleKeydown(e, 'editor'));
      ta.addEventListener('keyup', (e) => handleKeyup(e, 'editor'));
      ta.addEventListener('click', () => { if (isMenuOpen() && state.source === 'editor') hideSlashMenu(); });
    }
  }

  window.QorSlashCommands = {
    init,
    handleKeydown,
    handleKeyup,
    hideSlashMenu,
    renderSlashMenu,
    updateSlashMenuPosition,
    updateSlashSelection,
    executeSlashItem,
    showSlashTableColumnPicker,
    insertTableWithColumns,
    getSlashCommandTemplates,
    getCurrentSlashQuery,
    isMenuOpen,
    getActiveSource,
    tableTemplate,
  };
})();
