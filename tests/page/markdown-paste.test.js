'use strict';
// Markup pasted from other programs into Markdown: clipboard samples in the
// shapes a documentation page, an online and a desktop word processor put
// on the clipboard (tests/fixtures/clipboard), and the rules they need.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../helpers/page-env');
const { unsafeParts } = require('../helpers/markdown-dom');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

const SAMPLES = path.join(__dirname, '../fixtures/clipboard');
const sample = (name) => fs.readFileSync(path.join(SAMPLES, name), 'utf8');

// What each sample's text/html gives; shared with the desktop paste test.
const PASTED = require('../fixtures/clipboard/expected');

const again = (md) => {
  const div = document.createElement('div');
  div.innerHTML = M.render(md);
  return M.htmlToMarkdown(div);
};

test('clipboard samples: every block stays a block of its own, in the dialect', async (t) => {
  for (const [file, expected] of Object.entries(PASTED)) {
    await t.test(file, () => {
      window.__ran = 0;
      const md = M.htmlToMarkdown(sample(file));
      assert.equal(md, expected);
      assert.equal(again(md), md, 'the note shows what was pasted: a second trip changes nothing');
      assert.deepEqual(unsafeParts(document, M.render(md)), []);
      assert.equal(window.__ran, 0, 'nothing in the sample ran');
    });
  }
});

// name | pasted markup | Markdown
const RULES = [
  // Wrappers
  ['an article\'s blocks with text between them', '<article><h2>A</h2>loose <b>text</b><p>p</p></article>', '## A\n\nloose **text**\n\np'],
  ['a custom element around a table', '<x-table><table><tr><th>h</th></tr><tr><td>c</td></tr></table></x-table>after',
    '| h |\n| --- |\n| c |\n\nafter'],
  ['a definition list', '<dl><dt>ttl</dt><dd>Seconds an entry lives.</dd></dl>', 'ttl\n\nSeconds an entry lives.'],
  ['an item of two paragraphs', '<ul><li><p>First</p><p>More</p></li><li><p>Next</p></li></ul>', '- First\n   More\n- Next'],
  // Anchors
  ['a heading\'s own "#" link', '<h2><a class="anchor" href="#a">#</a>Alpha</h2>', '## Alpha'],
  ['a heading\'s "¶" link after it', '<h3>Beta<a class="headerlink" href="#beta">¶</a></h3>', '### Beta'],
  ['a heading\'s zero-width link', '<h3><a class="hash-link" href="#g">\u200B</a>Gamma</h3>', '### Gamma'],
  ['a heading\'s icon link beside it', '<div><h2>Delta</h2><a class="anchor" href="#delta"><svg><path d="M0"></path></svg></a></div>', '## Delta'],
  ['a heading whose words link to itself', '<h2><a href="#eps">Epsilon</a> notes</h2>', '## Epsilon notes'],
  ['a link to a place on the page in prose stays a link', '<p>see <a href="#opts">the options</a></p>', 'see [the options](#opts)'],
  ['an image link stays', '<p><a href="https://x.org"><img src="b.svg" alt="ci"></a></p>', '[![ci](b.svg)](https://x.org)'],
  // Code
  ['language on the code', '<pre><code class="hljs language-python">x = 1</code></pre>', '```python\nx = 1\n```'],
  ['language on the pre', '<pre class="language-rust"><code>fn main() {}</code></pre>', '```rust\nfn main() {}\n```'],
  ['language on the box of a highlighter', '<div class="highlight-python notranslate"><div class="highlight"><pre><span>x</span>\n<span>y</span></pre></div></div>',
    '```python\nx\ny\n```'],
  ['a grammar scope names its language', '<div class="highlight highlight-text-html-basic"><pre>&lt;b&gt;</pre></div>', '```html\n<b>\n```'],
  ['a box of two blocks names neither', '<div class="language-js"><pre>a</pre><pre>b</pre></div>', '```\na\n```\n\n```\nb\n```'],
  ['"default" names no language', '<div class="highlight-default"><pre>x</pre></div>', '```\nx\n```'],
  ['lines drawn as elements ending in line breaks', '<pre><code><span class="token-line">a<br></span><span class="token-line">  b<br></span></code></pre>',
    '```\na\n  b\n```'],
  // Note boxes
  ['a box titled by its kind', '<div class="admonition note"><p class="admonition-title">Note</p><p>n</p></div>', '> [!NOTE]\n> n'],
  ['a box with its own title and two paragraphs', '<div class="admonition danger"><p class="admonition-title">Hot</p><p>a</p><p>b</p></div>',
    '> [!DANGER] Hot\n> a\n> b'],
  ['an alert', '<div class="markdown-alert markdown-alert-warning"><p class="markdown-alert-title"><svg></svg>Warning</p><p>w</p></div>',
    '> [!WARNING]\n> w'],
  // Styles
  ['weights: 600 and bold are bold, 400 and normal are not', '<p><span style="font-weight:600">a</span> <span style="font-weight: bold">b</span> ' +
    '<b style="font-weight:400">c</b> <strong style="font-weight:normal">d</strong></p>', '**a** **b** c d'],
  ['italic and oblique are italic, an i styled normal is not', '<p><span style="font-style:italic">a</span> ' +
    '<span style="font-style:oblique">b</span> <i style="font-style:normal">c</i></p>', '*a* *b* c'],
  ['bold and italic in one span', '<p><span style="font-weight:700;font-style:italic">both</span></p>', '***both***'],
  ['a copy of one line wrapped in a b that is not bold', '<b style="font-weight:normal;" id="docs-internal-guid-1"><span style="font-weight:400">plain ' +
    '</span><span style="font-weight:700">bold</span></b>', 'plain **bold**'],
  // Desktop word processor lists
  ['numbered paragraphs, one nested level lettered', '<p class=MsoListParagraphCxSpFirst style="mso-list:l0 level1 lfo1"><span style="mso-list:Ignore">1.' +
    '<span>&nbsp;&nbsp; </span></span>one</p><p class=MsoListParagraphCxSpMiddle style="mso-list:l0 level2 lfo1"><span style="mso-list:Ignore">a.' +
    '</span>sub</p><p class=MsoListParagraphCxSpLast style="mso-list:l0 level1 lfo1"><span style="mso-list:Ignore">2.</span>two</p>',
  '1. one\n  1. sub\n2. two'],
  ['list paragraphs as a web view\'s paste leaves them: class, indent and bullet text', '<p class="MsoListParagraphCxSpFirst" ' +
    'style="margin-left: 0.5in; text-indent: -0.25in"><span><span>\u00B7<span style="font-weight: normal">\u00A0\u00A0 </span></span></span>' +
    '<span>top</span></p><p class="MsoListParagraphCxSpLast" style="margin-left: 72pt"><span>o<span>\u00A0 </span></span>under</p>',
  '- top\n  - under'],
  ['a list paragraph whose bullet leads its text', '<p class=MsoListParagraph>\u00B7\u00A0\u00A0\u00A0\u00A0 only item</p>', '- only item'],
  ['a list paragraph style without a bullet is a paragraph', '<p class=MsoListParagraph>Indented text</p>', 'Indented text'],
  ['two lists with a paragraph between', '<p style="mso-list:l0 level1 lfo1"><span style="mso-list:Ignore">\u00B7</span>a</p><p class=MsoNormal>mid</p>' +
    '<p style="mso-list:l1 level1 lfo2"><span style="mso-list:Ignore">1)</span>b</p>', '- a\n\nmid\n\n1. b'],
];

test('pasted markup: wrappers, anchors, code, note boxes, styles and list paragraphs', async (t) => {
  for (const [name, html, expected] of RULES) {
    await t.test(name, () => {
      assert.equal(M.htmlToMarkdown(html), expected);
      assert.equal(again(expected), expected, 'a second trip changes nothing');
    });
  }
});

test('a box taken out of its page is normalised once: a second pass changes nothing', () => {
  const box = document.createElement('div');
  box.innerHTML = sample('desktop-word-processor.html');
  M.normalizeMarkupBox(box);
  const once = box.innerHTML;
  M.normalizeMarkupBox(box);
  assert.equal(box.innerHTML, once);
  assert.equal(M.htmlToMarkdown(box), PASTED['desktop-word-processor.html']);
});
