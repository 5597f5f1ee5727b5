// Tasks view: the task list and its drawing, filters, sort and menus, the
// tasks drawer with the task lists, the completed tasks' history, the
// footer's actions, the task input, the status tabs, manual order and the
// due status ticker.
(function () {
  'use strict';

  const page = window.QorPage;
  const { VIEW_CONTEXT, has, callModule, callModuleReported, byId, sameId, state, els, showToast, saveSettings,
    showFolderDialog, listOrEmpty, nextPaint } = page;

  // =====================================================================
  // Tasks view
  // =====================================================================

  const TASK_INPUT_PLACEHOLDER = 'Add a new task... (Press Enter)';
  const TITLE_SET_PRIORITY = 'Set Priority (High, Med, Low)';
  const TITLE_SET_DUE = 'Choose Due Date & Time (Mini Calendar)';
  const TITLE_INSERT_LINK = 'Insert Link';
  const QUICK_PRIORITY_CLASSES = ['is-high', 'is-medium', 'is-med', 'is-low', 'active'];
  const DUE_TICK_MS = 15000;
  const NOTE_SCOPE_PREFIX = 'note:';
  const EMPTY_SCOPE_TEXTS = {
    today: 'No tasks due today',
    upcoming: 'No upcoming tasks',
    priority: 'No tasks with priority',
    'from-notes': 'No tasks synced from notes',
  };
  // Pressing on these must not start a drag of the card.
  const TASK_INTERACTIVE = '.task-check-circle, .task-edit-btn, .task-delete-btn, .task-list-btn, .task-priority-btn, '
    + '.task-due-btn, .task-link-btn, .task-top-btn, .task-due-badge, .task-priority-badge, .task-edit-input, '
    + '.md-tag-pill, a';

  const tasksView = {
    drawSeq: 0,
    refreshing: false,
    dragId: null,
    pressBlocked: false,
    pressedCard: null,
    tickTimer: null,
    rows: null,
    cardOptions: null,
    drawn: false,
  };

  function lookUpTaskElements() {
    Object.assign(els, {
      taskAddForm: byId('task-add-form'),
      taskInput: byId('task-input'),
      btnTaskPriority: byId('btn-task-priority'),
      btnTaskDueDate: byId('btn-task-due-date'),
      btnTaskClipTab: byId('btn-task-clip-tab'),
      tasksProgressCount: byId('tasks-progress-count'),
      tasksProgressBar: byId('tasks-progress-bar'),
      btnFilterTasks: byId('btn-filter-tasks'),
      tasksFilterMenu: byId('tasks-filter-dropdown-menu'),
      tasksFilterTagsSection: byId('tasks-filter-tags-section'),
      tasksFilterTagsList: byId('tasks-filter-tags-list'),
      btnSortTasks: byId('btn-sort-tasks'),
      tasksSortMenu: byId('tasks-sort-dropdown-menu'),
      tasksList: byId('tasks-list'),
      tasksRemainingCount: byId('tasks-remaining-count'),
    });
  }

  function ownValue(record, key) {
    return record && Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
  }

  // ---- due answers, remembered within the minute ----

  const dueInfoOf = has('QorTasksController', 'rememberDueAnswers') ? window.QorTasksController.rememberDueAnswers() : null;

  function parseDueDateMemo(text, dueDate, dueTime) {
    const cleanText = typeof text === 'string' ? text : '';
    if (!has('QorMarkdown', 'parseDueDate')) return { cleanText, dueInfo: null };
    if (dueInfoOf) return { cleanText, dueInfo: dueInfoOf(window.QorMarkdown, cleanText, dueDate, dueTime) };
    const found = window.QorMarkdown.parseDueDate(cleanText, dueDate, dueTime);
    return { cleanText, dueInfo: (found && found.dueInfo) || null };
  }

  // QorMarkdown with the remembering due parser in its place.
  function taskMarkdown() {
    const md = window.QorMarkdown;
    return md ? Object.assign(Object.create(md), { parseDueDate: parseDueDateMemo }) : null;
  }

  // ---- filtering, sorting and progress ----

  function filterTaskList(tasks, options, md) {
    if (!has('QorTasksController', 'filterTasks')) return tasks;
    return window.QorTasksController.filterTasks(tasks, options, md);
  }

  function sortTaskList(tasks, md) {
    if (!has('QorTasksController', 'sortTasks')) return tasks;
    return window.QorTasksController.sortTasks(tasks, state.currentTaskSortOrder, md);
  }

  function drawTaskProgress(scoped) {
    if (!has('QorTasksController', 'calculateProgress')) return;
    const p = window.QorTasksController.calculateProgress(scoped);
    if (els.tasksProgressCount) showText(els.tasksProgressCount, p.formattedProgress);
    if (els.tasksProgressBar && els.tasksProgressBar.style.width !== p.percent + '%') els.tasksProgressBar.style.width = p.percent + '%';
    if (els.tasksRemainingCount) showText(els.tasksRemainingCount, p.formattedRemaining);
  }

  // ---- menus ----

  // The task menus mark their chosen entry as the notes list's menus do.
  function markMenuEntries(menu, attr, key) {
    callModule('QorNotesController', 'markOptions', menu, attr, key);
  }

  // A legacy key stored by older versions marks the entry that replaced it.
  function filterChoiceKey(choice) {
    if (has('QorTasksController', 'canonicalFilterChoice')) return window.QorTasksController.canonicalFilterChoice(choice);
    return choice || 'all';
  }

  function updateTaskFilterMenuUI(choice) {
    const key = filterChoiceKey(choice);
    markMenuEntries(els.tasksFilterMenu, 'data-task-filter-choice', key);
    if (!els.btnFilterTasks) return;
    els.btnFilterTasks.classList.toggle('is-filtered', key !== 'all');
    els.btnFilterTasks.title = key !== 'all' ? 'Filter: ' + key : 'Filter Tasks';
  }

  function updateTaskSortMenuUI(order) {
    const key = order || 'manual';
    markMenuEntries(els.tasksSortMenu, 'data-task-sort', key);
    if (!els.btnSortTasks) return;
    els.btnSortTasks.classList.toggle('is-sorted', key !== 'manual');
    els.btnSortTasks.title = 'Sort Tasks (' + key + ')';
  }

  // One-field records through the settings queue: the last of a quick series wins.
  function setTaskFilterChoice(choice) {
    state.currentTaskFilterChoice = choice || 'all';
    updateTaskFilterMenuUI(state.currentTaskFilterChoice);
    return saveSettings({ taskFilterChoice: state.currentTaskFilterChoice });
  }

  function setTaskSortOrder(order) {
    state.currentTaskSortOrder = order || 'manual';
    updateTaskSortMenuUI(state.currentTaskSortOrder);
    return saveSettings({ taskSortOrder: state.currentTaskSortOrder });
  }

  function populateTaskFilterTags(tasks) {
    const section = els.tasksFilterTagsSection;
    const list = els.tasksFilterTagsList;
    if (!list) return;
    const tags = has('QorTasksController', 'extractTags') ? window.QorTasksController.extractTags(tasks) : [];
    if (section) section.classList.toggle('hidden', tags.length === 0);
    // The same tags keep their entries; only the mark may move.
    const shown = Array.from(list.children, (entry) => entry.getAttribute('data-task-filter-choice'));
    if (shown.join('\n') !== tags.map((tag) => 'tag:' + tag).join('\n')) fillTagEntries(list, tags);
    markMenuEntries(list, 'data-task-filter-choice', state.currentTaskFilterChoice);
  }

  function fillTagEntries(list, tags) {
    list.textContent = '';
    for (const tag of tags) {
      const key = 'tag:' + tag;
      const entry = document.createElement('button');
      entry.type = 'button';
      entry.className = 'sort-option-btn';
      entry.setAttribute('role', 'menuitemradio');
      entry.setAttribute('data-task-filter-choice', key);
      const check = document.createElement('span');
      check.className = 'sort-check';
      const label = document.createElement('span');
      label.textContent = tag;
      entry.appendChild(check);
      entry.appendChild(label);
      list.appendChild(entry);
    }
  }

  function setMenuShown(menu, button, shown) {
    if (menu) menu.classList.toggle('hidden', !shown);
    if (button) {
      button.classList.toggle('active', shown);
      button.setAttribute('aria-expanded', shown ? 'true' : 'false');
    }
  }

  function isMenuShown(menu) {
    return !!menu && !menu.classList.contains('hidden');
  }

  function toggleTaskMenu(menu, button, other, otherButton) {
    setMenuShown(other, otherButton, false);
    setMenuShown(menu, button, !isMenuShown(menu));
  }

  function entryLabel(entry) {
    const spans = entry.querySelectorAll('span:not(.sort-check):not(.ui-icon)');
    return spans.length ? spans[spans.length - 1].textContent : entry.textContent.trim();
  }

  function onTaskFilterMenuClick(event) {
    const entry = event.target.closest && event.target.closest('[data-task-filter-choice]');
    if (!entry) return;
    const key = entry.getAttribute('data-task-filter-choice');
    setMenuShown(els.tasksFilterMenu, els.btnFilterTasks, false);
    setTaskFilterChoice(key);
    renderTasks();
    showToast((key.startsWith('tag:') ? 'Filtered: ' : 'Filter: ') + entryLabel(entry));
  }

  function onTaskSortMenuClick(event) {
    const entry = event.target.closest && event.target.closest('[data-task-sort]');
    if (!entry) return;
    setMenuShown(els.tasksSortMenu, els.btnSortTasks, false);
    setTaskSortOrder(entry.getAttribute('data-task-sort'));
    renderTasks();
    showToast('Sorted: ' + entryLabel(entry));
  }

  function onOutsideTaskMenuClick(event) {
    const t = event.target;
    const outside = (menu, button) => isMenuShown(menu) && !menu.contains(t) && !(button && button.contains(t));
    if (outside(els.tasksFilterMenu, els.btnFilterTasks)) setMenuShown(els.tasksFilterMenu, els.btnFilterTasks, false);
    if (outside(els.tasksSortMenu, els.btnSortTasks)) setMenuShown(els.tasksSortMenu, els.btnSortTasks, false);
  }

  // ---- tasks drawer ----

  const DRAWER_BESIDE_MIN_WIDTH = 520;
  const SMART_SCOPE_COUNT_IDS = { all: 'count-scope-all', today: 'count-scope-today', upcoming: 'count-scope-upcoming', priority: 'count-scope-priority' };
  const UNTITLED_NOTE = 'Untitled Note';

  function isTasksSidebarOpen() {
    return !!els.tasksSidebar && els.tasksSidebar.classList.contains('open');
  }

  function markTasksSidebarToggle(open) {
    if (!els.btnToggleTasksSidebar) return;
    els.btnToggleTasksSidebar.classList.toggle('active', open);
    els.btnToggleTasksSidebar.setAttribute('aria-expanded', open ? 'true' : 'false');
  }

  function openTasksSidebar() {
    if (!els.tasksSidebar) return Promise.resolve();
    els.tasksSidebar.classList.add('open');
    if (els.tasksSidebarBackdrop) els.tasksSidebarBackdrop.classList.remove('hidden');
    markTasksSidebarToggle(true);
    return renderTasksSidebar();
  }

  // Unforced, it stays open while the window is wide enough to show it beside the list.
  function closeTasksSidebar(force = false) {
    if (!els.tasksSidebar) return;
    if (!force && window.innerWidth >= DRAWER_BESIDE_MIN_WIDTH) return;
    els.tasksSidebar.classList.remove('open');
    if (els.tasksSidebarBackdrop) els.tasksSidebarBackdrop.classList.add('hidden');
    markTasksSidebarToggle(false);
  }

  function chooseTaskScope(scope) {
    state.currentTaskScope = scope || 'all';
    saveSettings({ taskScope: state.currentTaskScope });
    closeTasksSidebar(false);
    return renderTasks();
  }

  // An icon of the style sheet's set (a mask in the text colour).
  function uiIcon(shape) {
    const icon = document.createElement('span');
    icon.className = 'ui-icon ' + shape;
    icon.setAttribute('aria-hidden', 'true');
    return icon;
  }

  function scopeButton(scope, label, count, className, withNotesIcon) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.setAttribute('data-task-scope', scope);
    if (withNotesIcon) {
      const box = document.createElement('span');
      box.className = 'tasks-nav-icon is-notes';
      box.appendChild(uiIcon('ui-icon-note'));
      b.appendChild(box);
    }
    const name = document.createElement('span');
    name.className = 'tasks-scope-label';
    name.textContent = label;
    const n = document.createElement('span');
    n.className = 'tasks-nav-count';
    n.textContent = String(count);
    b.appendChild(name);
    b.appendChild(n);
    return b;
  }

  function listActionButton(className, title, shape) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'tasks-list-action-btn ' + className;
    b.title = title;
    b.setAttribute('aria-label', title);
    b.appendChild(uiIcon(shape));
    return b;
  }

  function listEntry(list, count) {
    const entry = document.createElement('div');
    entry.className = 'tasks-custom-list-item';
    entry.setAttribute('role', 'button');
    entry.tabIndex = 0;
    entry.setAttribute('data-list-id', String(list.id));
    entry.classList.toggle('active', String(list.id) === state.currentTaskScope);
    const dot = document.createElement('span');
    dot.className = 'tasks-list-color-dot';
    dot.style.backgroundColor = has('QorTaskCardRenderer', 'safeListColor')
      ? window.QorTaskCardRenderer.safeListColor(list.color) : '#6366f1';
    const name = document.createElement('span');
    name.className = 'tasks-list-name';
    name.textContent = String(list.name || '');
    const n = document.createElement('span');
    n.className = 'tasks-nav-count';
    n.textContent = String(count || 0);
    entry.appendChild(dot);
    entry.appendChild(name);
    entry.appendChild(n);
    if (String(list.id) !== 'general') {
      const actions = document.createElement('span');
      actions.className = 'tasks-list-actions';
      actions.appendChild(listActionButton('tasks-list-rename-btn', 'Rename list', 'ui-icon-pencil'));
      actions.appendChild(listActionButton('tasks-list-delete-btn danger', 'Delete list (tasks move to General)', 'ui-icon-trash'));
      entry.appendChild(actions);
    }
    return entry;
  }

  function noteEntryTitle(entry, notesMap) {
    return ownValue(notesMap, entry.key) || entry.storedTitle || UNTITLED_NOTE;
  }

  function sortedNoteEntries(entries, notesMap) {
    const md = window.QorMarkdown;
    const compare = (a, b) => (md ? md.compareTitles(a, b, { numeric: true }) : (a < b ? -1 : (a > b ? 1 : 0)));
    return entries.map((e) => Object.assign({ title: noteEntryTitle(e, notesMap) }, e))
      .sort((a, b) => compare(a.title, b.title));
  }

  function drawTasksSidebar(tasks, lists, notesMap) {
    if (!els.tasksSidebar || !has('QorTasksController', 'countTaskScopes')) return;
    const found = window.QorTasksController.countTaskScopes(tasks, taskMarkdown());
    for (const [scope, id] of Object.entries(SMART_SCOPE_COUNT_IDS)) {
      const el = byId(id);
      if (el) showText(el, String(found.counts[scope]));
    }
    if (els.countScopeFromNotesTotal) showText(els.countScopeFromNotesTotal, String(found.counts['from-notes']));

    const noteKeys = new Map(found.notes.map((e) => [e.key, e]));
    // A scope that names nothing here falls back to "all" for this session
    // (the stored choice is left alone).
    let name = window.QorTasksController.scopeName(state.currentTaskScope || 'all', lists, notesMap, noteKeys);
    if (name === null) {
      state.currentTaskScope = 'all';
      name = window.QorTasksController.scopeName('all');
    }

    if (els.tasksCustomLists) {
      const entries = [];
      for (const list of lists) if (list) entries.push(listEntry(list, found.lists.get(String(list.id))));
      showEntries(els.tasksCustomLists, entries);
    }
    if (els.tasksFromNotesList) {
      const nodes = [scopeButton('from-notes', 'All from Notes', found.counts['from-notes'], 'tasks-from-notes-item', true)];
      const entries = sortedNoteEntries(found.notes, notesMap);
      for (const entry of entries) {
        const b = scopeButton(NOTE_SCOPE_PREFIX + entry.key, entry.title, entry.count, 'tasks-from-notes-item tasks-note-entry');
        b.title = entry.title;
        nodes.push(b);
      }
      if (!entries.length) {
        const hint = document.createElement('div');
        hint.className = 'tasks-sidebar-empty-hint';
        hint.textContent = 'No notes with tasks yet';
        nodes.push(hint);
      }
      showEntries(els.tasksFromNotesList, nodes);
    }
    for (const el of els.tasksSidebar.querySelectorAll('[data-task-scope]')) markScope(el);
    if (els.tasksActiveScopeBadge) {
      showText(els.tasksActiveScopeBadge, name);
      const title = 'Active List / View: ' + name + ' (Click to open sidebar)';
      if (els.tasksActiveScopeBadge.title !== title) els.tasksActiveScopeBadge.title = title;
    }
  }

  function markScope(el) {
    el.classList.toggle('active', el.getAttribute('data-task-scope') === state.currentTaskScope);
  }

  // The drawer is drawn again on every redraw of the view; what comes out
  // the same stays, so such a redraw costs the engine no new layout.
  function showText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function showEntries(box, nodes) {
    for (const node of nodes) {
      if (node.matches('[data-task-scope]')) markScope(node);
      for (const el of node.querySelectorAll('[data-task-scope]')) markScope(el);
    }
    const kept = box.children;
    if (kept.length === nodes.length && nodes.every((node, i) => node.outerHTML === kept[i].outerHTML)) return;
    box.replaceChildren(...nodes);
  }

  async function renderTasksSidebar(givenTasks, givenLists) {
    const S = window.QorStorage;
    if (!S) return;
    const [tasks, lists, notesMap] = await Promise.all([
      givenTasks || (has('QorStorage', 'getTasks') ? S.getTasks() : []),
      givenLists || (has('QorStorage', 'getTaskLists') ? S.getTaskLists() : []),
      has('QorStorage', 'getNoteTitlesMap') ? S.getNoteTitlesMap() : {},
    ]);
    drawTasksSidebar(listOrEmpty(tasks), listOrEmpty(lists), notesMap || {});
  }

  // List names are asked with the folder dialog.
  async function createTaskListFromDrawer() {
    const name = await showFolderDialog({
      type: 'input', title: 'Create New Task List', label: 'List name',
      placeholder: 'e.g. Work, Personal, Groceries, Ideas...', confirmLabel: 'Create List',
    });
    const clean = typeof name === 'string' ? name.trim() : '';
    if (!clean || !has('QorStorage', 'createTaskList')) return;
    const color = has('QorTaskCardRenderer', 'randomListColor') ? window.QorTaskCardRenderer.randomListColor() : undefined;
    const list = await window.QorStorage.createTaskList(clean, color);
    if (!list) return;
    state.currentTaskScope = String(list.id);
    saveSettings({ taskScope: state.currentTaskScope });
    showToast('List "' + clean + '" created');
    closeTasksSidebar(false);
    await renderTasks();
  }

  async function renameTaskListFromDrawer(list) {
    const name = await showFolderDialog({
      type: 'input', title: 'Rename Task List', label: 'New list name',
      defaultValue: String(list.name || ''), confirmLabel: 'Rename',
    });
    const clean = typeof name === 'string' ? name.trim() : '';
    if (!clean || clean === list.name || !has('QorStorage', 'renameTaskList')) return;
    const renamed = await window.QorStorage.renameTaskList(list.id, clean);
    if (!renamed) return;
    showToast('List renamed to "' + clean + '"');
    await renderTasks();
  }

  // Asked in the folder dialog's confirm form, else in the confirm dialog.
  function confirmWith(options) {
    if (has('QorNotesController', 'showFolderDialog')) return showFolderDialog(options);
    if (!has('QorModalsController', 'openConfirmModal')) return Promise.resolve(null);
    return new Promise((resolve) => {
      window.QorModalsController.openConfirmModal({
        title: options.title, text: options.description, confirmText: options.confirmLabel,
        isDanger: !!options.isDanger, onConfirm: () => resolve(true), onCancel: () => resolve(null),
      });
    });
  }

  async function deleteTaskListFromDrawer(list) {
    const name = String(list.name || '');
    const yes = await confirmWith({
      type: 'confirm', title: 'Delete List "' + name + '"?',
      description: 'Tasks in this list will be safely moved to "General". No tasks will be deleted.',
      confirmLabel: 'Delete List', isDanger: true,
    });
    if (yes !== true || !has('QorStorage', 'deleteTaskList')) return;
    const done = await window.QorStorage.deleteTaskList(list.id);
    if (!done) return;
    if (state.currentTaskScope === String(list.id)) {
      state.currentTaskScope = 'general';
      saveSettings({ taskScope: 'general' });
    }
    showToast('List "' + name + '" deleted');
    await renderTasks();
  }

  async function listOfEntry(entry) {
    const lists = listOrEmpty(await callModuleReported('QorStorage', 'getTaskLists'));
    return lists.find((l) => l && String(l.id) === entry.getAttribute('data-list-id')) || null;
  }

  function onTasksSidebarClick(event) {
    const t = event.target;
    const entry = t.closest && t.closest('.tasks-custom-list-item');
    let run;
    if (entry) {
      const rename = t.closest('.tasks-list-rename-btn');
      const remove = t.closest('.tasks-list-delete-btn');
      if (rename || remove) {
        run = listOfEntry(entry).then((list) => list && (rename ? renameTaskListFromDrawer(list) : deleteTaskListFromDrawer(list)));
      } else {
        run = chooseTaskScope(entry.getAttribute('data-list-id'));
      }
    } else if (t.closest && t.closest('#btn-create-task-list')) {
      run = createTaskListFromDrawer();
    } else {
      const scoped = t.closest && t.closest('[data-task-scope]');
      if (scoped) run = chooseTaskScope(scoped.getAttribute('data-task-scope'));
    }
    if (run) Promise.resolve(run).catch((err) => console.error('Task list action failed:', err));
  }

  function onTasksSidebarKeydown(event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const entry = event.target.classList && event.target.classList.contains('tasks-custom-list-item') ? event.target : null;
    if (!entry) return;
    event.preventDefault();
    chooseTaskScope(entry.getAttribute('data-list-id')).catch((err) => console.error('Choosing the list failed:', err));
  }

  // ---- completed tasks history ----

  async function renderTasksHistoryModal() {
    if (!els.modalTasksHistory || !has('QorStorage', 'getTasksHistory')) return;
    const history = listOrEmpty(await window.QorStorage.getTasksHistory()).filter((e) => e && typeof e === 'object');
    const [lists, notesMap] = await Promise.all([
      callModuleReported('QorStorage', 'getTaskLists'),
      callModuleReported('QorStorage', 'getNoteTitlesMap'),
    ]);
    if (els.tasksHistorySubtitle) {
      els.tasksHistorySubtitle.textContent = history.length + ' completed task' + (history.length === 1 ? '' : 's');
    }
    const list = els.tasksHistoryList;
    if (list) list.textContent = '';
    if (els.tasksHistoryEmpty) els.tasksHistoryEmpty.classList.toggle('hidden', history.length > 0);
    if (els.btnClearTasksHistoryAll) els.btnClearTasksHistoryAll.disabled = history.length === 0;
    if (!history.length || !list || !has('QorTaskCardRenderer', 'createHistoryCardElement')) return;
    const options = taskCardOptions(listOrEmpty(lists), notesMap || {});
    const fragment = document.createDocumentFragment();
    for (const entry of history) fragment.appendChild(window.QorTaskCardRenderer.createHistoryCardElement(entry, options));
    list.appendChild(fragment);
  }

  async function openTasksHistoryModal() {
    if (!els.modalTasksHistory) return;
    await renderTasksHistoryModal();
    callModule('QorDialogs', 'open', els.modalTasksHistory, { dismiss: closeTasksHistoryModal });
  }

  function closeTasksHistoryModal() {
    callModule('QorDialogs', 'close', els.modalTasksHistory);
  }

  // A restore answers the task, a delete the history left: either tells
  // whether the entry was found; the toast says what happened.
  async function onTasksHistoryClick(event) {
    const b = event.target.closest && event.target.closest('.btn-history-restore, .btn-history-delete');
    if (!b || b.disabled) return;
    b.disabled = true;
    const id = b.getAttribute('data-id');
    const restoring = b.classList.contains('btn-history-restore');
    let done;
    try {
      if (restoring) {
        done = Boolean(await window.QorStorage.restoreTaskFromHistory(id));
      } else {
        const remaining = await window.QorStorage.deleteTaskFromHistory(id);
        done = Array.isArray(remaining) && !remaining.some((e) => e && sameId(e.id, id));
      }
    } catch (err) {
      b.disabled = false;
      console.error('Tasks history action failed:', err);
      showToast((restoring ? 'The task could not be restored: ' : 'The task could not be deleted: ') + ((err && err.message) || 'Unknown error'));
      return;
    }
    await renderTasksHistoryModal();
    if (restoring) await renderTasks();
    if (!done) {
      showToast(restoring ? 'The task could not be restored: it is no longer in the history'
        : 'The task could not be deleted: it is still in the history');
    } else {
      showToast(restoring ? 'Task restored to To-Do list' : 'Task permanently deleted');
    }
  }

  async function clearTasksHistory() {
    const history = listOrEmpty(await callModuleReported('QorStorage', 'getTasksHistory'));
    if (!history.length || !has('QorModalsController', 'openConfirmModal')) return;
    window.QorModalsController.openConfirmModal({
      title: 'Clear Tasks History',
      text: 'Are you sure you want to permanently delete all completed tasks history?',
      subtext: 'This action cannot be undone.',
      confirmText: 'Clear All',
      isDanger: true,
      onConfirm: async () => {
        await window.QorStorage.clearAllTasksHistory();
        await renderTasksHistoryModal();
        showToast('All tasks history deleted');
      },
    });
  }

  // ---- footer: clear completed, tasks to a note, checklists from the note ----

  async function clearCompletedTasks() {
    if (!has('QorStorage', 'clearCompletedTasks')) return;
    await window.QorStorage.clearCompletedTasks();
    await renderTasks();
    showToast('Completed tasks moved to History 📜');
  }

  async function saveTasksAsNote() {
    if (!has('QorTasksController', 'convertTasksToMarkdownNote') || !has('QorStorage', 'getTasks')) return;
    await page.flushPendingEdits?.();
    const tasks = listOrEmpty(await window.QorStorage.getTasks());
    const date = new Date().toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
    await window.QorTasksController.convertTasksToMarkdownNote(tasks, {
      title: 'Tasks - ' + date, folderId: 'general', markdown: window.QorMarkdown,
    }, window.QorStorage, {
      showToast,
      onNoteCreated: async (note) => {
        await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
        page.switchView?.('notes', true);
        await page.loadActiveNote?.(note);
      },
    });
  }

  // ---- the drawer's wiring ----

  function reportTaskAction(what) {
    return (event) => {
      Promise.resolve(what(event)).catch((err) => console.error('Tasks action failed:', err));
    };
  }

  function setupTasksDrawer() {
    Object.assign(els, {
      tasksSidebar: byId('tasks-sidebar'),
      tasksSidebarBackdrop: byId('tasks-sidebar-backdrop'),
      btnToggleTasksSidebar: byId('btn-toggle-tasks-sidebar'),
      btnCloseTasksSidebar: byId('btn-close-tasks-sidebar'),
      tasksActiveScopeBadge: byId('tasks-active-scope-badge'),
      tasksCustomLists: byId('tasks-custom-lists'),
      tasksFromNotesList: byId('tasks-from-notes-list'),
      countScopeFromNotesTotal: byId('count-scope-from-notes-total'),
      modalTasksHistory: byId('modal-tasks-history'),
      tasksHistorySubtitle: byId('tasks-history-modal-subtitle'),
      tasksHistoryList: byId('tasks-history-list'),
      tasksHistoryEmpty: byId('tasks-history-empty-state'),
      btnClearTasksHistoryAll: byId('btn-clear-tasks-history-all'),
    });
    const on = (el, type, fn) => { if (el) el.addEventListener(type, fn); };
    on(els.btnToggleTasksSidebar, 'click', reportTaskAction(() => (isTasksSidebarOpen() ? closeTasksSidebar(true) : openTasksSidebar())));
    on(els.btnCloseTasksSidebar, 'click', () => closeTasksSidebar(true));
    on(els.tasksSidebarBackdrop, 'click', () => closeTasksSidebar(false));
    on(els.tasksActiveScopeBadge, 'click', reportTaskAction(openTasksSidebar));
    on(els.tasksSidebar, 'click', onTasksSidebarClick);
    on(els.tasksSidebar, 'keydown', onTasksSidebarKeydown);
    on(byId('btn-tasks-history'), 'click', reportTaskAction(openTasksHistoryModal));
    on(byId('btn-close-tasks-history'), 'click', closeTasksHistoryModal);
    on(els.tasksHistoryList, 'click', reportTaskAction(onTasksHistoryClick));
    on(els.btnClearTasksHistoryAll, 'click', reportTaskAction(clearTasksHistory));
    on(byId('btn-clear-completed'), 'click', reportTaskAction(clearCompletedTasks));
    on(byId('btn-tasks-to-note'), 'click', reportTaskAction(saveTasksAsNote));
    on(byId('btn-sync-note-tasks'), 'click', reportTaskAction(() => callModule('QorEditorUIController', 'syncCurrentNoteChecklists')));
  }

  // ---- drawing the list ----

  function emptyTasksText(notesMap) {
    const scope = state.currentTaskScope || 'all';
    if (state.currentTaskFilterChoice !== 'all') return 'No tasks matching current filter';
    if (ownValue(EMPTY_SCOPE_TEXTS, scope)) return EMPTY_SCOPE_TEXTS[scope];
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) {
      const title = ownValue(notesMap, scope.slice(NOTE_SCOPE_PREFIX.length));
      return 'No tasks from "' + (title || 'this note') + '"';
    }
    if (scope !== 'all') return 'No tasks in this list';
    return state.activeTaskFilter === 'all' ? 'No tasks' : 'No ' + state.activeTaskFilter + ' tasks';
  }

  function emptyTasksView(notesMap) {
    const view = document.createElement('div');
    view.className = 'empty-notes-view';
    const icon = document.createElement('div');
    icon.className = 'empty-notes-icon task-empty-icon';
    view.appendChild(icon);
    const p = document.createElement('p');
    p.textContent = emptyTasksText(notesMap);
    view.appendChild(p);
    return view;
  }

  function taskCardOptions(lists, notesMap) {
    return {
      taskLists: lists,
      taskListsMap: new Map(lists.filter(Boolean).map((l) => [String(l.id), l])),
      notesMap: new Map(Object.entries(notesMap || {})),
      renderTasks, showToast, loadActiveNote: page.loadActiveNote, switchView: page.switchView, updateTaskSortMenuUI,
      updateTaskFilterMenuUI,
      showFolderDialog: has('QorNotesController', 'showFolderDialog') ? showFolderDialog : undefined,
      setTaskFilterChoice, setTaskSortOrder, nextPaint,
      parseDueDate: parseDueDateMemo,
      currentTaskFilterChoice: state.currentTaskFilterChoice,
      currentTaskSortOrder: state.currentTaskSortOrder,
    };
  }

  function drawTasksView(tasks, lists, notesMap) {
    tasksView.drawn = true;
    try {
      drawTasksSidebar(tasks, lists, notesMap);
    } catch (err) {
      console.error('renderTasksSidebar error:', err);
    }
    const scope = state.currentTaskScope || 'all';
    const md = taskMarkdown();
    drawTaskProgress(filterTaskList(tasks, { status: 'all', choice: 'all', scope }, md));
    populateTaskFilterTags(tasks);
    const shown = sortTaskList(filterTaskList(tasks, {
      status: state.activeTaskFilter, choice: state.currentTaskFilterChoice, scope,
    }, md), md);
    const list = els.tasksList;
    if (shown.length === 0 || !has('QorTaskCardRenderer', 'createCardElement')) {
      if (tasksView.rows) tasksView.rows.clear();
      else list.textContent = '';
      if (shown.length === 0) list.appendChild(emptyTasksView(notesMap));
      return;
    }
    const options = taskCardOptions(lists, notesMap);
    tasksView.cardOptions = options;
    if (!has('QorWindowedList', 'create')) {
      list.textContent = '';
      for (const task of shown) list.appendChild(window.QorTaskCardRenderer.createCardElement(task, options));
      return;
    }
    if (!tasksView.rows) tasksView.rows = taskRows(list);
    tasksView.rows.setItems(shown);
  }

  // Only the cards in view (and a margin) are built: thousands of cards
  // took seconds to lay out in WebKitGTK on every redraw. A card that would
  // be built the same stays: a tick rebuilds one card, not all in view.
  function taskRows(list) {
    const R = window.QorTaskCardRenderer;
    return window.QorWindowedList.create(list, {
      key: (task) => task.id,
      estimate: 62,
      renderRow: (task) => R.createCardElement(task, tasksView.cardOptions),
      keep: (card) => card.classList.contains('is-editing') || card.classList.contains('dragging'),
      same: typeof R.isCardCurrent === 'function' ? (task, card) => R.isCardCurrent(card, task, tasksView.cardOptions) : null,
    });
  }

  // The view is first drawn, hidden, once the start is done: laid out but
  // unseen, so the first switch to it finds its cards built and placed and
  // only shows them. The engine lays the view out in a frame of its own,
  // then the cards are drawn into it.
  const FIRST_DRAW_DELAY_MS = 400;

  function drawHiddenViewSoon() {
    document.addEventListener('workspace-started', () => {
      setTimeout(() => {
        if (tasksView.drawn) return;
        els.viewTasks?.classList.add('is-rendered');
        requestAnimationFrame(() => setTimeout(() => {
          if (!tasksView.drawn) renderTasks().catch((err) => console.error('Drawing the to-do view failed:', err));
        }, 0));
      }, FIRST_DRAW_DELAY_MS);
    }, { once: true });
  }

  // On a switch to the view: its first frame shows the cards drawn before
  // (hidden, after the start, or on the last visit), and the redraw from
  // the store follows that frame, so the switch waits for neither.
  function renderShownTasks() {
    if (!tasksView.drawn) return renderTasks();
    return new Promise((resolve, reject) => {
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => renderTasks().then(resolve, reject), 0)));
    });
  }

  // Redraws the view from storage. A redraw that started earlier never
  // draws over a later one: its reads may hold older tasks.
  async function renderTasks() {
    if (!els.tasksList || !has('QorStorage', 'getTasks')) return;
    const seq = ++tasksView.drawSeq;
    const S = window.QorStorage;
    const [tasks, lists, notesMap] = await Promise.all([
      S.getTasks(),
      has('QorStorage', 'getTaskLists') ? S.getTaskLists() : [],
      has('QorStorage', 'getNoteTitlesMap') ? S.getNoteTitlesMap() : {},
    ]);
    if (seq !== tasksView.drawSeq) return;
    drawTasksView(listOrEmpty(tasks), listOrEmpty(lists), notesMap || {});
  }

  // ---- quick-add ----

  function togglePicker(name, anchor, options, closeOthers) {
    return !!callModule('QorTaskCardRenderer', 'togglePicker', name, anchor, options, closeOthers);
  }

  function showQuickPriority(priority) {
    const btn = els.btnTaskPriority;
    state.pendingPriority = priority || null;
    if (!btn) return;
    btn.classList.remove(...QUICK_PRIORITY_CLASSES);
    if (priority) {
      btn.classList.add('active', 'is-' + priority);
      btn.title = 'Priority: ' + priority.toUpperCase() + ' (Click to change)';
    } else {
      btn.title = TITLE_SET_PRIORITY;
    }
  }

  function onQuickPriorityClick() {
    togglePicker('QorPriorityPicker', els.btnTaskPriority, {
      initialPriority: state.pendingPriority,
      onSelect: (priority) => {
        showQuickPriority(priority);
        showToast(priority ? 'Priority set: ' + priority.toUpperCase() : 'Priority cleared');
      },
    });
  }

  function duePhrase(date, time, alarm) {
    return date + (time ? ' at ' + time : '') + (alarm ? ' 🔔' : '');
  }

  function showQuickDue(date, time, alarm) {
    state.pendingDueDate = date || null;
    state.pendingDueTime = date && time ? time : null;
    state.pendingHasAlarm = !!(date && alarm);
    const btn = els.btnTaskDueDate;
    if (!btn) return;
    btn.classList.toggle('active', !!date);
    btn.title = date ? 'Due: ' + duePhrase(date, time, alarm) + ' (Click to change)' : TITLE_SET_DUE;
  }

  function onQuickDueClick() {
    togglePicker('QorCalendarPicker', els.btnTaskDueDate, {
      selectedDate: state.pendingDueDate,
      selectedTime: state.pendingDueTime,
      hasAlarm: state.pendingHasAlarm,
      onSelect: (date, time, alarm) => {
        showQuickDue(date, time, alarm);
        showToast('Due set: ' + duePhrase(date, time, alarm));
      },
      onClear: () => {
        showQuickDue(null);
        showToast('Due date cleared');
      },
    });
  }

  function showQuickLink(link) {
    state.pendingTabClip = link && link.url ? { url: link.url, title: link.title || null } : null;
    const btn = els.btnTaskClipTab;
    if (!btn) return;
    const clip = state.pendingTabClip;
    btn.classList.toggle('active', !!clip);
    btn.title = clip ? 'Attached Link: ' + (clip.title || clip.url) + ' (Click to change)' : TITLE_INSERT_LINK;
  }

  function onQuickLinkClick() {
    const calendar = window.QorCalendarPicker;
    if (calendar && typeof calendar.close === 'function') calendar.close();
    const clip = state.pendingTabClip;
    togglePicker('QorLinkPicker', els.btnTaskClipTab, {
      initialUrl: clip ? clip.url : null,
      initialTitle: clip ? clip.title : null,
      onSave: (link) => {
        showQuickLink(link);
        const shown = state.pendingTabClip;
        if (shown) showToast('Link attached: ' + (shown.title || shown.url) + ' 🔗');
      },
      onRemove: () => {
        showQuickLink(null);
        showToast('Link removed from new task');
      },
    });
  }

  function resetQuickAdd() {
    showQuickPriority(null);
    showQuickDue(null);
    showQuickLink(null);
    if (els.taskInput) {
      els.taskInput.value = '';
      els.taskInput.placeholder = TASK_INPUT_PLACEHOLDER;
    }
  }

  function quickAddTarget() {
    const scope = state.currentTaskScope || 'all';
    const smart = has('QorTasksController', 'isSmartScope') && window.QorTasksController.isSmartScope(scope);
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) return { listId: 'general', sourceNoteId: scope.slice(NOTE_SCOPE_PREFIX.length) };
    if (smart || scope === 'all') return { listId: 'general', sourceNoteId: null };
    return { listId: scope, sourceNoteId: null };
  }

  async function onQuickAddSubmit(event) {
    event.preventDefault();
    const text = els.taskInput ? els.taskInput.value.trim() : '';
    if (!text || !has('QorStorage', 'addTask')) return;
    const clip = state.pendingTabClip;
    const target = quickAddTarget();
    const added = await window.QorStorage.addTask(text, clip ? clip.url : null, clip ? clip.title : null,
      state.pendingDueDate, state.pendingDueTime, state.pendingHasAlarm, target.sourceNoteId, null,
      state.pendingPriority, target.listId);
    if (!added) return;
    resetQuickAdd();
    await renderTasks();
    showToast('Task added');
  }

  // ---- status tabs ----

  function onTaskTabClick(event) {
    const tab = event.currentTarget;
    for (const t of document.querySelectorAll('.task-filter-btn')) t.classList.toggle('active', t === tab);
    state.activeTaskFilter = tab.getAttribute('data-filter') || 'all';
    renderTasks();
  }

  // ---- manual order ----

  function cardOf(node) {
    const start = node && node.nodeType === 1 ? node : node && node.parentElement;
    return start && typeof start.closest === 'function' ? start.closest('.task-card') : null;
  }

  function clearDropMarks(card) {
    card.classList.remove('drag-over-top', 'drag-over-bottom');
  }

  function isLowerHalf(card, event) {
    const rect = card.getBoundingClientRect();
    return event.clientY >= rect.top + rect.height / 2;
  }

  function onTaskPress(event) {
    const card = cardOf(event.target);
    if (!card) return;
    tasksView.pressBlocked = !!event.target.closest(TASK_INTERACTIVE);
    if (!tasksView.pressBlocked) return;
    card.setAttribute('draggable', 'false');
    tasksView.pressedCard = card;
  }

  function onTaskRelease() {
    const card = tasksView.pressedCard;
    tasksView.pressBlocked = false;
    tasksView.pressedCard = null;
    if (card && !card.classList.contains('is-editing')) card.setAttribute('draggable', 'true');
  }

  function onTaskDragStart(event) {
    const card = cardOf(event.target);
    if (!card) return;
    if (tasksView.pressBlocked || card.classList.contains('is-editing')) {
      event.preventDefault();
      return;
    }
    tasksView.dragId = card.getAttribute('data-task-id');
    if (event.dataTransfer) {
      event.dataTransfer.setData('text/plain', tasksView.dragId);
      event.dataTransfer.effectAllowed = 'move';
    }
    setTimeout(() => card.classList.add('dragging'), 0);
  }

  function onTaskDragOver(event) {
    const card = cardOf(event.target);
    if (!card || tasksView.dragId === null) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
    const lower = isLowerHalf(card, event);
    card.classList.toggle('drag-over-bottom', lower);
    card.classList.toggle('drag-over-top', !lower);
  }

  function onTaskDragLeave(event) {
    const card = cardOf(event.target);
    if (card && !card.contains(event.relatedTarget)) clearDropMarks(card);
  }

  function endTaskDrag() {
    tasksView.dragId = null;
    for (const c of els.tasksList.querySelectorAll('.task-card')) {
      c.classList.remove('dragging');
      clearDropMarks(c);
    }
  }

  async function onTaskDrop(event) {
    const card = cardOf(event.target);
    if (!card) return;
    event.preventDefault();
    const draggedId = (event.dataTransfer && event.dataTransfer.getData('text/plain')) || tasksView.dragId;
    const targetId = card.getAttribute('data-task-id');
    const after = isLowerHalf(card, event);
    clearDropMarks(card);
    endTaskDrag();
    if (!draggedId || draggedId === targetId) return;
    if (state.currentTaskSortOrder !== 'manual') setTaskSortOrder('manual');
    await window.QorStorage.moveTask(draggedId, targetId, after);
    await renderTasks();
  }

  function setupTaskDragging() {
    const list = els.tasksList;
    list.addEventListener('mousedown', onTaskPress);
    document.addEventListener('mouseup', onTaskRelease);
    list.addEventListener('dragstart', onTaskDragStart);
    list.addEventListener('dragover', onTaskDragOver);
    list.addEventListener('dragleave', onTaskDragLeave);
    list.addEventListener('dragend', endTaskDrag);
    list.addEventListener('drop', (e) => { onTaskDrop(e).catch((err) => console.error('Task move failed:', err)); });
  }

  // ---- due status ticker ----

  function shownStatusOf(badge) {
    if (!badge) return null;
    if (badge.classList.contains('is-overdue')) return 'overdue';
    if (badge.classList.contains('is-today')) return 'today';
    if (badge.classList.contains('is-tomorrow')) return 'tomorrow';
    return 'upcoming';
  }


  // Patching keeps an open inline edit (focus and typed text) and a drag in place.
  function patchDueBadges(examined) {
    const R = window.QorTaskCardRenderer;
    for (const { card, task, info } of examined) {
      if (R && typeof R.setCardStatus === 'function') R.setCardStatus(card, info);
      const badge = card.querySelector('.task-due-badge');
      if (badge && R && typeof R.fillDueBadge === 'function') R.fillDueBadge(badge, task, info);
    }
  }

  async function refreshTaskDueBadges() {
    if (tasksView.refreshing || document.hidden || !page.isTasksViewActive?.() || !els.tasksList) return;
    const open = Array.from(els.tasksList.querySelectorAll('.task-card:not(.is-done)'));
    if (!open.length || !els.tasksList.querySelector('.task-due-badge')) return;
    tasksView.refreshing = true;
    try {
      const tasks = listOrEmpty(await window.QorStorage.getTasks());
      if (!tasks.length) return;
      const byId = new Map(tasks.map((t) => [String(t.id), t]));
      const examined = [];
      let changed = false;
      for (const card of open) {
        const task = byId.get(card.getAttribute('data-task-id'));
        if (!task || !task.dueDate || task.completed) continue;
        const info = parseDueDateMemo(task.text, task.dueDate, task.dueTime).dueInfo;
        if (!info) continue;
        examined.push({ card, task, info });
        if (shownStatusOf(card.querySelector('.task-due-badge')) !== info.status) changed = true;
      }
      if (!changed) return;
      const busy = document.querySelector('.task-card.is-editing') || tasksView.dragId !== null;
      if (!busy) {
        await renderTasks();
        return;
      }
      patchDueBadges(examined);
      const lists = has('QorStorage', 'getTaskLists') ? listOrEmpty(await window.QorStorage.getTaskLists()) : [];
      renderTasksSidebar(tasks, lists);
    } catch (err) {
      console.error('refreshTaskDueBadges error:', err);
    } finally {
      tasksView.refreshing = false;
    }
  }

  function startDueTicker() {
    if (tasksView.tickTimer) clearInterval(tasksView.tickTimer);
    tasksView.tickTimer = setInterval(refreshTaskDueBadges, DUE_TICK_MS);
    window.addEventListener('focus', () => { refreshTaskDueBadges(); });
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') refreshTaskDueBadges();
    });
  }

  function setupTasksView() {
    lookUpTaskElements();
    if (!els.tasksList) return;
    if (els.taskAddForm) {
      els.taskAddForm.addEventListener('submit', (e) => {
        onQuickAddSubmit(e).catch((err) => console.error('Adding the task failed:', err));
      });
    }
    if (els.btnTaskPriority) els.btnTaskPriority.addEventListener('click', onQuickPriorityClick);
    if (els.btnTaskDueDate) els.btnTaskDueDate.addEventListener('click', onQuickDueClick);
    if (els.btnTaskClipTab) els.btnTaskClipTab.addEventListener('click', onQuickLinkClick);
    for (const tab of document.querySelectorAll('.task-filter-btn')) tab.addEventListener('click', onTaskTabClick);
    if (els.btnFilterTasks) {
      els.btnFilterTasks.addEventListener('click', (e) => {
        e.stopPropagation();
        toggleTaskMenu(els.tasksFilterMenu, els.btnFilterTasks, els.tasksSortMenu, els.btnSortTasks);
      });
    }
    if (els.btnSortTasks) {
      els.btnSortTasks.addEventListener('click', (e) => {
        e.stopPropagation();
        toggleTaskMenu(els.tasksSortMenu, els.btnSortTasks, els.tasksFilterMenu, els.btnFilterTasks);
      });
    }
    if (els.tasksFilterMenu) els.tasksFilterMenu.addEventListener('click', onTaskFilterMenuClick);
    if (els.tasksSortMenu) els.tasksSortMenu.addEventListener('click', onTaskSortMenuClick);
    document.addEventListener('click', onOutsideTaskMenuClick);
    setupTaskDragging();
    setupTasksDrawer();
    startDueTicker();
    drawHiddenViewSoon();
  }

  Object.assign(page, { filterChoiceKey, updateTaskFilterMenuUI, updateTaskSortMenuUI, setMenuShown,
    isTasksSidebarOpen, closeTasksSidebar, renderTasks, renderShownTasks, refreshTaskDueBadges, setupTasksView });
})();
