// Full width: the editor canvas's full-width switch, its Alt+W key and the
// stored choice. Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;

  // ---- Full width ----

  let fullWidthCanvas = null;
  let fullWidthKeyInstalled = false;

  function fullWidthSwitches() {
    const list = Array.from(document.querySelectorAll('.btn-toggle-full-width-sync'));
    const main = document.getElementById('btn-toggle-full-width');
    if (main && !list.includes(main)) list.push(main);
    return list;
  }

  function paintFullWidth(on) {
    for (const b of fullWidthSwitches()) {
      b.classList.toggle('active', on);
      b.title = on ? 'Centered Reading Width (Alt+W)' : 'Toggle Full Width Canvas (Alt+W)';
    }
  }

  function toggleFullWidth() {
    const canvas = fullWidthCanvas || document.querySelector('.editor-canvas');
    if (!canvas) return;
    const on = canvas.classList.toggle('is-full-width');
    paintFullWidth(on);
    const S = window.QorStorage;
    if (S && typeof S.saveSettings === 'function') {
      Promise.resolve(S.saveSettings({ editorFullWidth: on })).catch((err) => console.warn('Could not store the full-width choice', err));
    }
  }

  async function initFullWidthToggle(options) {
    const o = options || {};
    fullWidthCanvas = o.viewEditor || document.querySelector('.editor-canvas');
    for (const b of fullWidthSwitches().concat(o.btnToggle ? [o.btnToggle] : [])) {
      if (b.__qorFullWidth) continue;
      b.__qorFullWidth = true;
      b.addEventListener('click', toggleFullWidth);
    }
    if (!fullWidthKeyInstalled) {
      fullWidthKeyInstalled = true;
      window.addEventListener('keydown', (e) => {
        if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'w' && e.key !== 'W')) return;
        e.preventDefault();
        toggleFullWidth();
      });
    }
    const S = window.QorStorage;
    if (!fullWidthCanvas || !S || typeof S.getSettings !== 'function') return;
    try {
      const settings = await S.getSettings();
      if (settings && settings.editorFullWidth === true) {
        fullWidthCanvas.classList.add('is-full-width');
        paintFullWidth(true);
      }
    } catch (err) {
      console.warn('Could not read the full-width choice', err);
    }
  }

  Object.assign(ui, {
    toggleFullWidth, initFullWidthToggle,
  });
})();
