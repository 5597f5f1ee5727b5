'use strict';
// The round trip in a real engine: jsdom and Chromium must agree.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, watchErrors } = require('../helpers/browser');
const { makeNote } = require('../helpers/markdown-corpus');
const { CANONICAL_NOTES, CANONICAL_FORMS } = require('../helpers/markdown-roundtrip');

const PAGE = '<!doctype html><html><head><meta charset="utf-8"></head><body><div id="live" class="md-preview-content"></div>' +
  '<script src="/shared/markdown.js"></script></body></html>';

test('round trip in Chromium', async (t) => {
  const server = await startServer({ '/markdown.html': PAGE });
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.context.newPage();
  const errors = watchErrors(page);
  await page.goto(server.url + '/markdown.html');
  const F = (list) => page.evaluate((mds) => mds.map((md) => {
    const live = document.getElementById('live');
    live.innerHTML = window.QorMarkdown.render(md);
    return window.QorMarkdown.htmlToMarkdown(live);
  }), list);

  await t.test('canonical notes come back byte for byte', async () => {
    const notes = CANONICAL_NOTES.concat(Array.from({ length: 30 }, (_, i) => makeNote(1000 + i, 1500)));
    const out = await F(notes);
    notes.forEach((md, i) => assert.equal(out[i], md));
  });

  await t.test('canonical forms', async () => {
    const out = await F(CANONICAL_FORMS.map((row) => row[0]));
    CANONICAL_FORMS.forEach(([written, expected], i) => assert.equal(out[i], expected, JSON.stringify(written)));
  });

  await t.test('Live state after clicks', async () => {
    await page.evaluate(() => {
      document.getElementById('live').innerHTML = window.QorMarkdown.render('- [ ] a\n- [x] b\n\n> [!NOTE]- Folded\n> body');
    });
    await page.click('.md-task-checkbox[data-task-index="0"]');
    await page.click('.md-task-checkbox[data-task-index="1"]');
    await page.click('summary.md-callout-header');
    const md = await page.evaluate(() => window.QorMarkdown.htmlToMarkdown(document.getElementById('live')));
    assert.equal(md, '- [x] a\n- [ ] b\n\n> [!NOTE]+ Folded\n> body');
  });

  await t.test('a string is parsed inertly', async () => {
    const result = await page.evaluate(async () => {
      window.__ran = 0;
      const md = window.QorMarkdown.htmlToMarkdown('<p>a</p><img src="/missing.png" onerror="window.__ran = 2"><script>window.__ran = 1</script>');
      // Once a live image of the same address has failed, an inert one would have too.
      await new Promise((r) => { const probe = new Image(); probe.onerror = r; probe.onload = r; probe.src = '/missing.png'; });
      await new Promise((r) => setTimeout(r, 0));
      return { md, ran: window.__ran };
    });
    assert.deepEqual(result, { md: 'a\n\n![](/missing.png)', ran: 0 });
  });

  // Images and favicons of the notes do not exist here; nothing else may fail.
  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
});
