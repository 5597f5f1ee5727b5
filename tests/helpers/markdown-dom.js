'use strict';
// DOM helpers for the Markdown dialect tests: a compact sketch of rendered
// markup (controls and icons folded away) and an allow-list safety check.

const NOISE_ATTRS = new Set(['contenteditable', 'target', 'rel', 'loading', 'type', 'aria-label', 'tabindex',
  'data-placeholder']);
// Controls whose full markup is checked once on its own.
const FOLDED = ['md-task-sync-btn', 'md-code-copy-btn', 'md-code-lang-btn', 'md-table-del-row-btn',
  'md-callout-icon', 'md-callout-chevron'];

function sketchNode(node) {
  if (node.nodeType === 3) return node.nodeValue.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u200B/g, '¦');
  if (node.nodeType !== 1) return '';
  const tag = node.tagName.toLowerCase();
  if (tag === 'svg') return '';
  const cls = node.getAttribute('class') || '';
  if (FOLDED.some((c) => cls.split(/\s+/).includes(c))) return '';
  if (cls === 'md-task-label') {
    const box = node.querySelector('input');
    return '[' + (box.hasAttribute('checked') ? 'x' : ' ') + ':' + box.getAttribute('data-task-index') + ']';
  }
  let attrs = '';
  for (const a of Array.from(node.attributes)) {
    if (NOISE_ATTRS.has(a.name) || (a.name === 'title' && tag === 'button')) continue;
    attrs += a.value === '' && (a.name === 'checked' || a.name === 'open') ? ' ' + a.name : ` ${a.name}="${a.value}"`;
  }
  const inner = Array.from(node.childNodes).map(sketchNode).join('');
  if (tag === 'br' || tag === 'hr' || tag === 'img' || tag === 'input') return `<${tag}${attrs}>`;
  return `<${tag}${attrs}>${inner}</${tag}>`;
}

/** The markup as HTML with icons, controls and presentation attributes left out. */
function sketch(document, html) {
  const t = document.createElement('template');
  t.innerHTML = html;
  return Array.from(t.content.childNodes).map(sketchNode).join('');
}

const ALLOWED_ELEMENTS = new Set(('p h1 h2 h3 h4 h5 h6 pre code button span ul ol li label input div table thead ' +
  'tbody tr th td hr blockquote details summary br a img strong em del mark u sub sup kbd ' +
  'svg path circle line polyline polygon rect').split(' '));
const ALLOWED_ATTRS = new Set(('class href src alt loading target rel contenteditable title aria-label aria-hidden ' +
  'type tabindex checked open start style width height viewBox fill stroke stroke-width stroke-linecap stroke-linejoin ' +
  'd cx cy r x y rx ry x1 y1 x2 y2 points').split(' '));
const CLASS_TOKEN = /^(?:md-[a-z0-9-]+|is-completed|lang-[A-Za-z0-9_-]*|priority-(?:high|med|low)|chevron-icon|copy-icon|lang-text|copy-text|token(?:-[a-z]+)?)$/;
const SAFE_ADDRESS = /^(?:#|#note:[A-Za-z0-9%\-_.!~*'()]*|https?:\/\/[^\s]*|mailto:[^\s]*|chrome-extension:\/\/[^\s]*|[A-Za-z0-9_\-./?#=&%]+)$/i;

/** Lists every element, attribute or address in the markup outside the allow-list. */
function unsafeParts(document, html) {
  const t = document.createElement('template');
  t.innerHTML = html;
  const problems = [];
  for (const el of Array.from(t.content.querySelectorAll('*'))) {
    const tag = el.localName;
    if (!ALLOWED_ELEMENTS.has(tag)) problems.push('element ' + tag);
    for (const a of Array.from(el.attributes)) {
      const name = a.name;
      if (!ALLOWED_ATTRS.has(name) && !/^data-[a-z-]+$/.test(name)) problems.push(`attribute ${name} on ${tag}`);
      if (name === 'class') {
        for (const c of a.value.split(/\s+/).filter(Boolean)) if (!CLASS_TOKEN.test(c)) problems.push('class ' + c);
      }
      if (name === 'style' && !((tag === 'th' || tag === 'td') && /^text-align: (?:center|right);$/.test(a.value))) {
        problems.push(`style "${a.value}" on ${tag}`);
      }
      if (name === 'type' && !['button', 'checkbox'].includes(a.value)) problems.push('type ' + a.value);
      if ((name === 'href' || name === 'src') && !SAFE_ADDRESS.test(a.value)) problems.push(`${name} "${a.value}"`);
      if ((name === 'href' || name === 'src') && /^\s*(?:javascript|vbscript|data):/i.test(a.value.replace(/[\u0000-\u0020]/g, ''))) {
        problems.push(`${name} scheme "${a.value}"`);
      }
    }
  }
  return problems;
}

module.exports = { sketch, unsafeParts };
