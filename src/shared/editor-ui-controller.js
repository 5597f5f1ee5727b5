// QorEditorUIController: formatting commands on the Raw text and the Live
// view, the toolbar's active states and the two active colours, the toolbar
// with its palettes and menus, the link dialog and the Live link popover, the
// selection bubble, the full-width switch and the breadcrumbs; the note
// export and import dialogs.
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

  const FORMAT_DEFAULTS = Object.freeze({
    bold: { prefix: '**', suffix: '**', defaultText: 'bold text' },
    italic: { prefix: '*', suffix: '*', defaultText: 'italic text' },
    strike: { prefix: '~~', suffix: '~~', defaultText: 'strikethrough text' },
    code: { prefix: '`', suffix: '`', defaultText: 'code' },
    link: { prefix: '[', suffix: '](url)', defaultText: 'link text' },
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

  function withDefaults(type, options) {
    const merged = Object.assign({}, FORMAT_DEFAULTS[type] || {});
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

  // ---- Entry point ----

  function applyFormatting(type, options) {
    const t = normalizeType(type);
    const opts = withDefaults(t, options);
    const kind = kindOfType(t);
    if (kind) opts.color = String(opts.color || activeColor[kind.name] || kind.defaultColor).toLowerCase();
    if (targetsLive()) {
      if (!liveView()) return;
      call('pushLiveSnapshot', true);
      applyPreviewFormat(t, opts);
      call('pushLiveSnapshot', true);
      call('syncPreviewToMarkdown', false);
      return;
    }
    if (/^h[1-6]$/.test(t)) { applyHeadingLevel(t); return; }
    call('pushHistorySnapshot', true);
    if (kind) {
      const target = opts.color;
      const prefix = target === kind.defaultColor || target === 'clear' ? kind.marker : kind.marker + target + ':';
      applyTextareaFormat(prefix, kind.marker, opts.defaultText || kind.placeholder, target === 'clear', !!opts.forceColor, target);
      return;
    }
    if (t === 'html') { insertRawHtml(String(opts.prefix || '')); return; }
    applyTextareaFormat(opts.prefix || '', opts.suffix || '', opts.defaultText || '');
  }

  // ---- Raw form ----

  // A Raw command is an undo step of its own: the snapshot taken before it
  // ends the typing burst, this one records the command.
  function afterRawChange() {
    call('pushHistorySnapshot', true);
    call('triggerAutoSave', true);
    if (editorMode() === 'split') call('renderPreview');
  }

  function replaceRaw(ta, start, end, text, selStart, selEnd) {
    ta.value = ta.value.slice(0, start) + text + ta.value.slice(end);
    ta.focus();
    ta.setSelectionRange(selStart, selEnd);
  }

  function colorWordOf(prefix, kind) {
    const m = new RegExp('^' + kind.marker + '([a-z]+):', 'i').exec(prefix || '');
    return m ? m[1].toLowerCase() : '';
  }

  // A token in the given colour; the default colour is written bare unless
  // the text itself begins like a colour word, which would then name it.
  function tokenText(kind, color, inner) {
    const probe = kind.marker + inner + kind.marker;
    const misread = window.QorMarkdown && typeof window.QorMarkdown.findColorRuns === 'function'
      ? window.QorMarkdown.findColorRuns(probe, kind.name).some((r) => r.start === 0 && r.word)
      : false;
    const word = color === kind.defaultColor && !misread ? '' : color + ':';
    return kind.marker + word + inner + kind.marker;
  }

  function colorRuns(text, kind) {
    const md = window.QorMarkdown;
    return md && typeof md.findColorRuns === 'function' ? md.findColorRuns(text, kind.name) : [];
  }

  function applyColorToken(ta, kind, clear, force, targetColor, prefix) {
    const value = ta.value;
    const s = ta.selectionStart;
    const e = ta.selectionEnd;
    const chosen = (targetColor && targetColor !== 'clear' ? targetColor : '') || colorWordOf(prefix, kind) || kind.defaultColor;
    if (s !== e) {
      const selected = value.slice(s, e);
      const runs = colorRuns(selected, kind);
      const run = runs.length === 1 && runs[0].start === 0 && runs[0].end === selected.length ? runs[0] : null;
      if (!run) return false;
      dissolveOrRecolour(ta, kind, s, e, run, clear || (!force && chosen === run.color), chosen);
      return true;
    }
    const lineStart = value.lastIndexOf('\n', s - 1) + 1;
    const nl = value.indexOf('\n', s);
    const lineEnd = nl < 0 ? value.length : nl;
    const caret = s - lineStart;
    const run = colorRuns(value.slice(lineStart, lineEnd), kind).find((r) => r.start <= caret && caret <= r.end);
    if (!run) return false;
    const from = lineStart + run.start;
    const to = lineStart + run.end;
    const atEnd = caret >= run.end - kind.marker.length;
    const trailing = TRAILING_SPACE.test(run.inner);
    const same = clear || (!force && chosen === run.color);
    if (atEnd && same) {
      const closed = tokenText(kind, run.color, run.inner.replace(TRAILING_SPACE, '')) + (trailing ? ' ' : '');
      replaceRaw(ta, from, to, closed, from + closed.length, from + closed.length);
    } else if (atEnd && force && trailing && chosen !== run.color) {
      const open = kind.marker + (chosen === kind.defaultColor ? '' : chosen + ':');
      const text = tokenText(kind, run.color, run.inner.replace(TRAILING_SPACE, '')) + ' ' + open;
      replaceRaw(ta, from, to, text, from + text.length, from + text.length);
    } else {
      dissolveOrRecolour(ta, kind, from, to, run, same, chosen);
      return true;
    }
    afterRawChange();
    return true;
  }

  // Dissolving selects the inner text, recolouring the whole new token.
  function dissolveOrRecolour(ta, kind, from, to, run, dissolveIt, color) {
    const text = dissolveIt ? run.inner : tokenText(kind, color, run.inner);
    replaceRaw(ta, from, to, text, from, from + text.length);
    afterRawChange();
  }

  function applyTextareaFormat(prefix, suffix, placeholder, clear, force, targetColor) {
    const ta = rawText();
    if (!ta) return;
    const pre = String(prefix || '');
    const suf = String(suffix || '');
    const kind = pre.startsWith('==') || suf === '==' ? COLOR_KINDS.highlight
      : pre.startsWith('@@') || suf === '@@' ? COLOR_KINDS.ink : null;
    if (kind && applyColorToken(ta, kind, !!clear, !!force, String(targetColor || '').toLowerCase(), pre)) return;
    if (clear) return;
    const s = ta.selectionStart;
    const e = ta.selectionEnd;
    const text = s !== e ? ta.value.slice(s, e) : String(placeholder || '');
    // "==" before "green: x" would name the colour: write the default colour out.
    const open = kind && pre === kind.marker ? tokenText(kind, kind.defaultColor, text).slice(0, -kind.marker.length - text.length) : pre;
    replaceRaw(ta, s, e, open + text + suf, s + open.length, s + open.length + text.length);
    afterRawChange();
  }

  function insertRawHtml(markdown) {
    const ta = rawText();
    if (!ta) return;
    const s = ta.selectionStart;
    const e = ta.selectionEnd;
    const selected = ta.value.slice(s, e);
    const at = s + markdown.length;
    replaceRaw(ta, s, e, markdown + selected, at, at + selected.length);
    afterRawChange();
  }

  // ---- Headings ----

  function headingLevel(level) {
    if (level === 'p') return 'p';
    if (typeof level === 'number' && level >= 1 && level <= 6) return 'h' + Math.floor(level);
    if (typeof level === 'string' && /^h[1-6]$/.test(level)) return level;
    return 'h2';
  }

  function applyHeadingLevel(level) {
    const target = headingLevel(level);
    call('pushHistorySnapshot', true);
    if (targetsLive()) {
      const view = liveView();
      if (!view) return;
      // A step of its own, so undo does not also take back the typing before it.
      call('pushLiveSnapshot', true);
      applyLiveHeading(view, target);
      commitLive(view);
      call('pushLiveSnapshot', true);
      return;
    }
    const ta = rawText();
    if (!ta) return;
    const value = ta.value;
    const ls = value.lastIndexOf('\n', ta.selectionStart - 1) + 1;
    const nl = value.indexOf('\n', ta.selectionEnd);
    const le = nl < 0 ? value.length : nl;
    const affected = value.slice(ls, le);
    const m = /^(#{1,6})\s+/.exec(affected);
    const clean = m ? affected.slice(m[0].length) : affected;
    const hashes = target === 'p' ? 0 : Number(target.slice(1));
    const marker = hashes ? '#'.repeat(hashes) + ' ' : '';
    const result = m && m[1].length === hashes ? clean : marker + (clean === '' && marker ? 'Heading' : clean);
    replaceRaw(ta, ls, le, result, ls + result.length, ls + result.length);
    call('updateStats');
    afterRawChange();
  }

  // ---- Live form: selection and caret helpers ----

  // The selection's range when it stands in the Live view; a command never
  // inserts anything elsewhere on the page.
  function liveRange(view) {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return null;
    const range = sel.getRangeAt(0);
    return view.contains(range.startContainer) ? range : null;
  }

  function hasLiveSelection(view, range) {
    const sel = window.getSelection();
    return !!range && !range.collapsed && !!sel.anchorNode && view.contains(sel.anchorNode);
  }

  function anchorElement(view) {
    const sel = window.getSelection();
    let n = sel && sel.anchorNode;
    if (!n || !view.contains(n)) return null;
    if (n.nodeType !== 1) n = n.parentNode;
    return n;
  }

  function closestWithin(start, view, test) {
    for (let n = start; n && n !== view; n = n.parentNode) {
      if (n.nodeType === 1 && test(n)) return n;
    }
    return null;
  }

  function select(range) {
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  function selectContents(node) {
    const r = document.createRange();
    r.selectNodeContents(node);
    select(r);
  }

  // The caret is placed by the editor core, as every Live edit places it.
  function caretIn(node, offset) {
    const core = window.QorEditorCore;
    if (core) core.placeCaret(node, offset);
  }

  // Text offsets across a change that keeps the text but not the nodes.
  function textPoint(view, offset) {
    const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
    let total = 0;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (total + n.nodeValue.length >= offset) return [n, offset - total];
      total += n.nodeValue.length;
    }
    return [view, view.childNodes.length];
  }

  function keepingSelection(view, change) {
    const core = window.QorEditorCore;
    const offsets = core && typeof core.getPreviewCaretOffset === 'function' ? core.getPreviewCaretOffset(view) : null;
    change();
    if (!offsets) return;
    const r = document.createRange();
    r.setStart(...textPoint(view, offsets.start));
    r.setEnd(...textPoint(view, offsets.end));
    select(r);
  }

  function isCaretAtEnd(node, range) {
    for (const name of ['QorLiveEditorEngine', 'QorEditorCore']) {
      const m = window[name];
      if (m && typeof m.isCaretAtEndOfElement === 'function') return m.isCaretAtEndOfElement(node, range);
    }
    return false;
  }

  function dissolve(node) {
    const parent = node.parentNode;
    if (!parent) return;
    while (node.firstChild) parent.insertBefore(node.firstChild, node);
    parent.removeChild(node);
    parent.normalize();
  }

  function dissolveWithin(root, test) {
    Array.from(root.querySelectorAll('*')).filter(test).forEach((n) => {
      while (n.firstChild) n.parentNode.insertBefore(n.firstChild, n);
      n.remove();
    });
  }

  // A trailing spacer after a new inline element with nothing behind it,
  // in its line: inside a run that text follows (a word coloured inside a
  // highlight), the text after the run already lets the caret out.
  function spacerAfter(node) {
    for (let n = node; n.parentElement && getComputedStyle(n.parentElement).display === 'inline'; n = n.parentElement) {
      const after = n.parentElement.nextSibling;
      if (after && !(after.nodeType === 3 && after.nodeValue === '')) return;
    }
    const next = node.nextSibling;
    if (next && next.nodeType === 3 && next.nodeValue === '') next.nodeValue = NBSP;
    else if (!next) node.after(document.createTextNode(NBSP));
  }

  function trimTrailingSpace(node) {
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    const texts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
    for (let i = texts.length - 1; i >= 0; i--) {
      const t = texts[i];
      const kept = t.nodeValue.replace(TRAILING_SPACE, '');
      t.nodeValue = kept;
      if (kept.replace(/\u200B/g, '') !== '') break;
    }
  }

  // Leaves an inline element: its trailing space goes outside, the caret
  // stands in the text after it.
  function stepOut(node) {
    const trailing = TRAILING_SPACE.test(node.textContent);
    if (trailing) trimTrailingSpace(node);
    let next = node.nextSibling;
    if (!next || next.nodeType !== 3) {
      next = document.createTextNode(trailing ? NBSP : ZW);
      node.after(next);
    } else if (trailing && !/^[ \u00A0]/.test(next.nodeValue)) {
      next.nodeValue = NBSP + next.nodeValue;
    }
    caretIn(next, trailing || next.nodeValue[0] === ZW ? 1 : 0);
    updateFormatToolbarUI();
  }

  // ---- Live form: colour runs ----

  function runColorOf(node, kind) {
    if (node.dataset && node.dataset.color) return node.dataset.color;
    const cls = Array.from(node.classList).find((c) => c.indexOf(kind.classPrefix) === 0 && c.length > kind.classPrefix.length);
    return cls ? cls.slice(kind.classPrefix.length) : kind.defaultColor;
  }

  function paintRun(node, kind, color) {
    node.className = kind.baseClass + ' ' + kind.classPrefix + color;
    node.dataset.color = color;
  }

  function newRun(kind, color) {
    const node = document.createElement(kind.tagName);
    paintRun(node, kind, color);
    return node;
  }

  function insertEmptyRun(range, node) {
    node.appendChild(document.createTextNode(ZW));
    range.insertNode(node);
    spacerAfter(node);
    selectContents(node);
  }

  function wrapSelection(range, node, test) {
    const frag = range.extractContents();
    const holder = document.createElement('div');
    holder.appendChild(frag);
    dissolveWithin(holder, test);
    while (holder.firstChild) node.appendChild(holder.firstChild);
    range.insertNode(node);
    spacerAfter(node);
    selectContents(node);
  }

  function applyLiveColor(view, kind, target, force) {
    const range = liveRange(view);
    if (!range) return;
    const selected = hasLiveSelection(view, range);
    const existing = closestWithin(anchorElement(view), view, kind.isRun);
    if (target === 'clear') {
      if (selected && existing) { keepingSelection(view, () => dissolve(existing)); return; }
      if (selected) {
        const frag = range.extractContents();
        const holder = document.createElement('div');
        holder.appendChild(frag);
        dissolveWithin(holder, kind.isRun);
        const first = holder.firstChild;
        const last = holder.lastChild;
        const out = document.createDocumentFragment();
        while (holder.firstChild) out.appendChild(holder.firstChild);
        range.insertNode(out);
        if (first && last) {
          const r = document.createRange();
          r.setStartBefore(first);
          r.setEndAfter(last);
          select(r);
        }
        return;
      }
      if (existing) {
        if (isCaretAtEnd(existing, range)) stepOut(existing);
        else keepingSelection(view, () => dissolve(existing));
      }
      return;
    }
    if (selected) {
      if (existing && existing.contains(range.commonAncestorContainer)) {
        if (!force && runColorOf(existing, kind) === target) keepingSelection(view, () => dissolve(existing));
        else paintRun(existing, kind, target);
        return;
      }
      wrapSelection(range, newRun(kind, target), kind.isRun);
      return;
    }
    if (!existing) { insertEmptyRun(range, newRun(kind, target)); return; }
    const same = !force && runColorOf(existing, kind) === target;
    if (isCaretAtEnd(existing, range)) {
      if (same) { stepOut(existing); return; }
      if (force && runColorOf(existing, kind) !== target && TRAILING_SPACE.test(existing.textContent)) {
        trimTrailingSpace(existing);
        const gap = document.createTextNode(NBSP);
        existing.after(gap);
        const r = document.createRange();
        r.setStartAfter(gap);
        r.collapse(true);
        insertEmptyRun(r, newRun(kind, target));
        return;
      }
      paintRun(existing, kind, target);
      return;
    }
    if (same) keepingSelection(view, () => dissolve(existing));
    else paintRun(existing, kind, target);
  }

  // ---- Live form: code and links ----

  function applyLiveCode(view) {
    const range = liveRange(view);
    if (!range) return;
    const code = closestWithin(anchorElement(view), view, (n) => n.localName === 'code');
    const isCode = (n) => n.localName === 'code';
    if (hasLiveSelection(view, range)) {
      if (code) { keepingSelection(view, () => dissolve(code)); return; }
      const node = document.createElement('code');
      node.className = 'md-inline-code';
      wrapSelection(range, node, isCode);
      return;
    }
    if (code) {
      let next = code.nextSibling;
      if (!next || next.nodeType !== 3) {
        next = document.createTextNode(ZW);
        code.after(next);
        caretIn(next, 1);
      } else {
        caretIn(next, 0);
      }
      return;
    }
    const node = document.createElement('code');
    node.className = 'md-inline-code';
    insertEmptyRun(range, node);
  }

  // An address the link may not hold becomes "#", which converts to plain text.
  function newLink(url) {
    const a = document.createElement('a');
    a.className = 'md-link';
    a.setAttribute('href', isAllowedAddress(String(url)) ? String(url) : '#');
    return a;
  }

  function applyLiveLink(view, opts) {
    const range = liveRange(view);
    if (!range) return;
    const url = opts.url || 'https://';
    const link = newLink(url);
    if (hasLiveSelection(view, range)) {
      wrapSelection(range, link, (n) => n.localName === 'a');
      return;
    }
    link.textContent = opts.text || opts.defaultText || 'link';
    range.insertNode(link);
    spacerAfter(link);
    selectContents(link);
  }

  // ---- Live form: blocks ----

  function topBlock(view) {
    const range = liveRange(view);
    const core = window.QorEditorCore;
    if (!range || !view.contains(range.startContainer) || !core) return null;
    return core.topBlockOf(range.startContainer, view);
  }

  function blockText(node) {
    return String(node.textContent || '').replace(/\u200B/g, '').trim();
  }

  function markupNodes(html) {
    const t = document.createElement('template');
    t.innerHTML = html;
    return Array.from(t.content.childNodes);
  }

  function toMarkdown(node) {
    const md = window.QorMarkdown;
    if (!md || typeof md.htmlToMarkdown !== 'function') return blockText(node);
    const holder = document.createElement('div');
    holder.appendChild(node.cloneNode(true));
    return String(md.htmlToMarkdown(holder)).replace(/\u200B/g, '');
  }

  function emptyQuote() {
    const q = document.createElement('blockquote');
    q.className = 'md-blockquote';
    const p = document.createElement('p');
    p.className = 'md-p';
    p.appendChild(document.createElement('br'));
    q.appendChild(p);
    return q;
  }

  function caretAtEndOf(node) {
    const r = document.createRange();
    r.selectNodeContents(node);
    r.collapse(false);
    select(r);
  }

  // The block's own Markdown, each line quoted, so formatting and structure
  // survive the change.
  function applyLiveQuote(view) {
    const block = topBlock(view);
    const md = window.QorMarkdown;
    if (!block) {
      const range = liveRange(view);
      if (!range) return;
      const q = emptyQuote();
      range.insertNode(q);
      caretIn(q.firstChild, 0);
      return;
    }
    if (block.localName === 'blockquote') return;
    const text = toMarkdown(block).trim();
    let nodes;
    if (text === '' || !md || typeof md.render !== 'function') {
      nodes = [emptyQuote()];
      if (text !== '') nodes[0].firstChild.textContent = text;
    } else {
      nodes = markupNodes(md.render(text.split('\n').map((l) => (l ? '> ' + l : '>')).join('\n')))
        .filter((n) => n.nodeType === 1);
    }
    block.replaceWith(...nodes);
    const last = nodes[nodes.length - 1];
    const paragraphs = last.querySelectorAll('p');
    caretAtEndOf(paragraphs.length ? paragraphs[paragraphs.length - 1] : last);
  }

  function selectedText(view) {
    const range = liveRange(view);
    return hasLiveSelection(view, range) ? range.toString().replace(/\u200B/g, '').trim() : '';
  }

  function textOrBreak(node, text) {
    node.textContent = '';
    node.appendChild(text ? document.createTextNode(text) : document.createElement('br'));
  }

  function applyLiveBullet(view) {
    const text = selectedText(view);
    const a = anchorElement(view);
    const list = closestWithin(a, view, (n) => n.localName === 'ul' && !n.classList.contains('md-checklist'));
    if (list) {
      const item = closestWithin(a, view, (n) => n.localName === 'li' && n.parentNode === list);
      const li = document.createElement('li');
      li.className = 'md-li';
      textOrBreak(li, text);
      if (item) item.after(li); else list.appendChild(li);
      if (text) caretAtEndOf(li); else caretIn(li, 0);
      return;
    }
    const block = topBlock(view);
    const ul = document.createElement('ul');
    ul.className = 'md-list';
    if (block && (block.localName === 'p' || /^h[1-6]$/.test(block.localName) || block.localName === 'div')) {
      // Each line of the block becomes an item, as the browser's list command does.
      keepingSelection(view, () => {
        let li = null;
        const startItem = () => { li = document.createElement('li'); li.className = 'md-li'; ul.appendChild(li); };
        startItem();
        for (const child of Array.from(block.childNodes)) {
          if (child.nodeName === 'BR') { if (child.nextSibling) startItem(); continue; }
          li.appendChild(child);
        }
        ul.querySelectorAll('li').forEach((x) => { if (!x.firstChild) x.appendChild(document.createElement('br')); });
        block.replaceWith(ul);
      });
      return;
    }
    const li = document.createElement('li');
    li.className = 'md-li';
    textOrBreak(li, text);
    ul.appendChild(li);
    placeBlock(view, block, ul);
    if (text) caretAtEndOf(li); else caretIn(li, 0);
  }

  // A new block replaces an empty caret block, else follows it; with none it
  // goes to the end of the Live view.
  function placeBlock(view, block, ...nodes) {
    if (block && blockText(block) === '' && !block.querySelector('hr,img,table,input')) block.replaceWith(...nodes);
    else if (block) block.after(...nodes);
    else view.append(...nodes);
  }

  // One task item in the Live view's own markup, holding the text as text.
  function newTaskItem(core, text) {
    return core.createChecklistItem(document, false, 0, text ? document.createTextNode(text) : null);
  }

  function applyLiveTodo(view) {
    const core = window.QorEditorCore;
    if (!core) return;
    const range = liveRange(view);
    const text = selectedText(view);
    const a = anchorElement(view);
    const checklist = closestWithin(a, view, (n) => n.localName === 'ul' && n.classList.contains('md-checklist'));
    let item;
    if (checklist) {
      const current = closestWithin(a, view, (n) => n.classList.contains('md-task-item') && n.parentNode === checklist);
      item = newTaskItem(core, text);
      if (current) current.after(item); else checklist.appendChild(item);
    } else {
      if (range && text) range.deleteContents();
      const ul = document.createElement('ul');
      ul.className = 'md-checklist';
      item = newTaskItem(core, text);
      ul.appendChild(item);
      placeBlock(view, topBlock(view), ul);
    }
    call('bindPreviewCheckboxes');
    const span = item.querySelector('.md-task-text');
    if (text) caretAtEndOf(span); else caretIn(span, 0);
  }

  function applyLiveDivider(view) {
    const block = topBlock(view);
    const hr = document.createElement('hr');
    hr.className = 'md-hr';
    hr.setAttribute('contenteditable', 'false');
    const p = document.createElement('p');
    p.className = 'md-p';
    p.appendChild(document.createElement('br'));
    placeBlock(view, block, hr, p);
    caretIn(p, 0);
  }

  function applyLiveHeading(view, target) {
    const a = anchorElement(view);
    const heading = closestWithin(a, view, (n) => /^h[1-6]$/.test(n.localName));
    const block = heading || topBlock(view);
    if (!block || !(block === heading || block.localName === 'p' || block.localName === 'div')) return;
    const next = heading && (heading.localName === target || target === 'p') ? 'p' : target;
    if (next === block.localName) return;
    keepingSelection(view, () => {
      const node = document.createElement(next);
      node.className = next === 'p' ? 'md-p' : 'md-' + next;
      while (block.firstChild) node.appendChild(block.firstChild);
      block.replaceWith(node);
    });
  }

  function commitLive(view, immediate = true) {
    const md = window.QorMarkdown;
    const ta = rawText();
    if (ta && md && typeof md.htmlToMarkdown === 'function') {
      ta.value = String(md.htmlToMarkdown(view)).replace(/\u200B/g, '');
    }
    call('updateStats');
    call('triggerAutoSave', immediate);
  }

  const INLINE_COMMANDS = { bold: 'bold', italic: 'italic', strike: 'strikeThrough', underline: 'underline' };

  function applyPreviewFormat(type, options) {
    const view = liveView();
    if (!view) return;
    const t = normalizeType(type);
    const opts = withDefaults(t, options);
    const focused = document.activeElement;
    if (!focused || !(focused === view || view.contains(focused))) view.focus();
    if (!liveRange(view)) return;
    const kind = kindOfType(t);
    if (INLINE_COMMANDS[t]) document.execCommand(INLINE_COMMANDS[t], false, null);
    else if (kind) applyLiveColor(view, kind, String(opts.color || activeColor[kind.name] || kind.defaultColor).toLowerCase(), !!opts.forceColor);
    else if (t === 'code') applyLiveCode(view);
    else if (t === 'link') applyLiveLink(view, opts);
    else if (/^h[1-6]$/.test(t)) { call('pushHistorySnapshot', true); applyLiveHeading(view, t); }
    else if (t === 'quote') applyLiveQuote(view);
    else if (t === 'bullet') applyLiveBullet(view);
    else if (t === 'todo') applyLiveTodo(view);
    else if (t === 'hr') applyLiveDivider(view);
    else if (t === 'html') { if (opts.html) document.execCommand('insertHTML', false, String(opts.html)); }
    commitLive(view);
    updateFormatToolbarUI();
  }

  // ---- Toolbar state ----

  const STATE_BUTTONS = [
    ['bold', 'toolBold', 'tool-bold'],
    ['italic', 'toolItalic', 'tool-italic'],
    ['strike', 'toolStrike', 'tool-strike'],
    ['highlight', 'toolHighlight', 'tool-highlight'],
    ['fontColor', 'toolFontColor', 'tool-font-color'],
    ['code', 'toolCode', 'tool-code'],
  ];

  function commandState(name) {
    try { return !!document.queryCommandState(name); } catch (_) { return false; }
  }

  function updateFormatToolbarUI() {
    const view = liveView();
    if (editorMode() === 'edit' || !view) return;
    const headingBtn = el('btnHeadingDropdown', 'btn-heading-dropdown');
    const headingMenu = el('headingDropdownMenu', 'heading-dropdown-menu');
    const menuOpen = !!headingMenu && !headingMenu.classList.contains('hidden');
    const sel = window.getSelection();
    const setActive = (node, on) => { if (node) node.classList.toggle('active', !!on); };
    if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !view.contains(sel.anchorNode)) {
      for (const [, key, id] of STATE_BUTTONS) setActive(el(key, id), false);
      if (!menuOpen) setActive(headingBtn, false);
      return;
    }
    const state = {
      bold: commandState('bold'), italic: commandState('italic'), strike: commandState('strikeThrough'),
      highlight: false, fontColor: false, code: false,
    };
    let explicitBold = false;
    let naturallyBold = false;
    let level = null;
    for (let n = anchorElement(view); n && n !== view && n !== document.body; n = n.parentNode) {
      if (n.nodeType !== 1) continue;
      const name = n.localName;
      const cls = n.classList;
      if (COLOR_KINDS.highlight.isRun(n)) state.highlight = true;
      if (name === 'span' && (cls.contains('md-color') || String(n.className).indexOf('md-color-') >= 0)) state.fontColor = true;
      if (name === 'code') state.code = true;
      if (name === 'strong' || name === 'b' || cls.contains('md-bold')) explicitBold = true;
      const hm = /^h([1-6])$/.exec(name) || /(?:^|\s)md-h([1-6])(?:\s|$)/.exec(String(n.className));
      if (hm && level === null) level = 'h' + hm[1];
      if (hm || name === 'th' || cls.contains('md-callout-header')) naturallyBold = true;
    }
    if (naturallyBold && !explicitBold) state.bold = false;
    for (const [name, key, id] of STATE_BUTTONS) setActive(el(key, id), state[name]);
    setActive(headingBtn, level !== null || menuOpen);
    if (headingMenu) {
      headingMenu.querySelectorAll('.heading-option-btn').forEach((b) => {
        b.classList.toggle('active', b.dataset.heading === (level || 'p'));
      });
    }
  }

  // Typing asks for the state twice a key (its input and its caret's move),
  // and reading it forces style and layout: it is read once the keys pause.
  const TOOLBAR_STATE_PAUSE_MS = 100;
  let toolbarStateTimer = null;

  function scheduleFormatToolbarUI() {
    clearTimeout(toolbarStateTimer);
    toolbarStateTimer = setTimeout(() => {
      toolbarStateTimer = null;
      updateFormatToolbarUI();
    }, TOOLBAR_STATE_PAUSE_MS);
  }

  // ---- Active colours ----

  function paintActive(kind, name) {
    activeColor[kind.name] = name;
    const bar = el(kind.barKey, kind.barId);
    if (bar) bar.style.backgroundColor = kind.table[name];
    const menu = el(kind.menuKey, kind.menuId);
    if (menu) {
      menu.querySelectorAll('[data-color]').forEach((b) => b.classList.toggle('active', b.dataset.color === name));
    }
  }

  function setActiveColor(kind, name) {
    const color = String(name || '').toLowerCase();
    if (!Object.prototype.hasOwnProperty.call(kind.table, color)) return;
    paintActive(kind, color);
    const store = window.QorStorage && window.QorStorage.store;
    if (store && typeof store.set === 'function') {
      Promise.resolve(store.set({ [kind.storeKey]: color })).catch((err) => {
        console.error('Could not store the last ' + kind.name + ' colour', err);
      });
    }
  }

  async function restoreActiveColors() {
    const store = window.QorStorage && window.QorStorage.store;
    if (!store || typeof store.get !== 'function') return;
    const kinds = Object.values(COLOR_KINDS);
    let stored;
    try {
      stored = (await store.get(kinds.map((k) => k.storeKey))) || {};
    } catch (err) {
      console.warn('Could not read the last formatting colours', err);
      return;
    }
    for (const kind of kinds) {
      const name = String(stored[kind.storeKey] || '').toLowerCase();
      if (Object.prototype.hasOwnProperty.call(kind.table, name)) paintActive(kind, name);
    }
  }

  function mergeRecords(elements, callbacks) {
    Object.assign(els, elements || {});
    Object.assign(cbs, callbacks || {});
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
    const current = view && liveRange(view);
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
      const here = liveRange(view);
      const range = savedRange || (here && here.cloneRange());
      view.focus();
      if (range) select(range);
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
    commitLive(view, false);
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
      const range = linkDialog.savedRange || liveRange(view);
      const link = buildLiveLink(text, url);
      const space = document.createTextNode(NBSP);
      if (range && view.contains(range.commonAncestorContainer)) {
        range.deleteContents();
        range.insertNode(link);
        link.after(space);
        caretIn(space, 1);
      } else {
        view.append(link, space);
        caretIn(space, 1);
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
      const here = liveRange(view);
      const keep = here && here.cloneRange();
      focusView(view);
      if (keep) select(keep);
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
    caretIn(text, text.length);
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
    else { const r = document.createRange(); r.setStartAfter(link); r.collapse(true); select(r); }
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

  // ---- Toolbar menus ----

  const MENUS = {
    heading: { menuKey: 'headingDropdownMenu', menuId: 'heading-dropdown-menu', btnKey: 'btnHeadingDropdown', btnId: 'btn-heading-dropdown', owners: ['btn-heading-dropdown'] },
    noteMore: { menuKey: 'noteMoreMenu', menuId: 'note-more-menu', btnKey: 'btnNoteMore', btnId: 'btn-note-more', owners: ['btn-note-more'] },
    highlight: { menuKey: 'highlightColorMenu', menuId: 'highlight-color-menu', btnKey: 'btnHighlightPalette', btnId: 'btn-highlight-palette', owners: ['btn-highlight-palette', 'tool-highlight'] },
    ink: { menuKey: 'fontColorMenu', menuId: 'font-color-menu', btnKey: 'btnFontColorPalette', btnId: 'btn-font-color-palette', owners: ['btn-font-color-palette', 'tool-font-color'] },
  };

  function menuEl(name) { return el(MENUS[name].menuKey, MENUS[name].menuId); }
  function menuBtn(name) { return el(MENUS[name].btnKey, MENUS[name].btnId); }
  function isShownEl(node) { return !!node && !node.classList.contains('hidden'); }

  function markMenuButton(btn, open) {
    if (!btn) return;
    btn.classList.toggle('active', open);
    btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  }

  function closeMenu(name) {
    const menu = menuEl(name);
    if (!isShownEl(menu)) return;
    menu.classList.add('hidden');
    markMenuButton(menuBtn(name), false);
    if (name === 'heading') updateFormatToolbarUI();
  }

  function toggleMenu(name) {
    const menu = menuEl(name);
    if (!menu) return;
    const open = !isShownEl(menu);
    for (const other of Object.keys(MENUS)) if (other !== name) closeMenu(other);
    if (!open) { closeMenu(name); return; }
    menu.classList.remove('hidden');
    markMenuButton(menuBtn(name), true);
  }

  function closeMenusOnOutsideClick(e) {
    const t = e.target && e.target.nodeType === 1 ? e.target : e.target && e.target.parentElement;
    for (const [name, m] of Object.entries(MENUS)) {
      const menu = menuEl(name);
      if (!isShownEl(menu) || (t && menu.contains(t))) continue;
      if (t && m.owners.some((id) => { const o = document.getElementById(id); return o && o.contains(t); })) continue;
      closeMenu(name);
    }
  }

  // ---- Toolbar actions ----

  const FORMAT_BUTTONS = [
    ['toolBold', 'tool-bold', 'bold', { defaultText: 'bold text' }],
    ['toolItalic', 'tool-italic', 'italic', { defaultText: 'italic text' }],
    ['toolStrike', 'tool-strike', 'strike', { defaultText: 'strikethrough' }],
    ['toolTodo', 'tool-todo', 'todo', { prefix: '- [ ] ', suffix: '', defaultText: 'Task item' }],
    ['toolBullet', 'tool-bullet', 'bullet', { prefix: '- ', suffix: '', defaultText: 'List item' }],
    ['toolQuote', 'tool-quote', 'quote', { prefix: '> ', suffix: '', defaultText: 'Quote text' }],
    ['toolCode', 'tool-code', 'code', { prefix: '```\n', suffix: '\n```', defaultText: 'code block' }],
    ['toolHr', 'tool-hr', 'hr', { prefix: '\n---\n\n', suffix: '', defaultText: '' }],
  ];

  // Pressing these keeps the Live selection: the focus stays in the editor.
  const GUARDED_IDS = ['tool-bold', 'tool-italic', 'tool-strike', 'tool-highlight', 'tool-font-color',
    'btn-highlight-palette', 'btn-font-color-palette', 'tool-todo', 'tool-bullet', 'tool-quote', 'tool-code',
    'tool-hr', 'btn-heading-dropdown'];

  function guardFocus(node) {
    if (!node) return;
    node.addEventListener('mousedown', (e) => { if (editorMode() !== 'edit') e.preventDefault(); });
  }

  const PALETTES = [
    { kind: COLOR_KINDS.highlight, menu: 'highlight', type: 'highlight', mainKey: 'toolHighlight', mainId: 'tool-highlight' },
    { kind: COLOR_KINDS.ink, menu: 'ink', type: 'fontColor', mainKey: 'toolFontColor', mainId: 'tool-font-color' },
  ];

  function choosePaletteColor(palette, color) {
    if (color === 'clear') {
      applyFormatting(palette.type, { color: 'clear' });
    } else {
      setActiveColor(palette.kind, color);
      applyFormatting(palette.type, { color, forceColor: true });
    }
    closeMenu(palette.menu);
  }

  function wirePalette(palette) {
    const main = el(palette.mainKey, palette.mainId);
    const arrow = menuBtn(palette.menu);
    const menu = menuEl(palette.menu);
    if (main) {
      main.addEventListener('click', () => applyFormatting(palette.type, { color: activeColor[palette.kind.name] }));
      main.addEventListener('contextmenu', (e) => { e.preventDefault(); toggleMenu(palette.menu); });
    }
    if (arrow) arrow.addEventListener('click', () => toggleMenu(palette.menu));
    if (menu) {
      menu.querySelectorAll('[data-color]').forEach((b) => {
        guardFocus(b);
        const dot = b.querySelector('[data-dot]');
        if (dot && palette.kind.table[b.dataset.color]) dot.style.backgroundColor = palette.kind.table[b.dataset.color];
        b.addEventListener('click', () => choosePaletteColor(palette, b.dataset.color));
      });
    }
  }

  function wireHeadingMenu() {
    const btn = menuBtn('heading');
    const menu = menuEl('heading');
    if (btn) btn.addEventListener('click', () => toggleMenu('heading'));
    if (!menu) return;
    menu.querySelectorAll('.heading-option-btn').forEach((b) => {
      guardFocus(b);
      b.addEventListener('click', () => {
        applyHeadingLevel(b.dataset.heading);
        closeMenu('heading');
      });
    });
  }

  function copyNoteContent() {
    closeMenu('noteMore');
    const title = String(call('getActiveTitle') || '').trim() ? String(call('getActiveTitle')) : '';
    const text = (title ? '# ' + title + '\n\n' : '') + noteText(call);
    const clip = navigator.clipboard;
    if (!clip || typeof clip.writeText !== 'function') {
      console.error('Copy Markdown: no clipboard');
      return Promise.resolve(false);
    }
    return Promise.resolve().then(() => clip.writeText(text)).then(() => {
      call('showToast', 'Markdown copied to clipboard');
      return true;
    }, (err) => {
      console.error('Copy Markdown failed:', err);
      return false;
    });
  }

  async function duplicateActiveNote() {
    closeMenu('noteMore');
    const note = call('getCurrentNote');
    const S = window.QorStorage;
    if (!note || !S || typeof S.duplicateNote !== 'function') return null;
    // The copy takes what was typed last.
    await call('flushPendingEdits');
    const copy = await S.duplicateNote(note.id);
    if (!copy) return null;
    await call('loadActiveNote', copy);
    call('showToast', 'Note duplicated');
    return copy;
  }

  function trashActiveNote() {
    closeMenu('noteMore');
    const note = call('getCurrentNote');
    if (note) return call('promptDeleteNote', note);
    return undefined;
  }

  // Where a link or bubble action inserts: the Live range or the Raw selection.
  function selectionForLink() {
    if (targetsLive()) {
      const view = liveView();
      const range = view && liveRange(view);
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

  function insertTabLink() {
    try {
      const at = selectionForLink();
      openCustomLinkModal(Object.assign({ mode: 'create', initialUrl: '' }, at));
    } catch (err) {
      console.warn('Tab clip error:', err);
    }
  }

  const TIMESTAMP_FORMAT = { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' };

  function insertTimestamp() {
    const time = new Date().toLocaleString(undefined, TIMESTAMP_FORMAT);
    const em = document.createElement('em');
    em.textContent = time;
    applyFormatting('html', { prefix: '*' + time + '* ', html: em.outerHTML + ' ' });
    call('showToast', 'Timestamp inserted');
  }

  // ---- Toolbar scrolling and fixed dropdowns ----

  function toolbarWrapper() { return el('editorToolbarWrapper') || document.querySelector('.editor-toolbar-wrapper'); }
  function overflows(w) { return w.scrollWidth > w.clientWidth; }

  function wireToolbarScrolling(wrapper) {
    wrapper.addEventListener('wheel', (e) => {
      if (!overflows(wrapper)) return;
      e.preventDefault();
      wrapper.scrollLeft += Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    }, { passive: false });
    let drag = null;
    wrapper.addEventListener('mousedown', (e) => {
      const t = e.target && e.target.nodeType === 1 ? e.target : null;
      if (t && t.closest('button, input, select, textarea, .editor-mode-toggle')) return;
      if (!overflows(wrapper)) return;
      drag = { x: e.pageX - wrapper.offsetLeft, left: wrapper.scrollLeft };
      wrapper.style.cursor = 'grabbing';
    });
    window.addEventListener('mousemove', (e) => {
      if (!drag) return;
      wrapper.scrollLeft = drag.left - (e.pageX - wrapper.offsetLeft - drag.x);
    });
    window.addEventListener('mouseup', () => {
      if (!drag) return;
      drag = null;
      wrapper.style.cursor = '';
    });
  }

  // While the toolbar overflows, two arrows at its right-hand group scroll
  // it by a view's width, and a button partly under that group is hidden
  // rather than drawn cut in half.
  function wireToolbarScrollCue(wrapper) {
    const cue = wrapper.querySelector('.toolbar-scroll-cue');
    const fixed = cue && cue.closest('.toolbar-group');
    const back = document.getElementById('btn-toolbar-scroll-left');
    const ahead = document.getElementById('btn-toolbar-scroll-right');
    if (!cue || !fixed || !back || !ahead) return;
    const scrolled = () => [...wrapper.querySelectorAll('.toolbar-group:first-child button')]
      .filter((b) => !b.closest('.toolbar-dropdown-menu'));
    // What is left of the right-hand group, less the fade at its edge.
    const room = () => Math.max(40, fixed.getBoundingClientRect().left - wrapper.getBoundingClientRect().left - 24);
    let framed = false;
    const update = () => {
      framed = false;
      const shown = wrapper.classList.contains('is-overflowing');
      const cueWidth = shown ? cue.offsetWidth + (parseFloat(getComputedStyle(fixed).columnGap) || 0) : 0;
      const overflowing = wrapper.scrollWidth - cueWidth > wrapper.clientWidth;
      if (overflowing !== shown) wrapper.classList.toggle('is-overflowing', overflowing);
      const end = wrapper.scrollWidth - wrapper.clientWidth;
      back.disabled = !overflowing || wrapper.scrollLeft <= 0;
      ahead.disabled = !overflowing || wrapper.scrollLeft >= end - 1;
      const edge = fixed.getBoundingClientRect().left;
      for (const b of scrolled()) {
        const r = b.getBoundingClientRect();
        b.classList.toggle('toolbar-clipped', overflowing && r.right > edge && r.left < fixed.getBoundingClientRect().right);
      }
    };
    const schedule = () => {
      if (framed) return;
      framed = true;
      requestAnimationFrame(update);
    };
    const step = (sign) => (e) => {
      e.preventDefault();
      wrapper.scrollLeft += sign * room();
      update();
    };
    // The Live view keeps its selection while an arrow is pressed.
    for (const b of [back, ahead]) b.addEventListener('mousedown', (e) => e.preventDefault());
    back.addEventListener('click', step(-1));
    ahead.addEventListener('click', step(1));
    wrapper.addEventListener('scroll', schedule);
    window.addEventListener('resize', schedule);
    if (typeof ResizeObserver === 'function') {
      const watch = new ResizeObserver(schedule);
      watch.observe(wrapper);
      for (const g of wrapper.querySelectorAll('.toolbar-group')) watch.observe(g);
    }
    update();
  }

  const DROPDOWN_PAIRS = [
    ['btn-note-more', 'note-more-menu', 'right'],
    ['btn-heading-dropdown', 'heading-dropdown-menu', 'left'],
    ['btn-highlight-palette', 'highlight-color-menu', 'left'],
    ['tool-highlight', 'highlight-color-menu', 'left'],
    ['btn-font-color-palette', 'font-color-menu', 'left'],
    ['tool-font-color', 'font-color-menu', 'left'],
  ];

  function placeDropdown(wrapper, btn, menu, align) {
    if (!isShownEl(menu) || menu.__qorPlacing) return;
    menu.__qorPlacing = true;
    try {
      const w = wrapper.getBoundingClientRect();
      const b = btn.getBoundingClientRect();
      if (b.right < w.left || b.left > w.right) {
        menu.classList.add('hidden');
        markMenuButton(btn, false);
        return;
      }
      const s = menu.style;
      s.position = 'fixed';
      s.zIndex = '10000';
      s.top = Math.round(b.bottom + 6) + 'px';
      if (align === 'right') {
        s.right = Math.round(Math.max(8, window.innerWidth - b.right)) + 'px';
        s.left = '';
      } else {
        const width = menu.offsetWidth || 160;
        s.left = Math.round(Math.max(8, Math.min(b.left, window.innerWidth - width - 8))) + 'px';
        s.right = '';
      }
    } finally {
      menu.__qorPlacing = false;
    }
  }

  function wireFixedDropdowns(wrapper) {
    for (const [btnId, menuId, align] of DROPDOWN_PAIRS) {
      const btn = document.getElementById(btnId);
      const menu = document.getElementById(menuId);
      if (!btn || !menu) continue;
      const place = () => placeDropdown(wrapper, btn, menu, align);
      btn.addEventListener('click', () => requestAnimationFrame(place));
      new MutationObserver(place).observe(menu, { attributes: true, attributeFilter: ['class'] });
      window.addEventListener('resize', place);
      wrapper.addEventListener('scroll', place);
    }
  }

  // ---- Selection bubble ----

  const LINE_HEIGHT_GUESS = 22.4;
  const CHAR_WIDTH_GUESS = 7.8;
  let bubbleEl = null;
  let bubbleTimer = null;

  function bubbleContainer() {
    return el('editorBodyContainer') || (bubbleEl && bubbleEl.closest('.editor-body-container')) ||
      document.querySelector('.editor-body-container');
  }

  function bubblePalettes() {
    return [document.getElementById('bubble-highlight-palette'), document.getElementById('bubble-color-palette')].filter(Boolean);
  }

  function hideBubble() {
    if (!bubbleEl) return;
    bubbleEl.classList.add('hidden');
    bubblePalettes().forEach((p) => p.classList.add('hidden'));
  }

  // The box of the selection: estimated from the Raw text's lines, or the
  // Live range's own rectangle.
  function selectionBox() {
    const mode = editorMode();
    const ta = rawText();
    if ((mode === 'edit' || mode === 'split') && ta && document.activeElement === ta && ta.selectionEnd > ta.selectionStart) {
      const r = ta.getBoundingClientRect();
      const before = ta.value.slice(0, ta.selectionStart);
      const line = (before.match(/\n/g) || []).length;
      const column = ta.selectionStart - (before.lastIndexOf('\n') + 1);
      const length = ta.selectionEnd - ta.selectionStart;
      const clampX = (x) => Math.min(Math.max(x, r.left), r.right);
      const clampY = (y) => Math.min(Math.max(y, r.top), r.bottom);
      const top = r.top + line * LINE_HEIGHT_GUESS - ta.scrollTop;
      const left = r.left + column * CHAR_WIDTH_GUESS - ta.scrollLeft;
      const width = Math.max(20, length * CHAR_WIDTH_GUESS);
      const box = { top: clampY(top), bottom: clampY(top + LINE_HEIGHT_GUESS), left: clampX(left), right: clampX(left + width) };
      return box;
    }
    const view = liveView();
    if ((mode === 'preview' || mode === 'split') && view) {
      const sel = window.getSelection();
      if (!sel || sel.rangeCount === 0) return null;
      const range = sel.getRangeAt(0);
      if (range.collapsed || !view.contains(range.commonAncestorContainer)) return null;
      const rect = range.getBoundingClientRect();
      if (!rect || (rect.width === 0 && rect.height === 0)) return null;
      return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right };
    }
    return null;
  }

  function checkAndPositionBubble() {
    if (!bubbleEl) return;
    const container = bubbleContainer();
    const box = container && selectionBox();
    if (!box) { hideBubble(); return; }
    const c = container.getBoundingClientRect();
    // Shown first, so it is measured at its real size.
    bubbleEl.classList.remove('hidden');
    const width = bubbleEl.offsetWidth || 260;
    const height = bubbleEl.offsetHeight || 38;
    let left = (box.left + box.right) / 2 - c.left - width / 2;
    let top = box.top - c.top - height - 8;
    if (left < 10) left = 10;
    if (left + width > container.clientWidth - 10) left = Math.max(10, container.clientWidth - width - 10);
    if (top < 8) top = box.bottom - c.top + 8;
    bubbleEl.style.left = Math.round(left) + 'px';
    bubbleEl.style.top = Math.round(top) + 'px';
  }

  function scheduleBubble(ms) {
    clearTimeout(bubbleTimer);
    bubbleTimer = setTimeout(checkAndPositionBubble, ms);
  }

  function bubbleAction(button) {
    const format = button.dataset.format;
    if (format === 'link') {
      openCustomLinkModal(Object.assign({ mode: 'create' }, selectionForLink()));
      hideBubble();
      return;
    }
    if (format === 'h2' || format === 'h3') applyHeadingLevel(format);
    else if (format) applyFormatting(format);
    scheduleBubble(60);
  }

  function toggleBubblePalette(palette) {
    bubblePalettes().forEach((p) => { if (p !== palette) p.classList.add('hidden'); });
    palette.classList.toggle('hidden');
  }

  function bubbleColor(palette, color) {
    const ink = palette.id === 'bubble-color-palette';
    const type = ink ? 'fontColor' : 'highlight';
    if (color === 'clear') applyFormatting(type, { color: 'clear' });
    else applyFormatting(type, { color, forceColor: true });
    if (ink && FONT_COLOR_HEX[color]) {
      const dot = bubbleEl.querySelector('.bubble-color-dot');
      if (dot) dot.style.backgroundColor = FONT_COLOR_HEX[color];
    }
    palette.classList.add('hidden');
    scheduleBubble(60);
  }

  function initSelectionBubble(options) {
    const o = options || {};
    const bubble = o.bubbleEl || document.getElementById('editor-selection-bubble');
    if (!bubble || bubble.__qorBubble) return;
    bubble.__qorBubble = true;
    bubbleEl = bubble;
    if (o.previewContent) els.previewContent = o.previewContent;
    bubble.querySelectorAll('[data-color]').forEach((b) => {
      const table = b.closest('#bubble-color-palette') ? FONT_COLOR_HEX : HIGHLIGHT_COLOR_HEX;
      if (table[b.dataset.color]) b.style.backgroundColor = table[b.dataset.color];
    });
    const dot = bubble.querySelector('.bubble-color-dot');
    if (dot) dot.style.backgroundColor = FONT_COLOR_HEX.red;
    bubble.addEventListener('mousedown', (e) => {
      if (!e.target.closest('button')) return;
      e.preventDefault();
      e.stopPropagation();
    });
    bubble.addEventListener('click', (e) => {
      const button = e.target.closest('button');
      if (!button || !bubble.contains(button)) return;
      e.preventDefault();
      e.stopPropagation();
      const palette = button.closest('.bubble-palette');
      if (palette) { bubbleColor(palette, button.dataset.color); return; }
      if (button.id === 'bubble-btn-highlight') { toggleBubblePalette(document.getElementById('bubble-highlight-palette')); return; }
      if (button.id === 'bubble-btn-color') { toggleBubblePalette(document.getElementById('bubble-color-palette')); return; }
      bubbleAction(button);
    });
    document.addEventListener('selectionchange', () => scheduleBubble(30));
    // A text field reports its own selection changes to itself.
    const ta = rawText();
    if (ta) for (const type of ['select', 'selectionchange']) ta.addEventListener(type, () => scheduleBubble(30));
    for (const target of [ta, liveView()]) {
      if (!target) continue;
      for (const type of ['keyup', 'mouseup', 'scroll']) target.addEventListener(type, () => checkAndPositionBubble());
    }
    document.addEventListener('mousedown', (e) => {
      const t = e.target;
      if (bubble.contains(t)) return;
      const ta = rawText();
      const view = liveView();
      if (t !== ta && !(view && view.contains(t))) { hideBubble(); return; }
      for (const [paletteId, triggerId] of [['bubble-highlight-palette', 'bubble-btn-highlight'], ['bubble-color-palette', 'bubble-btn-color']]) {
        const palette = document.getElementById(paletteId);
        const trigger = document.getElementById(triggerId);
        if (palette && !palette.contains(t) && !(trigger && trigger.contains(t))) palette.classList.add('hidden');
      }
    });
  }

  // ---- Full width ----

  let fullWidthCanvas = null;
  let fullWidthKeyInstalled = false;

  function fullWidthSwitches() {
    const list = Array.from(document.querySelectorAll('.btn-toggle-full-width-sync'));
    const main = document.getElementById('btn-toggle-full-width');
    if (main && !list.includes(main)) list.push(main);
    return list;
  }

  function paintFullWidth(on) {
    for (const b of fullWidthSwitches()) {
      b.classList.toggle('active', on);
      b.title = on ? 'Centered Reading Width (Alt+W)' : 'Toggle Full Width Canvas (Alt+W)';
    }
  }

  function toggleFullWidth() {
    const canvas = fullWidthCanvas || document.querySelector('.editor-canvas');
    if (!canvas) return;
    const on = canvas.classList.toggle('is-full-width');
    paintFullWidth(on);
    const S = window.QorStorage;
    if (S && typeof S.saveSettings === 'function') {
      Promise.resolve(S.saveSettings({ editorFullWidth: on })).catch((err) => console.warn('Could not store the full-width choice', err));
    }
  }

  async function initFullWidthToggle(options) {
    const o = options || {};
    fullWidthCanvas = o.viewEditor || document.querySelector('.editor-canvas');
    for (const b of fullWidthSwitches().concat(o.btnToggle ? [o.btnToggle] : [])) {
      if (b.__qorFullWidth) continue;
      b.__qorFullWidth = true;
      b.addEventListener('click', toggleFullWidth);
    }
    if (!fullWidthKeyInstalled) {
      fullWidthKeyInstalled = true;
      window.addEventListener('keydown', (e) => {
        if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'w' && e.key !== 'W')) return;
        e.preventDefault();
        toggleFullWidth();
      });
    }
    const S = window.QorStorage;
    if (!fullWidthCanvas || !S || typeof S.getSettings !== 'function') return;
    try {
      const settings = await S.getSettings();
      if (settings && settings.editorFullWidth === true) {
        fullWidthCanvas.classList.add('is-full-width');
        paintFullWidth(true);
      }
    } catch (err) {
      console.warn('Could not read the full-width choice', err);
    }
  }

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

  let toolbarWired = false;

  function initEditorToolbar(elements, callbacks) {
    mergeRecords(elements, callbacks);
    initLinkDialog();
    initLinkPopover();
    if (!toolbarWired) {
      toolbarWired = true;
      const bindClick = (key, id, fn) => { const b = el(key, id); if (b) b.addEventListener('click', fn); return b; };
      bindClick('toolUndo', 'tool-undo', () => call('handleUndo'));
      bindClick('toolRedo', 'tool-redo', () => call('handleRedo'));
      for (const [key, id, type, options] of FORMAT_BUTTONS) bindClick(key, id, () => applyFormatting(type, options));
      GUARDED_IDS.forEach((id) => guardFocus(document.getElementById(id)));
      PALETTES.forEach(wirePalette);
      wireHeadingMenu();
      bindClick('btnNoteMore', 'btn-note-more', () => toggleMenu('noteMore'));
      bindClick('btnCopyNote', 'btn-copy-note', () => { copyNoteContent(); });
      bindClick('btnDuplicateNote', 'btn-duplicate-note', () => {
        duplicateActiveNote().catch((err) => console.error('Duplicate Note failed:', err));
      });
      bindClick('btnTrashActiveNote', 'btn-trash-active-note', () => { trashActiveNote(); });
      bindClick('toolClipTab', 'tool-clip-tab', insertTabLink);
      bindClick('toolTimestamp', 'tool-timestamp', insertTimestamp);
      document.addEventListener('click', closeMenusOnOutsideClick);
      document.addEventListener('selectionchange', () => { if (editorMode() !== 'edit') scheduleFormatToolbarUI(); });
      const wrapper = toolbarWrapper();
      if (wrapper) {
        wireToolbarScrolling(wrapper);
        wireToolbarScrollCue(wrapper);
        wireFixedDropdowns(wrapper);
      }
    }
    updateBreadcrumbs();
    return restoreActiveColors();
  }

  // ---- Checklists of the open note into tasks ----

  function plural(count, word) {
    return count + ' ' + word + (count === 1 ? '' : 's');
  }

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

  const exportCtx = { cbs: {} };
  const importCtx = { cbs: {} };

  function xcall(ctx, name, ...args) {
    const fn = ctx.cbs[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  function toastOf(ctx) {
    return (text) => xcall(ctx, 'showToast', text);
  }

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

  function reportTransfer(ctx, what) {
    return (err) => {
      console.error(what + ' failed:', err);
      xcall(ctx, 'showToast', what + ' failed: ' + ((err && err.message) || 'unknown error'));
    };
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

  window.QorEditorUIController = {
    syncCurrentNoteChecklists,
    HIGHLIGHT_COLOR_HEX,
    FONT_COLOR_HEX,
    FORMAT_DEFAULTS,
    initEditorToolbar,
    applyFormatting,
    applyTextareaFormat,
    applyPreviewFormat,
    applyHeadingLevel,
    updateFormatToolbarUI,
    scheduleFormatToolbarUI,
    openCustomLinkModal,
    closeCustomLinkModal,
    showLinkActionPopover,
    hideLinkPopover,
    closeHeadingDropdownMenu: () => closeMenu('heading'),
    closeNoteMoreMenu: () => closeMenu('noteMore'),
    closeHighlightColorMenu: () => closeMenu('highlight'),
    closeFontColorMenu: () => closeMenu('ink'),
    copyNoteContent,
    duplicateActiveNote,
    trashActiveNote,
    insertTabLink,
    insertTimestamp,
    initSelectionBubble,
    checkAndPositionBubble,
    initFullWidthToggle,
    toggleFullWidth,
    updateBreadcrumbs,
    getActiveHighlightColor: () => activeColor.highlight,
    getActiveFontColor: () => activeColor.ink,
    setActiveHighlightColor: (name) => setActiveColor(COLOR_KINDS.highlight, name),
    setActiveFontColor: (name) => setActiveColor(COLOR_KINDS.ink, name),
  };
  Object.assign(window.QorEditorUIController, {
    initExportModal,
    openExportModal,
    closeExportModal,
    handleExportNote,
    exportNotes,
    exportFileNames,
    downloadText,
    initImportModal,
    openImportModal,
    closeImportModal,
    processImportFiles,
  });
})();
