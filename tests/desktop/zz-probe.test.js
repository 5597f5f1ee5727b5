const test = require('node:test');
const { makeDirs, startApp, screenshot } = require('../helpers/desktop');
test('probe', async (t) => {
  const dirs = makeDirs(); t.after(() => dirs.remove());
  const app = await startApp({ dirs }); t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  await app.resize(1280, 800);
  await app.xdotool('windowactivate', '--sync', '%w');
  const lines = Array.from({ length: 150 }, (_, i) => 'Line ' + (i + 1) + ' of the long note').join('\n');
  await app.eval(`document.getElementById('btn-mode-edit').click(); const ta = document.getElementById('note-textarea'); ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input')); return true`, lines);
  await app.xdotool('key', '--clearmodifiers', 'alt+t');
  await app.waitFor("return document.getElementById('note-textarea').classList.contains('typewriter-mode')");
  await app.xdotool('key', '--clearmodifiers', 'ctrl+End');
  await app.xdotool('type', '--delay', '30', ' typed');
  await new Promise((r) => setTimeout(r, 800));
  const info = await app.eval(`
    const r = (el) => { if (!el) return null; const b = el.getBoundingClientRect(); return [Math.round(b.top), Math.round(b.bottom), Math.round(b.height)]; };
    const ta = document.getElementById('note-textarea');
    const status = document.querySelector('.editor-statusbar');
    return JSON.stringify({ inner: innerHeight, ta: r(ta), client: ta.clientHeight, pane: r(document.getElementById('edit-pane')), body: r(document.querySelector('.editor-body-container')), status: r(status), statusSel: status && (status.id || status.className), scrollTop: ta.scrollTop });`);
  console.log(info);
  await screenshot('/tmp/h64b-probe/raw.png');
});
