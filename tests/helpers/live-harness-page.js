// In-page half of the Live key-rule harness: a Live container driven by the
// real engine with a fake page around it (histories, commits, checkboxes),
// caret markers in and out, and the checks run after every row.
(function () {
  'use strict';
  const container = document.getElementById('preview-content');
  const textarea = document.getElementById('note-textarea');
  const menu = document.getElementById('slash-command-menu');
  const core = window.QorEditorCore;
  const engine = window.QorLiveEditorEngine;
  const history = core.createLiveHistoryManager({ limit: 80, debounceMs: 350 });
  const log = { raw: [], live: [], autosave: [], stats: 0, keys: [], dialogs: [] };
  // No favicon requests leave the test machine.
  if (window.QorMarkdown) window.QorMarkdown.faviconServiceBase = '';

  const hasConverter = () => !!(window.QorMarkdown && typeof window.QorMarkdown.htmlToMarkdown === 'function');
  const hasRenderer = () => !!(window.QorMarkdown && typeof window.QorMarkdown.render === 'function');
  const toMarkdown = (el) => (hasConverter() ? String(window.QorMarkdown.htmlToMarkdown(el)).replace(/\u200B/g, '') : null);

  function pushLive(immediate) {
    const ok = history.push(container.innerHTML, '', !!immediate, core.getPreviewCaretOffset(container));
    log.live.push({ immediate: !!immediate, recorded: ok });
  }

  function bindPreviewCheckboxes() {
    container.querySelectorAll('.md-task-checkbox').forEach((box) => {
      if (box.__bound) return;
      box.__bound = true;
      box.addEventListener('click', (e) => e.stopPropagation());
      box.addEventListener('change', () => {
        const item = box.closest('.md-task-item');
        if (item) item.classList.toggle('is-completed', box.checked);
        const md = toMarkdown(container);
        if (md !== null) textarea.value = md;
        log.raw.push(true);
        pushLive(true);
      });
    });
  }

  const page = {
    previewContent: container,
    noteTextarea: textarea,
    slashCommandMenu: menu,
    pushHistorySnapshot: (immediate) => log.raw.push(!!immediate),
    pushLiveSnapshot: pushLive,
    updateStats: () => { log.stats += 1; },
    triggerAutoSave: (immediate) => log.autosave.push(!!immediate),
    bindPreviewCheckboxes,
    updateSnapshotPositions: () => history.updateCaret(core.getPreviewCaretOffset(container)),
  };
  const session = engine.createLiveSession(page).install();

  // The real slash menu where the page has it, serving this fake page.
  const slash = window.QorSlashCommands || null;
  if (slash && typeof slash.init === 'function') {
    slash.init({
      slashCommandMenu: menu,
      slashCommandList: document.getElementById('slash-command-list'),
      noteTextarea: textarea,
      previewContent: container,
      editorBodyContainer: container.parentElement,
      callbacks: {
        pushHistorySnapshot: page.pushHistorySnapshot, updateStats: page.updateStats, triggerAutoSave: page.triggerAutoSave,
        bindPreviewCheckboxes, currentEditorMode: () => 'preview',
        openCustomLinkModal: (o) => log.dialogs.push(['link', o && o.mode, o && o.source]),
        openTemplatesModal: () => log.dialogs.push(['templates']),
      },
    });
  }

  // Formatting commands run against the same fake page, in Live mode.
  let formatterReady = false;
  function initFormatter() {
    const ui = window.QorEditorUIController;
    if (!formatterReady) {
      ui.initEditorToolbar({ previewContent: container, noteTextarea: textarea }, {
        getEditorMode: () => 'preview',
        pushHistorySnapshot: page.pushHistorySnapshot,
        pushLiveSnapshot: pushLive,
        syncPreviewToMarkdown: (immediate) => session.syncPreviewToMarkdown(immediate),
        updateStats: page.updateStats,
        triggerAutoSave: page.triggerAutoSave,
        bindPreviewCheckboxes,
      });
      formatterReady = true;
    }
    return ui;
  }
  function format(type, options) {
    const ui = initFormatter();
    if (/^h[1-6]$|^p$/.test(type)) ui.applyHeadingLevel(type);
    else ui.applyFormatting(type, options);
  }

  // Bubble phase on the window: runs after the container's own listeners.
  window.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 'z' && !e.defaultPrevented) {
      e.preventDefault();
      undo();
      return;
    }
    log.keys.push({ key: e.key, taken: e.defaultPrevented, rule: engine.getLastKeyRule() });
  });

  function undo() {
    const state = history.undo(container.innerHTML, '', core.getPreviewCaretOffset(container));
    if (!state) return false;
    container.innerHTML = state.html;
    bindPreviewCheckboxes();
    const md = toMarkdown(container);
    if (md !== null) textarea.value = md;
    if (state.caret) core.setPreviewCaretOffset(container, state.caret);
    return true;
  }

  // ---- Caret markers ----
  // ‸ a caret, ⟦ ⟧ a range, <!--‸--> a caret between elements; {zw} and {nb}
  // stand for U+200B and U+00A0.
  const MARKS = { '‸': 'caret', '⟦': 'start', '⟧': 'end' };

  function expand(text) {
    return text.replace(/\{zw\}/g, '\u200B').replace(/\{nb\}/g, '\u00A0');
  }

  function takeMarkers(root) {
    const found = {};
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);
    const nodes = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    for (const n of nodes) {
      if (n.nodeType === 8) {
        if (MARKS[n.data]) {
          const parent = n.parentNode;
          found[MARKS[n.data]] = { node: parent, offset: Array.prototype.indexOf.call(parent.childNodes, n) };
          n.remove();
        }
        continue;
      }
      for (;;) {
        const i = n.nodeValue.search(/[‸⟦⟧]/);
        if (i < 0) break;
        const kind = MARKS[n.nodeValue[i]];
        n.nodeValue = n.nodeValue.slice(0, i) + n.nodeValue.slice(i + 1);
        found[kind] = { node: n, offset: i };
      }
      if (n.nodeValue === '') {
        const parent = n.parentNode;
        const index = Array.prototype.indexOf.call(parent.childNodes, n);
        for (const k of Object.keys(found)) if (found[k].node === n) found[k] = { node: parent, offset: index };
        n.remove();
      }
    }
    return found;
  }

  function load(before) {
    session.dropPendingSync();
    let html = before;
    if (before.startsWith('md:')) {
      const md = expand(before.slice(3));
      html = hasRenderer() ? window.QorMarkdown.render(md) : '';
    } else {
      html = expand(before);
    }
    container.innerHTML = html;
    const marks = takeMarkers(container);
    container.querySelectorAll('ol').forEach((ol) => core.renumberOrderedList(ol));
    bindPreviewCheckboxes();
    container.focus();
    const sel = window.getSelection();
    const start = marks.caret || marks.start;
    if (start) {
      const r = document.createRange();
      r.setStart(start.node, start.offset);
      if (marks.end) r.setEnd(marks.end.node, marks.end.offset);
      sel.removeAllRanges();
      sel.addRange(r);
    }
    history.init(container.innerHTML, '', core.getPreviewCaretOffset(container));
    const md = toMarkdown(container);
    textarea.value = md === null ? '' : md;
    session.setLiveDirty(false);
    log.raw = []; log.live = []; log.autosave = []; log.stats = 0; log.keys = []; log.dialogs = [];
    return { markdown: md, html: serialize(false) };
  }

  // ---- Canonical serializer ----

  const VOID = new Set(['BR', 'HR', 'INPUT', 'IMG']);
  const KEPT_ATTRS = ['value', 'style', 'data-lang', 'data-callout-type', 'data-callout-fold', 'open', 'data-color', 'href'];

  function token(el) {
    const c = el.classList;
    if (c.contains('md-code-lang-btn')) return '<langbtn:' + (el.getAttribute('data-lang') || '') + '>';
    if (c.contains('md-code-copy-btn')) return '<copybtn>';
    if (c.contains('md-table-del-row-btn')) return '<delrow>';
    if (c.contains('md-task-label')) {
      const box = el.querySelector('input');
      return '<box:' + (box && box.checked ? 'x' : ' ') + '>';
    }
    if (c.contains('md-task-sync-btn')) return '<sync>';
    if (c.contains('md-callout-icon')) return '<icon>';
    if (c.contains('md-callout-label')) return '<label:' + el.textContent + '>';
    if (c.contains('md-callout-chevron')) return '<chevron>';
    if (el.nodeName.toLowerCase() === 'svg') return '<svg>';
    return null;
  }

  function serialize(withCaret) {
    const sel = window.getSelection();
    const r = withCaret && sel.rangeCount ? sel.getRangeAt(0) : null;
    const marks = [];
    if (r) {
      if (r.collapsed) marks.push([r.startContainer, r.startOffset, '‸']);
      else { marks.push([r.startContainer, r.startOffset, '⟦']); marks.push([r.endContainer, r.endOffset, '⟧']); }
    }
    const at = (node, offset) => marks.filter((m) => m[0] === node && m[1] === offset).map((m) => m[2]).join('');
    const text = (s) => s.replace(/\u200B/g, '{zw}').replace(/\u00A0/g, '{nb}');
    function walk(node, inPre) {
      let out = '';
      const kids = node.childNodes;
      for (let i = 0; i < kids.length; i++) {
        out += at(node, i);
        const k = kids[i];
        if (k.nodeType === 3) {
          const mine = marks.filter((m) => m[0] === k);
          if (!inPre && !mine.length && /^\s*$/.test(k.nodeValue) && k.nodeValue.includes('\n')) continue;
          let v = k.nodeValue;
          mine.slice().sort((a, b) => b[1] - a[1]).forEach((m) => { v = v.slice(0, m[1]) + m[2] + v.slice(m[1]); });
          out += text(v);
        } else if (k.nodeType === 1) {
          const t = token(k);
          if (t) { out += t; continue; }
          const tag = k.nodeName.toLowerCase();
          let attrs = '';
          if (k.classList.length) attrs += ' class="' + Array.from(k.classList).sort().join(' ') + '"';
          KEPT_ATTRS.forEach((a) => { if (k.hasAttribute(a)) attrs += ' ' + a + (k.getAttribute(a) === '' ? '' : '="' + k.getAttribute(a) + '"'); });
          if (VOID.has(k.nodeName)) { out += '<' + tag + attrs + '>'; continue; }
          out += '<' + tag + attrs + '>' + walk(k, inPre || k.nodeName === 'PRE') + '</' + tag + '>';
        }
      }
      out += at(node, kids.length);
      return out;
    }
    return walk(container, false);
  }

  // ---- Checks after every row ----

  const BLOCKS = 'p, div, h1, h2, h3, h4, h5, h6, ul, ol, blockquote, pre, table, hr, details';

  function structureProblems() {
    const problems = [];
    Array.from(container.childNodes).forEach((n) => {
      if (n.nodeType === 3 && n.nodeValue.replace(/\u200B/g, '').trim() !== '') problems.push('text outside a block: ' + n.nodeValue);
      if (n.nodeType === 1 && !n.matches(BLOCKS)) problems.push('inline element outside a block: ' + n.nodeName);
    });
    container.querySelectorAll('p, h1, h2, h3, h4, h5, h6, .md-callout-title, .md-task-text, li').forEach((el) => {
      const inner = el.querySelector(BLOCKS.replace('ul, ol, ', ''));
      if (inner && !(el.tagName === 'LI' && inner.matches('ul, ol'))) problems.push('block ' + inner.nodeName + ' inside ' + el.nodeName);
    });
    container.querySelectorAll('ul > p, ol > p').forEach(() => problems.push('paragraph directly in a list'));
    container.querySelectorAll('pre').forEach((pre) => {
      if (pre.querySelectorAll('code').length !== 1) problems.push('pre without exactly one code');
    });
    container.querySelectorAll('hr').forEach((hr) => { if (hr.childNodes.length) problems.push('hr with children'); });
    return problems;
  }

  function roundTrip(md) {
    if (!hasConverter() || !hasRenderer() || md === null) return null;
    const scratch = document.createElement('div');
    scratch.innerHTML = window.QorMarkdown.render(md);
    return toMarkdown(scratch);
  }

  function result() {
    const last = log.keys[log.keys.length - 1] || null;
    return {
      html: serialize(true),
      plainHtml: serialize(false),
      raw: textarea.value,
      markdown: toMarkdown(container),
      taken: last ? last.taken : null,
      rule: last ? last.rule : null,
      rawPushes: log.raw.slice(),
      livePushes: log.live.slice(),
      autosaves: log.autosave.slice(),
      dirty: session.isLiveDirty(),
      problems: structureProblems(),
    };
  }

  // A paste as the web view sends it, at the caret, with the given
  // clipboard types; recorded like a key.
  function paste(data) {
    const sel = window.getSelection();
    const at = sel.rangeCount ? sel.getRangeAt(0).startContainer : container;
    const target = at.nodeType === 1 ? at : at.parentElement;
    let dt;
    try {
      dt = new DataTransfer();
      Object.keys(data).forEach((type) => dt.setData(type, data[type]));
    } catch (e) {
      dt = { types: Object.keys(data), getData: (type) => data[type] || '' };
    }
    const e = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
    if (e.clipboardData !== dt && !(e.clipboardData && e.clipboardData.getData('text/plain') === (data['text/plain'] || ''))) {
      Object.defineProperty(e, 'clipboardData', { value: dt });
    }
    target.dispatchEvent(e);
    log.keys.push({ key: 'Paste', taken: e.defaultPrevented, rule: 'paste' });
    return e.defaultPrevented;
  }

  window.__harness = {
    load, serialize, result, undo, roundTrip, session, history, log, format, initFormatter, paste,
    markdownReady: () => ({ converter: hasConverter(), renderer: hasRenderer() }),
    markdownOf: () => toMarkdown(container),
    // For engines on real time: the synchronisation of whichever session owns
    // the container, and the keys seen so far (modifiers not counted).
    syncPending: () => (container.__qorLiveSession || session).hasPendingSync(),
    keysSeen: () => log.keys.filter((k) => !/^(Shift|Control|Alt|Meta)$/.test(k.key)).length,
    // A stand-in menu, open without items, for the rows that ask for one;
    // otherwise the real menu (when the page has it), closed.
    setSlashMenu(open, source) {
      if (!open) {
        window.QorSlashCommands = slash;
        if (slash && typeof slash.hideSlashMenu === 'function') slash.hideSlashMenu();
        menu.classList.add('hidden');
        return;
      }
      menu.classList.remove('hidden');
      window.QorSlashCommands = { getActiveSource: () => source, handleKeydown: () => false };
    },
  };
})();
