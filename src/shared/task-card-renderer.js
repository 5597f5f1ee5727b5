// QorTaskCardRenderer: one card per task in the to-do view. The card owns its
// clicks (complete, edit, delete, pickers, tag filter, jump to note) and asks
// the view to redraw after each. Every task value goes in as text or as an
// attribute; only the tag pills come as markup, from QorMarkdown.renderTags,
// which escapes the text first. Icons come from the style sheet.
(function () {
  'use strict';

  const LIST_COLORS = ['#4f46e5', '#3b82f6', '#10b981', '#f59e0b', '#ec4899', '#8b5cf6', '#06b6d4', '#f97316'];
  const GENERAL_LIST = { id: 'general', name: 'General', color: '#818cf8', icon: 'list' };
  const PRIORITY_WORD = /(^|\s)!(high|urgent|med|medium|low)\b/i;
  const PRIORITY_LABELS = { high: 'HIGH', medium: 'MED', low: 'LOW' };
  const PICKERS = ['QorCalendarPicker', 'QorPriorityPicker', 'QorListPicker', 'QorLinkPicker'];
  const LINK_CHIP_CHARS = 35;
  const HISTORY_LINK_CHIP_CHARS = 30;
  const NOTE_CHIP_CHARS = 20;

  const noop = () => undefined;

  function markdown() {
    return window.QorMarkdown || null;
  }

  function storage() {
    return window.QorStorage;
  }

  function present(v) {
    return v !== undefined && v !== null && v !== '';
  }

  function el(tag, className, attrs) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (attrs) for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
    return node;
  }

  function appendText(node, text, className) {
    const span = el('span', className);
    span.textContent = text;
    node.appendChild(span);
    return span;
  }

  function randomListColor() {
    return LIST_COLORS[Math.floor(Math.random() * LIST_COLORS.length)];
  }

  const DEFAULT_LIST_COLOR = '#6366f1';
  const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

  // A list colour goes into a style only as a hexadecimal colour.
  function safeListColor(color) {
    return typeof color === 'string' && HEX_COLOR.test(color) ? color : DEFAULT_LIST_COLOR;
  }

  // ---- derived values ----

  function normalizePriority(p) {
    if (!present(p)) return null;
    const v = String(p).toLowerCase();
    if (v === 'urgent' || v === 'high') return 'high';
    if (v === 'medium' || v === 'med') return 'medium';
    return 'low';
  }

  function cleanTextOf(task) {
    const text = typeof task.text === 'string' ? task.text : '';
    const md = markdown();
    if (PRIORITY_WORD.test(text) && md && typeof md.extractPriority === 'function') {
      const found = md.extractPriority(text);
      return { text: found.cleanText, inlinePriority: found.priority };
    }
    return { text, inlinePriority: null };
  }

  // options.parseDueDate, when given, stands in for QorMarkdown's (the view
  // hands in one that remembers answers within the minute).
  function dueInfoOf(task, cleanText, options) {
    if (!present(task.dueDate)) return null;
    const md = markdown();
    const parse = options.parseDueDate || (md && typeof md.parseDueDate === 'function' ? md.parseDueDate : null);
    if (!parse) return null;
    const found = parse(cleanText, task.dueDate, task.dueTime);
    return (found && found.dueInfo) || null;
  }

  function deriveCard(task, options) {
    const clean = cleanTextOf(task);
    const priority = normalizePriority(present(task.priority) ? task.priority : clean.inlinePriority);
    const listId = present(task.listId) ? String(task.listId) : 'general';
    const list = options.taskListsMap.get(listId);
    const noteTitle = (present(task.sourceNoteId) && options.notesMap.get(String(task.sourceNoteId)))
      || task.sourceNoteTitle
      || (!present(task.sourceUrl) && task.sourceTitle)
      || 'Note';
    return {
      cleanText: clean.text,
      priority,
      dueInfo: dueInfoOf(task, clean.text, options),
      listId,
      listName: (list && list.name) || 'General',
      noteTitle: String(noteTitle),
    };
  }

  // ---- options ----

  function toMap(value) {
    if (value instanceof Map) return value;
    const map = new Map();
    if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) map.set(String(k), v);
    return map;
  }

  // The view hands the same options record to every card of one redraw.
  const normalized = new WeakMap();

  function normalizeOptions(given) {
    if (given && typeof given === 'object' && normalized.has(given)) return normalized.get(given);
    const o = buildOptions(given);
    if (given && typeof given === 'object') normalized.set(given, o);
    return o;
  }

  function buildOptions(given) {
    const o = Object.assign({}, given || {});
    let lists = Array.isArray(o.taskLists) ? o.taskLists : null;
    let listsMap = o.taskListsMap ? toMap(o.taskListsMap) : null;
    if (!lists) lists = listsMap ? Array.from(listsMap.values()) : [];
    if (!listsMap) listsMap = new Map(lists.filter(Boolean).map((l) => [String(l.id), l]));
    o.taskLists = lists;
    o.taskListsMap = listsMap;
    o.notesMap = toMap(o.notesMap);
    for (const op of ['renderTasks', 'showToast', 'loadActiveNote', 'switchView', 'updateTaskSortMenuUI',
      'updateTaskFilterMenuUI', 'setTaskFilterChoice', 'setTaskSortOrder']) {
      if (typeof o[op] !== 'function') o[op] = noop;
    }
    if (typeof o.showFolderDialog !== 'function') {
      const notes = window.QorNotesController;
      o.showFolderDialog = notes && typeof notes.showFolderDialog === 'function'
        ? (x) => notes.showFolderDialog(x) : () => Promise.resolve(null);
    }
    if (typeof o.parseDueDate !== 'function') o.parseDueDate = null;
    o.currentTaskFilterChoice = o.currentTaskFilterChoice || 'all';
    o.currentTaskSortOrder = o.currentTaskSortOrder || 'manual';
    if (typeof o.nextPaint !== 'function') o.nextPaint = () => Promise.resolve();
    // What every card's handlers hold beside their own task: the lists (the
    // list picker), the filter choice (the tag pills) and the sort order.
    o.heldContext = JSON.stringify([o.taskLists, o.currentTaskFilterChoice, o.currentTaskSortOrder]);
    return o;
  }

  // ---- unchanged cards ----

  // A card's signature: the task it was built from, what was derived from
  // it (due label and status, list name, note title) and the context its
  // handlers hold. A card whose signature is unchanged shows and does the
  // same as a new one would, so a redraw may keep it.
  const signatures = new WeakMap();
  // A card in one of these states is rebuilt rather than kept: its look or
  // its handlers are mid-action.
  const BUSY_CARD_CLASSES = ['is-editing', 'dragging', 'drag-over-top', 'drag-over-bottom', 'has-active-picker'];

  function signatureOf(task, o, d) {
    return o.heldContext + '\n' + JSON.stringify(task) + '\n' + JSON.stringify(d);
  }

  function isCardCurrent(card, task, givenOptions) {
    const drawn = signatures.get(card);
    if (drawn === undefined || !task || BUSY_CARD_CLASSES.some((c) => card.classList.contains(c))) return false;
    // A tick toggles the card's look before the store answers.
    if (card.classList.contains('is-done') !== Boolean(task.completed)) return false;
    const o = normalizeOptions(givenOptions);
    return drawn === signatureOf(task, o, deriveCard(task, o));
  }

  // ---- parts of the card ----

  function dueBadgeTitle(task, info) {
    return 'Due: ' + info.date + (present(task.dueTime) ? ' ' + task.dueTime : '')
      + (task.hasAlarm ? ' (Alarm enabled)' : '');
  }

  // Also used by the view's due ticker to patch a badge in place.
  function fillDueBadge(badge, task, info) {
    badge.className = 'task-due-badge is-' + info.status + (task.hasAlarm ? ' has-alarm' : '');
    badge.setAttribute('data-action', 'due');
    badge.title = dueBadgeTitle(task, info);
    badge.textContent = '';
    appendText(badge, info.label, 'task-due-badge-label');
    if (task.hasAlarm) {
      const bell = appendText(badge, '', 'task-due-badge-alarm-icon ui-icon ui-icon-bell');
      bell.title = 'Alarm notification enabled';
    }
    return badge;
  }

  function cardStatusClass(info) {
    if (!info) return null;
    if (info.status === 'today') return 'is-due-today';
    if (info.status === 'overdue') return 'is-overdue';
    return null;
  }

  function setCardStatus(card, info) {
    card.classList.remove('is-due-today', 'is-overdue');
    const cls = cardStatusClass(info);
    if (cls) card.classList.add(cls);
  }

  function linkHref(url) {
    const md = markdown();
    if (!md || typeof md.sanitizeUrl !== 'function') return '#';
    // sanitizeUrl answers markup-escaped text; an attribute takes the address itself.
    return md.sanitizeUrl(url) === '#' ? '#' : String(url).trim();
  }

  // inHistory: no note chip, and a shorter link chip.
  function buildMetaRow(task, d, inHistory) {
    const items = [];
    if (d.priority) {
      const label = PRIORITY_LABELS[d.priority];
      const badge = el('span', 'task-priority-badge is-' + d.priority, { 'data-action': 'priority' });
      badge.title = 'Priority: ' + label + ' (Click to change)';
      appendText(badge, label);
      items.push(badge);
    }
    if (d.dueInfo) items.push(fillDueBadge(el('span'), task, d.dueInfo));
    if (present(task.sourceUrl)) {
      const shown = String(present(task.sourceTitle) ? task.sourceTitle : task.sourceUrl);
      const chip = el('a', 'task-source-chip', { target: '_blank', rel: 'noopener noreferrer' });
      chip.setAttribute('href', linkHref(task.sourceUrl));
      chip.title = shown;
      appendText(chip, shown.slice(0, inHistory ? HISTORY_LINK_CHIP_CHARS : LINK_CHIP_CHARS));
      items.push(chip);
    }
    if (present(task.sourceNoteId) && !inHistory) {
      const chip = el('button', 'task-source-chip task-note-chip', { type: 'button', 'data-action': 'note' });
      chip.setAttribute('data-note-id', String(task.sourceNoteId));
      chip.title = 'Jump to note: ' + d.noteTitle;
      appendText(chip, d.noteTitle.slice(0, NOTE_CHIP_CHARS));
      items.push(chip);
    }
    if (!items.length) return null;
    const row = el('div', 'task-meta-row');
    for (const item of items) row.appendChild(item);
    return row;
  }

  // Icons are drawn by the style sheet, not cloned into thousands of cards.
  function actionButton(className, action, title) {
    const btn = el('button', className, { type: 'button', 'data-action': action });
    btn.title = title;
    return btn;
  }

  function buildActions(task, d) {
    const actions = el('div', 'task-actions');
    const one = el('div', 'task-actions-row');
    one.appendChild(actionButton('task-top-btn', 'top', 'Move to top'));
    one.appendChild(actionButton('task-list-btn', 'list', 'Move to List (Current: ' + d.listName + ')'));
    one.appendChild(actionButton('task-edit-btn', 'edit', 'Edit task'));
    one.appendChild(actionButton('task-delete-btn', 'delete', 'Delete task'));
    const two = el('div', 'task-actions-row');
    const prio = actionButton('task-priority-btn', 'priority',
      d.priority ? 'Priority: ' + PRIORITY_LABELS[d.priority] + ' (Change)' : 'Set Priority');
    if (d.priority) prio.classList.add('has-priority', 'is-' + d.priority);
    const dated = present(task.dueDate);
    const due = actionButton('task-due-btn', 'due', dated
      ? 'Due: ' + task.dueDate + (present(task.dueTime) ? ' ' + task.dueTime : '') + (task.hasAlarm ? ' 🔔' : '') + ' (Change)'
      : 'Set Due Date & Time');
    if (dated) due.classList.add('has-due');
    if (task.hasAlarm) due.classList.add('has-alarm');
    const linked = present(task.sourceUrl);
    const link = actionButton('task-link-btn', 'link',
      linked ? 'Link: ' + task.sourceUrl + ' (Click to change/remove)' : 'Attach Link / Current Page');
    if (linked) link.classList.add('has-link');
    two.appendChild(prio);
    two.appendChild(due);
    two.appendChild(link);
    actions.appendChild(one);
    actions.appendChild(two);
    return actions;
  }

  function fillText(node, text) {
    const md = markdown();
    if (md && typeof md.renderTags === 'function') node.innerHTML = md.renderTags(text);
    else node.textContent = text;
  }

  // ---- pickers ----

  function pickerModule(name) {
    const m = window[name];
    return m && typeof m.open === 'function' && typeof m.close === 'function' ? m : null;
  }

  function closePickers(except) {
    for (const name of PICKERS) {
      if (name === except) continue;
      const m = pickerModule(name);
      if (m && (typeof m.isOpen !== 'function' || m.isOpen())) m.close();
    }
  }

  // A second click on the same anchor closes; a click on another anchor moves
  // the picker there. Answers false when the picker is absent.
  function togglePicker(name, anchor, options, closeOthers) {
    const m = pickerModule(name);
    if (!m) return false;
    if (closeOthers) closePickers(name);
    if (typeof m.isOpen === 'function' && m.isOpen()) {
      const same = m.activeAnchor === anchor;
      m.close();
      if (same) return true;
    }
    m.open(Object.assign({ anchorEl: anchor }, options));
    return true;
  }

  function openCalendar(task, anchor, o) {
    togglePicker('QorCalendarPicker', anchor, {
      selectedDate: task.dueDate || null,
      selectedTime: task.dueTime || null,
      hasAlarm: !!task.hasAlarm,
      onSelect: async (date, time, alarm) => {
        await storage().updateTaskDueDate(task.id, date, time, alarm);
        await o.renderTasks();
        o.showToast('Due: ' + date + (time ? ' at ' + time : '') + (alarm ? ' (Alarm set 🔔)' : ''));
      },
      onClear: async () => {
        await storage().updateTaskDueDate(task.id, null, null, false);
        await o.renderTasks();
        o.showToast('Due date cleared');
      },
    }, true);
  }

  function openPriority(task, anchor, o) {
    togglePicker('QorPriorityPicker', anchor, {
      initialPriority: task.priority || null,
      onSelect: async (priority) => {
        await storage().updateTaskPriority(task.id, priority);
        await o.renderTasks();
        o.showToast(priority ? 'Priority set to ' + String(priority).toUpperCase() : 'Priority cleared');
      },
    }, true);
  }

  function openLink(task, anchor, o) {
    const url = present(task.sourceUrl) ? task.sourceUrl : null;
    togglePicker('QorLinkPicker', anchor, {
      initialUrl: url,
      initialTitle: url ? (task.sourceTitle || null) : null,
      onSave: async (link) => {
        await storage().updateTaskLink(task.id, link && link.url, link && link.title);
        await o.renderTasks();
        o.showToast('Task link attached 🔗');
      },
      onRemove: async () => {
        await storage().updateTaskLink(task.id, null, null);
        await o.renderTasks();
        o.showToast('Link removed from task');
      },
    }, true);
  }

  function movedToast(name) {
    return 'Moved to "' + (name || 'General') + '" 📁';
  }

  async function createListFor(task, o) {
    const name = await o.showFolderDialog({
      mode: 'input',
      title: 'Create New Task List',
      label: 'List name',
      placeholder: 'e.g. Work, Personal, Groceries, Ideas...',
      confirmLabel: 'Create List',
    });
    const clean = typeof name === 'string' ? name.trim() : '';
    if (!clean) return;
    const list = await storage().createTaskList(clean, randomListColor());
    await storage().updateTaskList(task.id, list.id);
    await o.renderTasks();
    o.showToast(movedToast(list.name));
  }

  function openList(task, anchor, o, d) {
    const lists = o.taskLists.filter(Boolean);
    const choices = lists.some((l) => l.id === 'general') ? lists : [GENERAL_LIST].concat(lists);
    togglePicker('QorListPicker', anchor, {
      currentListId: d.listId,
      lists: choices,
      onSelect: async (listId) => {
        const id = present(listId) ? String(listId) : 'general';
        if (id === d.listId) return;
        await storage().updateTaskList(task.id, id);
        await o.renderTasks();
        const list = choices.find((l) => String(l.id) === id);
        o.showToast(movedToast(list && list.name));
      },
      onCreateNew: () => createListFor(task, o),
    }, true);
  }

  // ---- inline editing ----

  function startInlineEdit(card, task, d, o) {
    if (card.classList.contains('is-editing')) return;
    const textEl = card.querySelector('.task-text');
    if (!textEl) return;
    card.classList.add('is-editing');
    card.setAttribute('draggable', 'false');
    const input = el('input', 'task-edit-input', { type: 'text' });
    input.value = d.cleanText || String(task.text || '');
    textEl.textContent = '';
    textEl.appendChild(input);
    let done = false;
    const finish = async (commit) => {
      if (done) return;
      done = true;
      const value = input.value.trim();
      if (commit && value && value !== task.text) {
        await storage().updateTaskText(task.id, value);
        o.showToast('Task updated');
      }
      await o.renderTasks();
    };
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); finish(true); }
      else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(false); }
    });
    input.addEventListener('blur', () => { finish(true); });
    for (const type of ['mousedown', 'click']) input.addEventListener(type, (e) => e.stopPropagation());
    input.focus();
    input.select();
  }

  // ---- clicks ----

  async function toggleTagFilter(pill, o) {
    const tag = (pill.getAttribute('data-tag') || '').toLowerCase();
    if (!tag) return;
    const current = o.currentTaskFilterChoice;
    const clearing = current === 'tag:#' + tag || current === 'tag:' + tag;
    const choice = clearing ? 'all' : 'tag:#' + tag;
    o.currentTaskFilterChoice = choice;
    o.setTaskFilterChoice(choice);
    o.updateTaskFilterMenuUI(choice);
    await o.renderTasks();
    o.showToast(clearing ? 'Tag filter cleared' : 'Filtering by #' + tag);
  }

  async function openSourceNote(chip, d, o) {
    await storage().setActiveNoteId(chip.getAttribute('data-note-id'));
    await o.loadActiveNote();
    o.switchView('notes', true);
    o.showToast('Opened note: "' + d.noteTitle + '"');
  }

  async function removeTask(task, o) {
    await storage().deleteTask(task.id);
    await o.renderTasks();
    o.showToast(task.completed ? 'Completed task moved to History 📜' : 'Task removed');
  }

  async function moveToTop(task, o) {
    if (o.currentTaskSortOrder !== 'manual') {
      o.currentTaskSortOrder = 'manual';
      o.setTaskSortOrder('manual');
      o.updateTaskSortMenuUI('manual');
    }
    await storage().moveTaskToTop(task.id);
    await o.renderTasks();
    o.showToast('Moved to top');
  }

  // The tick is drawn first; the store and the redraw come after that frame.
  async function toggleDone(card, task, o) {
    card.classList.toggle('is-done');
    await o.nextPaint();
    await storage().toggleTask(task.id);
    await o.renderTasks();
  }

  // First match wins, in this order.
  const CLICK_RULES = [
    ['.task-check-circle', (c, t, d, o) => toggleDone(c, t, o)],
    ['[data-action="top"]', (c, t, d, o) => moveToTop(t, o)],
    ['[data-action="edit"]', (c, t, d, o) => startInlineEdit(c, t, d, o)],
    ['[data-action="delete"]', (c, t, d, o) => removeTask(t, o)],
    ['[data-action="priority"]', (c, t, d, o, target) => openPriority(t, target, o)],
    ['[data-action="due"]', (c, t, d, o, target) => openCalendar(t, target, o)],
    ['[data-action="list"]', (c, t, d, o, target) => openList(t, target, o, d)],
    ['[data-action="link"]', (c, t, d, o, target) => openLink(t, target, o)],
    ['.md-tag-pill', (c, t, d, o, target) => toggleTagFilter(target, o)],
    ['[data-action="note"]', (c, t, d, o, target) => openSourceNote(target, d, o)],
  ];

  function onCardClick(event, card, task, d, o) {
    const start = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
    if (!start) return;
    for (const [selector, run] of CLICK_RULES) {
      const target = start.closest(selector);
      if (!target || !card.contains(target)) continue;
      event.stopPropagation();
      event.preventDefault();
      Promise.resolve(run(card, task, d, o, target)).catch((err) => console.error('Task card action failed:', err));
      return;
    }
  }

  function createCardElement(task, givenOptions) {
    const o = normalizeOptions(givenOptions);
    const d = deriveCard(task, o);
    const card = el('div', 'task-card', { draggable: 'true' });
    card.setAttribute('data-task-id', String(task.id));
    if (task.completed) card.classList.add('is-done');
    else setCardStatus(card, d.dueInfo);

    const handle = el('div', 'task-drag-handle');
    handle.title = 'Drag to reorder';
    const check = el('div', 'task-check-circle', { 'data-action': 'check' });
    check.title = 'Mark done';
    const content = el('div', 'task-content-block');
    const text = el('div', 'task-text');
    fillText(text, d.cleanText);
    content.appendChild(text);
    const meta = buildMetaRow(task, d);
    if (meta) content.appendChild(meta);

    card.appendChild(handle);
    card.appendChild(check);
    card.appendChild(content);
    card.appendChild(buildActions(task, d));
    card.addEventListener('click', (e) => onCardClick(e, card, task, d, o));
    signatures.set(card, signatureOf(task, o, d));
    return card;
  }

  let historyDateFormat = null;

  function formatCompletedAt(time) {
    if (!historyDateFormat) {
      historyDateFormat = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
    }
    return historyDateFormat.format(new Date(time));
  }

  function historyButton(className, label, title, id) {
    const b = el('button', className, { type: 'button', 'data-id': String(id) });
    b.title = title;
    b.textContent = label;
    return b;
  }

  // A card of the completed-tasks history: the text with its tag pills, the
  // priority, due and link chips of a task card (due status as of now), the
  // completion time, and Restore and Delete Forever.
  function createHistoryCardElement(entry, givenOptions) {
    const o = normalizeOptions(givenOptions);
    const d = deriveCard(entry, o);
    const card = el('div', 'task-history-card-item');
    card.setAttribute('data-id', String(entry.id));
    const title = el('div', 'task-history-title');
    appendText(title, '✓', 'task-history-check-icon');
    const text = el('span', 'task-history-text');
    fillText(text, d.cleanText);
    title.appendChild(text);
    card.appendChild(title);
    const meta = el('div', 'task-history-meta');
    const chips = buildMetaRow(entry, d, true);
    if (chips) while (chips.firstChild) meta.appendChild(chips.firstChild);
    const done = typeof entry.archivedAt === 'number' ? entry.archivedAt
      : typeof entry.completedAt === 'number' ? entry.completedAt : Date.now();
    appendText(meta, 'Completed: ' + formatCompletedAt(done), 'task-history-date');
    card.appendChild(meta);
    const actions = el('div', 'task-history-actions');
    actions.appendChild(historyButton('btn-history-restore', 'Restore', 'Restore task back to To-Do list', entry.id));
    actions.appendChild(historyButton('btn-history-delete', 'Delete Forever', 'Permanently delete forever', entry.id));
    card.appendChild(actions);
    return card;
  }

  window.QorTaskCardRenderer = {
    LIST_COLORS,
    safeListColor,
    createHistoryCardElement,
    createCardElement,
    isCardCurrent,
    fillDueBadge,
    setCardStatus,
    togglePicker,
    closePickers,
    randomListColor,
  };
})();
