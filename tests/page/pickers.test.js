'use strict';
// The four task pickers in jsdom: placement, the listener lifecycle, and what
// each hands back to its caller.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { installClock } = require('../helpers/fake-clock');

const SCRIPTS = ['shared/markdown.js', 'shared/picker-popover.js', 'shared/calendar-picker.js',
  'shared/link-picker.js', 'shared/priority-picker.js', 'shared/list-picker.js'];

function page(nowText = '2026-06-10T10:00:00') {
  const env = createPage(SCRIPTS);
  const clock = installClock(env.window, new Date(nowText).getTime());
  const { document } = env;
  const card = document.body.appendChild(document.createElement('div'));
  card.className = 'task-card';
  const anchor = card.appendChild(document.createElement('button'));
  const other = document.body.appendChild(document.createElement('button'));
  const click = (el) => el.dispatchEvent(new env.window.MouseEvent('click', { bubbles: true }));
  const key = (el, k) => el.dispatchEvent(new env.window.KeyboardEvent('keydown', { key: k, bubbles: true }));
  const $ = (sel) => document.querySelector(sel);
  return Object.assign(env, { clock, anchor, card, other, click, key, $ });
}

test('placement follows each horizontal rule and stays inside the window', () => {
  const { window, close } = createPage(['shared/picker-popover.js']);
  const place = window.QorPickerPopover.placePopover;
  const rect = (left, top, width = 40, height = 20) => ({ left, top, width, height, right: left + width, bottom: top + height });
  const view = { width: 800, height: 600 };
  const size = { width: 200, height: 150 };
  const rows = [
    // anchor, rule, expected, why
    [rect(100, 100), 'left', { top: 126, left: 100 }, 'below, left edges aligned'],
    [rect(100, 100), 'centre', { top: 126, left: 20 }, 'centred on the anchor'],
    [rect(100, 100), 'right', { top: 126, left: 8 }, 'right edges aligned, held 8 px in'],
    [rect(700, 100), 'left', { top: 126, left: 540 }, 'overflowing right: right edges aligned'],
    [rect(760, 100), 'centre', { top: 126, left: 590 }, 'pulled in 10 px from the right edge'],
    [rect(2, 100), 'centre', { top: 126, left: 8 }, 'never less than 8 px from the left'],
    [rect(100, 500), 'left', { top: 344, left: 100 }, 'near the bottom with room above: above the anchor'],
    [rect(100, 120, 40, 440), 'left', { top: 442, left: 100 }, 'no room above: 8 px above the bottom'],
    [rect(100, 100, 40, 20), 'left', { top: 8, left: 100 }, 'taller than the window: 8 px from the top'],
  ];
  for (const [anchor, rule, expected, why] of rows) {
    const s = why.startsWith('taller') ? { width: 200, height: 700 } : size;
    assert.deepEqual({ ...place(anchor, s, view, rule) }, expected, why);
  }
  close();
});

test('listeners arm 50 ms after opening; the anchor is not outside; Escape and outside clicks close', async () => {
  const p = page();
  const C = p.window.QorCalendarPicker;
  C.open({ anchorEl: p.anchor });
  assert.ok(C.isOpen());
  assert.equal(C.activeAnchor, p.anchor);
  assert.ok(p.anchor.classList.contains('active-picker-btn'));
  assert.ok(p.card.classList.contains('has-active-picker'));
  // The click that opened it is still travelling: not yet armed.
  p.click(p.other);
  assert.ok(C.isOpen(), 'an outside click before arming is ignored');
  await p.clock.tick(50);
  p.click(p.anchor);
  assert.ok(C.isOpen(), 'the anchor is not outside');
  p.click(p.$('#qor-mini-calendar-popover .cal-day'));
  assert.ok(C.isOpen(), 'a click inside keeps it open');
  p.click(p.other);
  assert.equal(C.isOpen(), false);
  assert.equal(p.$('#qor-mini-calendar-popover'), null);
  assert.equal(C.activeAnchor, null);
  assert.equal(p.anchor.classList.contains('active-picker-btn'), false);
  assert.equal(p.card.classList.contains('has-active-picker'), false);

  C.open({ anchorEl: p.anchor });
  await p.clock.tick(50);
  p.key(p.document.body, 'Escape');
  assert.equal(C.isOpen(), false);
  C.close(); // closing a closed picker does nothing
  p.close();
});

test('a picker closed before it armed never closes a later popover early', async () => {
  const p = page();
  const C = p.window.QorCalendarPicker;
  C.open({ anchorEl: p.anchor });
  await p.clock.tick(10);
  C.close();
  await p.clock.tick(10);
  C.open({ anchorEl: p.anchor });
  await p.clock.tick(35); // past the first opening's 50 ms, before the second's
  p.click(p.other);
  assert.ok(C.isOpen());
  await p.clock.tick(20);
  p.click(p.other);
  assert.equal(C.isOpen(), false);
  p.close();
});

test('opening any picker closes the other three', async () => {
  const p = page();
  const names = ['QorCalendarPicker', 'QorPriorityPicker', 'QorListPicker', 'QorLinkPicker'];
  for (const name of names) {
    p.window[name].open({ anchorEl: p.anchor });
    assert.deepEqual(names.filter((n) => p.window[n].isOpen()), [name]);
    assert.equal(p.document.querySelectorAll('body > [id^="qor-mini-"]').length, 1);
  }
  p.window.QorLinkPicker.close();
  assert.equal(p.anchor.classList.contains('active-picker-btn'), false);
  p.close();
});

// Each row: what the user does in a calendar opened with `open`, and the call it ends in.
const CALENDAR_ROWS = [
  ['a time alone saves today with the alarm on', {}, [['type', '07:15'], ['save']], ['select', '2026-06-10', '07:15', true]],
  ['unticking the alarm after typing keeps it off', {}, [['type', '07:15'], ['alarm', false], ['save']], ['select', '2026-06-10', '07:15', false]],
  ['typing again turns it back on', {}, [['type', '07:15'], ['alarm', false], ['type', '07:20'], ['save']], ['select', '2026-06-10', '07:20', true]],
  ['nothing set saves as a clear', {}, [['save']], ['clear']],
  ['No Due Date clears', { selectedDate: '2026-06-12' }, [['noDate']], ['clear']],
  ['a double click on a day saves it', {}, [['dbl', '2026-06-03']], ['select', '2026-06-03', null, false]],
  ['a chip, then a preset time', {}, [['chip', 'Tomorrow'], ['preset', '13:00'], ['save']], ['select', '2026-06-11', '13:00', true]],
  ['clearing the time keeps the alarm flag', { selectedDate: '2026-06-12', selectedTime: ' 08:00 ', hasAlarm: true },
    [['clearTime'], ['save']], ['select', '2026-06-12', null, true]],
  ['a time typed as digits', {}, [['type', '1430'], ['save']], ['select', '2026-06-10', '14:30', true]],
  ['a short time typed as digits', {}, [['type', '930'], ['save']], ['select', '2026-06-10', '09:30', true]],
  ['a time typed with pm', { selectedDate: '2026-06-12' }, [['type', '9:30 pm'], ['save']], ['select', '2026-06-12', '21:30', true]],
  ['a time emptied again saves none, and takes back the alarm it ticked', { selectedDate: '2026-06-12' },
    [['type', '14:30'], ['type', ''], ['save']], ['select', '2026-06-12', null, false]],
  ['a time typed and erased with no day chosen takes back today', {}, [['type', '1'], ['type', '1015'], ['type', ''], ['save']], ['clear']],
  ['Clear Time after typing takes back the alarm typing ticked', {}, [['type', '1015'], ['day', '2026-06-12'], ['clearTime'], ['save']],
    ['select', '2026-06-12', null, false]],
  ['a day and an alarm chosen after typing stay', {}, [['type', '1015'], ['day', '2026-06-12'], ['alarm', false], ['alarm', true],
    ['type', ''], ['save']], ['select', '2026-06-12', null, true]],
  ['an alarm already on stays on', { hasAlarm: true }, [['type', '1015'], ['type', ''], ['chip', 'Tomorrow'], ['save']],
    ['select', '2026-06-11', null, true]],
  ['Enter in the time field saves', { selectedDate: '2026-07-01' }, [['type', '22:00'], ['enter']], ['select', '2026-07-01', '22:00', true]],
  ['the month arrows move the grid', {}, [['next'], ['next'], ['day', '2026-08-31'], ['save']], ['select', '2026-08-31', null, false]],
  ['Cancel calls nothing back', {}, [['chip', 'Today'], ['cancel']], null],
];

test('calendar choices end in the caller\'s callbacks', () => {
  for (const [why, opts, steps, expected] of CALENDAR_ROWS) {
    const p = page();
    const calls = [];
    p.window.QorCalendarPicker.open(Object.assign({
      anchorEl: p.anchor,
      onSelect: (d, t, a) => calls.push(['select', d, t, a]),
      onClear: () => calls.push(['clear']),
    }, opts));
    for (const [kind, arg] of steps) {
      const q = (sel) => p.$('#qor-mini-calendar-popover ' + sel);
      if (kind === 'type') {
        q('.cal-time-input').value = arg;
        q('.cal-time-input').dispatchEvent(new p.window.Event('input', { bubbles: true }));
      } else if (kind === 'alarm') {
        q('.cal-alarm-checkbox').checked = arg;
        q('.cal-alarm-checkbox').dispatchEvent(new p.window.Event('change', { bubbles: true }));
      } else if (kind === 'save') p.click(q('.cal-btn-save'));
      else if (kind === 'cancel') p.click(q('.cal-btn-cancel'));
      else if (kind === 'noDate') p.click(q('.cal-clear-action-btn'));
      else if (kind === 'clearTime') p.click(q('.cal-time-clear-btn'));
      else if (kind === 'enter') p.key(q('.cal-time-input'), 'Enter');
      else if (kind === 'next') p.click(q('[title="Next Month"]'));
      else if (kind === 'day') p.click(q(`.cal-day[data-date="${arg}"]`));
      else if (kind === 'dbl') q(`.cal-day[data-date="${arg}"]`).dispatchEvent(new p.window.MouseEvent('dblclick', { bubbles: true }));
      else if (kind === 'preset') p.click(q(`.cal-time-chip[data-time="${arg}"]`));
      else if (kind === 'chip') p.click([...p.document.querySelectorAll('.cal-quick-chip')].find((c) => c.textContent.includes(arg)));
    }
    assert.deepEqual(calls, expected ? [expected] : [], why);
    assert.equal(p.window.QorCalendarPicker.isOpen(), false, why + ': closed');
    p.close();
  }
});

test('calendar marks the chosen day and chip, the empty state and the time controls', () => {
  const p = page();
  const C = p.window.QorCalendarPicker;
  C.open({ anchorEl: p.anchor, selectedDate: '2026-06-11' });
  const q = (sel) => p.document.querySelectorAll('#qor-mini-calendar-popover ' + sel);
  assert.deepEqual([...q('.cal-quick-chip.is-selected')].map((c) => [c.textContent, c.firstChild.classList.contains('ui-icon-sun')]), [['Tomorrow', true]]);
  assert.deepEqual([...q('.cal-day.is-selected')].map((c) => c.dataset.date), ['2026-06-11']);
  assert.equal(q('.cal-clear-action-btn.is-empty').length, 0);
  assert.equal(q('.cal-time-clear-btn').length, 0, 'no clear button without a time');
  assert.deepEqual([...q('.cal-weekdays span')].map((c) => c.textContent), ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su']);
  p.click(q('.cal-time-chip[data-time="09:00"]')[0]);
  assert.deepEqual([...q('.cal-time-chip.is-selected')].map((c) => c.textContent), ['9:00 AM']);
  assert.equal(q('.cal-time-clear-btn').length, 1);
  assert.equal(q('.cal-alarm-checkbox')[0].checked, true);
  // A time typed with no day chosen shows today chosen while the field keeps its focus; erased, no day again.
  C.open({ anchorEl: p.anchor });
  const field = q('.cal-time-input')[0];
  field.focus();
  const chosen = () => [[...q('.is-selected')].map((c) => c.dataset.date), q('.cal-clear-action-btn.is-empty').length,
    q('.cal-alarm-checkbox')[0].checked, p.document.activeElement === field];
  for (const [value, want] of [['1015', [['2026-06-10', '2026-06-10'], 0, true, true]], ['', [[], 1, false, true]]]) {
    field.value = value;
    field.dispatchEvent(new p.window.Event('input', { bubbles: true }));
    assert.deepEqual(chosen(), want, 'typed "' + value + '"');
  }

  // A selected date in another month opens on that month; a malformed one on today's.
  C.open({ anchorEl: p.anchor, selectedDate: '2027-02-03' });
  assert.match(q('.cal-month-title')[0].textContent, /2027/);
  assert.equal(q('.cal-days-grid button').length, 28);
  C.open({ anchorEl: p.anchor, selectedDate: 'soon' });
  assert.equal(q('.cal-day.is-today')[0].dataset.date, '2026-06-10');
  assert.equal(q('.cal-clear-action-btn.is-empty').length, 0, 'a date is set, even if unreadable');
  C.open({ anchorEl: p.anchor });
  assert.equal(q('.cal-clear-action-btn.is-empty').length, 1);
  p.close();
});

test('the time field speaks the presets\' clock, shows nothing when empty and refuses a text that names no time', () => {
  const p = page();
  const calls = [];
  p.window.QorCalendarPicker.open({ anchorEl: p.anchor, selectedDate: '2026-06-12', selectedTime: '7:05',
    onSelect: (d, t, a) => calls.push([d, t, a]) });
  const q = (sel) => p.$('#qor-mini-calendar-popover ' + sel);
  const field = q('.cal-time-input');
  assert.deepEqual([field.type, field.value], ['text', '7:05 AM']);
  assert.deepEqual([...p.document.querySelectorAll('.cal-time-chip')].map((c) => c.textContent), ['9:00 AM', '1:00 PM', '6:00 PM']);
  p.click(q('.cal-time-clear-btn'));
  assert.equal(q('.cal-time-input').value, '', 'an empty field holds no time');
  const typed = q('.cal-time-input');
  typed.value = '1430';
  typed.dispatchEvent(new p.window.Event('input', { bubbles: true }));
  typed.dispatchEvent(new p.window.Event('change', { bubbles: true }));
  assert.equal(typed.value, '2:30 PM', 'shown in the locale\'s clock once typed');
  typed.value = '25:99';
  typed.dispatchEvent(new p.window.Event('input', { bubbles: true }));
  p.click(q('.cal-btn-save'));
  assert.deepEqual([calls, p.window.QorCalendarPicker.isOpen(), typed.getAttribute('aria-invalid')], [[], true, 'true']);
  typed.value = '9:30 pm';
  typed.dispatchEvent(new p.window.Event('input', { bubbles: true }));
  p.click(q('.cal-btn-save'));
  assert.deepEqual(calls, [['2026-06-12', '21:30', true]]);
  p.close();
});

test('priority picker lists the choices in order, marks the current one and answers null for none', () => {
  const p = page();
  const P = p.window.QorPriorityPicker;
  for (const [initial, checked] of [['HIGH', 'high'], [null, ''], ['low', 'low']]) {
    let got;
    P.open({ anchorEl: p.anchor, initialPriority: initial, onSelect: (v) => { got = v; } });
    const items = [...p.document.querySelectorAll('.priority-opt-item')];
    assert.deepEqual(items.map((i) => i.dataset.prio), ['high', 'medium', 'low', '']);
    assert.deepEqual(items.filter((i) => i.querySelector('.priority-opt-check')).map((i) => i.dataset.prio), [checked]);
    assert.deepEqual([...p.document.querySelectorAll('.priority-opt-tag')].map((t) => t.className + ':' + t.textContent),
      ['priority-opt-tag is-high:HIGH', 'priority-opt-tag is-medium:MED', 'priority-opt-tag is-low:LOW']);
    p.click(items[3]);
    assert.equal(got, null);
    assert.equal(P.isOpen(), false);
  }
  P.open({ anchorEl: p.anchor, onSelect: () => assert.fail('the close button chooses nothing') });
  p.click(p.$('.priority-popover-close'));
  assert.equal(P.isOpen(), false);
  p.close();
});

test('list picker: names as text, only hex colours, the current list and "New List..." only with a handler', () => {
  const p = page();
  const L = p.window.QorListPicker;
  const lists = [
    { id: 'general', name: 'General', color: '#818cf8' },
    { id: 'l1', name: '<img src=x onerror="window.__hit=1">', color: 'red; background-image: url(x)' },
    { id: 'l2', name: 'Work', color: '#ABCD' },
    { id: '', name: 'Blank id' },
  ];
  let got = null;
  L.open({ anchorEl: p.anchor, lists, onSelect: (id) => { got = id; } });
  const items = [...p.document.querySelectorAll('.list-opt-item')];
  assert.deepEqual(items.map((i) => i.querySelector('.list-opt-name').textContent), lists.map((l) => l.name));
  assert.equal(p.document.querySelector('.list-opt-item img'), null);
  assert.deepEqual(items.map((i) => i.querySelector('.list-opt-dot').style.background),
    ['rgb(129, 140, 248)', 'rgb(99, 102, 241)', 'rgba(170, 187, 204, 0.867)', 'rgb(99, 102, 241)']);
  assert.deepEqual(items.filter((i) => i.querySelector('.list-opt-check')).map((i) => i.dataset.listId), ['general'],
    'no current list given: General');
  assert.equal(p.$('.list-opt-new-btn'), null);
  p.click(items[3]);
  assert.equal(got, 'general');

  let created = 0;
  L.open({ anchorEl: p.anchor, lists, currentListId: 'l2', onSelect: () => {}, onCreateNew: () => { created += 1; } });
  assert.equal(p.$('.list-opt-item[data-list-id="l2"] .list-opt-check').textContent, '✓');
  p.click(p.$('.list-opt-new-btn'));
  assert.equal(created, 1);
  assert.equal(L.isOpen(), false);
  p.close();
});

test('link commit: scheme added, host name as the default title, empty removes', () => {
  const { window, close } = createPage(['shared/picker-popover.js', 'shared/link-picker.js']);
  const norm = window.QorLinkPicker.normalizeLink;
  const rows = [
    ['example.com/x', '', { url: 'https://example.com/x', title: 'example.com' }],
    ['  https://WWW.Foo.com/a  ', ' ', { url: 'https://WWW.Foo.com/a', title: 'foo.com' }],
    ['HTTP://www.bar.org', 'Bar', { url: 'HTTP://www.bar.org', title: 'Bar' }],
    ['file:///home/a.txt', '', { url: 'file:///home/a.txt', title: 'file:///home/a.txt' }],
    ['chrome://settings', ' Settings ', { url: 'chrome://settings', title: 'Settings' }],
    ['javascript:alert(1)', '', { url: 'https://javascript:alert(1)', title: 'https://javascript:alert(1)' }],
    ['   ', 'x', null],
  ];
  for (const [url, title, expected] of rows) {
    const got = norm(url, title);
    assert.deepEqual(got && { ...got }, expected, url);
  }
  close();
});

test('link picker: header and Remove follow the initial link; Enter saves; clear buttons', async () => {
  const p = page();
  const K = p.window.QorLinkPicker;
  const calls = [];
  const opts = { anchorEl: p.anchor, onSave: (l) => calls.push(['save', l]), onRemove: () => calls.push(['remove']) };
  K.open(opts);
  assert.equal(p.$('.link-popover-title').textContent, 'Attach Link');
  assert.equal(p.$('.link-popover-remove-btn'), null);
  assert.ok(p.$('.link-input-clear-btn').classList.contains('hidden'));
  await p.clock.tick(50);
  assert.equal(p.document.activeElement, p.$('.link-url-input'));
  p.$('.link-url-input').value = 'www.example.org/page';
  p.$('.link-url-input').dispatchEvent(new p.window.Event('input'));
  assert.equal(p.$('.link-input-clear-btn').classList.contains('hidden'), false);
  p.key(p.$('.link-title-input'), 'Enter');
  assert.deepEqual(JSON.parse(JSON.stringify(calls.pop())), ['save', { url: 'https://www.example.org/page', title: 'example.org' }]);
  assert.equal(K.isOpen(), false);

  K.open(Object.assign({}, opts, { initialUrl: ' https://a.test ', initialTitle: '"><b>T</b>' }));
  assert.equal(p.$('.link-popover-title').textContent, 'Edit Link');
  assert.equal(p.$('.link-url-input').value, 'https://a.test');
  assert.equal(p.$('.link-title-input').value, '"><b>T</b>');
  assert.equal(p.$('#qor-mini-link-popover b'), null);
  p.click(p.$('.link-input-clear-btn'));
  assert.equal(p.$('.link-url-input').value, '');
  assert.equal(p.document.activeElement, p.$('.link-url-input'));
  p.click(p.$('.link-popover-save-btn'));
  assert.deepEqual(calls.pop(), ['remove'], 'an emptied URL removes the link');

  K.open(Object.assign({}, opts, { initialUrl: 'https://a.test' }));
  p.key(p.$('.link-url-input'), 'Escape');
  assert.equal(K.isOpen(), false);
  K.open(Object.assign({}, opts, { initialUrl: 'https://a.test' }));
  p.click(p.$('.link-popover-remove-btn'));
  assert.deepEqual(calls, [['remove']]);
  p.close();
});
