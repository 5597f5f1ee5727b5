// Live formatting: the same commands on the Live view's selection: styled
// runs, colour runs, inline code and links, quotes, lists, tasks, dividers
// and headings, each written back into the Markdown. Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { ZW, NBSP, TRAILING_SPACE, activeColor, call, liveView, rawText, withDefaults, normalizeType, kindOfType } = ui;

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

  function selectRange(range) {
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  function selectContents(node) {
    const r = document.createRange();
    r.selectNodeContents(node);
    selectRange(r);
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
    selectRange(r);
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
    ui.updateFormatToolbarUI?.();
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
          selectRange(r);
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
    a.setAttribute('href', ui.isAllowedAddress?.(String(url)) ? String(url) : '#');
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
    selectRange(r);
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
    ui.updateFormatToolbarUI?.();
  }

  Object.assign(ui, {
    liveRange, anchorElement, selectRange, caretIn, applyLiveHeading, commitLive, applyPreviewFormat,
  });
})();
