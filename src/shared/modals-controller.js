// QorModalsController: the confirm dialog, the delete prompt, the trash
// dialog with its purge controls and badge, and the templates dialog.
// Every stored value (titles, bodies, icons, ids) reaches the page as text.
(function () {
  'use strict';

  const DAY_MS = 86400000;
  const UNTITLED = 'Untitled Note';
  const DEFAULT_ICON = '📋';
  const TRASH_PREVIEW_LENGTH = 100;
  const TEMPLATE_PREVIEW_LENGTH = 110;
  const PURGE_DAY_CHOICES = [7, 15, 30];
  const NOT_UNDOABLE = 'This action cannot be undone.';

  // Element record keys and the ids they fall back to.
  const CONFIRM_IDS = {
    modal: 'modal-confirm-delete',
    title: 'delete-modal-title',
    text: 'delete-modal-text',
    subtext: 'delete-modal-subtext',
    btnConfirm: 'btn-confirm-delete',
    btnCancel: 'btn-cancel-delete',
    btnClose: 'btn-close-delete-modal',
  };
  const TRASH_IDS = {
    modal: 'modal-trash',
    subtitle: 'trash-modal-subtitle',
    btnClose: 'btn-close-trash',
    checkAutoPurge: 'check-trash-autopurge',
    selectPurgeDays: 'select-trash-purge-days',
    btnEmpty: 'btn-empty-trash-action',
    list: 'trash-list',
    emptyState: 'trash-empty-state',
    settingAutoPurge: 'setting-trash-autopurge',
    settingPurgeDays: 'setting-trash-purge-days',
    btnOpen: 'btn-open-trash',
    badge: 'trash-badge',
  };
  const TEMPLATE_IDS = {
    modal: 'modal-templates',
    btnTemplates: 'btn-templates',
    btnClose: 'btn-close-templates',
    btnReset: 'btn-reset-templates',
    btnCreate: 'btn-create-template',
    gridView: 'templates-view-grid',
    grid: 'templates-cards-grid',
    formView: 'templates-view-create',
    btnBack: 'btn-back-to-templates',
    btnUseCurrent: 'btn-template-use-current',
    inputIcon: 'template-input-icon',
    inputTitle: 'template-input-title',
    inputDesc: 'template-input-desc',
    inputContent: 'template-input-content',
    btnCancelForm: 'btn-cancel-create-template',
    btnSave: 'btn-save-custom-template',
  };

  const QorModalsController = {};

  function storage(op) {
    const S = window.QorStorage;
    return S && typeof S[op] === 'function' ? S : null;
  }

  function lookUp(given, ids) {
    const record = {};
    const source = given || {};
    for (const [key, id] of Object.entries(ids)) {
      record[key] = source[key] !== undefined && source[key] !== null ? source[key] : document.getElementById(id);
    }
    return record;
  }

  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function button(className, label, title) {
    const b = element('button', className, label);
    b.type = 'button';
    if (title) b.title = title;
    return b;
  }

  // A button showing one of the style sheet's icons, named by its title.
  function iconButton(className, shape, title) {
    const b = button(className, undefined, title);
    b.setAttribute('aria-label', title);
    const icon = b.appendChild(element('span', 'ui-icon ' + shape));
    icon.setAttribute('aria-hidden', 'true');
    return b;
  }

  function isOpen(modal) {
    return !!window.QorDialogs && window.QorDialogs.isOpen(modal);
  }

  // Without the dialog layer no dialog shows: it is dismissed at once, so a
  // question is answered as cancelled, not left waiting.
  function showModal(modal, dismiss) {
    if (window.QorDialogs) window.QorDialogs.open(modal, { dismiss });
    else dismiss();
  }

  function hideModal(modal) {
    if (window.QorDialogs) window.QorDialogs.close(modal);
  }

  function plural(count, word) {
    return count + ' ' + word + (count === 1 ? '' : 's');
  }

  function titleOf(note) {
    return (note && typeof note.title === 'string' && note.title) || UNTITLED;
  }

  function toastVia(callbacks, message) {
    if (callbacks && typeof callbacks.showToast === 'function') callbacks.showToast(message);
  }

  function logged(what) {
    return (err) => console.error(what + ' failed:', err);
  }

  // =====================================================================
  // Confirm dialog
  // =====================================================================

  let confirmEls = null;
  let pendingConfirm = null;
  let pendingCancel = null;

  function initConfirmModal(elements) {
    confirmEls = lookUp(elements, CONFIRM_IDS);
    const { modal, btnConfirm, btnCancel, btnClose } = confirmEls;
    if (btnClose) btnClose.addEventListener('click', closeConfirmModal);
    if (btnCancel) btnCancel.addEventListener('click', closeConfirmModal);
    if (btnConfirm) btnConfirm.addEventListener('click', () => { runConfirmed().catch(logged('Confirmed action')); });
  }

  function openConfirmModal(options) {
    if (!confirmEls) initConfirmModal({});
    const o = options || {};
    const { modal, title, text, subtext, btnConfirm, btnCancel } = confirmEls;
    if (title) title.textContent = o.title !== undefined ? String(o.title) : 'Delete Note';
    if (text) text.textContent = o.text !== undefined ? String(o.text) : 'Are you sure?';
    if (subtext) {
      const sub = o.subtext ? String(o.subtext) : '';
      subtext.textContent = sub;
      subtext.classList.toggle('hidden', !sub);
    }
    if (btnConfirm) {
      btnConfirm.textContent = o.confirmText !== undefined ? String(o.confirmText) : 'Delete';
      btnConfirm.className = 'btn-pill ' + (o.isDanger === false ? 'primary' : 'danger');
    }
    if (btnCancel) btnCancel.textContent = o.cancelText !== undefined ? String(o.cancelText) : 'Cancel';
    dropPendingConfirm();
    pendingConfirm = typeof o.onConfirm === 'function' ? o.onConfirm : null;
    pendingCancel = typeof o.onCancel === 'function' ? o.onCancel : null;
    showModal(modal, closeConfirmModal);
    if (btnConfirm && typeof btnConfirm.focus === 'function') btnConfirm.focus();
  }

  // Forgets the remembered operation; one replaced or closed unconfirmed
  // hears of it through its onCancel.
  function dropPendingConfirm() {
    const cancel = pendingCancel;
    pendingConfirm = null;
    pendingCancel = null;
    if (cancel) cancel();
  }

  function closeConfirmModal() {
    dropPendingConfirm();
    if (confirmEls) hideModal(confirmEls.modal);
  }

  // Closes first, then runs the remembered operation (a second click finds none).
  async function runConfirmed() {
    const op = pendingConfirm;
    pendingCancel = null;
    closeConfirmModal();
    if (op) await op();
  }

  function isConfirmModalOpen() {
    return !!confirmEls && isOpen(confirmEls.modal);
  }

  // =====================================================================
  // Delete prompt
  // =====================================================================

  function promptDeleteNote(note, options) {
    if (!note) return;
    const o = options || {};
    const toast = typeof o.showToast === 'function' ? o.showToast : () => {};
    openConfirmModal({
      title: 'Delete Note',
      text: 'Are you sure you want to move "' + titleOf(note) + '" to Trash?',
      confirmText: 'Delete',
      isDanger: true,
      onConfirm: async () => {
        const S = storage('deleteNote');
        if (!S) return;
        let entry;
        try {
          entry = await S.deleteNote(note.id);
        } catch (err) {
          console.error('Moving the note to the trash failed:', err);
        }
        if (!entry) {
          toast('Failed to move note to Trash. Please try again.');
          return;
        }
        if (typeof o.onDeleted === 'function') await o.onDeleted(entry);
        toast('Note moved to Trash 🗑️');
      },
    });
  }

  // =====================================================================
  // Trash dialog and badge
  // =====================================================================

  let trashEls = null;
  let trashCallbacks = {};
  // The entries of the last drawing: "Empty Trash" and "Delete Forever"
  // act on these only, never on a note trashed since.
  let shownTrash = [];
  let trashDrawSeq = 0;
  let trashDateFormat = null;

  function trashToast(message) {
    toastVia(trashCallbacks, message);
  }

  function initTrashModal(elements, callbacks) {
    trashEls = lookUp(elements, TRASH_IDS);
    trashCallbacks = callbacks || {};
    const e = trashEls;
    if (e.btnOpen) e.btnOpen.addEventListener('click', () => { openTrashModal().catch(logged('Opening the trash')); });
    if (e.btnClose) e.btnClose.addEventListener('click', closeTrashModal);
    if (e.btnEmpty) e.btnEmpty.addEventListener('click', askEmptyTrash);
    if (e.list) e.list.addEventListener('click', onTrashListClick);
    if (e.checkAutoPurge) e.checkAutoPurge.addEventListener('change', () => onAutoPurgeChange(e.checkAutoPurge, true));
    if (e.selectPurgeDays) e.selectPurgeDays.addEventListener('change', () => onPurgeDaysChange(e.selectPurgeDays, true));
    if (e.settingAutoPurge) e.settingAutoPurge.addEventListener('change', () => onAutoPurgeChange(e.settingAutoPurge, false));
    if (e.settingPurgeDays) e.settingPurgeDays.addEventListener('change', () => onPurgeDaysChange(e.settingPurgeDays, false));
  }

  async function openTrashModal() {
    if (!trashEls) initTrashModal({}, {});
    showModal(trashEls.modal, closeTrashModal);
    await renderTrashModal();
  }

  function closeTrashModal() {
    if (trashEls) hideModal(trashEls.modal);
  }

  function purgeChoice(settings) {
    const days = Number(settings && settings.trashPurgeDays);
    return {
      autoPurge: !(settings && settings.trashAutoPurge === false),
      days: days > 0 ? days : 7,
    };
  }

  function setPurgeControls(choice) {
    const e = trashEls;
    for (const box of [e.checkAutoPurge, e.settingAutoPurge]) if (box) box.checked = choice.autoPurge;
    for (const select of [e.selectPurgeDays, e.settingPurgeDays]) if (select) select.value = String(choice.days);
  }

  function formatDeletedAt(time) {
    if (!trashDateFormat) {
      trashDateFormat = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
    }
    return trashDateFormat.format(new Date(time));
  }

  function daysLeft(deletedAt, days, now) {
    return Math.max(0, days - Math.floor((now - deletedAt) / DAY_MS));
  }

  function trashCard(entry, choice, now) {
    const card = element('div', 'trash-card');
    card.dataset.noteId = String(entry.id);
    card.dataset.id = String(entry.id);
    const info = card.appendChild(element('div', 'trash-card-info'));
    info.appendChild(element('div', 'trash-card-title', titleOf(entry)));
    const deletedAt = typeof entry.deletedAt === 'number' ? entry.deletedAt : null;
    let meta = 'Deleted: ' + (deletedAt !== null ? formatDeletedAt(deletedAt) : '');
    if (choice.autoPurge && deletedAt !== null) meta += ' • ' + plural(daysLeft(deletedAt, choice.days, now), 'day') + ' left';
    info.appendChild(element('div', 'trash-card-meta', meta));
    const content = typeof entry.content === 'string' ? entry.content : '';
    card.appendChild(element('div', 'trash-card-preview', content ? content.slice(0, TRASH_PREVIEW_LENGTH) : 'Empty note...'));
    const actions = card.appendChild(element('div', 'trash-card-actions'));
    actions.appendChild(button('btn-trash-restore', 'Restore', 'Restore note back to workspace'));
    actions.appendChild(button('btn-trash-purge', 'Delete Forever', 'Permanently delete forever'));
    return card;
  }

  async function renderTrashModal() {
    if (!trashEls) return;
    const S = storage('getTrash');
    if (!S) return;
    const seq = ++trashDrawSeq;
    if (typeof S.autoPurgeTrash === 'function') await S.autoPurgeTrash();
    const choice = purgeChoice(typeof S.getSettings === 'function' ? await S.getSettings() : {});
    const trash = (await S.getTrash()) || [];
    if (seq !== trashDrawSeq) return;
    const e = trashEls;
    setPurgeControls(choice);
    const entries = trash.filter((t) => t && typeof t === 'object')
      .sort((a, b) => (Number(b.deletedAt) || 0) - (Number(a.deletedAt) || 0));
    shownTrash = entries;
    if (e.subtitle) e.subtitle.textContent = plural(entries.length, 'deleted note');
    updateTrashBadge();
    if (e.list) e.list.textContent = '';
    if (e.emptyState) e.emptyState.classList.toggle('hidden', entries.length > 0);
    if (e.btnEmpty) e.btnEmpty.disabled = entries.length === 0;
    if (!entries.length || !e.list) return;
    const now = Date.now();
    const fragment = document.createDocumentFragment();
    entries.forEach((entry) => fragment.appendChild(trashCard(entry, choice, now)));
    e.list.appendChild(fragment);
  }

  function shownEntry(id) {
    return shownTrash.find((t) => String(t.id) === id) || null;
  }

  function onTrashListClick(event) {
    const card = event.target.closest && event.target.closest('.trash-card');
    if (!card) return;
    const entry = shownEntry(card.dataset.id);
    if (!entry) return;
    if (event.target.closest('.btn-trash-restore')) restoreFromTrash(entry, card).catch(logged('Restoring the note'));
    else if (event.target.closest('.btn-trash-purge')) askPurge(entry);
  }

  async function restoreFromTrash(entry, card) {
    const S = storage('restoreNote');
    if (!S) return;
    let note = null;
    try {
      note = await S.restoreNote(entry.id, entry.deletedAt);
      if (!note) throw new Error('nothing was restored');
    } catch (err) {
      console.error('Failed to restore note:', err);
      trashToast('Failed to restore note. Please try again.');
      return;
    }
    if (card && card.parentNode) card.parentNode.removeChild(card);
    closeTrashModal();
    if (typeof trashCallbacks.onRestoreNote === 'function') await trashCallbacks.onRestoreNote(note.id, note);
    updateTrashBadge();
    const folderGone = entry.folderId && entry.folderId !== 'general' && note.folderId === 'general';
    trashToast(folderGone ? 'Note restored to General: its folder no longer exists ↩️' : 'Note restored from Trash ↩️');
  }

  function askPurge(entry) {
    openConfirmModal({
      title: 'Delete Forever',
      text: 'Are you sure you want to permanently delete "' + titleOf(entry) + '"?',
      subtext: NOT_UNDOABLE,
      confirmText: 'Delete Forever',
      isDanger: true,
      onConfirm: async () => {
        const S = storage('purgeNote');
        if (!S) return;
        await S.purgeNote(entry.id, entry.deletedAt);
        await renderTrashModal();
        trashToast('Note permanently deleted');
      },
    });
  }

  function askEmptyTrash() {
    const entries = shownTrash.slice();
    if (!entries.length) return;
    openConfirmModal({
      title: 'Empty Trash',
      text: 'Are you sure you want to permanently delete all ' + plural(entries.length, 'note') + ' in Trash?',
      subtext: NOT_UNDOABLE,
      confirmText: 'Empty Trash',
      isDanger: true,
      onConfirm: async () => {
        const S = storage('emptyTrash');
        if (!S) return;
        await S.emptyTrash(entries.map((t) => ({ id: t.id, deletedAt: t.deletedAt })));
        await renderTrashModal();
        trashToast('Trash emptied');
      },
    });
  }

  function saveTrashSetting(fields) {
    const S = storage('saveSettings');
    return S ? S.saveSettings(fields) : Promise.resolve();
  }

  // fromDialog: the dialog's control (mirrored into the preferences, redrawn
  // with a toast); else the preferences' copy (mirrored, badge only).
  async function onAutoPurgeChange(box, fromDialog) {
    const on = !!box.checked;
    const other = fromDialog ? trashEls.settingAutoPurge : trashEls.checkAutoPurge;
    if (other) other.checked = on;
    try {
      await saveTrashSetting({ trashAutoPurge: on });
    } catch (err) {
      console.error('Saving the purge setting failed:', err);
      trashToast('Failed to save setting. Please try again.');
      return;
    }
    if (!fromDialog) {
      updateTrashBadge();
      return;
    }
    await renderTrashModal();
    trashToast(on ? 'Trash auto-purge enabled' : 'Trash auto-purge disabled');
  }

  async function onPurgeDaysChange(select, fromDialog) {
    const days = Number(select.value);
    if (PURGE_DAY_CHOICES.indexOf(days) < 0) return;
    const other = fromDialog ? trashEls.settingPurgeDays : trashEls.selectPurgeDays;
    if (other) other.value = String(days);
    try {
      await saveTrashSetting({ trashPurgeDays: days });
    } catch (err) {
      console.error('Saving the purge setting failed:', err);
      trashToast('Failed to save setting. Please try again.');
      return;
    }
    if (!fromDialog) {
      updateTrashBadge();
      return;
    }
    await renderTrashModal();
    trashToast('Trash retention set to ' + days + ' days');
  }

  // Reading the trash also purges it. Errors leave the badge as it was.
  async function updateTrashBadge() {
    const badge = trashEls ? trashEls.badge : document.getElementById(TRASH_IDS.badge);
    const S = storage('getTrash');
    if (!badge || !S) return;
    try {
      const trash = (await S.getTrash()) || [];
      badge.textContent = String(trash.length);
      badge.classList.toggle('hidden', trash.length === 0);
    } catch (err) {
      console.warn('Trash badge not updated:', err);
    }
  }

  // =====================================================================
  // Templates dialog
  // =====================================================================

  let templateEls = null;
  let templateCallbacks = {};
  let editingTemplate = null;
  let templatesDrawSeq = 0;
  let shownTemplates = [];

  function templateToast(message) {
    toastVia(templateCallbacks, message);
  }

  function initTemplatesModal(elements, callbacks) {
    templateEls = lookUp(elements, TEMPLATE_IDS);
    templateCallbacks = callbacks || {};
    const e = templateEls;
    if (e.btnTemplates) e.btnTemplates.addEventListener('click', () => { openTemplatesModal().catch(logged('Opening the templates')); });
    if (e.btnClose) e.btnClose.addEventListener('click', closeTemplatesModal);
    if (e.btnCreate) e.btnCreate.addEventListener('click', showTemplatesCreateView);
    if (e.btnReset) e.btnReset.addEventListener('click', askResetStarters);
    if (e.btnBack) e.btnBack.addEventListener('click', showTemplatesGridView);
    if (e.btnCancelForm) e.btnCancelForm.addEventListener('click', showTemplatesGridView);
    if (e.btnUseCurrent) e.btnUseCurrent.addEventListener('click', useCurrentNote);
    if (e.btnSave) e.btnSave.addEventListener('click', () => { saveTemplateForm().catch(logged('Saving the template')); });
    if (e.grid) e.grid.addEventListener('click', onTemplateGridClick);
    if (e.formView) {
      e.formView.addEventListener('click', (event) => {
        const quick = event.target.closest && event.target.closest('.quick-emoji-btn');
        if (quick && e.inputIcon) e.inputIcon.value = quick.dataset.emoji || '';
      });
    }
  }

  async function openTemplatesModal() {
    if (!templateEls) initTemplatesModal({}, {});
    showTemplatesGridView();
    showModal(templateEls.modal, closeTemplatesModal);
    await renderTemplatesModal();
  }

  function closeTemplatesModal() {
    if (templateEls) hideModal(templateEls.modal);
  }

  async function updateResetButtonVisibility() {
    const btn = templateEls && templateEls.btnReset;
    const S = storage('hasModifiedStarters');
    if (!btn || !S) return;
    let modified = false;
    try {
      modified = (await S.hasModifiedStarters()) === true;
    } catch (err) {
      console.warn('Could not tell whether starters were changed:', err);
    }
    const inForm = templateEls.formView && !templateEls.formView.classList.contains('hidden');
    btn.classList.toggle('hidden', !modified || inForm);
  }

  function createCard() {
    const card = element('div', 'template-card template-card-create');
    card.title = 'Create your own custom starter template';
    card.appendChild(element('div', 'template-card-icon template-create-icon', '+'));
    card.appendChild(element('div', 'template-card-title', 'Create Template'));
    card.appendChild(element('div', 'template-card-desc', 'Design a custom reusable template format with dynamic {DATE} tags'));
    card.appendChild(element('div', 'template-card-preview', '+ Click to create from scratch or active note...'));
    return card;
  }

  function templateCard(t) {
    const card = element('div', 'template-card' + (t.isCustom ? ' template-card-custom' : ''));
    card.dataset.templateId = String(t.id);
    const header = card.appendChild(element('div', 'template-card-header'));
    header.appendChild(element('span', 'template-card-icon', t.icon ? String(t.icon) : DEFAULT_ICON));
    header.appendChild(element('span', 'template-card-title', String(t.title || '')));
    if (t.isCustom) header.appendChild(element('span', 'template-badge template-badge-custom', 'Custom'));
    else if (t.isEditedStarter) header.appendChild(element('span', 'template-badge template-badge-edited', 'Edited'));
    const actions = header.appendChild(element('span', 'template-card-actions'));
    actions.appendChild(iconButton('template-edit-btn', 'ui-icon-pencil', 'Edit template'));
    actions.appendChild(iconButton('template-delete-btn', 'ui-icon-trash', 'Delete template'));
    const description = t.description !== undefined ? t.description : t.desc;
    card.appendChild(element('div', 'template-card-desc', description ? String(description) : ''));
    const body = typeof t.content === 'string' ? t.content : '';
    card.appendChild(element('div', 'template-card-preview', body.slice(0, TEMPLATE_PREVIEW_LENGTH) + '...'));
    return card;
  }

  async function renderTemplatesModal() {
    if (!templateEls || !templateEls.grid) return;
    const S = storage('getAllTemplates');
    if (!S) return;
    const seq = ++templatesDrawSeq;
    updateResetButtonVisibility();
    const all = ((await S.getAllTemplates()) || []).filter((t) => t && t.id !== 'blank');
    if (seq !== templatesDrawSeq) return;
    shownTemplates = all;
    const grid = templateEls.grid;
    grid.textContent = '';
    const fragment = document.createDocumentFragment();
    fragment.appendChild(createCard());
    all.forEach((t) => fragment.appendChild(templateCard(t)));
    grid.appendChild(fragment);
  }

  function onTemplateGridClick(event) {
    const card = event.target.closest && event.target.closest('.template-card');
    if (!card) return;
    if (card.classList.contains('template-card-create')) {
      showTemplatesCreateView();
      return;
    }
    const t = shownTemplates.find((x) => String(x.id) === card.dataset.templateId);
    if (!t) return;
    if (event.target.closest('.template-edit-btn')) showTemplatesEditView(t);
    else if (event.target.closest('.template-delete-btn')) askDeleteTemplate(t);
    else if (!event.target.closest('.template-card-actions')) applyTemplate(t);
  }

  function applyTemplate(t) {
    closeTemplatesModal();
    if (typeof templateCallbacks.onApplyTemplate === 'function') {
      Promise.resolve(templateCallbacks.onApplyTemplate(t)).catch(logged('Creating a note from the template'));
    }
  }

  function showForm(subtitle, saveText) {
    const e = templateEls;
    if (e.gridView) e.gridView.classList.add('hidden');
    if (e.btnCreate) e.btnCreate.classList.add('hidden');
    if (e.btnReset) e.btnReset.classList.add('hidden');
    if (e.formView) {
      e.formView.classList.remove('hidden');
      const sub = e.formView.querySelector('.template-form-subtitle');
      if (sub) sub.textContent = subtitle;
    }
    if (e.btnSave) e.btnSave.textContent = saveText;
  }

  function fillForm(t) {
    const e = templateEls;
    if (e.inputIcon) e.inputIcon.value = t.icon || DEFAULT_ICON;
    if (e.inputTitle) e.inputTitle.value = t.title || '';
    if (e.inputDesc) e.inputDesc.value = t.description !== undefined ? t.description || '' : t.desc || '';
    if (e.inputContent) e.inputContent.value = t.content || '';
  }

  function showTemplatesCreateView() {
    if (!templateEls) return;
    editingTemplate = null;
    showForm('Create Custom Template', 'Save Template');
    fillForm({ icon: DEFAULT_ICON });
    if (templateEls.inputTitle) templateEls.inputTitle.focus();
  }

  function showTemplatesEditView(t) {
    if (!templateEls || !t) return;
    editingTemplate = t;
    showForm(t.isCustom ? 'Edit Custom Template' : 'Edit Starter Template', 'Save Changes');
    fillForm(t);
    if (templateEls.inputTitle) {
      templateEls.inputTitle.focus();
      templateEls.inputTitle.select();
    }
  }

  function showTemplatesGridView() {
    if (!templateEls) return;
    editingTemplate = null;
    const e = templateEls;
    if (e.formView) e.formView.classList.add('hidden');
    if (e.gridView) e.gridView.classList.remove('hidden');
    if (e.btnCreate) e.btnCreate.classList.remove('hidden');
    updateResetButtonVisibility();
  }

  function templateCallback(name) {
    const fn = templateCallbacks[name];
    return typeof fn === 'function' ? fn() : undefined;
  }

  function currentNote() {
    return templateCallback('getCurrentNote') || null;
  }

  // What the editor holds now: the last moments of typing reach the note's
  // record only at its save.
  function useCurrentNote() {
    const note = currentNote();
    const typedTitle = note ? templateCallback('getActiveTitle') : undefined;
    const typedBody = note && !note.isLocked ? templateCallback('getNoteText') : undefined;
    const title = typeof typedTitle === 'string' && typedTitle.trim() ? typedTitle : (note && typeof note.title === 'string' ? note.title : '');
    const body = typeof typedBody === 'string' ? typedBody : (note && typeof note.content === 'string' ? note.content : '');
    if (!note || (!title && !body && !note.isLocked)) {
      templateToast('Active note is empty');
      return;
    }
    // A template is stored in the clear: a locked note's body must not become one.
    if (note.isLocked) {
      templateToast('Locked notes cannot be copied into a template');
      return;
    }
    const e = templateEls;
    if (e.inputTitle) e.inputTitle.value = title || 'Untitled';
    if (e.inputDesc) e.inputDesc.value = 'Template from ' + (title || 'note');
    if (e.inputContent) e.inputContent.value = body;
    templateToast('Loaded active note into template form 📝');
  }

  async function saveTemplateForm() {
    const e = templateEls;
    const S = storage('saveCustomTemplate');
    if (!e || !S) return;
    const title = e.inputTitle ? e.inputTitle.value.trim() : '';
    if (!title) {
      templateToast('Please enter a template title');
      if (e.inputTitle) e.inputTitle.focus();
      return;
    }
    const record = {
      title,
      icon: (e.inputIcon ? e.inputIcon.value.trim() : '') || DEFAULT_ICON,
      description: e.inputDesc ? e.inputDesc.value.trim() : '',
      content: e.inputContent ? e.inputContent.value : '',
    };
    const editing = editingTemplate;
    let saved;
    if (editing) {
      saved = await S.saveTemplate(Object.assign({}, editing, record, { id: editing.id }));
    } else {
      saved = await S.saveCustomTemplate(record);
    }
    if (!saved) {
      templateToast('Failed to save template. Please try again.');
      return;
    }
    templateToast('Template "' + title + '" ' + (editing ? 'updated! 📋' : 'saved! 🎉'));
    showTemplatesGridView();
    await renderTemplatesModal();
  }

  function askDeleteTemplate(t) {
    const custom = !!t.isCustom;
    openConfirmModal({
      title: custom ? 'Delete Custom Template' : 'Delete Starter Template',
      text: 'Are you sure you want to delete "' + (t.title || '') + '"?',
      subtext: custom ? NOT_UNDOABLE : 'You can restore it anytime with Reset Defaults.',
      confirmText: 'Delete',
      isDanger: true,
      onConfirm: async () => {
        const S = storage('deleteTemplate');
        if (!S) return;
        await S.deleteTemplate(t.id);
        templateToast('Deleted template "' + (t.title || '') + '"');
        await renderTemplatesModal();
      },
    });
  }

  function askResetStarters() {
    openConfirmModal({
      title: 'Reset Starter Templates',
      text: 'Are you sure you want to reset all starter templates back to their original defaults?',
      subtext: 'All modified and deleted starter templates will be restored.',
      confirmText: 'Reset Defaults',
      isDanger: true,
      onConfirm: async () => {
        const S = storage('resetStarterTemplates');
        if (!S) return;
        await S.resetStarterTemplates();
        templateToast('Starter templates restored to defaults 🔄');
        await renderTemplatesModal();
      },
    });
  }

  Object.assign(QorModalsController, {
    initConfirmModal,
    openConfirmModal,
    closeConfirmModal,
    isConfirmModalOpen,
    promptDeleteNote,
    initTrashModal,
    openTrashModal,
    closeTrashModal,
    renderTrashModal,
    updateTrashBadge,
    initTemplatesModal,
    openTemplatesModal,
    closeTemplatesModal,
    renderTemplatesModal,
    showTemplatesGridView,
    showTemplatesCreateView,
    showTemplatesEditView,
    updateResetButtonVisibility,
  });

  window.QorModalsController = QorModalsController;
})();
