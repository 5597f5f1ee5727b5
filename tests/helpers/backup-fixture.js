'use strict';
// A small library of every kind of record a backup carries, as local
// storage entries for openStore({ local }), and a view of what is stored.

const LOCK = { iv: 'aXYxMjM0NTY3ODkw', cipherText: 'Y2lwaGVyLXRleHQtb2YtdGhlLW5vdGU=', lockedAt: 7 };

function libraryRecords() {
  return {
    qornote_notes: [
      { id: 'n1', title: 'Plans', content: '# Plans\n- [ ] call #home', tags: ['home'], folder: 'Work', folderId: 'folder-work', isLocked: false, lockMetadata: null, pinned: true, createdAt: 1, updatedAt: 2 },
      { id: 'n2', title: 'Diary', content: '', tags: [], folder: 'Inner', folderId: 'f-inner', isLocked: true, lockMetadata: LOCK, createdAt: 3, updatedAt: 4 },
      { id: 'n3', title: 'Loose', content: 'text', tags: [], folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, createdAt: 5, updatedAt: 6 },
    ],
    qornote_tasks: [
      { id: 't1', text: 'Buy milk', completed: false, listId: 'list-shop', priority: 'high', createdAt: 1 },
      { id: 't2', text: 'Call Ann', completed: true, completedAt: 9, listId: 'general', createdAt: 2 },
    ],
    qornote_tasks_initialized: true,
    qornote_folders: [
      { id: 'general', name: 'General', parentId: null, createdAt: 0 },
      { id: 'folder-project', name: 'Project', parentId: null, createdAt: 1 },
      { id: 'folder-work', name: 'Work', parentId: null, createdAt: 2 },
      { id: 'f-inner', name: 'Inner', parentId: 'folder-work', createdAt: 3 },
    ],
    qornote_task_lists: [
      { id: 'general', name: 'General', color: '#6366f1', icon: 'list', createdAt: 0 },
      { id: 'list-shop', name: 'Shopping', color: '#ef4444', icon: 'cart', createdAt: 4 },
    ],
    qornote_custom_templates: [{ id: 'custom_1', title: 'Mine', content: '# {DATE}', icon: '📝' }],
    qornote_tasks_history: [{ id: 'h1', text: 'Old task', completed: true, archivedAt: 8 }],
    qornote_settings: { theme: 'forest', fontSize: 16, foldersInitialized: true, vaultEnabled: true, vaultSalt: 'salt-A', vaultCheckHash: 'hash-A', vaultHint: 'pet' },
  };
}

function asLocal(records) {
  return Object.fromEntries(Object.entries(records).map(([k, v]) => [k, JSON.stringify(v)]));
}

const BACKUP_KEYS = [
  'qornote_notes', 'qornote_tasks', 'qornote_tasks_initialized', 'qornote_folders', 'qornote_task_lists',
  'qornote_custom_templates', 'qornote_tasks_history', 'qornote_settings',
];

/** Everything a restore could change: the local tier's text and the page's view of each key. */
async function storedBytes(env) {
  // As a started page has: its settings read (which gives a vault stored
  // by an earlier version its own record).
  await env.S.getSettings();
  await env.S.whenPersisted();
  return JSON.stringify(env.local()) + '\n' + JSON.stringify(await env.S.storageGet(BACKUP_KEYS));
}

/** A backup document without its export time, for comparisons. */
function withoutTime(text) {
  const doc = JSON.parse(text);
  delete doc.exportedAt;
  return doc;
}

module.exports = { LOCK, libraryRecords, asLocal, storedBytes, withoutTime, BACKUP_KEYS };
