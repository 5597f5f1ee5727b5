// QorEditorUI: the editor interface's basics, shared by its concern files
// (the formatting, the toolbar, links, the bubble, full width, breadcrumbs,
// export and import) and gathered into QorEditorUIController: the elements
// and callbacks the page gives, the editor mode and the two views, the
// formatting commands' table and the colour tables more than one concern
// reads, and the dialogs' callback helpers.
(function () {
  'use strict';

  const ZW = '\u200B';
  const NBSP = '\u00A0';
  const TRAILING_SPACE = /[\s\u00A0]+$/;

  const HIGHLIGHT_COLOR_HEX = Object.freeze({
    yellow: '#FDE047',
    green: '#4ADE80',
    blue: '#60A5FA',
    purple: '#C084FC',
    pink: '#F472B6',
    orange: '#FB923C',
  });

  const FONT_COLOR_HEX = Object.freeze({
    red: '#f87171',
    green: '#4ade80',
    blue: '#60a5fa',
    purple: '#c084fc',
    orange: '#fb923c',
    gray: '#94a3b8',
  });

  // The formatting commands, one row each: the type applyFormatting takes
  // (the row's name unless given), the Raw form (markers, and the text put in
  // where nothing is selected) and the toolbar button that runs the row. A
  // row named for a type gives that type's defaults to a caller that names
  // only the type (the bubble).
  const FORMATS = Object.freeze({
    bold: { prefix: '**', suffix: '**', defaultText: 'bold text', button: 'tool-bold' },
    italic: { prefix: '*', suffix: '*', defaultText: 'italic text', button: 'tool-italic' },
    strike: { prefix: '~~', suffix: '~~', defaultText: 'strikethrough', button: 'tool-strike' },
    underline: { prefix: '++', suffix: '++', defaultText: 'underlined text' },
    code: { prefix: '`', suffix: '`', defaultText: 'code' },
    codeBlock: { type: 'code', prefix: '```\n', suffix: '\n```', defaultText: 'code block', button: 'tool-code' },
    link: { prefix: '[', suffix: '](url)', defaultText: 'link text' },
    todo: { prefix: '- [ ] ', suffix: '', defaultText: 'Task item', button: 'tool-todo' },
    bullet: { prefix: '- ', suffix: '', defaultText: 'List item', button: 'tool-bullet' },
    quote: { prefix: '> ', suffix: '', defaultText: 'Quote text', button: 'tool-quote' },
    hr: { prefix: '\n---\n\n', suffix: '', defaultText: '', button: 'tool-hr' },
  });

  // The two colour kinds: their Raw marker, default colour, Live element and
  // the store key of the last choice.
  const COLOR_KINDS = {
    highlight: {
      name: 'highlight', marker: '==', defaultColor: 'yellow', placeholder: 'highlighted text',
      table: HIGHLIGHT_COLOR_HEX, storeKey: 'lastHighlightColor',
      barId: 'tool-highlight-bar', barKey: 'toolHighlightBar', menuId: 'highlight-color-menu', menuKey: 'highlightColorMenu',
      tagName: 'mark', baseClass: 'md-mark', classPrefix: 'md-mark-',
      isRun: (el) => el.localName === 'mark' || el.classList.contains('md-mark'),
    },
    ink: {
      name: 'ink', marker: '@@', defaultColor: 'red', placeholder: 'colored text',
      table: FONT_COLOR_HEX, storeKey: 'lastFontColor',
      barId: 'tool-font-color-bar', barKey: 'toolFontColorBar', menuId: 'font-color-menu', menuKey: 'fontColorMenu',
      tagName: 'span', baseClass: 'md-color', classPrefix: 'md-color-',
      isRun: (el) => el.localName === 'span' &&
        (el.classList.contains('md-color') || Array.from(el.classList).some((c) => c.indexOf('md-color-') >= 0)),
    },
  };

  const activeColor = { highlight: 'yellow', ink: 'red' };
  const els = {};
  const cbs = {};

  function call(name, ...args) {
    const fn = cbs[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  function el(key, id) {
    return els[key] || (id ? document.getElementById(id) : null) || null;
  }

  function editorMode() {
    return call('getEditorMode') || 'edit';
  }

  function liveView() { return el('previewContent', 'preview-content'); }
  function rawText() { return el('noteTextarea', 'note-textarea'); }

  // The open note's text as the page reads it for the user (Live typing not
  // converted yet is taken in first), else the Raw text. `read` calls one of
  // the page's callbacks by name.
  function noteText(read) {
    const text = read('getNoteText');
    if (typeof text === 'string') return text;
    const ta = rawText();
    return ta ? ta.value : '';
  }

  // A command goes to the Live view in Live mode, and in Split mode while the
  // focus is inside it.
  function targetsLive() {
    const mode = editorMode();
    if (mode === 'preview') return true;
    if (mode !== 'split') return false;
    const view = liveView();
    const focused = document.activeElement;
    return !!view && !!focused && (focused === view || view.contains(focused));
  }

  function rawForm(row) {
    const { prefix, suffix, defaultText } = row || {};
    return { prefix, suffix, defaultText };
  }

  function withDefaults(type, options) {
    const merged = rawForm(FORMATS[type]);
    for (const [k, v] of Object.entries(options || {})) if (v !== undefined) merged[k] = v;
    return merged;
  }

  function normalizeType(type) {
    if (type === 'mark') return 'highlight';
    if (type === 'color') return 'fontColor';
    return type;
  }

  function kindOfType(type) {
    if (type === 'highlight') return COLOR_KINDS.highlight;
    if (type === 'fontColor') return COLOR_KINDS.ink;
    return null;
  }

  function plural(count, word) {
    return count + ' ' + word + (count === 1 ? '' : 's');
  }

  function xcall(ctx, name, ...args) {
    const fn = ctx.cbs[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  function toastOf(ctx) {
    return (text) => xcall(ctx, 'showToast', text);
  }

  function reportTransfer(ctx, what) {
    return (err) => {
      console.error(what + ' failed:', err);
      xcall(ctx, 'showToast', what + ' failed: ' + ((err && err.message) || 'unknown error'));
    };
  }

  function mergeRecords(elements, callbacks) {
    Object.assign(els, elements || {});
    Object.assign(cbs, callbacks || {});
  }

  window.QorEditorUI = {
    plural, xcall, toastOf, reportTransfer, mergeRecords, ZW, NBSP, TRAILING_SPACE, HIGHLIGHT_COLOR_HEX,
    FONT_COLOR_HEX, FORMATS, COLOR_KINDS, activeColor, els, call, el, editorMode, liveView, rawText,
    noteText, targetsLive, rawForm, withDefaults, normalizeType, kindOfType,
  };
})();
