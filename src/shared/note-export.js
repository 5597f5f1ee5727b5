// Note export: the export dialog, a note or many as .md or .txt files with
// safe names, copies to the clipboard, the page's one download helper
// (downloadText), and the open note's checklists into tasks. Adds to
// QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { plural, xcall, toastOf, reportTransfer, els, call, el, noteText } = ui;

  const exportCtx = { cbs: {} };

  // ---- Checklists of the open note into tasks ----

  // Items typed in the Live view a moment ago are included; the note's
  // text itself is only read, never rewritten.
  async function syncCurrentNoteChecklists() {
    const S = window.QorStorage;
    if (!S || typeof S.syncNoteChecklistsToTasks !== 'function') return null;
    const note = call('getCurrentNote') || null;
    const text = noteText(call);
    const content = text || (note && typeof note.content === 'string' ? note.content : '');
    const title = call('getActiveTitle') || (note && note.title) || 'Untitled Note';
    if (!content.trim()) {
      call('showToast', 'Note is empty');
      return null;
    }
    const result = await S.syncNoteChecklistsToTasks(content, title, note ? note.id : null);
    const added = (result && result.addedCount) || 0;
    const updated = (result && result.updatedCount) || 0;
    const found = (result && result.totalFound) || 0;
    if (!found) {
      call('showToast', 'No checklist items (- [ ]) found in note');
      return result;
    }
    await call('renderTasks');
    if (updated) {
      const kept = found - added - updated;
      call('showToast', (added ? 'Synced ' + plural(added, 'new task') + ', updated ' : 'Updated ') + plural(updated, 'task') +
        (kept ? ' (' + kept + ' already in To-Do)' : ''));
    } else if (!added) call('showToast', 'All ' + found + ' checklist items already in To-Do');
    else if (added === found) call('showToast', 'Synced ' + plural(added, 'task') + ' to To-Do');
    else call('showToast', 'Synced ' + plural(added, 'new task') + ' (' + (found - added) + ' duplicates skipped)');
    return result;
  }

  // ---- Note export and import ----

  // File names that every desktop file system takes: no separators or
  // control characters, no hidden or dot-only names, no reserved device
  // names, at most NAME_MAX_BYTES bytes of UTF-8 before the extension.
  const UNSAFE_NAME_CHARS = /[/\\?%*:|"<>\u0000-\u001f\u007f]/g;
  const RESERVED_NAMES = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;
  const NAME_MAX_BYTES = 200;

  function capUtf8(text, maxBytes) {
    const encoder = new TextEncoder();
    let out = '';
    let bytes = 0;
    for (const ch of text) {
      const size = encoder.encode(ch).length;
      if (bytes + size > maxBytes) break;
      out += ch;
      bytes += size;
    }
    return out;
  }

  function exportFileBase(title) {
    let name = String(title === undefined || title === null ? '' : title).replace(UNSAFE_NAME_CHARS, '-').trim();
    name = capUtf8(name.replace(/^[.\s]+/, ''), NAME_MAX_BYTES).replace(/[.\s]+$/, '');
    if (!name) return 'note';
    return RESERVED_NAMES.test(name) ? name + '-note' : name;
  }

  // One name per title, unique within the batch (compared without case, as
  // some file systems do): "a.md", "a (2).md", ...
  function exportFileNames(titles, extension) {
    const used = new Set();
    return titles.map((title) => {
      const base = exportFileBase(title);
      let name = base + extension;
      for (let n = 2; used.has(name.toLowerCase()); n += 1) name = base + ' (' + n + ')' + extension;
      used.add(name.toLowerCase());
      return name;
    });
  }

  const EXPORT_FORMATS = {
    md: { extension: '.md', type: 'text/markdown;charset=utf-8', text: (title, body) => '# ' + title + '\n\n' + body },
    txt: { extension: '.txt', type: 'text/plain;charset=utf-8', text: (title, body) => title + '\n\n' + body },
  };

  // Every file the page hands the user goes through here (exports, the
  // backup, the recovery key). The host saves a page download under a unique
  // name in the download folder; it never overwrites. The link stays
  // detached: WebKitGTK drops the download of a link taken out of the page
  // right after its click.
  function downloadText(fileName, text, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    try {
      link.click();
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  function exportTitle() {
    const active = xcall(exportCtx, 'getActiveTitle');
    const note = xcall(exportCtx, 'getCurrentNote');
    return (typeof active === 'string' && active.trim()) || (note && note.title) || 'Untitled Note';
  }

  function exportBody() {
    return noteText((name) => xcall(exportCtx, name));
  }

  async function writeClipboardText(text) {
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') return false;
    await navigator.clipboard.writeText(text);
    return true;
  }

  function copyHtmlByCommand(html) {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0;pointer-events:none;';
    box.innerHTML = html;
    document.body.appendChild(box);
    try {
      const range = document.createRange();
      range.selectNodeContents(box);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      const ok = document.execCommand('copy');
      sel.removeAllRanges();
      return ok;
    } finally {
      box.remove();
    }
  }

  async function copyFormatted(title, body, toast) {
    const md = window.QorMarkdown;
    const plain = '# ' + title + '\n\n' + body;
    const html = md && typeof md.renderFormattedHtmlForClipboard === 'function'
      ? md.renderFormattedHtmlForClipboard(title, body) : null;
    if (html) {
      try {
        if (typeof ClipboardItem === 'undefined' || !navigator.clipboard || typeof navigator.clipboard.write !== 'function') throw new Error('no rich clipboard');
        await navigator.clipboard.write([new ClipboardItem({
          'text/html': new Blob([html], { type: 'text/html' }),
          'text/plain': new Blob([plain], { type: 'text/plain' }),
        })]);
        toast('Formatted HTML copied to clipboard');
        return;
      } catch (err) {
        try {
          if (copyHtmlByCommand(html)) {
            toast('Formatted HTML copied to clipboard');
            return;
          }
        } catch (err2) {
          console.warn('Copying formatted text failed:', err2);
        }
      }
    }
    try {
      if (await writeClipboardText(plain)) toast('Copied as plain text');
    } catch (err) {
      console.warn('Copying the note failed:', err);
    }
  }

  async function handleExportNote(choice) {
    const toast = toastOf(exportCtx);
    const title = exportTitle();
    const body = exportBody();
    const format = EXPORT_FORMATS[choice];
    if (format) {
      downloadText(exportFileNames([title], format.extension)[0], format.text(title, body), format.type);
      toast('Note exported as ' + format.extension);
      return;
    }
    if (choice === 'clipboard-html') return copyFormatted(title, body, toast);
    if (choice === 'clipboard-md') {
      if (await writeClipboardText('# ' + title + '\n\n' + body)) toast('Markdown copied to clipboard');
      return undefined;
    }
    if (choice === 'sync-checklists') return syncCurrentNoteChecklists();
    return undefined;
  }

  // Many notes, one file each, names unique within the batch. A locked note
  // is exported only while it is unlocked; the others are counted.
  function exportNotes(notes, choice) {
    const format = EXPORT_FORMATS[choice] || EXPORT_FORMATS.md;
    const vault = window.QorVaultEngine;
    const open = [];
    let locked = 0;
    (Array.isArray(notes) ? notes : []).forEach((note) => {
      if (!note) return;
      if (!note.isLocked) open.push({ title: note.title || 'Untitled Note', body: note.content || '' });
      else if (vault && typeof vault.isNoteUnlocked === 'function' && vault.isNoteUnlocked(note.id)) {
        open.push({ title: note.title || 'Untitled Note', body: vault.getDecryptedContent(note.id) || '' });
      } else locked += 1;
    });
    const names = exportFileNames(open.map((n) => n.title), format.extension);
    open.forEach((n, i) => downloadText(names[i], format.text(n.title, n.body), format.type));
    const toast = toastOf(exportCtx);
    toast('Exported ' + plural(open.length, 'note') + ' as ' + format.extension
      + (locked ? ' (' + locked + ' locked ' + (locked === 1 ? 'note' : 'notes') + ' left out)' : ''));
    return names;
  }

  function openExportModal() {
    if (window.QorDialogs) window.QorDialogs.open(el('modalExport', 'modal-export'), { dismiss: closeExportModal });
  }

  function closeExportModal() {
    if (window.QorDialogs) window.QorDialogs.close(el('modalExport', 'modal-export'));
  }

  function initExportModal(elements, callbacks) {
    Object.assign(els, elements || {});
    Object.assign(exportCtx.cbs, callbacks || {});
    const modal = el('modalExport', 'modal-export');
    if (!modal) return;
    modal.addEventListener('click', (event) => {
      const card = event.target.closest ? event.target.closest('.export-card-btn') : null;
      if (!card) return;
      closeExportModal();
      Promise.resolve(handleExportNote(card.dataset.export)).catch(reportTransfer(exportCtx, 'Export'));
    });
    const close = el('btnCloseExport', 'btn-close-export');
    if (close) close.addEventListener('click', closeExportModal);
    const open = el('btnExportNote', 'btn-export-note');
    if (open) open.addEventListener('click', openExportModal);
  }

  Object.assign(ui, {
    syncCurrentNoteChecklists, exportFileNames, downloadText, handleExportNote, exportNotes, openExportModal,
    closeExportModal, initExportModal,
  });
})();
