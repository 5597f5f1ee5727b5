// Note import: the import dialog, .md and .txt files read, checked and
// stored as notes in a chosen or new folder. Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { plural, xcall, toastOf, reportTransfer, els, el } = ui;

  const importCtx = { cbs: {} };

  // ---- Import ----

  const IMPORT_NAME = /\.(md|markdown|txt)$/i;

  // A file is held to the store's one limit for a text. Its UTF-8 bytes
  // number at most three per character counted, so a file of more bytes
  // than three times the limit is refused unread.
  function importTextLimit() {
    const store = window.QorStorage;
    return (store && store.MAX_TEXT_LENGTH) || Infinity;
  }

  function tooLongToImport(length) {
    const store = window.QorStorage;
    return new Error(store && typeof store.tooLongText === 'function' ? 'it holds ' + store.tooLongText(length) : 'too large');
  }

  function checkImportSize(file) {
    if (file.size > 3 * importTextLimit()) throw new Error('larger than a note can hold');
  }

  function fileBytes(file) {
    if (typeof file.arrayBuffer === 'function') return file.arrayBuffer();
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error || new Error('could not be read'));
      reader.readAsArrayBuffer(file);
    });
  }

  // The text of a file's bytes, or an error saying why it is refused. A BOM
  // is dropped; bytes that are not UTF-8, or a NUL, mean it is not text.
  function importText(bytes) {
    if (bytes.indexOf(0) >= 0) throw new Error('not a text file');
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch (err) {
      throw new Error('not UTF-8 text');
    }
  }

  async function readImportText(file) {
    checkImportSize(file);
    return importText(new Uint8Array(await fileBytes(file)));
  }

  // Files are read a few at a time: one by one, a batch of a thousand
  // waits on a thousand reads in a row. Answers { text } or { error } per file.
  const IMPORT_READS_AT_ONCE = 16;

  async function readEach(files, indexes, out) {
    let next = 0;
    const worker = async () => {
      while (next < indexes.length) {
        const i = indexes[next++];
        try {
          out[i] = { text: await readImportText(files[i]) };
        } catch (error) {
          out[i] = { error };
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(IMPORT_READS_AT_ONCE, indexes.length) }, worker));
  }

  // Each read of a file is a trip to the browser's file service, which costs
  // more than the bytes of a small note: files are read joined into one blob
  // of up to IMPORT_JOINED_BYTES and cut apart by their sizes. A joined read
  // that fails, or answers other than the sizes said, is read again file by
  // file, so each failure is reported against its own file.
  const IMPORT_JOINED_BYTES = 8 * 1024 * 1024;

  async function readJoined(files, indexes, out) {
    let bytes = null;
    try {
      bytes = new Uint8Array(await fileBytes(new Blob(indexes.map((i) => files[i]))));
    } catch (err) {
      bytes = null;
    }
    const total = indexes.reduce((sum, i) => sum + files[i].size, 0);
    if (!bytes || bytes.length !== total) return readEach(files, indexes, out);
    let at = 0;
    for (const i of indexes) {
      const size = files[i].size;
      try {
        out[i] = { text: importText(bytes.subarray(at, at + size)) };
      } catch (error) {
        out[i] = { error };
      }
      at += size;
    }
  }

  async function readImportTexts(files) {
    const out = new Array(files.length);
    const runs = [];
    let run = [];
    let runBytes = 0;
    files.forEach((file, i) => {
      try {
        checkImportSize(file);
      } catch (error) {
        out[i] = { error };
        return;
      }
      if (run.length && runBytes + file.size > IMPORT_JOINED_BYTES) { runs.push(run); run = []; runBytes = 0; }
      run.push(i);
      runBytes += file.size;
    });
    if (run.length) runs.push(run);
    // Only real blobs can be joined: anything else would be joined as its text.
    const joinable = (indexes) => typeof Blob === 'function' && indexes.every((i) => files[i] instanceof Blob);
    for (const indexes of runs) await (joinable(indexes) ? readJoined(files, indexes, out) : readEach(files, indexes, out));
    return out;
  }

  async function importFolderTarget() {
    const select = el('selectImportTargetFolder', 'select-import-target-folder');
    const id = (select && select.value) || 'general';
    const store = window.QorStorage;
    const folders = store && typeof store.getFolders === 'function' ? (await store.getFolders()) || [] : [];
    const folder = folders.find((f) => f.id === id);
    return { id, name: folder ? folder.name : 'General' };
  }

  async function storeImported(records) {
    const store = window.QorStorage;
    if (typeof store.addNotes === 'function') return store.addNotes(records);
    const saved = [];
    for (const record of records) saved.push(await store.saveNote(record));
    return saved;
  }

  // The last note imported opens in Raw mode the page's one way, which saves
  // the note left and applies the lock rules to it.
  async function showImported(note) {
    const cb = (name, ...args) => xcall(importCtx, name, ...args);
    cb('switchView', 'notes', false);
    cb('applyEditorMode', 'edit', false);
    await cb('loadActiveNote', note);
  }

  async function processImportFiles(fileList) {
    const toast = toastOf(importCtx);
    const files = Array.from(fileList || []).filter((f) => f && IMPORT_NAME.test(String(f.name || '')));
    if (!files.length) {
      toast('Please select valid .md, .markdown, or .txt file(s)');
      return { imported: [], skipped: [] };
    }
    const md = window.QorMarkdown;
    const store = window.QorStorage;
    if (!md || typeof md.parseImportedNote !== 'function' || !store) return { imported: [], skipped: [] };
    const target = await importFolderTarget();
    const records = [];
    const skipped = [];
    const read = await readImportTexts(files);
    files.forEach((f, i) => {
      try {
        if (read[i].error) throw read[i].error;
        if (read[i].text.length > importTextLimit()) throw tooLongToImport(read[i].text.length);
        const parsed = md.parseImportedNote(f.name, read[i].text);
        records.push({ title: parsed.title, content: parsed.content, tags: parsed.tags, folder: target.name, folderId: target.id });
      } catch (err) {
        skipped.push(f.name + ' (' + ((err && err.message) || 'could not be read') + ')');
      }
    });
    const refused = skipped.length ? '. Skipped: ' + skipped.join(', ') : '';
    if (!records.length) {
      toast('No notes were imported' + refused);
      return { imported: [], skipped };
    }
    let saved;
    try {
      saved = await storeImported(records);
    } catch (err) {
      console.error('Importing notes failed:', err);
      toast('No notes were imported: ' + ((err && err.message) || 'the notes could not be stored'));
      return { imported: [], skipped };
    }
    await showImported(saved[saved.length - 1]).catch((err) => console.error('Opening the imported note failed:', err));
    closeImportModal();
    toast('Imported ' + plural(saved.length, 'note') + refused);
    return { imported: saved, skipped };
  }

  async function fillImportFolders(selectId) {
    const select = el('selectImportTargetFolder', 'select-import-target-folder');
    const store = window.QorStorage;
    if (!select || !store || typeof store.getFolders !== 'function') return;
    const folders = (await store.getFolders()) || [];
    select.textContent = '';
    folders.forEach((f) => {
      const option = document.createElement('option');
      option.value = f.id;
      option.textContent = (typeof store.getFolderPath === 'function' ? store.getFolderPath(f.id, folders) : f.name);
      select.appendChild(option);
    });
    const want = String(selectId || 'general').toLowerCase();
    const match = folders.find((f) => String(f.id).toLowerCase() === want || String(f.name).toLowerCase() === want);
    select.value = match ? match.id : (folders[0] ? folders[0].id : '');
  }

  function hideNewFolderRow() {
    const row = el('importNewFolderRow', 'import-new-folder-row');
    const field = el('inputImportNewFolderName', 'input-import-new-folder-name');
    if (row) row.classList.add('hidden');
    if (field) field.value = '';
  }

  async function openImportModal() {
    const modal = el('modalImportNotes', 'modal-import-notes');
    if (!modal) return;
    const note = xcall(importCtx, 'getCurrentNote');
    await fillImportFolders((note && note.folderId) || 'general');
    hideNewFolderRow();
    if (window.QorDialogs) window.QorDialogs.open(modal, { dismiss: closeImportModal });
  }

  function closeImportModal() {
    const modal = el('modalImportNotes', 'modal-import-notes');
    if (!modal) return;
    if (window.QorDialogs) window.QorDialogs.close(modal);
    const zone = el('importNotesDropzone', 'import-notes-dropzone');
    if (zone) zone.classList.remove('dragover');
    const input = el('inputImportNotes', 'input-import-notes');
    if (input) input.value = '';
    hideNewFolderRow();
  }

  async function createImportFolder() {
    const field = el('inputImportNewFolderName', 'input-import-new-folder-name');
    const name = field ? field.value.trim() : '';
    if (!name) return;
    const notes = window.QorNotesController;
    const refused = notes && typeof notes.refuseNewRootFolder === 'function' ? await notes.refuseNewRootFolder(name) : '';
    if (refused) {
      xcall(importCtx, 'showToast', refused);
      field.focus();
      field.select();
      return;
    }
    const folder = await window.QorStorage.createFolder(name);
    if (!folder) throw new Error('The folder "' + name + '" was not made');
    await fillImportFolders(folder.id);
    hideNewFolderRow();
    xcall(importCtx, 'showToast', 'Folder "' + folder.name + '" created');
  }

  function initImportModal(elements, callbacks) {
    Object.assign(els, elements || {});
    Object.assign(importCtx.cbs, callbacks || {});
    const modal = el('modalImportNotes', 'modal-import-notes');
    if (!modal) return;
    const run = (what, fn) => (...args) => Promise.resolve().then(() => fn(...args)).catch(reportTransfer(importCtx, what));
    const on = (name, id, type, fn) => { const node = el(name, id); if (node) node.addEventListener(type, fn); };
    on('btnCloseImportModal', 'btn-close-import-modal', 'click', closeImportModal);
    on('btnImportNote', 'btn-import-note', 'click', run('Opening the import', openImportModal));
    on('btnImportShowNewFolder', 'btn-import-show-new-folder', 'click', () => {
      const row = el('importNewFolderRow', 'import-new-folder-row');
      if (row) row.classList.remove('hidden');
      const field = el('inputImportNewFolderName', 'input-import-new-folder-name');
      if (field) field.focus();
    });
    on('btnConfirmImportNewFolder', 'btn-confirm-import-new-folder', 'click', run('Creating the folder', createImportFolder));
    on('btnCancelImportNewFolder', 'btn-cancel-import-new-folder', 'click', hideNewFolderRow);
    on('inputImportNewFolderName', 'input-import-new-folder-name', 'keydown', (event) => {
      if (event.key === 'Enter') { event.preventDefault(); run('Creating the folder', createImportFolder)(); }
      if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); hideNewFolderRow(); }
    });
    const input = el('inputImportNotes', 'input-import-notes');
    const zone = el('importNotesDropzone', 'import-notes-dropzone');
    if (input) input.addEventListener('change', run('Import', () => processImportFiles(input.files)));
    if (zone) {
      zone.addEventListener('click', (event) => { if (input && event.target !== input) input.click(); });
      zone.addEventListener('keydown', (event) => {
        if ((event.key === 'Enter' || event.key === ' ') && input) { event.preventDefault(); input.click(); }
      });
      zone.addEventListener('dragover', (event) => { event.preventDefault(); zone.classList.add('dragover'); });
      zone.addEventListener('dragleave', () => zone.classList.remove('dragover'));
      zone.addEventListener('drop', (event) => {
        event.preventDefault();
        zone.classList.remove('dragover');
        run('Import', processImportFiles)(event.dataTransfer ? event.dataTransfer.files : []);
      });
    }
  }

  Object.assign(ui, {
    processImportFiles, openImportModal, closeImportModal, initImportModal,
  });
})();
