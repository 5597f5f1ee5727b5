// QorLinkPicker: attaches a web link with a title to a task.
(function () {
  'use strict';

  const base = window.QorPickerPopover;
  if (!base) return;
  const { h } = base;

  const KNOWN_SCHEME = /^(?:https?|chrome|file):\/\//i;

  function trimmed(v) {
    return typeof v === 'string' ? v.trim() : '';
  }

  /**
   * The link to save for what was typed, or null when the URL is empty (the
   * link is removed). A bare address gets "https://"; without a title the
   * host name (less "www.") stands in, else the URL itself.
   */
  function normalizeLink(urlText, titleText) {
    let url = trimmed(urlText);
    if (!url) return null;
    if (!KNOWN_SCHEME.test(url)) url = 'https://' + url;
    let title = trimmed(titleText);
    if (!title) {
      let host = '';
      try { host = new URL(url).hostname.replace(/^www\./i, ''); } catch (_) { host = ''; }
      title = host || url;
    }
    return { url, title };
  }

  function field(inputClass, clearClass, placeholder, clearTitle, value) {
    const input = h('input', { type: 'text', class: 'link-popover-input ' + inputClass, placeholder, spellcheck: 'false', autocomplete: 'off', autocorrect: 'off', autocapitalize: 'off' });
    input.value = value;
    const clear = h('button', { type: 'button', class: clearClass, title: clearTitle }, '×');
    const sync = () => clear.classList.toggle('hidden', !input.value);
    input.addEventListener('input', sync);
    clear.addEventListener('click', () => {
      input.value = '';
      sync();
      input.focus();
    });
    sync();
    return { input, row: h('div', { class: 'link-input-row' }, input, clear) };
  }

  function build(popover, o) {
    const initialUrl = trimmed(o.initialUrl);
    const close = h('button', { type: 'button', class: 'link-popover-close', title: 'Close (Esc)', 'aria-label': 'Close' }, '×');
    close.addEventListener('click', () => picker.close());
    const url = field('link-url-input', 'link-input-clear-btn', 'Paste or type URL (https://...)', 'Clear URL', initialUrl);
    const title = field('link-title-input', 'link-title-clear-btn', 'Title text (optional)', 'Clear title', trimmed(o.initialTitle));

    const commit = () => {
      const link = normalizeLink(url.input.value, title.input.value);
      if (!link) {
        if (typeof o.onRemove === 'function') o.onRemove();
      } else if (typeof o.onSave === 'function') o.onSave(link);
      picker.close();
    };
    for (const { input } of [url, title]) {
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') { e.preventDefault(); commit(); }
        else if (e.key === 'Escape') picker.close();
      });
    }

    let remove = null;
    if (initialUrl) {
      remove = h('button', { type: 'button', class: 'link-popover-remove-btn', title: 'Remove link from task' }, 'Remove');
      remove.addEventListener('click', () => {
        if (typeof o.onRemove === 'function') o.onRemove();
        picker.close();
      });
    }
    const cancel = h('button', { type: 'button', class: 'link-popover-cancel-btn' }, 'Cancel');
    const saveBtn = h('button', { type: 'button', class: 'link-popover-save-btn' }, 'Save Link');
    cancel.addEventListener('click', () => picker.close());
    saveBtn.addEventListener('click', commit);

    popover.append(
      h('div', { class: 'link-popover-header' },
        h('span', { class: 'link-popover-title' }, initialUrl ? 'Edit Link' : 'Attach Link'), close),
      h('div', { class: 'link-popover-body' }, url.row, title.row),
      h('div', { class: 'link-popover-footer' }, remove, cancel, saveBtn));
  }

  const picker = base.createPicker('QorLinkPicker', {
    build,
    onArmed(popover) {
      const input = popover.querySelector('.link-url-input');
      if (!input) return;
      input.focus();
      input.select();
    },
  });
  Object.assign(picker, { normalizeLink });
})();
