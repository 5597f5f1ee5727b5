// QorLiveEditorEngine: the Live view's working copy. It carries the Live
// container back into the Markdown (debounced while typing, at once after a
// structural edit), keeps the container's blocks in the shape the converter
// and the key rules expect, and routes every key press through one ordered
// chain of rules, each answering whether it took the key.
(function () {
  'use strict';

  const SYNC_DELAY_MS = 250;
  const ZWSP = '\u200B';
  const NBSP = '\u00A0';

  // The block helpers are QorEditorCore's; without it the engine takes no
  // key and leaves the container as the web view edits it.
  const core = () => window.QorEditorCore || null;
  const markdown = () => window.QorMarkdown || null;

  function unwrap(el) {
    const parent = el.parentNode;
    if (!parent) return;
    while (el.firstChild) parent.insertBefore(el.firstChild, el);
    el.remove();
  }

  /** The container's Markdown, U+200B removed; null without the converter. */
  function containerMarkdown(container, parts) {
    const md = markdown();
    if (!container || !md || typeof md.htmlToMarkdown !== 'function') return null;
    return String(md.htmlToMarkdown(container, parts)).replace(/\u200B/g, '');
  }

  // Keeps what each top-level block of the container converted to (and its
  // markup and text length) until something inside it changes, so that a
  // conversion, a history snapshot or a caret measure after typing reads only
  // the blocks typed in. Without MutationObserver every reading is whole.
  function createConvertedParts(container) {
    if (!container || !core() || typeof MutationObserver !== 'function') {
      return {
        regroup: (move) => move(),
        markdown: () => containerMarkdown(container),
        markup: () => (container && core() ? core().topLevelNodes(container).map(nodeMarkup).join('') : container ? container.innerHTML : ''),
      };
    }
    const parts = new WeakMap();
    const markups = new WeakMap();
    const lengths = new WeakMap();
    // The characters before one top-level node, kept while nothing before
    // it changes: typing measures the caret in the block it types into.
    let prefix = null;
    let primeAt = null;
    const drop = (n) => {
      parts.delete(n); markups.delete(n); lengths.delete(n);
      if (prefix && prefix.top !== n) prefix = null;
    };
    const c = core();
    // A node moved into or out of a block group is read again, as any node
    // added; a group's own attributes are nobody's.
    const holdsTopNodes = (n) => c.holdsTopNodes(n, container);
    const forget = (node) => {
      const top = c.topBlockOf(node, container);
      if (top) drop(top);
      else if (topTextOf(node)) drop(node);
    };
    const topTextOf = (node) => (node && node.nodeType !== 1 && holdsTopNodes(node.parentNode) ? node : null);
    // A block taken out and put back elsewhere (a block move) was moved:
    // it is written from the view, no longer as the Markdown it was drawn from.
    const taken = new WeakSet();
    const take = (records) => {
      for (const r of records) {
        if (!holdsTopNodes(r.target)) { forget(r.target); continue; }
        if (r.type !== 'childList') continue;
        for (const n of r.removedNodes) taken.add(n);
        for (const n of r.addedNodes) {
          drop(n);
          if (taken.has(n) && n.nodeType === 1) forgetSource(n);
        }
        if (r.removedNodes.length) prefix = null;
      }
    };
    const observer = new MutationObserver(take);
    observer.observe(container, { childList: true, subtree: true, characterData: true, attributes: true });
    // A checkbox's checked state is no attribute.
    container.addEventListener('change', (e) => forget(e.target), true);
    const cached = (map, node, read) => {
      let v = map.get(node);
      if (v === undefined) { v = read(node); map.set(node, v); }
      return v;
    };
    return {
      // Top-level nodes moved into or out of block groups, in their order,
      // convert and measure as they did.
      regroup(move) {
        take(observer.takeRecords());
        try { move(); } finally { observer.takeRecords(); }
      },
      markdown() {
        take(observer.takeRecords());
        return containerMarkdown(container, parts);
      },
      /**
       * Converts blocks not yet converted, from the first (`restart`) or from
       * where the last call stopped, until stop() answers true; true once the
       * end is reached.
       */
      prime(stop, restart) {
        const md = markdown();
        if (!md || typeof md.primeMarkdownParts !== 'function') return true;
        take(observer.takeRecords());
        primeAt = md.primeMarkdownParts(container, parts, stop, restart ? null : primeAt);
        return primeAt === null;
      },
      /** The container's innerHTML, serialising only the blocks changed since. */
      markup() {
        take(observer.takeRecords());
        let out = '';
        for (let n = c.firstTopNode(container); n; n = c.nextTopNode(n, false)) out += cached(markups, n, nodeMarkup);
        return out;
      },
      /** Characters of the container's text before (node, offset), as a Range's text counts them. */
      textOffset(node, offset) {
        take(observer.takeRecords());
        if (!container.contains(node)) return null;
        // A point between top-level nodes stands before the node after it.
        const between = holdsTopNodes(node);
        const top = between ? null : c.topBlockOf(node, container) || topTextOf(node);
        if (!between && !top) return null;
        const end = between ? c.topNodeAfter(node, offset) : top;
        let total = 0;
        if (prefix && prefix.top === end) {
          total = prefix.offset;
        } else {
          for (let n = c.firstTopNode(container); n && n !== end; n = c.nextTopNode(n, false)) total += cached(lengths, n, textLength);
          if (end) prefix = { top: end, offset: total };
        }
        if (between) return total;
        const r = document.createRange();
        r.selectNodeContents(top);
        r.setEnd(node, offset);
        return total + r.toString().length;
      },
    };
  }

  function forgetSource(el) {
    const md = markdown();
    if (md && typeof md.forgetBlockSource === 'function') md.forgetBlockSource(el);
  }

  // As innerHTML writes a child of a plain element.
  const TEXT_ESCAPES = { '&': '&amp;', '\u00A0': '&nbsp;', '<': '&lt;', '>': '&gt;' };
  function nodeMarkup(node) {
    if (node.nodeType === 1) return node.outerHTML;
    if (node.nodeType === 3) return node.nodeValue.replace(/[&\u00A0<>]/g, (c) => TEXT_ESCAPES[c]);
    if (node.nodeType === 8) return '<!--' + node.nodeValue + '-->';
    const box = node.ownerDocument.createElement('div');
    box.appendChild(node.cloneNode(false));
    return box.innerHTML;
  }

  // Only text nodes count, as in a Range's text (comments do not).
  function textLength(node) {
    if (node.nodeType === 1) return node.textContent.length;
    return node.nodeType === 3 || node.nodeType === 4 ? node.nodeValue.length : 0;
  }

  function languageDisplayName(lang) {
    const md = markdown();
    if (md && typeof md.getLanguageDisplayName === 'function') return md.getLanguageDisplayName(lang || '');
    return lang ? lang : 'Plain Text';
  }

  // ---- Position tests used by the engine's own rules ----
  // Block lookup and the caret tests at an element's start and end are
  // QorEditorCore's.

  function isCaretAtEndOfBlock(block, range) {
    if (!block || !range) return false;
    if (block.textContent.trim() === '') return true;
    const node = range.endContainer;
    if (node === block) return range.endOffset >= block.childNodes.length;
    if (node.nodeType !== 3 || range.endOffset < node.nodeValue.length) return false;
    const next = node.nextSibling;
    return !next || (next.nodeName === 'BR' && !next.nextSibling);
  }

  function isCalloutEmpty(callout) {
    if (!callout) return true;
    const body = callout.querySelector('.md-callout-body');
    const header = callout.querySelector('.md-callout-header');
    let headerText = '';
    if (header) {
      const copy = header.cloneNode(true);
      copy.querySelectorAll('.md-callout-icon, .md-callout-label, .md-callout-chevron').forEach((c) => c.remove());
      headerText = copy.textContent;
    }
    return (body ? body.textContent.trim() : '') === '' && headerText.trim() === '';
  }

  function isBlockquoteEmpty(quote) {
    return !quote || quote.textContent.trim() === '';
  }

  // ---- Block normalisation ----

  const KEEPS_STYLE = ['md-spoiler', 'md-kbd-group', 'md-priority-badge'];
  const EMPTY_RUNS = 'mark, u, code.md-inline-code, sub, sup, del';
  const CODE_CONTROLS = ['md-code-copy-btn', 'md-code-lang-btn', 'md-code-lang-dropdown'];

  function saveCaret(container) {
    const r = core().currentRange(container);
    return r ? { sn: r.startContainer, so: r.startOffset, en: r.endContainer, eo: r.endOffset } : null;
  }

  function clampOffset(node, offset) {
    const max = node.nodeType === 3 ? node.nodeValue.length : node.childNodes.length;
    return Math.min(offset, max);
  }

  // Moving the caret's node collapses the live selection elsewhere: put it
  // back. A selection still in place is left alone: setting it again costs
  // WebKitGTK a new editing step and a fresh layout and paint on every key.
  function restoreCaret(container, saved) {
    if (!saved || !container.contains(saved.sn)) return;
    try {
      const sel = window.getSelection();
      const r = document.createRange();
      r.setStart(saved.sn, clampOffset(saved.sn, saved.so));
      if (container.contains(saved.en)) r.setEnd(saved.en, clampOffset(saved.en, saved.eo));
      const now = sel.rangeCount ? sel.getRangeAt(0) : null;
      if (now && now.startContainer === r.startContainer && now.startOffset === r.startOffset &&
        now.endContainer === r.endContainer && now.endOffset === r.endOffset) return;
      sel.removeAllRanges();
      sel.addRange(r);
    } catch (e) { /* left where the DOM put it */ }
  }

  function stripForeignStyling(root) {
    let changed = false;
    root.querySelectorAll('span[style], font').forEach((el) => {
      if (KEEPS_STYLE.some((c) => el.classList.contains(c))) return;
      ['style', 'color', 'face', 'size'].forEach((a) => el.removeAttribute(a));
      if (el.tagName === 'FONT' || !el.classList.length) unwrap(el);
      changed = true;
    });
    return changed;
  }

  function spacerToParagraph(el) {
    if (!el.classList.contains('md-spacer-line') || el.textContent.replace(/\u200B/g, '').trim() === '') return false;
    el.classList.remove('md-spacer-line');
    el.removeAttribute('data-blank');
    el.classList.add('md-p');
    return true;
  }

  function markParagraph(el) {
    if ((el.tagName === 'P' || el.tagName === 'DIV') && !Array.from(el.classList).some((c) => c.startsWith('md-'))) {
      el.classList.add('md-p');
    }
  }

  function removeEmptyRuns(root, anchor) {
    root.querySelectorAll(EMPTY_RUNS).forEach((run) => {
      const text = run.textContent.replace(/\u200B/g, '');
      // A code span of spaces ("` `") holds what it shows.
      if (text.trim() !== '' || run.closest('pre') || (text !== '' && run.matches('code'))) return;
      if (anchor && run.contains(anchor)) return;
      const { parent } = core().removeEmptyRun(run);
      if (parent && parent.nodeType === 1 && !parent.firstChild) parent.appendChild(document.createElement('br'));
    });
  }

  const HEADER_PARTS = '.md-callout-icon, .md-callout-label, .md-callout-chevron';

  // Text typed in a callout header beside its icon, label or chevron is
  // read by nothing: it joins the title, on the side it was typed.
  function keepHeaderTextInTitle(root) {
    root.querySelectorAll('.md-callout-header').forEach((header) => {
      const title = header.querySelector(':scope > .md-callout-title');
      if (!title) return;
      Array.from(header.childNodes).forEach((n) => {
        if (n === title || n.nodeName === 'BR' || (n.nodeType === 1 && n.matches(HEADER_PARTS))) return;
        if (n.nodeType !== 1 && n.nodeType !== 3) return;
        if (core().isBlank(n.textContent) && !(n.nodeType === 1 && n.querySelector('img'))) return;
        if (core().isBlank(title.textContent) && !title.querySelector('img')) title.textContent = '';
        if (title.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_PRECEDING) title.insertBefore(n, title.firstChild);
        else title.appendChild(n);
      });
    });
  }

  const CONTENT_ELEMENTS = 'img, a, kbd, .md-kbd-group, .md-priority-badge, .md-tag-pill';

  function nodesHaveContent(nodes) {
    return nodes.some((n) => (n.nodeType === 3 ? !core().isBlank(n.nodeValue)
      : !core().isBlank(n.textContent) || n.matches(CONTENT_ELEMENTS) || !!n.querySelector(CONTENT_ELEMENTS)));
  }

  // Text the web view left in a table's wrapper or a callout outside their
  // parts goes into a paragraph beside the block, on the side it stood;
  // between a callout's header and body it opens the body.
  function moveStrayRuns(block) {
    let after = block;
    for (const run of core().strayRuns(block)) {
      if (!nodesHaveContent(run.nodes)) continue;
      const body = run.place === 'between' && block.querySelector(':scope > .md-callout-body');
      if (run.place === 'between' && !body) continue;
      const p = newMdParagraph();
      run.nodes.forEach((n) => p.appendChild(n));
      if (body) body.insertBefore(p, body.firstChild);
      else if (run.place === 'before') block.before(p);
      else { after.after(p); after = p; }
    }
  }

  const ITEM_PARTS = '.md-task-label, .md-task-text, .md-task-sync-btn, ul, ol';

  // Text typed into a checklist item beside its text (after its sync
  // button, say) joins the text, on the side it was typed.
  function keepItemTextInText(block) {
    block.querySelectorAll('li.md-task-item').forEach((item) => {
      const text = item.querySelector(':scope > .md-task-text');
      if (!text) return;
      const stray = Array.from(item.childNodes).filter((n) => (n.nodeType === 3 || n.nodeType === 1) &&
        !(n.nodeType === 1 && n.matches(ITEM_PARTS)));
      if (!nodesHaveContent(stray)) return;
      if (!nodesHaveContent([text])) text.textContent = '';
      stray.forEach((n) => {
        if (text.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_PRECEDING) text.insertBefore(n, text.firstChild);
        else text.appendChild(n);
      });
    });
  }

  function normalizeBlock(block, container) {
    const saved = saveCaret(container);
    const anchor = (window.getSelection() || {}).anchorNode || null;
    stripForeignStyling(block);
    keepHeaderTextInTitle(block);
    keepItemTextInText(block);
    moveStrayRuns(block);
    spacerToParagraph(block);
    if (block.classList.contains('md-table-wrapper') && !block.querySelector('table')) {
      block.className = 'md-p';
      if (!block.firstChild || core().isBlank(block.textContent)) block.innerHTML = '<br>';
    } else {
      markParagraph(block);
    }
    removeEmptyRuns(block, anchor);
    renumber(block);
    restoreCaret(container, saved);
  }

  // Deleting items with the web view's own editing leaves stale numbers.
  function renumber(list) {
    if (list.tagName === 'OL') core().renumberOrderedList(list);
  }

  function controlButton(className, label) {
    const btn = document.createElement('button');
    btn.className = className;
    btn.type = 'button';
    btn.setAttribute('contenteditable', 'false');
    btn.title = label;
    btn.setAttribute('aria-label', label);
    return btn;
  }

  function createLanguageButton(lang) {
    const btn = controlButton('md-code-lang-btn', 'Select code language');
    btn.setAttribute('data-lang', lang || '');
    const label = document.createElement('span');
    label.className = 'lang-text';
    label.textContent = languageDisplayName(lang);
    btn.appendChild(label);
    btn.insertAdjacentHTML('beforeend', '<svg class="chevron-icon" width="10" height="10" viewBox="0 0 24 24" ' +
      'fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
      '<path d="m6 9 6 6 6-6"/></svg>');
    return btn;
  }

  function createCopyButton() {
    const btn = controlButton('md-code-copy-btn', 'Copy code');
    btn.innerHTML = '<svg class="copy-icon" width="13" height="13" viewBox="0 0 24 24" fill="none" ' +
      'stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
      '<rect x="9" y="9" width="13" height="13" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/></svg>' +
      '<span class="copy-text">Copy</span>';
    return btn;
  }

  function isCodeControl(node) {
    return node.nodeType === 1 && CODE_CONTROLS.some((c) => node.classList.contains(c));
  }

  // Several code elements in one pre (the web view splits them) become one;
  // stray text typed between them joins in document order, so no code is lost.
  function joinCodeElements(pre) {
    const codes = pre.querySelectorAll('code');
    if (codes.length <= 1) return;
    const parts = [];
    Array.from(pre.childNodes).forEach((n) => {
      if (isCodeControl(n)) return;
      if (n.nodeName === 'CODE' || n.querySelector && n.querySelector('code')) parts.push(n.textContent);
      else if (n.textContent.trim() !== '') parts.push(n.textContent);
    });
    const first = codes[0];
    first.textContent = parts.join('\n');
    if (first.parentNode !== pre) pre.appendChild(first);
    Array.from(pre.childNodes).forEach((n) => { if (n !== first && !isCodeControl(n)) n.remove(); });
  }

  function ensureLanguageButton(pre) {
    if (pre.querySelector('.md-code-lang-btn')) return;
    const code = pre.querySelector('code');
    const m = code && /(?:^|\s)lang-([A-Za-z0-9_-]+)/.exec(code.className);
    pre.insertBefore(createLanguageButton(m ? m[1] : ''), pre.firstChild);
  }

  function normalizeContainer(container) {
    const saved = saveCaret(container);
    const anchor = (window.getSelection() || {}).anchorNode || null;
    core().topLevelNodes(container).forEach((n) => {
      const stray = (n.nodeType === 3 && n.nodeValue.replace(/\u200B/g, '').trim() !== '') ||
        n.nodeName === 'SPAN' || n.nodeName === 'FONT';
      if (!stray) return;
      const p = document.createElement('p');
      p.className = 'md-p';
      n.parentNode.insertBefore(p, n);
      p.appendChild(n);
    });
    container.querySelectorAll('.md-table-wrapper').forEach((w) => {
      if (w.querySelector('table')) return;
      const p = document.createElement('p');
      p.className = 'md-p';
      while (w.firstChild) p.appendChild(w.firstChild);
      if (!p.firstChild || core().isBlank(p.textContent)) p.innerHTML = '<br>';
      w.replaceWith(p);
    });
    stripForeignStyling(container);
    keepHeaderTextInTitle(container);
    keepItemTextInText(container);
    core().topLevelBlocks(container).forEach(moveStrayRuns);
    core().topLevelBlocks(container).forEach((el) => { spacerToParagraph(el); markParagraph(el); });
    removeEmptyRuns(container, anchor);
    container.querySelectorAll('pre').forEach((pre) => { joinCodeElements(pre); ensureLanguageButton(pre); });
    container.querySelectorAll('ol').forEach(renumber);
    restoreCaret(container, saved);
  }

  /** Scoped pass for a block in the container, else the full pass. */
  function normalizePreviewBlocks(container, block) {
    if (!container || !core()) return;
    if (block && block.nodeType === 1 && core().topBlockOf(block, container) === block) normalizeBlock(block, container);
    else normalizeContainer(container);
  }

  // ---- Input glue: closing-marker and spoiler step-outs ----

  const STEP_OUT_RUNS = 'mark, .md-mark, code.md-inline-code, u, .md-u, sub, .md-sub, sup, .md-sup, del, .md-del';
  const CLOSING_MARKERS = [
    ['mark, .md-mark', '=='], ['code.md-inline-code', '`'], ['u, .md-u', '++'],
    ['sub, .md-sub', '~'], ['sup, .md-sup', '^'], ['del, .md-del', '~~'],
  ];

  function putCaretAfterSpace(run) {
    const space = document.createTextNode(NBSP);
    run.after(space);
    core().placeCaret(space, 1);
  }

  function closingMarkerStepOut(range, container) {
    const run = core().closestIn(range.startContainer, STEP_OUT_RUNS, container);
    if (!run || run.closest('pre')) return false;
    const text = run.textContent;
    const entry = CLOSING_MARKERS.find(([sel]) => run.matches(sel));
    const marker = entry ? entry[1] : null;
    if (marker && text.endsWith(marker) && text.length > marker.length) {
      run.textContent = text.slice(0, -marker.length);
      putCaretAfterSpace(run);
      return true;
    }
    const trailing = /[\s\u00A0]{2,}$/.exec(text);
    if (trailing) {
      run.textContent = text.replace(/[\s\u00A0]+$/, '');
      putCaretAfterSpace(run);
    }
    return false;
  }

  function spoilerStepOut(range, container) {
    const spoiler = core().closestIn(range.startContainer, '.md-spoiler', container);
    if (!spoiler) return false;
    const text = spoiler.textContent;
    if (text.endsWith('||') && text.length > 2) {
      spoiler.textContent = text.slice(0, -2);
      spoiler.setAttribute('contenteditable', 'false');
      spoiler.classList.remove('revealed');
      let next = spoiler.nextSibling;
      if (!next || next.nodeType !== 3) {
        next = document.createTextNode(NBSP);
        spoiler.after(next);
      }
      core().placeCaret(next, Math.min(1, next.nodeValue.length));
      return true;
    }
    if (text === '') {
      spoiler.textContent = ZWSP;
      core().placeCaret(spoiler.firstChild, 0);
    }
    return false;
  }

  // ---- Inline atoms and styled runs ----

  const ATOM_CLASSES = ['md-tag-pill', 'md-kbd', 'md-kbd-group', 'md-priority-badge', 'md-wikilink', 'md-link', 'md-spoiler'];
  // What Backspace and Delete take as a whole across whitespace or in a selection.
  const REMOVABLE_ATOMS = 'a.md-link, .md-tag-pill, .md-wikilink';
  const RUN_SET = 'mark, .md-mark, span.md-color, .md-color, u, .md-u, code.md-inline-code, sub, .md-sub, ' +
    'sup, .md-sup, del, .md-del';
  const ONLY_SPACING = /^[\s\u00A0\u200B]*$/;
  const TRAILING_SPACE = /[\s\u00A0]+$/;

  function isAtom(node) {
    return !!node && node.nodeType === 1 && node.getAttribute('contenteditable') === 'false' &&
      ATOM_CLASSES.some((c) => node.classList.contains(c));
  }

  const realText = (el) => el.textContent.replace(/[\u200B\u00A0]/g, '');
  const visibleText = (text) => String(text || '').replace(/\u200B/g, '');

  function indexIn(node) {
    return Array.prototype.indexOf.call(node.parentNode.childNodes, node);
  }

  function caretBefore(node) { core().placeCaret(node.parentNode, indexIn(node)); }
  function caretAfter(node) { core().placeCaret(node.parentNode, indexIn(node) + 1); }

  // The node right before a collapsed caret, a U+200B fence just before it not counted.
  function nodeBeforeCaret(range) {
    const n = range.startContainer;
    const o = range.startOffset;
    if (n.nodeType === 3) return o === 0 || (o === 1 && n.nodeValue[0] === ZWSP) ? n.previousSibling : null;
    return o > 0 ? n.childNodes[o - 1] : null;
  }

  function nodeAfterCaret(range) {
    const n = range.startContainer;
    const o = range.startOffset;
    if (n.nodeType === 3) {
      const len = n.nodeValue.length;
      return o === len || (o === len - 1 && n.nodeValue[o] === ZWSP) ? n.nextSibling : null;
    }
    return n.childNodes[o] || null;
  }

  /** The text node beside el on one side, created holding `fill` when missing. */
  function textBeside(el, before, fill) {
    const sib = before ? el.previousSibling : el.nextSibling;
    if (sib && sib.nodeType === 3) return sib;
    const t = document.createTextNode(fill);
    if (before) el.before(t); else el.after(t);
    return t;
  }

  function siblingsAllSpacing(node, upTo, forward) {
    for (let n = node; n && n !== upTo; n = n.parentNode) {
      for (let s = forward ? n.nextSibling : n.previousSibling; s; s = forward ? s.nextSibling : s.previousSibling) {
        if (s.nodeType === 3) { if (visibleText(s.nodeValue) !== '') return false; } else if (s.nodeType === 1) {
          if (!(forward && s.nodeName === 'BR')) return false;
        }
      }
    }
    return true;
  }

  /** The caret stands at el's start: nothing but U+200B before it inside el. */
  function isCaretAtStartOfElement(el, range) {
    if (!el || !range) return false;
    const n = range.startContainer;
    if (n === el) return range.startOffset === 0;
    if (!el.contains(n)) return false;
    if (n.nodeType === 3 && range.startOffset !== 0) return false;
    if (n.nodeType === 1 && range.startOffset !== 0) return false;
    return siblingsAllSpacing(n, el, false);
  }

  /** The caret stands at el's end: nothing but U+200B or a br after it inside el. */
  function isCaretAtEndOfElement(el, range) {
    if (!el || !range) return false;
    const n = range.endContainer;
    if (n === el) return range.endOffset >= el.childNodes.length;
    if (!el.contains(n)) return false;
    if (n.nodeType === 3 && range.endOffset < n.nodeValue.length) return false;
    if (n.nodeType === 1 && range.endOffset < n.childNodes.length) return false;
    return siblingsAllSpacing(n, el, true);
  }

  function collapsedRange(ctx) {
    const c = core();
    const range = c && c.currentRange(ctx.previewContent);
    return range && range.collapsed ? range : null;
  }

  function debouncedSync(ctx) {
    if (typeof ctx.syncPreviewToMarkdown === 'function') ctx.syncPreviewToMarkdown(false);
  }

  // A parent left with nothing to show gets a line break, the caret in it.
  function emptyToBreak(parent) {
    if (!parent || parent.nodeType !== 1 || parent === document.body) return false;
    if (!core().isBlank(parent.textContent) || parent.querySelector('img, a, span')) return false;
    parent.innerHTML = '<br>';
    core().placeCaret(parent, 0);
    return true;
  }

  /** Step 1: the caret moves over, or removes, an atom right beside it. */
  function handleAtomKey(e, ctx) {
    const range = collapsedRange(ctx);
    if (!range) return false;
    const arrow = e.key === 'ArrowLeft' || e.key === 'ArrowRight';
    if (arrow ? (e.shiftKey || !noModifier(e)) : !noModifier(e)) return false;
    const before = e.key === 'ArrowLeft' || e.key === 'Backspace';
    const atom = before ? nodeBeforeCaret(range) : nodeAfterCaret(range);
    if (!isAtom(atom)) return false;
    if (arrow) {
      const t = textBeside(atom, before, ZWSP);
      core().placeCaret(t, before ? t.nodeValue.length : 0);
      return true;
    }
    const opts = blockOptionsFrom(ctx);
    const saved = { node: range.startContainer, offset: range.startOffset };
    if (typeof ctx.pushHistorySnapshot === 'function') ctx.pushHistorySnapshot(true);
    opts.pushLiveHistory(true);
    const parent = atom.parentNode;
    const at = saved.node === parent && indexIn(atom) < saved.offset ? saved.offset - 1 : saved.offset;
    atom.remove();
    core().placeCaret(saved.node, Math.min(at, saved.node.nodeType === 3 ? saved.node.nodeValue.length : saved.node.childNodes.length));
    opts.pushLiveHistory(true);
    debouncedSync(ctx);
    return true;
  }

  function removableGuard(e, ctx) {
    return (e.key === 'Backspace' || e.key === 'Delete') && noModifier(e) && !slashMenuServesLive(ctx);
  }

  /** Step 6: a selection holding links, tags or wiki links goes in one undo step. */
  function ruleAtomSelectionDelete(e, ctx) {
    if (!removableGuard(e, ctx)) return false;
    const c = core();
    const range = c && c.currentRange(ctx.previewContent);
    if (!range || range.collapsed || !ctx.previewContent.contains(range.endContainer)) return false;
    if (!range.cloneContents().querySelector(REMOVABLE_ATOMS)) return false;
    const opts = blockOptionsFrom(ctx);
    opts.pushLiveHistory(true);
    range.deleteContents();
    const start = c.elementOf(range.startContainer);
    if (!(start && start !== ctx.previewContent && emptyToBreak(start))) c.placeCaret(range.startContainer, range.startOffset);
    opts.pushLiveHistory(true);
    c.historyStep(opts, false);
    opts.onUpdate();
    return true;
  }

  function atomAcrossSpacing(range, backward) {
    const n = range.startContainer;
    const o = range.startOffset;
    if (n.nodeType === 1) {
      const k = backward ? n.childNodes[o - 1] : n.childNodes[o];
      return backward && o === 0 ? null : k || null;
    }
    const side = backward ? n.nodeValue.slice(0, o) : n.nodeValue.slice(o);
    if (!ONLY_SPACING.test(side)) return null;
    let s = backward ? n.previousSibling : n.nextSibling;
    while (s && s.nodeType === 3 && ONLY_SPACING.test(s.nodeValue)) s = backward ? s.previousSibling : s.nextSibling;
    return s;
  }

  /** Step 7: a link, tag or wiki link beyond whitespace goes as a whole. */
  function ruleAtomAcrossWhitespace(e, ctx) {
    if (!removableGuard(e, ctx)) return false;
    const range = collapsedRange(ctx);
    if (!range) return false;
    const target = atomAcrossSpacing(range, e.key === 'Backspace');
    if (!target || target.nodeType !== 1 || !target.matches(REMOVABLE_ATOMS)) return false;
    const c = core();
    const opts = blockOptionsFrom(ctx);
    opts.pushLiveHistory(true);
    const parent = target.parentNode;
    const own = range.startContainer;
    const marker = document.createTextNode('');
    target.before(marker);
    target.remove();
    if (own.nodeType === 3 && own !== marker && ONLY_SPACING.test(own.nodeValue)) own.remove();
    if (!emptyToBreak(parent)) {
      const i = indexIn(marker);
      marker.remove();
      c.placeCaret(parent, i);
    }
    opts.pushLiveHistory(true);
    c.historyStep(opts, false);
    opts.onUpdate();
    return true;
  }

  /** Step 10: ArrowRight at a run's end leaves it. */
  function ruleStyledRunArrowRight(e, ctx) {
    if (e.key !== 'ArrowRight' || e.shiftKey || !noModifier(e)) return false;
    return coreCall('handleInlineStyleBoundary', e, ctx.previewContent);
  }

  function runAtCaret(range, container) {
    const run = core().closestIn(range.startContainer, RUN_SET, container);
    return run && !run.closest('pre') ? run : null;
  }

  function trimRunEnd(run) {
    let removed = false;
    for (let n = run.lastChild; n; n = run.lastChild) {
      if (n.nodeType === 3) {
        const v = n.nodeValue.replace(TRAILING_SPACE, '');
        if (v !== n.nodeValue) removed = true;
        if (v !== '') { n.nodeValue = v; break; }
        n.remove();
      } else if (n.nodeName === 'BR') {
        n.remove();
      } else break;
    }
    return removed;
  }

  /** Step 14: a second space at a run's end ends the run. */
  function ruleSecondSpace(e, ctx) {
    if (e.key !== ' ' || e.shiftKey || !noModifier(e)) return false;
    const range = collapsedRange(ctx);
    if (!range) return false;
    const run = runAtCaret(range, ctx.previewContent);
    if (!run || !isCaretAtEndOfElement(run, range) || !TRAILING_SPACE.test(visibleText(run.textContent))) return false;
    trimRunEnd(run);
    if (core().isBlank(run.textContent) && !run.querySelector('img, kbd, span')) {
      // A run of nothing but spaces gives way to the space it held.
      const t = document.createTextNode(NBSP);
      run.replaceWith(t);
      core().placeCaret(t, 1);
    } else {
      let next = run.nextSibling;
      if (!next || next.nodeType !== 3) { next = document.createTextNode(NBSP); run.after(next); }
      else if (!/^[\s\u00A0]/.test(next.nodeValue)) next.nodeValue = NBSP + next.nodeValue;
      core().placeCaret(next, 1);
    }
    const opts = blockOptionsFrom(ctx);
    core().historyStep(opts, false);
    opts.onUpdate();
    return true;
  }

  /** Step 19: arrows and Escape at the edges of ink, sub, sup and del runs. */
  function ruleStyledRunStepOut(e, ctx) {
    if (!/^(ArrowRight|ArrowLeft|Escape)$/.test(e.key)) return false;
    if (e.key !== 'Escape' && (e.shiftKey || !noModifier(e))) return false;
    const range = collapsedRange(ctx);
    if (!range) return false;
    const run = runAtCaret(range, ctx.previewContent);
    if (!run) return false;
    const c = core();
    if (e.key === 'ArrowLeft') {
      if (!isCaretAtStartOfElement(run, range)) return false;
      const prev = run.previousSibling;
      if (prev && prev.nodeType === 1) caretBefore(run);
      else { const t = textBeside(run, true, ZWSP); c.placeCaret(t, t.nodeValue.length); }
      return true;
    }
    if (e.key === 'Escape') {
      const next = run.nextSibling;
      if (!next || next.nodeName === 'BR') { const t = document.createTextNode(NBSP); run.after(t); c.placeCaret(t, 1); debouncedSync(ctx); }
      else if (next.nodeType === 3) c.placeCaret(next, 0);
      else caretAfter(run);
      return true;
    }
    if (!isCaretAtEndOfElement(run, range)) return false;
    if (!trimRunEnd(run)) { c.placeCaretAfterInline(run); return true; }
    // The run's trailing space moves out, and the caret goes after it.
    let next = run.nextSibling;
    if (!next || next.nodeType !== 3) {
      next = document.createTextNode(NBSP);
      run.after(next);
    } else if (!/^[\s\u00A0]/.test(next.nodeValue)) {
      next.nodeValue = NBSP + next.nodeValue;
    }
    c.placeCaret(next, 1);
    debouncedSync(ctx);
    return true;
  }

  // ---- Spoilers ----

  function spoilerSelectionCovers(range, spoiler) {
    const real = realText(spoiler);
    return real !== '' && range.toString().replace(/[\u200B\u00A0]/g, '').length >= real.length;
  }

  function emptySpoiler(spoiler) {
    spoiler.textContent = ZWSP;
    core().placeCaret(spoiler.firstChild, 0);
  }

  function hideSpoiler(spoiler) {
    spoiler.setAttribute('contenteditable', 'false');
    spoiler.classList.remove('revealed');
  }

  // The caret after a spoiler (or where it stood): into the following text
  // after its first character, else into a new no-break space.
  function caretPastSpoiler(spoiler, removed) {
    const c = core();
    const next = spoiler.nextSibling;
    const parent = spoiler.parentNode;
    if (removed) spoiler.remove();
    if (next && next.nodeType === 3) { c.placeCaret(next, next.nodeValue.length ? 1 : 0); return; }
    const t = document.createTextNode(NBSP);
    if (next) parent.insertBefore(t, next); else parent.appendChild(t);
    c.placeCaret(t, 1);
  }

  function spoilerLeft(spoiler) {
    const prev = spoiler.previousSibling;
    if (prev && prev.nodeType === 1) { caretBefore(spoiler); return; }
    const t = textBeside(spoiler, true, ZWSP);
    core().placeCaret(t, t.nodeValue.length);
  }

  function spoilerRight(spoiler) {
    const next = spoiler.nextSibling;
    if (next && next.nodeType === 1) { caretAfter(spoiler); return; }
    const t = textBeside(spoiler, false, ZWSP);
    core().placeCaret(t, 0);
  }

  /** Step 17: every key with the caret in a spoiler reveals it; the table below acts. */
  function ruleSpoilerKeys(e, ctx) {
    const c = core();
    const range = c && c.currentRange(ctx.previewContent);
    if (!range) return false;
    const spoiler = c.closestIn(range.startContainer, '.md-spoiler', ctx.previewContent);
    if (!spoiler) return false;
    spoiler.setAttribute('contenteditable', 'true');
    spoiler.classList.add('revealed');
    const real = realText(spoiler);
    const plain = noModifier(e);
    if (e.key === 'Escape' || (e.key === 'Enter' && !e.shiftKey && slashMenuServesLive(ctx))) {
      if (real === '') caretPastSpoiler(spoiler, true);
      else { hideSpoiler(spoiler); caretPastSpoiler(spoiler, false); }
      return commitStep(ctx);
    }
    if (!range.collapsed) {
      if (!spoilerSelectionCovers(range, spoiler)) return false;
      if (e.key.length === 1 && plain) {
        spoiler.textContent = e.key;
        c.placeCaret(spoiler.firstChild, 1);
        return commitStep(ctx);
      }
      if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'x' || e.key === 'X')) {
        copySelection(range);
        emptySpoiler(spoiler);
        return commitStep(ctx);
      }
      if ((e.key === 'Backspace' || e.key === 'Delete') && plain) { emptySpoiler(spoiler); return commitStep(ctx); }
      return false;
    }
    const atStart = isCaretAtStartOfElement(spoiler, range);
    if (e.key === 'ArrowLeft' && !e.shiftKey && plain && atStart) { spoilerLeft(spoiler); return true; }
    if (e.key === 'Backspace' && plain) {
      if (atStart) { spoilerLeft(spoiler); return true; }
      if (real.length === 1) { emptySpoiler(spoiler); return commitStep(ctx); }
      return false;
    }
    if (e.key === 'Delete' && plain) {
      if (real === '') {
        const parent = spoiler.parentNode;
        const next = spoiler.nextSibling;
        spoiler.remove();
        if (!emptyToBreak(parent)) {
          if (next && next.nodeType === 3) c.placeCaret(next, 0);
          else if (next) caretBefore(next);
          else c.placeCaretAtEnd(parent);
        }
        return commitStep(ctx);
      }
      if (real.length === 1 && atStart) { emptySpoiler(spoiler); return commitStep(ctx); }
      if (isCaretAtEndOfElement(spoiler, range)) { spoilerRight(spoiler); return true; }
    }
    return false;
  }

  // The cut text reaches the clipboard before the spoiler is emptied.
  function copySelection(range) {
    let copied = false;
    try { copied = document.execCommand('copy'); } catch (err) { copied = false; }
    if (copied) return;
    const text = range.toString().replace(/\u200B/g, '');
    if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
      navigator.clipboard.writeText(text).catch((err) => console.warn('Cut from a spoiler not copied:', err));
    }
  }

  // ---- Inline shortcuts ----

  const DELIM = '[\\s\\u00A0,.:;!?\\-]';
  const runText = (m) => '([^' + m + '\\s](?:[^' + m + '\\n]*[^' + m + '\\s])?)';
  const HIGHLIGHT_COLORS = 'yellow|green|blue|purple|pink|orange';
  const INK_COLORS = 'red|green|blue|purple|pink|orange|yellow|cyan|gray|muted';

  // [name, pattern (at the end of the text), what it builds]. Groups: an
  // optional kept leading character first where the pattern has one, then
  // colour, inner text, delimiter.
  const INLINE_SHORTCUTS = [
    ['underline', new RegExp('\\+\\+([^+\\n]+)\\+\\+(' + DELIM + ')$'), { tag: 'u', cls: 'md-u' }],
    ['keycapOrWikiLink', new RegExp('\\[\\[([A-Za-z0-9+\\-\\s<>/._#]+)\\]\\](' + DELIM + ')$'), { atom: 'keycapOrWikiLink' }],
    ['spoiler', new RegExp('\\|\\|([^|\\n]+)\\|\\|(' + DELIM + ')$'), { atom: 'spoiler' }],
    ['priorityBadge', /(^|\s)!(high|urgent|medium|med|low)(\s)$/i, { atom: 'badge', lead: true }],
    ['strikethrough', new RegExp('~~([^~\\n]+)~~(' + DELIM + ')$'), { tag: 'del', cls: 'md-del', typing: 'strikeThrough' }],
    ['subscript', new RegExp('(^|[^~])~([^~\\s]+)~(?!~)(' + DELIM + ')$'), { tag: 'sub', cls: 'md-sub', lead: true }],
    ['superscript', new RegExp('\\^([^^\\s]+)\\^(' + DELIM + ')$'), { tag: 'sup', cls: 'md-sup' }],
    ['colouredHighlight', new RegExp('(^|[^=])==(' + HIGHLIGHT_COLORS + '):' + runText('=') + '==(' + DELIM + ')?$', 'i'), { mark: 'highlight', lead: true, colour: true }],
    ['highlight', new RegExp('(^|[^=])==' + runText('=') + '==(' + DELIM + ')?$'), { mark: 'highlight', lead: true }],
    ['colouredInk', new RegExp('(^|[^@])@@(' + INK_COLORS + '):' + runText('@') + '@@(' + DELIM + ')?$', 'i'), { mark: 'ink', lead: true, colour: true }],
    ['ink', new RegExp('(^|[^@])@@' + runText('@') + '@@(' + DELIM + ')?$'), { mark: 'ink', lead: true }],
    ['bold', new RegExp('\\*\\*([^*\\n]+)\\*\\*(' + DELIM + ')$'), { tag: 'strong', typing: 'bold' }],
    ['italic', new RegExp('(^|[^*])\\*' + runText('*') + '\\*(' + DELIM + ')$'), { tag: 'em', lead: true, typing: 'italic' }],
    ['italicUnderscore', new RegExp('(^|[^_])_' + runText('_') + '_(' + DELIM + ')$'), { tag: 'em', lead: true, typing: 'italic' }],
    ['inlineCode', new RegExp('`([^`\\n]+)`(' + DELIM + ')$'), { tag: 'code', cls: 'md-inline-code' }],
  ];
  const MAY_CLOSE = new RegExp('(' + DELIM + '|[=@])$');

  // A run the converter would write back as something the renderer reads
  // otherwise: blank runs (dropped by the normalisation with their markers),
  // and an underline with spaces just inside its markers ("C++ and C++").
  function readsBack(name, inner) {
    if (core() && core().isBlank(inner)) return false;
    if (name === 'underline' && /^\s|\s$/.test(inner)) return false;
    return true;
  }

  // A match inside an address being typed ("](…" or "…://…") is part of it.
  function inAddress(text, at) {
    const word = text.slice(0, at).split(/[\s\u00A0]/).pop();
    return word.indexOf('://') >= 0 || word.indexOf('](') >= 0 || /^www\./i.test(word);
  }

  /**
   * The inline shortcut the text before the caret closes, or null:
   * { name, start (where the replaced text begins), inner, colour, delimiter }.
   * A U+200B (an atom's fence) bounds the text: nothing pairs across an atom.
   */
  function matchInlineShortcut(text) {
    const all = String(text || '');
    if (!MAY_CLOSE.test(all)) return null;
    const from = all.lastIndexOf(ZWSP) + 1;
    const s = all.slice(from);
    for (const [name, re, build] of INLINE_SHORTCUTS) {
      const m = re.exec(s);
      if (!m) continue;
      const g = m.slice(1);
      const lead = build.lead ? g.shift() : '';
      const colour = build.colour ? g.shift() : '';
      const inner = g.shift();
      const delimiter = g.shift() || '';
      if (!readsBack(name, inner)) return null;
      const start = from + m.index + lead.length;
      if (inAddress(all, start)) return null;
      return { name, build, start, inner, colour: colour.toLowerCase(), delimiter };
    }
    return null;
  }

  const PRIORITY_LEVELS = { high: ['high', 'HIGH'], urgent: ['high', 'HIGH'], med: ['med', 'MED'], medium: ['med', 'MED'], low: ['low', 'LOW'] };

  function fromMarkup(html) {
    const box = document.createElement('div');
    box.innerHTML = html;
    return box.firstElementChild;
  }

  function buildShortcutElement(m) {
    const b = m.build;
    if (b.tag) {
      const el = document.createElement(b.tag);
      if (b.cls) el.className = b.cls;
      el.textContent = m.inner;
      return el;
    }
    if (b.mark) {
      const ink = b.mark === 'ink';
      let colour = m.colour || (ink ? 'red' : 'yellow');
      if (colour === 'muted') colour = 'gray';
      const el = document.createElement(ink ? 'span' : 'mark');
      el.className = (ink ? 'md-color md-color-' : 'md-mark md-mark-') + colour;
      el.setAttribute('data-color', colour);
      el.textContent = m.inner;
      return el;
    }
    if (b.atom === 'spoiler') {
      const el = document.createElement('span');
      el.className = 'md-spoiler';
      el.title = 'Click or hover to reveal';
      el.setAttribute('contenteditable', 'false');
      el.textContent = m.inner;
      return el;
    }
    if (b.atom === 'badge') {
      const word = m.inner.toLowerCase();
      const [level, label] = PRIORITY_LEVELS[word];
      const el = document.createElement('span');
      el.className = 'md-priority-badge priority-' + level;
      el.setAttribute('data-priority', word);
      el.setAttribute('contenteditable', 'false');
      el.textContent = label;
      return el;
    }
    return keycapOrWikiLink(m.inner);
  }

  function keycap(key) {
    const kbd = document.createElement('kbd');
    kbd.className = 'md-kbd';
    kbd.setAttribute('contenteditable', 'false');
    kbd.textContent = key;
    return kbd;
  }

  // The renderer tells keys from note titles and draws the wiki link's icon;
  // the title itself is always set as text.
  function keycapOrWikiLink(inner) {
    const md = markdown();
    if (!md || typeof md.isKeycapText !== 'function' || typeof md.parseInline !== 'function') return null;
    const trimmed = inner.trim();
    if (md.isKeycapText(trimmed)) {
      const keys = trimmed.split('+').map((k) => k.trim()).filter((k) => k !== '');
      if (keys.length < 2) return keycap(trimmed);
      const group = document.createElement('span');
      group.className = 'md-kbd-group';
      group.setAttribute('contenteditable', 'false');
      keys.forEach((k, i) => { if (i) group.appendChild(document.createTextNode(' + ')); group.appendChild(keycap(k)); });
      return group;
    }
    const link = fromMarkup(md.parseInline('[[note]]').replace(/\u200B/g, ''));
    const title = link && link.querySelector('.md-wikilink-title');
    if (!title) return null;
    link.setAttribute('data-target', trimmed);
    link.setAttribute('href', '#note:' + encodeURIComponent(trimmed));
    link.setAttribute('title', 'Open note: ' + trimmed);
    title.textContent = trimmed;
    return link;
  }

  function switchOffTypingState(command) {
    try {
      if (document.queryCommandState(command)) document.execCommand(command, false, null);
    } catch (e) { /* the web view has no typing state to switch */ }
  }

  /**
   * Replaces the marked-up text that ends at `offset` in `textNode` by the
   * element it stands for; true when it did.
   */
  function tryAutoFormatInline(textNode, offset) {
    if (!textNode || textNode.nodeType !== 3 || !textNode.parentNode) return false;
    if (core() && core().closestIn(textNode, 'pre, code, a, kbd', null)) return false;
    const value = textNode.nodeValue;
    const at = Math.min(offset, value.length);
    const m = matchInlineShortcut(value.slice(0, at));
    if (!m) return false;
    const el = buildShortcutElement(m);
    if (!el) return false;
    const trail = m.build.atom === 'badge' || /[\s\u00A0]/.test(m.delimiter) ? NBSP : (m.delimiter || ZWSP);
    const after = document.createTextNode(trail + value.slice(at));
    textNode.nodeValue = value.slice(0, m.start);
    textNode.after(el);
    el.after(after);
    if (textNode.nodeValue === '') textNode.remove();
    core().placeCaret(after, 1);
    if (m.build.typing) switchOffTypingState(m.build.typing);
    return true;
  }

  // ---- Paste outside code blocks ----

  // A line that makes pasted text Markdown rather than prose.
  const MARKDOWN_PASTE_LINE = /^(?:#{1,6}\s|>|\s*[-*+]\s*\[[ xX]\]|\s*[-*+]\s|\d+\.\s|```)/m;
  const PASTE_STRIPPED = 'script, style, iframe, meta, link';
  // A page's or a word processor's copy carries its blocks in its markup,
  // while its plain text only looks like Markdown where a list is numbered
  // or bulleted: its markup is converted. The Live view's own copy and an
  // editor's copy of Markdown source (lines in divs and spans) keep the
  // Markdown of their plain text.
  const STRUCTURED_MARKUP = 'h1, h2, h3, h4, h5, h6, ul, ol, table, blockquote, pre';
  const OWN_MARKUP = '.md-p, .md-list, .md-checklist, .md-blockquote, .md-code-block, .md-table-wrapper, .md-callout, ' +
    '.md-spacer-line, .md-h1, .md-h2, .md-h3, .md-h4, .md-h5, .md-h6';
  // Pasted blocks split these at the caret; a callout's body takes pasted
  // lines as its own paragraphs; elsewhere (cells, headings, callout
  // headers, code) a paste goes in as text.
  const SPLITTABLE_BLOCK = 'p, ul, ol, blockquote';
  const TEXT_ONLY_PASTE = 'td, th, h1, h2, h3, h4, h5, h6, pre, code, summary, .md-callout-header';
  const PASTE_CONTROLS_OUT = '.md-task-sync-btn, .md-table-del-row-btn, .md-code-copy-btn, .md-code-lang-btn';

  // Foreign markup is read in a template, whose contents are inert: nothing
  // in it loads or runs, and what the converter reads never touches the page.
  function inertFragment(html) {
    const t = document.createElement('template');
    t.innerHTML = html;
    return t.content;
  }

  /** The Markdown of a box of markup (a selection's copy, pasted markup), trimmed of blank lines. */
  function boxMarkdown(box) {
    const md = markdown();
    box.querySelectorAll(PASTE_CONTROLS_OUT).forEach((n) => n.remove());
    if (md && typeof md.normalizeMarkupBox === 'function') md.normalizeMarkupBox(box);
    const text = containerMarkdown(box);
    return text === null ? '' : text.replace(/^\s*\n|\n\s*$/g, '');
  }

  // Pasted markup in a box of the template's inert document (not the page's),
  // without what could load or run. `source`: the address of the page it
  // was copied from, when the clipboard names it.
  function pastedMarkupBox(html, source) {
    const frag = inertFragment(html);
    const base = webAddress(source) || webAddress(baseHref(frag));
    frag.querySelectorAll(PASTE_STRIPPED + ', base').forEach((n) => n.remove());
    const box = frag.ownerDocument.createElement('div');
    box.appendChild(frag);
    pastedAddresses(box, base);
    const md = markdown();
    if (md && typeof md.normalizeMarkupBox === 'function') md.normalizeMarkupBox(box);
    return box;
  }
  function baseHref(frag) {
    const base = frag.querySelector('base[href]');
    return base ? base.getAttribute('href') : '';
  }

  // An http or https address as a URL, else null.
  function webAddress(text) {
    if (!text) return null;
    try {
      const url = new URL(text);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
    } catch (_) {
      return null;
    }
  }

  const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

  // A web view's paste resolves a copy's relative links against the page's
  // own address: they are taken back to what the copy wrote, so that the
  // app's address never goes into a note.
  function asWritten(address) {
    let url;
    let own;
    try {
      url = new URL(address);
      own = new URL(window.location.href);
    } catch (_) {
      return address;
    }
    if (url.protocol !== own.protocol || url.host !== own.host) return address;
    if (url.pathname === own.pathname && url.search === own.search && url.hash) return url.hash;
    return url.pathname + url.search + url.hash;
  }

  // Pasted link and image addresses as written, or resolved against the
  // page the copy came from when it is known. A page's own anchors (a
  // heading's "#" link) stay as they are: the converter leaves them out.
  function pastedAddresses(box, base) {
    const md = markdown();
    const anchor = md && typeof md.isPageAnchor === 'function' ? md.isPageAnchor : () => false;
    box.querySelectorAll('a[href], img[src]').forEach((el) => {
      const attr = el.localName === 'a' ? 'href' : 'src';
      const given = el.getAttribute(attr).trim();
      let address = HAS_SCHEME.test(given) ? asWritten(given) : given;
      if (base && address && !HAS_SCHEME.test(address) && !(attr === 'href' && anchor(el))) {
        try { address = new URL(address, base).href; } catch (_) { /* kept as written */ }
      }
      if (address !== el.getAttribute(attr)) el.setAttribute(attr, address);
    });
  }

  function dropsAddresses(html) {
    return !!html && /<a[\s>]/i.test(html) && inertFragment(html).querySelector('a:not([href])') !== null;
  }

  function carriesStructure(box) {
    return box.querySelector(STRUCTURED_MARKUP) !== null && box.querySelector(OWN_MARKUP) === null;
  }

  function hasPastedContent(node) {
    return !!node && (node.textContent.replace(/[\u200B\u00A0\s]/g, '') !== '' ||
      !!(node.querySelector && node.querySelector('img, input, hr, .md-task-item, li')));
  }

  function insertTextAtCaret(text, container) {
    if (document.execCommand('insertText', false, text)) return;
    const range = core().currentRange(container);
    if (!range) return;
    range.deleteContents();
    const node = document.createTextNode(text);
    range.insertNode(node);
    core().placeCaret(node.parentNode, indexIn(node) + 1);
  }

  // After pasted inline content: behind a fence when it ends in an element
  // (a bold run, a link), so that what is typed next is plain.
  function caretAfterPasted(node) {
    if (node.nodeType === 1 && node.nodeName !== 'BR') core().placeCaretAfterInline(node);
    else core().placeCaret(node.parentNode, indexIn(node) + 1);
  }

  // At the end of a pasted block's last editable place, outside its runs.
  function caretAtEndOfBlock(block) {
    const c = core();
    const target = c.getBlockEditableTarget(block, true) || block;
    if (block.matches('hr')) { c.placeCaret(block.parentNode, indexIn(block) + 1); return; }
    c.focusEditable(target, true);
    let last = target.lastChild;
    while (last && (last.nodeName === 'BR' || (last.nodeType === 3 && last.nodeValue === ''))) last = last.previousSibling;
    if (last && last.nodeType === 1 && !last.matches(markdown().BLOCK_ELEMENTS + ', .md-task-label, .md-task-sync-btn')) c.placeCaretAfterInline(last);
  }

  // The lines of pasted Markdown as a callout body shows them: a paragraph
  // per line of inline Markdown (blank lines, which the body drops, left out).
  function calloutBodyLines(text) {
    const md = markdown();
    return String(text).split('\n').filter((l) => l.trim() !== '').map((line) => {
      const p = newMdParagraph();
      p.innerHTML = md.parseInline(line);
      return p;
    });
  }

  // Paragraphs go in at the caret: the paragraph there is split as Enter
  // would split it, and its empty halves are dropped.
  function insertParagraphsAt(range, paras, host) {
    const c = core();
    if (!host) {
      const frag = document.createDocumentFragment();
      paras.forEach((el) => frag.appendChild(el));
      range.insertNode(frag);
    } else {
      const rest = c.cutTail(range, host);
      const tail = host.cloneNode(false);
      if (rest) tail.appendChild(rest);
      let at = host;
      paras.forEach((el) => { at.after(el); at = el; });
      if (hasPastedContent(tail)) at.after(tail);
      if (!hasPastedContent(host)) host.remove();
    }
    caretAtEndOfBlock(paras[paras.length - 1]);
  }

  /**
   * Rendered Markdown goes in as blocks: the block at the caret is split as
   * Enter would split it, and its empty halves are dropped. One paragraph
   * goes in inline; in a callout's body the lines become its paragraphs.
   */
  function insertMarkdownAtCaret(markdownText, container) {
    const c = core();
    const md = markdown();
    const range = c && c.currentRange(container);
    if (!range || !md || typeof md.render !== 'function') return false;
    const at = c.elementOf(range.startContainer);
    const textOnly = at && at !== container && at.closest(TEXT_ONLY_PASTE);
    if (textOnly && container.contains(textOnly)) {
      insertTextAtCaret(markdownText, container);
      return true;
    }
    const body = c.closestIn(range.startContainer, '.md-callout-body', container);
    if (body && typeof md.parseInline === 'function') {
      const lines = calloutBodyLines(markdownText);
      if (!lines.length) return false;
      range.deleteContents();
      if (lines.length === 1) return insertInline(range, lines[0]);
      insertParagraphsAt(range, lines, c.closestIn(range.startContainer, 'p, div.md-p', body));
      return true;
    }
    const blocks = Array.from(inertFragment(md.render(markdownText)).children);
    if (!blocks.length) return false;
    range.deleteContents();
    const nodes = blocks.map((b) => document.importNode(b, true));
    if (nodes.length === 1 && nodes[0].nodeName === 'P') return insertInline(range, nodes[0], container);
    const block = c.topBlockOf(range.startContainer, container);
    let tail = null;
    if (block && block.matches(SPLITTABLE_BLOCK)) {
      const rest = c.cutTail(range, block);
      tail = block.cloneNode(false);
      if (rest) tail.appendChild(rest);
    }
    const frag = document.createDocumentFragment();
    for (const n of nodes) frag.append(n, '\n');
    if (block && tail) {
      block.after(frag);
      if (hasPastedContent(tail)) nodes[nodes.length - 1].after('\n', tail);
      if (!hasPastedContent(block)) block.remove();
    } else if (block) {
      block.after(frag);
    } else {
      range.insertNode(frag);
    }
    caretAtEndOfBlock(nodes[nodes.length - 1]);
    return true;
  }

  // One paragraph's content at the caret, the caret after it. Outside any
  // block (an empty note: the caret is in the container itself, or in loose
  // text there) the content goes into a paragraph: a paragraph per loose
  // node would split a sentence at each of its links.
  function insertInline(range, para, container) {
    const frag = document.createDocumentFragment();
    while (para.firstChild) frag.appendChild(para.firstChild);
    const last = frag.lastChild;
    const place = container && looseParagraphAt(range, container);
    if (place) place.para.insertBefore(frag, place.before);
    else range.insertNode(frag);
    if (last) caretAfterPasted(last);
    return true;
  }

  // Where a caret that stands in no block puts inline content: a new
  // paragraph there, holding the loose text around the caret; or null.
  function looseParagraphAt(range, container) {
    const c = core();
    const at = range.startContainer;
    const loose = at.nodeType === 3 && c.holdsTopNodes(at.parentNode, container);
    if (!loose && !(at.nodeType === 1 && c.holdsTopNodes(at, container))) return null;
    const para = newMdParagraph();
    if (!loose) {
      range.insertNode(para);
      return { para, before: null };
    }
    const rest = at.splitText(range.startOffset);
    at.before(para);
    para.append(at, rest);
    return { para, before: rest };
  }

  /**
   * Inserts a paste's clipboard (outside code blocks) at the caret: its
   * plain text and markup ({ text, html, source }, source the address of
   * the page copied from, when known).
   */
  function insertPastedData(data, container) {
    // A NUL would stay in the Raw text while the view drops it: the two would disagree.
    const text = (data.text || '').replace(/\u0000/g, '');
    const html = (data.html || '').replace(/\u0000/g, '');
    const box = /<[a-z!/][^>]*>/i.test(html) ? pastedMarkupBox(html, data.source) : null;
    if (MARKDOWN_PASTE_LINE.test(text) && !(box && carriesStructure(box))) {
      if (!insertMarkdownAtCaret(text, container)) insertTextAtCaret(text, container);
      return;
    }
    if (box) {
      // Converted markup comes back as the renderer's own.
      const md = boxMarkdown(box) || text;
      if (md && !insertMarkdownAtCaret(md, container)) insertTextAtCaret(md, container);
      return;
    }
    if (text) insertTextAtCaret(text, container);
  }

  // ---- The session: synchronisation state and the listeners ----

  /**
   * page: the page's operations and elements (see LIVE_PAGE_FIELDS). Answers
   * the session object; install() adds the container's listeners.
   */
  function createLiveSession(page) {
    const p = page || {};
    let dirty = false;
    let timer = null;
    const call = (name, ...args) => (typeof p[name] === 'function' ? p[name](...args) : undefined);
    const container = () => p.previewContent || null;
    let converted = null;
    // The conversion waits for a pause in the typing (QorEditorCore.afterPause).
    const waitForPause = (fn) => (core() ? core().afterPause(fn, SYNC_DELAY_MS) : { id: setTimeout(fn, SYNC_DELAY_MS) });
    const cancelSync = () => {
      if (timer) (core() ? core().cancelPause(timer) : clearTimeout(timer.id));
      timer = null;
    };

    function parts() {
      if (!converted || converted.container !== container()) {
        converted = Object.assign(createConvertedParts(container()), { container: container() });
      }
      return converted;
    }

    // After a render the whole view is unconverted: it is converted in idle
    // slices, so that the conversion after the first typing reads only the
    // blocks typed in.
    let priming = null;
    let primeRestart = false;
    const PRIME_SLICE_MS = 8;
    // Typing without pause leaves no idle time: a slice then runs anyway.
    const PRIME_WAIT_MS = 100;
    const idle = (fn) => (typeof window.requestIdleCallback === 'function'
      ? { idle: window.requestIdleCallback(fn, { timeout: PRIME_WAIT_MS }) }
      : { timer: setTimeout(fn, 16) });
    function stopPriming() {
      if (!priming) return;
      if (priming.idle !== undefined) window.cancelIdleCallback(priming.idle);
      if (priming.timer !== undefined) clearTimeout(priming.timer);
      priming = null;
    }
    function primeSlice(deadline) {
      priming = null;
      const c = container();
      if (!c || !c.isConnected) return;
      const until = performance.now() + PRIME_SLICE_MS;
      const idleLeft = deadline && typeof deadline.timeRemaining === 'function' && !deadline.didTimeout
        ? () => deadline.timeRemaining() >= 1 : () => true;
      // A key pressed meanwhile waits for at most one slice.
      const stop = () => performance.now() >= until || !idleLeft();
      const restart = primeRestart;
      primeRestart = false;
      if (!parts().prime || parts().prime(stop, restart)) return;
      priming = idle(primeSlice);
    }

    // While the Raw text is hidden, its textarea is not written at every
    // conversion (a write costs about as much as the note is long): the text
    // waits here until something reads the textarea or shows it.
    let pendingText = null;
    const textValue = (() => {
      for (let o = p.noteTextarea; o; o = Object.getPrototypeOf(o)) {
        const d = Object.getOwnPropertyDescriptor(o, 'value');
        if (d && d.get && d.set) return d;
      }
      return null;
    })();

    function writeText(md) {
      pendingText = null;
      textValue.set.call(p.noteTextarea, md);
    }

    function writeMarkdown() {
      const md = parts().markdown();
      if (md === null || !p.noteTextarea) return;
      if (!textValue) { p.noteTextarea.value = md; return; }
      if (call('isRawTextHidden')) pendingText = md === textValue.get.call(p.noteTextarea) ? null : md;
      else writeText(md);
    }

    // Every read of the textarea takes the waiting text first, and a write
    // replaces it: whoever reads or writes `value` sees one text.
    function guardTextarea() {
      const ta = p.noteTextarea;
      if (!ta || !textValue || Object.prototype.hasOwnProperty.call(ta, 'value')) return;
      Object.defineProperty(ta, 'value', {
        configurable: true,
        get() { session.flushText(); return textValue.get.call(this); },
        set(v) { pendingText = null; textValue.set.call(this, v); },
      });
    }

    // A Live view the page does not show takes no edits into the note: it
    // may hold an old rendering, and the web view edits a hidden selection.
    const hidden = () => typeof p.isLiveViewShown === 'function' && !p.isLiveViewShown();

    function runSync() {
      timer = null;
      if (!container()) return;
      if (hidden()) { dirty = false; return; }
      writeMarkdown();
      call('pushHistorySnapshot', false);
      call('updateStats');
      call('triggerAutoSave', false);
      dirty = false;
    }

    const session = {
      syncPreviewToMarkdown(immediate) {
        cancelSync();
        if (immediate) { runSync(); return; }
        dirty = true;
        timer = waitForPause(runSync);
      },
      /** Drops a pending synchronisation without running it. */
      dropPendingSync() {
        cancelSync();
        dirty = false;
      },
      /** The immediate commit after a structural edit (no history step). */
      commit() {
        if (hidden()) return;
        dirty = true;
        if (!container()) return;
        writeMarkdown();
        call('updateStats');
        call('triggerAutoSave', false);
      },
      /** The view's Markdown (null without the converter), converting only the blocks changed since the last reading. */
      markdown() { return container() ? parts().markdown() : null; },
      /** The view's markup, as innerHTML gives it. */
      markup() { return container() ? parts().markup() : ''; },
      /** Runs move, which only moves the view's top-level nodes into or out of block groups, keeping their order. */
      regroup(move) { if (container()) parts().regroup(move); else move(); },
      /** The caret as {start, end} characters of the view's text, or null. */
      caretOffset() {
        const c = container();
        if (c && !parts().textOffset) return core() ? core().getPreviewCaretOffset(c) : null;
        const sel = window.getSelection();
        if (!c || !sel || sel.rangeCount === 0) return null;
        const range = sel.getRangeAt(0);
        if (!c.contains(range.startContainer)) return null;
        const start = parts().textOffset(range.startContainer, range.startOffset);
        if (start === null) return null;
        const end = c.contains(range.endContainer) ? parts().textOffset(range.endContainer, range.endOffset) : start;
        return { start, end: end === null ? start : end };
      },
      isLiveDirty() { return dirty; },
      /** Converts the view ahead of the first typing, in idle slices. */
      primeConversion() {
        stopPriming();
        primeRestart = true;
        priming = idle(primeSlice);
      },
      /** The note's text as the Live view last converted it, without writing the textarea. */
      text() {
        if (pendingText !== null) return pendingText;
        if (!p.noteTextarea) return '';
        return textValue ? textValue.get.call(p.noteTextarea) : p.noteTextarea.value;
      },
      /** Writes the waiting text into the textarea (before it is shown). */
      flushText() {
        if (pendingText !== null) writeText(pendingText);
      },
      /** Cleared by the page when it renders the Live view afresh. */
      setLiveDirty(value) { dirty = !!value; },
      hasPendingSync() { return timer !== null; },
      normalizePreviewBlocks(block) { normalizePreviewBlocks(container(), block); },
      /** The code-paste form of LiveEditorContext for one paste. */
      pasteContext() {
        return {
          previewContent: container(),
          noteTextarea: p.noteTextarea || null,
          liveHistory: p.liveHistory || null,
          pushHistorySnapshot: p.pushHistorySnapshot,
          pushLiveSnapshot: p.pushLiveSnapshot,
          updateSnapshotPositions: p.updateSnapshotPositions,
          normalizePreviewBlocks: () => normalizePreviewBlocks(container()),
          updateStats: p.updateStats,
          triggerAutoSave: p.triggerAutoSave,
          updateFormatToolbarUI: p.updateFormatToolbarUI,
          triggerFocusDimming: call('isFocusDimmingActive') ? p.triggerFocusDimming : null,
        };
      },
      /** The language-list form of LiveEditorContext for one button click. */
      languageListContext() {
        return {
          previewContent: container(),
          noteTextarea: p.noteTextarea || null,
          pushHistorySnapshot: p.pushHistorySnapshot,
          pushLiveSnapshot: p.pushLiveSnapshot,
          triggerAutoSave: p.triggerAutoSave,
          updateStats: p.updateStats,
        };
      },
      /** The key-router form of LiveEditorContext for one key press. */
      keyContext() {
        return {
          previewContent: container(),
          noteTextarea: p.noteTextarea || null,
          slashCommandMenu: p.slashCommandMenu || null,
          pushHistorySnapshot: p.pushHistorySnapshot,
          pushLiveSnapshot: p.pushLiveSnapshot,
          updateStats: p.updateStats,
          triggerAutoSave: p.triggerAutoSave,
          bindPreviewCheckboxes: p.bindPreviewCheckboxes,
          updateSnapshotPositions: p.updateSnapshotPositions,
          isRawHistoryBurstPending: p.isRawHistoryBurstPending,
          onUpdate: session.commit,
          syncPreviewToMarkdown: session.syncPreviewToMarkdown,
        };
      },
      handleInput(e) {
        const t = e && e.target;
        if (t && t.nodeType === 1 && (t.classList.contains('md-task-checkbox') || t.closest('.md-task-label'))) return;
        if (hidden()) return;
        dirty = true;
        const composing = !!(e && e.isComposing);
        if (!composing) stepOuts();
        session.syncPreviewToMarkdown(false);
        call('pushLiveSnapshot', false);
        call('scheduleFormatToolbarUI');
        if (call('isTypewriterActive')) call('updateTypewriterScroll'); else call('ensureCaretVisiblePreview');
        if (call('isFocusDimmingActive')) call('triggerFocusDimming');
        if (!composing) normaliseAtCaret();
      },
      /**
       * A paste (or a drop) into the Live view: code blocks take plain text
       * (handlePaste); elsewhere Markdown is rendered, web markup converted
       * first, and prose typed in; then one commit and one undo step.
       */
      paste(e, data) {
        const c = container();
        if (!c || !core()) return;
        if (e && typeof e.preventDefault === 'function') e.preventDefault();
        const clipboard = data || (e && e.clipboardData);
        if (!clipboard) return;
        call('updateSnapshotPositions');
        if (handlePaste(e, c, session.pasteContext())) return;
        const given = { text: clipboard.getData('text/plain'), html: clipboard.getData('text/html') };
        // The web view may hand a paste's markup over rewritten, its mailto
        // and relative links left without addresses: then the host reads
        // the clipboard's own.
        const read = !data && typeof p.readClipboardMarkup === 'function' && dropsAddresses(given.html)
          ? p.readClipboardMarkup() : null;
        if (!read) { session.insertPaste(given); return; }
        const range = core().currentRange(c);
        const at = range && range.cloneRange();
        // The node the caret was in (a range's ends move out of removed
        // nodes, a node does not) and the note drawn.
        const caretNode = range && range.startContainer;
        const drawn = call('drawnNoteId');
        Promise.resolve(read).then((held) => {
          if (held && typeof held.html === 'string' && held.html !== '') return { text: given.text, html: held.html, source: held.sourceUrl || '' };
          console.warn('The host read no markup on the clipboard; the web view\'s is pasted.');
          return given;
        }, (err) => {
          console.warn('The clipboard\'s own markup could not be read; the web view\'s is pasted:', err);
          return given;
        }).then((chosen) => {
          // Another note drawn meanwhile: the paste was not meant for it.
          if (call('drawnNoteId') !== drawn || (at && (container() !== c || !c.contains(caretNode)))) {
            console.warn('The view changed before the clipboard was read; nothing was pasted.');
            return;
          }
          if (at) {
            const sel = window.getSelection();
            sel.removeAllRanges();
            sel.addRange(at);
          }
          session.insertPaste(chosen);
        });
      },
      /** Inserts a paste's { text, html, source } at the caret: one commit and one undo step. */
      insertPaste(clipboard) {
        const c = container();
        if (!c || !core()) return;
        insertPastedData(clipboard, c);
        normalizePreviewBlocks(c);
        call('bindPreviewCheckboxes');
        dirty = true;
        const md = parts().markdown();
        if (md !== null && p.noteTextarea) p.noteTextarea.value = md;
        call('pushHistorySnapshot', false);
        call('pushLiveSnapshot', true);
        call('updateStats');
        call('triggerAutoSave', false);
        call('updateFormatToolbarUI');
        if (call('isFocusDimmingActive')) call('triggerFocusDimming');
      },
      // Drops and the primary-selection paste reach the view as input, not
      // as paste: they take the same road. A drop moves the caret to its place first.
      handleBeforeInput(e) {
        if (!e || (e.inputType !== 'insertFromDrop' && e.inputType !== 'insertFromPaste') || !e.dataTransfer) return;
        const ranges = typeof e.getTargetRanges === 'function' ? e.getTargetRanges() : [];
        if (ranges.length) {
          const r = document.createRange();
          r.setStart(ranges[0].startContainer, ranges[0].startOffset);
          r.setEnd(ranges[0].endContainer, ranges[0].endOffset);
          const sel = window.getSelection();
          sel.removeAllRanges();
          sel.addRange(r);
        }
        session.paste(e, e.dataTransfer);
      },
      handleCompositionEnd() {
        stepOuts();
        normaliseAtCaret();
      },
      handleFocus() {
        call('updateSnapshotPositions');
        if (call('isTypewriterActive')) call('updateTypewriterScroll');
      },
      handleBlur() {
        document.body.classList.remove('focus-dimmed-active');
        const frame = document.querySelector('.editor-body-container');
        if (frame) frame.classList.remove('focus-dimmed-active');
        // Only a change is written back: focusing and leaving keeps the note as stored.
        if (dirty) session.syncPreviewToMarkdown(true);
      },
      handleKeyup(e) {
        call('updateSnapshotPositions');
        if (/^(Enter|ArrowUp|ArrowDown|ArrowLeft|ArrowRight|Home|End|PageUp|PageDown)$/.test(e.key)) {
          if (call('isTypewriterActive')) call('updateTypewriterScroll'); else call('ensureCaretVisiblePreview');
        }
      },
      handleClick(e) {
        const t = core() && core().elementOf(e.target);
        if (t && t.closest('.md-task-label, .md-task-checkbox, .md-task-custom-check, .md-code-copy-btn, ' +
          '.md-code-lang-btn, .md-table-del-row-btn, .md-task-sync-btn')) return;
        caretBelowLastBlock(e);
        call('updateSnapshotPositions');
        if (call('isTypewriterActive')) call('updateTypewriterScroll');
      },
      // A fold toggled by the user changes the saved fold mark. Rendering
      // fires toggles too, but those agree with the fold mark in the markup.
      handleToggle(e) {
        const t = e && e.target;
        if (!t || t.nodeName !== 'DETAILS' || !t.classList.contains('md-callout')) return;
        const mark = t.open ? '+' : '-';
        if (t.getAttribute('data-callout-fold') === mark) return;
        t.setAttribute('data-callout-fold', mark);
        dirty = true;
      },
      install() {
        const c = container();
        if (!c || c.__qorLiveSession) return session;
        c.__qorLiveSession = session;
        guardTextarea();
        c.addEventListener('toggle', session.handleToggle, true);
        c.addEventListener('input', session.handleInput);
        c.addEventListener('compositionend', session.handleCompositionEnd);
        c.addEventListener('focus', session.handleFocus);
        c.addEventListener('blur', session.handleBlur);
        c.addEventListener('keyup', session.handleKeyup);
        c.addEventListener('keyup', (e) => {
          const slash = window.QorSlashCommands;
          if (slash && typeof slash.handleKeyup === 'function') slash.handleKeyup(e, 'preview');
        });
        c.addEventListener('click', session.handleClick);
        c.addEventListener('paste', (e) => session.paste(e));
        c.addEventListener('beforeinput', session.handleBeforeInput);
        c.addEventListener('click', () => {
          const slash = window.QorSlashCommands;
          if (slash && typeof slash.getActiveSource === 'function' && slash.getActiveSource() === 'preview' &&
            typeof slash.hideSlashMenu === 'function') slash.hideSlashMenu();
        });
        c.addEventListener('keydown', (e) => { handleKeyDown(e, session.keyContext()); });
        return session;
      },
    };

    function stepOuts() {
      const c = container();
      const k = core();
      const range = k && k.currentRange(c);
      if (!range || !range.collapsed) return;
      const marker = closingMarkerStepOut(range, c);
      const r2 = k.currentRange(c) || range;
      const spoiler = spoilerStepOut(r2, c);
      const r3 = k.currentRange(c);
      if (marker || spoiler || !r3 || r3.startContainer.nodeType !== 3) return;
      // Markers typed in code are code.
      if (k.closestIn(r3.startContainer, 'pre, code', c)) return;
      // One undo gives the typed markers back as text.
      const node = r3.startContainer;
      if (matchInlineShortcut(node.nodeValue.slice(0, r3.startOffset))) {
        call('pushLiveSnapshot', true);
        tryAutoFormatInline(node, r3.startOffset);
      }
    }

    // A click in the empty space below the last block means "write after
    // it": the web view would put the caret at the note's start, or in the
    // last table cell. The caret goes to the end of a last paragraph, or
    // into a new paragraph after any other last block.
    function caretBelowLastBlock(e) {
      const c = container();
      const k = core();
      const t = e && e.target;
      if (!c || !k || !t || t.nodeType !== 1 || !c.contains(t) || k.topBlockOf(t, c)) return;
      // A selection dragged out to there is the user's.
      const sel = window.getSelection();
      if (sel && sel.rangeCount && !sel.getRangeAt(0).collapsed) return;
      const blocks = k.topLevelBlocks(c);
      const last = blocks[blocks.length - 1];
      if (!last || e.clientY <= last.getBoundingClientRect().bottom) return;
      if (last.matches('p, div.md-p')) {
        k.focusEditable(last, true);
        return;
      }
      const p = k.newParagraph(document);
      last.after(p);
      k.focusEditable(p, false);
    }

    function normaliseAtCaret() {
      const c = container();
      if (!c) return;
      const sel = window.getSelection();
      const anchor = sel && sel.anchorNode;
      const block = anchor && c.contains(anchor) ? core().topBlockOf(anchor, c) : null;
      normalizePreviewBlocks(c, block);
    }

    return session;
  }

  // ---- Key routing ----

  /** BlockKeyOptions built from a key-router LiveEditorContext. */
  function blockOptionsFrom(ctx) {
    const fn = (f) => (typeof f === 'function' ? f : function () {});
    const pushRaw = fn(ctx.pushHistorySnapshot);
    const pushLive = fn(ctx.pushLiveSnapshot);
    return {
      pushHistory(minor) { pushRaw(!!minor); pushLive(true); },
      pushLiveHistory(immediate) { pushLive(!!immediate); },
      onUpdate: typeof ctx.onUpdate === 'function' ? ctx.onUpdate : () => fallbackCommit(ctx),
      bindCheckboxes: fn(ctx.bindPreviewCheckboxes),
    };
  }

  function fallbackCommit(ctx) {
    const md = containerMarkdown(ctx.previewContent);
    if (md !== null && ctx.noteTextarea) ctx.noteTextarea.value = md;
    if (typeof ctx.updateStats === 'function') ctx.updateStats();
    if (typeof ctx.triggerAutoSave === 'function') ctx.triggerAutoSave(false);
  }

  function slashMenuServesLive(ctx) {
    const menu = ctx.slashCommandMenu;
    const slash = window.QorSlashCommands;
    if (!menu || menu.classList.contains('hidden') || menu.hidden) return false;
    return !!(slash && typeof slash.getActiveSource === 'function' && slash.getActiveSource() === 'preview');
  }

  function slashMenuHidden(ctx) {
    const menu = ctx.slashCommandMenu;
    return !menu || menu.classList.contains('hidden') || menu.hidden;
  }

  const noModifier = (e) => !e.ctrlKey && !e.metaKey && !e.altKey;
  const STOP = 'stop';

  function coreCall(name, ...args) {
    const c = core();
    return !!(c && typeof c[name] === 'function' && c[name](...args));
  }

  // Input methods compose through keydown too: nothing may act on those keys.
  function ruleComposition(e) {
    return e.isComposing || e.keyCode === 229 ? STOP : false;
  }

  function ruleSnapshotPositions(e, ctx) {
    const pending = typeof ctx.isRawHistoryBurstPending === 'function' && ctx.isRawHistoryBurstPending();
    if (!pending && noModifier(e) && typeof ctx.updateSnapshotPositions === 'function') ctx.updateSnapshotPositions();
    return false;
  }

  // handleAtomKey is in the inline atoms section above.
  function ruleAtomBeside(e, ctx) {
    if (!/^(ArrowLeft|ArrowRight|Backspace|Delete)$/.test(e.key)) return false;
    return typeof QorLiveEditorEngine.handleAtomKey === 'function' && !!QorLiveEditorEngine.handleAtomKey(e, ctx);
  }

  function ruleBlockBoundary(e, ctx) {
    if (!/^Arrow(Left|Right|Up|Down)$/.test(e.key) || e.shiftKey || !noModifier(e)) return false;
    return coreCall('navigateBlockBoundary', e, ctx.previewContent);
  }

  function ruleBlockMove(e, ctx) {
    if (!e.altKey || !/^Arrow(Up|Down)$/.test(e.key)) return false;
    return coreCall('moveBlock', e, ctx.previewContent, blockOptionsFrom(ctx));
  }

  function ruleSlashMenu(e, ctx) {
    if (!slashMenuServesLive(ctx)) return false;
    const slash = window.QorSlashCommands;
    return typeof slash.handleKeydown === 'function' && !!slash.handleKeydown(e, 'preview');
  }

  function ruleEnter(e, ctx) {
    if (e.key !== 'Enter' || slashMenuServesLive(ctx)) return false;
    return coreCall('handleBlockEnter', e, ctx.previewContent, blockOptionsFrom(ctx));
  }

  function ruleBackspace(e, ctx) {
    if (e.key !== 'Backspace' || !noModifier(e) || slashMenuServesLive(ctx)) return false;
    // The emptied run goes; the Markdown follows at the next synchronisation.
    if (coreCall('handleInlineStyleBoundary', e, ctx.previewContent)) { debouncedSync(ctx); return true; }
    return coreCall('handleBlockBackspace', e, ctx.previewContent, blockOptionsFrom(ctx));
  }

  function ruleListTab(e, ctx) {
    if (e.key !== 'Tab' || slashMenuServesLive(ctx)) return false;
    return coreCall('handleListTab', e, ctx.previewContent, blockOptionsFrom(ctx));
  }

  function ruleBlockShortcut(e, ctx) {
    if (e.key !== ' ' || e.shiftKey || !noModifier(e) || !slashMenuHidden(ctx)) return false;
    return tryBlockShortcut(ctx) || tryQuoteToCallout(ctx) || tryBulletToChecklist(ctx);
  }

  // Shift+Enter in a code block; Enter while the slash menu, open without
  // items, left it to the block kinds (a paragraph keeps the default); the
  // arrows on a code block's first and last lines.
  function ruleCodeBlockKeys(e, ctx) {
    if (e.key !== 'Enter') return codeBlockLineArrows(e, ctx);
    if (e.shiftKey) return coreCall('handleCodeBlockEnter', e, ctx.previewContent, blockOptionsFrom(ctx));
    if (!slashMenuServesLive(ctx)) return false;
    return coreCall('handleBlockEnter', e, ctx.previewContent, blockOptionsFrom(ctx), ['styledRun', 'paragraph']);
  }

  // Enter between a callout's icon, label and title goes into its body; the
  // web view's own Enter would split the header and lose the title.
  function ruleCalloutHeaderEnter(e, ctx) {
    const c = core();
    const container = ctx.previewContent;
    const range = c && c.currentRange(container);
    if (e.key !== 'Enter' || e.shiftKey || !range) return false;
    const header = c.closestIn(range.startContainer, '.md-callout-header', container);
    if (!header || c.closestIn(range.startContainer, '.md-callout-title', container)) return false;
    const callout = header.closest('.md-callout');
    // A folded body is hidden: the new line goes after the callout.
    if (c.isFolded(callout)) return paragraphAfterBlock(callout, ctx);
    let body = callout.querySelector('.md-callout-body');
    if (!body) { body = document.createElement('div'); body.className = 'md-callout-body'; callout.appendChild(body); }
    let target = body.querySelector(':scope > p, :scope > div.md-p');
    if (!target) { target = c.newParagraph(document); body.appendChild(target); }
    else if (!c.isBlank(target.textContent)) { target = c.newParagraph(document); body.insertBefore(target, body.firstChild); }
    c.focusEditable(target, false);
    const opts = blockOptionsFrom(ctx);
    opts.pushHistory(false);
    opts.pushLiveHistory(true);
    opts.onUpdate();
    return true;
  }

  function commitStep(ctx) {
    const opts = blockOptionsFrom(ctx);
    core().historyStep(opts, false);
    opts.onUpdate();
    return true;
  }

  function paragraphAfterBlock(block, ctx) {
    const p = core().newParagraph(document);
    block.after(p);
    core().focusEditable(p, false);
    return commitStep(ctx);
  }

  // ---- Tables ----

  function tableCellPlace(ctx) {
    const c = core();
    const container = ctx.previewContent;
    const range = c && c.currentRange(container);
    const cell = range && c.closestIn(range.startContainer, 'td, th', container);
    const row = cell && cell.parentElement;
    const table = cell && cell.closest('table');
    if (!row || row.tagName !== 'TR' || !table || !container.contains(table)) return null;
    return { c, range, cell, row, table };
  }

  const rowCells = (row) => Array.from(row.children).filter((n) => n.matches('td, th'));
  const isHeaderCell = (cell) => cell.tagName === 'TH' || !!cell.closest('thead');

  // The cell of `row` in the column of `cell`, else its first or last cell.
  function cellInColumn(row, cell, orLast) {
    const cells = rowCells(row);
    return cells[rowCells(cell.parentElement).indexOf(cell)] || cells[orLast ? cells.length - 1 : 0] || null;
  }

  // Removes a body row; the caret goes to the end of the same column's cell
  // in `target`, else in the header row (the only body row went).
  function removeBodyRow(t, target, orLast) {
    const header = t.table.tHead && t.table.tHead.rows[0];
    const into = target || header;
    const cell = into ? cellInColumn(into, t.cell, orLast) : null;
    const body = t.row.parentElement;
    t.row.remove();
    // A table without body rows is written with no tbody.
    if (body && body.tagName === 'TBODY' && !body.rows.length && t.table.tHead) body.remove();
    if (cell) t.c.focusEditable(cell, true);
    else t.c.focusEditable(t.table.querySelector('th, td') || t.table, true);
  }

  // Tab selects the whole next cell so that typing replaces it.
  function selectCell(cell) {
    const c = core();
    c.focusEditable(cell, false);
    if (c.isBlockEmpty(cell)) return;
    let end = cell.childNodes.length;
    while (end > 0) {
      const last = cell.childNodes[end - 1];
      if (last.nodeType === 1 && (last.nodeName === 'BR' || last.matches('.md-table-del-row-btn'))) end -= 1;
      else break;
    }
    const r = document.createRange();
    r.setStart(cell, 0);
    r.setEnd(cell, end);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(r);
  }

  function tableTab(e, ctx, t) {
    const cells = Array.from(t.table.querySelectorAll('th, td')).filter((x) => x.closest('table') === t.table);
    const i = cells.indexOf(t.cell);
    if (e.shiftKey) {
      if (i > 0) selectCell(cells[i - 1]);
      return true;
    }
    if (i < cells.length - 1) { selectCell(cells[i + 1]); return true; }
    let body = t.table.tBodies[0];
    if (!body) { body = document.createElement('tbody'); t.table.appendChild(body); }
    const fresh = t.c.createTableBodyRow(document, t.c.tableColumnCount(t.table));
    body.appendChild(fresh);
    t.c.focusEditable(fresh.cells[0], false);
    return commitStep(ctx);
  }

  // Tab and Shift+Tab between cells; Alt+Backspace or Ctrl+Shift+Backspace
  // deletes the row; Backspace deletes a blank body row.
  function ruleTableKeys(e, ctx) {
    if ((e.key !== 'Tab' && e.key !== 'Backspace') || slashMenuServesLive(ctx)) return false;
    const t = tableCellPlace(ctx);
    if (!t) return false;
    if (e.key === 'Tab') return tableTab(e, ctx, t);
    const rowKey = (e.altKey && !e.ctrlKey && !e.metaKey) || (e.ctrlKey && e.shiftKey && !e.altKey);
    if (rowKey) {
      if (isHeaderCell(t.cell)) return true;
      removeBodyRow(t, t.row.previousElementSibling || t.row.nextElementSibling, false);
      return commitStep(ctx);
    }
    if (e.shiftKey || !noModifier(e) || isHeaderCell(t.cell) || !t.c.isBlankTableRow(t.row)) return false;
    removeBodyRow(t, t.row.previousElementSibling, true);
    return commitStep(ctx);
  }

  // Backspace beside a table but inside its wrapper removes the table.
  function tableWrapperBackspace(ctx, c, range) {
    const container = ctx.previewContent;
    const wrapper = c.closestIn(range.startContainer, '.md-table-wrapper', container);
    if (!wrapper) return false;
    const table = wrapper.querySelector('table');
    if (table && table.contains(range.startContainer)) return false;
    const p = c.newParagraph(document);
    wrapper.replaceWith(p);
    c.focusEditable(p, false);
    try { document.execCommand('removeFormat'); } catch (err) { /* typing style stays */ }
    return commitStep(ctx);
  }

  // ---- Callouts and quotes ----

  // Backspace in a callout header before its title, or at the start of the
  // title, would delete the non-editable icon or label: taken, nothing done.
  function calloutLabelBackspace(ctx, c, range) {
    if (!range.collapsed) return false;
    const container = ctx.previewContent;
    const header = c.closestIn(range.startContainer, '.md-callout-header', container);
    if (!header) return false;
    const title = header.querySelector('.md-callout-title');
    if (title && title.contains(range.startContainer)) return c.isCaretAtStartOfElement(title, range);
    if (range.startContainer !== header) return false;
    const guard = header.querySelector('.md-callout-label') || header.querySelector('.md-callout-icon');
    if (!guard) return false;
    return range.startOffset <= Array.prototype.indexOf.call(header.childNodes, guard) + 1;
  }

  function ruleTableAndLabelBackspace(e, ctx) {
    if (e.key !== 'Backspace') return false;
    const c = core();
    const range = c && c.currentRange(ctx.previewContent);
    if (!range) return false;
    return tableWrapperBackspace(ctx, c, range) || calloutLabelBackspace(ctx, c, range);
  }

  // Delete at an item's end, and a selection deleted into an item: the
  // joined item leaves no empty task or bullet behind.
  function ruleItemJoinDelete(e, ctx) {
    if ((e.key !== 'Delete' && e.key !== 'Backspace') || slashMenuServesLive(ctx)) return false;
    return coreCall('handleItemJoinDelete', e, ctx.previewContent, blockOptionsFrom(ctx));
  }

  const hasModifier = (e) => e.shiftKey || e.ctrlKey || e.metaKey;

  function caretToEndOfBlock(block) {
    const c = core();
    return c.focusEditable(c.getBlockEditableTarget(block, true) || block, true);
  }

  function caretToStartOfBlock(block) {
    const c = core();
    return c.focusEditable(c.getBlockEditableTarget(block, false) || block, false);
  }

  // The caret enters a callout's body at its first paragraph.
  function intoCalloutBody(callout) {
    const c = core();
    const body = callout.querySelector('.md-callout-body');
    const target = body ? (body.querySelector('p') || body) : null;
    if (!target) return false;
    if (c.isBlank(target.textContent) && !target.querySelector('img')) target.innerHTML = '<br>';
    return c.focusEditable(target, false);
  }

  function calloutTitleKey(e, ctx, c, range) {
    const title = c.closestIn(range.startContainer, '.md-callout-title', ctx.previewContent);
    if (!title) return false;
    const callout = title.closest('.md-callout');
    if (e.key === 'Enter' || e.key === 'ArrowDown') {
      if (c.isFolded(callout)) {
        // The hidden body never takes the caret.
        if (e.key === 'Enter') return paragraphAfterBlock(callout, ctx);
        const next = c.neighbourBlock(callout, false);
        return next ? caretToStartOfBlock(next) : paragraphAfterBlock(callout, ctx);
      }
      return intoCalloutBody(callout);
    }
    if (e.key !== 'ArrowUp') return false;
    const prev = c.neighbourBlock(callout, true);
    if (prev) return caretToEndOfBlock(prev);
    const p = c.newParagraph(document);
    callout.before(p);
    return c.focusEditable(p, false);
  }

  function calloutFirstParagraphUp(e, ctx, c, range) {
    if (!hasModifier(e) || (e.key !== 'ArrowUp' && e.key !== 'ArrowLeft')) return false;
    const body = c.closestIn(range.startContainer, '.md-callout-body', ctx.previewContent);
    const first = body && (body.querySelector('p') || body);
    if (!first || !first.contains(range.startContainer)) return false;
    if (e.key === 'ArrowLeft' && !c.isCaretAtStartOfElement(first, range)) return false;
    const title = body.closest('.md-callout').querySelector('.md-callout-title');
    return !!title && c.focusEditable(title, true);
  }

  // Blocks whose lines are their own: ArrowDown anywhere in one enters the
  // callout below. Lists, tables and code move the caret within themselves.
  const LINE_BLOCKS = 'p, div.md-p, div.md-spacer-line, h1, h2, h3, h4, h5, h6';

  // A list's last line is its last item: ArrowDown there leaves the list.
  function inLastListItem(block, range, c) {
    if (!block.matches('ul, ol')) return false;
    const items = block.querySelectorAll('li');
    const item = c.closestIn(range.startContainer, 'li', block.parentNode);
    return !!item && item === items[items.length - 1];
  }

  function enterCalloutFromAbove(e, ctx, c, range) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowRight') return false;
    const container = ctx.previewContent;
    if (c.closestIn(range.startContainer, '.md-callout', container)) return false;
    const block = c.topBlockOf(range.startContainer, container);
    const next = block && c.siblingBlock(block, false);
    if (!next || !next.classList.contains('md-callout')) return false;
    if (e.key === 'ArrowDown' && !block.matches(LINE_BLOCKS) && !inLastListItem(block, range, c)) return false;
    if (e.key === 'ArrowRight' && !isCaretAtEndOfBlock(block, range)) return false;
    const title = next.querySelector('.md-callout-title');
    if (title) return c.focusEditable(title, false);
    return intoCalloutBody(next);
  }

  function isEmptyCalloutOrQuote(el) {
    if (!el) return false;
    if (el.classList.contains('md-callout')) return isCalloutEmpty(el);
    return el.tagName === 'BLOCKQUOTE' && isBlockquoteEmpty(el);
  }

  function forwardDeleteEmpty(e, ctx, c, range) {
    if (e.key !== 'Delete' || !noModifier(e) || e.shiftKey) return false;
    const container = ctx.previewContent;
    const inside = c.closestIn(range.startContainer, '.md-callout, blockquote', container);
    if (!inside) {
      const block = c.topBlockOf(range.startContainer, container);
      const next = block && c.siblingBlock(block, false);
      if (isEmptyCalloutOrQuote(next) && isCaretAtEndOfBlock(block, range)) {
        next.remove();
        return commitStep(ctx);
      }
      // The web view's Delete would take a callout's icon, label and title
      // apart and pull its title into this block: nothing joins.
      return !!next && next.classList.contains('md-callout') && range.collapsed && c.isCaretAtEndOfElement(block, range);
    }
    if (!isEmptyCalloutOrQuote(inside)) {
      // At the end of a folded title the web view would pull in the hidden body.
      const title = range.collapsed && c.closestIn(range.startContainer, '.md-callout-title', container);
      return !!title && c.isFolded(inside) && c.isCaretAtEndOfElement(title, range);
    }
    const prev = c.siblingBlock(inside, true);
    const next = c.siblingBlock(inside, false);
    const p = c.newParagraph(document);
    inside.replaceWith(p);
    if (prev) caretToEndOfBlock(prev);
    else if (next) caretToEndOfBlock(next);
    else c.focusEditable(p, false);
    return commitStep(ctx);
  }

  // Title keys, entering a callout from above, leaving its first body
  // paragraph upward, and forward Delete of empty callouts and quotes.
  function ruleCalloutKeys(e, ctx) {
    if (!/^(Enter|ArrowUp|ArrowDown|ArrowLeft|ArrowRight|Delete)$/.test(e.key) || e.altKey) return false;
    const c = core();
    const range = c && c.currentRange(ctx.previewContent);
    if (!range) return false;
    return calloutTitleKey(e, ctx, c, range) || calloutFirstParagraphUp(e, ctx, c, range) ||
      enterCalloutFromAbove(e, ctx, c, range) || forwardDeleteEmpty(e, ctx, c, range);
  }

  /**
   * Click rules of callouts, after the container's other click rules: a
   * click in a foldable callout's title edits it without folding; a click
   * elsewhere in an open callout's header puts the caret at the title's end.
   */
  function handleCalloutClick(e, container) {
    const c = core();
    const t = c && e && c.elementOf(e.target);
    if (!t || !container || !container.contains(t)) return false;
    const callout = t.closest('.md-callout');
    if (!callout) return false;
    if (t.closest('.md-callout-title')) {
      if (callout.tagName === 'DETAILS') e.preventDefault();
      return true;
    }
    const header = t.closest('.md-callout-header');
    if (!header || callout.tagName === 'DETAILS' || t.closest('.md-callout-chevron')) return false;
    const title = header.querySelector('.md-callout-title');
    return !!title && c.focusEditable(title, true);
  }

  // ---- Code blocks ----

  // The rows of the language list, in order: [id, name shown in the list].
  const SUPPORTED_CODE_LANGUAGES = [
    ['', 'Plain Text'], ['javascript', 'JavaScript'], ['typescript', 'TypeScript'], ['python', 'Python'],
    ['html', 'HTML / XML'], ['css', 'CSS'], ['json', 'JSON'], ['bash', 'Bash / Shell'], ['sql', 'SQL'],
    ['markdown', 'Markdown'], ['rust', 'Rust'], ['go', 'Go'], ['java', 'Java'], ['cpp', 'C++'],
  ];

  const CODE_LANG_CLASS = /(?:^|\s)lang-([A-Za-z0-9_-]*)/;

  /** The language id in a code element's class, lower-cased ('' for none). */
  function codeLanguageOf(code) {
    const m = code ? CODE_LANG_CLASS.exec(code.getAttribute('class') || '') : null;
    return m ? m[1].toLowerCase().trim() : '';
  }

  // Written as a class: only the characters a class name may hold.
  function setCodeLanguage(code, lang) {
    code.className = 'lang-' + ((/^[A-Za-z0-9_-]*/.exec(lang) || [''])[0]);
  }

  function setButtonLanguage(btn, lang) {
    if (!btn) return;
    btn.setAttribute('data-lang', lang);
    let label = btn.querySelector('.lang-text');
    if (!label) {
      label = document.createElement('span');
      label.className = 'lang-text';
      btn.insertBefore(label, btn.firstChild);
    }
    label.textContent = languageDisplayName(lang);
  }

  // The code as markup: highlighted for a language, escaped text without one.
  function codeMarkup(text, lang) {
    const md = markdown();
    if (lang && md && typeof md.highlightCode === 'function') return md.highlightCode(text, lang);
    if (md && typeof md.escapeHtml === 'function') return md.escapeHtml(text);
    const box = document.createElement('div');
    box.textContent = text;
    return box.innerHTML;
  }

  let lastCopiedCode = null;

  /** Remembers the code last copied from a code block: { text, lang }. */
  function setLastCopiedCode(record) {
    if (!record || typeof record.text !== 'string') return;
    lastCopiedCode = { text: record.text, lang: typeof record.lang === 'string' ? record.lang : '' };
  }

  function getLastCopiedCode() {
    return lastCopiedCode ? { text: lastCopiedCode.text, lang: lastCopiedCode.lang } : null;
  }

  /** A collapsed caret `offset` characters into el's text, else at el's end. */
  function setCaretAtCharOffset(el, offset) {
    if (!el) return;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let left = Math.max(0, Number(offset) || 0);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (left <= n.nodeValue.length) { core().placeCaret(n, left); return; }
      left -= n.nodeValue.length;
    }
    core().placeCaret(el, el.childNodes.length);
  }

  function codeBlockPlace(ctx) {
    const c = core();
    const container = ctx.previewContent;
    const range = c && c.currentRange(container);
    const pre = range && c.closestIn(range.startContainer, 'pre', container);
    if (!pre) return null;
    return { c, range, pre, code: pre.querySelector('code') || pre };
  }

  // Tab and Shift+Tab put two spaces in place of the selection.
  function ruleCodeTab(e, ctx) {
    if (e.key !== 'Tab' || slashMenuServesLive(ctx)) return false;
    const at = codeBlockPlace(ctx);
    if (!at) return false;
    const { range } = at;
    range.deleteContents();
    const node = range.startContainer;
    if (node.nodeType === 3) {
      node.insertData(range.startOffset, '  ');
      at.c.placeCaret(node, range.startOffset + 2);
    } else {
      const spaces = document.createTextNode('  ');
      range.insertNode(spaces);
      at.c.placeCaret(spaces, 2);
    }
    return commitStep(ctx);
  }

  // ArrowUp on the first line and ArrowDown on the last line leave the
  // block; without a block there, a new paragraph takes the caret. A line
  // feed at the very end of the code draws no line of its own.
  function codeBlockLineArrows(e, ctx) {
    if ((e.key !== 'ArrowUp' && e.key !== 'ArrowDown') || !noModifier(e) || e.shiftKey) return false;
    const at = codeBlockPlace(ctx);
    if (!at) return false;
    const c = at.c;
    if (e.key === 'ArrowDown') {
      const after = c.textAfter(at.code, at.range);
      if (after === null || after.replace(/\n$/, '').indexOf('\n') >= 0) return false;
      const next = c.neighbourBlock(at.pre, false);
      if (next) return caretToStartOfBlock(next);
      return paragraphAfterBlock(at.pre, ctx);
    }
    const before = c.textBefore(at.code, at.range);
    if (before === null || before.indexOf('\n') >= 0) return false;
    const prev = c.neighbourBlock(at.pre, true);
    if (prev) return caretToEndOfBlock(prev);
    const p = c.newParagraph(document);
    at.pre.before(p);
    c.focusEditable(p, false);
    return commitStep(ctx);
  }

  // ---- Paste into a code block ----

  const PASTE_CONTROLS = '.md-code-copy-btn, .md-code-lang-btn, .md-code-lang-dropdown';

  function pastedText(e) {
    const data = e && e.clipboardData;
    if (!data) return '';
    let text = data.getData('text/plain') || '';
    if (!text) {
      const html = data.getData('text/html') || '';
      if (html) {
        // Parsed inertly: nothing in it is loaded or run.
        const doc = new DOMParser().parseFromString(html, 'text/html');
        doc.querySelectorAll(PASTE_CONTROLS).forEach((n) => n.remove());
        text = doc.body ? doc.body.textContent : '';
      }
    }
    return text.replace(/\r\n?/g, '\n');
  }

  /** The language a paste into a code block of language `current` gives. */
  function pasteLanguage(current, text) {
    if (current && current !== 'plaintext' && current !== 'text') return current;
    const copied = lastCopiedCode;
    if (copied && copied.lang && copied.text) {
      const wanted = copied.text.trim();
      if (wanted === text.trim() || text.indexOf(copied.text) >= 0) return copied.lang;
    }
    const md = markdown();
    const found = md && typeof md.detectLanguage === 'function' ? md.detectLanguage(text) : '';
    return found || current;
  }

  function codePasteTarget(e, container) {
    const c = core();
    const sel = window.getSelection();
    const anchor = sel && sel.rangeCount ? sel.getRangeAt(0).startContainer : null;
    let pre = anchor && container.contains(anchor) ? c.closestIn(anchor, 'pre', container) : null;
    if (!pre && e && e.target && container.contains(c.elementOf(e.target))) pre = c.closestIn(e.target, 'pre', container);
    if (!pre) return null;
    const inAnchor = anchor ? c.closestIn(anchor, 'code', container) : null;
    return { pre, code: inAnchor && pre.contains(inAnchor) ? inAnchor : pre.querySelector('code') };
  }

  /**
   * Paste into a code block: plain text only, one text node or one
   * highlighting pass, and the block's language taken from the code last
   * copied or guessed. False outside a code block.
   */
  function handlePaste(e, container, ctx) {
    const c = core();
    if (!c || !container) return false;
    const target = codePasteTarget(e, container);
    if (!target) return false;
    const x = ctx || {};
    const run = (name, ...args) => (typeof x[name] === 'function' ? x[name](...args) : undefined);
    const caret = c.getPreviewCaretOffset(container);
    if (x.liveHistory && typeof x.liveHistory.updateCaret === 'function') x.liveHistory.updateCaret(caret);
    else run('updateSnapshotPositions');
    if (e && typeof e.preventDefault === 'function') e.preventDefault();
    const text = pastedText(e);
    let { code } = target;
    const { pre } = target;
    if (!code) {
      code = document.createElement('code');
      code.className = 'lang-';
      pre.appendChild(code);
    }
    const current = codeLanguageOf(code);
    const lang = pasteLanguage(current, text);
    if (lang !== current) {
      setCodeLanguage(code, lang);
      setButtonLanguage(pre.querySelector('.md-code-lang-btn'), lang);
    }
    // An empty block's placeholder <br> is no code.
    if (c.isBlank(code.textContent) && code.querySelector('br')) code.textContent = code.textContent;
    const range = c.currentRange(container);
    const inside = !!range && code.contains(range.startContainer) && code.contains(range.endContainer);
    const before = inside ? c.textBefore(code, range) : code.textContent;
    if (lang) {
      const after = inside ? c.textAfter(code, range) : '';
      code.innerHTML = codeMarkup(before + text + after, lang);
    } else {
      const node = document.createTextNode(text);
      if (inside) { range.deleteContents(); range.insertNode(node); } else code.appendChild(node);
      code.normalize();
    }
    setCaretAtCharOffset(code, before.length + text.length);
    run('normalizePreviewBlocks');
    const md = containerMarkdown(container);
    if (md !== null && x.noteTextarea) x.noteTextarea.value = md;
    run('pushHistorySnapshot', false);
    run('pushLiveSnapshot', true);
    run('updateStats');
    run('triggerAutoSave', false);
    run('updateFormatToolbarUI');
    run('triggerFocusDimming');
    return true;
  }

  // ---- The language list ----

  let openList = null; // { button, element, onDocKey, onDocDown }

  const CHECK_ICON = '<svg class="check-icon" width="12" height="12" viewBox="0 0 24 24" fill="none" ' +
    'stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M20 6 9 17l-5-5"/></svg>';

  function closeLanguageDropdown() {
    if (!openList) return;
    const { button, element, onDocKey, onDocDown } = openList;
    openList = null;
    document.removeEventListener('keydown', onDocKey, true);
    document.removeEventListener('mousedown', onDocDown, true);
    if (button) button.classList.remove('is-open');
    if (element) element.remove();
  }

  /** Rows whose name or id holds the filter, any case; all for an empty one. */
  function filterLanguageRows(list, filter) {
    const f = String(filter || '').toLowerCase().trim();
    list.querySelectorAll('.md-code-lang-item').forEach((row) => {
      const name = row.textContent.toLowerCase();
      const id = (row.getAttribute('data-lang') || '').toLowerCase();
      row.hidden = !!f && name.indexOf(f) < 0 && id.indexOf(f) < 0;
    });
  }

  /** Where the list goes, in window coordinates, for a button's box. */
  function languageListPosition(rect, viewWidth, viewHeight) {
    let top = rect.bottom + 4;
    if (top + 240 > viewHeight && rect.top > 250) top = rect.top - 244;
    const left = Math.min(Math.max(rect.left, 10), viewWidth - 190);
    return { top: Math.max(top, 10), left };
  }

  function buildLanguageList(active, choose) {
    const el = document.createElement('div');
    el.className = 'md-code-lang-dropdown';
    el.setAttribute('contenteditable', 'false');
    const wrap = document.createElement('div');
    wrap.className = 'md-code-lang-search-wrap';
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'md-code-lang-search';
    input.placeholder = 'Filter language...';
    input.setAttribute('autocomplete', 'off');
    wrap.appendChild(input);
    const list = document.createElement('div');
    list.className = 'md-code-lang-list';
    SUPPORTED_CODE_LANGUAGES.forEach(([id, name]) => {
      const row = document.createElement('div');
      // Plain Text is the active row of a block without a language.
      const isActive = id === active;
      row.className = 'md-code-lang-item' + (isActive ? ' is-active' : '');
      row.setAttribute('data-lang', id);
      const span = document.createElement('span');
      span.textContent = name;
      row.appendChild(span);
      if (isActive) row.insertAdjacentHTML('beforeend', CHECK_ICON);
      // The editor keeps its selection.
      row.addEventListener('mousedown', (ev) => ev.preventDefault());
      row.addEventListener('click', (ev) => { ev.preventDefault(); ev.stopPropagation(); choose(id); });
      list.appendChild(row);
    });
    input.addEventListener('input', () => filterLanguageRows(list, input.value));
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        const first = Array.from(list.querySelectorAll('.md-code-lang-item')).find((r) => !r.hidden);
        if (first) choose(first.getAttribute('data-lang') || '');
      } else if (ev.key === 'Escape') {
        ev.preventDefault();
        closeLanguageDropdown();
      }
    });
    el.append(wrap, list);
    return { el, input };
  }

  // The caret's offset in a code element's text, or null when it is elsewhere.
  function codeCaretOffset(code) {
    const sel = window.getSelection();
    if (!code || !sel || !sel.rangeCount) return null;
    const range = sel.getRangeAt(0);
    if (!code.contains(range.startContainer)) return null;
    const r = document.createRange();
    r.setStart(code, 0);
    r.setEnd(range.startContainer, range.startOffset);
    return r.toString().length;
  }

  /** Opens the language list under a code block's button, or closes it when open. */
  function toggleLanguageDropdown(button, pre, ctx) {
    if (!button) return;
    if (openList && openList.button === button) { closeLanguageDropdown(); return; }
    closeLanguageDropdown();
    const code = pre ? pre.querySelector('code') : null;
    const active = codeLanguageOf(code) || (button.getAttribute('data-lang') || '').toLowerCase();
    const caret = codeCaretOffset(code);
    button.classList.add('is-open');
    const built = buildLanguageList(active, (id) => {
      selectCodeLanguage(id, button, pre, ctx);
      closeLanguageDropdown();
      // The search box had the focus: the caret goes back into the code,
      // where it stood (else at the code's end), so typing goes on there.
      if (!code || !code.isConnected) return;
      const live = (ctx && ctx.previewContent) || pre.closest('.md-preview-content');
      if (live) { try { live.focus({ preventScroll: true }); } catch (e) { /* detached */ } }
      setCaretAtCharOffset(code, caret !== null ? caret : code.textContent.replace(/\n$/, '').length);
    });
    const el = built.el;
    el.style.position = 'fixed';
    const at = languageListPosition(button.getBoundingClientRect(), window.innerWidth, window.innerHeight);
    el.style.top = at.top + 'px';
    el.style.left = at.left + 'px';
    document.body.appendChild(el);
    const onDocDown = (ev) => {
      const t = ev.target;
      if (t && t.nodeType === 1 && (el.contains(t) || button.contains(t))) return;
      closeLanguageDropdown();
    };
    const onDocKey = (ev) => { if (ev.key === 'Escape') closeLanguageDropdown(); };
    document.addEventListener('mousedown', onDocDown, true);
    document.addEventListener('keydown', onDocKey, true);
    openList = { button, element: el, onDocKey, onDocDown };
    setTimeout(() => { if (openList && openList.element === el) built.input.focus(); }, 20);
  }

  /** Sets a code block's language and highlights its code for it. */
  function selectCodeLanguage(lang, button, pre, ctx) {
    const code = pre ? pre.querySelector('code') : null;
    if (!code) return;
    const id = String(lang == null ? '' : lang).toLowerCase().trim();
    const x = ctx || {};
    // The choice is one Live undo step of its own.
    const pushLive = typeof x.pushLiveSnapshot === 'function' ? x.pushLiveSnapshot : () => {};
    pushLive(true);
    setCodeLanguage(code, id);
    setButtonLanguage(button || pre.querySelector('.md-code-lang-btn'), id);
    code.innerHTML = codeMarkup(code.textContent, id);
    pushLive(true);
    const md = containerMarkdown(x.previewContent || pre.closest('.md-preview-content'));
    if (md !== null && x.noteTextarea) x.noteTextarea.value = md;
    if (typeof x.pushHistorySnapshot === 'function') x.pushHistorySnapshot(false);
    if (typeof x.updateStats === 'function') x.updateStats();
    if (typeof x.triggerAutoSave === 'function') x.triggerAutoSave(false);
  }

  const KEY_RULES = [
    ['composition', ruleComposition],
    ['snapshotPositions', ruleSnapshotPositions],
    ['atomBeside', ruleAtomBeside],
    ['blockBoundary', ruleBlockBoundary],
    ['slashMenu', ruleSlashMenu],
    ['blockMove', ruleBlockMove],
    ['atomSelectionDelete', ruleAtomSelectionDelete],
    ['atomAcrossWhitespace', ruleAtomAcrossWhitespace],
    ['enter', ruleEnter],
    ['backspace', ruleBackspace],
    ['styledRunArrowRight', ruleStyledRunArrowRight],
    ['tableKeys', ruleTableKeys],
    ['codeTab', ruleCodeTab],
    ['listTab', ruleListTab],
    ['secondSpace', ruleSecondSpace],
    ['blockShortcut', ruleBlockShortcut],
    ['calloutKeys', ruleCalloutKeys],
    ['spoilerKeys', ruleSpoilerKeys],
    ['codeBlockKeys', ruleCodeBlockKeys],
    ['styledRunStepOut', ruleStyledRunStepOut],
    ['calloutHeaderEnter', ruleCalloutHeaderEnter],
    ['tableAndLabelBackspace', ruleTableAndLabelBackspace],
    ['itemJoinDelete', ruleItemJoinDelete],
  ];

  let lastKeyRule = null;

  // WebKitGTK reports Shift+Tab (GTK's ISO_Left_Tab) as key "Unidentified"
  // with the Tab key's code: the rules see it as the Tab it is.
  function keyEvent(e) {
    if (e.key !== 'Unidentified' || (e.code !== 'Tab' && e.keyCode !== 9)) return e;
    return {
      key: 'Tab', code: e.code, keyCode: e.keyCode, isComposing: e.isComposing, target: e.target,
      shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey, metaKey: e.metaKey,
      preventDefault: () => e.preventDefault(),
      stopPropagation: () => e.stopPropagation(),
      get defaultPrevented() { return e.defaultPrevented; },
    };
  }

  /** Runs the chain; the first rule that takes the key prevents the default. */
  function handleKeyDown(event, ctx) {
    lastKeyRule = null;
    const c = ctx || {};
    if (!event || !c.previewContent) return false;
    const e = keyEvent(event);
    for (const [name, rule] of KEY_RULES) {
      const taken = rule(e, c);
      if (taken === STOP) return false;
      if (taken) {
        lastKeyRule = name;
        e.preventDefault();
        return true;
      }
    }
    return false;
  }

  // ---- Block shortcuts ----

  const NO_BLOCKS = 'blockquote, .md-callout, ul, ol, pre, table';

  function plainText(text) {
    return String(text || '').replace(/\u200B/g, '').replace(/\u00A0/g, ' ');
  }

  // Where each block form is refused, by the kind of the core's block-prefix
  // grammar (which also gives the order they are tried in).
  const REFUSED_INSIDE = {
    code: 'pre, code, blockquote, .md-callout, ul, ol',
    callout: '.md-callout',
    quote: 'blockquote, .md-callout',
    heading: 'blockquote, .md-callout, ul, ol, pre',
    todo: 'ul, ol, pre',
    bullet: 'ul, ol, pre',
    numbered: 'ul, ol, pre',
    divider: null,
  };

  function canRenderCallout() {
    const md = markdown();
    return !!(md && typeof md.render === 'function');
  }

  /** The first block form that the text fits where `place` stands: {prefix, rest}. */
  function matchBlockForm(text, place) {
    return core().parseBlockPrefixLine(plainText(text), (type) => {
      if (REFUSED_INSIDE[type] && place && place.closest(REFUSED_INSIDE[type])) return false;
      return type !== 'callout' || canRenderCallout();
    });
  }

  /** Removes the first `count` characters of block's text (U+200B free). */
  function dropLeadingText(block, count) {
    let left = count;
    const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    const nodes = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    for (const n of nodes) {
      if (left <= 0) break;
      let i = 0;
      const v = n.nodeValue;
      while (i < v.length && left > 0) { if (v[i] !== ZWSP) left -= 1; i += 1; }
      n.nodeValue = v.slice(i);
    }
    nodes.forEach((n) => { if (n.nodeValue === '' && n.parentNode) n.remove(); });
  }

  function takeChildren(el) {
    const frag = document.createDocumentFragment();
    while (el.firstChild) frag.appendChild(el.firstChild);
    return frag;
  }

  function hasContent(frag) {
    return !!frag && (!core().isBlank(frag.textContent) || !!(frag.querySelector && frag.querySelector('img, a, kbd, .md-kbd-group, .md-priority-badge, .md-tag-pill')));
  }

  function fillWith(el, frag) {
    if (hasContent(frag)) el.appendChild(frag);
    else el.appendChild(document.createElement('br'));
    while (el.firstChild && el.firstChild.nodeName === 'BR' && el.childNodes.length > 1) el.firstChild.remove();
    return hasContent(el);
  }

  function caretInto(el, atEnd) {
    if (atEnd) core().placeCaretAtEnd(el); else core().placeCaret(el, 0);
  }

  function newMdParagraph() {
    const p = document.createElement('p');
    p.className = 'md-p';
    return p;
  }

  function oneItemList(tag, itemClass, rest) {
    const list = document.createElement(tag);
    list.className = 'md-list';
    const li = document.createElement('li');
    li.className = itemClass;
    list.appendChild(li);
    return { el: list, caret: li, atEnd: fillWith(li, rest) };
  }

  const BUILD_FORM = {
    code(m) {
      const pre = document.createElement('pre');
      pre.className = 'md-code-block';
      const code = document.createElement('code');
      if (m.lang) code.className = 'lang-' + m.lang;
      code.appendChild(document.createElement('br'));
      pre.append(createLanguageButton(m.lang), createCopyButton(), code);
      return { el: pre, caret: code, atEnd: false };
    },
    callout(m, rest) {
      const html = markdown().render('> [!' + m.calloutType + ']' + m.fold + '\n> ');
      const box = document.createElement('div');
      box.innerHTML = html;
      const el = box.firstElementChild;
      if (!el) return null;
      const title = el.querySelector('.md-callout-title');
      if (title && hasContent(rest)) { title.textContent = ''; title.appendChild(rest); }
      const body = el.querySelector('.md-callout-body');
      const target = (body && body.querySelector('p')) || body || el;
      if (!target.firstChild || core().isBlank(target.textContent)) target.innerHTML = '<br>';
      return { el, caret: target, atEnd: false };
    },
    quote(m, rest) {
      const q = document.createElement('blockquote');
      q.className = 'md-blockquote';
      const p = newMdParagraph();
      const text = fillWith(p, rest);
      q.appendChild(p);
      return { el: q, caret: p, atEnd: text };
    },
    heading(m, rest) {
      const h = document.createElement('h' + m.level);
      h.className = markdown().HEADING_CLASS[m.level];
      return { el: h, caret: h, atEnd: fillWith(h, rest) };
    },
    todo(m, rest, opts) {
      const ul = document.createElement('ul');
      ul.className = 'md-checklist';
      const item = core().createChecklistItem(document, m.checked, 0, hasContent(rest) ? rest : null);
      ul.appendChild(item);
      const text = item.querySelector('.md-task-text');
      return { el: ul, caret: text, atEnd: hasContent(text), after: () => opts.bindCheckboxes() };
    },
    bullet(m, rest) {
      return oneItemList('ul', 'md-li', rest);
    },
    numbered(m, rest) {
      const built = oneItemList('ol', 'md-oli', rest);
      built.after = () => core().renumberOrderedList(built.el);
      return built;
    },
    divider() {
      const hr = document.createElement('hr');
      hr.className = 'md-hr';
      hr.setAttribute('contenteditable', 'false');
      return { el: hr, caret: null, atEnd: false };
    },
  };

  /**
   * Turns a paragraph whose text announces a block into that block. The
   * paragraph's own nodes after the prefix become the block's content, so
   * links and inline formatting on the line are kept.
   */
  function tryAutoFormatBlock(block, container, options) {
    if (!block || !container || !container.contains(block) || block === container) return false;
    if (block.closest('.md-callout-header')) return false;
    if (!(block.tagName === 'P' || block.classList.contains('md-p') || block.tagName === 'DIV')) return false;
    if (!core()) return false;
    const opts = core().blockKeyOptions(options);
    const text = plainText(block.textContent);
    const found = matchBlockForm(text, block.parentElement);
    if (!found) return false;
    const { prefix, rest } = found;
    const keepsRest = prefix.type !== 'code' && prefix.type !== 'divider';
    let restFrag = null;
    if (keepsRest) {
      dropLeadingText(block, text.length - rest.length);
      restFrag = takeChildren(block);
    }
    const built = BUILD_FORM[prefix.type](prefix, restFrag, opts);
    if (!built) return false;
    block.replaceWith(built.el);
    if (built.after) built.after();
    if (prefix.type === 'divider') {
      const p = core().newParagraph(document);
      built.el.after(p);
      built.caret = p;
    }
    caretInto(built.caret, built.atEnd);
    try { container.focus({ preventScroll: true }); } catch (e) { /* detached */ }
    return true;
  }

  function firstBreakIn(frag) {
    return frag.querySelector ? frag.querySelector('br') : null;
  }

  /** Splits a fragment at its first <br>: the line's rest and the later lines. */
  function splitAtFirstBreak(frag) {
    const br = firstBreakIn(frag);
    if (!br) return { line: frag, later: null };
    const r = document.createRange();
    r.setStart(frag, 0);
    r.setEndBefore(br);
    const line = r.extractContents();
    const later = document.createDocumentFragment();
    br.remove();
    while (frag.firstChild) later.appendChild(frag.firstChild);
    return { line, later };
  }

  function restOfLineText(block, range) {
    const r = document.createRange();
    r.setStart(range.endContainer, range.endOffset);
    r.setEnd(block, block.childNodes.length);
    const frag = r.cloneContents();
    return splitAtFirstBreak(frag).line.textContent;
  }

  function intersectsCode(lineRange, block) {
    return Array.from(block.querySelectorAll('code, kbd')).some((el) => lineRange.intersectsNode(el));
  }

  function tryBlockShortcut(ctx) {
    const c = core();
    const container = ctx.previewContent;
    const range = c && c.currentRange(container);
    if (!range || !range.collapsed) return false;
    // Nothing typed in code turns into a block.
    if (c.closestIn(range.startContainer, 'pre, code', container)) return false;
    const block = c.getClosestBlock(range.startContainer, container);
    if (!block || !(block.tagName === 'P' || block.classList.contains('md-p')) || block.closest(NO_BLOCKS)) return false;
    const lineRange = c.lineRangeBefore(block, range);
    if (intersectsCode(lineRange, block)) return false;
    const prefix = plainText(lineRange.toString());
    if (!c.parseAutoFormatPrefix(prefix)) return false;
    // A line the forms would not take keeps its Space and its markup.
    if (!matchBlockForm(prefix + ' ' + plainText(restOfLineText(block, range)), block.parentElement)) return false;
    const opts = blockOptionsFrom(ctx);
    opts.pushLiveHistory(true);
    const precedingBreak = breakBeforeLine(block, range);
    const parts = splitAtFirstBreak(c.cutTail(range, block) || document.createDocumentFragment());
    let target = block;
    if (precedingBreak) {
      const r = document.createRange();
      r.setStartBefore(precedingBreak);
      r.setEnd(block, block.childNodes.length);
      r.deleteContents();
      while (block.childNodes.length > 1 && block.lastChild.nodeName === 'BR') block.lastChild.remove();
      if (!block.firstChild) block.appendChild(document.createElement('br'));
      target = newMdParagraph();
      block.after(target);
    } else {
      block.textContent = '';
    }
    target.appendChild(document.createTextNode(prefix + ' '));
    target.appendChild(parts.line);
    if (parts.later && hasContent(parts.later)) {
      const next = newMdParagraph();
      next.appendChild(parts.later);
      while (next.firstChild && next.firstChild.nodeName === 'BR' && next.childNodes.length > 1) next.firstChild.remove();
      target.after(next);
    }
    if (tryAutoFormatBlock(target, container, opts)) {
      opts.pushHistory(true);
      opts.pushLiveHistory(true);
      opts.onUpdate();
    }
    return true;
  }

  // The <br> that ends the line before the caret, or null on the first line.
  function breakBeforeLine(block, range) {
    const r = core().lineRangeBefore(block, range);
    if (r.startContainer === block && r.startOffset === 0) return null;
    const prev = r.startContainer.childNodes[r.startOffset - 1];
    if (prev && prev.nodeName === 'BR') return prev;
    return null;
  }

  // ">" and Space have made a quote already: "[!NOTE]" and Space typed at
  // the start of its only paragraph make the callout that the Markdown
  // "> [!NOTE]" announces, at once; the rest of the line is its title.
  function tryQuoteToCallout(ctx) {
    const c = core();
    const container = ctx.previewContent;
    const range = c && c.currentRange(container);
    if (!range || !range.collapsed) return false;
    const para = c.closestIn(range.startContainer, 'p, div.md-p', container);
    const quote = para && para.parentElement;
    if (!quote || quote.tagName !== 'BLOCKQUOTE' || quote.children.length !== 1 || quote.closest('.md-callout')) return false;
    if (breakBeforeLine(para, range) || intersectsCode(c.lineRangeBefore(para, range), para)) return false;
    const m = c.parseAutoFormatPrefix(plainText(c.lineRangeBefore(para, range).toString()));
    if (!m || m.type !== 'callout' || !canRenderCallout()) return false;
    const opts = blockOptionsFrom(ctx);
    opts.pushLiveHistory(true);
    const rest = c.cutTail(range, para) || document.createDocumentFragment();
    const built = BUILD_FORM.callout(m, rest);
    if (!built) return false;
    quote.replaceWith(built.el);
    caretInto(built.caret, built.atEnd);
    try { container.focus({ preventScroll: true }); } catch (e) { /* detached */ }
    opts.pushHistory(true);
    opts.pushLiveHistory(true);
    opts.onUpdate();
    return true;
  }

  function tryBulletToChecklist(ctx) {
    const c = core();
    const container = ctx.previewContent;
    const range = c && c.currentRange(container);
    if (!range || !range.collapsed) return false;
    const item = c.closestIn(range.startContainer, 'li', container);
    if (!item || item.classList.contains('md-task-item')) return false;
    const list = item.parentElement;
    if (!list || list.tagName !== 'UL' || list.classList.contains('md-checklist')) return false;
    const before = plainText(c.textBefore(item, range) || '').trim();
    const m = /^\[([ xX]?)\]$/.exec(before);
    if (!m) return false;
    const opts = blockOptionsFrom(ctx);
    opts.pushLiveHistory(true);
    const rest = c.cutTail(range, item);
    const checked = m[1] === 'x' || m[1] === 'X';
    const fresh = c.createChecklistItem(document, checked, 0, hasContent(rest) ? rest : null);
    const checklist = document.createElement('ul');
    checklist.className = 'md-checklist';
    checklist.appendChild(fresh);
    c.leaveList(item, list, checklist);
    opts.bindCheckboxes();
    const text = fresh.querySelector('.md-task-text');
    caretInto(text, hasContent(text));
    opts.pushHistory(true);
    opts.pushLiveHistory(true);
    opts.onUpdate();
    return true;
  }

  const QorLiveEditorEngine = {
    // position tests
    isCalloutEmpty,
    isBlockquoteEmpty,
    isCaretAtEndOfBlock,
    // key routing
    handleKeyDown,
    KEY_RULE_NAMES: KEY_RULES.map((r) => r[0]),
    getLastKeyRule() { return lastKeyRule; },
    // block shortcuts
    tryAutoFormatBlock,
    // block kinds
    handleCalloutClick,
    SUPPORTED_CODE_LANGUAGES,
    handlePaste,
    setLastCopiedCode,
    getLastCopiedCode,
    setCaretAtCharOffset,
    toggleLanguageDropdown,
    closeLanguageDropdown,
    selectCodeLanguage,
    languageListPosition,
    filterLanguageRows,
    // synchronisation and normalisation
    createLiveSession,
    boxMarkdown,
    normalizePreviewBlocks,
    createLanguageButton,
    createCopyButton,
  };

  window.QorLiveEditorEngine = QorLiveEditorEngine;

  // Inline atoms, styled runs and inline shortcuts.
  Object.assign(QorLiveEditorEngine, {
    isCaretAtStartOfElement,
    isCaretAtEndOfElement,
    handleAtomKey,
    tryAutoFormatInline,
    matchInlineShortcut,
    INLINE_SHORTCUT_NAMES: INLINE_SHORTCUTS.map((r) => r[0]),
  });
})();
