// QorTasksController: the pure task logic of the to-do view (progress, tags,
// filtering, sorting, scope counts and names, due answers remembered within
// the minute) and the tasks written into one checklist note. It reads
// nothing itself: the tasks, the Markdown module and the store come in as
// arguments.
(function () {
  'use strict';

  const SMART_SCOPES = ['all', 'today', 'upcoming', 'priority', 'from-notes'];
  const NOTE_SCOPE_PREFIX = 'note:';
  const TAG_CHOICE_PREFIX = 'tag:';
  const TAG_WORD = /(?:^|\s)#([A-Za-z0-9_-]+)/g;

  function asArray(tasks) {
    return Array.isArray(tasks) ? tasks : [];
  }

  function calculateProgress(tasks) {
    const list = asArray(tasks);
    const total = list.length;
    let completed = 0;
    for (const t of list) if (t && t.completed) completed++;
    const remaining = total - completed;
    const percent = total === 0 ? 0 : Math.round((completed / total) * 100);
    return {
      total,
      completed,
      remaining,
      percent,
      formattedProgress: completed + ' / ' + total + ' (' + percent + '%)',
      formattedRemaining: remaining + ' ' + (remaining === 1 ? 'task' : 'tasks') + ' remaining',
    };
  }

  // The tags of each text from the last call: every redraw asks again for
  // the tags of thousands of texts that mostly did not change.
  let tagsByText = new Map();

  function tagsOfText(text) {
    const found = [];
    if (text.indexOf('#') >= 0) for (const m of text.matchAll(TAG_WORD)) found.push('#' + m[1].toLowerCase());
    return found;
  }

  function extractTags(tasks) {
    const tags = new Set();
    const seen = new Map();
    for (const t of asArray(tasks)) {
      if (!t || typeof t.text !== 'string') continue;
      let found = seen.get(t.text);
      if (!found) {
        found = tagsByText.get(t.text) || tagsOfText(t.text);
        seen.set(t.text, found);
      }
      for (const tag of found) tags.add(tag);
    }
    tagsByText = seen;
    // Plain code-unit order, not the locale's.
    return Array.from(tags).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  }

  function present(v) {
    return v !== undefined && v !== null && v !== '';
  }

  function lowerText(v) {
    return typeof v === 'string' ? v.toLowerCase() : '';
  }

  function sameKey(value, key) {
    return present(value) && String(value) === key;
  }

  function noteIdOf(t) {
    return present(t.sourceNoteId) ? t.sourceNoteId : t.noteId;
  }

  function noteTitleOf(t) {
    return present(t.sourceNoteTitle) ? t.sourceNoteTitle : t.noteTitle;
  }

  // dueInfo is worked out at most once per task, and only when asked for.
  function dueInfoReader(markdown, now) {
    const parse = markdown && typeof markdown.parseDueDate === 'function' ? markdown.parseDueDate : null;
    const known = new Map();
    return (t) => {
      if (!parse) return null;
      if (!known.has(t)) {
        const result = parse(t.text, t.dueDate, t.dueTime, now);
        known.set(t, (result && result.dueInfo) || null);
      }
      return known.get(t);
    };
  }

  function statusOf(dueInfo) {
    return dueInfo ? dueInfo.status : null;
  }

  function passesScope(t, scope, dueInfo) {
    switch (scope) {
      case 'all': return true;
      case 'today': { const s = statusOf(dueInfo(t)); return s === 'today' || s === 'overdue'; }
      case 'upcoming': return present(t.dueDate);
      case 'priority': return present(t.priority) && lowerText(t.priority) !== 'none';
      case 'from-notes': return present(t.sourceNoteId) || present(t.sourceNoteTitle) || present(t.noteId) || present(t.noteTitle);
      default: break;
    }
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) {
      const key = scope.slice(NOTE_SCOPE_PREFIX.length);
      return sameKey(noteIdOf(t), key) || sameKey(noteTitleOf(t), key);
    }
    return String(present(t.listId) ? t.listId : 'general') === scope;
  }

  const CHOICE_TESTS = {
    'all': () => true,
    'due-today': (t, due) => statusOf(due(t)) === 'today',
    'overdue': (t, due) => statusOf(due(t)) === 'overdue',
    'upcoming': (t, due) => { const s = statusOf(due(t)); return s === 'upcoming' || s === 'tomorrow'; },
    'has-due': (t) => present(t.dueDate),
    'no-due': (t) => !present(t.dueDate),
    'has-link': (t) => present(t.sourceUrl),
    'priority-high': (t) => ['high', 'urgent'].includes(lowerText(t.priority)),
    'priority-medium': (t) => ['medium', 'med'].includes(lowerText(t.priority)),
    'priority-low': (t) => lowerText(t.priority) === 'low',
    'has-priority': (t) => present(t.priority),
  };

  // Keys older versions stored for a choice that has another key now.
  const LEGACY_CHOICES = { 'priority-med': 'priority-medium' };

  /** The filter-choice key as the menu carries it ("all" when missing). */
  function canonicalFilterChoice(choice) {
    const key = typeof choice === 'string' && choice ? choice : 'all';
    return Object.prototype.hasOwnProperty.call(LEGACY_CHOICES, key) ? LEGACY_CHOICES[key] : key;
  }

  function choiceTest(given) {
    const choice = canonicalFilterChoice(given);
    if (Object.prototype.hasOwnProperty.call(CHOICE_TESTS, choice)) return CHOICE_TESTS[choice];
    if (choice.startsWith(TAG_CHOICE_PREFIX)) {
      const tag = '#' + choice.slice(TAG_CHOICE_PREFIX.length).replace(/^#/, '').toLowerCase();
      return (t) => lowerText(t.text).includes(tag);
    }
    return CHOICE_TESTS.all;
  }

  // options: { status, choice, scope, now } (now, a Date, only for tests).
  function filterTasks(tasks, options, markdown) {
    const o = options || {};
    const status = o.status || 'all';
    const scope = typeof o.scope === 'string' && o.scope ? o.scope : 'all';
    const choice = typeof o.choice === 'string' && o.choice ? o.choice : 'all';
    const due = dueInfoReader(markdown, o.now);
    const passesChoice = choiceTest(choice);
    return asArray(tasks).filter((t) => {
      if (!t) return false;
      if (status === 'active' && t.completed) return false;
      if (status === 'completed' && !t.completed) return false;
      return passesScope(t, scope, due) && passesChoice(t, due);
    });
  }

  function priorityWeight(t) {
    switch (lowerText(t.priority)) {
      case 'high': case 'urgent': return 3;
      case 'medium': case 'med': return 2;
      case 'low': return 1;
      default: return 0;
    }
  }

  function createdOf(t) {
    const n = Number(t.createdAt);
    return Number.isFinite(n) ? n : 0;
  }

  const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
  const CLOCK = /^(\d{1,2}):(\d{2})$/;

  // A number that orders due moments by the local wall clock: the day, then
  // the minutes (so "9:05" comes before "10:00"). Times past 23:59 carry into
  // the next day as the calendar does.
  function dueSortKey(t, markdown) {
    let day = ISO_DAY.exec(String(t.dueDate).trim());
    if (!day && markdown && typeof markdown.parseDueDate === 'function') {
      const found = markdown.parseDueDate(t.text, t.dueDate, null);
      day = found && found.dueInfo ? ISO_DAY.exec(found.dueInfo.date) : null;
    }
    if (!day) return Number.MAX_SAFE_INTEGER;
    const dayNumber = Date.UTC(+day[1], +day[2] - 1, +day[3]) / 86400000;
    const clock = typeof t.dueTime === 'string' ? CLOCK.exec(t.dueTime.trim()) : null;
    const minutes = clock ? (+clock[1]) * 60 + (+clock[2]) : 0;
    return dayNumber * 1440 + minutes;
  }

  // Without the Markdown module task texts sort by code point.
  function compareTexts(a, b) {
    const x = String(a.task.text || '');
    const y = String(b.task.text || '');
    return window.QorMarkdown ? window.QorMarkdown.compareTitles(x, y) : (x < y ? -1 : (x > y ? 1 : 0));
  }

  function byDue(direction) {
    return (a, b) => {
      const da = present(a.task.dueDate);
      const db = present(b.task.dueDate);
      if (!da || !db) return da === db ? 0 : (da ? -1 : 1);
      return direction * (a.dueKey - b.dueKey);
    };
  }

  const SORTS = {
    'priority-desc': (a, b) => (priorityWeight(b.task) - priorityWeight(a.task)) || (createdOf(b.task) - createdOf(a.task)),
    'priority-asc': (a, b) => (priorityWeight(a.task) - priorityWeight(b.task)) || (createdOf(a.task) - createdOf(b.task)),
    'due-asc': byDue(1),
    'due-desc': byDue(-1),
    'title-asc': (a, b) => compareTexts(a, b),
    'title-desc': (a, b) => compareTexts(b, a),
    'created-desc': (a, b) => createdOf(b.task) - createdOf(a.task),
    'created-asc': (a, b) => createdOf(a.task) - createdOf(b.task),
  };

  // A sorted copy; equal tasks keep their stored order. "manual" and unknown
  // keys answer the stored order.
  function sortTasks(tasks, key, markdown) {
    const list = asArray(tasks).slice();
    const compare = Object.prototype.hasOwnProperty.call(SORTS, key) ? SORTS[key] : null;
    if (!compare) return list;
    const due = key === 'due-asc' || key === 'due-desc';
    const rows = list.map((task, index) => ({ task, index, dueKey: due && present(task.dueDate) ? dueSortKey(task, markdown) : 0 }));
    rows.sort((a, b) => compare(a, b) || (a.index - b.index));
    return rows.map((r) => r.task);
  }

  function isSmartScope(scope) {
    return SMART_SCOPES.includes(scope);
  }

  // The drawer's counts over every task, done ones included: the smart
  // scopes by the scope rules, lists by listId, and the tasks grouped by
  // the note they came from (its id, else its title).
  function countTaskScopes(tasks, markdown, now) {
    const due = dueInfoReader(markdown, now);
    const counts = { all: 0, today: 0, upcoming: 0, priority: 0, 'from-notes': 0 };
    const lists = new Map();
    const notes = new Map();
    for (const t of asArray(tasks)) {
      if (!t) continue;
      for (const scope of SMART_SCOPES) if (passesScope(t, scope, due)) counts[scope]++;
      const listId = String(present(t.listId) ? t.listId : 'general');
      lists.set(listId, (lists.get(listId) || 0) + 1);
      const key = present(noteIdOf(t)) ? String(noteIdOf(t)) : present(noteTitleOf(t)) ? String(noteTitleOf(t)) : null;
      if (key === null) continue;
      const entry = notes.get(key) || { key, storedTitle: present(noteTitleOf(t)) ? String(noteTitleOf(t)) : null, count: 0 };
      entry.count++;
      notes.set(key, entry);
    }
    return { counts, lists, notes: Array.from(notes.values()) };
  }

  // ---- scope names and due answers ----

  const SMART_SCOPE_NAMES = { all: 'All Tasks', today: 'Today', upcoming: 'Upcoming', priority: 'Priority', 'from-notes': 'From Notes' };

  function ownValue(record, key) {
    return record && Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
  }

  // The name of a scope: a smart scope's, a note's title (notesMap: id to
  // title; noteKeys: the note entries of countTaskScopes by key) or a list's
  // name; null when the scope names nothing there.
  function scopeName(scope, lists, notesMap, noteKeys) {
    if (ownValue(SMART_SCOPE_NAMES, scope)) return SMART_SCOPE_NAMES[scope];
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) {
      const key = scope.slice(NOTE_SCOPE_PREFIX.length);
      const entry = noteKeys.get(key);
      if (entry || ownValue(notesMap, key)) return ownValue(notesMap, key) || (entry && entry.storedTitle) || key;
      return null;
    }
    const list = asArray(lists).find((l) => l && String(l.id) === scope);
    return list ? String(list.name || '') : null;
  }

  // A due status and label depend only on the chosen day and time and on the
  // clock, and they change only on whole minutes (due times and midnights
  // are whole minutes); the exact millisecond of a minute is its own epoch.
  function dueEpoch(now) {
    const minute = Math.floor(now / 60000);
    return now % 60000 === 0 ? 'edge' + minute : String(minute);
  }

  // A parseDueDate (the Markdown module's) that remembers its answers within
  // the minute: (markdown, text, dueDate, dueTime) to the dueInfo or null.
  function rememberDueAnswers() {
    let epoch = null;
    const answers = new Map();
    return function dueInfoOf(markdown, text, dueDate, dueTime) {
      const now = dueEpoch(Date.now());
      if (now !== epoch) {
        epoch = now;
        answers.clear();
      }
      const key = String(dueDate) + '\u0000' + String(dueTime);
      if (!answers.has(key)) {
        const found = markdown.parseDueDate(text, dueDate, dueTime);
        answers.set(key, (found && found.dueInfo) || null);
      }
      return answers.get(key);
    };
  }

  // Every task (any list or status, in the given order) into one checklist
  // note. options: { title, folderId, markdown }; callbacks: { showToast,
  // onNoteCreated }. Answers the saved note, or null.
  async function convertTasksToMarkdownNote(tasks, options, storage, callbacks) {
    const o = options || {};
    const cb = callbacks || {};
    const toast = typeof cb.showToast === 'function' ? cb.showToast : () => {};
    const list = asArray(tasks).filter(Boolean);
    if (!list.length) {
      toast('No tasks to convert');
      return null;
    }
    const md = o.markdown;
    if (!md || typeof md.formatChecklistTask !== 'function' || !storage || typeof storage.saveNote !== 'function') {
      console.warn('Tasks not converted: the Markdown or storage module is missing');
      return null;
    }
    // Lists by name: the line names a task's list by its tag.
    const lists = typeof storage.getTaskLists === 'function' ? asArray(await storage.getTaskLists()) : [];
    const content = list.map((t) => md.formatChecklistTask(t, lists)).join('\n');
    // The note keeps which task each line was written from, and its words
    // then, out of its text: a line whose words change finds its task again.
    const note = await storage.saveNote({
      title: o.title, content, folderId: o.folderId || 'general',
      checklistTasks: list.map((t) => ({ id: t.id, text: typeof t.text === 'string' ? t.text : '' })),
    });
    if (!note) return null;
    if (typeof cb.onNoteCreated === 'function') await cb.onNoteCreated(note);
    toast('Converted ' + list.length + ' task' + (list.length === 1 ? '' : 's') + ' to note');
    return note;
  }

  window.QorTasksController = {
    calculateProgress,
    extractTags,
    filterTasks,
    canonicalFilterChoice,
    sortTasks,
    isSmartScope,
    countTaskScopes,
    scopeName,
    rememberDueAnswers,
    convertTasksToMarkdownNote,
  };
})();
