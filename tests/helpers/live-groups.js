'use strict';
// The Live view's block groups as the tests read them, in Chromium and in
// the real program: the page helpers (IN_PAGE, evaluated once in the page)
// and the steps run at the edge between two groups.

// In the page: what is wrong with the view's groups ('' when nothing), and
// the helpers the test steps use.
const IN_PAGE = `(() => {
  const live = document.getElementById('preview-content');
  const core = window.QorEditorCore;
  const isGroup = (n) => n.nodeType === 1 && n.classList.contains('md-split-chunk');
  const flat = () => {
    const box = document.createElement('div');
    for (const n of core.topLevelNodes(live)) box.appendChild(n.cloneNode(true));
    return box;
  };
  window.__groups = {
    live, flat,
    // The blocks' markup, their marks of the Markdown they were drawn from aside.
    flatMarkup() {
      const box = flat();
      for (const el of box.querySelectorAll('[data-md-source]')) window.QorMarkdown.forgetBlockSource(el);
      return box.innerHTML;
    },
    wrong() {
      const kids = Array.from(live.childNodes);
      if (kids.length < 2) return 'fewer than two groups';
      const stray = kids.find((n) => !isGroup(n));
      if (stray) return 'outside a group: ' + (stray.outerHTML || JSON.stringify(stray.nodeValue));
      for (let i = 0; i < kids.length; i++) {
        const g = kids[i];
        if (!g.children.length) return 'empty group ' + i;
        if (g.children.length > 128) return 'group ' + i + ' holds ' + g.children.length;
        if (g.querySelector('.md-split-chunk')) return 'a group in group ' + i;
        if (i > 0 && kids[i - 1].children.length < 128 && !core.opensBlockGroup(g.firstElementChild)) {
          return 'group ' + i + ' starts at ' + g.firstElementChild.outerHTML.slice(0, 60);
        }
      }
      return '';
    },
    // The Markdown of the view, read through the groups and out of them.
    markdown: () => [window.QorMarkdown.htmlToMarkdown(live), window.QorMarkdown.htmlToMarkdown(flat())]
      .map((m) => String(m).replace(/\\u200B/g, '')),
    // The caret at the start of the first (or the end of the last) text of
    // a block that takes typing (not in a tag or a link).
    caretIn(block, atEnd) {
      const w = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
      let t = null;
      for (let x = w.nextNode(); x; x = w.nextNode()) {
        if (x.nodeValue.replace(/\\u200B/g, '').trim() && x.parentElement.isContentEditable) { t = x; if (!atEnd) break; }
      }
      live.focus();
      const r = document.createRange();
      if (t) r.setStart(t, atEnd ? t.nodeValue.length : 0);
      else r.setStart(block, atEnd ? block.childNodes.length : 0);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
      block.scrollIntoView({ block: 'center' });
    },
    // The first paragraph of group n, the last block of the group before.
    edge(n) {
      const g = live.children[n];
      return { first: g.firstElementChild, last: g.previousElementSibling.lastElementChild };
    },
  };
})()`;

// In the page: the Live view's blocks as a full render of the Raw text gives them.
const FULL_RENDER = `(() => {
  const scratch = document.createElement('div');
  scratch.innerHTML = window.QorMarkdown.render(document.getElementById('note-textarea').value);
  for (const ol of scratch.querySelectorAll('ol')) window.QorEditorCore.renumberOrderedList(ol);
  return scratch.innerHTML;
})()`;

// Each step runs at the edge between the first two groups: [name, keys,
// where the caret goes: the start of the second group's first block or the
// end of the first group's last block].
const EDGE_STEPS = [
  ['Backspace at the start of a group joins its first block to the block before', 'Backspace', 'first'],
  ['Enter twice at the end of a group\'s last block opens a block there', 'Enter Enter «new»', 'last'],
  ['Delete at the end of a group\'s last block pulls the next group\'s first block in', 'Delete', 'last'],
  ['Alt+ArrowUp moves a group\'s first block into the group before', 'Alt+ArrowUp', 'first'],
  ['Alt+ArrowDown moves a group\'s last block into the group after', 'Alt+ArrowDown', 'last'],
  ['ArrowLeft at the start of a group and typing lands at the end of the block before', 'ArrowLeft «zq»', 'first'],
  ['a slash command in a block opened at a group\'s end puts its block in place', 'Enter «/divider» Enter', 'last'],
];

module.exports = { IN_PAGE, FULL_RENDER, EDGE_STEPS };
