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

  {
    const DAY_MS = 86400000;

    // A word counts only at the start of the text or after whitespace; the
    // whitespace is part of the match so it goes with the word.
    const PRIORITY_RE = /(^|\s)!(high|urgent|med|medium|low|p1|p2|p3)\b/gi;
    const FIRST_PRIORITY_RE = new RegExp(PRIORITY_RE.source, 'i');
    const DUE_WORD_RE = /(^|\s)@(today|tomorrow)\b/gi;
    const FIRST_DUE_WORD_RE = new RegExp(DUE_WORD_RE.source, 'i');
    const LIST_TAG_RE = /(^|\s)#([A-Za-z0-9_-]+)\b/;
    // A "#" that starts an address fragment ("#x://…") is not a tag.
    const TAG_RE = /(^|\s)#([A-Za-z0-9_-]+)(?!\S*:\/\/)/g;
    const CHECKLIST_RE = /^\s*[-*+]\s+\[([ xX])\]\s+(.*)$/s;

    const PRIORITY_OF_WORD = {
      high: 'high', urgent: 'high', p1: 'high',
      med: 'medium', medium: 'medium', p2: 'medium',
      low: 'low', p3: 'low',
    };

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
      const tags = [];
      for (const m of text.matchAll(TAG_RE)) {
        const tag = m[2].toLowerCase();
        if (!/^\d+$/.test(tag) && !tags.includes(tag)) tags.push(tag);
      }
      return tags;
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

    function formatTime(hour, minute) {
      return new Date(2000, 0, 1, hour, minute).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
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
      extractPriority,
      extractDueDate,
      extractTaskList,
      extractTags,
      renderTags,
      extractChecklists,
      parseDueDate,
    });
  }

  // ---- Note utilities ----

  {
    const WORDS_PER_MINUTE = 200;
    const NO_BREAK_SPACE = 160;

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
        title = name.replace(NOTE_FILE_EXTENSION_RE, '').trim() || 'Untitled Note';
      }

      const unique = [];
      for (const tag of tags.concat(QorMarkdown.extractTags(body))) {
        if (!unique.includes(tag)) unique.push(tag);
      }
      return { title, content: body.trim(), tags: unique };
    }

    Object.assign(QorMarkdown, {
      getStats,
      renderFormattedHtmlForClipboard,
      parseImportedNote,
    });
  }

  window.QorMarkdown = QorMarkdown;
})();
