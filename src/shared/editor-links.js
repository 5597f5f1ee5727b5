// Editor links: which addresses a link may take and its favicon, the link
// dialog (make and edit a link in Raw or Live) and the Live link popover
// (open, edit, remove). Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { NBSP, call, el, editorMode, liveView, rawText, targetsLive } = ui;

  // Where a link or bubble action inserts: the Live range or the Raw selection.
  function selectionForLink() {
    if (targetsLive()) {
      const view = liveView();
      const range = view && ui.liveRange?.(view);
      return {
        source: 'preview', savedRange: range ? range.cloneRange() : null,
        initialText: range && !range.collapsed ? range.toString().replace(/\u200B/g, '').trim() : '',
      };
    }
    const ta = rawText();
    const start = ta ? ta.selectionStart : 0;
    const end = ta ? ta.selectionEnd : 0;
    return { source: 'raw', savedTextareaRange: { start, end }, initialText: ta && end > start ? ta.value.slice(start, end).trim() : '' };
  }

  // ---- Addresses ----

  const EXTERNAL_ADDRESS = /^(?:https?:\/\/|mailto:)/i;
  const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

  // Completes a typed address: without a scheme, "#" or "/" it is a web address.
  function completeAddress(text) {
    const url = String(text || '').trim();
    if (!url || HAS_SCHEME.test(url) || url[0] === '#' || url[0] === '/') return url;
    return 'https://' + url;
  }

  // A link may hold what the renderer keeps and what the host can open:
  // web and mail addresses, and in-note anchors or paths.
  function isAllowedAddress(url) {
    const md = window.QorMarkdown;
    const kept = !md || typeof md.sanitizeUrl !== 'function' || md.sanitizeUrl(url) !== '#' || url === '#';
    return kept && (EXTERNAL_ADDRESS.test(url) || url[0] === '#' || url[0] === '/');
  }

  function faviconAddress(url) {
    const md = window.QorMarkdown;
    return md && typeof md.getFaviconUrl === 'function' ? md.getFaviconUrl(url) : '';
  }

  function setFavicon(link, url) {
    const icon = faviconAddress(url);
    let img = link.querySelector('img.md-link-favicon');
    if (!icon) { if (img) img.remove(); return; }
    if (!img) {
      img = document.createElement('img');
      img.className = 'md-link-favicon';
      img.setAttribute('alt', '');
      img.setAttribute('loading', 'lazy');
      link.insertBefore(img, link.firstChild);
    }
    img.setAttribute('src', icon);
  }

  // A Live link in the renderer's markup; the text is text, never markup.
  function buildLiveLink(text, url) {
    const a = document.createElement('a');
    a.className = 'md-link';
    a.setAttribute('href', url);
    a.setAttribute('target', '_blank');
    a.setAttribute('rel', 'noopener noreferrer');
    a.setAttribute('contenteditable', 'false');
    const span = document.createElement('span');
    span.className = 'md-link-text';
    span.textContent = text;
    a.appendChild(span);
    setFavicon(a, url);
    return a;
  }

  // ---- Link dialog ----

  const linkDialog = { target: null, source: 'raw', savedRange: null, savedTextarea: null };

  function linkEls() {
    return {
      modal: el('modalCustomLink', 'modal-custom-link'),
      form: el('formCustomLink', 'form-custom-link'),
      title: el('customLinkModalTitle', 'custom-link-modal-title'),
      text: el('inputLinkText', 'input-link-text'),
      url: el('inputLinkUrl', 'input-link-url'),
      submit: el('btnSaveCustomLink', 'btn-save-custom-link'),
      error: el('customLinkError', 'custom-link-error'),
    };
  }

  function defaultLinkSource() {
    const mode = editorMode();
    if (mode === 'edit' || (mode === 'split' && document.activeElement === rawText())) return 'raw';
    return 'preview';
  }

  function showLinkError(message) {
    const { error } = linkEls();
    if (!error) return;
    error.textContent = message || '';
    error.classList.toggle('hidden', !message);
  }

  function isLinkDialogOpen() {
    return !!window.QorDialogs && window.QorDialogs.isOpen(linkEls().modal);
  }

  function openCustomLinkModal(options) {
    const o = options || {};
    const d = linkEls();
    if (!d.modal || !d.text || !d.url) return;
    const view = liveView();
    const ta = rawText();
    linkDialog.target = o.targetLinkEl || null;
    linkDialog.source = o.source === 'raw' || o.source === 'preview' ? o.source : defaultLinkSource();
    const current = view && ui.liveRange?.(view);
    linkDialog.savedRange = o.savedRange || (linkDialog.source === 'preview' && current ? current.cloneRange() : null);
    linkDialog.savedTextarea = o.savedTextareaRange ||
      (linkDialog.source === 'raw' && ta ? { start: ta.selectionStart, end: ta.selectionEnd } : null);
    const edit = o.mode === 'edit';
    if (d.title) d.title.textContent = edit ? 'Edit Link' : 'Add Custom Link';
    if (d.submit) d.submit.textContent = edit ? 'Save Changes' : 'Insert Link';
    if (edit) {
      const t = linkDialog.target;
      const span = t && t.querySelector('.md-link-text');
      d.text.value = o.initialText || (t ? (span || t).textContent : '') || '';
      d.url.value = o.initialUrl || (t ? t.getAttribute('href') : '') || '';
    } else {
      let selected = '';
      if (linkDialog.source === 'preview' && view) {
        const r = linkDialog.savedRange;
        if (r && !r.collapsed) selected = r.toString().replace(/\u200B/g, '').trim();
      } else if (ta && linkDialog.savedTextarea) {
        selected = ta.value.slice(linkDialog.savedTextarea.start, linkDialog.savedTextarea.end).trim();
      }
      d.text.value = o.initialText || selected || '';
      d.url.value = o.initialUrl || '';
    }
    showLinkError('');
    if (window.QorDialogs) window.QorDialogs.open(d.modal, { dismiss: () => closeCustomLinkModal(false), returnFocus: false });
    setTimeout(() => {
      if (!isLinkDialogOpen()) return;
      (d.text.value === '' ? d.text : d.url).focus();
    }, 50);
  }

  function closeCustomLinkModal(keepFocus) {
    const d = linkEls();
    if (!d.modal) return;
    if (window.QorDialogs) window.QorDialogs.close(d.modal);
    showLinkError('');
    const { source, savedRange, savedTextarea } = linkDialog;
    linkDialog.target = null;
    linkDialog.savedRange = null;
    linkDialog.savedTextarea = null;
    if (keepFocus) return;
    if (source === 'preview') {
      const view = liveView();
      if (!view) return;
      const here = ui.liveRange?.(view);
      const range = savedRange || (here && here.cloneRange());
      view.focus();
      if (range) ui.selectRange?.(range);
    } else {
      const ta = rawText();
      if (!ta) return;
      const at = savedTextarea || { start: ta.selectionStart, end: ta.selectionEnd };
      ta.focus();
      ta.setSelectionRange(at.start, at.end);
    }
  }

  // After a Live link change: one undo step, the Raw text, statistics and a
  // debounced save.
  function commitLiveLinkChange(view) {
    call('pushHistorySnapshot', false);
    call('pushLiveSnapshot', true);
    ui.commitLive?.(view, false);
    hideLinkPopover();
  }

  function submitCustomLink(event) {
    if (event) event.preventDefault();
    const d = linkEls();
    if (!d.text || !d.url) return;
    const text = d.text.value.trim() || 'Link';
    const typed = d.url.value.trim();
    if (!typed) return;
    const url = completeAddress(typed);
    if (!isAllowedAddress(url)) {
      showLinkError('This address cannot be used for a link. Use a web address (https://…), a mailto: address, or a #anchor.');
      return;
    }
    const view = liveView();
    const target = linkDialog.target;
    if (target && view) {
      call('pushLiveSnapshot', true);
      const span = target.querySelector('.md-link-text');
      (span || target).textContent = text;
      target.setAttribute('href', url);
      setFavicon(target, url);
      caretAfterLink(view, target);
      commitLiveLinkChange(view);
    } else if (linkDialog.source === 'preview' && view) {
      call('pushLiveSnapshot', true);
      const range = linkDialog.savedRange || ui.liveRange?.(view);
      const link = buildLiveLink(text, url);
      const space = document.createTextNode(NBSP);
      if (range && view.contains(range.commonAncestorContainer)) {
        range.deleteContents();
        range.insertNode(link);
        link.after(space);
        ui.caretIn?.(space, 1);
      } else {
        view.append(link, space);
        ui.caretIn?.(space, 1);
      }
      commitLiveLinkChange(view);
    } else {
      const ta = rawText();
      if (!ta) return;
      const at = linkDialog.savedTextarea || { start: ta.selectionStart, end: ta.selectionEnd };
      // Written so that the renderer reads the whole text and address back.
      const md = window.QorMarkdown;
      const markdown = (md && typeof md.writeLink === 'function' ? md.writeLink(text, url) : '[' + text + '](' + url + ')') + ' ';
      const caret = at.start + markdown.length;
      call('pushHistorySnapshot', true);
      ta.value = ta.value.slice(0, at.start) + markdown + ta.value.slice(at.end);
      ta.setSelectionRange(caret, caret);
      linkDialog.savedTextarea = { start: caret, end: caret };
      call('pushHistorySnapshot', true);
      call('updateStats');
      call('triggerAutoSave', false);
      if (editorMode() === 'split') call('renderPreview');
    }
    linkDialog.savedRange = null;
    const source = linkDialog.source;
    closeCustomLinkModal(true);
    if (source === 'preview' && view) {
      const here = ui.liveRange?.(view);
      const keep = here && here.cloneRange();
      focusView(view);
      if (keep) ui.selectRange?.(keep);
    } else if (rawText()) {
      rawText().focus();
    }
  }

  function initLinkDialog() {
    const d = linkEls();
    if (!d.modal || d.modal.__qorLinkDialog) return;
    d.modal.__qorLinkDialog = true;
    if (d.form) d.form.addEventListener('submit', submitCustomLink);
    for (const [key, id] of [['btnCloseCustomLink', 'btn-close-custom-link'], ['btnCancelCustomLink', 'btn-cancel-custom-link']]) {
      const b = el(key, id);
      if (b) b.addEventListener('click', (e) => { e.preventDefault(); closeCustomLinkModal(false); });
    }
    if (d.url) d.url.addEventListener('input', () => showLinkError(''));
  }

  // ---- Link popover ----

  let popoverLink = null;

  function popoverEl() { return el('linkActionPopover', 'link-action-popover'); }

  function showLinkActionPopover(link) {
    const pop = popoverEl();
    const view = liveView();
    if (!pop || !link) return;
    popoverLink = link;
    const href = link.getAttribute('href') || '';
    const urlEl = el('linkPopoverUrl', 'link-popover-url');
    if (urlEl) { urlEl.textContent = href; urlEl.title = href; }
    pop.classList.remove('hidden');
    const box = el('editorBodyContainer') || document.querySelector('.editor-body-container') ||
      (view && view.parentElement) || view;
    if (!box) return;
    // Worked out in the window's coordinates from the link's own rectangle,
    // kept inside the editor; then written in those of the popover's
    // containing block (none while it is fixed: the window itself).
    const c = box.getBoundingClientRect();
    const r = link.getBoundingClientRect();
    const width = pop.offsetWidth || 230;
    const height = pop.offsetHeight || 32;
    // The whole popover stays inside the editor and the window: at a link
    // near the right edge it would run off them, its actions out of reach.
    const right = Math.min(c.left + box.clientWidth, document.documentElement.clientWidth) - 10;
    let left = Math.min(r.left, right - width);
    left = Math.max(c.left + 10, left);
    let top = r.top - height - 6;
    if (top < c.top + 6) top = r.bottom + 6;
    const parent = pop.offsetParent;
    const o = parent ? parent.getBoundingClientRect() : null;
    const dx = o ? o.left + parent.clientLeft - parent.scrollLeft : 0;
    const dy = o ? o.top + parent.clientTop - parent.scrollTop : 0;
    pop.style.left = Math.round(left - dx) + 'px';
    pop.style.top = Math.round(top - dy) + 'px';
  }

  function hideLinkPopover() {
    const pop = popoverEl();
    if (pop) pop.classList.add('hidden');
    popoverLink = null;
  }

  function openPopoverLink() {
    const link = popoverLink;
    hideLinkPopover();
    if (!link) return;
    const href = link.getAttribute('href') || '';
    // Only web and mail addresses leave the app, and only through the system browser.
    if (EXTERNAL_ADDRESS.test(href)) call('openExternalUrl', href);
  }

  function editPopoverLink() {
    const link = popoverLink;
    hideLinkPopover();
    if (!link) return;
    const span = link.querySelector('.md-link-text');
    openCustomLinkModal({
      mode: 'edit', initialText: (span || link).textContent, initialUrl: link.getAttribute('href') || '',
      targetLinkEl: link, source: 'preview',
    });
  }

  function removePopoverLink() {
    const link = popoverLink;
    const view = liveView();
    if (!link || !view || !view.contains(link)) { hideLinkPopover(); return; }
    call('pushLiveSnapshot', true);
    const span = link.querySelector('.md-link-text');
    const text = document.createTextNode((span || link).textContent);
    link.replaceWith(text);
    // The keys typed next go on after the text the link held.
    focusView(view);
    ui.caretIn?.(text, text.length);
    commitLiveLinkChange(view);
  }

  function focusView(view) {
    try { view.focus({ preventScroll: true }); } catch (e) { view.focus(); }
  }

  // After an edit the caret stands right after the link, where the popover
  // was opened from: focusing the view from the dialog would put it at the
  // view's start.
  function caretAfterLink(view, link) {
    focusView(view);
    const core = window.QorEditorCore;
    if (core && typeof core.placeCaretAfterInline === 'function') core.placeCaretAfterInline(link);
    else { const r = document.createRange(); r.setStartAfter(link); r.collapse(true); ui.selectRange?.(r); }
  }

  function initLinkPopover() {
    const pop = popoverEl();
    if (!pop || pop.__qorLinkPopover) return;
    pop.__qorLinkPopover = true;
    const bind = (key, id, fn) => {
      const b = el(key, id);
      if (b) b.addEventListener('click', (e) => { e.preventDefault(); e.stopPropagation(); fn(); });
    };
    bind('btnLinkOpen', 'btn-link-open', openPopoverLink);
    bind('btnLinkEdit', 'btn-link-edit', editPopoverLink);
    bind('btnLinkUnlink', 'btn-link-unlink', removePopoverLink);
    document.addEventListener('click', (e) => {
      if (!popoverLink) return;
      const t = e.target && e.target.nodeType === 1 ? e.target : e.target && e.target.parentElement;
      if (t && (pop.contains(t) || t.closest('a.md-link'))) return;
      hideLinkPopover();
    });
    const view = liveView();
    if (view) view.addEventListener('scroll', () => { if (popoverLink) hideLinkPopover(); });
  }

  Object.assign(ui, {
    selectionForLink, isAllowedAddress, openCustomLinkModal, closeCustomLinkModal, initLinkDialog,
    showLinkActionPopover, hideLinkPopover, initLinkPopover,
  });
})();
