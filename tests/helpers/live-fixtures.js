'use strict';
// Short builders for Live markup in harness rows. Each builder comes in two
// spellings: the markup put into the container (`in`) and the serialized form
// the harness prints (`out`: sorted classes, controls as tokens).

const p = (x) => `<p class="md-p">${x}</p>`;
const br = '<br>';
const np = p('‸<br>');
const spacerIn = '<div class="md-spacer-line" data-blank="true"><br></div>';
const spacer = '<div class="md-spacer-line"><br></div>';

const langBtnIn = (lang) => `<button class="md-code-lang-btn" contenteditable="false" type="button" data-lang="${lang}"><span class="lang-text">${lang || 'Plain Text'}</span></button>`;
const copyBtnIn = '<button class="md-code-copy-btn" contenteditable="false" type="button"><span class="copy-text">Copy</span></button>';
const codeClass = (lang) => (lang ? ` class="lang-${lang}"` : '');
const preIn = (lang, code) => `<pre class="md-code-block">${langBtnIn(lang)}${copyBtnIn}<code${codeClass(lang)}>${code}</code></pre>`;
const pre = (lang, code) => `<pre class="md-code-block"><langbtn:${lang}><copybtn><code${codeClass(lang)}>${code}</code></pre>`;

const level = (n) => (n ? ` md-indent-${n}` : '');
const boxIn = (checked) => `<label class="md-task-label" contenteditable="false"><input type="checkbox" class="md-task-checkbox"${checked ? ' checked' : ''}><span class="md-task-custom-check"></span></label>`;
const taskIn = (text, n = 0, checked = false) => `<li class="md-task-item${checked ? ' is-completed' : ''}${level(n)}">${boxIn(checked)}<span class="md-task-text" contenteditable="true">${text}</span></li>`;
const taskClasses = (n, checked) => ['md-task-item', checked ? 'is-completed' : '', n ? `md-indent-${n}` : ''].filter(Boolean).sort().join(' ');
const task = (text, n = 0, checked = false) => `<li class="${taskClasses(n, checked)}"><box:${checked ? 'x' : ' '}><span class="md-task-text">${text}</span></li>`;
const tasksIn = (...items) => `<ul class="md-checklist">${items.join('')}</ul>`;
const tasks = tasksIn;

const liClasses = (cls, n) => [cls, n ? `md-indent-${n}` : ''].filter(Boolean).sort().join(' ');
const li = (text, n = 0) => `<li class="${liClasses('md-li', n)}">${text}</li>`;
const oli = (text, n = 0, value) => `<li class="${liClasses('md-oli', n)}"${value ? ` value="${value}"` : ''}>${text}</li>`;
const ul = (...items) => `<ul class="md-list">${items.join('')}</ul>`;
const ol = (...items) => `<ol class="md-list">${items.join('')}</ol>`;

const calloutIn = (title, body) => `<div class="md-callout md-callout-note" data-callout-type="NOTE"><div class="md-callout-header"><span class="md-callout-icon" contenteditable="false"></span><span class="md-callout-label" contenteditable="false">Note</span><span class="md-callout-title" contenteditable="true" data-placeholder="Title (optional)">${title}</span></div><div class="md-callout-body">${body}</div></div>`;
const callout = (title, body) => `<div class="md-callout md-callout-note" data-callout-type="NOTE"><div class="md-callout-header"><icon><label:Note><span class="md-callout-title">${title}</span></div><div class="md-callout-body">${body}</div></div>`;

// A folded callout (closed details), in and out.
const foldedIn = (title, body) => '<details class="md-callout md-callout-note md-callout-collapsible" data-callout-type="NOTE" data-callout-fold="-">' +
  '<summary class="md-callout-header"><span class="md-callout-icon" contenteditable="false"></span><span class="md-callout-label" contenteditable="false">Note</span>' +
  `<span class="md-callout-title" data-placeholder="Title (optional)">${title}</span><span class="md-callout-chevron" contenteditable="false"></span></summary>` +
  `<div class="md-callout-body">${body}</div></details>`;
const folded = (title, body) => '<details class="md-callout md-callout-collapsible md-callout-note" data-callout-type="NOTE" data-callout-fold="-">' +
  `<summary class="md-callout-header"><icon><label:Note><span class="md-callout-title">${title}</span><chevron></summary><div class="md-callout-body">${body}</div></details>`;

const quote = (...paras) => `<blockquote class="md-blockquote">${paras.join('')}</blockquote>`;

const delRowIn = '<button class="md-table-del-row-btn" contenteditable="false" type="button"></button>';
const tableIn = (head, ...rows) => `<div class="md-table-wrapper"><table class="md-table"><thead><tr>${head.map((c) => `<th>${c}</th>`).join('')}</tr></thead>${rows.length ? `<tbody>${rows.map((r) => `<tr>${r.map((c, i) => `<td>${c}${i === r.length - 1 ? delRowIn : ''}</td>`).join('')}</tr>`).join('')}</tbody>` : ''}</table></div>`;
const table = (head, ...rows) => `<div class="md-table-wrapper"><table class="md-table"><thead><tr>${head.map((c) => `<th>${c}</th>`).join('')}</tr></thead>${rows.length ? `<tbody>${rows.map((r) => `<tr>${r.map((c, i) => `<td>${c}${i === r.length - 1 ? '<delrow>' : ''}</td>`).join('')}</tr>`).join('')}</tbody>` : ''}</table></div>`;

module.exports = {
  p, br, np, spacerIn, spacer, preIn, pre, taskIn, task, tasksIn, tasks, li, oli, ul, ol,
  calloutIn, callout, foldedIn, folded, quote, tableIn, table,
};
