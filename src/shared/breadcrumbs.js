// Breadcrumbs: the open note's folder and title over the editor; the folder
// reveals itself in the sidebar. Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;

  // ---- Breadcrumbs ----

  const crumbs = { note: null, folders: [] };

  function crumbFolderName(note, folders) {
    if (!note) return 'General';
    const text = typeof note.folder === 'string' && note.folder !== '' ? note.folder : '';
    if (note.folderId !== undefined && note.folderId !== null && note.folderId !== '') {
      const match = folders.find((f) => f && String(f.id) === String(note.folderId));
      return match ? String(match.name) : text || 'General';
    }
    return text || 'General';
  }

  function revealCrumbFolder(e) {
    if (e.type === 'keydown' && e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    const notes = window.QorNotesController;
    if (!notes) return;
    if (typeof notes.ensureSidebarOpen === 'function') notes.ensureSidebarOpen();
    const n = crumbs.note;
    const ref = n && n.folderId ? n.folderId : n && n.folder ? n.folder : 'general';
    if (typeof notes.selectFolder === 'function') {
      Promise.resolve(notes.selectFolder(ref)).catch((err) => console.error('Revealing the folder failed:', err));
    }
  }

  function updateBreadcrumbs(note, folders) {
    if (note) crumbs.note = note;
    if (Array.isArray(folders) && folders.length) crumbs.folders = folders;
    const n = crumbs.note;
    const name = crumbFolderName(n, crumbs.folders);
    const title = n && String(n.title || '').trim() ? String(n.title).trim() : 'Untitled Note';
    for (const kind of ['raw', 'preview']) {
      const folderBtn = document.getElementById('breadcrumb-folder-' + kind);
      const titleEl = document.getElementById('breadcrumb-title-' + kind);
      if (titleEl) { titleEl.textContent = title; titleEl.classList.add('hidden'); }
      if (!folderBtn) continue;
      folderBtn.textContent = name;
      folderBtn.title = 'Click to open and highlight this folder in sidebar';
      if (folderBtn.__qorCrumb) continue;
      folderBtn.__qorCrumb = true;
      folderBtn.addEventListener('click', revealCrumbFolder);
      folderBtn.addEventListener('keydown', revealCrumbFolder);
    }
  }

  Object.assign(ui, {
    updateBreadcrumbs,
  });
})();
