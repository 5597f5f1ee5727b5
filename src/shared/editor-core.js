// QorEditorCore: the block helpers every Live key rule shares (block lookup,
// caret tests and placement), the caret measure and Live undo history, the
// Enter rules per block kind, the block-prefix grammar and the flat-list
// helpers (levels, Tab and Shift+Tab, numbering).
(function () {
  'use strict';

  const MAX_LEVEL = 5;
  // A rule that recognises the caret's place but leaves the key to a later
  // step of the routing chain answers DECLINE, which ends the Enter cases.
  const DECLINE = 'decline';

  // ---- Text and node helpers ----

  function isBlank(text) {
    return String(text == null ? '' : text).replace(/[\s\u200B\u00A0\uFEFF]/g, '') === '';
  }

  function withoutInvisible(text) {
    return String(text || '').replace(/[\u200B\u00A0]/g, '');
  }

  function elementOf(node) {
    if (!node) return null;
    return node.nodeType === 1 ? node : node.parentElement;
  }

  /** Nearest ancestor-or-self of node matching selector, not leaving container. */
  function closestIn(node, selector, container) {
    let el = elementOf(node);
    while (el && el !== container) {
      if (el.matches(selector)) return el;
      el = el.parentElement;
    }
    return null;
  }

  // The container's top-level nodes are its children, with a block group
  // (below) standing for the nodes in it: every step between top-level
  // blocks goes through these helpers, so no rule knows about the groups.
  function holdsTopNodes(el, container) {
    return el === container || (isBlockGroup(el) && el.parentNode === container);
  }

  function topBlockOf(node, container) {
    let el = elementOf(node);
    if (!el || !container.contains(el) || holdsTopNodes(el, container)) return null;
    while (el.parentElement && !holdsTopNodes(el.parentElement, container)) el = el.parentElement;
    return el.parentElement ? el : null;
  }

  /** The container's top-level blocks, in order: the one walk over them. */
  function topLevelBlocks(container) {
    const out = [];
    if (!container) return out;
    for (const c of container.children) {
      if (isBlockGroup(c)) out.push(...c.children); else out.push(c);
    }
    return out;
  }

  /** The container's top-level nodes (text between blocks too), in order. */
  function topLevelNodes(container) {
    const out = [];
    if (!container) return out;
    for (const c of container.childNodes) {
      if (isBlockGroup(c)) out.push(...c.childNodes); else out.push(c);
    }
    return out;
  }

  // From a group, the first (last) node in it or in the groups after (before)
  // it; any other node answers itself.
  function enterGroups(node, last) {
    let n = node;
    while (n && isBlockGroup(n)) {
      const inner = last ? n.lastChild : n.firstChild;
      n = inner || (last ? n.previousSibling : n.nextSibling);
    }
    return n;
  }

  function firstTopNode(container) {
    return container ? enterGroups(container.firstChild, false) : null;
  }

  function lastTopNode(container) {
    return container ? enterGroups(container.lastChild, true) : null;
  }

  /** The top-level node after (before) a top-level node, across groups. */
  function nextTopNode(node, before) {
    if (!node) return null;
    let n = before ? node.previousSibling : node.nextSibling;
    if (!n && isBlockGroup(node.parentNode)) n = before ? node.parentNode.previousSibling : node.parentNode.nextSibling;
    return enterGroups(n, before);
  }

  /** The top-level node after a point between top-level nodes; null at the end. */
  function topNodeAfter(holder, offset) {
    const n = holder.childNodes[offset];
    if (n) return enterGroups(n, false);
    return isBlockGroup(holder) ? enterGroups(holder.nextSibling, false) : null;
  }

  /** The element after (before) a block among its siblings, across groups. */
  function siblingBlock(el, before) {
    let n = el ? nextTopNode(el, before) : null;
    while (n && n.nodeType !== 1) n = nextTopNode(n, before);
    return n;
  }

  // ---- Block groups ----
  // A long rendered note's top-level blocks may sit in wrappers of about
  // BLOCK_GROUP_SIZE blocks (.md-split-chunk, contained in layout, style and
  // paint), so a change lays out and paints one wrapper, not the whole note.
  const BLOCK_GROUP_SIZE = 64;

  // A wrapper keeps its children's margins in, so one starts only before a
  // block with no top margin: the space above it is then the bottom margin
  // of the block before, as without wrappers.
  function opensBlockGroup(el) {
    return el.nodeName === 'P' || el.classList.contains('md-spacer-line');
  }

  function isBlockGroup(node) {
    return !!node && node.nodeName === 'DIV' && node.classList.contains('md-split-chunk');
  }

  function newBlockGroup(doc) {
    const group = (doc || document).createElement('div');
    group.className = 'md-split-chunk';
    return group;
  }

  // Moves whole blocks (each element with the text after it) into new
  // wrappers, and answers the wrappers.
  function wrapInBlockGroups(nodes, doc) {
    const groups = [];
    let group = null;
    let count = 0;
    for (const node of nodes) {
      const el = node.nodeType === 1;
      if (!group || (el && count >= BLOCK_GROUP_SIZE && (opensBlockGroup(node) || count >= 2 * BLOCK_GROUP_SIZE))) {
        groups.push(group = newBlockGroup(doc || node.ownerDocument));
        count = 0;
      }
      if (el) count++;
      group.appendChild(node);
    }
    return groups;
  }

  // ---- Blocks that wrap their content ----
  // A table's wrapper and a callout hold parts of their own (the table; the
  // header and the body). Whatever else the web view leaves in one (text
  // typed below a table at the note's end) is read by nothing there: it
  // belongs in a paragraph before the block's main part or after it. (Text
  // in a code block beside its code element is read as code.)
  const WRAPPED_BLOCKS = [
    { block: '.md-table-wrapper', main: 'table', parts: 'table' },
    { block: '.md-callout', main: '.md-callout-header, .md-callout-body', parts: '.md-callout-header, .md-callout-body' },
  ];

  function wrappedKind(block) {
    return block && block.nodeType === 1 ? WRAPPED_BLOCKS.find((k) => block.matches(k.block)) || null : null;
  }

  /**
   * The runs of a wrapped block's children that are none of its parts:
   * [{ nodes, place }], place 'before' the first main part, 'after' the
   * last, or 'between' two (between a callout's header and body). Empty for
   * any other block.
   */
  function strayRuns(block) {
    const kind = wrappedKind(block);
    if (!kind) return [];
    const kids = Array.from(block.childNodes);
    const mains = kids.filter((n) => n.nodeType === 1 && n.matches(kind.main));
    const first = kids.indexOf(mains[0]);
    const last = kids.indexOf(mains[mains.length - 1]);
    const runs = [];
    let run = null;
    kids.forEach((n, i) => {
      if (n.nodeType === 1 && n.matches(kind.parts)) { run = null; return; }
      if (n.nodeType !== 1 && n.nodeType !== 3) return;
      const place = first < 0 || i < first ? 'before' : i > last ? 'after' : 'between';
      if (!run || run.place !== place) { run = { nodes: [], place }; runs.push(run); }
      run.nodes.push(n);
    });
    return runs;
  }

  /**
   * Where a caret at (node, offset) stands in a wrapped top-level block but
   * in none of its parts: { block, before }, else null.
   */
  function outsideWrappedParts(node, offset, container) {
    const block = topBlockOf(node, container);
    const kind = wrappedKind(block);
    if (!kind) return null;
    let child = node;
    let at = null;
    if (node === block) {
      at = block.childNodes[offset] || null;
    } else {
      while (child.parentNode !== block) child = child.parentNode;
      if (child.nodeType === 1 && child.matches(kind.parts)) return null;
      at = child;
    }
    const main = Array.from(block.children).find((c) => c.matches(kind.main));
    const before = !!main && (at === null ? false : at === main ||
      !!(at.compareDocumentPosition(main) & Node.DOCUMENT_POSITION_FOLLOWING));
    return { block, before, kind: kind.block };
  }

  function newParagraph(doc) {
    const p = (doc || document).createElement('p');
    p.className = 'md-p';
    p.appendChild((doc || document).createElement('br'));
    return p;
  }

  function newSpacerLine(doc) {
    const d = (doc || document).createElement('div');
    d.className = 'md-spacer-line';
    d.setAttribute('data-blank', 'true');
    d.appendChild((doc || document).createElement('br'));
    return d;
  }

  function fillIfEmpty(el) {
    if (el && !el.firstChild) el.appendChild(el.ownerDocument.createElement('br'));
  }

  function removeLeadingBreaks(el) {
    while (el.firstChild && (el.firstChild.nodeName === 'BR' ||
      (el.firstChild.nodeType === 3 && el.firstChild.nodeValue === ''))) el.firstChild.remove();
    fillIfEmpty(el);
  }

  function removeTrailingBreaks(el) {
    while (el.lastChild && (el.lastChild.nodeName === 'BR' ||
      (el.lastChild.nodeType === 3 && el.lastChild.nodeValue === ''))) el.lastChild.remove();
    fillIfEmpty(el);
  }

  /** A paragraph holding the fragment, or <br> when the fragment is blank. */
  function paragraphWith(fragment, doc) {
    const p = newParagraph(doc);
    if (fragment && (!isBlank(fragment.textContent) || hasContentElement(fragment))) {
      p.textContent = '';
      p.appendChild(fragment);
      removeLeadingBreaks(p);
    }
    return p;
  }

  // Images and atoms carry content even without text of their own.
  function hasContentElement(fragment) {
    return !!(fragment && fragment.querySelector &&
      fragment.querySelector('img, .md-kbd, .md-wikilink, .md-priority-badge, .md-tag-pill, a'));
  }

  // ---- Selection helpers ----

  function currentRange(container) {
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount) return null;
    const range = sel.getRangeAt(0);
    if (container && !container.contains(range.startContainer)) return null;
    return range;
  }

  function placeCaret(node, offset) {
    const sel = window.getSelection();
    if (!sel || !node) return;
    try {
      sel.collapse(node, offset);
    } catch (e) { /* a node that left the document keeps the old caret */ }
  }

  function placeCaretAtStart(el) { placeCaret(el, 0); }

  /**
   * The caret right after an inline element, behind a U+200B fence: a caret
   * at the element's edge, or at the very start of the text after it, types
   * into the element.
   */
  function placeCaretAfterInline(el) {
    let next = el.nextSibling;
    if (!next || next.nodeType !== 3) {
      next = el.ownerDocument.createTextNode('\u200B');
      el.after(next);
    } else if (next.nodeValue[0] !== '\u200B') {
      next.insertData(0, '\u200B');
    }
    placeCaret(next, 1);
  }

  // Runs another run can hold.
  const OUTER_RUNS = 'strong, b, em, i, mark, u, del, s, strike, sub, sup, span.md-color, .md-spoiler';

  /**
   * Removes an emptied inline run. One made inside another run goes with
   * the no-break space or U+200B that its step-out put after it, so that
   * no space the user never typed is left in the outer run. Answers where
   * the run stood: { parent, index }.
   */
  function removeEmptyRun(run) {
    const parent = run.parentNode;
    const next = run.nextSibling;
    if (next && next.nodeType === 3 && /^[\u00A0\u200B]$/.test(next.nodeValue) && !next.nextSibling &&
      parent.nodeType === 1 && parent.matches(OUTER_RUNS)) next.remove();
    const index = Array.prototype.indexOf.call(parent.childNodes, run);
    run.remove();
    return { parent, index };
  }

  function placeCaretAtEnd(el) {
    let n = el.childNodes.length;
    // A placeholder <br> is not content: the caret goes before it.
    if (n && el.lastChild.nodeName === 'BR' && (n === 1 || isBlank(el.textContent))) n -= 1;
    placeCaret(el, n);
  }

  /** Takes the contents from the caret's end to the end of el out of the document. */
  function cutTail(range, el) {
    try {
      const r = el.ownerDocument.createRange();
      r.setStart(range.endContainer, range.endOffset);
      r.setEnd(el, el.childNodes.length);
      return r.extractContents();
    } catch (e) {
      return null;
    }
  }

  // Text of el on one side of the caret; null when it cannot be measured.
  function textBeside(el, range, before) {
    try {
      const r = el.ownerDocument.createRange();
      r.selectNodeContents(el);
      if (before) r.setEnd(range.startContainer, range.startOffset);
      else r.setStart(range.endContainer, range.endOffset);
      return r.toString();
    } catch (e) {
      return null;
    }
  }

  const textBefore = (el, range) => textBeside(el, range, true);
  const textAfter = (el, range) => textBeside(el, range, false);

  /**
   * The line break before the caret inside block: a br, or the last br of an
   * element that holds one, found among the earlier siblings nearest first at
   * each level from the caret up to the block. Null on the block's first line.
   */
  function lineBreakBefore(block, range) {
    let node = range.startContainer;
    let siblings;
    if (node.nodeType === 1) {
      siblings = Array.prototype.slice.call(node.childNodes, 0, range.startOffset).reverse();
    } else {
      siblings = [];
    }
    for (;;) {
      for (const s of siblings) {
        if (s.nodeName === 'BR') return s;
        if (s.nodeType === 1) {
          const brs = s.querySelectorAll('br');
          if (brs.length) return brs[brs.length - 1];
        }
      }
      if (node === block || !node.parentNode) return null;
      siblings = [];
      for (let s = node.previousSibling; s; s = s.previousSibling) siblings.push(s);
      node = node.parentNode;
      if (node === block) {
        for (const s of siblings) {
          if (s.nodeName === 'BR') return s;
          if (s.nodeType === 1) {
            const brs = s.querySelectorAll('br');
            if (brs.length) return brs[brs.length - 1];
          }
        }
        return null;
      }
    }
  }

  /** The range from the start of the caret's line in block to the caret. */
  function lineRangeBefore(block, range) {
    const r = block.ownerDocument.createRange();
    const br = lineBreakBefore(block, range);
    if (br) r.setStartAfter(br); else r.setStart(block, 0);
    r.setEnd(range.startContainer, range.startOffset);
    return r;
  }

  // ---- Shared block helpers ----

  function getClosestBlock(node, container) {
    const item = closestIn(node, 'li, .md-task-item', container);
    if (item) return item;
    return topBlockOf(node, container);
  }

  const NOT_CONTENT = '.md-table-del-row-btn, .md-code-copy-btn, .md-task-label, .md-callout-icon, ' +
    '.md-callout-label, .md-callout-chevron, .md-code-lang-btn, .md-code-lang-dropdown, .md-task-sync-btn';

  function isBlockEmpty(el) {
    if (!el) return true;
    if (!el.querySelector(NOT_CONTENT)) return isBlank(el.textContent);
    const copy = el.cloneNode(true);
    copy.querySelectorAll(NOT_CONTENT).forEach((c) => c.remove());
    return isBlank(copy.textContent);
  }

  function isCaretAtStartOfElement(el, range) {
    const before = textBefore(el, range);
    if (before === null) return range.startOffset === 0;
    return withoutInvisible(before) === '';
  }

  function isCaretAtEndOfElement(el, range) {
    const after = textAfter(el, range);
    if (after === null) return false;
    return withoutInvisible(after) === '';
  }

  function getBlockEditableTarget(block, atEnd) {
    if (!block) return null;
    const pick = (list) => (list.length ? list[atEnd ? list.length - 1 : 0] : null);
    const cls = block.classList;
    if (cls.contains('md-task-item')) return block.querySelector('.md-task-text') || block;
    if (block.tagName === 'UL' && cls.contains('md-checklist')) {
      const items = block.querySelectorAll('.md-task-item');
      if (items.length) return getBlockEditableTarget(pick(items), atEnd);
      return pick(block.children) || block;
    }
    if (block.tagName === 'UL' || block.tagName === 'OL') {
      return pick(block.querySelectorAll('li')) || pick(block.children) || block;
    }
    if (cls.contains('md-callout')) {
      const body = block.querySelector('.md-callout-body');
      // A folded callout's body is hidden: its title takes the caret.
      if (block.tagName === 'DETAILS' && !block.open) return block.querySelector('.md-callout-title') || block;
      if (!atEnd) {
        return block.querySelector('.md-callout-title') || (body && body.querySelector('p')) || block;
      }
      return pick(body ? body.querySelectorAll('p') : []) || body || block.querySelector('.md-callout-title') || block;
    }
    if (block.tagName === 'BLOCKQUOTE') {
      const ps = block.querySelectorAll('p');
      return ps.length ? ps[ps.length - 1] : block;
    }
    if (block.tagName === 'PRE') return block.querySelector('code') || block;
    if (cls.contains('md-table-wrapper') || block.tagName === 'TABLE') {
      return pick(block.querySelectorAll('th, td')) || block;
    }
    return block.querySelector('p') || block;
  }

  function focusEditable(target, atEnd) {
    if (!target) return false;
    if (!target.firstChild && !target.classList.contains('md-callout-title')) {
      target.appendChild(target.ownerDocument.createElement('br'));
    }
    let end = target.childNodes.length;
    // The end is before trailing controls (a table row's delete button).
    while (atEnd && end > 0 && target.childNodes[end - 1].nodeType === 1 && target.childNodes[end - 1].matches(NOT_CONTENT)) end -= 1;
    if (atEnd) placeCaret(target, end); else placeCaret(target, 0);
    const host = target.closest('[contenteditable="true"], .md-preview-content') || target;
    try { host.focus({ preventScroll: true }); } catch (e) { /* not focusable */ }
    return true;
  }

  // ---- Options record of the block rules ----

  const BLOCK_KEY_OPTION_FIELDS = ['pushHistory', 'pushLiveHistory', 'onUpdate', 'bindCheckboxes'];

  /** A BlockKeyOptions with every missing field a no-op. */
  function blockKeyOptions(options) {
    const o = options || {};
    const out = {};
    BLOCK_KEY_OPTION_FIELDS.forEach((k) => { out[k] = typeof o[k] === 'function' ? o[k] : function () {}; });
    return out;
  }

  // History step: Raw snapshot, then one more immediate Live snapshot; always
  // before the commit, so the Raw snapshot sees the text from before.
  function historyStep(opts, immediate) {
    opts.pushHistory(!!immediate);
    opts.pushLiveHistory(true);
  }

  function finish(opts, immediate) {
    historyStep(opts, immediate);
    opts.onUpdate();
    return true;
  }

  // ---- Flat lists: levels, numbering, indent and outdent ----

  function getLevel(li) {
    if (!li || !li.classList) return 0;
    for (let n = MAX_LEVEL; n >= 1; n--) if (li.classList.contains('md-indent-' + n)) return n;
    return 0;
  }

  function setLevel(li, level) {
    for (let n = 1; n <= MAX_LEVEL; n++) li.classList.remove('md-indent-' + n);
    if (level > 0) li.classList.add('md-indent-' + Math.min(level, MAX_LEVEL));
  }

  function renumberOrderedList(list) {
    if (!list || list.tagName !== 'OL') return;
    const counters = [1, 1, 1, 1, 1, 1];
    // The list's own first number (a list written from 14 counts on from 14);
    // the style sheet draws the numbers from its counters.
    if (list.hasAttribute('start') && Number.isInteger(list.start) && list.start >= 0) {
      counters[0] = list.start;
      list.style.setProperty('counter-reset', 'md-l0 ' + (list.start - 1) + ' md-l1 md-l2 md-l3 md-l4 md-l5');
    } else if (list.style.getPropertyValue('counter-reset')) {
      list.style.removeProperty('counter-reset');
      if (!list.getAttribute('style')) list.removeAttribute('style');
    }
    for (const li of Array.from(list.children)) {
      if (li.tagName !== 'LI') continue;
      if (li.classList.contains('md-list-subline')) { li.removeAttribute('value'); continue; }
      const level = getLevel(li);
      for (let d = level + 1; d <= MAX_LEVEL; d++) counters[d] = 1;
      li.value = counters[level];
      counters[level] += 1;
    }
  }

  function listOf(item) {
    return item.closest('ul.md-list, ol.md-list, ul, ol') || item.parentElement;
  }

  function itemText(item) {
    return item.classList.contains('md-task-item') ? (item.querySelector('.md-task-text') || item) : item;
  }

  function createChecklistItem(doc, checked, level, content) {
    const li = doc.createElement('li');
    li.className = 'md-task-item';
    if (checked) li.classList.add('is-completed');
    if (level > 0) setLevel(li, level);
    const label = doc.createElement('label');
    label.className = 'md-task-label';
    label.setAttribute('contenteditable', 'false');
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.className = 'md-task-checkbox';
    if (checked) { box.checked = true; box.setAttribute('checked', ''); }
    const custom = doc.createElement('span');
    custom.className = 'md-task-custom-check';
    label.append(box, custom);
    const text = doc.createElement('span');
    text.className = 'md-task-text';
    text.setAttribute('contenteditable', 'true');
    if (content && (!isBlank(content.textContent) || hasContentElement(content))) text.appendChild(content);
    fillIfEmpty(text);
    li.append(label, text);
    return li;
  }

  /**
   * Takes item out of its list into paragraph p: the only item's list is
   * replaced, the last item's paragraph goes after the list, a first item's
   * before it, and a middle item splits the list around the paragraph.
   * Answers the lists that remain, for renumbering.
   */
  function leaveList(item, list, p) {
    const items = Array.from(list.children);
    if (items.length <= 1) { list.replaceWith(p); return []; }
    if (!item.nextElementSibling) { item.remove(); list.after(p); return [list]; }
    if (!item.previousElementSibling) { item.remove(); list.before(p); return [list]; }
    const rest = list.cloneNode(false);
    let n = item.nextSibling;
    while (n) { const next = n.nextSibling; rest.appendChild(n); n = next; }
    item.remove();
    list.after(p);
    p.after(rest);
    return [list, rest];
  }

  /** Tab and Shift+Tab in a list or checklist item; always taken there. */
  function handleListTab(e, container, options) {
    if (e.key !== 'Tab' || e.ctrlKey || e.metaKey || e.altKey) return false;
    const range = currentRange(container);
    if (!range) return false;
    const item = closestIn(range.startContainer, '.md-task-item', container) ||
      closestIn(range.startContainer, 'li', container);
    if (!item) return false;
    e.preventDefault();
    const opts = blockKeyOptions(options);
    const list = listOf(item);
    const level = getLevel(item);
    if (!e.shiftKey) {
      const prev = item.previousElementSibling;
      if (!prev || level >= MAX_LEVEL || level > getLevel(prev)) return true;
      setLevel(item, level + 1);
    } else if (level > 0) {
      setLevel(item, level - 1);
    } else {
      const p = item.ownerDocument.createElement('p');
      p.className = 'md-p';
      const text = itemText(item);
      while (text.firstChild) p.appendChild(text.firstChild);
      fillIfEmpty(p);
      item.remove();
      if (!list.querySelector('li')) list.replaceWith(p); else list.after(p);
      renumberOrderedList(list);
      placeCaretAtEnd(p);
      return finish(opts, true);
    }
    renumberOrderedList(list);
    const target = itemText(item);
    placeCaretAtEnd(target);
    opts.bindCheckboxes();
    return finish(opts, true);
  }

  // ---- Block-prefix grammar ----
  // One table serves the prefix alone (the caret's line before the caret) and
  // a whole block's text: the prefix, what may follow it, and the rest.
  // Order matters only for whole texts: a callout is also a quote, and
  // "- - -" is a bullet before it is a divider.

  const BLOCK_PREFIXES = [
    { type: 'code', prefix: /```([A-Za-z0-9_-]*)/, line: /\s*/, read: (m) => ({ lang: m[1] }) },
    {
      type: 'callout', prefix: /(?:>?\s*)\[!([A-Za-z0-9_-]+)\]([+-]?)/, line: /(?:\s+([\s\S]*))?/,
      read: (m) => ({ calloutType: m[1].toUpperCase(), fold: m[2] }),
    },
    { type: 'quote', prefix: />/, line: /\s?([\s\S]*)/ },
    { type: 'heading', prefix: /(#{1,6})/, line: /\s+([\s\S]*)/, read: (m) => ({ level: m[1].length }) },
    {
      type: 'todo', prefix: /(?:[-*+]\s+)?\[([ xX]?)\]/, line: /\s*([\s\S]*)/,
      read: (m) => ({ checked: m[1] === 'x' || m[1] === 'X' }),
    },
    { type: 'bullet', prefix: /[-*+]/, line: /\s+([\s\S]*)/ },
    { type: 'numbered', prefix: /(\d+)\./, line: /\s+([\s\S]*)/, read: (m) => ({ start: parseInt(m[1], 10) }) },
    { type: 'divider', prefix: /(?:\s*[-*_]\s*){3,}/, line: /(?:)/, trim: true },
  ].map((k) => Object.assign(k, {
    prefixRe: new RegExp('^' + k.prefix.source + '$'),
    lineRe: new RegExp('^' + k.prefix.source + k.line.source + '$'),
    // the rest is the line part's first group, after the prefix's own
    restGroup: new RegExp(k.prefix.source + '|').exec('').length,
  }));

  function prefixMatch(kind, m) {
    return Object.assign({ type: kind.type }, kind.read ? kind.read(m) : {});
  }

  /** BlockPrefixMatch for the text of the caret's line before the caret, or null. */
  function parseAutoFormatPrefix(text) {
    if (typeof text !== 'string' || text === '') return null;
    const t = text.replace(/\u00A0/g, ' ');
    for (const kind of BLOCK_PREFIXES) {
      const m = kind.prefixRe.exec(kind.trim ? t.trim() : t);
      if (m) return prefixMatch(kind, m);
    }
    return null;
  }

  /**
   * A whole block's text read as a block prefix and the rest of its line:
   * {prefix: BlockPrefixMatch, rest} for the first kind that fits and that
   * `allowed(type)` accepts, or null.
   */
  function parseBlockPrefixLine(text, allowed) {
    const t = String(text == null ? '' : text).replace(/\u00A0/g, ' ');
    for (const kind of BLOCK_PREFIXES) {
      if (allowed && !allowed(kind.type)) continue;
      const m = kind.lineRe.exec(kind.trim ? t.trim() : t);
      if (m) return { prefix: prefixMatch(kind, m), rest: m[kind.restGroup] || '' };
    }
    return null;
  }

  // ---- Tables: a fresh body row ----

  /** Columns of a new row: the header cells, else the first row's cells, else 2. */
  function tableColumnCount(table) {
    if (!table) return 2;
    return table.querySelectorAll('th').length || (table.rows && table.rows[0] && table.rows[0].cells.length) || 2;
  }

  /** A blank row: every cell, without its delete-row button, has blank text. */
  function isBlankTableRow(row) {
    return !!row && Array.from(row.children).every((c) => !c.matches('td, th') || isBlockEmpty(c));
  }

  function createTableBodyRow(doc, columns) {
    const tr = doc.createElement('tr');
    for (let i = 0; i < columns; i++) {
      const td = doc.createElement('td');
      td.appendChild(doc.createElement('br'));
      tr.appendChild(td);
    }
    const btn = doc.createElement('button');
    btn.className = 'md-table-del-row-btn';
    btn.type = 'button';
    btn.setAttribute('contenteditable', 'false');
    btn.setAttribute('aria-label', 'Delete row');
    btn.title = 'Delete row';
    btn.innerHTML = '<svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
      'stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M18 6 6 18M6 6l12 12"/></svg>';
    if (tr.lastChild) tr.lastChild.appendChild(btn);
    return tr;
  }

  // ---- Enter rules, one function per block kind, in the order they apply ----

  const STYLED_RUN = 'mark, .md-mark, u, .md-u, code.md-inline-code, sub, .md-sub, sup, .md-sup, ' +
    'del, .md-del, strong, em, .md-spoiler';

  function enterInTableCell(at) {
    const cell = closestIn(at.node, 'td, th', at.container);
    const row = cell && cell.parentElement;
    const table = cell && cell.closest('table');
    if (!cell || !row || row.tagName !== 'TR' || !table) return false;
    const doc = cell.ownerDocument;
    const col = Array.prototype.indexOf.call(row.children, cell);
    const columns = tableColumnCount(table);
    const cellAt = (tr) => tr.cells[col] || tr.cells[0];
    if (cell.tagName === 'TH') {
      let body = table.tBodies[0];
      if (!body) { body = doc.createElement('tbody'); table.appendChild(body); }
      if (!body.rows.length) body.appendChild(createTableBodyRow(doc, columns));
      placeCaretAtStart(cellAt(body.rows[0]));
      return true;
    }
    if (isBlankTableRow(row)) {
      const wrapper = table.closest('.md-table-wrapper') || table;
      row.remove();
      const p = newParagraph(doc);
      wrapper.after(p);
      placeCaretAtStart(p);
      return finish(at.opts, false);
    }
    const next = row.nextElementSibling;
    if (next && next.tagName === 'TR') {
      placeCaretAtStart(cellAt(next));
      return true;
    }
    const fresh = createTableBodyRow(doc, columns);
    (table.tBodies[0] || row.parentElement).appendChild(fresh);
    placeCaretAtStart(fresh.cells[0]);
    return finish(at.opts, false);
  }

  function enterInCodeBlock(at) {
    const pre = closestIn(at.node, 'pre', at.container);
    if (!pre || closestIn(pre, 'li', at.container)) return false;
    const code = pre.querySelector('code') || pre;
    const doc = pre.ownerDocument;
    const before = textBefore(code, at.range) || '';
    const after = textAfter(code, at.range) || '';
    const whole = code.textContent;
    const leaveWith = (text) => {
      code.textContent = text;
      const p = newParagraph(doc);
      pre.after(p);
      placeCaretAtStart(p);
      return finish(at.opts, false);
    };
    const fence = /```$/.test(before.replace(/\s+$/, ''));
    if (at.e.ctrlKey || at.e.metaKey || fence) {
      return leaveWith((fence ? whole.replace(/```\s*$/, '') : whole).replace(/\s+$/, ''));
    }
    if (isBlank(whole)) {
      const p = newParagraph(doc);
      pre.replaceWith(p);
      placeCaretAtStart(p);
      return finish(at.opts, false);
    }
    const twoEmptyLines = /\n[^\S\n]*\n\s*$/;
    if (isBlank(after) && twoEmptyLines.test(before)) {
      return leaveWith(before.replace(twoEmptyLines, '').replace(/\s+$/, ''));
    }
    const extra = isBlank(after) && !after.endsWith('\n') ? '\n' : '';
    code.textContent = before + '\n' + after + extra;
    placeCaret(code.firstChild, before.length + 1);
    return finish(at.opts, false);
  }

  // Only paragraphs split around a styled run; in titles, items and headings
  // the cases below cut the tail themselves and keep every word.
  function enterInStyledRun(at) {
    const run = closestIn(at.node, STYLED_RUN, at.container);
    if (!run || run.closest('pre')) return false;
    const host = closestIn(run, 'p, div.md-p, li, blockquote', at.container) || run.parentElement;
    if (!host || !host.matches('p, div.md-p')) return false;
    const tail = cutTail(at.range, host);
    if (isBlank(run.textContent) && !hasContentElement(run)) run.remove();
    fillIfEmpty(host);
    const p = paragraphWith(tail, host.ownerDocument);
    host.after(p);
    placeCaretAtStart(p);
    return finish(at.opts, false);
  }

  /** Cuts the tail of el into a new paragraph put right after `after`. */
  function splitIntoParagraph(at, el, after) {
    const tail = cutTail(at.range, el);
    fillIfEmpty(el);
    const p = paragraphWith(tail, el.ownerDocument);
    (after || el).after(p);
    placeCaretAtStart(p);
    return p;
  }

  function enterInHeading(at) {
    const h = closestIn(at.node, 'h1, h2, h3, h4, h5, h6', at.container);
    if (!h) return false;
    if (isBlank(h.textContent) && !hasContentElement(h)) {
      const p = newParagraph(h.ownerDocument);
      h.replaceWith(p);
      placeCaretAtStart(p);
    } else {
      splitIntoParagraph(at, h);
    }
    return finish(at.opts, false);
  }

  function currentParagraph(node, scope) {
    return closestIn(node, 'p, div.md-p', scope) || elementOf(node);
  }

  function enterInCallout(at) {
    const callout = closestIn(at.node, '.md-callout', at.container);
    if (!callout) return false;
    const doc = callout.ownerDocument;
    if (closestIn(at.node, '.md-callout-title', at.container)) {
      // A folded body is hidden: Enter opens a paragraph after the callout.
      if (isFolded(callout)) return paragraphAfter(callout, at.opts);
      let body = callout.querySelector('.md-callout-body');
      if (!body) { body = doc.createElement('div'); body.className = 'md-callout-body'; callout.appendChild(body); }
      let first = body.querySelector(':scope > p, :scope > div.md-p');
      if (!first) { first = newParagraph(doc); body.appendChild(first); }
      placeCaretAtStart(first);
      return true;
    }
    const body = closestIn(at.node, '.md-callout-body', at.container);
    if (!body) return DECLINE; // the header outside the title has a rule of its own
    if (closestIn(at.node, 'li', body)) return false;
    const current = currentParagraph(at.node, body);
    if (!isBlockEmpty(current)) {
      splitIntoParagraph(at, current, current === body ? callout : current);
      return finish(at.opts, false);
    }
    const p = newParagraph(doc);
    const later = [];
    for (let s = current.nextElementSibling; s; s = s.nextElementSibling) later.push(s);
    if (current !== body && later.some((el) => el.textContent.trim() !== '')) {
      const second = callout.cloneNode(false);
      const header = callout.querySelector('.md-callout-header');
      if (header) second.appendChild(header.cloneNode(true));
      const secondBody = body.cloneNode(false);
      later.forEach((el) => secondBody.appendChild(el));
      second.appendChild(secondBody);
      current.remove();
      callout.after(p);
      p.after(second);
    } else {
      later.forEach((el) => el.remove());
      const title = callout.querySelector('.md-callout-title');
      if (body.querySelectorAll(':scope > p, :scope > div.md-p').length <= 1) {
        if (!title || title.textContent.replace(/\u200B/g, '').trim() === '') {
          callout.replaceWith(p);
        } else {
          if (current !== body) { current.textContent = ''; fillIfEmpty(current); }
          callout.after(p);
        }
      } else {
        current.remove();
        callout.after(p);
      }
    }
    placeCaretAtStart(p);
    return finish(at.opts, false);
  }

  function paragraphAfter(block, opts) {
    const p = newParagraph(block.ownerDocument);
    block.after(p);
    focusEditable(p, false);
    return finish(opts, false);
  }

  function enterInBlockquote(at) {
    const quote = closestIn(at.node, 'blockquote', at.container);
    if (!quote || closestIn(at.node, 'li', quote)) return false;
    const current = currentParagraph(at.node, quote);
    if (!isBlockEmpty(current)) {
      splitIntoParagraph(at, current, current === quote ? quote : current);
      return finish(at.opts, false);
    }
    const p = newParagraph(quote.ownerDocument);
    if (current === quote || quote.querySelectorAll(':scope > p, :scope > div.md-p').length <= 1) {
      quote.replaceWith(p);
    } else {
      current.remove();
      quote.after(p);
    }
    placeCaretAtStart(p);
    return finish(at.opts, false);
  }

  function enterInChecklistItem(at) {
    const item = closestIn(at.node, '.md-task-item', at.container);
    if (!item) return false;
    const doc = item.ownerDocument;
    const text = itemText(item);
    const list = item.closest('ul.md-checklist') || item.parentElement;
    const level = getLevel(item);
    if (at.e.shiftKey) {
      const tail = cutTail(at.range, text);
      fillIfEmpty(text);
      const sub = doc.createElement('li');
      sub.className = 'md-task-item md-task-subline';
      if (level > 0) setLevel(sub, level);
      const span = doc.createElement('span');
      span.className = 'md-task-text';
      span.setAttribute('contenteditable', 'true');
      if (tail && (!isBlank(tail.textContent) || hasContentElement(tail))) span.appendChild(tail);
      fillIfEmpty(span);
      sub.appendChild(span);
      item.after(sub);
      placeCaretAtStart(span);
      return finish(at.opts, true);
    }
    if (isBlockEmpty(text)) {
      if (level > 0) {
        setLevel(item, level - 1);
        placeCaretAtStart(text);
        at.opts.bindCheckboxes();
        return finish(at.opts, true);
      }
      const p = newParagraph(doc);
      leaveList(item, list, p);
      placeCaretAtStart(p);
      return finish(at.opts, true);
    }
    const tail = cutTail(at.range, text);
    fillIfEmpty(text);
    const fresh = createChecklistItem(doc, false, level, tail);
    item.after(fresh);
    placeCaretAtStart(fresh.querySelector('.md-task-text'));
    at.opts.bindCheckboxes();
    return finish(at.opts, true);
  }

  function enterInListItem(at) {
    const li = closestIn(at.node, 'li', at.container);
    const list = li && li.parentElement;
    if (!li || !list || (list.tagName !== 'UL' && list.tagName !== 'OL')) return false;
    const doc = li.ownerDocument;
    const level = getLevel(li);
    const done = (lists) => {
      lists.forEach(renumberOrderedList);
      return finish(at.opts, true);
    };
    if (at.e.shiftKey) {
      const tail = cutTail(at.range, li);
      fillIfEmpty(li);
      const sub = doc.createElement('li');
      sub.className = 'md-list-subline';
      if (level > 0) setLevel(sub, level);
      if (tail && (!isBlank(tail.textContent) || hasContentElement(tail))) sub.appendChild(tail);
      fillIfEmpty(sub);
      li.after(sub);
      placeCaretAtStart(sub);
      return done([list]);
    }
    if (isBlockEmpty(li)) {
      if (level > 0) {
        setLevel(li, level - 1);
        placeCaretAtStart(li);
        return done([list]);
      }
      const p = newParagraph(doc);
      const lists = leaveList(li, list, p);
      placeCaretAtStart(p);
      return done(lists);
    }
    const itemClass = list.tagName === 'OL' ? 'md-oli' : 'md-li';
    if (!li.classList.contains('md-list-subline')) li.classList.add(itemClass);
    const tail = cutTail(at.range, li);
    fillIfEmpty(li);
    const fresh = doc.createElement('li');
    fresh.className = itemClass;
    if (level > 0) setLevel(fresh, level);
    if (tail && (!isBlank(tail.textContent) || hasContentElement(tail))) {
      fresh.appendChild(tail);
      removeLeadingBreaks(fresh);
    }
    fillIfEmpty(fresh);
    li.after(fresh);
    placeCaretAtStart(fresh);
    return done([list]);
  }

  function isDividerLine(block) {
    const m = parseAutoFormatPrefix(block.textContent.replace(/[\u200B]/g, ''));
    return !!m && m.type === 'divider' &&
      !block.closest('blockquote, .md-callout, table, ul, ol, pre');
  }

  function enterInParagraph(at) {
    const { container, opts } = at;
    const doc = container.ownerDocument;
    let block = closestIn(at.node, 'p, div.md-p, div.md-spacer-line', container) ||
      getClosestBlock(at.node, container);
    if (!block) {
      block = newParagraph(doc);
      container.appendChild(block);
      placeCaretAtStart(block);
      at.range = currentRange(container) || at.range;
    }
    if (block.tagName !== 'P' && block.tagName !== 'DIV') return DECLINE;
    const range = at.range;
    if (block.classList.contains('md-spacer-line')) {
      const spacer = newSpacerLine(doc);
      const p = newParagraph(doc);
      block.after(spacer);
      spacer.after(p);
      placeCaretAtStart(p);
    } else if (isBlockEmpty(block)) {
      const spacer = newSpacerLine(doc);
      const p = newParagraph(doc);
      block.replaceWith(spacer);
      spacer.after(p);
      placeCaretAtStart(p);
    } else if (isCaretAtStartOfElement(block, range)) {
      if (siblingBlock(block, true)) block.before(newSpacerLine(doc));
      else block.before(newParagraph(doc));
      placeCaret(range.startContainer, range.startOffset);
    } else if (isDividerLine(block)) {
      const hr = doc.createElement('hr');
      hr.className = 'md-hr';
      hr.setAttribute('contenteditable', 'false');
      const p = newParagraph(doc);
      block.replaceWith(hr);
      hr.after(p);
      placeCaretAtStart(p);
    } else if (isBlank(lineRangeBefore(block, range).toString())) {
      const tail = cutTail(range, block);
      removeTrailingBreaks(block);
      const p = paragraphWith(tail, doc);
      block.after(p);
      placeCaretAtStart(p);
    } else {
      insertLineBreak(range, block);
    }
    return finish(opts, false);
  }

  function insertLineBreak(range, block) {
    const doc = block.ownerDocument;
    range.deleteContents();
    const br = doc.createElement('br');
    range.insertNode(br);
    const rest = doc.createRange();
    rest.setStartAfter(br);
    rest.setEnd(block, block.childNodes.length);
    if (isBlank(rest.toString()) && !rest.cloneContents().querySelector('br, img')) {
      let next = br.nextSibling;
      while (next && next.nodeType === 3 && next.nodeValue === '') next = next.nextSibling;
      if (!next || next.nodeName !== 'BR') br.after(doc.createElement('br'));
    }
    const r = doc.createRange();
    r.setStartAfter(br);
    r.collapse(true);
    placeCaret(r.startContainer, r.startOffset);
  }

  // Enter beside a table, code or callout but inside its wrapper opens a
  // paragraph on that side, where a line break would be read by nothing.
  function enterInWrapper(at) {
    const place = outsideWrappedParts(at.range.startContainer, at.range.startOffset, at.container);
    if (!place) return false;
    const p = newParagraph(at.container.ownerDocument);
    if (place.before) place.block.before(p); else place.block.after(p);
    placeCaretAtStart(p);
    return finish(at.opts, false);
  }

  const ENTER_RULES = [
    ['wrapper', enterInWrapper],
    ['tableCell', enterInTableCell],
    ['codeBlock', enterInCodeBlock],
    ['styledRun', enterInStyledRun],
    ['heading', enterInHeading],
    ['callout', enterInCallout],
    ['blockquote', enterInBlockquote],
    ['checklistItem', enterInChecklistItem],
    ['listItem', enterInListItem],
    ['paragraph', enterInParagraph],
  ];

  function enterPlace(e, container, options) {
    if (!e || e.key !== 'Enter' || !container) return null;
    const range = currentRange(container);
    if (!range) return null;
    // A selection is replaced by the Enter, whatever block it is in.
    if (!range.collapsed) {
      range.deleteContents();
      range.collapse(true);
      placeCaret(range.startContainer, range.startOffset);
    }
    return { e, container, opts: blockKeyOptions(options), range, node: range.startContainer };
  }

  /** The Enter rules; `skip` names rules left out (the slash menu's Enter). */
  function handleBlockEnter(e, container, options, skip) {
    const range = e && e.key === 'Enter' && container && currentRange(container);
    if (!range) return false;
    if (e.shiftKey && !closestIn(range.startContainer, 'li, .md-task-item', container)) return false;
    const at = enterPlace(e, container, options);
    for (const [name, rule] of ENTER_RULES) {
      if (skip && skip.indexOf(name) >= 0) continue;
      const taken = rule(at);
      if (taken === true) { e.preventDefault(); return true; }
      if (taken === DECLINE) return false;
    }
    return false;
  }

  /** The code block's Enter rules alone (Shift+Enter reaches them too). */
  function handleCodeBlockEnter(e, container, options) {
    const range = e && e.key === 'Enter' && container && currentRange(container);
    if (!range || !closestIn(range.startContainer, 'pre', container)) return false;
    if (enterInCodeBlock(enterPlace(e, container, options)) === true) { e.preventDefault(); return true; }
    return false;
  }

  // ---- Backspace rules at block starts, one function per block kind ----

  const NOT_MERGEABLE = 'pre, .md-code-block, .md-table-wrapper, table';

  /**
   * Moves the content of source to the end of target and removes source;
   * the caret goes where the moved content begins.
   */
  function mergeInto(source, target) {
    if (target.childNodes.length === 1 && target.firstChild.nodeName === 'BR') target.removeChild(target.firstChild);
    const kids = Array.from(source.childNodes);
    const last = kids[kids.length - 1];
    if (last && last.nodeName === 'BR' && (target.firstChild || kids.length > 1)) kids.pop();
    const at = target.childNodes.length;
    kids.forEach((k) => target.appendChild(k));
    source.remove();
    fillIfEmpty(target);
    focusEditable(target, false);
    placeCaret(target, Math.min(at, target.childNodes.length));
  }

  // Dividers take no caret: the neighbour of a block is the nearest sibling
  // that is not one.
  function neighbourBlock(el, before) {
    let n = siblingBlock(el, before);
    while (n && n.matches('hr, .md-hr')) n = siblingBlock(n, before);
    return n || null;
  }

  function caretToEndOf(block) {
    return !!block && focusEditable(getBlockEditableTarget(block, true) || block, true);
  }

  function caretToStartOf(block) {
    return !!block && focusEditable(getBlockEditableTarget(block, false) || block, false);
  }

  function replaceWithParagraph(el) {
    const p = newParagraph(el.ownerDocument);
    el.replaceWith(p);
    placeCaretAtStart(p);
    return p;
  }

  /** A paragraph that takes el's children (<br> when none). */
  function paragraphTaking(el) {
    const p = newParagraph(el.ownerDocument);
    if (el.firstChild) p.textContent = '';
    while (el.firstChild) p.appendChild(el.firstChild);
    fillIfEmpty(p);
    return p;
  }

  // An item leaves its list for a paragraph: it replaces a list that would
  // be left empty (or holds only it), else goes before the list.
  function itemLeavesList(item, list, p, replaceWhenSingle) {
    const single = replaceWhenSingle ? list.children.length <= 1 : false;
    item.remove();
    if (single || !list.querySelector('li')) list.replaceWith(p); else list.before(p);
    placeCaretAtStart(p);
  }

  function backspaceInListGap(at) {
    const list = closestIn(at.node, 'ul, ol', at.container);
    if (!list || closestIn(at.node, 'li', at.container)) return false;
    const target = getBlockEditableTarget(list, true);
    if (target && target !== list) focusEditable(target, true);
    else replaceWithParagraph(list);
    return finish(at.opts, false);
  }

  function backspaceInChecklistItem(at) {
    const item = closestIn(at.node, '.md-task-item', at.container);
    const text = item && item.querySelector('.md-task-text');
    if (!text || !text.contains(at.node) || !isCaretAtStartOfElement(text, at.range)) return false;
    const before = item.previousElementSibling;
    const prev = before && before.classList.contains('md-task-item') ? before : null;
    const list = item.closest('ul.md-checklist') || item.parentElement;
    const level = getLevel(item);
    const doc = item.ownerDocument;
    if (level > 0) {
      setLevel(item, level - 1);
      placeCaretAtStart(text);
    } else if (isBlockEmpty(text) && item.classList.contains('md-task-subline')) {
      if (prev) { item.remove(); focusEditable(itemText(prev), true); } else itemLeavesList(item, list, newParagraph(doc), true);
    } else if (isBlockEmpty(text)) {
      if (prev) {
        item.classList.add('md-task-subline');
        item.querySelectorAll('.md-task-label, .md-task-sync-btn').forEach((n) => n.remove());
        text.textContent = '';
        text.appendChild(doc.createElement('br'));
        placeCaretAtStart(text);
      } else {
        itemLeavesList(item, list, newParagraph(doc), true);
      }
    } else if (prev) {
      mergeInto(text, itemText(prev));
      item.remove();
    } else {
      itemLeavesList(item, list, paragraphTaking(text), false);
    }
    at.opts.bindCheckboxes();
    return finish(at.opts, true);
  }

  function backspaceInListItem(at) {
    const li = closestIn(at.node, 'li', at.container);
    if (!li || li.classList.contains('md-task-item') || !isCaretAtStartOfElement(li, at.range)) return false;
    const list = li.parentElement;
    const before = li.previousElementSibling;
    const prev = before && before.tagName === 'LI' ? before : null;
    const level = getLevel(li);
    const doc = li.ownerDocument;
    if (level > 0) {
      setLevel(li, level - 1);
      placeCaretAtStart(li);
    } else if (isBlockEmpty(li) && li.classList.contains('md-list-subline')) {
      if (prev) { li.remove(); placeCaretAtEnd(prev); } else itemLeavesList(li, list, newParagraph(doc), true);
    } else if (isBlockEmpty(li)) {
      if (prev) {
        li.className = 'md-list-subline';
        li.textContent = '';
        li.appendChild(doc.createElement('br'));
        placeCaretAtStart(li);
      } else {
        itemLeavesList(li, list, newParagraph(doc), true);
      }
    } else if (prev) {
      mergeInto(li, prev);
    } else {
      itemLeavesList(li, list, paragraphTaking(li), false);
    }
    if (list.isConnected) renumberOrderedList(list);
    return finish(at.opts, true);
  }

  // A paragraph or heading at its start meets the block before it: a divider
  // or spacer line goes; a block that holds text takes it; code and tables
  // are only entered.
  function backspaceIntoPrevious(block, prev) {
    if (prev.matches('hr, .md-hr, .md-spacer-line')) {
      prev.remove();
      placeCaretAtStart(block);
      return;
    }
    // A folded callout hides its body: the caret only goes to its title.
    const target = prev.matches(NOT_MERGEABLE) || isFolded(prev) ? null : getBlockEditableTarget(prev, true);
    if (target) mergeInto(block, target);
    else caretToEndOf(prev);
  }

  function backspaceInHeading(at) {
    const h = closestIn(at.node, 'h1, h2, h3, h4, h5, h6', at.container);
    if (!h || !isCaretAtStartOfElement(h, at.range)) return false;
    const prev = siblingBlock(h, true);
    if (isBlockEmpty(h)) replaceWithParagraph(h);
    else if (prev && (prev.matches('hr, .md-hr, .md-spacer-line') || !prev.matches(NOT_MERGEABLE))) backspaceIntoPrevious(h, prev);
    else {
      const p = paragraphTaking(h);
      h.replaceWith(p);
      placeCaretAtStart(p);
    }
    return finish(at.opts, false);
  }

  function isFolded(callout) {
    return callout.tagName === 'DETAILS' && !callout.open;
  }

  function backspaceInCallout(at) {
    const callout = closestIn(at.node, '.md-callout', at.container);
    if (!callout) return false;
    const title = callout.querySelector('.md-callout-title');
    const body = callout.querySelector('.md-callout-body');
    if (isBlockEmpty(callout)) {
      replaceWithParagraph(callout);
      return finish(at.opts, false);
    }
    if (title && title.contains(at.node) && isBlank(title.textContent) && isCaretAtStartOfElement(title, at.range)) {
      if (!body || isBlockEmpty(body)) {
        replaceWithParagraph(callout);
      } else {
        const moved = Array.from(body.childNodes);
        callout.before(...moved);
        callout.remove();
        const first = moved.find((n) => n.nodeType === 1) || topLevelBlocks(at.container)[0];
        caretToStartOf(first);
      }
      return finish(at.opts, false);
    }
    const para = body && body.contains(at.node) ? closestIn(at.node, 'p, div.md-p', at.container) : null;
    if (!para || !body.contains(para) || !isCaretAtStartOfElement(para, at.range)) return false;
    const prev = para.previousElementSibling;
    if (prev && isBlockEmpty(para)) { para.remove(); caretToEndOf(prev); }
    else if (prev) backspaceIntoPrevious(para, prev);
    else if (title) focusEditable(title, true);
    else return false;
    return finish(at.opts, false);
  }

  function backspaceInBlockquote(at) {
    const quote = closestIn(at.node, 'blockquote', at.container);
    if (!quote) return false;
    const found = closestIn(at.node, 'p, div.md-p', at.container);
    const para = found && quote.contains(found) ? found : quote;
    if (!isCaretAtStartOfElement(para, at.range)) return false;
    const prev = para !== quote ? para.previousElementSibling : null;
    if (isBlockEmpty(quote)) {
      replaceWithParagraph(quote);
    } else if (prev && isBlockEmpty(para)) {
      para.remove();
      caretToEndOf(prev);
    } else if (prev) {
      backspaceIntoPrevious(para, prev);
    } else {
      const p = paragraphTaking(para);
      if (para === quote || quote.children.length <= 1) quote.replaceWith(p);
      else { para.remove(); quote.before(p); }
      placeCaretAtStart(p);
    }
    return finish(at.opts, false);
  }

  function backspaceInCodeBlock(at) {
    const pre = closestIn(at.node, 'pre', at.container);
    if (!pre) return false;
    const code = pre.querySelector('code') || pre;
    if (isBlank(code.textContent)) {
      replaceWithParagraph(pre);
      return finish(at.opts, false);
    }
    const prev = neighbourBlock(pre, true);
    if (!code.contains(at.node) && at.node !== code) return false;
    if (!isCaretAtStartOfElement(code, at.range) || !prev) return false;
    caretToEndOf(prev);
    return true;
  }

  // A blank table goes whole; at a cell's start the key is taken so that the
  // web view never merges the table into the block before it.
  function backspaceInTable(at) {
    const wrapper = closestIn(at.node, '.md-table-wrapper', at.container);
    if (wrapper && isBlockEmpty(wrapper)) {
      replaceWithParagraph(wrapper);
      return finish(at.opts, false);
    }
    const cell = closestIn(at.node, 'td, th', at.container);
    if (!cell || !isCaretAtStartOfElement(cell, at.range)) return false;
    // A blank body row is removed by the table's own Backspace rule.
    const row = cell.parentElement;
    return !(cell.tagName === 'TD' && row && !row.closest('thead') && isBlankTableRow(row));
  }

  function backspaceInParagraph(at) {
    const { container, range } = at;
    const block = getClosestBlock(at.node, container);
    if (!block || !(block.matches('p, .md-p') || block.classList.contains('md-spacer-line'))) return false;
    if (block.classList.contains('md-spacer-line')) {
      const prev = siblingBlock(block, true);
      const next = siblingBlock(block, false);
      block.remove();
      if (!caretToEndOf(prev)) caretToStartOf(next);
      return finish(at.opts, false);
    }
    if (!isCaretAtStartOfElement(block, range)) return false;
    const prev = siblingBlock(block, true);
    if (prev) {
      if (isBlockEmpty(block) && !prev.matches('hr, .md-hr, .md-spacer-line')) {
        block.remove();
        caretToEndOf(prev);
      } else {
        backspaceIntoPrevious(block, prev);
      }
      return finish(at.opts, false);
    }
    if (isBlockEmpty(block) && topLevelBlocks(container).length > 1) {
      const next = siblingBlock(block, false);
      block.remove();
      caretToStartOf(next);
      return finish(at.opts, false);
    }
    return false;
  }

  const BACKSPACE_RULES = [
    ['listGap', backspaceInListGap],
    ['checklistItem', backspaceInChecklistItem],
    ['listItem', backspaceInListItem],
    ['heading', backspaceInHeading],
    ['callout', backspaceInCallout],
    ['blockquote', backspaceInBlockquote],
    ['codeBlock', backspaceInCodeBlock],
    ['table', backspaceInTable],
    ['paragraph', backspaceInParagraph],
  ];

  /** Backspace at block starts; a collapsed caret in the container only. */
  function handleBlockBackspace(e, container, options) {
    if (!e || e.key !== 'Backspace' || !container) return false;
    const range = currentRange(container);
    if (!range || !range.collapsed) return false;
    const at = { e, container, opts: blockKeyOptions(options), range, node: range.startContainer };
    for (const [, rule] of BACKSPACE_RULES) {
      if (rule(at)) { e.preventDefault(); return true; }
    }
    return false;
  }

  // ---- Delete that joins a list item to what comes before it ----

  // The item whose text Delete at the end of `el` brings up: the next item
  // of el's list, or the first item of a list right after el's list (or
  // right after the paragraph el is).
  function itemAfter(el) {
    if (el.tagName === 'LI') {
      const sib = el.nextElementSibling;
      if (sib) return sib.tagName === 'LI' ? sib : null;
    }
    const next = (el.tagName === 'LI' ? el.parentElement : el).nextElementSibling;
    if (!next || !/^(UL|OL)$/.test(next.tagName)) return null;
    const first = next.firstElementChild;
    return first && first.tagName === 'LI' ? first : null;
  }

  // An item taken out of its list: a list left without items goes too.
  function dropItem(item) {
    const list = item.parentElement;
    if (item.isConnected) item.remove();
    if (!list) return;
    if (!list.querySelector('li')) list.remove();
    else if (list.tagName === 'OL') renumberOrderedList(list);
  }

  // Delete at the end of an item (or of a paragraph before a list) joins
  // the next item's text to it; the item it came from goes whole, where
  // the web view would keep its checkbox as an empty task.
  function deleteJoinsNextItem(at) {
    if (!at.range.collapsed) return false;
    const item = closestIn(at.node, 'li', at.container);
    const host = item || closestIn(at.node, 'p, div.md-p, h1, h2, h3, h4, h5, h6', at.container);
    if (!host || (!item && host.parentElement !== at.container)) return false;
    const text = item ? itemText(item) : host;
    if (!text.contains(at.node) || !isCaretAtEndOfElement(text, at.range)) return false;
    const next = itemAfter(host);
    if (!next) return false;
    const from = itemText(next);
    if (isBlockEmpty(from)) {
      dropItem(next);
      placeCaretAtEnd(text);
    } else {
      mergeInto(from, text);
      dropItem(next);
    }
    if (item && item.parentElement && item.parentElement.tagName === 'OL') renumberOrderedList(item.parentElement);
    at.opts.bindCheckboxes();
    return finish(at.opts, true);
  }

  // A selection that ends inside an item's text, deleted: the rest of that
  // text joins the place where the selection began, and the item goes.
  function deleteSelectionIntoItem(at) {
    const r = at.range;
    if (r.collapsed) return false;
    const item = closestIn(r.endContainer, 'li', at.container);
    if (!item || item.contains(r.startContainer)) return false;
    const text = itemText(item);
    if (!text.contains(r.endContainer)) return false;
    const start = getClosestBlock(r.startContainer, at.container);
    if (!start || closestIn(r.startContainer, 'pre, table, .md-callout-header', at.container)) return false;
    // Taken before the deletion, which collapses the range outside the start's block.
    const caret = r.cloneRange();
    caret.collapse(true);
    r.deleteContents();
    const rest = at.container.ownerDocument.createDocumentFragment();
    while (text.firstChild) rest.appendChild(text.firstChild);
    const last = rest.lastChild;
    if (last && last.nodeName === 'BR') last.remove();
    caret.insertNode(rest);
    dropItem(item);
    const host = elementOf(caret.startContainer);
    if (host && !host.firstChild) fillIfEmpty(host);
    const sel = at.container.ownerDocument.getSelection();
    sel.removeAllRanges();
    caret.collapse(true);
    sel.addRange(caret);
    at.opts.bindCheckboxes();
    return finish(at.opts, true);
  }

  const ITEM_JOIN_RULES = [
    ['selectionIntoItem', deleteSelectionIntoItem],
    ['nextItem', deleteJoinsNextItem],
  ];

  /** Delete (and Backspace over a selection) that joins list items. */
  function handleItemJoinDelete(e, container, options) {
    if (!e || !container || e.ctrlKey || e.metaKey || e.altKey) return false;
    const range = currentRange(container);
    if (!range) return false;
    if (e.key !== 'Delete' && !(e.key === 'Backspace' && !range.collapsed)) return false;
    const at = { e, container, opts: blockKeyOptions(options), range, node: range.startContainer };
    for (const [, rule] of ITEM_JOIN_RULES) {
      if (rule(at)) { e.preventDefault(); return true; }
    }
    return false;
  }

  // ---- Arrow keys across block boundaries ----

  const isKey = (at, ...keys) => keys.indexOf(at.key) >= 0;

  function arrowInTableCell(at) {
    const cell = closestIn(at.node, 'td, th', at.container);
    const table = cell && cell.closest('table');
    if (!cell || !table) return false;
    const rows = Array.from(table.querySelectorAll('tr'));
    const row = cell.parentElement;
    const cells = (tr) => Array.from(tr.children).filter((c) => c.matches('td, th'));
    const ri = rows.indexOf(row);
    const ci = cells(row).indexOf(cell);
    const around = table.closest('.md-table-wrapper') || table;
    if (isKey(at, 'ArrowLeft') && isCaretAtStartOfElement(cell, at.range)) {
      if (ci > 0) return focusEditable(cells(row)[ci - 1], true);
      if (ri > 0) { const prevCells = cells(rows[ri - 1]); return focusEditable(prevCells[prevCells.length - 1], true); }
      return caretToEndOf(neighbourBlock(around, true));
    }
    if (isKey(at, 'ArrowRight') && isCaretAtEndOfElement(cell, at.range)) {
      if (ci < cells(row).length - 1) return focusEditable(cells(row)[ci + 1], false);
      if (ri < rows.length - 1) return focusEditable(cells(rows[ri + 1])[0], false);
      return caretToStartOf(neighbourBlock(around, false));
    }
    if (isKey(at, 'ArrowUp') && ri === 0) return caretToEndOf(neighbourBlock(around, true));
    if (isKey(at, 'ArrowDown') && ri === rows.length - 1) return caretToStartOf(neighbourBlock(around, false));
    return false;
  }

  function arrowInCallout(at) {
    const callout = closestIn(at.node, '.md-callout', at.container);
    if (!callout) return false;
    const title = callout.querySelector('.md-callout-title');
    const body = callout.querySelector('.md-callout-body');
    if (title && title.contains(at.node)) {
      if (isKey(at, 'ArrowDown') || (isKey(at, 'ArrowRight') && isCaretAtEndOfElement(title, at.range))) {
        // A folded body is hidden: the caret does not go there.
        if (!body || isFolded(callout)) return caretToStartOf(neighbourBlock(callout, false));
        return focusEditable(body.querySelector('p') || body, false);
      }
      if (isKey(at, 'ArrowUp') || (isKey(at, 'ArrowLeft') && isCaretAtStartOfElement(title, at.range))) {
        return caretToEndOf(neighbourBlock(callout, true));
      }
      return false;
    }
    if (!body || !body.contains(at.node)) return false;
    const first = body.querySelector(':scope > p') || body.firstElementChild;
    const last = body.lastElementChild;
    if (first && first.contains(at.node) &&
      (isKey(at, 'ArrowUp') || (isKey(at, 'ArrowLeft') && isCaretAtStartOfElement(first, at.range)))) {
      return title ? focusEditable(title, true) : caretToEndOf(neighbourBlock(callout, true));
    }
    if (last && last.contains(at.node) &&
      (isKey(at, 'ArrowDown') || (isKey(at, 'ArrowRight') && isCaretAtEndOfElement(last, at.range)))) {
      return caretToStartOf(neighbourBlock(callout, false));
    }
    return false;
  }

  function arrowInListItem(at) {
    const item = closestIn(at.node, '.md-task-item', at.container) || closestIn(at.node, 'li', at.container);
    if (!item) return false;
    const text = item.querySelector('.md-task-text') || item;
    const list = item.closest('ul, ol');
    if (isKey(at, 'ArrowLeft') && isCaretAtStartOfElement(text, at.range)) {
      const prev = item.previousElementSibling;
      return prev ? caretToEndOf(prev) : caretToEndOf(neighbourBlock(list, true));
    }
    if (isKey(at, 'ArrowRight') && isCaretAtEndOfElement(text, at.range)) {
      const next = item.nextElementSibling;
      return next ? caretToStartOf(next) : caretToStartOf(neighbourBlock(list, false));
    }
    return false;
  }

  function arrowInCodeBlock(at) {
    const pre = closestIn(at.node, 'pre', at.container);
    if (!pre) return false;
    const code = pre.querySelector('code') || pre;
    if (isKey(at, 'ArrowLeft', 'ArrowUp') && textBefore(code, at.range) === '') return caretToEndOf(neighbourBlock(pre, true));
    if (isKey(at, 'ArrowRight', 'ArrowDown') && textAfter(code, at.range) === '') return caretToStartOf(neighbourBlock(pre, false));
    return false;
  }

  function arrowInTopBlock(at) {
    const block = topBlockOf(at.node, at.container);
    if (!block) return false;
    if (isKey(at, 'ArrowLeft') && isCaretAtStartOfElement(block, at.range)) return caretToEndOf(neighbourBlock(block, true));
    if (isKey(at, 'ArrowRight') && isCaretAtEndOfElement(block, at.range)) return caretToStartOf(neighbourBlock(block, false));
    return false;
  }

  const ARROW_RULES = [
    ['tableCell', arrowInTableCell],
    ['callout', arrowInCallout],
    ['listItem', arrowInListItem],
    ['codeBlock', arrowInCodeBlock],
    ['topBlock', arrowInTopBlock],
  ];

  /** Plain arrows across block boundaries; changes no content but an empty target's <br>. */
  function navigateBlockBoundary(e, container) {
    if (!e || !/^Arrow(Left|Right|Up|Down)$/.test(e.key) || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return false;
    const range = container && currentRange(container);
    if (!range || !range.collapsed) return false;
    const at = { key: e.key, container, range, node: range.startContainer };
    for (const [, rule] of ARROW_RULES) {
      if (rule(at)) { e.preventDefault(); return true; }
    }
    return false;
  }

  /** Alt+ArrowUp / Alt+ArrowDown: the caret's top-level block moves one place. */
  function moveBlock(e, container, options) {
    if (!e || !e.altKey || e.ctrlKey || e.metaKey || !/^Arrow(Up|Down)$/.test(e.key)) return false;
    const range = container && currentRange(container);
    const block = range && topBlockOf(range.startContainer, container);
    if (!block) return false;
    const up = e.key === 'ArrowUp';
    const sibling = siblingBlock(block, up);
    if (!sibling) return false;
    const opts = blockKeyOptions(options);
    // The move takes its own undo step, recorded before the change.
    opts.pushHistory(true);
    const { startContainer, startOffset, endContainer, endOffset } = range;
    if (up) sibling.before(block); else sibling.after(block);
    const sel = window.getSelection();
    const r = block.ownerDocument.createRange();
    r.setStart(startContainer, startOffset);
    r.setEnd(endContainer, endOffset);
    sel.removeAllRanges();
    sel.addRange(r);
    try { container.focus({ preventScroll: true }); } catch (err) { /* not focusable */ }
    opts.pushLiveHistory(true);
    opts.onUpdate();
    e.preventDefault();
    return true;
  }

  // ---- Styled-run boundaries ----

  const BOUNDARY_RUNS = 'strong, em, code.md-inline-code, span.md-spoiler, mark, u';

  /**
   * Backspace in an empty styled run removes it; ArrowRight at a run's end
   * puts the caret right after it. True when taken.
   */
  function handleInlineStyleBoundary(e, container) {
    const range = currentRange(container);
    if (!range || !range.collapsed || !container) return false;
    const run = closestIn(range.startContainer, BOUNDARY_RUNS, container);
    if (!run) return false;
    if (e.key === 'Backspace') {
      if (withoutInvisible(run.textContent) !== '') return false;
      const at = removeEmptyRun(run);
      placeCaret(at.parent, at.index);
      return true;
    }
    if (e.key !== 'ArrowRight' || !isCaretAtEndOfElement(run, range)) return false;
    placeCaretAfterInline(run);
    return true;
  }

  // ---- Caret measure ----
  // A caret is {start, end}: characters of the container's text nodes before
  // each selection boundary, in document order.

  function textOffsetOf(container, node, offset) {
    const range = document.createRange();
    range.selectNodeContents(container);
    range.setEnd(node, offset);
    return range.toString().length;
  }

  function getPreviewCaretOffset(container) {
    try {
      const sel = window.getSelection();
      if (!container || !sel || sel.rangeCount === 0) return null;
      const range = sel.getRangeAt(0);
      if (!container.contains(range.startContainer)) return null;
      const start = textOffsetOf(container, range.startContainer, range.startOffset);
      const end = container.contains(range.endContainer)
        ? textOffsetOf(container, range.endContainer, range.endOffset)
        : start;
      return { start, end };
    } catch (_) {
      return null;
    }
  }

  function setPreviewCaretOffset(container, caret) {
    if (!container) return;
    const target = typeof caret === 'number' ? caret : (caret && Number(caret.start)) || 0;
    const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
    let total = 0;
    let node = walker.nextNode();
    let place = null;
    while (node) {
      const len = node.nodeValue.length;
      if (total + len >= target) {
        place = { node, offset: Math.min(Math.max(target - total, 0), len) };
        break;
      }
      total += len;
      node = walker.nextNode();
    }
    if (!place) {
      if (!container.childNodes.length) return;
      place = { node: container, offset: container.childNodes.length };
    }
    if (typeof container.focus === 'function') container.focus({ preventScroll: true });
    placeCaret(place.node, place.offset);
  }

  // ---- Waiting for a pause in the typing ----
  // A wait for a pause in the typing, from the moment the key is drawn. In a
  // note of a few MB a key's own layout and paint take about as long as the
  // wait, so a plain timer from the key would fire under every key (or just
  // after its frame, with no pause at all): a timer that fires late found the
  // page busy, and one that fires soon after the key's frame waits out the
  // rest. Up to PAUSE_MAX_WAIT_MS after the wait began: a throttled page
  // fires every timer late. The handle is truthy until fn runs or cancelPause.
  const PAUSE_LATE_MS = 50;
  const PAUSE_MAX_WAIT_MS = 2000;
  function afterPause(fn, ms) {
    const handle = { id: null, drawnAt: null };
    const began = performance.now();
    // The task after the frame that drew the key: its painting is over.
    if (typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() => setTimeout(() => { handle.drawnAt = performance.now(); }, 0));
    }
    const arm = (wait) => {
      const due = performance.now() + wait;
      handle.id = setTimeout(() => {
        const now = performance.now();
        const quiet = handle.drawnAt === null ? ms : now - handle.drawnAt;
        const rest = now - due > PAUSE_LATE_MS ? ms : quiet < ms - PAUSE_LATE_MS ? ms - quiet : 0;
        if (rest > 0 && now + rest - began <= PAUSE_MAX_WAIT_MS) { arm(rest); return; }
        handle.id = null;
        fn();
      }, wait);
    };
    arm(ms);
    return handle;
  }

  function cancelPause(handle) {
    if (handle && handle.id !== null) clearTimeout(handle.id);
    if (handle) handle.id = null;
  }

  // ---- Live history ----
  // Whole markup snapshots; one step per typing burst. An immediate push that
  // lands inside a burst closes it without a step of its own.

  function createLiveHistoryManager(options) {
    const opts = options || {};
    const limit = Number(opts.limit) > 0 ? Number(opts.limit) : 80;
    const debounceMs = Number(opts.debounceMs) >= 0 && opts.debounceMs !== undefined ? Number(opts.debounceMs) : 350;
    let undoStack = [];
    let redoStack = [];
    let last = null;
    let burstTimer = null;
    let burstState = null;

    const copyCaret = (c) => (c && typeof c === 'object' ? { start: c.start, end: c.end } : null);
    const makeState = (html, title, caret) => ({
      html: String(html == null ? '' : html), title: String(title == null ? '' : title),
      caret: copyCaret(caret), timestamp: Date.now(),
    });
    const copyState = (s) => ({ html: s.html, title: s.title, caret: copyCaret(s.caret), timestamp: s.timestamp });
    const pushOnto = (stack, s) => { stack.push(s); if (stack.length > limit) stack.shift(); };
    const cancelBurst = () => { cancelPause(burstTimer); burstTimer = null; burstState = null; };
    const valueOf = (v) => (typeof v === 'function' ? v() : v);
    function endBurst() {
      const s = burstState;
      burstTimer = null;
      burstState = null;
      if (s) last = makeState(valueOf(s.html), s.title, valueOf(s.caret));
    }

    return {
      init(html, title, caret) {
        cancelBurst();
        undoStack = [];
        redoStack = [];
        last = makeState(html, title, caret);
      },
      // The markup and the caret may be given as functions, read only when
      // needed: a later push inside a typing burst only restarts the burst,
      // whose end then reads the state as it is.
      push(html, title, immediate, caret) {
        const t = String(title == null ? '' : title);
        if (burstTimer && !immediate && typeof html === 'function') {
          cancelPause(burstTimer);
          burstState = { html, title: t, caret };
          burstTimer = afterPause(endBurst, debounceMs);
          return true;
        }
        const given = valueOf(html);
        const h = String(given == null ? '' : given);
        caret = valueOf(caret);
        if (last && last.html === h && last.title === t) {
          if (caret) last.caret = copyCaret(caret);
          if (burstTimer) burstState = { html: h, title: t, caret: copyCaret(caret) || copyCaret(last.caret) };
          return false;
        }
        // The stack takes copies: the caret memo keeps moving the last
        // recorded state's caret while a burst is open.
        if (immediate) {
          if (burstTimer) cancelBurst();
          else if (last) pushOnto(undoStack, copyState(last));
          redoStack = [];
          last = makeState(h, t, caret);
          return true;
        }
        if (!burstTimer) {
          if (last) pushOnto(undoStack, copyState(last));
          redoStack = [];
        } else {
          cancelPause(burstTimer);
        }
        burstState = { html: h, title: t, caret: copyCaret(caret) };
        burstTimer = afterPause(endBurst, debounceMs);
        return true;
      },
      undo(html, title, caret) {
        if (!undoStack.length) return null;
        cancelBurst();
        pushOnto(redoStack, makeState(html, title, caret));
        last = undoStack.pop();
        return copyState(last);
      },
      redo(html, title, caret) {
        if (!redoStack.length) return null;
        cancelBurst();
        pushOnto(undoStack, makeState(html, title, caret));
        last = redoStack.pop();
        return copyState(last);
      },
      canUndo() { return undoStack.length > 0; },
      canRedo() { return redoStack.length > 0; },
      updateCaret(caret) { if (last) last.caret = copyCaret(caret); },
      isBurstOpen() { return !!burstTimer; },
      // A word typed to its end is a step of its own: the open burst ends now,
      // as its timer would have ended it.
      endBurst() {
        if (!burstTimer) return;
        cancelPause(burstTimer);
        endBurst();
      },
    };
  }

  const QorEditorCore = {
    // shared block helpers
    getClosestBlock,
    isBlockEmpty,
    isCaretAtStartOfElement,
    isCaretAtEndOfElement,
    getBlockEditableTarget,
    focusEditable,
    // key rules
    handleBlockEnter,
    handleCodeBlockEnter,
    handleListTab,
    handleBlockBackspace,
    handleItemJoinDelete,
    navigateBlockBoundary,
    moveBlock,
    handleInlineStyleBoundary,
    BACKSPACE_RULE_NAMES: BACKSPACE_RULES.map((r) => r[0]),
    ARROW_RULE_NAMES: ARROW_RULES.map((r) => r[0]),
    ENTER_RULE_NAMES: ENTER_RULES.map((r) => r[0]),
    BLOCK_KEY_OPTION_FIELDS,
    blockKeyOptions,
    // block prefixes and lists
    parseAutoFormatPrefix,
    parseBlockPrefixLine,
    renumberOrderedList,
    getListLevel: getLevel,
    setListLevel: setLevel,
    createChecklistItem,
    createTableBodyRow,
    tableColumnCount,
    isBlankTableRow,
    leaveList,
    // building blocks for the engine's own rules
    topLevelBlocks,
    topLevelNodes,
    firstTopNode,
    lastTopNode,
    nextTopNode,
    topNodeAfter,
    holdsTopNodes,
    siblingBlock,
    BLOCK_GROUP_SIZE,
    opensBlockGroup,
    isBlockGroup,
    newBlockGroup,
    wrapInBlockGroups,
    strayRuns,
    outsideWrappedParts,
    isBlank,
    elementOf,
    closestIn,
    topBlockOf,
    neighbourBlock,
    isFolded,
    newParagraph,
    newSpacerLine,
    cutTail,
    textBefore,
    textAfter,
    lineRangeBefore,
    currentRange,
    placeCaret,
    placeCaretAtStart,
    placeCaretAtEnd,
    placeCaretAfterInline,
    removeEmptyRun,
    historyStep,
    // caret measure and Live history
    getPreviewCaretOffset,
    setPreviewCaretOffset,
    createLiveHistoryManager,
    afterPause,
    cancelPause,
  };

  window.QorEditorCore = QorEditorCore;
})();
