// QorMarkdown: the page's Markdown dialect. Markdown to Live Mode markup,
// that markup back to Markdown, code languages, task-text syntax and note
// utilities. Each section below adds its operations to the one object.
(function () {
  'use strict';

  const QorMarkdown = {};

  // A Live view block remembers the Markdown it was drawn from: its source
  // lines, and the blank text before and after it ("^" opens text from the
  // note's start, "$" closes text to its end). A block still showing what
  // its source shows is written back as that source, byte for byte.
  const SOURCE_ATTR = 'data-md-source';
  const GAP_ATTR = 'data-md-gap';
  const WRITTEN_HREF_ATTR = 'data-md-href';

  // A line opens a code block when it starts with three backticks and no
  // backtick follows the opening ones ("``` aa ```" is code spans).
  function opensFence(line) {
    const t = line.trim();
    return t.slice(0, 3) === '```' && t.slice(3).replace(/^`+/, '').indexOf('`') < 0;
  }

  // ---- Block and inline renderer ----
  {
    const ZW = '\u200B';
    // Placeholder delimiter: escapeHtml turns every apostrophe into an entity,
    // so a raw one in the escaped line can only come from our own tokens, and
    // no rule's marker or character set uses it.
    const TOKEN_MARK = "'";
    const TOKEN_RE = /'([CLA])(\d+)'/g;

    // Icons: line drawings on a 24-unit grid in the current colour.
    function icon(size, body, cls) {
      return '<svg' + (cls ? ' class="' + cls + '"' : '') + ' width="' + size + '" height="' + size +
        '" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"' +
        ' stroke-linejoin="round" aria-hidden="true">' + body + '</svg>';
    }
    const DRAW = {
      info: '<circle cx="12" cy="12" r="10"/><line x1="12" y1="16" x2="12" y2="12"/><line x1="12" y1="8" x2="12.01" y2="8"/>',
      bulb: '<path d="M9 18h6"/><path d="M10 22h4"/><path d="M12 2a7 7 0 0 0-4 12.7V17h8v-2.3A7 7 0 0 0 12 2z"/>',
      star: '<polygon points="12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 17.77 5.82 21.02 7 14.14 2 9.27 8.91 8.26 12 2"/>',
      triangle: '<path d="M10.29 3.86L1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z"/><line x1="12" y1="9" x2="12" y2="13"/><line x1="12" y1="17" x2="12.01" y2="17"/>',
      tick: '<path d="M22 11.08V12a10 10 0 1 1-5.93-9.14"/><polyline points="22 4 12 14.01 9 11.01"/>',
      octagon: '<polygon points="7.86 2 16.14 2 22 7.86 22 16.14 16.14 22 7.86 22 2 16.14 2 7.86 7.86 2"/><line x1="12" y1="8" x2="12" y2="12"/><line x1="12" y1="16" x2="12.01" y2="16"/>',
      question: '<circle cx="12" cy="12" r="10"/><path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3"/><line x1="12" y1="17" x2="12.01" y2="17"/>',
      bolt: '<polygon points="13 2 3 14 12 14 11 22 21 10 12 10 13 2"/>',
      quote: '<path d="M3 21c3 0 7-1 7-8V5c0-1.25-.76-2-2-2H4c-1.25 0-2 .75-2 2v6c0 1.25.75 2 2 2h3c0 4-2 6-4 6z"/><path d="M15 21c3 0 7-1 7-8V5c0-1.25-.76-2-2-2h-4c-1.25 0-2 .75-2 2v6c0 1.25.75 2 2 2h3c0 4-2 6-4 6z"/>',
      angles: '<polyline points="16 18 22 12 16 6"/><polyline points="8 6 2 12 8 18"/>',
      chevron: '<polyline points="6 9 12 15 18 9"/>',
      copy: '<rect x="9" y="9" width="13" height="13" rx="2" ry="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/>',
      clock: '<circle cx="12" cy="12" r="10"/><polyline points="12 6 12 12 16 14"/>',
      cross: '<line x1="18" y1="6" x2="6" y2="18"/><line x1="6" y1="6" x2="18" y2="18"/>',
      document: '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><polyline points="14 2 14 8 20 8"/><line x1="16" y1="13" x2="8" y2="13"/><line x1="16" y1="17" x2="8" y2="17"/>',
    };

    // Callout type word → [class, label, drawing].
    const CALLOUTS = {
      NOTE: ['md-callout-note', 'Note', 'info'], INFO: ['md-callout-note', 'Info', 'info'],
      TIP: ['md-callout-tip', 'Tip', 'bulb'], IDEA: ['md-callout-tip', 'Idea', 'bulb'],
      IMPORTANT: ['md-callout-important', 'Important', 'star'],
      WARNING: ['md-callout-warning', 'Warning', 'triangle'], CAUTION: ['md-callout-warning', 'Caution', 'triangle'],
      SUCCESS: ['md-callout-success', 'Success', 'tick'], DONE: ['md-callout-success', 'Done', 'tick'],
      CHECK: ['md-callout-success', 'Check', 'tick'],
      DANGER: ['md-callout-danger', 'Danger', 'octagon'], ERROR: ['md-callout-danger', 'Error', 'octagon'],
      BUG: ['md-callout-danger', 'Bug', 'octagon'], CRITICAL: ['md-callout-danger', 'Critical', 'octagon'],
      QUESTION: ['md-callout-question', 'Question', 'question'], FAQ: ['md-callout-question', 'FAQ', 'question'],
      HELP: ['md-callout-question', 'Help', 'question'],
      SUMMARY: ['md-callout-summary', 'Summary', 'bolt'], TLDR: ['md-callout-summary', 'TL;DR', 'bolt'],
      QUOTE: ['md-callout-quote', 'Quote', 'quote'], EXAMPLE: ['md-callout-example', 'Example', 'angles'],
    };

    function calloutInfo(typeWord) {
      const known = Object.prototype.hasOwnProperty.call(CALLOUTS, typeWord) ? CALLOUTS[typeWord] : null;
      if (known) return { className: known[0], label: known[1], draw: known[2] };
      const label = typeWord.length > 1 ? typeWord[0] + typeWord.slice(1).toLowerCase() : 'Note';
      return { className: 'md-callout-note', label, draw: 'info' };
    }

    // ---- text safety ----

    const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#039;' };
    const NEEDS_ESCAPE = /[&<>"']/;
    function escapeHtml(text) {
      if (text === undefined || text === null) return '';
      const s = String(text);
      if (!NEEDS_ESCAPE.test(s)) return s;
      return s.replace(/[&<>"']/g, (c) => ESCAPES[c]);
    }

    // Undoes exactly what escapeHtml did ("&amp;" last), for pieces cut from
    // the escaped line that must be seen as the user wrote them.
    function unescapeHtml(s) {
      if (s.indexOf('&') < 0) return s;
      return s.replace(/&quot;/g, '"').replace(/&#039;/g, "'").replace(/&gt;/g, '>')
        .replace(/&lt;/g, '<').replace(/&amp;/g, '&');
    }

    const SAFE_SCHEME = /^(?:https?:\/\/|mailto:|chrome-extension:\/\/)/i;
    const RELATIVE_ADDRESS = /^[A-Za-z0-9_\-./?#=&%]+$/;
    // An allow-list, so every obfuscated script or data scheme (entities,
    // inner whitespace, control characters) falls through to "#".
    function sanitizeUrl(url) {
      if (url === undefined || url === null) return '#';
      const s = String(url).trim();
      if (SAFE_SCHEME.test(s) || RELATIVE_ADDRESS.test(s)) return escapeHtml(s);
      return '#';
    }

    function getFaviconUrl(url) {
      if (typeof url !== 'string') return '';
      const m = /^https?:\/\//i.exec(url.trim());
      if (!m) return '';
      const rest = url.trim().slice(m[0].length);
      let authority = rest;
      // Browsers end the host at a backslash as at "/": "https://a.com\@b.com" opens a.com.
      const cut = rest.search(/[/?#\\]/);
      if (cut >= 0) authority = rest.slice(0, cut);
      // Never hand a user name or password to the icon service.
      const at = authority.lastIndexOf('@');
      if (at >= 0) authority = authority.slice(at + 1);
      const colon = authority.indexOf(':');
      const host = (colon >= 0 ? authority.slice(0, colon) : authority).toLowerCase();
      if (!host || host === 'localhost' || host === '127.0.0.1') return '';
      const base = typeof QorMarkdown.faviconServiceBase === 'string' ? QorMarkdown.faviconServiceBase : '';
      if (!base) return '';
      return base.replace(/\/+$/, '') + '/s2/favicons?domain=' + encodeURIComponent(host) + '&sz=32';
    }

    // ---- inline renderer ----

    const KEY_NAMES = new Set(('ctrl control cmd command shift alt option opt meta win windows super enter return ' +
      'esc escape tab backspace delete del space spacebar home end pageup pagedown pgup pgdn insert ins caps ' +
      'capslock printscreen prtsc scrolllock pause break up down left right').split(' '));
    for (let n = 1; n <= 24; n++) KEY_NAMES.add('f' + n);

    const PRIORITY = {
      urgent: ['high', 'HIGH'], high: ['high', 'HIGH'],
      med: ['med', 'MED'], medium: ['med', 'MED'], low: ['low', 'LOW'],
    };

    function fence(markup) { return ZW + markup + ZW; }

    // One call's protected pieces: markup plus the escaped source it came from.
    function newContext() { return { pieces: [] }; }
    function protect(ctx, kind, markup, source) {
      ctx.pieces.push({ markup, source });
      return TOKEN_MARK + kind + (ctx.pieces.length - 1) + TOKEN_MARK;
    }
    function expand(ctx, text, field) {
      if (text.indexOf(TOKEN_MARK) < 0) return text;
      return text.replace(TOKEN_RE, (_, kind, idx) => {
        const piece = ctx.pieces[+idx];
        return piece ? expand(ctx, piece[field], field) : '';
      });
    }
    // Inside an address or an alt text a protected piece counts as the text it was cut from.
    function sourceOf(ctx, text) { return expand(ctx, text, 'source'); }

    function linkMarkup(rawAddress, textMarkup) {
      const favicon = getFaviconUrl(rawAddress);
      const href = sanitizeUrl(rawAddress);
      // An address not followed is still what the note says: kept to be written back.
      const kept = href === '#' && String(rawAddress).trim() !== '' && rawAddress !== '#'
        ? ' ' + WRITTEN_HREF_ATTR + '="' + escapeHtml(rawAddress) + '"' : '';
      return '<a class="md-link" href="' + href + '"' + kept + ' target="_blank" rel="noopener noreferrer"' +
        ' contenteditable="false">' +
        (favicon ? '<img class="md-link-favicon" src="' + escapeHtml(favicon) + '" alt="" loading="lazy">' : '') +
        '<span class="md-link-text">' + textMarkup + '</span></a>';
    }

    function keycapMarkup(inner) {
      const trimmed = inner.trim();
      // Split at "+" and trim the parts: a split pattern with "\s*" before
      // the "+" would rescan a long run of spaces from each of its positions.
      const keys = trimmed.split('+').map((k) => k.trim()).filter((k) => k !== '');
      const kbd = (k) => '<kbd class="md-kbd" contenteditable="false">' + k + '</kbd>';
      if (keys.length >= 2) {
        return fence('<span class="md-kbd-group" contenteditable="false">' + keys.map(kbd).join(' + ') + '</span>');
      }
      return fence(kbd(trimmed));
    }

    function wikiLinkMarkup(inner) {
      const target = inner.trim();
      const raw = unescapeHtml(target);
      return fence('<a class="md-wikilink" data-target="' + target + '" href="#note:' + encodeURIComponent(raw) +
        '" contenteditable="false" title="Open note: ' + target + '">' + icon(13, DRAW.document, 'md-wikilink-icon') +
        '<span class="md-wikilink-title">' + target + '</span></a>');
    }

    // An address: pieces of one character other than whitespace and
    // parentheses, or "(" such characters ")". Scanned greedily, which is
    // exactly what the pattern matches, in linear time. Returns the index of
    // the closing ")" or -1.
    function scanAddress(s, start) {
      if (s.startsWith(LT, start)) return scanPointyAddress(s, start);
      let i = start;
      const n = s.length;
      while (i < n) {
        const c = s.charCodeAt(i);
        if (c === 40) { // "("
          let j = i + 1;
          while (j < n && !isSpaceOrParen(s.charCodeAt(j))) j++;
          if (j > i + 1 && s.charCodeAt(j) === 41) { i = j + 1; continue; }
          break;
        }
        if (c === 41 || isSpace(c)) break;
        i++;
      }
      return i > start && s.charCodeAt(i) === 41 ? i : -1;
    }
    // An address in pointy brackets ("<a b>", the text escaped): anything
    // but a line break or an unescaped "<" or ">" up to the ">", then ")".
    // An opening "<" never closed makes no link ("[a](<b>c)" is text).
    const LT = '&lt;';
    const GT = '&gt;';
    function scanPointyAddress(s, start) {
      for (let i = start + LT.length; i < s.length;) {
        if (s.charCodeAt(i) === 92) { i += s.startsWith(GT, i + 1) || s.startsWith(LT, i + 1) ? 5 : 2; continue; }
        if (s.startsWith(LT, i) || s.charCodeAt(i) === 10) return -1;
        if (s.startsWith(GT, i)) return s.charCodeAt(i + GT.length) === 41 ? i + GT.length : -1;
        i++;
      }
      return -1;
    }
    // The address without its pointy brackets.
    function bareAddress(address) {
      return address.startsWith(LT) && address.endsWith(GT) ? address.slice(LT.length, -GT.length) : address;
    }
    function isSpace(c) {
      return c === 32 || (c >= 9 && c <= 13) || c === 0xA0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
        c === 0x2028 || c === 0x2029 || c === 0x202F || c === 0x205F || c === 0x3000 || c === 0xFEFF;
    }
    function isSpaceOrParen(c) { return c === 40 || c === 41 || isSpace(c); }

    // Link text may hold "[", "]" and a backslash escaped by a backslash;
    // the writer escapes a backslash that would otherwise escape what follows.
    const LINK_TEXT_ESCAPE = /\\([[\]\\])/g;
    function escapeLinkText(text) {
      return String(text).replace(/[[\]]|\\(?=[[\]\\\s]|$)/g, '\\$&');
    }
    // An address as the address grammar reads it whole: white space is
    // percent-encoded, and so are parentheses unless they pair up as it takes them.
    function linkAddress(address) {
      const a = String(address).replace(/\s/g, encodeURIComponent);
      return a && scanAddress(a + ')', 0) === a.length ? a : a.replace(/[()]/g, (c) => (c === '(' ? '%28' : '%29'));
    }
    /** A link as Markdown this renderer reads back with the same text and address. */
    function writeLink(text, address) {
      return '[' + escapeLinkText(text) + '](' + linkAddress(address) + ')';
    }

    // The first "]" at or after from that no backslash escapes, or -1.
    function closingBracket(s, from) {
      for (let at = s.indexOf(']', from); at >= 0; at = s.indexOf(']', at + 1)) {
        let slashes = 0;
        while (at - slashes - 1 >= from && s.charCodeAt(at - slashes - 1) === 92) slashes++;
        if (slashes % 2 === 0) return at;
      }
      return -1;
    }

    // opener, text (at least minText characters other than an unescaped
    // "]"), "](", address, ")". Every opener before the same "]" shares its
    // fate, so a failed "]" is never looked at again: linear in the line.
    function replaceBracketLinks(s, opener, minText, build) {
      let out = '';
      let copied = 0;
      let from = 0;
      for (;;) {
        const i = s.indexOf(opener, from);
        if (i < 0) break;
        const textStart = i + opener.length;
        const close = closingBracket(s, textStart);
        if (close < 0) break;
        if (close - textStart >= minText && s.charCodeAt(close + 1) === 40) {
          const end = scanAddress(s, close + 2);
          if (end > 0) {
            out += s.slice(copied, i) + build(s.slice(textStart, close), s.slice(close + 2, end), s.slice(i, end + 1));
            copied = from = end + 1;
            continue;
          }
        }
        from = close + 1;
      }
      return copied === 0 ? s : out + s.slice(copied);
    }

    function inlineCode(s, ctx) {
      return s.replace(/`([^`]+)`/g, (m, code) => protect(ctx, 'C', '<code class="md-inline-code">' + code + '</code>', m));
    }
    function image(s, ctx) {
      return replaceBracketLinks(s, '![', 0, (alt, address, source) => protect(ctx, 'L',
        '<img class="md-image" src="' + sanitizeUrl(unescapeHtml(bareAddress(sourceOf(ctx, address)))) + '" alt="' +
        sourceOf(ctx, alt) + '" loading="lazy">', source));
    }
    function link(s, ctx) {
      return replaceBracketLinks(s, '[', 1, (text, address, source) =>
        protect(ctx, 'L', linkMarkup(unescapeHtml(bareAddress(sourceOf(ctx, address))), text.replace(LINK_TEXT_ESCAPE, '$1')), source));
    }
    // The URL stops at a protected piece as it stops at "<".
    function bareUrl(s, ctx) {
      return s.replace(/(^|[\s(])(https?:\/\/[^\s)<']+)/g, (m, before, url) =>
        before + protect(ctx, 'L', linkMarkup(unescapeHtml(url), url), url));
    }
    // Held like links, so emphasis never reaches into a note title or a key.
    function keycapOrWikiLink(s, ctx) {
      return s.replace(/\[\[([A-Za-z0-9\s+\-<>/._#]+)\]\]/g, (m, inner) =>
        protect(ctx, 'A', isKeycapText(inner) ? keycapMarkup(inner) : wikiLinkMarkup(inner), m));
    }
    // "[[…]]" holds keys when it has a "+" or is one key name; else a note title.
    function isKeycapText(inner) {
      const trimmed = String(inner || '').trim();
      return trimmed !== '' && (trimmed.indexOf('+') >= 0 || KEY_NAMES.has(trimmed.toLowerCase()));
    }
    // A pair of markers whose text holds part of an element an earlier rule
    // made ("*a <em>b* c</em>", after "_b* c_") would nest the markup
    // wrongly, and the browser would mend it into something that reads
    // back otherwise: such a pair stays text. Every "<" in the line at
    // this point is one of the renderer's own tags.
    const OWN_TAG = /<(\/?)([a-z0-9]+)[^>]*>/g;
    function balanced(text) {
      if (text.indexOf('<') < 0) return true;
      const open = [];
      OWN_TAG.lastIndex = 0;
      for (let m; (m = OWN_TAG.exec(text));) {
        if (m[2] === 'br') continue;
        if (!m[1]) open.push(m[2]);
        else if (open.pop() !== m[2]) return false;
      }
      return open.length === 0;
    }
    // The replacement of a pair rule, applied only to a well-nested pair.
    function nested(build) {
      return (m, ...groups) => (groups.slice(0, -2).every((g) => g === undefined || balanced(g)) ? build(...groups) : m);
    }

    // Every paired marker needs a non-blank run inside: "* *" stays text,
    // where an empty-looking run would lose its markers on the way back.
    function boldClosingItalic(s) {
      return s.replace(/\*\*(\s*[^*\s][^*]*)\*(\s*[^*\s][^*]*)\*\*\*/g, nested((a, b) => '<strong>' + a + '<em>' + b + '</em></strong>'));
    }
    function boldItalic(s) {
      return s.replace(/\*\*\*(\s*[^*\s][^*]*)\*\*\*/g, nested((a) => '<strong><em>' + a + '</em></strong>'));
    }
    // Bold may hold whole *italic* runs, so "**a *b* c**" keeps its italic.
    function bold(s) {
      return s.replace(/\*\*(\s*(?:[^*\s]|\*[^*]+\*)(?:[^*]|\*[^*]+\*)*)\*\*/g, nested((a) => '<strong>' + a + '</strong>'))
        .replace(/__(\s*[^_\s][^_]*)__/g, nested((a) => '<strong>' + a + '</strong>'));
    }
    function italic(s) {
      return s.replace(/\*(\s*[^*\s][^*]*)\*/g, nested((a) => '<em>' + a + '</em>'))
        .replace(/_(\s*[^_\s][^_]*)_/g, nested((a) => '<em>' + a + '</em>'));
    }
    function strikethrough(s) {
      return s.replace(/~~(\s*[^~\s][^~]*)~~/g, nested((a) => '<del class="md-del">' + a + '</del>'));
    }
    function markTag(color, a) {
      return '<mark class="md-mark md-mark-' + color + '" data-color="' + color + '">' + a + '</mark>';
    }
    function inkTag(color, a) {
      return '<span class="md-color md-color-' + color + '" data-color="' + color + '">' + a + '</span>';
    }
    // Highlight and ink runs: the coloured form needs its colour word and ":",
    // and no run holds its marker character or a line break. The formatter
    // finds runs in the Raw text with the same grammar (findColorRuns).
    const COLOR_RUN_GRAMMAR = {
      highlight: {
        coloured: /==(yellow|green|blue|purple|pink|orange):(\s*[^=\s][^=\n]*)==/gi,
        plain: /==(\s*[^=\s][^=\n]*)==/g,
        defaultColor: 'yellow',
        tag: markTag,
      },
      ink: {
        coloured: /@@(red|green|blue|purple|pink|orange|yellow|cyan|gray|muted):(\s*[^@\s][^@\n]*)@@/gi,
        plain: /@@(\s*[^@\s][^@\n]*)@@/g,
        defaultColor: 'red',
        tag: inkTag,
      },
    };
    function runColor(kind, word) {
      const color = word.toLowerCase();
      return kind === 'ink' && color === 'muted' ? 'gray' : color;
    }
    function colouredRuns(kind) {
      const g = COLOR_RUN_GRAMMAR[kind];
      return (s) => s.replace(g.coloured, nested((c, a) => g.tag(runColor(kind, c), a)));
    }
    function plainRuns(kind) {
      const g = COLOR_RUN_GRAMMAR[kind];
      return (s) => s.replace(g.plain, nested((a) => g.tag(g.defaultColor, a)));
    }
    const colouredHighlight = colouredRuns('highlight');
    const highlight = plainRuns('highlight');
    const colouredInk = colouredRuns('ink');
    const ink = plainRuns('ink');

    // The runs of one kind in a text, as the renderer reads them: coloured
    // runs first, then plain runs in the gaps. Each is
    // { start, end, color, word, inner } (word: the colour word as written).
    function findColorRuns(text, kind) {
      const g = COLOR_RUN_GRAMMAR[kind];
      if (!g) return [];
      const s = String(text || '');
      const runs = [];
      for (const m of s.matchAll(g.coloured)) {
        runs.push({ start: m.index, end: m.index + m[0].length, color: runColor(kind, m[1]), word: m[1], inner: m[2] });
      }
      const coloured = runs.slice();
      let from = 0;
      for (const gap of coloured.concat([{ start: s.length, end: s.length }])) {
        const part = s.slice(from, gap.start);
        for (const m of part.matchAll(g.plain)) {
          runs.push({ start: from + m.index, end: from + m.index + m[0].length, color: g.defaultColor, word: '', inner: m[1] });
        }
        from = gap.end;
      }
      return runs.sort((a, b) => a.start - b.start);
    }
    // No whitespace just inside the markers: "C++ and C++" is no underline.
    function underline(s) {
      return s.replace(/\+\+([^+\s](?:[^+]*[^+\s])?)\+\+/g, nested((a) => '<u class="md-u">' + a + '</u>'));
    }
    function subscript(s) {
      return s.replace(/(^|[^~])~([^~\s]+)~(?!~)/g, nested((before, a) => before + '<sub class="md-sub">' + a + '</sub>'));
    }
    function superscript(s) {
      return s.replace(/\^([^^\s](?:[^^]*[^^\s])?)\^/g, nested((a) => '<sup class="md-sup">' + a + '</sup>'));
    }
    function spoiler(s) {
      return s.replace(/\|\|(\s*[^|\s][^|]*)\|\|/g, nested((a) =>
        fence('<span class="md-spoiler" title="Click or hover to reveal" contenteditable="false">' + a + '</span>')));
    }
    // "<kbd>…</kbd>" typed as text, tag letters in any case. Scanned by
    // hand: once no closing tag follows, no later opening can close either.
    function literalKeycap(s) {
      const open = /&lt;kbd&gt;/gi;
      const close = /&lt;\/kbd&gt;/gi;
      let out = '';
      let copied = 0;
      let m;
      while ((m = open.exec(s))) {
        close.lastIndex = open.lastIndex;
        const c = close.exec(s);
        if (!c) break;
        out += s.slice(copied, m.index) + keycapMarkup(s.slice(open.lastIndex, c.index));
        copied = open.lastIndex = close.lastIndex;
      }
      return copied === 0 ? s : out + s.slice(copied);
    }
    function priorityBadge(s) {
      return s.replace(/(^|\s)!(high|urgent|medium|med|low)\b/gi, (_, before, word) => {
        const w = word.toLowerCase();
        const p = PRIORITY[w];
        return before + fence('<span class="md-priority-badge priority-' + p[0] + '" data-priority="' + w +
          '" contenteditable="false">' + p[1] + '</span>');
      });
    }
    // The "://" test looks at the rest of the word once per tag, instead of a
    // lookahead that a long word would re-run at every length of the tag.
    function tag(s) {
      return s.replace(/(^|\s)#([A-Za-z0-9_-]+)/g, (m, before, name, offset) => {
        let end = offset + m.length;
        while (end < s.length && !isSpace(s.charCodeAt(end))) end++;
        if (s.slice(offset + m.length, end).indexOf('://') >= 0) return m;
        return before + fence('<span class="md-tag-pill" data-tag="' + name + '" contenteditable="false">#' + name + '</span>');
      });
    }

    // The rules in order; each is one pass over the whole current line and
    // is skipped when its marker does not occur at all.
    const INLINE_RULES = [
      ['inlineCode', '`', inlineCode],
      ['image', '![', image],
      ['link', '](', link],
      ['bareUrl', '://', bareUrl],
      ['keycapOrWikiLink', '[[', keycapOrWikiLink],
      ['boldClosingItalic', '***', boldClosingItalic],
      ['boldItalic', '***', boldItalic],
      ['bold', null, bold],
      ['italic', null, italic],
      ['strikethrough', '~~', strikethrough],
      ['colouredHighlight', '==', colouredHighlight],
      ['highlight', '==', highlight],
      ['colouredInk', '@@', colouredInk],
      ['ink', '@@', ink],
      ['underline', '++', underline],
      ['subscript', '~', subscript],
      ['superscript', '^', superscript],
      ['spoiler', '||', spoiler],
      ['literalKeycap', '&lt;', literalKeycap],
      ['priorityBadge', '!', priorityBadge],
      ['tag', '#', tag],
    ];
    // bold and italic: either marker character.
    function ruleMayApply(marker, name, s) {
      if (marker !== null) return s.indexOf(marker) >= 0;
      if (name === 'bold') return s.indexOf('**') >= 0 || s.indexOf('__') >= 0;
      return s.indexOf('*') >= 0 || s.indexOf('_') >= 0;
    }

    function parseInline(text) {
      if (text === undefined || text === null || text === '') return '';
      let s = escapeHtml(String(text));
      const ctx = newContext();
      for (let r = 0; r < INLINE_RULES.length; r++) {
        const rule = INLINE_RULES[r];
        if (ruleMayApply(rule[1], rule[0], s)) s = rule[2](s, ctx);
      }
      return ctx.pieces.length ? expand(ctx, s, 'markup') : s;
    }

    // ---- block renderer ----

    const CODE_LANG_CLASS = /^[A-Za-z0-9_-]*/;

    function languageLabel(lang) {
      if (typeof QorMarkdown.getLanguageDisplayName === 'function') return String(QorMarkdown.getLanguageDisplayName(lang));
      const id = lang.trim().toLowerCase();
      return id ? id[0].toUpperCase() + id.slice(1) : 'Plain Text';
    }
    function highlighted(code, lang) {
      if (typeof QorMarkdown.highlightCode === 'function') return QorMarkdown.highlightCode(code, lang);
      return escapeHtml(code);
    }

    function codeBlockMarkup(lang, lines) {
      const code = lines.join('\n');
      return '<pre class="md-code-block"><button class="md-code-lang-btn" contenteditable="false" type="button"' +
        ' aria-label="Select language" title="Select code language" data-lang="' + escapeHtml(lang) + '">' +
        '<span class="lang-text">' + escapeHtml(languageLabel(lang)) + '</span>' + icon(10, DRAW.chevron, 'chevron-icon') +
        '</button><button class="md-code-copy-btn" contenteditable="false" type="button" aria-label="Copy code"' +
        ' title="Copy code">' + icon(13, DRAW.copy, 'copy-icon') + '<span class="copy-text">Copy</span></button>' +
        '<code class="lang-' + CODE_LANG_CLASS.exec(lang)[0] + '">' + highlighted(code, lang) + '</code></pre>\n';
    }

    const INDENT_CLASS = ['', 'md-indent-1', 'md-indent-2', 'md-indent-3', 'md-indent-4', 'md-indent-5'];
    function indentClass(level) { return level > 0 ? ' ' + INDENT_CLASS[level] : ''; }
    function indentLevel(indent) {
      let count = 0;
      for (let i = 0; i < indent.length; i++) count += indent[i] === '\t' ? 2 : 1;
      return Math.min(5, count >> 1);
    }

    function checklistItemMarkup(level, checked, index, text) {
      return '<li class="md-task-item' + (checked ? ' is-completed' : '') + indentClass(level) + '">' +
        '<label class="md-task-label" contenteditable="false"><input type="checkbox" class="md-task-checkbox"' +
        ' data-task-index="' + index + '"' + (checked ? ' checked' : '') + '><span class="md-task-custom-check"></span></label>' +
        // An empty text holds a line break, so that it has a line to click into.
        '<span class="md-task-text" contenteditable="true">' + (parseInline(text) || '<br>') + '</span>' +
        '<button class="md-task-sync-btn" type="button" contenteditable="false" aria-label="Sync to Task"' +
        ' title="Create Linked Task / Set Alarm" tabindex="-1">' + icon(12, DRAW.clock) + '</button></li>';
    }

    function splitTableRow(line) {
      let s = String(line === undefined || line === null ? '' : line).trim();
      if (s[0] === '|') s = s.slice(1);
      if (s[s.length - 1] === '|' && s[s.length - 2] !== '\\') s = s.slice(0, -1);
      const cells = [];
      let start = 0;
      for (let i = 0; i < s.length; i++) {
        const c = s.charCodeAt(i);
        if (c === 92) i++; // a backslash keeps the next character in the cell
        else if (c === 124) { cells.push(s.slice(start, i).trim()); start = i + 1; }
      }
      cells.push(s.slice(start).trim());
      return cells;
    }
    function isTableDelimiter(line) {
      if (typeof line !== 'string' || line.trim() === '' || line.indexOf('-') < 0) return false;
      return splitTableRow(line).every((cell) => /^:?-+:?$/.test(cell));
    }
    function cellAlignment(cell) {
      if (cell === undefined) return '';
      const starts = cell[0] === ':';
      const ends = cell.length > 0 && cell[cell.length - 1] === ':';
      if (starts && ends && cell.length > 1) return ' style="text-align: center;"';
      if (ends) return ' style="text-align: right;"';
      return '';
    }
    // A bar the converter escaped to keep it in its cell shows as a bar.
    function cellContent(text) {
      const html = text === undefined ? '' : parseInline(text.replace(/(\\*)\|/g, (m, slashes) =>
        (slashes.length % 2 ? slashes.slice(1) + '|' : m)));
      return html === '' ? '<br>' : html;
    }
    const DELETE_ROW_BUTTON = '<button class="md-table-del-row-btn" contenteditable="false" type="button"' +
      ' aria-label="Delete row" title="Delete row">' + icon(12, DRAW.cross) + '</button>';

    function tableMarkup(header, delimiter, body) {
      const columns = Math.max(header.length, delimiter.length);
      const align = [];
      for (let c = 0; c < columns; c++) align.push(cellAlignment(delimiter[c]));
      let html = '<div class="md-table-wrapper"><table class="md-table"><thead><tr>';
      for (let c = 0; c < columns; c++) html += '<th' + align[c] + '>' + cellContent(header[c]) + '</th>';
      html += '</tr></thead>';
      if (body.length) {
        html += '<tbody>';
        for (const row of body) {
          html += '<tr>';
          for (let c = 0; c < columns; c++) {
            html += '<td' + align[c] + '>' + cellContent(row[c]) + (c === columns - 1 ? DELETE_ROW_BUTTON : '') + '</td>';
          }
          html += '</tr>';
        }
        html += '</tbody>';
      }
      return html + '</table></div>\n';
    }

    function lineParagraph(text) {
      const html = parseInline(text);
      return '<p class="md-p">' + (html === '' ? '<br>' : html) + '</p>';
    }

    function calloutMarkup(typeWord, fold, title, bodyLines) {
      const type = typeWord.toUpperCase();
      const info = calloutInfo(type);
      const cls = 'md-callout ' + info.className;
      const iconSpan = '<span class="md-callout-icon" contenteditable="false">' + icon(16, DRAW[info.draw]) + '</span>';
      const labelSpan = '<span class="md-callout-label" contenteditable="false">' + escapeHtml(info.label) + '</span>';
      const titleHtml = title ? parseInline(title) : '';
      let body = '<div class="md-callout-body">';
      body += bodyLines.length ? bodyLines.map(lineParagraph).join('') : '<p class="md-p"><br></p>';
      body += '</div>';
      if (!fold) {
        return '<div class="' + cls + '" data-callout-type="' + escapeHtml(type) + '"><div class="md-callout-header">' +
          iconSpan + labelSpan + '<span class="md-callout-title" contenteditable="true" data-placeholder="Title (optional)">' +
          (titleHtml || '<br>') + '</span></div>' + body + '</div>\n';
      }
      return '<details class="' + cls + ' md-callout-collapsible" data-callout-type="' + escapeHtml(type) +
        '" data-callout-fold="' + fold + '"' + (fold === '+' ? ' open' : '') + '><summary class="md-callout-header">' +
        iconSpan + labelSpan + '<span class="md-callout-title" data-placeholder="Title (optional)">' + titleHtml +
        '</span><span class="md-callout-chevron" contenteditable="false">' + icon(14, DRAW.chevron) + '</span></summary>' +
        body + '</details>\n';
    }

    const CHECKLIST_LINE = /^(\s*)[-*+]\s+\[([ xX])\]\s+([\s\S]*)$/;
    const BULLET_LINE = /^(\s*)[-*+]\s+([\s\S]*)$/;
    // Digits at any level; letters (one letter, or a Roman numeral of i, v
    // and x) only on indented lines, where the Live view draws them. So
    // "Thanks. See you" or "A. Lincoln" at the left edge stay prose.
    const ORDERED_LINE = /^(\s*)(?:(\d{1,9})\.|([A-Za-z]|[ivx]{2,6}|[IVX]{2,6})\.|(\(([A-Za-z]|[ivx]{2,6}|[IVX]{2,6})\)))\s+([\s\S]*)$/;
    const CALLOUT_START = /^>\s*\[![A-Za-z0-9_-]+\]/;
    const CALLOUT_FIRST = /^\[!([A-Za-z0-9_-]+)\]([+-])?\s*([\s\S]*)$/;
    const HEADING = /^(#{1,6})\s+([\s\S]*)$/;
    // The class of a heading by its level; the Live view's "# " shortcut draws with it too.
    const HEADING_CLASS = Object.freeze(['', 'md-h1', 'md-h2', 'md-h3', 'md-h4', 'md-h5', 'md-h6']);

    function isBlank(line) { return line.trim() === ''; }

    // A bare marker line while a list is open is an empty item: an item
    // emptied in the Live view is written so at the end of a list (the
    // note is trimmed), and must read back as the item it was.
    const BARE_CHECKLIST_ITEM = /^(\s*)[-*+]\s+\[([ xX])\]\s*$/;
    const BARE_ITEM = /^(\s*)(?:[-*+]|(\d+)\.)\s*$/;
    function bareItem(line, st) {
      if (!st.list) return null;
      let m = st.list.kind === 'checklist' ? BARE_CHECKLIST_ITEM.exec(line) : null;
      if (m) return { kind: 'checklist', level: indentLevel(m[1]), checked: m[2] !== ' ', text: '' };
      m = BARE_ITEM.exec(line);
      if (m) return { kind: m[2] === undefined ? 'bullet' : 'ordered', level: indentLevel(m[1]), text: '' };
      return null;
    }

    function matchListLine(line, st) {
      const bare = bareItem(line, st);
      if (bare) return bare;
      let m = CHECKLIST_LINE.exec(line);
      if (m) return { kind: 'checklist', level: indentLevel(m[1]), checked: m[2] !== ' ', text: m[3] };
      m = BULLET_LINE.exec(line);
      if (m) return { kind: 'bullet', level: indentLevel(m[1]), text: m[2] };
      m = ORDERED_LINE.exec(line);
      if (m) {
        const level = indentLevel(m[1]);
        // A numbered line starts a list inside a paragraph only from 1.
        const interrupts = !st.para || !st.para.length || st.list || m[2] === undefined || (Number(m[2]) === 1 && m[6] !== '');
        if ((m[2] !== undefined || level > 0) && interrupts) {
          // A letter marker without text is the text ("b. " after a list of
          // numbers), numbers are renumbered anyway: "2. " is an empty item.
          const marker = m[2] !== undefined ? '' : (m[3] !== undefined ? m[3] : m[4]);
          return { kind: 'ordered', level, text: m[6] === '' ? marker : m[6], start: m[2] !== undefined ? Number(m[2]) : 1 };
        }
      }
      if (st.list && !isBlank(line) && /^(?:\s\s|\t)/.test(line)) {
        return { kind: st.list.kind, subline: true, text: line.replace(/^\s+/, '') };
      }
      return null;
    }

    // Each block goes with the source range it was read from: [from, to)
    // offsets in the text, to the end of its last line; null for a spacer.
    function pushBlock(st, html, from, to) {
      st.blocks.push(html);
      st.ranges.push(from === undefined ? null : [from, to]);
    }
    // Offsets of the start and the end of line n.
    const lineStart = (st, lines, n) => (lines.at(n), lines.startOf(n));
    const lineEnd = (st, lines, n) => lines.at(n).length + lines.startOf(n);

    // An ordered list keeps the number it starts from.
    function openList(st, kind, from, start) {
      if (st.list && st.list.kind === kind) return;
      closeList(st);
      const ol = start > 1 || start === 0 ? '<ol class="md-list" start="' + start + '">' : '<ol class="md-list">';
      st.list = { kind, level: 0, from, to: from, html: kind === 'checklist' ? '<ul class="md-checklist">' : kind === 'ordered' ? ol : '<ul class="md-list">' };
    }
    function closeList(st) {
      if (!st.list) return;
      pushBlock(st, st.list.html + (st.list.kind === 'ordered' ? '</ol>\n' : '</ul>\n'), st.list.from, st.list.to);
      st.list = null;
    }
    function flushParagraph(st) {
      if (!st.para.length) return;
      pushBlock(st, '<p class="md-p">' + st.para.join('<br>') + '</p>\n', st.paraFrom, st.paraTo);
      st.para = [];
    }

    // Block constructs in order of precedence. Each takes (state, lines, i),
    // where lines.at(n) is the text's line n (undefined past the end), and
    // returns how many lines it consumed, 0 when it does not apply. A rule
    // looks at most one line past those it consumes.
    function fenceRule(st, lines, i) {
      const t = lines.at(i).trim();
      if (t.slice(0, 3) !== '```') return 0;
      if (!st.code && !opensFence(t)) return 0;
      if (st.code) {
        pushBlock(st, codeBlockMarkup(st.code.lang, st.code.lines), st.code.from, lineEnd(st, lines, i));
        st.code = null;
      } else {
        flushParagraph(st);
        closeList(st);
        st.code = { lang: t.slice(3).trim(), lines: [], from: lineStart(st, lines, i) };
      }
      return 1;
    }
    function codeLineRule(st, lines, i) {
      if (!st.code) return 0;
      st.code.lines.push(lines.at(i));
      return 1;
    }
    function listRule(st, lines, i) {
      const item = matchListLine(lines.at(i), st);
      if (!item) return 0;
      flushParagraph(st);
      openList(st, item.kind, lineStart(st, lines, i), item.start);
      st.list.to = lineEnd(st, lines, i);
      if (item.subline) {
        const level = st.list.level;
        st.list.html += item.kind === 'checklist'
          ? '<li class="md-task-item md-task-subline' + indentClass(level) + '"><span class="md-task-text" contenteditable="true">' +
            parseInline(item.text) + '</span></li>'
          : '<li class="md-list-subline' + indentClass(level) + '">' + parseInline(item.text) + '</li>';
        return 1;
      }
      st.list.level = item.level;
      if (item.kind === 'checklist') {
        st.list.html += checklistItemMarkup(item.level, item.checked, st.taskIndex++, item.text);
      } else {
        st.list.html += '<li class="' + (item.kind === 'ordered' ? 'md-oli' : 'md-li') + indentClass(item.level) + '">' +
          parseInline(item.text) + '</li>';
      }
      return 1;
    }
    function closeListRule(st) {
      closeList(st);
      return 0;
    }
    function tableRule(st, lines, i) {
      const line = lines.at(i);
      if (line.indexOf('|') < 0 || !isTableDelimiter(lines.at(i + 1))) return 0;
      flushParagraph(st);
      const body = [];
      let j = i + 2;
      for (let row; (row = lines.at(j)) !== undefined; j++) {
        const t = row.trim();
        if (t === '' || row.indexOf('|') < 0 || t.slice(0, 3) === '```' || t[0] === '#') break;
        body.push(splitTableRow(row));
      }
      pushBlock(st, tableMarkup(splitTableRow(line), splitTableRow(lines.at(i + 1)), body), lineStart(st, lines, i), lineEnd(st, lines, j - 1));
      return j - i;
    }
    function horizontalRule(st, lines, i) {
      const line = lines.at(i);
      if (!/^[\s*_-]+$/.test(line) || line.replace(/\s+/g, '').length < 3) return 0;
      flushParagraph(st);
      pushBlock(st, '<hr class="md-hr" contenteditable="false">\n', lineStart(st, lines, i), lineEnd(st, lines, i));
      return 1;
    }
    function headingRule(st, lines, i) {
      const m = HEADING.exec(lines.at(i));
      if (!m) return 0;
      flushParagraph(st);
      const n = m[1].length;
      pushBlock(st, '<h' + n + ' class="' + HEADING_CLASS[n] + '">' + parseInline(m[2]) + '</h' + n + '>\n', lineStart(st, lines, i), lineEnd(st, lines, i));
      return 1;
    }
    function quoteRule(st, lines, i) {
      if (lines.at(i)[0] !== '>') return 0;
      flushParagraph(st);
      const collected = [lines.at(i).slice(1).replace(/^\s/, '')];
      for (let l; (l = lines.at(i + collected.length)) !== undefined && l[0] === '>' && !CALLOUT_START.test(l);) {
        collected.push(l.slice(1).replace(/^\s/, ''));
      }
      const m = CALLOUT_FIRST.exec(collected[0]);
      const html = m ? calloutMarkup(m[1], m[2] || '', m[3], collected.slice(1))
        : '<blockquote class="md-blockquote">' + collected.map(lineParagraph).join('') + '</blockquote>\n';
      pushBlock(st, html, lineStart(st, lines, i), lineEnd(st, lines, i + collected.length - 1));
      return collected.length;
    }
    function blankRule(st, lines, i) {
      if (!isBlank(lines.at(i))) return 0;
      flushParagraph(st);
      st.blanks++;
      if (st.blanks > 1) pushBlock(st, '<div class="md-spacer-line" data-blank="true"><br></div>\n');
      return 1;
    }
    function paragraphRule(st, lines, i) {
      if (!st.para.length) st.paraFrom = lineStart(st, lines, i);
      st.paraTo = lineEnd(st, lines, i);
      st.para.push(parseInline(lines.at(i)));
      return 1;
    }

    const BLOCK_RULES = [
      ['fence', fenceRule],
      ['codeLine', codeLineRule],
      ['list', listRule],
      ['closeList', closeListRule],
      ['table', tableRule],
      ['horizontalRule', horizontalRule],
      ['heading', headingRule],
      ['quote', quoteRule],
      ['blank', blankRule],
      ['paragraph', paragraphRule],
    ];

    // The lines of a text from an offset on, split as the rules ask for them.
    function lineReader(text, from) {
      const lines = [];
      const starts = [];
      let next = from;
      return {
        at(n) {
          while (n >= lines.length) {
            if (next < 0) return undefined;
            starts.push(next);
            const nl = text.indexOf('\n', next);
            lines.push(nl < 0 ? text.slice(next) : text.slice(next, nl));
            next = nl < 0 ? -1 : nl + 1;
          }
          return lines[n];
        },
        /** The offset of line n in the text (n read already). */
        startOf(n) { return starts[n]; },
      };
    }

    function normalizedText(md) {
      if (md === undefined || md === null) return '';
      const text = String(md);
      // Pasted and imported text may keep CR LF or CR line ends.
      return text.indexOf('\r') >= 0 ? text.replace(/\r\n?/g, '\n') : text;
    }

    // A segment is a run of lines that starts with nothing open (no code
    // block, list or paragraph pending). Its blocks depend only on its own
    // lines, the lines after them and the blank-line and checklist counters it
    // starts with, so an edit re-renders from the segment before it until the
    // old render goes on unchanged.
    function newSegment(start, st) {
      return { start, end: start, blanks: st.blanks, taskIndex: st.taskIndex, tasks: 0, blocks: null, ranges: null };
    }

    // Renders the text from offset `from` (a line start) with the counters of
    // `counters`; stopAt(offset, state) may end the run at a segment boundary.
    function renderSegments(text, from, counters, stopAt) {
      const st = { blocks: [], ranges: [], code: null, list: null, blanks: counters.blanks, taskIndex: counters.taskIndex, para: [] };
      const lines = lineReader(text, from);
      const segments = [];
      let seg = newSegment(from, st);
      let pos = from;
      const close = (end) => {
        seg.end = Math.min(end, text.length);
        seg.blocks = st.blocks;
        // Kept from the segment's start, so they hold when it moves.
        seg.ranges = st.ranges.map((r) => (r ? [r[0] - seg.start, r[1] - seg.start] : null));
        seg.tasks = st.taskIndex - seg.taskIndex;
        segments.push(seg);
        st.blocks = [];
        st.ranges = [];
      };
      for (let i = 0, line; (line = lines.at(i)) !== undefined;) {
        if (!st.code && !isBlank(line)) st.blanks = 0;
        let used = 0;
        for (let r = 0; r < BLOCK_RULES.length && !used; r++) used = BLOCK_RULES[r][1](st, lines, i);
        for (const end = i + used; i < end; i++) pos += lines.at(i).length + 1;
        if (st.code || st.list || st.para.length) continue;
        close(pos);
        if (stopAt && pos <= text.length && stopAt(pos, st)) return segments;
        seg = newSegment(pos, st);
      }
      if (st.code) {
        pushBlock(st, codeBlockMarkup(st.code.lang, st.code.lines), st.code.from, text.length);
        st.code = null;
      }
      flushParagraph(st);
      closeList(st);
      if (seg.start <= text.length) close(text.length);
      return segments;
    }

    // The text's render as segments: { text, segments }, each segment with
    // its source range (start, end), starting counters, checklist item count
    // and its blocks' markup. The caller keeps it for updateBlocks.
    function renderBlocks(md) {
      const text = normalizedText(md);
      return { text, segments: text === '' ? [] : renderSegments(text, 0, { blanks: 0, taskIndex: 0 }) };
    }

    function render(md) {
      const segments = renderBlocks(md).segments;
      let out = '';
      for (const seg of segments) for (const block of seg.blocks) out += block;
      return out;
    }

    // The new text normalized as normalizedText does, with the lengths of
    // what it shares with the old text at its start and end. The old text
    // holds no carriage return, so any in the new one lie between the two.
    function editedText(old, md) {
      let text = typeof md === 'string' ? md : normalizedText(md);
      for (let pass = 0; ; pass++) {
        const prefix = commonPrefix(old, text);
        const suffix = commonSuffix(old, text, Math.min(old.length, text.length) - prefix);
        if (pass || text.slice(prefix, text.length - suffix).indexOf('\r') < 0) return { text, prefix, suffix };
        text = normalizedText(text);
      }
    }

    const CHUNK = 1024;
    function commonPrefix(a, b) {
      const n = Math.min(a.length, b.length);
      let i = 0;
      while (i + CHUNK <= n && a.substring(i, i + CHUNK) === b.substring(i, i + CHUNK)) i += CHUNK;
      while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
      return i;
    }
    function commonSuffix(a, b, max) {
      const la = a.length;
      const lb = b.length;
      let i = 0;
      while (i + CHUNK <= max && a.substring(la - i - CHUNK, la - i) === b.substring(lb - i - CHUNK, lb - i)) i += CHUNK;
      while (i < max && a.charCodeAt(la - 1 - i) === b.charCodeAt(lb - 1 - i)) i++;
      return i;
    }
    // Index of the last segment starting at or before pos.
    function segmentAt(segments, pos) {
      let lo = 0;
      let hi = segments.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (segments[mid].start <= pos) lo = mid; else hi = mid - 1;
      }
      return lo;
    }
    function segmentStartingAt(segments, pos, from) {
      const n = segmentAt(segments, pos);
      return n >= from && segments[n].start === pos ? n : -1;
    }

    const TASK_INDEX_ATTR = / data-task-index="(\d+)"/g;
    function shiftSegment(seg, delta, taskShift) {
      seg.start += delta;
      seg.end += delta;
      if (!taskShift) return;
      seg.taskIndex += taskShift;
      if (seg.tasks) {
        seg.blocks = seg.blocks.map((b) => b.replace(TASK_INDEX_ATTR, (m, n) => ' data-task-index="' + (Number(n) + taskShift) + '"'));
      }
    }

    // Brings a renderBlocks result up to date with a new text, re-rendering
    // only the segments the edit reaches. Answers null when the text is the
    // same, else the edit: segments `removed` at index `from` gave way to
    // `added`; the segments after them moved, and when `taskShift` is not 0
    // their checklist items were renumbered by it.
    function updateBlocks(map, md) {
      const old = map.text;
      const edited = editedText(old, md);
      const text = edited.text;
      if (text === old) return null;
      const segs = map.segments;
      const delta = text.length - old.length;
      let from = 0;
      let to = segs.length;
      let taskShift = 0;
      let added;
      if (!segs.length || text === '') {
        added = renderBlocks(text).segments;
      } else {
        const prefix = edited.prefix;
        const suffixStart = text.length - edited.suffix;
        // The state at a segment's start also depends on its first line (the
        // rule before may have looked at it), so that line must be unchanged.
        from = segmentAt(segs, prefix);
        while (from > 0) {
          const nl = old.indexOf('\n', segs[from].start);
          if (nl >= 0 && nl < prefix) break;
          from--;
        }
        added = renderSegments(text, segs[from].start, segs[from], (pos, st) => {
          if (pos < suffixStart) return false;
          const n = segmentStartingAt(segs, pos - delta, from);
          if (n < 0 || segs[n].blanks !== st.blanks) return false;
          to = n;
          taskShift = st.taskIndex - segs[n].taskIndex;
          return true;
        });
      }
      for (let n = to; n < segs.length; n++) shiftSegment(segs[n], delta, taskShift);
      let removed;
      if (added.length < 4096) {
        removed = segs.splice(from, to - from, ...added);
      } else {
        removed = segs.slice(from, to);
        map.segments = segs.slice(0, from).concat(added, segs.slice(to));
      }
      map.text = text;
      return { from, removed, added, taskShift };
    }

    // The source range of block b of segment s, absolute; null for a spacer.
    function blockRange(segs, s, b) {
      const r = segs[s].ranges && segs[s].ranges[b];
      return r ? [segs[s].start + r[0], segs[s].start + r[1]] : null;
    }
    // The nearest sourced block before (step -1) or after (step 1) block b
    // of segment s, as [s, b], or null.
    function sourcedNeighbour(segs, s, b, step) {
      for (b += step; s >= 0 && s < segs.length; s += step, b = step > 0 ? 0 : (segs[s] ? segs[s].blocks.length - 1 : 0)) {
        for (; b >= 0 && b < segs[s].blocks.length; b += step) if (blockRange(segs, s, b)) return [s, b];
      }
      return null;
    }

    /**
     * Marks the elements of the blocks of segments from..to-1 of a
     * renderBlocks result (and of the nearest sourced block on each side)
     * with their source. nodes[s][b] lists the nodes block b of segment s
     * became.
     */
    function markBlockSources(map, nodes, from, to) {
      const segs = map.segments;
      const text = map.text;
      from = Math.max(0, Math.min(segs.length, from));
      to = Math.max(from, Math.min(segs.length, to));
      // From the sourced block before the range on (its text after changes).
      const first = from < segs.length ? sourcedNeighbour(segs, from, -1, 1) : null;
      let at = first ? sourcedNeighbour(segs, first[0], first[1], -1) || first
        : from > 0 ? sourcedNeighbour(segs, from - 1, segs[from - 1].blocks.length, -1) : null;
      const behind = at && sourcedNeighbour(segs, at[0], at[1], -1);
      let prevEnd = behind ? blockRange(segs, behind[0], behind[1])[1] : 0;
      let hasPrev = !!behind;
      for (; at; at = sourcedNeighbour(segs, at[0], at[1], 1)) {
        const [start, end] = blockRange(segs, at[0], at[1]);
        const next = sourcedNeighbour(segs, at[0], at[1], 1);
        const nextStart = next ? blockRange(segs, next[0], next[1])[0] : text.length;
        const gapBefore = text.slice(prevEnd, start);
        const gapAfter = text.slice(end, nextStart);
        const el = (nodes[at[0]] && nodes[at[0]][at[1]] || []).find((n) => n.nodeType === 1);
        if (el && /^\s*$/.test(gapBefore + gapAfter)) {
          const gap = (hasPrev ? '' : '^') + gapBefore + '|' + gapAfter + (next ? '' : '$');
          const source = text.slice(start, end);
          if (el.getAttribute(SOURCE_ATTR) !== source) el.setAttribute(SOURCE_ATTR, source);
          if (el.getAttribute(GAP_ATTR) !== gap) el.setAttribute(GAP_ATTR, gap);
        }
        prevEnd = end;
        hasPrev = true;
        if (at[0] >= to) break;
      }
    }

    Object.assign(QorMarkdown, {
      // Favicon service base address (scheme and host); empty turns favicons off.
      faviconServiceBase: 'https://www.google.com',
      render,
      parse: render,
      renderBlocks,
      updateBlocks,
      markBlockSources,
      /** The element no longer stands for the Markdown it was drawn from. */
      forgetBlockSource(el) {
        if (!el || el.nodeType !== 1) return;
        el.removeAttribute(SOURCE_ATTR);
        el.removeAttribute(GAP_ATTR);
      },
      parseInline,
      HEADING_CLASS,
      escapeHtml,
      sanitizeUrl,
      getFaviconUrl,
      findColorRuns,
      isKeycapText,
      writeLink,
      escapeLinkText,
      linkAddress,
      _splitTableRow: splitTableRow,
      _isTableDelimiter: isTableDelimiter,
      _blockRuleNames: BLOCK_RULES.map((r) => r[0]),
      _inlineRuleNames: INLINE_RULES.map((r) => r[0]),
    });
  }

  // ---- Markup to Markdown ----
  {
    const ZW_RE = /\u200B/g;
    const NBSP_RE = /\u00A0/g;
    // Elements that carry no content of the note.
    const CONTROL_CLASSES = new Set(['md-task-label', 'md-task-custom-check', 'md-link-favicon', 'md-callout-chevron',
      'md-code-copy-btn', 'md-code-lang-btn', 'md-code-lang-dropdown', 'md-table-del-row-btn', 'md-task-sync-btn']);
    // Only such an address reads back as a link when written bare (the
    // renderer reads "<" and "'" as part of it, escaped).
    const BARE_URL = /^https?:\/\/[^\s)]+$/;
    const LANG_ID = /^[A-Za-z0-9_-]*/;

    function classesOf(el) {
      const cls = el.getAttribute('class');
      return cls ? cls.split(/\s+/) : [];
    }
    function hasClass(el, name) {
      const cls = el.getAttribute('class');
      return cls !== null && cls.indexOf(name) >= 0 && classesOf(el).indexOf(name) >= 0;
    }
    function isControl(el) {
      const cls = el.getAttribute('class');
      if (!cls || cls.indexOf('md-') < 0) return false;
      return classesOf(el).some((c) => CONTROL_CLASSES.has(c));
    }
    function cleanText(s) { return s.replace(ZW_RE, '').replace(NBSP_RE, ' '); }
    function isBlank(s) { return s.trim() === ''; }
    function childElements(node) { return Array.from(node.children || []); }

    // Markers that keep whitespace at the run's edges outside them.
    function wrapKeepingEdges(inner, marker) {
      if (isBlank(inner)) return inner;
      const lead = /^\s*/.exec(inner)[0];
      // trimEnd, not /\s*$/, which rescans a long inner run of spaces from each position.
      const trail = inner.slice(inner.trimEnd().length);
      return lead + marker + inner.trim() + marker + trail;
    }

    // The text of a node without the control elements inside it.
    function textWithoutControls(node) {
      if (node.nodeType === 3) return node.nodeValue;
      if (node.nodeType !== 1 || isControl(node)) return '';
      // Pages draw a code line per element, each ending in a line break.
      if (node.localName === 'br') return '\n';
      let out = '';
      for (let c = node.firstChild; c; c = c.nextSibling) out += textWithoutControls(c);
      return out;
    }

    function highlightColour(el, isInk) {
      let color = el.getAttribute('data-color');
      if (!color) {
        const prefix = isInk ? 'md-color-' : 'md-mark-';
        const cls = classesOf(el).find((c) => c.indexOf(prefix) === 0 && /^[a-z]+$/i.test(c.slice(prefix.length)));
        color = cls ? cls.slice(prefix.length) : (isInk ? 'red' : '');
      }
      return color.toLowerCase();
    }
    function highlightMarkdown(el, inner) {
      if (isBlank(inner)) return '';
      const isInk = el.localName !== 'mark';
      const color = highlightColour(el, isInk);
      const marker = isInk ? '@@' : '==';
      const named = isInk ? color !== 'red' : color !== '' && color !== 'yellow';
      return (/^\s/.test(inner) ? ' ' : '') + marker + (named ? color + ':' : '') + inner.trim() + marker +
        (/\s$/.test(inner) ? ' ' : '');
    }

    // Text typed into the item beside its text span is the item's too.
    function checklistItemLines(li) {
      const lines = serializeChildren(li).trim().split('\n').map((l) => l.trim());
      if (hasClass(li, 'md-task-subline')) return lines.map((l) => '   ' + l);
      const box = li.querySelector('.md-task-checkbox');
      const ticked = box ? box.checked === true : hasClass(li, 'is-completed');
      return [(ticked ? '- [x] ' : '- [ ] ') + lines[0]].concat(lines.slice(1).map((l) => '   ' + l));
    }

    function indentOf(el) {
      const m = /(?:^|\s)md-indent-(\d+)(?:\s|$)/.exec(el.getAttribute('class') || '');
      return m ? +m[1] : 0;
    }
    function isList(el) { return el.localName === 'ul' || el.localName === 'ol'; }

    function listLines(list, nesting) {
      const ordered = list.localName === 'ol';
      const start = ordered && list.hasAttribute('start') ? Number(list.getAttribute('start')) : NaN;
      const counters = Number.isInteger(start) && start >= 0 ? [start] : [];
      const out = [];
      const push = (prefix, text) => { if (text !== '') out.push(prefix + text); };
      for (const child of childElements(list)) {
        const level = nesting + indentOf(child);
        const prefix = '  '.repeat(level);
        if (child.localName === 'li' && hasClass(child, 'md-task-item')) {
          for (const line of checklistItemLines(child)) out.push(prefix + line);
        } else if (child.localName === 'li' && hasClass(child, 'md-list-subline')) {
          const text = serializeChildren(child).trim();
          if (text !== '') for (const line of text.split('\n')) out.push(prefix + '   ' + line.trim());
        } else if (child.localName === 'li') {
          const nested = [];
          let own = '';
          for (let c = child.firstChild; c; c = c.nextSibling) {
            if (c.nodeType === 1 && isList(c)) { nested.push(c); continue; }
            // A page's item of two paragraphs: the second is a line of its own.
            if (isBlockElement(c) && own.trim() !== '' && !own.endsWith('\n')) own += '\n';
            own += serializeNode(c);
          }
          const lines = own.trim().split('\n').map((l) => l.trim());
          let marker = '- ';
          if (ordered) {
            const n = counters[level] !== undefined ? counters[level] : 1;
            marker = n + '. ';
            counters[level] = n + 1;
            counters.length = level + 1;
          }
          out.push(prefix + marker + lines[0]);
          for (const line of lines.slice(1)) out.push(prefix + '   ' + line);
          for (const sub of nested) push('', listLines(sub, nesting + 1));
        } else if (isList(child)) {
          push('', listLines(child, nesting + 1));
        } else {
          const md = serializeNode(child);
          if (md !== '') out.push(prefix + md);
        }
      }
      return out.join('\n');
    }

    function calloutMarkdown(el) {
      const type = (el.getAttribute('data-callout-type') || 'NOTE').toUpperCase();
      const foldable = el.localName === 'details' || hasClass(el, 'md-callout-collapsible') || el.hasAttribute('data-callout-fold');
      const fold = foldable ? (el.hasAttribute('open') || el.open === true ? '+' : '-') : '';
      const header = el.querySelector('.md-callout-header');
      let title = '';
      if (header) {
        const titleSpan = header.querySelector('.md-callout-title');
        if (titleSpan) {
          title = serializeChildren(titleSpan).trim();
        } else {
          let text = '';
          for (let c = header.firstChild; c; c = c.nextSibling) {
            if (c.nodeType === 1 && c.localName === 'span' && (hasClass(c, 'md-callout-icon') || hasClass(c, 'md-callout-label') ||
              hasClass(c, 'md-callout-chevron') || c.textContent.trim().toUpperCase() === type)) continue;
            text += serializeNode(c);
          }
          title = text.trim();
          if (title.toUpperCase() === type) title = '';
        }
      }
      const body = el.querySelector('.md-callout-body');
      // Text left between the header and the body opens the body; text
      // beside the callout's parts is a paragraph of its own.
      const around = besideParts(el, (c) => c === header || c === body, (c) => c === header || c === body);
      const lines = [];
      for (const part of [around.between].concat(body ? bodyParts(body) : [])) {
        for (const line of part.split('\n')) if (line.trim() !== '') lines.push(line.trim());
      }
      const md = ['> [!' + type + ']' + fold + (title ? ' ' + title : '')].concat(lines.map((l) => '> ' + l)).join('\n');
      return withBeside(around, md);
    }

    // The Markdown of each child of a callout body, in order: paragraphs,
    // and whatever else editing left there (a list, bare text), so that no
    // text is lost. A wrapper of paragraphs gives each of its own.
    function bodyParts(body) {
      const parts = [];
      for (let c = body.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) parts.push(cleanText(c.nodeValue));
        else if (c.nodeType !== 1) continue;
        else if (c.matches('p, div.md-p') || isList(c)) parts.push(c.matches('p, div.md-p') ? serializeChildren(c) : serializeNode(c));
        else if (c.querySelector('p, div.md-p')) parts.push(...bodyParts(c));
        else parts.push(serializeNode(c));
      }
      return parts;
    }

    /**
     * The Markdown of el's children beside its parts: `before` the first
     * main part, `between` the first and last, `after` the last (isPart
     * tells the parts, isMain the main ones).
     */
    function besideParts(el, isPart, isMain) {
      const out = { before: '', between: '', after: '' };
      const kids = Array.from(el.childNodes);
      const mains = kids.filter((c) => c.nodeType === 1 && isMain(c));
      const first = kids.indexOf(mains[0]);
      const last = kids.indexOf(mains[mains.length - 1]);
      kids.forEach((c, i) => {
        if (c.nodeType === 1 && (isPart(c) || isControl(c))) return;
        const md = c.nodeType === 3 ? cleanText(c.nodeValue) : serializeNode(c);
        const side = first < 0 || i < first ? 'before' : i > last ? 'after' : 'between';
        out[side] += md;
      });
      return out;
    }
    function withBeside(around, md) {
      return [around.before.trim(), md, around.after.trim()].filter((x) => x !== '').join('\n\n');
    }

    function quoteMarkdown(el) {
      const hasBlocks = childElements(el).some((c) => c.localName === 'p' || c.localName === 'div');
      let text;
      if (hasBlocks) {
        const parts = [];
        for (let c = el.firstChild; c; c = c.nextSibling) {
          const part = c.nodeType === 3 ? cleanText(c.nodeValue).trim() : c.nodeType === 1 ? serializeNode(c).trim() : '';
          if (part !== '') parts.push(part);
        }
        text = parts.join('\n');
      } else {
        text = serializeChildren(el).trim();
      }
      return text.split('\n').map((l) => '> ' + l.trim()).join('\n');
    }

    // The button keeps the fence's info text whole ("c++", "js title"); it
    // is used while it still agrees with the code element's class.
    function codeLanguage(pre, code) {
      const own = code && (' ' + (code.getAttribute('class') || '')).match(/\slang-([A-Za-z0-9_-]*)/);
      if (!own && !pre.querySelector('.md-code-lang-btn')) return pageCodeLanguage(pre, code);
      const fromClass = own ? own[1] : '';
      const button = pre.querySelector('.md-code-lang-btn');
      const written = button ? button.getAttribute('data-lang') : null;
      if (written !== null && !/[\n`]/.test(written) && LANG_ID.exec(written.trim())[0] === fromClass) return written.trim();
      return fromClass;
    }
    // A page names a block's language in a class of its code, its pre or
    // the box around it: "language-js", "lang-js", "highlight-source-js"
    // (its scope: "highlight-text-html-basic" is html), "highlight-python".
    const PAGE_LANG_CLASS = /^(?:lang(?:uage)?-|highlight-(?:source-|text-)?)([A-Za-z0-9_-]+)$/;
    const NO_LANGUAGE = new Set(['none', 'default', 'plain', 'nohighlight']);
    function pageCodeLanguage(pre, code) {
      const holders = [code, pre];
      // The box around it names this block only when it holds no other.
      for (let box = pre.parentElement, i = 0; box && i < 2 && box.querySelectorAll('pre').length === 1; box = box.parentElement, i++) {
        holders.push(box);
      }
      for (const el of holders) {
        if (!el) continue;
        for (const c of classesOf(el)) {
          const m = PAGE_LANG_CLASS.exec(c);
          if (!m) continue;
          const id = (c.indexOf('highlight-') === 0 ? m[1].split('-')[0] : m[1]).toLowerCase();
          return NO_LANGUAGE.has(id) ? '' : id;
        }
      }
      return '';
    }
    function codeBlockMarkdown(pre) {
      const codes = Array.from(pre.querySelectorAll('code'));
      let text;
      if (codes.length === 1) {
        text = textWithoutControls(codes[0]);
        if (pre.childNodes.length > 2) {
          for (let c = pre.firstChild; c; c = c.nextSibling) {
            if (c === codes[0] || (c.nodeType === 1 && isControl(c))) continue;
            if (textWithoutControls(c).trim() !== '') { text = textWithoutControls(pre); break; }
          }
        }
      } else if (codes.length > 1) {
        text = codes.map(textWithoutControls).join('\n');
      } else {
        text = textWithoutControls(pre);
      }
      text = trimLineFeeds(text.replace(ZW_RE, ''));
      return '```' + codeLanguage(pre, codes[0]) + '\n' + text + '\n```';
    }

    // Leading and trailing line feeds off, in one pass (/\n+$/ would rescan
    // every inner run of blank lines).
    function trimLineFeeds(text) {
      let start = 0;
      let end = text.length;
      while (start < end && text.charCodeAt(start) === 10) start++;
      while (end > start && text.charCodeAt(end - 1) === 10) end--;
      return text.slice(start, end);
    }

    // A bar ends a cell unless a backslash escapes it: a bar after an even
    // run of backslashes (none included) gets one more.
    function cellText(cell) {
      return serializeChildren(cell).replace(/\n/g, ' ').trim().replace(/(\\*)\|/g, (m, slashes) =>
        (slashes.length % 2 ? m : slashes + '\\|'));
    }
    function rowCells(tr) { return childElements(tr).filter((c) => c.localName === 'td' || c.localName === 'th'); }
    function tableMarkdown(table) {
      const rows = Array.from(table.querySelectorAll('tr'));
      if (!rows.length) return '';
      const headRow = table.querySelector('thead tr') || rows[0];
      const head = rowCells(headRow);
      const tbody = table.querySelector('tbody');
      // The parser puts rows written without a tbody into one, header row included.
      const bodyRows = (tbody ? Array.from(tbody.querySelectorAll('tr')) : rows).filter((r) => r !== headRow);
      // Edited tables may have lost header cells: every cell's text is kept.
      const columns = bodyRows.reduce((n, tr) => Math.max(n, rowCells(tr).length), head.length);
      if (!columns) return '';
      const alignOf = (cell) => {
        const a = cell ? ((cell.style && cell.style.textAlign) || cell.getAttribute('align') || '').toLowerCase() : '';
        return a === 'center' ? ':---:' : a === 'right' ? '---:' : '---';
      };
      const row = (cells, empty) => {
        const texts = [];
        for (let i = 0; i < columns; i++) texts.push((cells[i] ? cellText(cells[i]) : '') || empty);
        return '| ' + texts.join(' | ') + ' |';
      };
      const lines = [row(head, ' ')];
      const aligns = [];
      for (let i = 0; i < columns; i++) aligns.push(alignOf(head[i]));
      lines.push('| ' + aligns.join(' | ') + ' |');
      for (const tr of bodyRows) lines.push(row(rowCells(tr), ''));
      return lines.join('\n');
    }

    // Elements that write markers around their content ("**", "==", ...).
    const MARKED_INLINE = new Set(['strong', 'b', 'em', 'i', 'del', 's', 'strike', 'u', 'sub', 'sup', 'mark', 'code',
      'kbd', 'a']);
    // The nearest sibling that contributes text, skipping text of zero-width spaces only.
    function neighbour(node, forward) {
      let n = forward ? node.nextSibling : node.previousSibling;
      while (n && n.nodeType === 3 && cleanText(n.nodeValue) === '') n = forward ? n.nextSibling : n.previousSibling;
      return n;
    }
    // A bare address reads back as this link only where the renderer finds
    // one: after the start, whitespace or "(", and running on to whitespace,
    // ")", the end or a piece held before it (code, image, link).
    function readsBackBare(a) {
      const parent = a.parentElement;
      const before = neighbour(a, false);
      const after = neighbour(a, true);
      if ((!before || !after) && parent &&
        (MARKED_INLINE.has(parent.localName) || hasClass(parent, 'md-color') || hasClass(parent, 'md-spoiler'))) return false;
      const beforeOk = !before || before.localName === 'br' || (before.nodeType === 3 && /[\s(]$/.test(cleanText(before.nodeValue)));
      const afterOk = !after || after.localName === 'br' || after.localName === 'code' || after.localName === 'img' ||
        (after.nodeType === 3 && /^[\s)]/.test(cleanText(after.nodeValue)));
      return beforeOk && afterOk;
    }

    function linkMarkdown(a) {
      if (hasClass(a, 'md-wikilink')) {
        let target = a.getAttribute('data-target');
        if (target === null) {
          const t = a.querySelector('.md-wikilink-title');
          target = t ? t.textContent.replace(ZW_RE, '').trim() : '';
        }
        return '[[' + target + ']]';
      }
      const holder = a.querySelector('.md-link-text') || a;
      const text = serializeChildren(holder).trim();
      const href = a.getAttribute('href') === '#' && a.hasAttribute(WRITTEN_HREF_ATTR) ? a.getAttribute(WRITTEN_HREF_ATTR) : a.getAttribute('href');
      if (href === null || href === '' || href === '#') return text;
      if (text === href && BARE_URL.test(href) && readsBackBare(a)) return href;
      // Brackets in the text are escaped where they are text, not in the
      // Markdown of what the text holds (inline code, an image).
      const nodes = Array.from(holder.childNodes);
      if (nodes.every((n) => n.nodeType !== 1)) return QorMarkdown.writeLink(text, href);
      const inner = nodes.map((n) => (n.nodeType === 3 ? QorMarkdown.escapeLinkText(cleanText(n.nodeValue)) : serializeNode(n))).join('').trim();
      return '[' + inner + '](' + QorMarkdown.linkAddress(href) + ')';
    }

    function inlineCodeMarkdown(code) {
      const walk = (node) => {
        if (node.nodeType === 3) return node.nodeValue;
        if (node.nodeType !== 1) return '';
        let inner = '';
        for (let c = node.firstChild; c; c = c.nextSibling) inner += walk(c);
        if (node !== code && (node.localName === 'mark' || hasClass(node, 'md-color'))) return highlightMarkdown(node, inner);
        return inner;
      };
      // An emptied code run is nothing: "``" would read back as text.
      const text = walk(code).replace(ZW_RE, '');
      return text === '' ? '' : '`' + text + '`';
    }

    // Elements that stand as blocks of their own; the rest flow inline.
    // Pasted markup is cut into blocks along them.
    const BLOCK_TAGS = new Set(['address', 'article', 'aside', 'blockquote', 'dd', 'details', 'dialog', 'div', 'dl', 'dt', 'fieldset',
      'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'main',
      'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'ul']);
    const BLOCK_ELEMENTS = Array.from(BLOCK_TAGS).join(', ');
    function isBlockElement(node) { return node.nodeType === 1 && BLOCK_TAGS.has(node.localName); }
    // Its own children, not deeper: a wrapper holds its blocks directly.
    function holdsBlocks(el) {
      for (let c = el.firstElementChild; c; c = c.nextElementSibling) if (BLOCK_TAGS.has(c.localName)) return true;
      return false;
    }

    /**
     * The Markdown of el's children as blocks, a blank line between them:
     * each block element (or element holding blocks) is one, and so is each
     * run of text and inline elements between them. `skip`: a child left out.
     */
    function blocksMarkdown(el, skip) {
      const blocks = [];
      let run = '';
      const endRun = () => {
        if (run.trim() !== '') blocks.push(run.trim());
        run = '';
      };
      for (let c = el.firstChild; c; c = c.nextSibling) {
        if (c === skip) continue;
        if (c.nodeType === 1 && (isBlockElement(c) || holdsBlocks(c))) {
          endRun();
          const md = serializeNode(c).trim();
          if (md !== '') blocks.push(md);
        } else {
          run += serializeNode(c);
        }
      }
      endRun();
      return blocks.join('\n\n');
    }

    // A page's note box (an admonition, an alert): its kind from its class
    // ("admonition warning", "markdown-alert-note", "theme-admonition-tip"),
    // its title from its title element, unless that only names the kind.
    const ADMONITION_CLASSES = ['admonition', 'markdown-alert', 'theme-admonition'];
    const ADMONITION_KIND = /^(?:admonition|markdown-alert|theme-admonition)-([A-Za-z]+)$/;
    function isAdmonition(el) { return ADMONITION_CLASSES.some((c) => hasClass(el, c)); }
    function isAdmonitionTitle(el) {
      return classesOf(el).some((c) => c === 'admonition-title' || c === 'markdown-alert-title' || c.indexOf('admonitionHeading') === 0);
    }
    function admonitionMarkdown(el) {
      const classes = classesOf(el);
      const named = classes.map((c) => ADMONITION_KIND.exec(c)).find(Boolean);
      const kind = (named ? named[1] : classes.find((c) => /^[A-Za-z]+$/.test(c) && ADMONITION_CLASSES.indexOf(c) < 0) || 'note').toUpperCase();
      const titleEl = childElements(el).find(isAdmonitionTitle);
      let title = titleEl ? serializeChildren(titleEl).replace(/\s+/g, ' ').trim() : '';
      if (title.toUpperCase() === kind) title = '';
      const lines = blocksMarkdown(el, titleEl).split('\n').map((l) => l.trim()).filter((l) => l !== '');
      return ['> [!' + kind + ']' + (title ? ' ' + title : '')].concat(lines.map((l) => '> ' + l)).join('\n');
    }

    // A page's own anchors: the "#", "¶" or icon link beside a heading, a
    // link around a heading's text. None is note text; a heading's linked
    // words stay as words.
    const WORD_CHAR = /[\p{L}\p{N}]/u;
    // (A web view's paste drops the address of such a link.)
    function isPageAnchor(a) {
      if (hasClass(a, 'md-link') || hasClass(a, 'md-wikilink')) return false;
      const text = cleanText(a.textContent);
      if (text.trim() === '') return a.querySelector('img') === null;
      const href = a.getAttribute('href') || '';
      return (href === '' || href[0] === '#') && (!WORD_CHAR.test(text) || a.closest('h1, h2, h3, h4, h5, h6') !== null);
    }
    function pageAnchorMarkdown(a) {
      return WORD_CHAR.test(a.textContent) ? serializeChildren(a).trim() : '';
    }

    // Word processors write bold and italic as styles, and wrap a whole
    // copy in a b whose style says it is not bold: a weight of 600 or more
    // (or "bold") is bold, one below (or "normal") is not, whatever the tag.
    const STYLED_TAGS = new Set(['span', 'font', 'b', 'strong', 'i', 'em']);
    function styledWeight(el) {
      const w = String(el.style.fontWeight || '').toLowerCase();
      if (w === 'bold' || w === 'bolder') return true;
      if (w === 'normal' || w === 'lighter') return false;
      return /^\d+$/.test(w) ? +w >= 600 : null;
    }
    function styledItalic(el) {
      const f = String(el.style.fontStyle || '').toLowerCase();
      return f === 'italic' || f === 'oblique' ? true : f === 'normal' ? false : null;
    }
    function isStyledRun(el) {
      if (!STYLED_TAGS.has(el.localName) || !el.style) return false;
      const style = el.getAttribute('style');
      return style !== null && /font-(?:weight|style)/i.test(style) && (styledWeight(el) !== null || styledItalic(el) !== null);
    }
    function styledRunMarkdown(el) {
      const weight = styledWeight(el);
      const italic = styledItalic(el);
      const bold = weight !== null ? weight : el.localName === 'b' || el.localName === 'strong';
      const slanted = italic !== null ? italic : el.localName === 'i' || el.localName === 'em';
      let md = serializeChildren(el);
      if (slanted) md = wrapKeepingEdges(md, '*');
      if (bold) md = wrapKeepingEdges(md, '**');
      return md;
    }

    function tagIs(...names) { return (el) => names.indexOf(el.localName) >= 0; }
    function classIs(name) { return (el) => hasClass(el, name); }

    // Node rules in order; the first whose test passes converts the element.
    const NODE_RULES = [
      ['control', isControl, () => ''],
      // Pasted pages bring scripts and style sheets; they are never note text.
      ['nonContent', tagIs('script', 'style', 'template'), () => ''],
      ['image', tagIs('img'), (el) => {
        const src = el.getAttribute('src');
        return src === null ? '' : '![' + (el.getAttribute('alt') || '') + '](' + src + ')';
      }],
      ['checklistItem', (el) => el.localName === 'li' && hasClass(el, 'md-task-item'), (el) => checklistItemLines(el).join('\n')],
      ['list', isList, (el) => listLines(el, 0)],
      ['heading', tagIs('h1', 'h2', 'h3', 'h4', 'h5', 'h6'), (el) => '#'.repeat(+el.localName[1]) + ' ' + serializeChildren(el).trim()],
      ['callout', classIs('md-callout'), calloutMarkdown],
      ['admonition', isAdmonition, admonitionMarkdown],
      ['blockquote', tagIs('blockquote'), quoteMarkdown],
      ['codeBlock', tagIs('pre'), codeBlockMarkdown],
      // Text typed beside the table, inside its wrapper, is a paragraph of its own.
      ['tableWrapper', (el) => el.localName === 'div' && hasClass(el, 'md-table-wrapper'), (el) => {
        const table = el.querySelector('table');
        if (!table) return serializeChildren(el).trim();
        const holds = (c) => c === table || c.contains(table);
        return withBeside(besideParts(el, holds, holds), tableMarkdown(table));
      }],
      ['table', tagIs('table'), tableMarkdown],
      ['rule', tagIs('hr'), () => '---'],
      // A page's or a document's wrapper (a div, an article, a word
      // processor's b around the whole copy): its blocks stay blocks.
      ['blockWrapper', holdsBlocks, (el) => blocksMarkdown(el)],
      ['styledRun', isStyledRun, styledRunMarkdown],
      ['bold', tagIs('strong', 'b'), (el) => wrapKeepingEdges(serializeChildren(el), '**')],
      ['italic', tagIs('em', 'i'), (el) => wrapKeepingEdges(serializeChildren(el), '*')],
      ['strikethrough', tagIs('del', 's', 'strike'), (el) => wrapKeepingEdges(serializeChildren(el), '~~')],
      // Edge whitespace stays outside, so "a<u> b</u>" keeps its space.
      ['underline', tagIs('u'), (el) => wrapKeepingEdges(serializeChildren(el), '++')],
      ['subscript', tagIs('sub'), (el) => wrapKeepingEdges(serializeChildren(el), '~')],
      ['superscript', tagIs('sup'), (el) => wrapKeepingEdges(serializeChildren(el), '^')],
      ['spoiler', classIs('md-spoiler'), (el) => {
        const inner = serializeChildren(el).replace(ZW_RE, '').trim();
        return inner === '' ? '' : '||' + inner + '||';
      }],
      ['priorityBadge', classIs('md-priority-badge'), (el) =>
        '!' + (el.getAttribute('data-priority') || el.textContent.replace(ZW_RE, '').trim().toLowerCase())],
      ['keycap', (el) => el.localName === 'kbd' || hasClass(el, 'md-kbd') || hasClass(el, 'md-kbd-group'), (el) =>
        '[[' + cleanText(el.textContent).split('+').map((k) => k.trim()).join('+').trim() + ']]'],
      ['highlight', tagIs('mark'), (el) => highlightMarkdown(el, serializeChildren(el))],
      ['ink', (el) => el.localName === 'span' && hasClass(el, 'md-color'), (el) => highlightMarkdown(el, serializeChildren(el))],
      ['inlineCode', tagIs('code'), inlineCodeMarkdown],
      ['pageAnchor', (el) => el.localName === 'a' && isPageAnchor(el), pageAnchorMarkdown],
      ['link', tagIs('a'), linkMarkdown],
      ['tag', classIs('md-tag-pill'), (el) => {
        const name = el.getAttribute('data-tag');
        return '#' + (name !== null ? name : el.textContent.replace(ZW_RE, '').trim().replace(/^#/, ''));
      }],
      ['lineBreak', tagIs('br'), () => '\n'],
      ['paragraph', tagIs('p', 'div'), serializeChildren],
      ['other', () => true, serializeChildren],
    ];

    function serializeNode(node) {
      if (!node) return '';
      if (node.nodeType === 3) return cleanText(node.nodeValue);
      if (node.nodeType !== 1) return '';
      for (let r = 0; r < NODE_RULES.length; r++) {
        if (NODE_RULES[r][1](node)) return NODE_RULES[r][2](node);
      }
      return '';
    }
    function serializeChildren(node) {
      let out = '';
      if (!node) return out;
      for (let c = node.firstChild; c; c = c.nextSibling) out += serializeNode(c);
      return out;
    }

    function listKind(el) {
      if (el.localName === 'ol') return 'ordered';
      const first = el.firstElementChild;
      return hasClass(el, 'md-checklist') || (first && hasClass(first, 'md-task-item')) ? 'checklist' : 'bullet';
    }
    // Takes the first line's indent off every line that has it.
    function dedent(md) {
      const n = /^ */.exec(md)[0].length;
      if (!n) return md;
      const lead = ' '.repeat(n);
      return md.split('\n').map((l) => (l.indexOf(lead) === 0 ? l.slice(n) : l.replace(/^ +/, ''))).join('\n');
    }

    // Top level: blocks joined by a blank line, each spacer line between
    // two blocks adds a line feed. A list keeps the indent of its first item:
    // directly after a list of another kind it renders as the nested part of
    // that list ("- [ ] task" then "  - note"), so it follows with one line feed.
    const SKIP = { skip: true };
    const SPACER = { spacer: true };

    // What one top-level node gives: a block { md, kind }, a spacer mark or
    // nothing. It depends on the node alone. `settle`: the block's Markdown
    // is one that its own rendering converts back to unchanged.
    function topLevelPart(c, settle) {
      if (c.nodeType === 3 && isBlank(c.nodeValue.replace(ZW_RE, ''))) return SKIP;
      const isSpacer = c.nodeType === 1 && hasClass(c, 'md-spacer-line');
      const kind = c.nodeType === 1 && isList(c) ? listKind(c) : null;
      let md = isSpacer ? serializeChildren(c).trim() : serializeNode(c);
      const lead = kind ? '' : indentKept(c, md);
      md = kind ? md.replace(/^\n+/, '').trimEnd() : lead + md.trim();
      if (kind && isBlank(md)) md = '';
      if (md !== '' && settle !== false && mayNotSettle(c)) md = settled(md, c.ownerDocument);
      const from = settle === false || isSpacer ? null : sourceOf(c);
      if (from) {
        // Still what its source shows (emptied or not): the source is kept.
        const shown = sourceShows(from.source, c.ownerDocument);
        const keep = !!shown && shown.md === md && shown.kind === kind;
        const open = c.nodeName === 'PRE' && !closesFence(from.source);
        const written = keep || !shown || md === '' ? undefined : editedSource(from.source, shown.md, md, kind, c.ownerDocument);
        if (written != null) return Object.assign({ md, kind, keep, open, written }, from);
        if (md !== '' || keep) return Object.assign({ md, kind, keep, open }, from);
      }
      if (md === '') return isSpacer ? SPACER : SKIP;
      return lead ? { md, kind, lead: true } : { md, kind };
    }

    // A paragraph's first line loses its indent, unless the line would then
    // start another block ("   > a" in a paragraph after a list is text, "> a"
    // a quote): that indent stays, so the paragraph reads back as itself.
    function indentKept(c, md) {
      const lead = /^[ \t]+(?=\S)/.exec(md);
      if (!lead || c.nodeType !== 1 || c.localName !== 'p' || typeof QorMarkdown.render !== 'function') return '';
      const readsAs = (text) => {
        const t = (typeof document !== 'undefined' ? document : c.ownerDocument).createElement('template');
        t.innerHTML = QorMarkdown.render(text);
        const els = Array.from(t.content.childNodes).filter((n) => n.nodeType === 1);
        return els.length === 1 && els[0].localName === 'p';
      };
      const trimmed = md.trim();
      return !readsAs(trimmed) && readsAs(lead[0] + trimmed) ? lead[0] : '';
    }

    // The block's source and the blank text around it, from its marks.
    function sourceOf(c) {
      if (c.nodeType !== 1 || !c.hasAttribute(SOURCE_ATTR)) return null;
      const gap = /^(\^?)(\s*)\|(\s*?)(\$?)$/.exec(c.getAttribute(GAP_ATTR) || '');
      if (!gap) return null;
      return { source: c.getAttribute(SOURCE_ATTR), before: gap[2], after: gap[3], atStart: gap[1] === '^', atEnd: gap[4] === '$' };
    }

    // A code block whose fence is not closed runs to the note's end: only
    // the last block may be written so.
    function closesFence(source) {
      const last = source.lastIndexOf('\n');
      return last >= 0 && source.slice(last + 1).trim().slice(0, 3) === '```';
    }

    // What a block's source alone renders to and converts back as: { md,
    // kind }, or null when it is not one block.
    const SHOWN_KEPT = 2000;
    let shownBefore = new Map();
    function sourceShows(source, doc) {
      let shown = shownBefore.get(source);
      if (shown !== undefined) return shown;
      shown = shownBy(source, doc);
      if (shownBefore.size >= SHOWN_KEPT) shownBefore = new Map();
      shownBefore.set(source, shown);
      return shown;
    }
    function shownBy(source, doc) {
      let shown = null;
      if (doc && typeof QorMarkdown.render === 'function') {
        const t = (typeof document !== 'undefined' ? document : doc).createElement('template');
        t.innerHTML = QorMarkdown.render(source);
        const blocks = Array.from(t.content.childNodes).filter((n) => n.nodeType === 1);
        if (blocks.length === 1) {
          const part = topLevelPart(blocks[0]);
          shown = part === SKIP ? { md: '', kind: isList(blocks[0]) ? listKind(blocks[0]) : null } : part === SPACER ? null : part;
        }
      }
      return shown;
    }

    // An edited block is written as its source with only the edit made in
    // it. `before` is what the source converts to, `after` what the view
    // converts to: the lines they share keep their source line (its marker,
    // number, indent, padding), a line changed in place keeps the characters
    // around the change (an emphasis marker, a cell's padding), and a line
    // the edit added takes the marker and indent of the item beside it.
    // Answers null when no such text reads as the view does.
    function editedSource(source, before, after, kind, doc) {
      const S = source.split('\n');
      const B = before.split('\n');
      const A = after.split('\n');
      const pair = pairedLines(S, B);
      if (!pair) return null;
      const key = kind === 'ordered' ? unnumbered : (line) => line;
      const match = aligned(B.map(key), A.map(key));
      if (!match) return null;
      // Lines the view kept: the source's, renumbered only where the
      // source's numbers were the converter's own.
      const keptLine = (j, a) => {
        const s = S[pair[j]];
        if (B[j] === a) return s;
        const ns = ITEM_LINE.exec(s);
        const nb = ITEM_LINE.exec(B[j]);
        const na = ITEM_LINE.exec(a);
        return ns && nb && na && ns[3] === nb[3] ? ns[1] + na[3] + s.slice(ns[1].length + ns[3].length) : s;
      };
      const written = (place) => {
        const out = [];
        let prevB = -1;
        let from = 0;
        for (let i = 0; i <= A.length; i++) {
          if (i < A.length && match[i] < 0) continue;
          const nextB = i < A.length ? match[i] : B.length;
          const added = A.slice(from, i);
          const sEnd = nextB < B.length ? pair[nextB] : S.length;
          let s = prevB >= 0 ? pair[prevB] + 1 : 0;
          if (added.length === nextB - prevB - 1 && place < EDIT_PLACES) {
            // Lines changed in place, each written as its source with the change.
            for (let j = prevB + 1; s < sEnd; s++) {
              if (pair[j] === s) { out.push(lineEdited(S[s], B[j], added[j - prevB - 1], place)); j++; } else out.push(S[s]);
            }
          } else {
            const anchor = prevB + 1 < nextB ? prevB + 1 : prevB >= 0 ? prevB : nextB < B.length ? nextB : -1;
            const like = (a) => (anchor < 0 ? a : markerLike(a, S[pair[anchor]], B[anchor]));
            if (prevB + 1 < nextB && place < EDIT_PLACES) {
              // A line split or lines joined: their source with the change, a
              // line it starts taking its neighbour's marker.
              const joined = lineEdited(S.slice(s, sEnd).join('\n'), B.slice(prevB + 1, nextB).join('\n'), added.join('\n'), place);
              if (joined === null) out.push(null);
              else for (const line of joined.split('\n')) { const at = S.indexOf(line, s); out.push(at >= 0 && at < sEnd ? line : like(line)); }
            } else {
              // Lines added or taken away: the source's left-out lines before
              // them stay, and the new ones take their neighbour's marker.
              for (; s < sEnd && (prevB + 1 >= nextB || pair[prevB + 1] !== s); s++) out.push(S[s]);
              for (const a of added) out.push(like(a));
            }
          }
          if (i < A.length) out.push(keptLine(nextB, A[i]));
          prevB = nextB;
          from = i + 1;
        }
        return out;
      };
      for (let place = 0; place <= EDIT_PLACES; place++) {
        const lines = written(place);
        if (lines.some((l) => l === null)) continue;
        const md = lines.join('\n');
        if (md === source) continue;
        if (readsAs(md, after, kind, doc)) return md;
      }
      return null;
    }
    // The same markup reads back the same; else the text is converted back.
    function readsAs(md, after, kind, doc) {
      if (sameCode(md, after)) return true;
      if (QorMarkdown.render(md) === QorMarkdown.render(after)) return true;
      const shown = shownBy(md, doc);
      return !!shown && shown.md === after && shown.kind === kind;
    }

    // Two closed fences of the same fence lines around the same code (blank
    // lines at its edges aside) hold the same code block, without rendering
    // a long one twice with its highlighting.
    function sameCode(md, after) {
      const a = md.split('\n');
      const b = after.split('\n');
      if (a.length < 2 || !opensFence(a[0]) || b[0] !== a[0].trim() ||
        a[a.length - 1].trim() !== '```' || b[b.length - 1] !== '```') return false;
      const inner = (lines) => lines.slice(1, -1).join('\n').replace(/^(?:[ \t]*\n)+|(?:\n[ \t]*)+$/g, '');
      return !a.slice(1, -1).some((line) => line.trim().slice(0, 3) === '```') && inner(a) === inner(b);
    }

    // An item line: indent, marker (its number apart), the blank after it.
    const ITEM_LINE = /^([ \t]*)([-*+]|(\d{1,9})[.)])([ \t]+|$)/;
    const unnumbered = (line) => line.replace(/^([ \t]*)\d{1,9}(?=[.)])/, '$1');

    // Source line for each line of what it converts to, in order; lines of
    // the source left out (blank lines a fence drops) have none. Null when
    // the two do not line up.
    function pairedLines(S, B) {
      if (S.length === B.length) return B.map((l, n) => n);
      const pair = [];
      const key = (l) => l.replace(ITEM_LINE, '').replace(/\s+/g, ' ').trim();
      let i = 0;
      for (let j = 0; j < B.length; j++) {
        while (i < S.length && S[i].trim() === '' && key(B[j]) !== '') i++;
        if (i >= S.length || key(S[i]) !== key(B[j])) return null;
        pair.push(i++);
      }
      return pair;
    }

    // A line written whole keeps the marker and indent of its source
    // neighbour when it is an item at that neighbour's level.
    function markerLike(a, s, b) {
      const na = ITEM_LINE.exec(a);
      const ns = ITEM_LINE.exec(s);
      const nb = ITEM_LINE.exec(b);
      if (!na || !ns || !nb || na[1] !== nb[1] || !na[3] !== !ns[3] || !na[4]) return a;
      const number = na[3] ? (ns[3] === nb[3] ? na[3] : ns[3]) + ns[2].slice(ns[3].length) : ns[2];
      return ns[1] + number + (ns[4] || ' ') + a.slice(na[0].length);
    }

    // Line s converts to b, and the view changed b to a: s with that change
    // made where it stands in s. Places to try, in order: after the
    // character before the change, before the one after it, or both (taking
    // with it the characters of s between them).
    const EDIT_PLACES = 3;
    const ALIGN_MAX = 1000;
    function lineEdited(s, b, a, place) {
      if (s === b) return a;
      let p = 0;
      while (p < b.length && p < a.length && b[p] === a[p]) p++;
      let q = 0;
      while (q < b.length - p && q < a.length - p && b[b.length - 1 - q] === a[a.length - 1 - q]) q++;
      const cut = b.length - q;
      const at = aligned(s, b);
      if (!at) return null;
      // Source position after b's last matched character before i; before
      // its first matched character from i on.
      const after = (i) => { for (let k = i - 1; k >= 0; k--) if (at[k] >= 0) return at[k] + 1; return 0; };
      const beforeAt = (i) => { for (let k = i; k < b.length; k++) if (at[k] >= 0) return at[k]; return s.length; };
      const [from, to] = place === 0 ? [after(p), after(cut)] : place === 1 ? [beforeAt(p), beforeAt(cut)] : [after(p), beforeAt(cut)];
      if (to < from) return null;
      // Blanks ending the source line that the view's text does not have
      // (an empty item's "- [ ] ") go, rather than trail what is typed there.
      const rest = p === b.length && q === 0 && /^[ \t]+$/.test(s.slice(to)) ? '' : s.slice(to);
      return s.slice(0, from) + a.slice(p, a.length - q) + rest;
    }

    // For each character of b, the index of the character of s it is
    // matched with, or -1 (a shortest edit script, greedy along equal runs).
    function aligned(s, b) {
      let pre = 0;
      while (pre < s.length && pre < b.length && s[pre] === b[pre]) pre++;
      let suf = 0;
      while (suf < s.length - pre && suf < b.length - pre && s[s.length - 1 - suf] === b[b.length - 1 - suf]) suf++;
      const mid = alignedWhole(s.slice(pre, s.length - suf), b.slice(pre, b.length - suf));
      if (!mid) return null;
      const at = [];
      for (let i = 0; i < pre; i++) at.push(i);
      for (const x of mid) at.push(x < 0 ? x : x + pre);
      for (let i = 0; i < suf; i++) at.push(s.length - suf + i);
      return at;
    }
    function alignedWhole(s, b) {
      const n = s.length;
      const m = b.length;
      if (n + m > ALIGN_MAX) return null;
      const max = n + m;
      const off = max + 1;
      const v = new Int32Array(2 * max + 3);
      const trace = [];
      for (let d = 0; d <= max; d++) {
        trace.push(v.slice());
        for (let k = -d; k <= d; k += 2) {
          let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
          let y = x - k;
          while (x < n && y < m && s[x] === b[y]) { x++; y++; }
          v[off + k] = x;
          if (x >= n && y >= m) return backtrack(trace, s, b, off, d);
        }
      }
      return null;
    }
    function backtrack(trace, s, b, off, last) {
      const at = new Array(b.length).fill(-1);
      let x = s.length;
      let y = b.length;
      for (let d = last; d >= 0 && (x > 0 || y > 0); d--) {
        const v = trace[d];
        const k = x - y;
        const prevK = d === 0 ? 0 : k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? k + 1 : k - 1;
        const prevX = d === 0 ? 0 : v[off + prevK];
        const prevY = prevX - prevK;
        while (x > prevX && y > prevY) { x--; y--; at[y] = x; }
        if (d > 0) { x = prevX; y = prevY; }
      }
      return at;
    }

    // The renderer reads some text otherwise than the converter wrote it
    // (literal markers beside runs made with the other marker, emphasis
    // across runs it made itself, a code span cut by a line break): such
    // Markdown would change again each time the note is edited in the Live
    // view. It is written as what its own rendering settles on, so that
    // converting the rendering of the converter's output gives that output.
    const SETTLE_ROUNDS = 8;
    // Only text holding marker characters, or a run inside a run of its own
    // kind ("*a _b_ c*"), can be read otherwise: the other blocks (most
    // prose) are written as they are, without a trial rendering.
    const MARKER_TEXT = /[*_~^|`[\]]|==|@@|\+\+|<kbd|(?:^|\s)[#!][A-Za-z0-9_-]|:\/\//i;
    const RUNS = ['strong, b', 'em, i', 'del, s, strike', 'u', 'sub', 'sup', 'mark', '.md-color', '.md-spoiler'];
    const NESTED_RUNS = RUNS.map((kind) => kind.split(', ').map((a) => kind.split(', ').map((b) => a + ' ' + b).join(', ')).join(', ')).join(', ');
    // Their text is written as it stands (code) or from their attributes.
    const WRITTEN_AS_IS = 'code, pre, kbd, img, .md-kbd-group, .md-tag-pill, .md-priority-badge, .md-wikilink';
    function markerText(node) {
      if (node.nodeType === 3) return MARKER_TEXT.test(node.nodeValue);
      if (node.nodeType !== 1 || isControl(node) || node.matches(WRITTEN_AS_IS)) return false;
      for (let c = node.firstChild; c; c = c.nextSibling) if (markerText(c)) return true;
      return false;
    }
    function mayNotSettle(node) {
      if (node.nodeType !== 1) return node.nodeType === 3 && MARKER_TEXT.test(node.nodeValue);
      return (MARKER_TEXT.test(node.textContent) && markerText(node)) || !!node.querySelector(NESTED_RUNS);
    }
    // Settled blocks by their Markdown: a note is converted whole again after
    // an undo or a fresh rendering, and most of its blocks are as they were.
    const SETTLED_KEPT = 2000;
    let settledBefore = new Map();
    function settled(md, doc) {
      if (!doc || typeof QorMarkdown.render !== 'function') return md;
      const known = settledBefore.get(md);
      if (known !== undefined) return known;
      let current = md;
      for (let i = 0; i < SETTLE_ROUNDS; i++) {
        const next = reconverted(current, doc);
        if (next === current) break;
        current = next;
      }
      if (settledBefore.size >= SETTLED_KEPT) settledBefore = new Map();
      settledBefore.set(md, current);
      return current;
    }
    // Rendered in an inert template, converted back as blocks of the note
    // (a first list keeps its indent, as it does after another block).
    function reconverted(md, doc) {
      const t = (typeof document !== 'undefined' ? document : doc).createElement('template');
      t.innerHTML = QorMarkdown.render(md);
      return joinParts(Array.from(t.content.childNodes).map((c) => topLevelPart(c, false)), false);
    }

    // A long Live view keeps its top-level blocks in the editor core's block
    // groups: the walk goes through them, so a group is never converted.
    function firstTop(container) {
      const core = typeof window !== 'undefined' ? window.QorEditorCore : null;
      return core ? core.firstTopNode(container) : container.firstChild;
    }
    function nextTop(node) {
      const core = typeof window !== 'undefined' ? window.QorEditorCore : null;
      return core ? core.nextTopNode(node, false) : node.nextSibling;
    }

    function convertContainer(container, parts) {
      const list = [];
      for (let c = firstTop(container); c; c = nextTop(c)) {
        let part = parts ? parts.get(c) : undefined;
        if (part === undefined) {
          part = topLevelPart(c);
          if (parts) parts.set(c, part);
        }
        list.push(part);
      }
      return list.some((part) => part.source !== undefined) ? joinKeeping(list) : joinParts(list, true);
    }

    // Line feeds in blank text.
    const feeds = (gap) => gap.split('\n').length - 1;

    // Joins a view's parts as joinParts does, except that a block still
    // showing its source is written as it, and the blank text between two
    // blocks, before the first and after the last is the one they were read
    // with wherever it still reads as the spacer lines between them.
    function joinKeeping(list) {
      const blocks = [];
      let spacers = 0;
      let lead = 0;
      for (const part of list) {
        if (part === SKIP) continue;
        if (part === SPACER) {
          if (blocks.length) spacers++; else lead++;
          continue;
        }
        blocks.push({ part, spacers });
        spacers = 0;
      }
      if (!blocks.length) return '';
      const last = blocks.length - 1;
      const asSource = (part, n) => n === last || !part.open;
      const texts = blocks.map(({ part }, n) => (part.keep && asSource(part, n) ? part.source
        : part.written !== undefined && asSource(part, n) ? part.written : n === 0 && part.kind ? dedent(part.md) : part.md));
      const kept = (n) => texts[n] === blocks[n].part.source || texts[n] === blocks[n].part.written;
      let out = '';
      const first = blocks[0].part;
      if (first.atStart && Math.max(0, feeds(first.before) - 1) === lead) out += first.before;
      let previousList = null;
      blocks.forEach(({ part, spacers: s }, n) => {
        if (n > 0) {
          const prev = blocks[n - 1].part;
          const gap = prev.after !== undefined && prev.after === part.before && !prev.atEnd && !part.atStart ? prev.after : null;
          const lines = gap === null ? 0 : feeds(gap);
          if (lines >= 2 && s === lines - 2) {
            out += gap;
          } else if (lines === 1 && s === 0 && readsApart(texts[n - 1], texts[n])) {
            out += gap;
          } else {
            const nested = part.kind && previousList && previousList !== part.kind && s === 0 && /^\s/.test(texts[n]);
            out += nested ? '\n' : '\n\n' + '\n'.repeat(s);
          }
        }
        out += n === 0 && !kept(0) && !part.lead ? texts[0].trimStart() : texts[n];
        previousList = part.kind;
      });
      const end = blocks[last].part;
      if (!kept(last)) out = out.trimEnd();
      if (end.atEnd && Math.max(0, feeds(end.after) - 1) === spacers) out += end.after;
      return out;
    }

    // Two blocks written one under the other, with no blank line between,
    // still read as the same blocks as with one.
    let apartBefore = new Map();
    function readsApart(a, b) {
      if (typeof QorMarkdown.render !== 'function') return false;
      const key = a + '\u0000' + b;
      let apart = apartBefore.get(key);
      if (apart === undefined) {
        apart = QorMarkdown.render(a + '\n' + b) === QorMarkdown.render(a + '\n\n' + b);
        if (apartBefore.size >= SHOWN_KEPT) apartBefore = new Map();
        apartBefore.set(key, apart);
      }
      return apart;
    }

    function joinParts(list, dedentFirst) {
      const blocks = [];
      let spacers = 0;
      let previousList = null;
      for (const part of list) {
        if (part === SKIP) continue;
        if (part === SPACER) {
          if (blocks.length) spacers++;
          continue;
        }
        let md = part.md;
        if (!blocks.length) {
          if (part.kind && dedentFirst) md = dedent(md);
        } else {
          const nested = part.kind && previousList && previousList !== part.kind && spacers === 0 && /^\s/.test(md);
          blocks.push(nested ? '\n' : '\n\n' + '\n'.repeat(spacers));
        }
        blocks.push(md);
        spacers = 0;
        previousList = part.kind;
      }
      const md = blocks.join('');
      // Settling a block keeps the indent of a list that renders nested.
      if (!dedentFirst) return md.trimEnd();
      const first = list.find((part) => part !== SKIP && part !== SPACER);
      return first && first.lead ? md.trimEnd() : md.trim();
    }

    // ---- Markup taken out of its page (a paste, a copied selection) ----

    /**
     * A fragment cut from a line of a page holds bare text and inline
     * elements, which the top level would read as one block each: one
     * paragraph holds each run of them.
     */
    function wrapInlineRuns(box) {
      let run = null;
      for (const node of Array.from(box.childNodes)) {
        const inline = node.nodeType === 3 || (node.nodeType === 1 && !isBlockElement(node) && !holdsBlocks(node));
        if (!inline) { run = null; continue; }
        if (!run) {
          if (node.nodeType === 3 && !node.nodeValue.trim()) continue;
          run = box.ownerDocument.createElement('p');
          box.insertBefore(run, node);
        }
        run.appendChild(node);
      }
    }

    // A desktop word processor writes a list as paragraphs, each with its
    // list and level in its style ("mso-list:l0 level2 lfo1") and its
    // bullet or number drawn in a span the style tells to ignore. A web
    // view's paste keeps only the paragraph's class, its indent and the
    // bullet's text: the level is then the indent, a level per half inch.
    const OFFICE_LIST = /mso-list:\s*l(\d+)\s+level(\d+)/i;
    const OFFICE_MARKER = /mso-list:\s*ignore/i;
    const ORDERED_MARKER = /^(?:\d+|[A-Za-z]|[ivxlcdmIVXLCDM]+)[.)]$/;
    const LEADING_MARKER = /^[\s\u00A0]*([\u00B7\u2022\u25AA\u25E6\u00A7\uF0B7\uF0A7o*\-\u2013]|(?:\d+|[A-Za-z]|[ivxlcdm]+)[.)])[\s\u00A0]+/i;
    const POINTS_PER = { in: 72, pt: 1, px: 0.75, cm: 28.3465, mm: 2.83465, pc: 12 };
    const POINTS_PER_LEVEL = 36;

    function indentLevel(el) {
      const m = /^([\d.]+)(in|pt|px|cm|mm|pc)$/.exec(String((el.style && el.style.marginLeft) || '').trim());
      return m ? Math.max(1, Math.round((+m[1] * POINTS_PER[m[2]]) / POINTS_PER_LEVEL)) : 1;
    }

    // Takes the first n characters of el's text out, across its text nodes.
    function dropLeadingText(el, n) {
      const walker = el.ownerDocument.createTreeWalker(el, 4);
      for (let t = walker.nextNode(); t && n > 0; t = walker.nextNode()) {
        const cut = Math.min(n, t.nodeValue.length);
        t.nodeValue = t.nodeValue.slice(cut);
        n -= cut;
      }
    }

    function officeListItem(el) {
      if (el.nodeType !== 1 || el.localName !== 'p') return null;
      const m = OFFICE_LIST.exec(el.getAttribute('style') || '');
      if (!m && !/^MsoListParagraph/.test(el.getAttribute('class') || '')) return null;
      const markerSpan = Array.from(el.querySelectorAll('span[style]')).find((sp) => OFFICE_MARKER.test(sp.getAttribute('style')));
      let marker;
      if (markerSpan) {
        marker = cleanText(markerSpan.textContent).trim();
        markerSpan.remove();
      } else {
        const lead = LEADING_MARKER.exec(el.textContent);
        if (!lead) return null;
        marker = lead[1];
        dropLeadingText(el, lead[0].length);
      }
      return { el, level: m ? Math.max(1, +m[2]) : indentLevel(el), ordered: ORDERED_MARKER.test(marker) };
    }

    // The next sibling element, past whitespace and comments; null past other text.
    function nextElementPastSpace(node) {
      for (let n = node.nextSibling; n; n = n.nextSibling) {
        if (n.nodeType === 1) return n;
        if (n.nodeType === 3 && n.nodeValue.trim() !== '') return null;
      }
      return null;
    }

    // One run of list paragraphs into lists, nested by level.
    function officeListOf(items) {
      const doc = items[0].el.ownerDocument;
      const top = doc.createDocumentFragment();
      const stack = [];
      for (const item of items) {
        while (stack.length && stack[stack.length - 1].level > item.level) stack.pop();
        let open = stack[stack.length - 1];
        if (open && open.level === item.level && open.ordered !== item.ordered) {
          stack.pop();
          open = null;
        }
        if (!open || open.level < item.level) {
          const list = doc.createElement(item.ordered ? 'ol' : 'ul');
          const parentItem = stack.length ? stack[stack.length - 1].list.lastElementChild : null;
          (parentItem || top).appendChild(list);
          open = { level: item.level, ordered: item.ordered, list };
          stack.push(open);
        }
        const li = doc.createElement('li');
        while (item.el.firstChild) li.appendChild(item.el.firstChild);
        open.list.appendChild(li);
      }
      return top;
    }

    function groupOfficeLists(box) {
      for (const p of Array.from(box.querySelectorAll('p'))) {
        // A paragraph of a run already grouped has left the box.
        if (!box.contains(p)) continue;
        const first = officeListItem(p);
        if (!first) continue;
        const items = [first];
        for (let n = nextElementPastSpace(p); n; n = nextElementPastSpace(n)) {
          const item = officeListItem(n);
          if (!item) break;
          items.push(item);
        }
        // The whitespace and comments between the paragraphs go with them.
        const last = items[items.length - 1].el;
        while (items.length > 1 && p.nextSibling && p.nextSibling !== last) p.nextSibling.remove();
        p.before(officeListOf(items));
        items.forEach((item) => item.el.remove());
      }
    }

    /**
     * Puts a box of markup taken out of its page (a paste, a copied
     * selection) in the shapes the node rules read: a word processor's list
     * paragraphs become lists, runs of inline content at the top paragraphs.
     */
    function normalizeMarkupBox(box) {
      if (!box || typeof box.querySelectorAll !== 'function') return box;
      groupOfficeLists(box);
      wrapInlineRuns(box);
      return box;
    }

    // `parts`, optional: a WeakMap the caller keeps from a container's
    // top-level nodes to what each gave, so that a later conversion converts
    // only the nodes not in it. The caller removes every node that changed
    // (or whose live state changed) since.
    function htmlToMarkdown(input, parts) {
      if (typeof input === 'string') {
        // Parsed in a document of its own: nothing in it runs or loads.
        const doc = new DOMParser().parseFromString(input, 'text/html');
        return doc.body ? convertContainer(normalizeMarkupBox(doc.body)) : '';
      }
      if (input && typeof input === 'object' && (input.nodeType === 1 || input.nodeType === 11)) {
        return convertContainer(input, parts && typeof parts.get === 'function' && typeof parts.set === 'function' ? parts : null);
      }
      return '';
    }

    // Fills `parts` (as htmlToMarkdown keeps it) for the container's
    // top-level nodes not yet in it, from `from` (a top-level node; else the
    // first), until `stop()` answers true. Answers the node to go on from, or
    // null once the end is reached. Lets a caller convert a long view ahead
    // of time, a slice at a time.
    function primeMarkdownParts(container, parts, stop, from) {
      if (!container || !parts) return null;
      const core = typeof window !== 'undefined' ? window.QorEditorCore : null;
      const stillThere = from && (core ? core.holdsTopNodes(from.parentNode, container) : from.parentNode === container);
      let c = stillThere ? from : firstTop(container);
      for (; c; c = nextTop(c)) {
        if (parts.get(c) !== undefined) continue;
        if (stop && stop()) return c;
        parts.set(c, topLevelPart(c));
      }
      return null;
    }

    Object.assign(QorMarkdown, {
      htmlToMarkdown,
      normalizeMarkupBox,
      /** Whether a link is a page's own anchor (a heading's "#" link), which the converter leaves out. */
      isPageAnchor,
      BLOCK_ELEMENTS,
      primeMarkdownParts,
      _serializeNodeToMarkdown: serializeNode,
      _serializeChildren: serializeChildren,
      _nodeRuleNames: NODE_RULES.map((r) => r[0]),
    });
  }

  // ---- Code languages and highlighting ----

  {
    const escapeHtml = (s) => QorMarkdown.escapeHtml(s);

    const LANGUAGE_NAMES = {
      javascript: 'JavaScript', js: 'JavaScript', typescript: 'TypeScript', ts: 'TypeScript',
      jsx: 'JSX', tsx: 'TSX', python: 'Python', py: 'Python', html: 'HTML', xml: 'XML', svg: 'SVG',
      css: 'CSS', scss: 'SCSS', less: 'Less', json: 'JSON', bash: 'Bash', sh: 'Shell', shell: 'Shell',
      zsh: 'Zsh', sql: 'SQL', markdown: 'Markdown', md: 'Markdown', rust: 'Rust', rs: 'Rust',
      go: 'Go', golang: 'Go', java: 'Java', cpp: 'C++', 'c++': 'C++',
    };
    const own = (table, key) => Object.prototype.hasOwnProperty.call(table, key);
    const languageId = (lang) => (lang === undefined || lang === null ? '' : String(lang)).trim().toLowerCase();

    function getLanguageDisplayName(lang) {
      const id = languageId(lang);
      if (!id) return 'Plain Text';
      return own(LANGUAGE_NAMES, id) ? LANGUAGE_NAMES[id] : id[0].toUpperCase() + id.slice(1);
    }

    // ---- Token rules ----
    // Every rule scans the whole code on its own and answers its matches in
    // order, none overlapping, as a flat list of start and end offsets. Each runs in time linear in the code, also on
    // unclosed strings and comments: a search that finds no end once finds
    // none from any later start either, so it is not tried again.

    // A global pattern whose every attempt costs at most the match it finds
    // (or a bounded look past its start).
    function pattern(re) {
      return (code) => {
        const out = [];
        re.lastIndex = 0;
        for (let m; (m = re.exec(code));) {
          if (m[0] === '') { re.lastIndex += 1; continue; }
          out.push(m.index, m.index + m[0].length);
        }
        return out;
      };
    }

    // From `open` to the nearest `close` after it.
    function delimited(open, close) {
      return (code) => {
        const out = [];
        for (let i = code.indexOf(open); i >= 0; i = code.indexOf(open, i)) {
          const end = code.indexOf(close, i + open.length);
          if (end < 0) break;
          out.push(i, end + close.length);
          i = end + close.length;
        }
        return out;
      };
    }

    // From `open` to the end of its line.
    function toLineEnd(open) {
      return (code) => {
        const out = [];
        for (let i = code.indexOf(open); i >= 0; i = code.indexOf(open, i)) {
          const nl = code.indexOf('\n', i + open.length);
          const end = nl < 0 ? code.length : nl;
          out.push(i, end);
          i = end;
        }
        return out;
      };
    }

    // The comments of a family, found in one pass, earliest start first:
    // each kind is [opener, closer] (no closer: to the end of the line). An
    // opener inside a comment opens nothing ("// a /* b" does not swallow a
    // later "/* c */"); an opener that is never closed is no comment, and
    // none of its kind after it is closed either.
    function comments(...kinds) {
      return (code) => {
        const out = [];
        const next = kinds.map(([open]) => code.indexOf(open));
        for (let at = 0; ;) {
          let k = -1;
          for (let j = 0; j < kinds.length; j++) {
            if (next[j] >= 0 && next[j] < at) next[j] = code.indexOf(kinds[j][0], at);
            if (next[j] >= 0 && (k < 0 || next[j] < next[k])) k = j;
          }
          if (k < 0) break;
          const [open, close] = kinds[k];
          const start = next[k];
          let end;
          if (!close) {
            const nl = code.indexOf('\n', start + open.length);
            end = nl < 0 ? code.length : nl;
          } else {
            const c = code.indexOf(close, start + open.length);
            if (c < 0) { next[k] = -1; continue; }
            end = c + close.length;
          }
          out.push(start, end);
          at = end;
        }
        return out;
      };
    }

    // A quote, then backslash pairs or characters other than a backslash and
    // that quote (line feeds too), then the same quote. `triple` lets three
    // quotes open a string closed by the nearest three.
    function quoted(quotes, triple) {
      const opener = new RegExp('[' + quotes.replace(/[\\\]^-]/g, '\\$&') + ']', 'g');
      const closers = {};
      for (const q of quotes) closers[q] = new RegExp('[\\\\' + q + ']', 'g');
      return (code) => {
        const out = [];
        const dead = new Set();
        const n = code.length;
        opener.lastIndex = 0;
        for (let m; dead.size < quotes.length && (m = opener.exec(code));) {
          const i = m.index;
          const q = code[i];
          if (dead.has(q)) continue;
          if (triple && !dead.has(q + q + q) && code.startsWith(q + q + q, i)) {
            const end = code.indexOf(q + q + q, i + 3);
            if (end >= 0) { out.push(i, end + 3); opener.lastIndex = end + 3; continue; }
            dead.add(q + q + q);
          }
          // The nearest quote not taken by a backslash before it.
          const closer = closers[q];
          closer.lastIndex = i + 1;
          let j = -1;
          for (let c; (c = closer.exec(code));) {
            if (code[c.index] === q) { j = c.index; break; }
            closer.lastIndex = c.index + 2;
          }
          if (j < 0 || j >= n) { dead.add(q); opener.lastIndex = i + 1; continue; }
          out.push(i, j + 1);
          opener.lastIndex = j + 1;
        }
        return out;
      };
    }

    // ASCII character classes as lookup tables, read by char code.
    function asciiClass(re) {
      const table = new Uint8Array(128);
      for (let c = 0; c < 128; c++) table[c] = re.test(String.fromCharCode(c)) ? 1 : 0;
      return (c) => c < 128 && table[c] === 1;
    }
    const isWordCode = asciiClass(/\w/);
    const isSpaceAscii = asciiClass(/\s/);
    const isSpaceCode = (c) => (c < 128 ? isSpaceAscii(c) : /\s/.test(String.fromCharCode(c)));

    // A run of `chars` from its first word boundary (or its first identifier
    // character) up to the run's end, when optional white space and `after`
    // follow it. Same matches as /\b[chars]+(?=\s*after)/, found backwards
    // from each `after` (never a run character), so no character is read
    // more than twice.
    function runBefore(chars, after, startsAt) {
      const inRun = asciiClass(new RegExp('[' + chars + ']'));
      return (code) => {
        const out = [];
        for (let q = code.indexOf(after), floor = 0; q >= 0; floor = q + 1, q = code.indexOf(after, q + 1)) {
          let end = q;
          while (end > floor && isSpaceCode(code.charCodeAt(end - 1))) end--;
          let start = end;
          while (start > floor && inRun(code.charCodeAt(start - 1))) start--;
          for (let k = start; k < end; k++) {
            if (startsAt(code, k)) { out.push(k, end); break; }
          }
        }
        return out;
      };
    }
    const atBoundary = (code, k) => isWordCode(code.charCodeAt(k)) !== (k > 0 && isWordCode(code.charCodeAt(k - 1)));
    const identifierStart = (re) => {
      const first = asciiClass(re);
      return (code, k) => first(code.charCodeAt(k));
    };

    function words(list, flags) {
      return new RegExp('\\b(?:' + list.join('|') + ')\\b', 'g' + (flags || ''));
    }

    const SCRIPT_KEYWORDS = ['const', 'let', 'var', 'function', 'return', 'if', 'else', 'for', 'while', 'do', 'switch',
      'case', 'break', 'continue', 'new', 'class', 'extends', 'super', 'this', 'import', 'export', 'from', 'default',
      'async', 'await', 'try', 'catch', 'finally', 'throw', 'typeof', 'instanceof', 'yield', 'void', 'delete', 'in',
      'of', 'interface', 'type', 'implements'];
    const PYTHON_KEYWORDS = ['def', 'class', 'return', 'if', 'elif', 'else', 'for', 'while', 'try', 'except', 'finally',
      'raise', 'import', 'from', 'as', 'with', 'lambda', 'yield', 'pass', 'break', 'continue', 'in', 'is', 'not', 'and',
      'or', 'global', 'nonlocal', 'assert', 'async', 'await'];
    const SHELL_KEYWORDS = ['if', 'then', 'else', 'elif', 'fi', 'case', 'esac', 'for', 'while', 'until', 'do', 'done',
      'in', 'function', 'select', 'time', 'return', 'exit', 'sudo', 'echo', 'cd', 'ls', 'cat', 'mkdir', 'rm', 'cp', 'mv',
      'git', 'npm', 'node', 'npx', 'curl', 'wget'];
    const SQL_KEYWORDS = ['SELECT', 'FROM', 'WHERE', 'INSERT', 'INTO', 'UPDATE', 'DELETE', 'JOIN', 'LEFT', 'RIGHT',
      'INNER', 'OUTER', 'ON', 'GROUP\\s+BY', 'ORDER\\s+BY', 'HAVING', 'LIMIT', 'CREATE', 'TABLE', 'ALTER', 'DROP',
      'INDEX', 'VIEW', 'PRIMARY\\s+KEY', 'FOREIGN\\s+KEY', 'AS', 'AND', 'OR', 'NOT', 'IN', 'EXISTS', 'BETWEEN', 'LIKE',
      'IS', 'UNION', 'ALL', 'DISTINCT', 'SET', 'VALUES'];

    const RULES = {
      scriptComment: comments(['//'], ['/*', '*/']),
      blockComment: delimited('/*', '*/'),
      hashComment: toLineEnd('#'),
      sqlComment: comments(['--'], ['/*', '*/']),
      markupComment: delimited('<!--', '-->'),
      scriptString: quoted('"\'`'),
      pythonString: quoted('"\'', true),
      plainString: quoted('"\''),
      scriptNumber: pattern(/\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b/g),
      decimal: pattern(/\b\d+(?:\.\d+)?\b/g),
      scriptBoolean: pattern(words(['true', 'false', 'null', 'undefined', 'NaN', 'Infinity'])),
      scriptKeyword: pattern(words(SCRIPT_KEYWORDS)),
      scriptFunction: runBefore('\\w$', '(', identifierStart(/[A-Za-z_$]/)),
      scriptOperator: pattern(/=>|===|!==|==|!=|<=|>=|&&|\|\||[+\-*/%&|^!=<>?]/g),
      pythonBoolean: pattern(words(['True', 'False', 'None'])),
      pythonKeyword: pattern(words(PYTHON_KEYWORDS)),
      pythonFunction: runBefore('\\w', '(', identifierStart(/[A-Za-z_]/)),
      tag: pattern(/<\/?[A-Za-z0-9:-]+(?=[\s>])/g),
      attr: runBefore('A-Za-z0-9:\\-', '=', atBoundary),
      styleKeyword: pattern(/@[A-Za-z-]+|\bimportant\b/g),
      property: runBefore('a-z\\-', ':', atBoundary),
      styleNumber: pattern(/#[0-9a-fA-F]{3,8}\b|\b\d+(?:\.\d+)?(?:px|rem|em|%|vh|vw|s|ms|deg|fr)?\b/g),
      variable: pattern(/\$\{?[A-Za-z0-9_]+\}?/g),
      shellKeyword: pattern(words(SHELL_KEYWORDS)),
      sqlBoolean: pattern(words(['TRUE', 'FALSE', 'NULL'], 'i')),
      sqlKeyword: pattern(words(SQL_KEYWORDS, 'i')),
      sqlFunction: pattern(/\b(?:COUNT|SUM|AVG|MIN|MAX|COALESCE|NOW|CONCAT)(?=\s*\()/gi),
    };

    // Families: [token class, rule] in the order that breaks ties.
    const r = RULES;
    const FAMILIES = {
      script: [['token-comment', r.scriptComment], ['token-string', r.scriptString],
        ['token-number', r.scriptNumber], ['token-boolean', r.scriptBoolean], ['token-keyword', r.scriptKeyword],
        ['token-function', r.scriptFunction], ['token-operator', r.scriptOperator]],
      python: [['token-comment', r.hashComment], ['token-string', r.pythonString], ['token-number', r.decimal],
        ['token-boolean', r.pythonBoolean], ['token-keyword', r.pythonKeyword], ['token-function', r.pythonFunction]],
      markup: [['token-comment', r.markupComment], ['token-tag', r.tag], ['token-attr', r.attr],
        ['token-string', r.plainString]],
      style: [['token-comment', r.blockComment], ['token-string', r.plainString], ['token-keyword', r.styleKeyword],
        ['token-property', r.property], ['token-number', r.styleNumber]],
      shell: [['token-comment', r.hashComment], ['token-string', r.plainString], ['token-variable', r.variable],
        ['token-keyword', r.shellKeyword]],
      sql: [['token-comment', r.sqlComment], ['token-string', r.plainString],
        ['token-number', r.decimal], ['token-boolean', r.sqlBoolean], ['token-keyword', r.sqlKeyword], ['token-function', r.sqlFunction]],
    };
    const FAMILY_OF = {
      javascript: 'script', js: 'script', typescript: 'script', ts: 'script', json: 'script', jsx: 'script', tsx: 'script',
      python: 'python', py: 'python', html: 'markup', xml: 'markup', svg: 'markup', css: 'style', scss: 'style',
      less: 'style', bash: 'shell', sh: 'shell', shell: 'shell', zsh: 'shell', sql: 'sql',
    };

    const OPENS = {};
    for (const [name, rules] of Object.entries(FAMILIES)) {
      OPENS[name] = rules.map(([cls]) => '<span class="token ' + cls + '">');
    }

    // Of all rules' matches: earliest start first, then the longer, then the
    // rule listed first; a match starting inside a kept one is dropped. Only
    // the winner at each start can be kept, so one table by start replaces
    // sorting the matches.
    function highlightCode(code, lang) {
      const text = code === undefined || code === null ? '' : String(code);
      if (text === '') return '';
      const id = languageId(lang);
      if (!own(FAMILY_OF, id)) return escapeHtml(text);
      const family = FAMILIES[FAMILY_OF[id]];
      const opens = OPENS[FAMILY_OF[id]];
      const n = text.length;
      const lengthAt = new Int32Array(n);
      const ruleAt = new Uint8Array(n);
      for (let k = 0; k < family.length; k++) {
        const list = family[k][1](text);
        for (let i = 0; i < list.length; i += 2) {
          const start = list[i];
          const length = list[i + 1] - start;
          if (length > lengthAt[start]) { lengthAt[start] = length; ruleAt[start] = k; }
        }
      }
      const piece = escapedSlices(text);
      const out = [];
      let at = 0;
      for (let p = 0; p < n; p++) {
        const length = lengthAt[p];
        if (length === 0) continue;
        if (p > at) out.push(piece(at, p));
        at = p + length;
        out.push(opens[ruleAt[p]], piece(p, at), '</span>');
        p = at - 1;
      }
      if (at < n) out.push(piece(at, n));
      return out.join('');
    }

    // The code is escaped once; each piece is then a slice of that, found by
    // where every offset of the code landed in it.
    function escapedSlices(text) {
      const escaped = escapeHtml(text);
      if (escaped.length === text.length) return (from, to) => escaped.slice(from, to);
      const at = new Int32Array(text.length + 1);
      let pos = 0;
      for (let i = 0; i < text.length; i++) {
        at[i] = pos;
        const ch = text.charCodeAt(i);
        pos += ch === 38 ? 5 : ch === 60 || ch === 62 ? 4 : ch === 34 || ch === 39 ? 6 : 1;
      }
      at[text.length] = pos;
      return (from, to) => escaped.slice(at[from], at[to]);
    }

    // ---- Guessing the language of pasted code ----
    // Every test is linear in the text: open-ended searches ("SELECT ...
    // FROM") look for the second word once, after the first word's first place.

    function followedBy(text, first, second) {
      const a = first.exec(text);
      if (!a) return false;
      second.lastIndex = a.index + a[0].length;
      return second.test(text);
    }

    const HTML_TEST = /<!DOCTYPE\s+html|<\/?(?:html|head|body|div|span|p|a|button|input|h[1-6]|ul|ol|li|table|thead|tbody|tr|td|th|script|style|svg|path)\b/i;
    const SHELL_TEST = /^#!\/bin\/(?:bash|sh|zsh)|^[^\S\n]*(?:curl\s+-[A-Za-z]|npm\s+(?:install|run|test|i|init)|git\s+(?:commit|push|pull|checkout|clone|status)|sudo\s|chmod\s|mkdir\s+-p|docker\s+run)\b/m;
    const PYTHON_TEST = /\b(?:def\s+[A-Za-z_]\w*\s*\(|class\s+[A-Za-z_]\w*(?:\([^()\n]*\))?\s*:|from\s+[A-Za-z_]\w*\s+import|import\s+[A-Za-z_]\w*|elif\s|if\s+__name__\s*==\s*(?:'__main__'|"__main__")|self\.[A-Za-z_]\w*|print\s*\()/;
    const SCRIPT_TEST = /\b(?:const|let|var)\s+[A-Za-z_$][\w$]*\s*=|\bfunction(?:\s+[A-Za-z_$][\w$]*)?\s*\(|=>|\bconsole\.(?:log|warn|error|info)\s*\(|\bexport\s+(?:default|const|let|var|function|class)\b|\btypeof\s+[A-Za-z_$]|\bdocument\.(?:querySelector|getElementById|createElement)|\bwindow\./;
    // A property name after any text: "bgcolor: red" holds "color".
    const STYLE_PROPERTY = /(?:margin|padding|color|background|display|flex|grid|font|border|width|height|position|opacity|z-index)\s*:[^}]+\}/g;
    const SELECTOR_CHAR = /[\w\s,>+~:-]/;

    // Where a run of characters matching `re` that covers p ends; the last
    // run scanned is kept, so that over increasing p no character is read twice.
    function runEnds(text, re) {
      let from = -1;
      let to = -1;
      return (p) => {
        if (p >= from && p < to) return to;
        let i = p;
        while (i < text.length && re.test(text[i])) i++;
        from = p;
        to = i;
        return i;
      };
    }

    // A selector at the start of the text or of a line, "{", and later a
    // property with a value closed by "}". A line start inside the run
    // scanned from an earlier one reaches the same "{", so the first "{"
    // found is the earliest there is.
    function looksLikeStyleSheet(text) {
      if (text.indexOf('{') < 0 || text.indexOf('}') < 0) return false;
      const spaceEnd = runEnds(text, /\s/);
      const selectorEnd = runEnds(text, SELECTOR_CHAR);
      const afterMarkEnd = runEnds(text, SELECTOR_CHAR);
      for (let s = 0; s < text.length;) {
        const lead = spaceEnd(s);
        const marked = text[lead] === '.' || text[lead] === '#';
        const from = marked ? lead + 1 : s;
        const end = marked ? afterMarkEnd(from) : selectorEnd(s);
        if (text[end] === '{' && end > from) {
          STYLE_PROPERTY.lastIndex = end + 1;
          return STYLE_PROPERTY.test(text);
        }
        const nl = text.indexOf('\n', s);
        if (nl < 0) break;
        s = nl + 1;
      }
      return false;
    }

    const DETECTORS = [
      ['json', (t) => ((t[0] === '{' && t[t.length - 1] === '}') || (t[0] === '[' && t[t.length - 1] === ']')) && parsesAsJson(t)],
      ['html', (t) => HTML_TEST.test(t)],
      ['bash', (t) => SHELL_TEST.test(t)],
      ['python', (t) => PYTHON_TEST.test(t)],
      ['css', looksLikeStyleSheet],
      ['sql', (t) => followedBy(t, /\bSELECT\b/i, /\bFROM\b/gi) ||
        followedBy(t, /\bINSERT\s+INTO\b/i, /\bVALUES\b/gi) || followedBy(t, /\bUPDATE\b/i, /\bSET\b/gi) ||
        /\b(?:DELETE\s+FROM|CREATE\s+TABLE|ALTER\s+TABLE)\b/i.test(t)],
      ['javascript', (t) => SCRIPT_TEST.test(t) || followedBy(t, /\bimport\b/, /\bfrom\s*(?:'[^'\n]+'|"[^"\n]+")/g)],
    ];

    function parsesAsJson(text) {
      try { JSON.parse(text); return true; } catch (e) { return false; }
    }

    function detectLanguage(code) {
      if (typeof code !== 'string') return '';
      const text = code.trim();
      if (text === '') return '';
      const hit = DETECTORS.find(([, test]) => test(text));
      return hit ? hit[0] : '';
    }

    Object.assign(QorMarkdown, {
      getLanguageDisplayName,
      detectLanguage,
      highlightCode,
      _languageFamilies: Object.keys(FAMILIES),
    });
  }

  // ---- Task text and due dates ----

  {
    const DAY_MS = 86400000;

    // A word counts only at the start of the text or after whitespace; the
    // whitespace is part of the match so it goes with the word.
    // The one table of priority words: the word after "!" in task text, or
    // a priority a caller names. "p1" to "p3" are the short aliases of the
    // task syntax; a priority picked from a menu is never one of them.
    const PRIORITY_OF_WORD = Object.freeze({
      high: 'high', urgent: 'high', p1: 'high',
      med: 'medium', medium: 'medium', p2: 'medium',
      low: 'low', p3: 'low',
    });
    const SHORT_PRIORITY_ALIAS_RE = /^p[1-3]$/;
    const PRIORITY_RE = new RegExp('(^|\\s)!(' + Object.keys(PRIORITY_OF_WORD).join('|') + ')\\b', 'gi');
    const FIRST_PRIORITY_RE = new RegExp(PRIORITY_RE.source, 'i');
    const DUE_WORD_RE = /(^|\s)@(today|tomorrow)\b/gi;
    const FIRST_DUE_WORD_RE = new RegExp(DUE_WORD_RE.source, 'i');
    const LIST_TAG_RE = /(^|\s)#([A-Za-z0-9_-]+)\b/;
    // A "#" that starts an address fragment ("#x://…") is not a tag. The
    // name is taken whole before the "://" test: backing off one letter at a
    // time would rescan the rest of a long word for every letter.
    const TAG_RE = /(^|\s)#([A-Za-z0-9_-]+)(?![A-Za-z0-9_-]|\S*:\/\/)/g;
    const CHECKLIST_RE = /^\s*[-*+]\s+\[([ xX])\]\s+(.*)$/s;

    const WEEKDAYS = {
      sunday: 0, sun: 0, monday: 1, mon: 1, tuesday: 2, tue: 2, wednesday: 3, wed: 3,
      thursday: 4, thu: 4, friday: 5, fri: 5, saturday: 6, sat: 6,
    };

    const MONTHS = {
      january: 0, jan: 0, february: 1, feb: 1, march: 2, mar: 2, april: 3, apr: 3,
      may: 4, june: 5, jun: 5, july: 6, jul: 6, august: 7, aug: 7,
      september: 8, sep: 8, sept: 8, october: 9, oct: 9, november: 10, nov: 10,
      december: 11, dec: 11,
    };
    const MONTH_NAME = '(' + Object.keys(MONTHS).join('|') + ')';
    const MONTH_DAY_RE = new RegExp('^' + MONTH_NAME + '\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?$');
    const DAY_MONTH_RE = new RegExp('^(\\d{1,2})(?:st|nd|rd|th)?\\s+' + MONTH_NAME + '\\.?(?:,?\\s+(\\d{4}))?$');

    // How far from the current year a date read by the platform's parser may lie.
    const PLATFORM_YEAR_SPAN = 100;

    function cleanUp(text) {
      return text.replace(/\s{2,}/g, ' ').trim();
    }

    // "now" may be passed in as a Date so callers and tests can fix the clock.
    // Only a Date counts (not a number, which .map() would pass as an index);
    // a Date from another window fails instanceof, hence getTime.
    function toNow(now) {
      if (now && typeof now === 'object' && typeof now.getTime === 'function') return new Date(now.getTime());
      return new Date();
    }

    // Local midnight of a calendar day; months and days carry as the calendar
    // does. setFullYear keeps years below 100 from being read as 19xx.
    function localDay(year, monthIndex, day) {
      const d = new Date(2000, 0, 1);
      d.setFullYear(year, monthIndex, day);
      d.setHours(0, 0, 0, 0);
      return d;
    }

    function startOfDay(date) {
      return localDay(date.getFullYear(), date.getMonth(), date.getDate());
    }

    function addDays(date, days) {
      return localDay(date.getFullYear(), date.getMonth(), date.getDate() + days);
    }

    // The same day n months later, or that month's last day when it is shorter.
    function addMonthsClamped(date, months) {
      const first = localDay(date.getFullYear(), date.getMonth() + months, 1);
      const last = localDay(first.getFullYear(), first.getMonth() + 1, 0).getDate();
      return localDay(first.getFullYear(), first.getMonth(), Math.min(date.getDate(), last));
    }

    function pad(n, width) {
      return String(n).padStart(width, '0');
    }

    // Date key from local fields; toISOString() would give the UTC day.
    function localDateKey(date) {
      return pad(date.getFullYear(), 4) + '-' + pad(date.getMonth() + 1, 2) + '-' + pad(date.getDate(), 2);
    }

    function extractPriority(text) {
      if (typeof text !== 'string' || !text) return { cleanText: '', priority: null };
      const first = FIRST_PRIORITY_RE.exec(text);
      return {
        cleanText: cleanUp(text.replace(PRIORITY_RE, ' ')),
        priority: first ? PRIORITY_OF_WORD[first[2].toLowerCase()] : null,
      };
    }

    // The priority a word names ("P1", " urgent "), or null. shortAliases:
    // false refuses "p1" to "p3".
    function normalizePriority(value, options) {
      if (typeof value !== 'string') return null;
      const word = value.trim().toLowerCase();
      if (!Object.prototype.hasOwnProperty.call(PRIORITY_OF_WORD, word)) return null;
      if (options && options.shortAliases === false && SHORT_PRIORITY_ALIAS_RE.test(word)) return null;
      return PRIORITY_OF_WORD[word];
    }

    // Every priority word in the text, lower-cased, in order.
    function findPriorityWords(text) {
      // Every read of the tasks asks this of each task's text: most hold no "!".
      if (typeof text !== 'string' || !text || text.indexOf('!') < 0) return [];
      return Array.from(text.matchAll(PRIORITY_RE), (m) => m[2].toLowerCase());
    }

    function extractDueDate(text, now) {
      if (typeof text !== 'string' || !text) return { cleanText: '', dueDate: null };
      const first = FIRST_DUE_WORD_RE.exec(text);
      let dueDate = null;
      if (first) {
        const today = startOfDay(toNow(now));
        dueDate = localDateKey(first[2].toLowerCase() === 'tomorrow' ? addDays(today, 1) : today);
      }
      return { cleanText: cleanUp(text.replace(DUE_WORD_RE, ' ')), dueDate };
    }

    function findTaskList(tag, lists) {
      const lower = (v) => (typeof v === 'string' ? v.toLowerCase() : null);
      const byId = lists.find((l) => l && lower(l.id) === tag);
      if (byId) return byId;
      return lists.find((l) => {
        const name = l && lower(l.name);
        return name !== null && (name === tag || name.replace(/\s+/g, '-') === tag || name.replace(/\s+/g, '_') === tag);
      }) || null;
    }

    function extractTaskList(text, lists) {
      if (typeof text !== 'string' || !text) return { cleanText: '', listId: null };
      const first = LIST_TAG_RE.exec(text);
      if (!first) return { cleanText: text, listId: null };
      const list = findTaskList(first[2].toLowerCase(), Array.isArray(lists) ? lists : []);
      if (!list) return { cleanText: text, listId: null };
      const cleaned = text.slice(0, first.index) + ' ' + text.slice(first.index + first[0].length);
      return { cleanText: cleanUp(cleaned), listId: list.id };
    }

    function extractTags(text) {
      if (typeof text !== 'string' || !text) return [];
      const tags = new Set();
      for (const m of text.matchAll(TAG_RE)) {
        const tag = m[2].toLowerCase();
        if (!/^\d+$/.test(tag)) tags.add(tag);
      }
      return Array.from(tags);
    }

    function renderTags(text) {
      if (typeof text !== 'string' || !text) return '';
      return QorMarkdown.escapeHtml(text).replace(TAG_RE, (all, before, tag) =>
        before + '<span class="md-tag-pill" data-tag="' + tag + '" contenteditable="false">#' + tag + '</span>');
    }

    function extractChecklists(markdown) {
      if (typeof markdown !== 'string' || !markdown.trim()) return [];
      const items = [];
      let inCode = false;
      for (const line of markdown.split(/\r\n|\r|\n/)) {
        if (line.trim().startsWith('```')) { inCode = !inCode; continue; }
        if (inCode) continue;
        const m = CHECKLIST_RE.exec(line);
        if (!m) continue;
        const itemText = m[2].trim();
        if (itemText) items.push({ text: itemText, completed: m[1] !== ' ' });
      }
      return items;
    }

    // A task as one checklist line of a note, and such a line's item text
    // read back into the task's fields. The line: the box, the text, the
    // priority word, and, when the task has more, its fields in parentheses:
    //   - [ ] Pay rent !high (#bills, due Feb 3, 2031 09:30 🔔, [Bank](https://bank.test))
    // The list by its name's tag, the due date written out, the bell for the
    // alarm, the link as a link. Words typed after the parentheses stay the
    // task's text. Only a last group in which every field reads is taken, so
    // an ordinary checklist keeps its words.
    const ALARM_MARK = '🔔';
    const MONTH_NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
    // A link title the renderer and the converter give back unchanged; any
    // other, and an address the renderer refuses, go into the chip as text.
    const PLAIN_LINK_TITLE_RE = /^(?!\s)(?!.*\s$)(?!.*\s\s)[^\[\]`\n\u00a0\u200b\u2028\u2029]+$/;
    // Characters a link's address cannot hold as written; balanced
    // parentheses it can.
    const LINK_URL_ODD_RE = /[\s\[\]<>`"'\\]/g;
    const LINK_URL_RE = /^(?:[^\s()]|\([^\s()]*\))+$/;
    const BARE_CHIP_VALUE_RE = /^[A-Za-z0-9_.:-]+$/;
    // Characters the Live view changes or drops inside code, and the fence.
    const CHIP_ESCAPED_RE = /[`\u00a0\u200b\u2028\u2029]/g;
    // What a readable field cannot carry: a list whose name makes no tag
    // (or whose name another list has: then its id), an odd link.
    const CHIP_FIELDS = [{ name: 'list', value: true }, { name: 'url', value: true }, { name: 'title', value: true }];
    // The chip earlier lines carried after the text, with every field in it
    // and the list by its id:
    //   - [ ] Pay rent !high [Bank](https://bank.test) `task due:2031-02-03 time:09:30 alarm list:list-work link`
    const EARLIER_CHIP_FIELDS = [
      { name: 'due', value: true }, { name: 'time', value: true }, { name: 'alarm' }, { name: 'list', value: true },
      { name: 'link' }, { name: 'url', value: true }, { name: 'title', value: true },
    ];
    const EARLIER_CHIP_RE = /(^|\s)`task ([^`\n]+)`(?=\s|$)/g;
    const EARLIER_LINK_RE = /(^|\s)\[([^\[\]\n`]+)\]\(((?:[^\s()`]|\([^\s()`]*\))+)\)$/;
    const TIME_TEXT_RE = /^\d{1,2}:\d{2}$/;
    const ISO_DAY_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

    // The fields of a group, in the order they are written; each reads at
    // the start of its text and answers [what it read, its length] or null.
    const LINE_FIELD_RULES = [
      function listTag(s, lists) {
        const m = /^#([A-Za-z0-9_-]+)(?![A-Za-z0-9_-])/.exec(s);
        if (!m) return null;
        const list = findTaskList(m[1].toLowerCase(), lists);
        return [{ listId: list ? list.id : null, known: Boolean(list) }, m[0].length];
      },
      function due(s, lists, now) {
        // The day ("Feb 3, 2031") ends where the time, the bell, the next
        // field or the group's end begins.
        const m = /^due (.+?)(?: (\d{1,2}:\d{2}))?( 🔔)?(?=, (?:[#[`]|due |🔔)|\)(?:\s|$))/.exec(s);
        if (!m) return null;
        const day = readDueValue(m[1], now);
        if (!day) return null;
        return [{ dueDate: day, dueTime: m[2] || null, hasAlarm: Boolean(m[3]), known: true }, m[0].length];
      },
      function alarm(s) {
        return s.startsWith(ALARM_MARK) ? [{ hasAlarm: true, known: true }, ALARM_MARK.length] : null;
      },
      function link(s) {
        const m = /^\[([^\[\]\n]+)\]\(((?:[^\s()]|\([^\s()]*\))+)\)/.exec(s);
        if (!m || !isPlainLink(m[2], m[1])) return null;
        // A link titled with its own address stands for one without a title.
        return [{ sourceUrl: m[2], sourceTitle: m[1] === m[2] ? null : m[1], known: true }, m[0].length];
      },
      function chip(s, lists) {
        const m = /^`task ([^`\n]+)`/.exec(s);
        const f = m ? readChip(m[1], CHIP_FIELDS) : null;
        if (!f) return null;
        const read = { known: true };
        if (f.list) {
          const list = findTaskList(f.list.toLowerCase(), lists);
          read.listId = list ? list.id : null;
        }
        if (f.url) Object.assign(read, { sourceUrl: f.url, sourceTitle: f.title || null });
        return [read, m[0].length];
      },
    ];

    // A written due day ("Feb 3, 2031", "2031-02-03", "fri") as its date key.
    function readDueValue(value, now) {
      const day = resolveDueDay(value.trim(), startOfDay(toNow(now)));
      return day ? localDateKey(day) : null;
    }

    function writtenDueDay(dueDate) {
      const m = ISO_DAY_RE.exec(dueDate);
      if (!m || +m[2] < 1 || +m[2] > 12) return dueDate;
      return MONTH_NAMES[+m[2] - 1] + ' ' + Number(m[3]) + ', ' + m[1];
    }

    function chipValue(text) {
      if (BARE_CHIP_VALUE_RE.test(text)) return text;
      return JSON.stringify(text).replace(CHIP_ESCAPED_RE, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
    }

    function isPlainLink(url, title) {
      return LINK_URL_RE.test(url) && typeof title === 'string' && PLAIN_LINK_TITLE_RE.test(title) &&
        (typeof QorMarkdown.sanitizeUrl !== 'function' || QorMarkdown.sanitizeUrl(url) !== '#');
    }

    const present = (v) => typeof v === 'string' && v !== '';

    // An address with characters a link cannot hold, written with them
    // percent-encoded: the same address, readable as a link.
    function linkUrlOf(url) {
      const percent = (c) => encodeURIComponent(c).replace(/[()']/g, (x) => '%' + x.charCodeAt(0).toString(16).toUpperCase());
      const held = url.replace(LINK_URL_ODD_RE, percent);
      return LINK_URL_RE.test(held) ? held : held.replace(/[()]/g, percent);
    }

    // The link as a link, or null when only the chip holds it.
    function linkField(t) {
      const url = linkUrlOf(t.sourceUrl);
      const title = present(t.sourceTitle) ? t.sourceTitle : url;
      if (title === url && present(t.sourceTitle) && url !== t.sourceUrl) return null;
      return isPlainLink(url, title) ? '[' + title + '](' + url + ')' : null;
    }

    function chipField(f) {
      const parts = CHIP_FIELDS.filter((d) => present(f[d.name])).map((d) => d.name + ':' + chipValue(f[d.name]));
      return parts.length ? '`task ' + parts.join(' ') + '`' : null;
    }

    // The task's list as the reader finds it: { tag } when a tag reads back
    // as that list, else { chip } with its name, or with its id when another
    // list answers to the name; null for General and a list gone.
    function listNameOf(listId, lists) {
      if (!present(listId) || listId === 'general') return null;
      const list = lists.find((l) => l && l.id === listId);
      if (!list) return null;
      const reads = (value) => {
        const found = findTaskList(value.toLowerCase(), lists.concat(GENERAL_LIST));
        return Boolean(found) && found.id === listId;
      };
      const name = present(list.name) ? list.name : '';
      const tag = name.trim().toLowerCase().replace(/\s+/g, '-');
      if (/^[a-z0-9_-]+$/.test(tag) && reads(tag)) return { tag };
      if (name && reads(name)) return { chip: name };
      return typeof listId === 'string' && reads(listId) ? { chip: listId } : null;
    }

    // A value at the start of s: a bare word or a JSON string. Answers
    // [value, length] or null.
    function readChipValue(s) {
      if (s[0] !== '"') {
        const m = /^[A-Za-z0-9_.:-]+/.exec(s);
        return m ? [m[0], m[0].length] : null;
      }
      const m = /^"(?:[^"\\]|\\.)*"/.exec(s);
      if (!m) return null;
      try {
        return [JSON.parse(m[0]), m[0].length];
      } catch (_) {
        return null;
      }
    }

    // The chip's fields (given in the one order they are written; a field
    // without a value is a flag), or null unless the whole chip is of that form.
    function readChip(inner, fields) {
      const f = {};
      let rest = inner;
      let next = 0;
      while (rest) {
        const index = fields.findIndex((d, i) => i >= next &&
          (d.value ? rest.startsWith(d.name + ':') : rest === d.name || rest.startsWith(d.name + ' ')));
        if (index < 0) return null;
        const d = fields[index];
        rest = rest.slice(d.name.length);
        if (d.value) {
          const v = readChipValue(rest.slice(1));
          if (!v || v[0] === '') return null;
          f[d.name] = v[0];
          rest = rest.slice(1 + v[1]);
        } else f[d.name] = true;
        if (rest && !rest.startsWith(' ')) return null;
        rest = rest.slice(1);
        next = index + 1;
      }
      return (f.title && !f.url) || (f.link && f.url) ? null : f;
    }

    // The earlier chip's fields as a group ({ start, end, fields }), from its
    // last chip that reads whole; null without one.
    function earlierChipGroup(text, lists, now) {
      const chips = Array.from(text.matchAll(EARLIER_CHIP_RE)).reverse();
      for (const m of chips) {
        const f = readChip(m[2], EARLIER_CHIP_FIELDS);
        if (!f || !Object.keys(f).length) continue;
        const dueDate = f.due ? readDueValue(f.due, now) : null;
        if ((f.due && !dueDate) || (f.time && !TIME_TEXT_RE.test(f.time))) continue;
        let start = m.index + m[1].length;
        const fields = { dueDate, dueTime: f.time || null, hasAlarm: Boolean(f.alarm), listId: null, sourceUrl: null, sourceTitle: null };
        if (f.list) {
          const list = findTaskList(f.list.toLowerCase(), lists);
          fields.listId = list ? list.id : null;
        }
        if (f.link) {
          const link = EARLIER_LINK_RE.exec(text.slice(0, m.index));
          if (!link || !isPlainLink(link[3], link[2])) continue;
          Object.assign(fields, { sourceUrl: link[3], sourceTitle: link[2] === link[3] ? null : link[2] });
          start = link.index + link[1].length;
        } else if (f.url) Object.assign(fields, { sourceUrl: f.url, sourceTitle: f.title || null });
        return { start, end: m.index + m[0].length, fields };
      }
      return null;
    }

    // The group of fields that opens at `open` ("("), or null unless every
    // field reads, the group closes at the end or before whitespace, and
    // something in it is more than a tag of no list.
    function fieldGroupAt(text, open, lists, now) {
      let i = open + 1;
      const fields = {};
      let known = false;
      for (;;) {
        const s = text.slice(i);
        let read = null;
        for (const rule of LINE_FIELD_RULES) {
          read = rule(s, lists, now);
          if (read) break;
        }
        if (!read) return null;
        Object.assign(fields, read[0]);
        known = known || read[0].known;
        i += read[1];
        if (text.startsWith(', ', i)) { i += 2; continue; }
        if (text[i] !== ')' || (i + 1 < text.length && !/\s/.test(text[i + 1]))) return null;
        delete fields.known;
        return known ? { start: open, end: i + 1, fields } : null;
      }
    }

    function lastFieldGroup(text, lists, now) {
      for (let open = text.lastIndexOf('('); open > 0; open = text.lastIndexOf('(', open - 1)) {
        if (!/\s/.test(text[open - 1])) continue;
        const group = fieldGroupAt(text, open, lists, now);
        if (group) return group;
      }
      return null;
    }

    // lists: the task lists, for the list's tag.
    function formatChecklistTask(task, lists) {
      const t = task || {};
      const known = Array.isArray(lists) ? lists : [];
      let line = (t.completed ? '- [x] ' : '- [ ] ') + (typeof t.text === 'string' ? t.text : '');
      const priority = normalizePriority(typeof t.priority === 'string' ? t.priority : '', { shortAliases: false });
      if (priority) line += ' !' + priority;
      const fields = [];
      const chip = {};
      const list = listNameOf(t.listId, known);
      if (list && list.tag) fields.push('#' + list.tag);
      else if (list) chip.list = list.chip;
      const time = present(t.dueTime) && TIME_TEXT_RE.test(t.dueTime.trim()) ? ' ' + t.dueTime.trim() : '';
      if (present(t.dueDate)) fields.push('due ' + writtenDueDay(t.dueDate.trim()) + time + (t.hasAlarm ? ' ' + ALARM_MARK : ''));
      else if (t.hasAlarm) fields.push(ALARM_MARK);
      const link = present(t.sourceUrl) ? linkField(t) : null;
      if (link) fields.push(link);
      else if (present(t.sourceUrl)) Object.assign(chip, { url: t.sourceUrl, title: present(t.sourceTitle) ? t.sourceTitle : null });
      const chipText = chipField(chip);
      if (chipText) fields.push(chipText);
      // A text that itself ends as a group would be read as one: an empty
      // one of the task's own (its list, General) then stands after it.
      const all = known.concat(GENERAL_LIST);
      if (!fields.length && (lastFieldGroup(line.trim(), all) || earlierChipGroup(line.trim(), all))) fields.push('#general');
      if (fields.length) line += ' (' + fields.join(', ') + ')';
      return line.trim();
    }
    const GENERAL_LIST = [{ id: 'general', name: 'General' }];

    // lists: the task lists, for a list's tag. Beside the task's fields:
    // `hasFields` (the line has a group), `writtenText`, the text before the
    // group (or, without one, before the last priority word), and
    // `addedText`, the words typed after it (empty when none).
    function parseChecklistTask(itemText, lists, now) {
      let rest = typeof itemText === 'string' ? itemText.trim() : '';
      const found = {
        text: '', priority: null, dueDate: null, dueTime: null, hasAlarm: false, listId: null, sourceUrl: null, sourceTitle: null,
        writtenText: null, addedText: '', hasFields: false,
      };
      const known = (Array.isArray(lists) ? lists : []).concat(GENERAL_LIST);
      const group = lastFieldGroup(rest, known, now) || earlierChipGroup(rest, known, now);
      if (group) {
        const f = group.fields;
        found.hasFields = true;
        found.dueDate = f.dueDate || null;
        found.dueTime = f.dueDate ? f.dueTime || null : null;
        found.hasAlarm = Boolean(f.hasAlarm);
        found.listId = f.listId && f.listId !== 'general' ? f.listId : null;
        found.sourceUrl = f.sourceUrl || null;
        found.sourceTitle = f.sourceUrl ? f.sourceTitle || null : null;
        const before = rest.slice(0, group.start);
        found.writtenText = extractPriority(before.trim()).cleanText;
        found.addedText = cleanUp(rest.slice(group.end));
        rest = before + ' ' + rest.slice(group.end);
      } else {
        // Without fields, the priority word is where the written line ended.
        const words = Array.from(rest.matchAll(PRIORITY_RE));
        const last = words[words.length - 1];
        const after = last ? cleanUp(rest.slice(last.index + last[0].length)) : '';
        if (after) {
          found.writtenText = extractPriority(rest.slice(0, last.index).trim()).cleanText;
          found.addedText = after;
        }
      }
      const typed = extractPriority(rest.trim());
      found.text = typed.cleanText;
      found.priority = typed.priority;
      return found;
    }

    // Named-month forms ("mar 5", "5 march 2027"). Without a year they take the
    // current year, like "M/D"; the platform parser would guess a year of its own.
    function namedMonthDay(value, today) {
      let m = MONTH_DAY_RE.exec(value);
      let month; let day; let year;
      if (m) { month = MONTHS[m[1]]; day = +m[2]; year = m[3]; } else {
        m = DAY_MONTH_RE.exec(value);
        if (!m) return null;
        day = +m[1]; month = MONTHS[m[2]]; year = m[3];
      }
      return localDay(year ? +year : today.getFullYear(), month, day);
    }

    // The platform parser reads loose text and invents years ("5" is May 2001
    // in one engine): keep its answer only when the year is written out and sane.
    function platformDay(value, today) {
      const parsed = new Date(value);
      if (Number.isNaN(parsed.getTime())) return null;
      const year = parsed.getFullYear();
      const written = (value.match(/(?<!\d)\d{4}(?!\d)/g) || []).map(Number);
      const near = (y) => Math.abs(y - year) <= 1;
      if (!written.some(near)) return null;
      if (Math.abs(year - today.getFullYear()) > PLATFORM_YEAR_SPAN) return null;
      return startOfDay(parsed);
    }

    // Ordered rules from a due value to its target day; the first that answers wins.
    const DUE_VALUE_RULES = [
      function namedDay(v, today) {
        if (v === 'today') return today;
        if (v === 'tomorrow') return addDays(today, 1);
        if (v === 'yesterday') return addDays(today, -1);
        return null;
      },
      function weekday(v, today) {
        if (!Object.prototype.hasOwnProperty.call(WEEKDAYS, v)) return null;
        return addDays(today, (WEEKDAYS[v] - today.getDay() + 7) % 7);
      },
      function isoDate(v) {
        const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v);
        return m ? localDay(+m[1], +m[2] - 1, +m[3]) : null;
      },
      function monthSlashDay(v, today) {
        const m = /^(\d{1,2})[/-](\d{1,2})$/.exec(v);
        return m ? localDay(today.getFullYear(), +m[1] - 1, +m[2]) : null;
      },
      namedMonthDay,
      function platform(v, today, raw) { return platformDay(raw, today); },
    ];

    function resolveDueDay(raw, today) {
      const v = raw.toLowerCase();
      for (const rule of DUE_VALUE_RULES) {
        const day = rule(v, today, raw);
        if (day) return day;
      }
      return null;
    }

    // A time as people type it ("1430", "14:30", "930", "9:30 pm", "9pm",
    // "9.30") as "HH:MM", or null when it names no time of day.
    // The hour with ":" and minutes, or three or four digits whose last two
    // are the minutes; then an optional "am" or "pm".
    const TIME_TEXT_FORMS = /^(?:(\d{1,2})(?:[:.h](\d{2}))?|(\d{1,2})(\d{2}))\s*(?:([ap])\.?(?:m\.?)?)?$/i;

    function readTimeText(text) {
      const m = typeof text === 'string' ? TIME_TEXT_FORMS.exec(text.trim()) : null;
      if (!m) return null;
      let hour = +(m[1] || m[3]);
      const minute = +(m[2] || m[4] || 0);
      if (minute > 59) return null;
      if (m[5]) {
        if (hour < 1 || hour > 12) return null;
        hour = (hour % 12) + (m[5].toLowerCase() === 'p' ? 12 : 0);
      } else if (hour > 23) return null;
      return pad(hour, 2) + ':' + pad(minute, 2);
    }

    function formatTime(hour, minute) {
      return new Date(2000, 0, 1, hour, minute).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
    }

    // A stored "HH:MM" as the user's locale writes it ("2:30 PM", "14:30"),
    // '' when it names no time: every time field and label speaks this clock.
    function shownTime(time) {
      const m = /^(\d{1,2}):(\d{2})$/.exec(time || '');
      return m ? formatTime(+m[1], +m[2]) : '';
    }

    function formatDay(date) {
      return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
    }

    function formatWeekdayDay(date) {
      return date.toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' });
    }

    function statusAndLabel(target, diffDays, timeText, passed) {
      const withTime = (label) => (timeText ? label + ', ' + timeText : label);
      if (diffDays === 0 && passed) return { status: 'overdue', label: 'Overdue: Today, ' + timeText };
      if (diffDays === 0) return { status: 'today', label: withTime('Today') };
      if (diffDays === 1) return { status: 'tomorrow', label: withTime('Tomorrow') };
      if (diffDays === -1) return { status: 'overdue', label: withTime('Yesterday') + ' (Overdue)' };
      if (diffDays < -1) return { status: 'overdue', label: withTime('Overdue: ' + formatDay(target)) };
      if (diffDays <= 6) return { status: 'upcoming', label: withTime(formatWeekdayDay(target)) };
      return { status: 'upcoming', label: withTime(formatDay(target)) };
    }

    function parseDueDate(text, dueValue, dueTime, now) {
      const cleanText = typeof text === 'string' ? text : '';
      if (typeof dueValue !== 'string' || !dueValue.trim()) return { cleanText, dueInfo: null };
      const rawTag = dueValue.trim();
      const current = toNow(now);
      const today = startOfDay(current);
      const day = resolveDueDay(rawTag, today);
      if (!day) return { cleanText, dueInfo: null };

      let target = day;
      let time = null;
      let timeFormatted = null;
      const t = typeof dueTime === 'string' ? /^(\d{1,2}):(\d{2})$/.exec(dueTime.trim()) : null;
      if (t) {
        // Set on the local day so that the hour means wall-clock time, even
        // across a daylight-saving change; large values carry like the calendar.
        target = new Date(day.getTime());
        target.setHours(+t[1], +t[2], 0, 0);
        time = dueTime.trim();
        timeFormatted = formatTime(+t[1], +t[2]);
      }
      const diffDays = Math.round((startOfDay(target).getTime() - today.getTime()) / DAY_MS);
      const passed = time !== null && target.getTime() < current.getTime();
      const { status, label } = statusAndLabel(target, diffDays, timeFormatted, passed);
      return {
        cleanText,
        dueInfo: {
          tag: '@' + rawTag.toLowerCase(),
          rawTag,
          date: localDateKey(target),
          time,
          timeFormatted,
          targetTimestamp: target.getTime(),
          label,
          status,
          diffDays,
        },
      };
    }

    Object.assign(QorMarkdown, {
      PRIORITY_OF_WORD,
      normalizePriority,
      findPriorityWords,
      extractPriority,
      extractDueDate,
      extractTaskList,
      extractTags,
      renderTags,
      extractChecklists,
      formatChecklistTask,
      parseChecklistTask,
      parseDueDate,
      readTimeText,
      formatTime,
      shownTime,
      // local calendar arithmetic for date pickers
      localDay,
      startOfDay,
      addDays,
      addMonthsClamped,
      localDateKey,
    });
  }

  // ---- Note utilities ----

  {
    const WORDS_PER_MINUTE = 200;
    const NO_BREAK_SPACE = 160;

    const titleCollators = {};
    // Titles and names in the reader's order, case and accents aside;
    // `numeric` puts "Note 2" before "Note 10".
    function compareTitles(a, b, { numeric = false } = {}) {
      const key = numeric ? 'numeric' : 'plain';
      if (!titleCollators[key]) titleCollators[key] = new Intl.Collator(undefined, { sensitivity: 'base', numeric });
      return titleCollators[key].compare(String(a), String(b));
    }

    // Runs on every keystroke: one pass, no splitting.
    function getStats(text) {
      if (typeof text !== 'string') return { words: 0, chars: 0, readingTimeMinutes: 0 };
      const chars = text.trim().length;
      if (chars === 0) return { words: 0, chars: 0, readingTimeMinutes: 0 };
      let words = 0;
      let inWord = false;
      for (let i = 0; i < text.length; i++) {
        const code = text.charCodeAt(i);
        const wordChar = code > 32 && code !== NO_BREAK_SPACE;
        if (wordChar && !inWord) words++;
        inWord = wordChar;
      }
      const readingTimeMinutes = words === 0 ? 0 : Math.max(1, Math.ceil(words / WORDS_PER_MINUTE));
      return { words, chars, readingTimeMinutes };
    }

    // Enough style for the pasted document to read well without the page's sheets.
    const CLIPBOARD_STYLE = [
      'body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif; line-height: 1.6; color: #1e293b; max-width: 680px; margin: 0 auto; padding: 20px; }',
      'h1, h2, h3 { color: #0f172a; margin-top: 1.2em; margin-bottom: 0.5em; }',
      'p { margin: 0.6em 0; }',
      'code { background: #f1f5f9; padding: 2px 6px; border-radius: 4px; font-family: monospace; font-size: 0.9em; }',
      'pre { background: #0f172a; color: #f8fafc; padding: 14px; border-radius: 6px; overflow-x: auto; }',
      'blockquote { border-left: 3px solid #cbd5e1; margin: 1em 0; padding-left: 12px; color: #64748b; font-style: italic; }',
      '.md-callout { padding: 12px 16px; border-radius: 6px; margin: 1em 0; border-left: 4px solid #3b82f6; background: #eff6ff; }',
      '.md-callout-tip { border-left-color: #10b981; background: #ecfdf5; }',
      '.md-callout-important { border-left-color: #8b5cf6; background: #f5f3ff; }',
      '.md-callout-warning { border-left-color: #f59e0b; background: #fffbeb; }',
      '.md-callout-header { font-weight: bold; margin-bottom: 6px; display: flex; align-items: center; gap: 6px; }',
      'ul, ol { padding-left: 24px; }',
      'li { margin: 4px 0; }',
      '.is-completed { text-decoration: line-through; color: #94a3b8; }',
      '.md-link-favicon { width: 14px; height: 14px; vertical-align: -2px; margin-right: 4px; border-radius: 2px; }',
      'mark.md-mark { padding: 1px 4px; border-radius: 3px; color: inherit; }',
      'mark, mark.md-mark-yellow { background: rgba(253, 224, 71, 0.45); }',
      'mark.md-mark-green { background: rgba(74, 222, 128, 0.40); }',
      'mark.md-mark-blue { background: rgba(96, 165, 250, 0.40); }',
      'mark.md-mark-purple { background: rgba(192, 132, 252, 0.40); }',
      'mark.md-mark-pink { background: rgba(244, 114, 182, 0.40); }',
      'mark.md-mark-orange { background: rgba(251, 146, 60, 0.42); }',
      '.md-color { font-style: inherit; font-weight: inherit; }',
      '.md-color-red { color: #dc2626; }',
      '.md-color-green { color: #16a34a; }',
      '.md-color-blue { color: #2563eb; }',
      '.md-color-purple { color: #9333ea; }',
      '.md-color-pink { color: #db2777; }',
      '.md-color-orange { color: #ea580c; }',
      '.md-color-yellow { color: #ca8a04; }',
      '.md-color-cyan { color: #0891b2; }',
      '.md-color-gray, .md-color-muted { color: #64748b; }',
      'table.md-table { width: 100%; border-collapse: collapse; margin: 1em 0; }',
      'table.md-table th, table.md-table td { border: 1px solid #cbd5e1; padding: 8px 12px; text-align: left; }',
      'table.md-table th { background: #f8fafc; font-weight: bold; }',
    ].join('\n');

    // The renderer's own markup: buttons never nest and attribute values are escaped.
    const DELETE_ROW_BUTTON_RE = /<button\b[^>]*\bclass="[^"]*md-table-del-row-btn[^"]*"[^>]*>[\s\S]*?<\/button>/g;

    function renderFormattedHtmlForClipboard(title, markdown) {
      const heading = typeof title === 'string' ? title : '';
      const body = QorMarkdown.render(typeof markdown === 'string' ? markdown : '').replace(DELETE_ROW_BUTTON_RE, '');
      const escaped = QorMarkdown.escapeHtml(heading);
      return '<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n'
        + '<title>' + (heading ? escaped : 'Pendyx') + '</title>\n'
        + '<style>\n' + CLIPBOARD_STYLE + '\n</style>\n</head>\n<body>\n'
        + (heading ? '<h1>' + escaped + '</h1>\n' : '')
        + body
        + '</body>\n</html>\n';
    }

    const FRONT_MATTER_RE = /^---\n(?:([\s\S]*?)\n)?---(?:\n|$)/;
    const FRONT_MATTER_KEY_RE = /^[A-Za-z_][A-Za-z0-9_-]*:(?:\s.*)?$/;
    const FIRST_HEADING_RE = /^\s*#[^\S\n]+(\S[^\n]*)(?:\n|$)/;
    const NOTE_FILE_EXTENSION_RE = /\.(?:md|markdown|txt)$/i;

    // A block counts as front matter only when it reads like "key: value"
    // lines (with indented or "- item" lines under a key); a file that merely
    // starts with a "---" rule keeps its text.
    function looksLikeFrontMatter(lines) {
      const filled = lines.filter((line) => line.trim() !== '');
      if (filled.length === 0 || !FRONT_MATTER_KEY_RE.test(filled[0])) return false;
      return filled.every((line) => FRONT_MATTER_KEY_RE.test(line) || /^[\s-]/.test(line));
    }

    function unquote(value) {
      return value.trim().replace(/^["']/, '').replace(/["']$/, '').trim();
    }

    function cleanFrontMatterTag(value) {
      return unquote(value).replace(/^#/, '').toLowerCase();
    }

    function frontMatterTitle(lines) {
      const line = lines.find((l) => l.startsWith('title:'));
      return line ? unquote(line.slice('title:'.length)) : '';
    }

    function frontMatterTags(lines) {
      const bracketLine = lines.find((l) => /^tags:\s*\[.*\]\s*$/.test(l));
      let values = [];
      if (bracketLine) {
        values = bracketLine.slice(bracketLine.indexOf('[') + 1, bracketLine.lastIndexOf(']')).split(',');
      } else {
        const start = lines.findIndex((l) => /^tags:\s*$/.test(l));
        for (let i = start + 1; start >= 0 && i < lines.length; i++) {
          const item = /^\s*-\s*(.*)$/.exec(lines[i]);
          if (!item) break;
          values.push(item[1]);
        }
      }
      return values.map(cleanFrontMatterTag).filter(Boolean);
    }

    function parseImportedNote(fileName, fileText) {
      // Imported files may use CR LF; the note keeps LF only.
      let body = (typeof fileText === 'string' ? fileText : '').replace(/\r\n?/g, '\n');
      let title = '';
      let tags = [];

      const block = FRONT_MATTER_RE.exec(body);
      const blockLines = block && block[1] !== undefined ? block[1].split('\n') : [];
      if (block && looksLikeFrontMatter(blockLines)) {
        body = body.slice(block[0].length);
        title = frontMatterTitle(blockLines);
        tags = frontMatterTags(blockLines);
      }

      if (!title) {
        const heading = FIRST_HEADING_RE.exec(body);
        if (heading) {
          title = heading[1].trim();
          body = body.slice(heading[0].length);
        }
      }

      if (!title) {
        const name = typeof fileName === 'string' ? fileName : '';
        // A file name may hold line breaks and other controls; a title is one line.
        title = name.replace(NOTE_FILE_EXTENSION_RE, '').replace(/[\u0000-\u001f\u007f]+/g, ' ').trim() || 'Untitled Note';
      }

      const unique = Array.from(new Set(tags.concat(QorMarkdown.extractTags(body))));
      return { title, content: body.trim(), tags: unique };
    }

    Object.assign(QorMarkdown, {
      compareTitles,
      getStats,
      renderFormattedHtmlForClipboard,
      parseImportedNote,
    });
  }

  window.QorMarkdown = QorMarkdown;
})();
