// QorMarkdown: the page's Markdown dialect. Markdown to Live Mode markup,
// that markup back to Markdown, code languages, task-text syntax and note
// utilities. Each section below adds its operations to the one object.
(function () {
  'use strict';

  const QorMarkdown = {};

  // ---- Block and inline renderer ----

  // ---- Markup to Markdown ----

  // ---- Code languages and highlighting ----

  // ---- Task text and due dates ----

  // ---- Note utilities ----

  window.QorMarkdown = QorMarkdown;
})();
