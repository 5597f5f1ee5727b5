// Editor formatting: the entry point every formatting command goes through
// (the toolbar, the keys, the bubble), the Raw text's markers and colour
// tokens, and headings in Raw. Adds to QorEditorUI.
(function () {
  'use strict';

  const ui = window.QorEditorUI;
  if (!ui) return;
  const { TRAILING_SPACE, FORMATS, COLOR_KINDS, activeColor, call, editorMode, liveView, rawText, targetsLive, rawForm, withDefaults, normalizeType, kindOfType } = ui;

  // ---- Entry point ----

  function applyFormatting(type, options) {
    const t = normalizeType(type);
    const opts = withDefaults(t, options);
    const kind = kindOfType(t);
    if (kind) opts.color = String(opts.color || activeColor[kind.name] || kind.defaultColor).toLowerCase();
    if (targetsLive()) {
      if (!liveView()) return;
      call('pushLiveSnapshot', true);
      ui.applyPreviewFormat?.(t, opts);
      call('pushLiveSnapshot', true);
      call('syncPreviewToMarkdown', false);
      return;
    }
    if (/^h[1-6]$/.test(t)) { applyHeadingLevel(t); return; }
    call('pushHistorySnapshot', true);
    if (kind) {
      const target = opts.color;
      const prefix = target === kind.defaultColor || target === 'clear' ? kind.marker : kind.marker + target + ':';
      applyTextareaFormat(prefix, kind.marker, opts.defaultText || kind.placeholder, target === 'clear', !!opts.forceColor, target);
      return;
    }
    if (t === 'html') { insertRawHtml(String(opts.prefix || '')); return; }
    applyTextareaFormat(opts.prefix || '', opts.suffix || '', opts.defaultText || '');
  }

  // A row of FORMATS, as its button, its keys and its palette entry run it.
  function formatAs(name) {
    const row = FORMATS[name];
    if (row) applyFormatting(row.type || name, rawForm(row));
  }

  // ---- Raw form ----

  // A Raw command is an undo step of its own: the snapshot taken before it
  // ends the typing burst, this one records the command.
  function afterRawChange() {
    call('pushHistorySnapshot', true);
    call('triggerAutoSave', true);
    if (editorMode() === 'split') call('renderPreview');
  }

  function replaceRaw(ta, start, end, text, selStart, selEnd) {
    ta.value = ta.value.slice(0, start) + text + ta.value.slice(end);
    ta.focus();
    ta.setSelectionRange(selStart, selEnd);
  }

  function colorWordOf(prefix, kind) {
    const m = new RegExp('^' + kind.marker + '([a-z]+):', 'i').exec(prefix || '');
    return m ? m[1].toLowerCase() : '';
  }

  // A token in the given colour; the default colour is written bare unless
  // the text itself begins like a colour word, which would then name it.
  function tokenText(kind, color, inner) {
    const probe = kind.marker + inner + kind.marker;
    const misread = window.QorMarkdown && typeof window.QorMarkdown.findColorRuns === 'function'
      ? window.QorMarkdown.findColorRuns(probe, kind.name).some((r) => r.start === 0 && r.word)
      : false;
    const word = color === kind.defaultColor && !misread ? '' : color + ':';
    return kind.marker + word + inner + kind.marker;
  }

  function colorRuns(text, kind) {
    const md = window.QorMarkdown;
    return md && typeof md.findColorRuns === 'function' ? md.findColorRuns(text, kind.name) : [];
  }

  function applyColorToken(ta, kind, clear, force, targetColor, prefix) {
    const value = ta.value;
    const s = ta.selectionStart;
    const e = ta.selectionEnd;
    const chosen = (targetColor && targetColor !== 'clear' ? targetColor : '') || colorWordOf(prefix, kind) || kind.defaultColor;
    if (s !== e) {
      const selected = value.slice(s, e);
      const runs = colorRuns(selected, kind);
      const run = runs.length === 1 && runs[0].start === 0 && runs[0].end === selected.length ? runs[0] : null;
      if (!run) return false;
      dissolveOrRecolour(ta, kind, s, e, run, clear || (!force && chosen === run.color), chosen);
      return true;
    }
    const lineStart = value.lastIndexOf('\n', s - 1) + 1;
    const nl = value.indexOf('\n', s);
    const lineEnd = nl < 0 ? value.length : nl;
    const caret = s - lineStart;
    const run = colorRuns(value.slice(lineStart, lineEnd), kind).find((r) => r.start <= caret && caret <= r.end);
    if (!run) return false;
    const from = lineStart + run.start;
    const to = lineStart + run.end;
    const atEnd = caret >= run.end - kind.marker.length;
    const trailing = TRAILING_SPACE.test(run.inner);
    const same = clear || (!force && chosen === run.color);
    if (atEnd && same) {
      const closed = tokenText(kind, run.color, run.inner.replace(TRAILING_SPACE, '')) + (trailing ? ' ' : '');
      replaceRaw(ta, from, to, closed, from + closed.length, from + closed.length);
    } else if (atEnd && force && trailing && chosen !== run.color) {
      const open = kind.marker + (chosen === kind.defaultColor ? '' : chosen + ':');
      const text = tokenText(kind, run.color, run.inner.replace(TRAILING_SPACE, '')) + ' ' + open;
      replaceRaw(ta, from, to, text, from + text.length, from + text.length);
    } else {
      dissolveOrRecolour(ta, kind, from, to, run, same, chosen);
      return true;
    }
    afterRawChange();
    return true;
  }

  // Dissolving selects the inner text, recolouring the whole new token.
  function dissolveOrRecolour(ta, kind, from, to, run, dissolveIt, color) {
    const text = dissolveIt ? run.inner : tokenText(kind, color, run.inner);
    replaceRaw(ta, from, to, text, from, from + text.length);
    afterRawChange();
  }

  function applyTextareaFormat(prefix, suffix, placeholder, clear, force, targetColor) {
    const ta = rawText();
    if (!ta) return;
    const pre = String(prefix || '');
    const suf = String(suffix || '');
    const kind = pre.startsWith('==') || suf === '==' ? COLOR_KINDS.highlight
      : pre.startsWith('@@') || suf === '@@' ? COLOR_KINDS.ink : null;
    if (kind && applyColorToken(ta, kind, !!clear, !!force, String(targetColor || '').toLowerCase(), pre)) return;
    if (clear) return;
    const s = ta.selectionStart;
    const e = ta.selectionEnd;
    const text = s !== e ? ta.value.slice(s, e) : String(placeholder || '');
    // "==" before "green: x" would name the colour: write the default colour out.
    const open = kind && pre === kind.marker ? tokenText(kind, kind.defaultColor, text).slice(0, -kind.marker.length - text.length) : pre;
    replaceRaw(ta, s, e, open + text + suf, s + open.length, s + open.length + text.length);
    afterRawChange();
  }

  function insertRawHtml(markdown) {
    const ta = rawText();
    if (!ta) return;
    const s = ta.selectionStart;
    const e = ta.selectionEnd;
    const selected = ta.value.slice(s, e);
    const at = s + markdown.length;
    replaceRaw(ta, s, e, markdown + selected, at, at + selected.length);
    afterRawChange();
  }

  // ---- Headings ----

  function headingLevel(level) {
    if (level === 'p') return 'p';
    if (typeof level === 'number' && level >= 1 && level <= 6) return 'h' + Math.floor(level);
    if (typeof level === 'string' && /^h[1-6]$/.test(level)) return level;
    return 'h2';
  }

  function applyHeadingLevel(level) {
    const target = headingLevel(level);
    call('pushHistorySnapshot', true);
    if (targetsLive()) {
      const view = liveView();
      if (!view) return;
      // A step of its own, so undo does not also take back the typing before it.
      call('pushLiveSnapshot', true);
      ui.applyLiveHeading?.(view, target);
      ui.commitLive?.(view);
      call('pushLiveSnapshot', true);
      return;
    }
    const ta = rawText();
    if (!ta) return;
    const value = ta.value;
    const ls = value.lastIndexOf('\n', ta.selectionStart - 1) + 1;
    const nl = value.indexOf('\n', ta.selectionEnd);
    const le = nl < 0 ? value.length : nl;
    const affected = value.slice(ls, le);
    const m = /^(#{1,6})\s+/.exec(affected);
    const clean = m ? affected.slice(m[0].length) : affected;
    const hashes = target === 'p' ? 0 : Number(target.slice(1));
    const marker = hashes ? '#'.repeat(hashes) + ' ' : '';
    const result = m && m[1].length === hashes ? clean : marker + (clean === '' && marker ? 'Heading' : clean);
    replaceRaw(ta, ls, le, result, ls + result.length, ls + result.length);
    call('updateStats');
    afterRawChange();
  }

  Object.assign(ui, {
    applyFormatting, formatAs, applyTextareaFormat, applyHeadingLevel,
  });
})();
