'use strict';
// The renderer's and the converter's work per keystroke on a long note, in
// jsdom: a full render against an update of the segments an edit reaches,
// and a whole conversion against one that converts only the changed block.
// CPU work only (no layout or paint); run: node bench/render-parts.js
const { createPage } = require('../tests/helpers/page-env');

const { window, document } = createPage(['shared/markdown.js', 'shared/editor-core.js', 'shared/live-editor-engine.js']);
const M = window.QorMarkdown;

function makeNote(bytes) {
  const para = '## Section\n\nSome **bold** text, a [link](https://example.com) and `code` with #tag words.\n- [ ] a task item\n- list item\n\n';
  let body = '';
  while (body.length < bytes) body += para;
  return body.slice(0, bytes);
}

function median(fn, runs) {
  const t = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn(i);
    t.push(performance.now() - t0);
  }
  t.sort((a, b) => a - b);
  return t[t.length >> 1];
}

for (const kb of [100, 1024]) {
  const base = makeNote(kb * 1024);
  const full = median(() => M.render(base), 5);
  const map = M.renderBlocks(base);
  let text = base;
  const mid = base.indexOf('Some', base.length >> 1);
  const update = median((i) => {
    text = text.slice(0, mid) + 'abcdefghij'[i % 10] + text.slice(mid);
    M.updateBlocks(map, text);
  }, 50);

  const container = document.createElement('div');
  const textarea = document.createElement('textarea');
  document.body.append(container, textarea);
  container.innerHTML = M.render(base);
  const whole = median(() => M.htmlToMarkdown(container), 5);
  const session = window.QorLiveEditorEngine.createLiveSession({ previewContent: container, noteTextarea: textarea });
  session.commit();
  const p = container.querySelectorAll('p')[container.querySelectorAll('p').length >> 1];
  const changed = median((i) => {
    p.firstChild.data += 'abcdefghij'[i % 10];
    session.commit();
  }, 50);
  container.remove();
  textarea.remove();
  console.log(`${kb >= 1024 ? '1 MB' : kb + ' KB'} note: full render ${full.toFixed(1)} ms, ` +
    `update after a keystroke ${update.toFixed(2)} ms; whole conversion ${whole.toFixed(1)} ms, ` +
    `conversion of the changed block ${changed.toFixed(2)} ms (medians)`);
}
