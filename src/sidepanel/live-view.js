// Live view: rendering the note into the Live view (block groups for long
// notes), task boxes in it, syncing Live edits back into the Markdown, and
// the view's clicks, paste and copy.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, reportFailure, byId, nextFrame, afterDelay, cancelScheduled, sameId, state, editor, els,
    showToast, renderNotesList, isLockedNotUnlocked, listOrEmpty } = page;

  const LIVE_SYNC_MS = 250;
  const SPLIT_RENDER_MAX_WAIT_MS = 150;

  // =====================================================================
  // Live rendering, block groups and task boxes
  // =====================================================================

  function renderPreview(autoSync) {
    if (!state.currentNote || !els.previewContent) return;
    cancelSplitRender();
    liveGroupsAsked = false;
    if (els.previewNoteTitle && els.noteTitleInput && document.activeElement !== els.previewNoteTitle) {
      els.previewNoteTitle.value = els.noteTitleInput.value;
    }
    const markdown = page.noteBody?.();
    let fresh;
    if (has('QorMarkdown', 'renderBlocks') && has('QorMarkdown', 'updateBlocks')) {
      fresh = writeLiveBlocks(markdown);
    } else {
      editor.liveBlocks = null;
      if (has('QorMarkdown', 'render')) els.previewContent.innerHTML = window.QorMarkdown.render(markdown);
      else els.previewContent.textContent = markdown;
      fresh = Array.from(els.previewContent.children);
      formBlockGroups();
    }
    for (const el of fresh) {
      if (el.nodeName === 'OL') callModule('QorEditorCore', 'renumberOrderedList', el);
      bindCheckboxesIn(el);
    }
    markLiveViewRendered();
    if (editor.liveMutations) editor.liveMutations.takeRecords();
    editor.liveEdited = !editor.liveMutations || !editor.liveBlocks;
    if (autoSync !== false && state.currentEditorMode === 'split' && !editor.isRestoring) {
      nextFrame(() => { if (!editor.isRestoring) page.syncScroll?.('editor'); });
    }
  }

  // The Live view as the renderer's segments (QorMarkdown.renderBlocks) with
  // the nodes each segment's blocks became, one list of nodes per block, so a
  // render replaces only the blocks an edit of the Raw text reaches. Any
  // other change to the view (typing in it, the Live key rules, undo) marks
  // it edited, and the next render replaces everything.
  editor.liveBlocks = null;
  editor.liveMutations = null;
  editor.liveEdited = true;

  function watchLiveView() {
    const live = els.previewContent;
    if (!live) return;
    // In Split mode, moving a pressed node cancels its click, so a press in
    // the pane of a short note takes the groups away once it ends; focus,
    // keys and drops take them at once, before any handler sees the event.
    // A long note keeps them, in Split mode as in Live mode: a very long view
    // is rendered into them, a long one forms them when first edited, and
    // the rules see through them.
    live.addEventListener('pointerdown', () => { groupPress = editor.viewGrouped && !wantsBlockGroups(true); }, true);
    const released = () => {
      if (!groupPress) return;
      groupPress = false;
      afterDelay(() => { if (!wantsBlockGroups()) unwrapBlockGroups(); }, 0);
    };
    document.addEventListener('pointerup', released, true);
    document.addEventListener('pointercancel', released, true);
    for (const type of ['focusin', 'keydown', 'dragenter']) {
      live.addEventListener(type, () => { if (!groupPress && !wantsBlockGroups(true)) unwrapBlockGroups(); }, true);
    }
    for (const type of ['keydown', 'paste', 'drop', 'input']) live.addEventListener(type, groupEditedView, true);
    live.addEventListener('input', delayRawPaneWrite);
    live.addEventListener('focusout', (e) => { if (!live.contains(e.relatedTarget)) writeRawPaneNow(); });
    if (typeof MutationObserver !== 'function') return;
    editor.liveMutations = new MutationObserver((records) => {
      editor.liveEdited = true;
      if (editor.viewGrouped) settleEditedGroups(records);
    });
    editor.liveMutations.observe(els.previewContent, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  // In Live mode once a long note is edited (a very long one from its
  // render), and in Split mode while the focus is outside the rendered note
  // or the note is long,
  // its top-level blocks sit in the editor core's block groups
  // (.md-split-chunk): a keystroke or a render lays out and paints the group
  // it changed, not the whole note. The groups hold the nodes of a full
  // render in their order; the converter, the history and the Live rules
  // read through them (QorEditorCore's top-level walks).
  editor.viewGrouped = false;
  let groupPress = false;
  // Live mode: the view was edited since it was rendered.
  let liveGroupsAsked = false;

  const blockGroups = () => window.QorEditorCore;
  const opensGroup = (el) => blockGroups().opensBlockGroup(el);
  const newGroup = () => blockGroups().newBlockGroup(document);
  const wrapInGroups = (nodes) => blockGroups().wrapInBlockGroups(nodes, document);
  const isGroup = (node) => blockGroups().isBlockGroup(node);

  // `pressed`: asked while the pane takes the focus (Split mode then edits
  // the blocks of a short note bare).
  function wantsBlockGroups(pressed) {
    if (!has('QorEditorCore', 'wrapInBlockGroups')) return false;
    if (state.currentEditorMode === 'preview') return liveGroupsAsked;
    if (state.currentEditorMode !== 'split') return false;
    return (!pressed && !page.isFocusInLive?.()) || isLongView();
  }

  // A view of a few groups' blocks or fewer lays out as fast without them.
  function isLongBlockCount(count) {
    return count > 2 * blockGroups().BLOCK_GROUP_SIZE;
  }

  function isLongView() {
    const live = els.previewContent;
    if (!editor.viewGrouped) return isLongBlockCount(live.childElementCount);
    let count = 0;
    for (let c = live.firstElementChild; c && !isLongBlockCount(count); c = c.nextElementSibling) {
      count += isGroup(c) ? c.childElementCount : 1;
    }
    return isLongBlockCount(count);
  }

  // A Live view of more blocks than this is rendered into its groups: forming
  // them at the first key would lay the whole note out again under that key
  // (seconds in a note of a few MB). Split mode's pane, which edits a long
  // note in its groups, is rendered into them whatever holds the focus.
  const LIVE_GROUPS_AT_RENDER = 512;
  function rendersInGroups(blockCount) {
    if (!has('QorEditorCore', 'wrapInBlockGroups')) return false;
    if (state.currentEditorMode === 'split') return isLongBlockCount(blockCount);
    return state.currentEditorMode === 'preview' && blockCount > LIVE_GROUPS_AT_RENDER;
  }

  function groupEditedView() {
    if (state.currentEditorMode !== 'preview' || editor.viewGrouped || !has('QorEditorCore', 'wrapInBlockGroups')) return;
    if (!isLongView()) return;
    liveGroupsAsked = true;
    formBlockGroups();
  }

  // A group an edit changed goes when empty, joins the one before when it
  // no longer starts at a block that may start one, and splits when too big.
  function settleGroup(group) {
    if (!group || group.parentNode !== els.previewContent || !isGroup(group)) return;
    if (!group.firstChild) { group.remove(); return; }
    let whole = group;
    const prev = group.previousElementSibling;
    if (prev && isGroup(prev) && !opensGroup(group.firstElementChild || group)) {
      prev.append(...group.childNodes);
      group.remove();
      whole = prev;
    }
    if (whole.childElementCount > 2 * blockGroups().BLOCK_GROUP_SIZE) whole.replaceWith(...wrapInGroups(Array.from(whole.childNodes)));
  }

  // After an edit of the grouped view (typing, a Live rule, an undo): nodes
  // the edit left in the pane itself join the group before them (else the
  // one after, else new groups), and the groups it touched settle. Only
  // nodes move, and the selection stays where it was.
  function settleEditedGroups(records) {
    const live = els.previewContent;
    const touched = new Set();
    let strays = false;
    for (const r of records) {
      if (r.type !== 'childList') continue;
      if (r.target === live) {
        if (!strays) for (const n of r.addedNodes) if (!isGroup(n)) { strays = true; break; }
        if (r.removedNodes.length) touched.add(r.nextSibling).add(r.previousSibling);
      } else if (isGroup(r.target)) {
        touched.add(r.target);
      }
    }
    touched.delete(null);
    if (!strays && !Array.from(touched).some(needsSettling)) return;
    keepingSelection(() => {
      if (strays) {
        let run = [];
        const place = (after) => {
          if (!run.length) return;
          const before = run[0].previousSibling;
          if (before && isGroup(before)) { before.append(...run); touched.add(before); }
          else if (after) { after.prepend(...run); touched.add(after); }
          else live.append(...wrapInGroups(run));
          run = [];
        };
        for (const n of Array.from(live.childNodes)) {
          if (isGroup(n)) place(n); else run.push(n);
        }
        place(null);
      }
      for (const g of touched) settleGroup(g);
    });
    // Moving the blocks is no edit of them.
    editor.liveMutations.takeRecords();
  }

  function needsSettling(group) {
    if (!isGroup(group) || group.parentNode !== els.previewContent) return false;
    if (!group.firstChild || group.childElementCount > 2 * blockGroups().BLOCK_GROUP_SIZE) return true;
    const prev = group.previousElementSibling;
    return !!prev && isGroup(prev) && !opensGroup(group.firstElementChild || group);
  }

  // The view's nodes, none in a group (markup was just written into it),
  // go into groups when wanted.
  function formBlockGroups() {
    editor.viewGrouped = false;
    if (!wantsBlockGroups()) return;
    const live = els.previewContent;
    if (editor.liveMutations && editor.liveMutations.takeRecords().length) editor.liveEdited = true;
    keepingSelection(() => live.replaceChildren(...wrapInGroups(Array.from(live.childNodes))));
    editor.viewGrouped = true;
    if (editor.liveMutations) editor.liveMutations.takeRecords();
  }

  function unwrapBlockGroups() {
    if (!editor.viewGrouped) return;
    editor.viewGrouped = false;
    const live = els.previewContent;
    if (editor.liveMutations && editor.liveMutations.takeRecords().length) editor.liveEdited = true;
    keepingSelection(() => {
      for (const group of Array.from(live.children)) if (isGroup(group)) group.replaceWith(...group.childNodes);
    });
    // Moving the blocks is no edit of them.
    if (editor.liveMutations) editor.liveMutations.takeRecords();
  }

  // Moving a node takes the selection out of it: put it back after. The
  // blocks moved keep what they converted to.
  function keepingSelection(move) {
    if (editor.liveSession) editor.liveSession.regroup(() => keepingSelectionOnly(move));
    else keepingSelectionOnly(move);
  }

  function keepingSelectionOnly(move) {
    const live = els.previewContent;
    const sel = window.getSelection();
    const kept = sel && sel.rangeCount && live.contains(sel.anchorNode) && live.contains(sel.focusNode)
      ? [pinPoint(sel.anchorNode, sel.anchorOffset), pinPoint(sel.focusNode, sel.focusOffset)] : null;
    move();
    if (kept) {
      const [a, f] = kept.map(unpinPoint);
      if (a[0] !== sel.anchorNode || a[1] !== sel.anchorOffset || f[0] !== sel.focusNode || f[1] !== sel.focusOffset) {
        sel.setBaseAndExtent(a[0], a[1], f[0], f[1]);
      }
    }
  }

  // A selection point that stays valid when groups change: one in a group
  // or the pane itself becomes the node after it.
  function pinPoint(node, offset) {
    if (node !== els.previewContent && !isGroup(node)) return { node, offset };
    let after = node.childNodes[offset] || null;
    if (!after && isGroup(node)) after = node.nextSibling ? node.nextSibling.firstChild || node.nextSibling : null;
    return { after };
  }

  function unpinPoint(p) {
    if (p.node) return [p.node, p.offset];
    const live = els.previewContent;
    if (p.after && p.after.parentNode && live.contains(p.after)) {
      const parent = p.after.parentNode;
      return [parent, Array.prototype.indexOf.call(parent.childNodes, p.after)];
    }
    const last = live.lastChild;
    return last && isGroup(last) ? [last, last.childNodes.length] : [live, live.childNodes.length];
  }

  // The pane's markup as innerHTML gives it without the groups.
  function unwrappedMarkup() {
    let out = '';
    const scratch = document.createElement('div');
    for (let c = els.previewContent.firstChild; c; c = c.nextSibling) {
      if (isGroup(c)) { out += c.innerHTML; continue; }
      scratch.replaceChildren(c.cloneNode(true));
      out += scratch.innerHTML;
    }
    return out;
  }

  // Each block's markup is one element (and the line feed after it); null
  // when the parsed nodes do not fall into the blocks so.
  function nodesPerBlock(nodes, count) {
    const out = [];
    let n = 0;
    for (let b = 0; b < count; b++) {
      const mine = [];
      while (n < nodes.length && nodes[n].nodeType !== 1) mine.push(nodes[n++]);
      if (n >= nodes.length) return null;
      mine.push(nodes[n++]);
      while (n < nodes.length && nodes[n].nodeType !== 1) mine.push(nodes[n++]);
      out.push(mine);
    }
    return n === nodes.length ? out : null;
  }

  function parseBlocks(blocks) {
    const tpl = document.createElement('template');
    tpl.innerHTML = blocks.join('');
    return nodesPerBlock(Array.from(tpl.content.childNodes), blocks.length);
  }

  function blocksOf(segments) {
    const out = [];
    for (const seg of segments) for (const b of seg.blocks) out.push(b);
    return out;
  }

  // Answers the new top-level elements.
  function writeLiveBlocks(markdown) {
    const M = window.QorMarkdown;
    let chunked = wantsBlockGroups();
    if (editor.liveMutations && editor.liveMutations.takeRecords().length) editor.liveEdited = true;
    if (!chunked && editor.liveBlocks && !editor.liveEdited && rendersInGroups(editor.liveBlocks.nodes.reduce((n, seg) => n + seg.length, 0))) {
      chunked = liveGroupsAsked = true;
    }
    if (editor.liveBlocks && !editor.liveEdited && chunked !== editor.viewGrouped) {
      // The same nodes, moved in or out of wrappers: the kept render still holds.
      if (chunked) {
        formBlockGroups();
      } else {
        unwrapBlockGroups();
      }
    }
    if (editor.liveBlocks && !editor.liveEdited) {
      const edit = M.updateBlocks(editor.liveBlocks.map, markdown);
      if (!edit) return [];
      const fresh = applyBlockEdit(edit);
      if (fresh) return fresh;
    }
    const container = els.previewContent;
    const map = M.renderBlocks(markdown);
    const blocks = blocksOf(map.segments);
    if (!chunked && rendersInGroups(blocks.length)) chunked = liveGroupsAsked = true;
    let nodes;
    if (chunked) {
      const tpl = document.createElement('template');
      tpl.innerHTML = blocks.join('');
      nodes = Array.from(tpl.content.childNodes);
      container.replaceChildren(...wrapInGroups(nodes));
    } else {
      container.innerHTML = blocks.join('');
      nodes = Array.from(container.childNodes);
    }
    editor.viewGrouped = chunked;
    const perBlock = nodesPerBlock(nodes, blocks.length);
    editor.liveBlocks = perBlock ? { map, nodes: groupBySegment(map.segments, perBlock, 0) } : null;
    if (editor.liveBlocks) markSources(0, map.segments.length);
    return nodes.filter((n) => n.nodeType === 1);
  }

  function groupBySegment(segments, perBlock, offset) {
    const out = [];
    let b = offset;
    for (const seg of segments) {
      out.push(perBlock.slice(b, b + seg.blocks.length));
      b += seg.blocks.length;
    }
    return out;
  }

  // Replaces the nodes of the segments an edit removed by those of the ones it
  // added, keeping the nodes of blocks whose markup did not change.
  function applyBlockEdit(edit) {
    const container = els.previewContent;
    const segNodes = editor.liveBlocks.nodes;
    const oldNodes = [];
    for (let n = edit.from; n < edit.from + edit.removed.length; n++) for (const b of segNodes[n]) oldNodes.push(b);
    const oldHtml = blocksOf(edit.removed);
    const newHtml = blocksOf(edit.added);
    let head = 0;
    while (head < oldHtml.length && head < newHtml.length && oldHtml[head] === newHtml[head]) head++;
    let tail = 0;
    while (tail < oldHtml.length - head && tail < newHtml.length - head &&
      oldHtml[oldHtml.length - 1 - tail] === newHtml[newHtml.length - 1 - tail]) tail++;
    const middle = parseBlocks(newHtml.slice(head, newHtml.length - tail));
    if (!middle) return null;
    let before = null;
    let parent = null;
    if (tail) {
      before = oldNodes[oldNodes.length - tail][0];
    } else if (oldNodes.length) {
      const last = oldNodes[oldNodes.length - 1];
      before = last[last.length - 1].nextSibling;
      parent = last[last.length - 1].parentNode;
    } else {
      for (let n = edit.from + edit.removed.length; n < segNodes.length && !before; n++) {
        if (segNodes[n].length) before = segNodes[n][0][0];
      }
    }
    // With wrappers, the new blocks go into the wrapper of their neighbour.
    if (before) parent = before.parentNode;
    if (!parent) parent = editor.viewGrouped ? container.lastElementChild : container;
    if (!parent) parent = container.appendChild(newGroup());
    const touched = new Set();
    for (let b = head; b < oldNodes.length - tail; b++) {
      for (const node of oldNodes[b]) {
        if (node.parentNode !== container) touched.add(node.parentNode);
        node.remove();
      }
    }
    const fresh = [];
    for (const block of middle) {
      for (const node of block) {
        parent.insertBefore(node, before);
        if (node.nodeType === 1) fresh.push(node);
      }
    }
    if (editor.viewGrouped) {
      touched.add(parent);
      for (const chunk of touched) settleGroup(chunk);
    }
    const perBlock = oldNodes.slice(0, head).concat(middle, oldNodes.slice(oldNodes.length - tail));
    const added = groupBySegment(edit.added, perBlock, 0);
    if (added.length < 4096) segNodes.splice(edit.from, edit.removed.length, ...added);
    else editor.liveBlocks.nodes = segNodes.slice(0, edit.from).concat(added, segNodes.slice(edit.from + edit.removed.length));
    if (edit.taskShift) shiftTaskIndexes(edit.from + added.length, edit.taskShift);
    markSources(edit.from, edit.from + added.length);
    return fresh;
  }

  // Each block drawn remembers its Markdown, so that the blocks an edit in
  // the Live view leaves alone are written back as they were read.
  function markSources(from, to) {
    if (has('QorMarkdown', 'markBlockSources')) window.QorMarkdown.markBlockSources(editor.liveBlocks.map, editor.liveBlocks.nodes, from, to);
  }

  // Checklist items after an edit that added or removed some keep counting on.
  function shiftTaskIndexes(fromSegment, shift) {
    const segs = editor.liveBlocks.map.segments;
    for (let n = fromSegment; n < segs.length; n++) {
      if (!segs[n].tasks) continue;
      for (const block of editor.liveBlocks.nodes[n]) {
        for (const node of block) {
          if (node.nodeType !== 1) continue;
          for (const box of node.querySelectorAll('.md-task-checkbox')) {
            box.setAttribute('data-task-index', String(Number(box.getAttribute('data-task-index')) + shift));
          }
        }
      }
    }
  }

  // Split mode re-renders on Raw input at the first display frame that had
  // no input since the one before (the typing paused), and at least every
  // SPLIT_RENDER_MAX_WAIT_MS while it goes on: laying out and painting the
  // rendered note costs more than a keystroke of a long note, so it is not
  // paid at every key. A render that took longer than a frame pushes the
  // next one back by twice its time.
  function scheduleSplitRender() {
    editor.splitTyped = true;
    if (editor.splitPendingSince === null) editor.splitPendingSince = performance.now();
    if (editor.splitRenderFrame !== null) return;
    const run = () => {
      editor.splitRenderFrame = null;
      editor.splitPendingSince = null;
      if (state.currentEditorMode !== 'split' || page.isFocusInLive?.()) return;
      const t0 = performance.now();
      renderPreview(false);
      page.syncScroll?.('editor');
      const took = performance.now() - t0;
      editor.nextSplitRenderAt = performance.now() + (took > 8 ? 2 * took : 0);
    };
    const onFrame = () => {
      const now = performance.now();
      const wait = (editor.nextSplitRenderAt || 0) - now;
      if (wait > 0) {
        editor.splitRenderFrame = afterDelay(() => { editor.splitRenderFrame = nextFrame(onFrame); }, wait);
      } else if (editor.splitTyped && now - editor.splitPendingSince < SPLIT_RENDER_MAX_WAIT_MS) {
        editor.splitTyped = false;
        editor.splitRenderFrame = nextFrame(onFrame);
      } else {
        run();
      }
    };
    editor.splitRenderFrame = nextFrame(onFrame);
  }

  function cancelSplitRender() {
    cancelScheduled(editor.splitRenderFrame);
    editor.splitRenderFrame = null;
    editor.splitPendingSince = null;
  }

  const boundCheckboxes = new WeakSet();

  async function onPreviewCheckboxChange(checkbox) {
    const item = checkbox.closest('.md-task-item');
    if (item) item.classList.toggle('is-completed', checkbox.checked);
    const live = els.previewContent;
    const offset = live ? live.scrollTop : 0;
    const md = page.liveViewMarkdown?.();
    if (md !== null && els.noteTextarea) els.noteTextarea.value = md;
    page.pushHistorySnapshot?.(true);
    page.pushLiveSnapshot?.(true);
    page.updateStats?.();
    await page.triggerAutoSave?.(true);
    if (live && live.scrollTop !== offset) live.scrollTop = offset;
    if (els.previewPane) els.previewPane.scrollTop = 0;
  }

  function bindPreviewCheckboxes() {
    if (els.previewContent) bindCheckboxesIn(els.previewContent);
  }

  function bindCheckboxesIn(root) {
    for (const box of root.querySelectorAll('.md-task-checkbox')) {
      if (boundCheckboxes.has(box)) continue;
      boundCheckboxes.add(box);
      box.addEventListener('click', (e) => e.stopPropagation());
      const label = box.closest('.md-task-label');
      if (label && !boundCheckboxes.has(label)) {
        boundCheckboxes.add(label);
        label.addEventListener('click', (e) => e.stopPropagation());
      }
      box.addEventListener('change', () => onPreviewCheckboxChange(box));
    }
  }

  // =====================================================================
  // Live view synchronisation (Live edits back into the Raw text)
  // =====================================================================

  // With the Live view engine present its session owns the conversion, the
  // container's listeners and the key router; the page's own glue below only
  // stands in when the engine is missing.
  editor.liveSession = null;

  function livePageRecord() {
    return {
      previewContent: els.previewContent,
      noteTextarea: els.noteTextarea,
      slashCommandMenu: byId('slash-command-menu'),
      pushHistorySnapshot: page.pushHistorySnapshot, pushLiveSnapshot: page.pushLiveSnapshot,
      updateStats: page.updateStats, triggerAutoSave: page.triggerAutoSave, bindPreviewCheckboxes,
      updateSnapshotPositions: page.updateSnapshotPositions,
      isRawHistoryBurstPending: () => !!editor.raw.burstTimer,
      updateFormatToolbarUI: () => callModule('QorEditorUIController', 'updateFormatToolbarUI'),
      scheduleFormatToolbarUI: () => callModule('QorEditorUIController', 'scheduleFormatToolbarUI'),
      isTypewriterActive: () => state.isTypewriterActive,
      isRawTextHidden,
      isLiveViewShown: liveViewShowsCurrentNote,
      isFocusDimmingActive: () => state.isFocusDimmingActive,
      triggerFocusDimming: page.triggerFocusDimming, updateTypewriterScroll: page.updateTypewriterScroll,
      ensureCaretVisiblePreview: page.ensureCaretVisiblePreview,
      readClipboardMarkup: page.isHostBridgePresent() ? () => page.invokeHost('read_clipboard_html') : null,
      drawnNoteId: () => editor.liveNoteId,
    };
  }

  // Split mode, typing in the Live pane of a long note (one it edits in its
  // block groups): writing the Raw pane's text lays all of it out again
  // (over a second at 1 MB), so the text converted waits in the session, as
  // it does in Live mode, and the pane takes it once the typing has paused
  // or the focus leaves the Live pane.
  const RAW_PANE_PAUSE_MS = 1000;
  editor.rawPaneTimer = null;

  function isRawTextHidden() {
    if (state.currentEditorMode === 'preview') return true;
    if (state.currentEditorMode !== 'split' || !editor.viewGrouped || !page.isFocusInLive?.()) return false;
    delayRawPaneWrite(true);
    return true;
  }

  // Each input in the Live pane pushes a waiting write back (a pause begins
  // once the key is drawn: QorEditorCore.afterPause). The text waits only in
  // a grouped view, so the editor core is there.
  function delayRawPaneWrite(start) {
    if (editor.rawPaneTimer === null && start !== true) return;
    blockGroups().cancelPause(editor.rawPaneTimer);
    editor.rawPaneTimer = blockGroups().afterPause(writeRawPaneNow, RAW_PANE_PAUSE_MS);
  }

  function writeRawPaneNow() {
    if (editor.rawPaneTimer !== null) blockGroups().cancelPause(editor.rawPaneTimer);
    editor.rawPaneTimer = null;
    if (editor.liveSession && state.currentEditorMode === 'split') editor.liveSession.flushText();
  }

  function isLiveViewDirty() {
    if (editor.liveSession) return editor.liveSession.isLiveDirty() || editor.liveSession.hasPendingSync();
    return !!editor.liveSyncTimer || state.isLiveDirty;
  }

  function cancelLiveSync() {
    if (editor.liveSyncTimer) clearTimeout(editor.liveSyncTimer);
    editor.liveSyncTimer = null;
  }

  function runLiveSync() {
    cancelLiveSync();
    const md = page.liveViewMarkdown?.();
    if (md !== null && els.noteTextarea) els.noteTextarea.value = md;
    page.pushHistorySnapshot?.(false);
    page.updateStats?.();
    page.triggerAutoSave?.(false);
    state.isLiveDirty = false;
  }

  // The Live view shows the open note when it is on screen (Live or Split,
  // not behind the lock screen) and was rendered from that note. Only such
  // a view may be converted back: a hidden one holds an old rendering, or
  // none, and converting it would overwrite the note.
  function liveViewShowsCurrentNote() {
    const note = state.currentNote;
    return !!note && state.currentEditorMode !== 'edit' && page.isShown?.(els.previewPane) && !page.isTasksViewActive?.()
      && editor.liveNoteId !== null && sameId(editor.liveNoteId, note.id) && !isLockedNotUnlocked(note);
  }

  function syncPreviewToMarkdown(immediate) {
    if (!liveViewShowsCurrentNote()) {
      dropPendingLiveSync();
      return;
    }
    if (editor.liveSession) {
      editor.liveSession.syncPreviewToMarkdown(!!immediate);
      state.isLiveDirty = editor.liveSession.isLiveDirty();
      return;
    }
    cancelLiveSync();
    if (immediate) {
      runLiveSync();
      return;
    }
    state.isLiveDirty = true;
    editor.liveSyncTimer = setTimeout(() => {
      editor.liveSyncTimer = null;
      runLiveSync();
    }, LIVE_SYNC_MS);
  }

  // Converts pending Live edits for a save that runs at once (which then
  // needs no timer of its own).
  function convertLiveViewNow() {
    syncPreviewToMarkdown(true);
    if (state.saveTimeout) clearTimeout(state.saveTimeout);
    state.saveTimeout = null;
  }

  // Drops a pending conversion without running it.
  function dropPendingLiveSync() {
    if (editor.liveSession) editor.liveSession.dropPendingSync();
    cancelLiveSync();
    state.isLiveDirty = false;
  }

  function markLiveViewRendered() {
    editor.liveNoteId = state.currentNote ? state.currentNote.id : null;
    editor.liveCaretRange = null;
    if (editor.liveSession) {
      editor.liveSession.setLiveDirty(false);
      if (state.currentEditorMode !== 'edit') editor.liveSession.primeConversion();
    }
    state.isLiveDirty = false;
  }

  function onLiveInput(event) {
    const t = event.target;
    if (t && t.closest && (t.closest('.md-task-checkbox') || t.closest('.md-task-label'))) return;
    state.isLiveDirty = true;
    syncPreviewToMarkdown(false);
    page.pushLiveSnapshot?.(false);
    callModule('QorEditorUIController', 'scheduleFormatToolbarUI');
    if (state.isTypewriterActive) page.updateTypewriterScroll?.(); else page.ensureCaretVisiblePreview?.();
    page.triggerFocusDimming?.();
  }

  function setupLiveViewListeners() {
    const live = els.previewContent;
    if (!live) return;
    live.addEventListener('focus', page.updateUndoRedoUI);
    live.addEventListener('blur', page.updateUndoRedoUI);
    // Typing in the Live view reaches the auto-save only after a pause.
    live.addEventListener('input', page.armSaveDeadline);
    live.addEventListener('beforeinput', page.endLiveStepAtWordEnd);
    setupLiveClicksPasteCopy();
    if (has('QorLiveEditorEngine', 'createLiveSession')) {
      editor.liveSession = window.QorLiveEditorEngine.createLiveSession(livePageRecord()).install();
      return;
    }
    live.addEventListener('input', onLiveInput);
    live.addEventListener('focus', page.updateSnapshotPositions);
    live.addEventListener('click', page.updateSnapshotPositions);
    live.addEventListener('keyup', page.updateSnapshotPositions);
    live.addEventListener('blur', () => {
      page.endFocusDimming?.();
      if (state.currentNote && !isLockedNotUnlocked(state.currentNote)) syncPreviewToMarkdown(true);
    });
  }

  // =====================================================================
  // Live view clicks, paste and copy
  // =====================================================================

  const TASK_SYNCED_MS = 2500;
  const CODE_COPIED_MS = 2000;
  const CODE_LANG = /(?:^|\s)lang-([A-Za-z0-9_-]+)/;
  const CHECK_ICON = '<svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"'
    + ' stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><polyline points="20 6 9 17 4 12"/></svg>';

  function core() {
    return window.QorEditorCore || null;
  }

  function stopEvent(e) {
    e.preventDefault();
    e.stopPropagation();
  }

  // What a structural change in the Live view writes back at once.
  function commitLiveChange() {
    const md = page.liveViewMarkdown?.();
    if (md !== null && els.noteTextarea) els.noteTextarea.value = md;
    page.updateStats?.();
    page.triggerAutoSave?.(false);
  }

  // ---- click rules, in order; each answers whether it took the click ----

  function ruleTaskSync(e, target) {
    const btn = target.closest('.md-task-sync-btn');
    if (!btn) return false;
    stopEvent(e);
    const item = btn.closest('.md-task-item');
    if (!item) return true;
    const note = state.currentNote;
    const noteId = note && note.id !== undefined ? note.id : null;
    const noteTitle = (note && note.title) || 'Note';
    checklistItemTask(item).then((found) => {
      if (!found || !found.text) {
        showToast('Checklist item text is empty');
        return;
      }
      const create = (date, time, alarm) => createLinkedTask(btn, found, date, time, alarm, noteId, noteTitle);
      if (!has('QorCalendarPicker', 'open')) return create(found.dueDate, found.dueTime, found.hasAlarm);
      window.QorCalendarPicker.open({
        anchorEl: btn, selectedDate: found.dueDate, selectedTime: found.dueTime, hasAlarm: found.hasAlarm,
        onSelect: (date, time, alarm) => {
          const answer = date && typeof date === 'object' ? date : { date, time, alarm };
          return create(answer.date, answer.time, answer.alarm);
        },
      });
      return undefined;
    }).catch((err) => {
      console.error('Reading the checklist item failed:', err);
      showToast('Could not create the linked task');
    });
    return true;
  }

  // The item's Markdown line, read as Sync from Note reads a note's lines.
  async function checklistItemTask(item) {
    const M = window.QorMarkdown;
    if (!M || typeof M.parseChecklistTask !== 'function') return null;
    const copy = item.cloneNode(true);
    copy.querySelectorAll('ul, ol').forEach((n) => n.remove());
    const list = document.createElement('ul');
    list.className = 'md-checklist';
    list.appendChild(copy);
    const fragment = document.createDocumentFragment();
    fragment.appendChild(list);
    const line = M.extractChecklists(String(M.htmlToMarkdown(fragment) || '').replace(/\u200B/g, ''))[0];
    if (!line) return null;
    const lists = has('QorStorage', 'getTaskLists') ? listOrEmpty(await window.QorStorage.getTaskLists()) : [];
    return M.parseChecklistTask(line.text, lists);
  }

  async function createLinkedTask(btn, found, date, time, alarm, noteId, noteTitle) {
    if (!has('QorStorage', 'addTask')) return;
    let task;
    try {
      task = await window.QorStorage.addTask(found.text, found.sourceUrl, found.sourceTitle, date || null, time || null, !!alarm,
        noteId, noteTitle, found.priority, found.listId);
    } catch (err) {
      console.error('Creating the linked task failed:', err);
      showToast('Could not create the linked task');
      return;
    }
    if (!task) return;
    btn.classList.add('synced');
    btn.title = 'Linked to Task Manager ✓';
    showToast('Created linked task: "' + found.text.slice(0, 25) + '"');
    setTimeout(() => btn.classList.remove('synced'), TASK_SYNCED_MS);
  }

  function ruleDeleteRow(e, target) {
    const btn = target.closest('.md-table-del-row-btn');
    if (!btn) return false;
    stopEvent(e);
    const row = btn.closest('tr');
    const body = row && row.parentElement;
    if (!row) return true;
    const table = row.closest('table');
    // The removal is one Live undo step of its own.
    page.pushLiveSnapshot?.(true);
    row.remove();
    if (body && body.nodeName === 'TBODY' && !body.rows.length && has('QorEditorCore', 'createTableBodyRow')) {
      const columns = (table && table.querySelectorAll('th').length) || 2;
      body.appendChild(window.QorEditorCore.createTableBodyRow(document, columns));
    }
    page.pushLiveSnapshot?.(true);
    page.pushHistorySnapshot?.(false);
    commitLiveChange();
    return true;
  }

  function ruleCodeLanguage(e, target) {
    const btn = target.closest('.md-code-lang-btn');
    if (!btn) return false;
    stopEvent(e);
    if (editor.liveSession && has('QorLiveEditorEngine', 'toggleLanguageDropdown')) {
      window.QorLiveEditorEngine.toggleLanguageDropdown(btn, btn.closest('pre'), editor.liveSession.languageListContext());
    }
    return true;
  }

  // The code of a block and its language, without the block's own controls.
  function codeOfBlock(pre) {
    const code = pre.querySelector('code');
    let text;
    let lang = '';
    if (code) {
      text = code.textContent;
      const m = CODE_LANG.exec(code.className || '');
      if (m) lang = m[1];
    } else {
      const copy = pre.cloneNode(true);
      copy.querySelectorAll('.md-code-lang-btn, .md-code-copy-btn, .md-code-lang-dropdown').forEach((n) => n.remove());
      text = copy.textContent;
    }
    return { text: text.replace(/^(?:\r?\n)+|(?:\r?\n)+$/g, ''), lang };
  }

  // The hidden text area takes the focus for a moment: give the caret back.
  function copyWithCommand(text) {
    const live = els.previewContent;
    const caret = live && page.isFocusInLive?.() ? page.liveCaret?.() : null;
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;pointer-events:none;';
    document.body.appendChild(area);
    area.select();
    let ok = false;
    try { ok = document.execCommand('copy'); } catch (_) { ok = false; }
    area.remove();
    if (caret && live) {
      live.focus();
      page.setPreviewCaretOffset?.(live, caret);
    }
    return ok;
  }

  async function writeClipboard(text) {
    const clip = navigator.clipboard;
    if (clip && typeof clip.writeText === 'function') {
      try {
        await clip.writeText(text);
        return true;
      } catch (_) { /* refused: the command below may still copy */ }
    }
    return copyWithCommand(text);
  }

  function ruleCodeCopy(e, target) {
    const btn = target.closest('.md-code-copy-btn');
    if (!btn) return false;
    stopEvent(e);
    const pre = btn.closest('pre');
    if (!pre) return true;
    const copied = codeOfBlock(pre);
    callModule('QorLiveEditorEngine', 'setLastCopiedCode', copied);
    writeClipboard(copied.text).then((ok) => {
      if (!ok) {
        showToast('Failed to copy code');
        return;
      }
      const before = btn.innerHTML;
      btn.classList.add('copied');
      btn.innerHTML = CHECK_ICON + '<span class="copy-text">Copied!</span>';
      showToast('Code copied to clipboard');
      setTimeout(() => {
        btn.classList.remove('copied');
        btn.innerHTML = before;
      }, CODE_COPIED_MS);
    });
    return true;
  }

  function ruleWikiLink(e, target) {
    const link = target.closest('a.md-wikilink');
    if (!link) return false;
    stopEvent(e);
    const titleEl = link.querySelector('.md-wikilink-title');
    const title = (link.getAttribute('data-target') || (titleEl && titleEl.textContent) || link.textContent || '').trim();
    navigateToWikiLink(title).catch(reportFailure('Opening the linked note', false));
    return true;
  }

  async function navigateToWikiLink(title) {
    const wanted = String(title || '').trim();
    if (!wanted || !has('QorStorage', 'getNotes')) return;
    const key = wanted.toLowerCase();
    const notes = await window.QorStorage.getNotes();
    const found = (Array.isArray(notes) ? notes : []).find((n) => String(n.title || '').trim().toLowerCase() === key);
    let note = found;
    if (!note) {
      const open = state.currentNote;
      note = await window.QorStorage.saveNote({
        title: wanted,
        content: '# ' + wanted + '\n\n',
        folderId: open && open.folderId ? open.folderId : null,
      });
      if (!note) return;
    }
    await window.QorStorage.setActiveNoteId(note.id);
    await page.loadActiveNote?.(note);
    await renderNotesList();
    showToast((found ? 'Opened note: ' : 'Created note: ') + (note.title || wanted));
  }

  function ruleLink(e, target) {
    const link = target.closest('a.md-link');
    if (!link) return false;
    const sel = window.getSelection();
    // The user is selecting text in the link: the web view's own click applies.
    if (sel && !sel.isCollapsed && sel.toString()) return true;
    stopEvent(e);
    callModule('QorEditorUIController', 'showLinkActionPopover', link);
    return true;
  }

  // Hides the revealed spoilers; an emptied one goes, and the note with it.
  function hideRevealedSpoilers() {
    const live = els.previewContent;
    let removed = false;
    for (const s of live.querySelectorAll('.md-spoiler[contenteditable="true"]')) {
      if (!s.textContent.replace(/[\u200B\u00A0]/g, '').trim()) {
        s.remove();
        removed = true;
      } else {
        s.setAttribute('contenteditable', 'false');
        s.classList.remove('revealed');
      }
    }
    if (removed) commitLiveChange();
  }

  function ruleSpoiler(e, target) {
    const spoiler = target.closest('.md-spoiler');
    if (!spoiler) {
      hideRevealedSpoilers();
      return false;
    }
    if (spoiler.classList.contains('revealed') && spoiler.getAttribute('contenteditable') === 'true') return true;
    spoiler.classList.add('revealed');
    spoiler.setAttribute('contenteditable', 'true');
    spoiler.focus();
    return true;
  }

  function ruleTagPill(e, target) {
    const pill = target.closest('.md-tag-pill[data-tag]');
    if (!pill) return false;
    e.preventDefault();
    const tag = pill.getAttribute('data-tag');
    state.activeTagFilter = state.activeTagFilter === tag ? 'all' : tag;
    renderNotesList();
    showToast('Filtering by #' + tag);
    return true;
  }

  function ruleCallout(e) {
    return has('QorLiveEditorEngine', 'handleCalloutClick') &&
      window.QorLiveEditorEngine.handleCalloutClick(e, els.previewContent);
  }

  const LIVE_CLICK_RULES = [
    ['taskSync', ruleTaskSync],
    ['deleteRow', ruleDeleteRow],
    ['codeLanguage', ruleCodeLanguage],
    ['codeCopy', ruleCodeCopy],
    ['wikiLink', ruleWikiLink],
    ['link', ruleLink],
    ['spoiler', ruleSpoiler],
    ['tagPill', ruleTagPill],
    ['callout', ruleCallout],
  ];

  function onLiveClick(e) {
    const target = e.target && (e.target.nodeType === 1 ? e.target : e.target.parentElement);
    if (!target || !els.previewContent || !els.previewContent.contains(target)) return;
    for (const [, rule] of LIVE_CLICK_RULES) if (rule(e, target)) return;
  }

  // ---- paste and drop ----
  // The Live session takes pastes and drops (QorLiveEditorEngine); without
  // it a paste goes in as plain text, never as foreign markup.
  function onLivePasteWithoutEngine(e) {
    e.preventDefault();
    const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    if (text) document.execCommand('insertText', false, text.replace(/\u0000/g, ''));
  }

  // A selection outside code goes to the clipboard as its Markdown and its
  // markup, so that it pastes back (here or elsewhere) as the same note.
  function copySelectionAsMarkdown(e, sel) {
    if (!e.clipboardData || sel.isCollapsed || !sel.rangeCount || !has('QorLiveEditorEngine', 'boxMarkdown')) return;
    const box = document.createElement('div');
    box.appendChild(sel.getRangeAt(0).cloneContents());
    const md = window.QorLiveEditorEngine.boxMarkdown(box);
    if (!md) return;
    e.clipboardData.setData('text/plain', md);
    e.clipboardData.setData('text/html', box.innerHTML);
    e.preventDefault();
  }

  function onLiveCopy(e) {
    const sel = window.getSelection();
    const anchor = sel && sel.anchorNode;
    const at = anchor && core() && core().elementOf(anchor);
    const code = at && at.closest('code');
    if (!code || !els.previewContent.contains(code)) {
      copySelectionAsMarkdown(e, sel);
      return;
    }
    const m = CODE_LANG.exec(code.className || '');
    if (m) callModule('QorLiveEditorEngine', 'setLastCopiedCode', { text: sel.toString(), lang: m[1] });
  }

  function setupLiveClicksPasteCopy() {
    const live = els.previewContent;
    if (!live) return;
    live.addEventListener('click', onLiveClick);
    if (!has('QorLiveEditorEngine', 'createLiveSession')) live.addEventListener('paste', onLivePasteWithoutEngine);
    live.addEventListener('copy', onLiveCopy);
  }

  Object.assign(page, { renderPreview, watchLiveView, formBlockGroups, unwrappedMarkup, scheduleSplitRender,
    cancelSplitRender, bindPreviewCheckboxes, isLiveViewDirty, liveViewShowsCurrentNote, syncPreviewToMarkdown,
    convertLiveViewNow, dropPendingLiveSync, setupLiveViewListeners });
})();
