'use strict';
// Loads the page's real scripts into a jsdom window, in order, as classic
// scripts sharing one global scope (as the browser loads them).
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { JSDOM, VirtualConsole } = require('jsdom');
const { implForWrapper, tryWrapperForImpl } = require('jsdom/lib/jsdom/living/generated/utils.js');
const { IDBFactory, IDBKeyRange } = require('fake-indexeddb');
const RangeImpl = require('jsdom/lib/jsdom/living/range/Range-impl.js').implementation;
const { domSymbolTree } = require('jsdom/lib/jsdom/living/helpers/internal-constants.js');

const SRC = path.resolve(__dirname, '../../src');

// The editor interface's files, in their order: its basics, the concern
// files and the module they make up (QorEditorUIController).
const EDITOR_UI_SCRIPTS = [
  'shared/editor-ui.js',
  'shared/editor-formatting.js',
  'shared/live-formatting.js',
  'shared/editor-toolbar.js',
  'shared/editor-links.js',
  'shared/selection-bubble.js',
  'shared/full-width.js',
  'shared/breadcrumbs.js',
  'shared/note-export.js',
  'shared/note-import.js',
  'shared/editor-ui-controller.js',
];

// The page's script order; tests load a prefix or a subset of it.
const PAGE_SCRIPTS = [
  'shared/dialog-layer.js',
  'shared/pointer-guard.js',
  'shared/select-list.js',
  'shared/field-undo.js',
  'shared/vault-engine.js',
  'shared/vault-ui.js',
  'shared/guides.js',
  'shared/storage.js',
  'shared/markdown.js',
  'shared/settings-controller.js',
  'shared/editor-core.js',
  'shared/tasks-controller.js',
  'shared/alarm-audio.js',
  'shared/picker-popover.js',
  'shared/calendar-picker.js',
  'shared/link-picker.js',
  'shared/priority-picker.js',
  'shared/list-picker.js',
  'shared/windowed-list.js',
  'shared/modals-controller.js',
  'shared/notes-controller.js',
  ...EDITOR_UI_SCRIPTS,
  'shared/slash-commands.js',
  'shared/live-editor-engine.js',
  'shared/task-card-renderer.js',
  'shared/command-palette.js',
  'sidepanel/page.js',
  'sidepanel/appearance.js',
  'sidepanel/editor-status.js',
  'sidepanel/histories.js',
  'sidepanel/editor-modes.js',
  'sidepanel/live-view.js',
  'sidepanel/typewriter.js',
  'sidepanel/active-note.js',
  'sidepanel/commands.js',
  'sidepanel/preferences.js',
  'sidepanel/tasks-view.js',
  'sidepanel/alarms.js',
  'sidepanel/window-chrome.js',
  'sidepanel/sidepanel.js',
];

// jsdom answers each read of a live collection's `length` by looking every
// element in it up by id and name, so a for-of over one cost the square of its
// length (0.4 s at each start, over the page's 1,100 elements). The same live
// walk, read from the collection's own list.
function walkCollectionsFast(window) {
  window.HTMLCollection.prototype[Symbol.iterator] = function* walk() {
    const list = implForWrapper(this);
    for (let i = 0; i < list.length; i++) yield tryWrapperForImpl(list.item(i));
  };
}

// jsdom's Range stringifier asks of every node it walks whether it lies in
// the range, each answer a walk to the range's end: a caret measure (the
// text before a point) cost the square of the note's length. The same text,
// gathered in one walk from the first node after the start point to the
// first node not before the end point.
const TEXT_NODE = 3;
const nodeAfter = (node, offset) => {
  if (node.nodeType !== 1 && node.nodeType !== 9 && node.nodeType !== 11) return domSymbolTree.following(node, { skipChildren: true });
  let child = domSymbolTree.firstChild(node);
  for (let i = 0; child && i < offset; i++) child = domSymbolTree.nextSibling(child);
  return child || domSymbolTree.following(node, { skipChildren: true });
};
function stringifyRangesFast() {
  RangeImpl.prototype.toString = function toString() {
    const { _start: start, _end: end } = this;
    if (start.node === end.node && start.node.nodeType === TEXT_NODE) return start.node.data.slice(start.offset, end.offset);
    let s = start.node.nodeType === TEXT_NODE ? start.node.data.slice(start.offset) : '';
    const stop = end.node.nodeType === TEXT_NODE ? end.node : nodeAfter(end.node, end.offset);
    for (let n = nodeAfter(start.node, start.offset); n && n !== stop; n = domSymbolTree.following(n)) {
      if (n.nodeType === TEXT_NODE) s += n.data;
    }
    if (end.node.nodeType === TEXT_NODE) s += end.node.data.slice(0, end.offset);
    return s;
  };
}
const jsdomRangeToString = RangeImpl.prototype.toString;
stringifyRangesFast();

// src/index.html without its script tags, parsed once per process: a deep
// copy of it costs a third of a parse, and most page tests open it many times.
let indexDocument = null;
function indexTemplate() {
  if (!indexDocument) {
    const markup = fs.readFileSync(path.join(SRC, 'index.html'), 'utf8').replace(/<script\b[^>]*><\/script>/g, '');
    indexDocument = new JSDOM(markup).window.document;
  }
  return indexDocument;
}

/**
 * Creates a window with the given scripts (paths under src/) loaded.
 * options.html: document markup (default: an empty page, or src/index.html
 *   without its script tags when options.indexHtml is true)
 * options.storageQuota: local storage quota in code units (jsdom's default 5e6)
 * options.indexedDB: an IDBFactory, null for none (default: a fresh fake one)
 * options.beforeScripts(window): runs before the scripts load (stub globals here)
 * options.console: true to show the page's console output
 */
function createPage(scripts, options = {}) {
  const virtualConsole = new VirtualConsole();
  const errors = [];
  virtualConsole.on('jsdomError', (e) => errors.push(e));
  if (options.console) virtualConsole.sendTo(console, { omitJSDOMErrors: true });
  const html = options.html;
  const dom = new JSDOM(html || '<!doctype html><html><head></head><body></body></html>', {
    url: options.url || 'http://localhost/index.html',
    runScripts: 'outside-only',
    pretendToBeVisual: true,
    storageQuota: options.storageQuota,
    virtualConsole,
  });
  const { window } = dom;
  walkCollectionsFast(window);
  if (html === undefined && options.indexHtml) {
    const doc = window.document;
    doc.replaceChild(doc.importNode(indexTemplate().documentElement, true), doc.documentElement);
  }
  if (options.indexedDB !== null) {
    window.indexedDB = options.indexedDB || new IDBFactory();
    window.IDBKeyRange = IDBKeyRange;
  }
  if (!window.structuredClone) window.structuredClone = structuredClone;
  if (options.beforeScripts) options.beforeScripts(window);
  const context = dom.getInternalVMContext();
  for (const rel of scripts) {
    const file = path.join(SRC, rel);
    const code = fs.readFileSync(file, 'utf8');
    new vm.Script(code, { filename: file }).runInContext(context);
  }
  return { dom, window, document: window.document, errors, close: () => window.close() };
}

/** Loads a whole file list in page order, skipping scripts that do not exist yet. */
function existingPageScripts() {
  return PAGE_SCRIPTS.filter((rel) => fs.existsSync(path.join(SRC, rel)));
}

module.exports = { createPage, existingPageScripts, PAGE_SCRIPTS, EDITOR_UI_SCRIPTS, SRC, jsdomRangeToString };
