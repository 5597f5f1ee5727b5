// QorCalendarPicker: the due date picker (a date, an optional time and the
// alarm flag). Every date is a local calendar day: the presets and the grid
// use QorMarkdown's calendar arithmetic, never multiples of 24 hours.
(function () {
  'use strict';

  const base = window.QorPickerPopover;
  if (!base) return;
  const { h } = base;

  const WEEKDAYS = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
  const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;
  const TIME_PRESETS = ['09:00', '13:00', '18:00'];

  function md() {
    return window.QorMarkdown;
  }

  // The field and the presets speak the same clock.
  const shownTime = (time) => md().shownTime(time);

  function todayMidnight() {
    return md().startOfDay(new Date());
  }

  // The quick chips' dates, from today's local midnight, and their icons
  // (drawn by the style sheet, so no emoji font is needed).
  function presetDates(today) {
    const M = md();
    return [
      { icon: 'ui-icon-bolt', label: 'Today', date: M.localDateKey(today) },
      { icon: 'ui-icon-sun', label: 'Tomorrow', date: M.localDateKey(M.addDays(today, 1)) },
      { icon: 'ui-icon-calendar', label: 'Next Week', date: M.localDateKey(M.addDays(today, 7)) },
      { icon: 'ui-icon-calendar-next', label: 'Next Month', date: M.localDateKey(M.addMonthsClamped(today, 1)) },
    ];
  }

  function init(o) {
    const today = todayMidnight();
    const m = typeof o.selectedDate === 'string' ? DATE_RE.exec(o.selectedDate) : null;
    const view = m ? md().localDay(Number(m[1]), Number(m[2]) - 1, 1) : md().localDay(today.getFullYear(), today.getMonth(), 1);
    return {
      date: o.selectedDate || null,
      time: (typeof o.selectedTime === 'string' && md().readTimeText(o.selectedTime)) || '',
      alarm: !!o.hasAlarm,
      viewYear: view.getFullYear(),
      viewMonth: view.getMonth(),
      today,
    };
  }

  function save(st, o) {
    // What the field shows is what is saved: a text that names no time is
    // not dropped in silence.
    if (st.timeText !== undefined && st.timeText.trim() && !md().readTimeText(st.timeText)) {
      const input = document.querySelector('#qor-mini-calendar-popover .cal-time-input');
      if (input) {
        input.setAttribute('aria-invalid', 'true');
        input.focus();
      }
      return;
    }
    if (st.time && !st.date) st.date = md().localDateKey(st.today);
    const { date, time, alarm } = st;
    picker.close();
    if (date) {
      if (typeof o.onSelect === 'function') o.onSelect(date, time || null, alarm);
    } else if (typeof o.onClear === 'function') o.onClear();
  }

  function clearDue(o) {
    picker.close();
    if (typeof o.onClear === 'function') o.onClear();
  }

  function setTime(st, time) {
    st.time = time;
    if (!time) return;
    st.alarm = true;
    if (!st.date) st.date = md().localDateKey(st.today);
  }

  // A time typed into the field sets the day and the alarm when they were
  // not set; erasing it takes back what typing set (`st.typedSet`), unless
  // the user chose them meanwhile.
  function typeTime(st, time) {
    if (time && !st.time) st.typedSet = { date: !st.date, alarm: !st.alarm };
    if (time) {
      setTime(st, time);
      return;
    }
    st.time = '';
    const set = st.typedSet;
    st.typedSet = null;
    if (set && set.date) st.date = null;
    if (set && set.alarm) st.alarm = false;
  }

  function chooseDay(st, date) {
    st.date = date;
    if (st.typedSet) st.typedSet.date = false;
  }

  // The chosen day as the grid, the chips and No Due Date show it, without
  // drawing the popover again (the field keeps its focus and its text).
  function showChosenDay(st, popover) {
    if (!popover) return;
    popover.querySelectorAll('.cal-day[data-date], .cal-quick-chip[data-date]')
      .forEach((el) => el.classList.toggle('is-selected', el.dataset.date === st.date));
    const none = popover.querySelector('.cal-clear-action-btn');
    if (none) none.classList.toggle('is-empty', !st.date);
  }

  function icon(cls, shape) {
    return h('span', { class: cls + ' ui-icon ' + shape, 'aria-hidden': 'true' });
  }

  function button(cls, attrs, ...children) {
    return h('button', Object.assign({ type: 'button', class: cls }, attrs), ...children);
  }

  function quickPanel(st, o, p) {
    const chips = presetDates(st.today).map((c) => {
      const chip = button('cal-quick-chip' + (c.date === st.date ? ' is-selected' : ''), { 'data-date': c.date },
        icon('cal-chip-icon', c.icon), h('span', { class: 'cal-chip-label' }, c.label));
      chip.addEventListener('click', () => { chooseDay(st, c.date); p.redraw(); });
      return chip;
    });
    const clear = button('cal-clear-action-btn' + (st.date ? '' : ' is-empty'), null, 'No Due Date');
    clear.addEventListener('click', () => clearDue(o));
    return h('div', { class: 'cal-quick-panel' }, h('div', { class: 'cal-quick-grid' }, chips), clear);
  }

  function monthHeader(st, p) {
    const title = new Date(st.viewYear, st.viewMonth, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
    const move = (n) => {
      const d = md().localDay(st.viewYear, st.viewMonth + n, 1);
      st.viewYear = d.getFullYear();
      st.viewMonth = d.getMonth();
      p.redraw();
    };
    const prev = button('cal-nav-btn cal-prev-btn', { title: 'Previous Month' }, '‹');
    const next = button('cal-nav-btn cal-next-btn', { title: 'Next Month' }, '›');
    prev.addEventListener('click', () => move(-1));
    next.addEventListener('click', () => move(1));
    return h('div', { class: 'cal-header' }, prev, h('span', { class: 'cal-month-title' }, title), next);
  }

  function dayGrid(st, o, p) {
    const M = md();
    const first = M.localDay(st.viewYear, st.viewMonth, 1);
    const days = M.localDay(st.viewYear, st.viewMonth + 1, 0).getDate();
    const todayKey = M.localDateKey(st.today);
    const grid = h('div', { class: 'cal-days-grid' });
    for (let i = 0; i < (first.getDay() + 6) % 7; i++) grid.appendChild(h('span', { class: 'cal-day empty' }));
    for (let d = 1; d <= days; d++) {
      const key = M.localDateKey(M.localDay(st.viewYear, st.viewMonth, d));
      let cls = 'cal-day';
      if (key === todayKey) cls += ' is-today';
      if (key === st.date) cls += ' is-selected';
      if (key < todayKey) cls += ' is-past';
      const cell = button(cls, { 'data-date': key }, String(d));
      cell.addEventListener('click', () => { chooseDay(st, key); p.redraw(); });
      cell.addEventListener('dblclick', () => { chooseDay(st, key); save(st, o); });
      grid.appendChild(cell);
    }
    return h('div', { class: 'cal-grid' },
      h('div', { class: 'cal-weekdays' }, WEEKDAYS.map((w) => h('span', { class: 'cal-weekday' }, w))), grid);
  }

  function timePanel(st, o, p) {
    // A text field read by the page: the engine's own time field keeps
    // typed digits in the hours and shows a time while it holds none.
    const input = h('input', {
      type: 'text', class: 'cal-time-input', 'aria-label': 'Due Time', inputmode: 'numeric',
      autocomplete: 'off', spellcheck: 'false', placeholder: 'e.g. ' + shownTime('14:30'),
    });
    input.value = st.timeText !== undefined ? st.timeText : shownTime(st.time);
    const check = h('input', { type: 'checkbox', class: 'cal-alarm-checkbox' });
    check.checked = st.alarm;
    input.addEventListener('input', () => {
      st.timeText = input.value;
      input.removeAttribute('aria-invalid');
      const time = md().readTimeText(input.value);
      if (!time && input.value.trim()) return;
      typeTime(st, time || '');
      check.checked = st.alarm;
      showChosenDay(st, input.closest('#qor-mini-calendar-popover'));
    });
    input.addEventListener('change', () => {
      if (!st.time || !md().readTimeText(input.value)) return;
      st.timeText = undefined;
      input.value = shownTime(st.time);
    });
    input.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      save(st, o);
    });
    check.addEventListener('change', () => {
      st.alarm = check.checked;
      if (st.typedSet) st.typedSet.alarm = false;
    });
    let clear = null;
    if (st.time) {
      clear = button('cal-time-clear-btn', { title: 'Clear Time' }, '✕');
      clear.addEventListener('click', () => { typeTime(st, ''); st.timeText = undefined; p.redraw(); });
    }
    const presets = TIME_PRESETS.map((time) => {
      const chip = button('cal-time-chip' + (time === st.time ? ' is-selected' : ''), { 'data-time': time }, shownTime(time));
      chip.addEventListener('click', () => { setTime(st, time); st.timeText = undefined; st.typedSet = null; p.redraw(); });
      return chip;
    });
    const alarmRow = h('label', { class: 'cal-alarm-toggle-row', title: 'Trigger desktop notification when due time arrives' },
      check, h('span', { class: 'cal-alarm-label' }, 'Remind with Alarm Notification'), icon('cal-alarm-indicator', 'ui-icon-bell'));
    return h('div', { class: 'cal-time-panel' },
      h('div', { class: 'cal-time-label' }, 'Due Time (Optional)'),
      h('div', { class: 'cal-time-input-wrap' }, input, clear),
      h('div', { class: 'cal-time-presets' }, presets),
      alarmRow);
  }

  function footer(st, o) {
    const cancel = button('cal-btn-cancel', null, 'Cancel');
    const ok = button('cal-btn-save', null, 'Save Due Date');
    cancel.addEventListener('click', () => picker.close());
    ok.addEventListener('click', () => save(st, o));
    return h('div', { class: 'cal-footer' }, cancel, ok);
  }

  function build(popover, o, st, p) {
    popover.append(quickPanel(st, o, p), monthHeader(st, p), dayGrid(st, o, p), timePanel(st, o, p), footer(st, o));
  }

  const picker = base.createPicker('QorCalendarPicker', {
    init,
    build,
  });
  Object.assign(picker, { presetDates });
})();
