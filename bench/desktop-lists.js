'use strict';
// The real program (WebKitGTK, under Xvfb): its start against WebKitGTK's
// own MiniBrowser on a trivial page in the same run, and list actions on a
// large store driven by real clicks and keys.
//
// start: each round starts MiniBrowser and then the program (small store,
// second start; then 3,000 notes), alternating, without automation. Both
// are timed from exec by screenshots of the window: mapped, the first
// frame whose lower half is not one flat colour (painted), how long the
// mapped window stayed one flat colour (white, black or any other), and
// the CPU time the process tree had used when it painted; then the font look-ups of one more start of each
// build (fontconfig's own debug output).
// tasks: 10,000 tasks in 10 lists; the view switch, status tabs, a sort, a
// filter, a list choice in the drawer, quick-add, a tick and Sync from Note,
// each by xdotool, and the switch back after a task was added in the notes view.
// Every one of them should paint within 200 ms.
// notes: 3,000 notes in 40 folders; a sort, the "All" chip, sidebar
// close/reopen, the view switch back, clearing a search, the rail's Folders
// (the folder view), folding and unfolding a folder, the rail's Notes,
// Ctrl+N, five letters typed in Raw with their auto-save, Ctrl+\ closing
// and opening the sidebar.
// Each action is timed in the page from its mousedown (or keydown) to the
// frame after the list's last change (the painted redraw), with the longest
// gap between frames in that span.
// OTHER=path/to/another/pendyx times that build too, in the same rounds
// (before and after a change, on a loaded machine).
// memory: the PSS of the process tree, idle after the start, against
// MiniBrowser on the trivial page (a first-start store and 3,000 notes).
// search: 10,000 notes of about 3,000 characters (SEARCH_NOTES); real keys
// typed one at a time into the search box, each timed from its keydown to
// the frame after its redraw, less the 150 ms pause; the longest frame gap
// from the keydown on. With OTHER, each round runs both builds on the same
// store.
// Run: node bench/desktop-lists.js  (PARTS=start,memory,tasks,notes,search RUNS=3 TASKS=10000 NOTES=3000 SEARCH_NOTES=10000 OTHER= SWITCH_ONLY=)
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { spawn, spawnSync, execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..');
if (!process.env.PENDYX_TEST_DISPLAY_READY) {
  const r = spawnSync(path.join(ROOT, 'scripts/with-display.sh'), [process.execPath, __filename], { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}

const { BINARY, makeDirs, startApp, waitUntil, sleep, clickOn, pointAt } = require('../tests/helpers/desktop');

const PARTS = (process.env.PARTS || 'start,memory,tasks,notes').split(',');
const RUNS = Number(process.env.RUNS) || 3;
const TASKS = Number(process.env.TASKS) || 10000;
const NOTES = Number(process.env.NOTES) || 3000;
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const OTHER = process.env.OTHER || '';

const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => (x === null || x === undefined ? '   -  ' : String(Math.round(x)).padStart(5) + ' ms');
const load = () => os.loadavg()[0].toFixed(1);

// ---- start ----

function appEnv(dirs) {
  return {
    ...process.env, HOME: dirs.home, XDG_DATA_HOME: dirs.xdgDataHome, XDG_CONFIG_HOME: dirs.xdgConfigHome,
    XDG_CACHE_HOME: dirs.xdgCacheHome, XDG_RUNTIME_DIR: dirs.runtime, LOCALAPPDATA: dirs.localAppData, NO_AT_BRIDGE: '1',
  };
}

function sh(cmd, args) {
  try { return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }); } catch { return ''; }
}

function mappedWindow(pid) {
  for (const id of sh('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid)]).split('\n').filter(Boolean)) {
    const info = sh('xwininfo', ['-id', id]);
    const w = Number((info.match(/Width:\s+(\d+)/) || [])[1]);
    const h = Number((info.match(/Height:\s+(\d+)/) || [])[1]);
    if (/IsViewable/.test(info) && w > 200 && h > 200) return { id, w, h };
  }
  return null;
}

// The lower half of the window, shrunk: its mean and spread of grey.
function lowerHalf(win) {
  const out = sh('import', ['-silent', '-window', win.id, '-crop', `${win.w}x${Math.floor(win.h / 2)}+0+${Math.floor(win.h / 2)}`,
    '-resize', '25%', '-colorspace', 'gray', '-format', '%[fx:mean] %[fx:standard_deviation]', 'info:']);
  const [mean, sd] = out.trim().split(/\s+/).map(Number);
  return Number.isFinite(mean) ? { mean, sd } : null;
}

// CPU time (user and system, ms) the process and its descendants have
// used so far: on a loaded machine it moves far less than the wall time.
function treeCpuMs(pid) {
  let ms = 0;
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ms += (Number(f[11]) + Number(f[12])) * 10;
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      for (const kid of fs.readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').split(' ').filter(Boolean)) ms += treeCpuMs(kid);
    }
  } catch { /* gone meanwhile */ }
  return ms;
}

async function timeStart(cmd, args, env, onOutput = null) {
  const t0 = Date.now();
  const child = spawn(cmd, args, { env, stdio: onOutput ? ['ignore', 'pipe', 'pipe'] : 'ignore' });
  if (onOutput) { child.stdout.on('data', onOutput); child.stderr.on('data', onOutput); }
  let mapped = null; let painted = null; let win = null; let cpu = null; let flatSeen = false;
  try {
    const end = t0 + 30000;
    while (Date.now() < end && painted === null) {
      // Every round looks the window up, mapped or not: a program that maps
      // once it has painted is then seen painted in as many steps as one
      // that maps first, and neither is timed a step later than the other.
      const seen = mappedWindow(child.pid);
      if (seen && !win) mapped = Date.now() - t0;
      win = seen || win;
      if (!seen) { await sleep(10); continue; }
      const at = Date.now() - t0;
      const shot = lowerHalf(win);
      if (!shot) continue;
      if (shot.sd > 0.02) { painted = at; cpu = treeCpuMs(child.pid); break; }
      flatSeen = true;
    }
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => { child.on('exit', r); setTimeout(r, 5000); });
  }
  // Seen flat after it mapped: that long the window showed one colour.
  const flat = !flatSeen ? 0 : (painted === null ? Date.now() - t0 : painted) - mapped;
  return { mapped, painted, flat, cpu };
}

// The font look-ups of the program's processes up to its painted start:
// fontconfig's debug output prints each match's pattern; the engine's
// look-ups of a family carry the whole pattern, its alias checks two
// elements only.
async function fontLookups(cmd, env) {
  let text = '';
  await timeStart(cmd, [], { ...env, FC_DEBUG: '1' }, (chunk) => { text += chunk; });
  let lookups = 0;
  let checks = 0;
  for (const [, elts] of text.matchAll(/^Match Pattern has (\d+) elts/gm)) {
    if (Number(elts) > 2) lookups++;
    else checks++;
  }
  return `${lookups} matches of a family, ${checks} alias checks`;
}

async function seedNotes(app, count) {
  await app.evalAsync(`const S = window.QorStorage; const now = Date.now();
    const folders = []; for (let f = 0; f < 40; f++) folders.push({ id: 'f' + f, name: 'Folder ' + f, parentId: null, createdAt: now });
    const notes = [];
    for (let i = 0; i < args[0]; i++) notes.push({ id: 'lib_' + i, title: 'Library note ' + i + (i % 7 ? '' : ' #tag' + (i % 5)),
      content: '# Note ' + i + '\\n\\n' + 'harbour lights and tide '.repeat(12) + (i % 7 ? '' : ' #tag' + (i % 5)),
      tags: i % 7 ? [] : ['tag' + (i % 5)], folder: 'Folder ' + (i % 40), folderId: 'f' + (i % 40), isLocked: false, lockMetadata: null,
      pinned: i % 97 === 0, createdAt: now - i * 1000, updatedAt: now - i * 1000, sourceUrl: null, sourceTitle: null });
    await S.runSerialized([S.STORAGE_KEYS.NOTES, S.STORAGE_KEYS.FOLDERS], () => S.storageSet({ [S.STORAGE_KEYS.NOTES]: notes, [S.STORAGE_KEYS.FOLDERS]: folders }));
    if (!(await S.whenPersisted())) throw new Error('not stored');`, count);
}

async function seedTasks(app, count) {
  await app.evalAsync(`const S = window.QorStorage; const now = Date.now();
    const lists = [{ id: 'general', name: 'General', color: '#6366f1', createdAt: now }];
    for (let l = 1; l < 10; l++) lists.push({ id: 'list-' + l, name: 'List ' + l, color: '#10b981', createdAt: now });
    const words = ['report', 'call', 'garden', 'école', 'budget', 'review', 'draft', 'travel', 'recipe', 'design'];
    const day = (n) => { const d = new Date(now + n * 86400000); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); };
    const prios = [null, 'high', 'medium', 'low'];
    const tasks = [];
    for (let i = 0; i < args[0]; i++) tasks.push({ id: 'task_' + i,
      text: words[i % 10] + ' ' + words[(i * 7) % 10] + ' ' + i + (i % 3 === 0 ? ' #work' : ''),
      completed: i % 5 === 0, createdAt: now - i * 60000, completedAt: null,
      dueDate: i % 4 === 0 ? null : day((i % 21) - 7), dueTime: i % 3 === 0 ? '09:30' : null, hasAlarm: false,
      priority: prios[i % 4], listId: lists[i % 10].id, sourceUrl: i % 8 === 0 ? 'https://example.com/' + i : null,
      sourceTitle: null, sourceNoteId: null, sourceNoteTitle: null });
    await S.storageSet({ [S.STORAGE_KEYS.TASKS]: tasks, [S.STORAGE_KEYS.TASK_LISTS]: lists, qornote_tasks_initialized: true });
    // The open note: 30 checklist lines that are no tasks yet, for Sync from Note.
    await S.saveNote({ title: 'Checklist', content: Array.from({ length: 30 }, (_, i) => '- [ ] Checklist line ' + i).join('\\n') });
    await S.saveSettings({ taskSortOrder: 'manual', taskFilterChoice: 'all', taskScope: 'all' });
    if (!(await S.whenPersisted())) throw new Error('not stored');`, count);
}

async function startPart() {
  if (!fs.existsSync(MINIBROWSER)) console.log(`MiniBrowser is not at ${MINIBROWSER}: the start is not compared.`);
  const page = path.join(os.tmpdir(), 'pendyx-bench-trivial.html');
  fs.writeFileSync(page, '<!doctype html><title>t</title><body style="font:16px sans-serif">' +
    Array.from({ length: 40 }, (_, i) => `<p>Line ${i} of a trivial page</p>`).join('') + '</body>');
  const small = makeDirs();
  const large = makeDirs();
  const mini = makeDirs();
  try {
    // First starts make the stores; the rounds time second starts.
    let app = await startApp({ dirs: small });
    await app.stop();
    app = await startApp({ dirs: large });
    await seedNotes(app, NOTES);
    await app.stop();
    const rows = { mini: [], small: [], large: [], otherSmall: [], otherLarge: [] };
    for (let i = 0; i < RUNS; i++) {
      if (fs.existsSync(MINIBROWSER)) rows.mini.push(await timeStart(MINIBROWSER, ['file://' + page], appEnv(mini)));
      rows.small.push(await timeStart(BINARY, [], appEnv(small)));
      if (OTHER) rows.otherSmall.push(await timeStart(OTHER, [], appEnv(small)));
      rows.large.push(await timeStart(BINARY, [], appEnv(large)));
      if (OTHER) rows.otherLarge.push(await timeStart(OTHER, [], appEnv(large)));
    }
    console.log(`Start, median of ${RUNS} (load ${load()}):       mapped    painted  flat     CPU of the tree at painted`);
    const base = rows.mini.length ? median(rows.mini.map((r) => r.painted)) : null;
    for (const [key, label] of [['mini', 'MiniBrowser, trivial page'], ['small', 'Pendyx, small store'], ['otherSmall', 'OTHER, small store'],
      ['large', `Pendyx, ${NOTES} notes`], ['otherLarge', `OTHER, ${NOTES} notes`]]) {
      if (!rows[key].length) continue;
      const p = median(rows[key].map((r) => r.painted));
      console.log(`  ${label.padEnd(28)} ${ms(median(rows[key].map((r) => r.mapped)))} ${ms(p)} ${ms(median(rows[key].map((r) => r.flat)))} ${ms(median(rows[key].map((r) => r.cpu)))}` +
        (base && key !== 'mini' ? `  ${(p / base).toFixed(2)}×` : '') + '   painted: ' + rows[key].map((r) => r.painted).join(', ') +
        `; mapped flat in ${rows[key].filter((r) => r.flat > 0).length} of ${rows[key].length}`);
    }
    for (const [label, cmd] of [['Pendyx', BINARY], ['OTHER', OTHER]].filter(([, c]) => c)) {
      console.log(`  font look-ups up to the painted start, small store, ${label}: ${await fontLookups(cmd, appEnv(small))}`);
    }
  } finally {
    small.remove(); large.remove(); mini.remove();
  }
}

// ---- idle memory ----

// PSS of a process and all its descendants (the web and network
// processes are the program's children), in MB, with the split by process
// name, and the private dirty memory of the tree: PSS counts a share of
// every library page other programs on the machine map too, so it moves by
// tens of MB as they come and go; private dirty memory is the program's own.
function treePss(rootPid) {
  const kids = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch { /* gone meanwhile */ }
  }
  let kb = 0;
  let dirty = 0;
  const split = {};
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const m = rollup.match(/^Pss:\s+(\d+)/m);
      const d = rollup.match(/^Private_Dirty:\s+(\d+)/m);
      if (d) dirty += Number(d[1]);
      const name = pid === rootPid ? 'ui' : fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (m) { kb += Number(m[1]); split[name] = (split[name] || 0) + Number(m[1]) / 1024; }
    } catch { /* gone meanwhile */ }
    stack.push(...(kids.get(pid) || []));
  }
  return { total: kb / 1024, dirty: dirty / 1024, split };
}

const IDLE_MS = Number(process.env.IDLE_MS) || 8000;

// Started without automation, left alone IDLE_MS after its window maps.
async function idlePss(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: 'ignore' });
  try {
    await waitUntil(() => mappedWindow(child.pid), { timeout: 30000, interval: 50, message: 'the window to map' });
    await sleep(IDLE_MS);
    return treePss(child.pid);
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => { child.on('exit', r); setTimeout(r, 5000); });
  }
}

async function memoryPart() {
  const page = path.join(os.tmpdir(), 'pendyx-bench-trivial.html');
  fs.writeFileSync(page, '<!doctype html><title>t</title><body style="font:16px sans-serif">' +
    Array.from({ length: 40 }, (_, i) => `<p>Line ${i} of a trivial page</p>`).join('') + '</body>');
  const large = makeDirs();
  const mini = makeDirs();
  try {
    const app = await startApp({ dirs: large });
    await seedNotes(app, NOTES);
    await app.stop();
    const rows = { mini: [], first: [], large: [], otherFirst: [], otherLarge: [] };
    const splits = { mini: [], first: [], large: [], otherFirst: [], otherLarge: [] };
    const dirty = { mini: [], first: [], large: [], otherFirst: [], otherLarge: [] };
    const add = (key, r) => { rows[key].push(r.total); dirty[key].push(r.dirty); splits[key].push(r.split); };
    for (let i = 0; i < RUNS; i++) {
      if (fs.existsSync(MINIBROWSER)) add('mini', await idlePss(MINIBROWSER, ['file://' + page], appEnv(mini)));
      // A first start, each round on a new store.
      for (const [key, bin] of [['first', BINARY], ['otherFirst', OTHER]]) {
        if (!bin) continue;
        const fresh = makeDirs();
        try { add(key, await idlePss(bin, [], appEnv(fresh))); } finally { fresh.remove(); }
      }
      add('large', await idlePss(BINARY, [], appEnv(large)));
      if (OTHER) add('otherLarge', await idlePss(OTHER, [], appEnv(large)));
    }
    console.log(`Idle memory, PSS of the process tree ${IDLE_MS} ms after mapping, median of ${RUNS} (load ${load()})`);
    const base = rows.mini.length ? median(rows.mini) : null;
    for (const [key, label] of [['mini', 'MiniBrowser, trivial page'], ['first', 'Pendyx, first start'], ['otherFirst', 'OTHER, first start'],
      ['large', `Pendyx, ${NOTES} notes`], ['otherLarge', `OTHER, ${NOTES} notes`]]) {
      if (!rows[key].length) continue;
      const mb = median(rows[key]);
      console.log(`  ${label.padEnd(28)} ${mb.toFixed(1).padStart(7)} MB` + (base && key !== 'mini' ? `  ${(mb / base).toFixed(2)}×` : '') +
        '   runs: ' + rows[key].map((x) => x.toFixed(0)).join(', '));
      const names = [...new Set(splits[key].flatMap((s) => Object.keys(s)))].sort();
      const own = median(dirty[key]);
      console.log(`    private dirty ${own.toFixed(1)} MB` + (dirty.mini.length && key !== 'mini' ? `  ${(own / median(dirty.mini)).toFixed(2)}×` : '') +
        '   runs: ' + dirty[key].map((x) => x.toFixed(0)).join(', '));
      console.log('    PSS by process: ' + names.map((n) => `${n} ${median(splits[key].map((s) => s[n] || 0)).toFixed(1)}`).join(', '));
    }
  } finally {
    large.remove(); mini.remove();
  }
}

// ---- list actions ----

// In the page: every frame's time, the list's changes and the last input.
const RECORDER = `const list = document.querySelector(arguments[0]);
  if (window.__lb) window.__lb.observer.disconnect();
  const lb = window.__lb = window.__lb || { frames: [] };
  lb.muts = []; lb.input = null;
  if (!lb.loop) { lb.loop = () => { lb.frames.push(performance.now()); if (lb.frames.length > 4000) lb.frames.splice(0, 2000); requestAnimationFrame(lb.loop); }; requestAnimationFrame(lb.loop);
    for (const type of ['mousedown', 'keydown']) document.addEventListener(type, () => { lb.input = performance.now(); }, true); }
  lb.observer = new MutationObserver(() => lb.muts.push(performance.now()));
  lb.observer.observe(list, { childList: true, subtree: true });
  return true;`;

const RESULT = `const lb = window.__lb;
  if (lb.input === null) return null;
  // An action that leaves the list as it was is timed to its next frames.
  const last = lb.muts.length ? lb.muts[lb.muts.length - 1] : performance.now() - lb.input > 1500 ? lb.input : null;
  if (last === null) return null;
  if (performance.now() - last < 400) return null;
  const after = lb.frames.filter((t) => t > last);
  if (after.length < 2) return null;
  const painted = after[1];
  const span = lb.frames.filter((t) => t >= lb.input && t <= painted);
  let gap = span.length ? span[0] - lb.input : painted - lb.input;
  for (let i = 1; i < span.length; i++) gap = Math.max(gap, span[i] - span[i - 1]);
  return { painted: painted - lb.input, gap, cards: document.querySelectorAll(arguments[0]).length };`;

async function timed(app, listSel, itemSel, act) {
  await app.eval(RECORDER, listSel);
  await act();
  return waitUntil(() => app.eval(RESULT, itemSel), { timeout: 30000, interval: 100, message: 'the redraw' });
}

function report(title, results) {
  console.log(title);
  for (const [name, runs] of Object.entries(results)) {
    console.log(`  ${name.padEnd(26)} painted ${ms(median(runs.map((r) => r.painted)))} (max ${ms(Math.max(...runs.map((r) => r.painted)))})` +
      `   longest frame gap ${ms(median(runs.map((r) => r.gap)))} (max ${ms(Math.max(...runs.map((r) => r.gap)))})   ${runs[0].cards} drawn`);
  }
}

// One round of the to-do actions on a program seeded with TASKS tasks.
async function tasksRound(app, i, add) {
  const list = '#tasks-list';
  const cards = '#tasks-list .task-card';
  add('view switch to To-Do', await timed(app, list, cards, () => clickOn(app, '#tab-btn-tasks')));
  if (SWITCH_ONLY) return;
  add('status tab Active', await timed(app, list, cards, () => clickOn(app, '.task-filter-btn[data-filter="active"]')));
  add('status tab All', await timed(app, list, cards, () => clickOn(app, '.task-filter-btn[data-filter="all"]')));
  await clickOn(app, '#btn-sort-tasks');
  add('sort by priority', await timed(app, list, cards, () => clickOn(app, '[data-task-sort="priority-desc"]')));
  await clickOn(app, '#btn-sort-tasks');
  add('sort manual', await timed(app, list, cards, () => clickOn(app, '[data-task-sort="manual"]')));
  await clickOn(app, '#btn-filter-tasks');
  add('filter Has Due Date', await timed(app, list, cards, () => clickOn(app, '[data-task-filter-choice="has-due"]')));
  await clickOn(app, '#btn-filter-tasks');
  add('filter All', await timed(app, list, cards, () => clickOn(app, '[data-task-filter-choice="all"]')));
  await clickOn(app, '#btn-toggle-tasks-sidebar');
  add('list choice (drawer)', await timed(app, list, cards, () => clickOn(app, '#tasks-custom-lists [data-list-id="list-3"] .tasks-list-name')));
  if (await app.eval('return !document.getElementById("tasks-sidebar").classList.contains("open")')) await clickOn(app, '#btn-toggle-tasks-sidebar');
  add('list choice All Tasks', await timed(app, list, cards, () => clickOn(app, '#tasks-sidebar [data-task-scope="all"]')));
  if (await app.eval('return document.getElementById("tasks-sidebar").classList.contains("open")')) await app.xdotool('key', 'Escape');
  await clickOn(app, '#task-input');
  await app.xdotool('type', '--delay', '20', 'Bench task ' + i);
  add('quick-add (Enter)', await timed(app, list, cards, () => app.xdotool('key', 'Return')));
  add('tick the first card', await timed(app, list, cards, () => clickOn(app, '#tasks-list .task-card .task-check-circle')));
  add('Sync from Note', await timed(app, list, cards, () => clickOn(app, '#btn-sync-note-tasks')));
  await clickOn(app, '#tab-btn-notes');
  await app.evalAsync(`await QorStorage.addTask('Added in the notes view ' + args[0]); return true;`, i);
  add('switch after a task added', await timed(app, list, cards, () => clickOn(app, '#tab-btn-tasks')));
  await clickOn(app, '#tab-btn-notes');
}

// Each round starts the program on the seeded store (the first switch to
// the to-do view after a start is the one users meet most); with OTHER, that
// build takes its round right after, on a copy of the same store.
// SWITCH_ONLY=1 times only that switch, for more rounds in the same time.
const SWITCH_ONLY = process.env.SWITCH_ONLY === '1';
async function tasksPart() {
  const seeded = makeDirs();
  const builds = [['Pendyx', BINARY]].concat(OTHER ? [['OTHER', OTHER]] : []);
  const results = Object.fromEntries(builds.map(([name]) => [name, {}]));
  try {
    const first = await startApp({ dirs: seeded });
    await seedTasks(first, TASKS);
    await first.stop();
    for (let i = 0; i < RUNS; i++) {
      for (const [name, binary] of builds) {
        const dirs = makeDirs();
        for (const d of ['home', 'localAppData']) if (fs.existsSync(seeded[d])) fs.cpSync(seeded[d], dirs[d], { recursive: true });
        const app = await startApp({ dirs, binary });
        try {
          await app.waitFor('return document.documentElement.hasAttribute("data-started") && !!window.QorStorage');
          await app.xdotool('windowsize', '%w', '1200', '800');
          await sleep(1500);
          await tasksRound(app, i, (key, r) => { (results[name][key] = results[name][key] || []).push(r); });
        } finally {
          await app.stop();
          dirs.remove();
        }
      }
    }
    for (const [name] of builds) report(`${name}: to-do view, ${TASKS} tasks in 10 lists, median of ${RUNS} (load ${load()})`, results[name]);
  } finally {
    seeded.remove();
  }
}

// One round of the notes actions on a program seeded with NOTES notes.
async function notesRound(app, add) {
  const list = '#notes-list';
  const items = '#notes-list .note-item-card';
  await clickOn(app, '#btn-sort-notes');
  add('sort title A→Z', await timed(app, list, items, () => clickOn(app, '[data-sort="title-asc"]')));
  await clickOn(app, '#btn-sort-notes');
  add('sort newest', await timed(app, list, items, () => clickOn(app, '[data-sort="date-desc"]')));
  await clickOn(app, '.tag-filter-chip[data-chip="tag"]');
  add('the "All" chip', await timed(app, list, items, () => clickOn(app, '.tag-filter-chip[data-chip="all"]')));
  await clickOn(app, '#btn-toggle-sidebar');
  add('sidebar reopen', await timed(app, list, items, () => clickOn(app, '#btn-toggle-sidebar')));
  await clickOn(app, '#tab-btn-tasks');
  add('view switch to Notes', await timed(app, list, items, () => clickOn(app, '#tab-btn-notes')));
  await clickOn(app, '#search-input');
  await app.xdotool('type', '--delay', '30', 'ha');
  await app.waitFor('return document.getElementById("search-input").value === "ha"');
  await sleep(600);
  add('clearing a search', await timed(app, list, items, () => app.xdotool('key', 'BackSpace', 'BackSpace')));
  add('rail Folders', await timed(app, list, items, () => clickOn(app, '#btn-rail-folders')));
  add('fold a folder', await timed(app, list, items, () => clickOn(app, '.folder-accordion-group[data-folder-id="f0"] > .folder-header-row .folder-title')));
  add('unfold it', await timed(app, list, items, () => clickOn(app, '.folder-accordion-group[data-folder-id="f0"] > .folder-header-row .folder-title')));
  add('rail Notes', await timed(app, list, items, () => clickOn(app, '#btn-rail-notes')));
  add('Ctrl+N', await timed(app, list, items, () => app.xdotool('key', 'ctrl+n')));
  await clickOn(app, '#btn-mode-edit');
  await clickOn(app, '#note-textarea');
  await app.xdotool('key', 'ctrl+End');
  // The whole page is watched: the auto-save changes the status, not the list.
  add('5 letters in Raw, auto-save', await timed(app, 'body', items, () => app.xdotool('type', '--delay', '40', 'tides')));
  add('Ctrl+\\ closing', await timed(app, list, items, () => app.xdotool('key', 'ctrl+backslash')));
  add('Ctrl+\\ opening', await timed(app, list, items, () => app.xdotool('key', 'ctrl+backslash')));
}

async function openSeeded(app) {
  await app.waitFor('return document.readyState === "complete" && document.querySelectorAll("#notes-list .note-item-card").length > 0');
  await app.xdotool('windowsize', '%w', '1200', '800');
  await sleep(1500);
}

// All rounds in one program; with OTHER, each round starts each build
// afresh on a copy of the same store, one after the other (so every round
// there is the first of its program).
async function notesPart() {
  const results = { Pendyx: {}, OTHER: {} };
  const adder = (name) => (key, r) => { (results[name][key] = results[name][key] || []).push(r); };
  const app = await startApp();
  try {
    await seedNotes(app, NOTES);
    if (!OTHER) {
      await app.eval('location.reload(); return true');
      await openSeeded(app);
      for (let i = 0; i < RUNS; i++) await notesRound(app, adder('Pendyx'));
    }
  } finally {
    await app.stop();
  }
  try {
    if (OTHER) {
      for (let i = 0; i < RUNS; i++) {
        for (const [name, binary] of [['Pendyx', BINARY], ['OTHER', OTHER]]) {
          const dirs = makeDirs();
          for (const d of ['home', 'localAppData']) if (fs.existsSync(app.dirs[d])) fs.cpSync(app.dirs[d], dirs[d], { recursive: true });
          const run = await startApp({ dirs, binary });
          try {
            await openSeeded(run);
            await notesRound(run, adder(name));
          } finally {
            await run.stop();
            dirs.remove();
          }
        }
      }
    }
    for (const name of OTHER ? ['Pendyx', 'OTHER'] : ['Pendyx']) {
      report(`${name}: notes list, ${NOTES} notes in 40 folders, median of ${RUNS} (load ${load()})`, results[name]);
    }
  } finally {
    app.dirs.remove();
  }
}

// ---- search ----

const SEARCH_NOTES = Number(process.env.SEARCH_NOTES) || 10000;
const SEARCH_PAUSE_MS = 150;

// Notes of random words (accented ones among them) and some tags, as in
// bench/notes-list.js.
async function seedSearchNotes(app, count) {
  await app.evalAsync(`const S = window.QorStorage; const now = Date.now();
    const words = ['alpha', 'report', 'meeting', 'garden', 'école', 'Zürich', 'budget', 'review', 'draft', 'idea',
      'travel', 'recipe', 'Ärger', 'backup', 'design', 'notes', 'plan', 'résumé', 'summer', 'project'];
    let seed = 7;
    const rand = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 8) % n; };
    const notes = [];
    for (let i = 0; i < args[0]; i++) {
      const parts = [];
      for (let size = 0; size < 3000;) { const w = words[rand(words.length)]; parts.push(rand(40) === 0 ? '#' + w.toLowerCase() : w); size += w.length + 1; }
      notes.push({ id: 'lib_' + i, title: words[rand(words.length)] + ' ' + words[rand(words.length)] + ' ' + i,
        content: '# Note ' + i + '\\n\\n' + parts.join(' '), tags: [words[rand(words.length)].toLowerCase()],
        folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: i % 50 === 0,
        createdAt: now - i * 3600000, updatedAt: now - i * 1800000, sourceUrl: null, sourceTitle: null });
    }
    await S.runSerialized([S.STORAGE_KEYS.NOTES], () => S.storageSet({ [S.STORAGE_KEYS.NOTES]: notes }));
    if (!(await S.whenPersisted())) throw new Error('not stored');`, count);
}

// The list's changes also count the windowed list's margins, which a
// redraw sets again even when it shows the same cards. For the split of
// each key: when the search pause ends (its timer's callback starts), and
// when each frame's rendering (style, layout, paint) has ended: a message
// posted from the frame's callback is taken after the frame is rendered.
const SEARCH_MARGINS = `const lb = window.__lb;
  lb.margins = new MutationObserver(() => lb.muts.push(performance.now()));
  lb.margins.observe(document.getElementById('notes-list'), { subtree: true, attributes: true, attributeFilter: ['style'] });
  lb.pauseEnd = null;
  if (!lb.rendered) {
    lb.rendered = [];
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => { lb.rendered.push([event.data, performance.now()]); if (lb.rendered.length > 4000) lb.rendered.splice(0, 2000); };
    const loop = () => { channel.port2.postMessage(performance.now()); requestAnimationFrame(loop); };
    requestAnimationFrame(loop);
    const setTimer = window.setTimeout;
    window.setTimeout = function (fn, delay, ...rest) {
      if (delay === ${SEARCH_PAUSE_MS} && typeof fn === 'function') {
        const inner = fn;
        fn = function () { lb.pauseEnd = performance.now(); return inner.apply(this, arguments); };
      }
      return setTimer.call(this, fn, delay, ...rest);
    };
  }
  return true;`;

// A key's time after its pause, split: the page's script (the pause's end
// to the list's last change), the wait for the next frame, that frame's
// rendering, and the rest of the frame up to the next one (which the
// painted figure counts, but the user does not wait for).
const SEARCH_SPLIT = `const lb = window.__lb;
  const last = lb.muts.length ? lb.muts[lb.muts.length - 1] : null;
  if (last === null || lb.pauseEnd === null) return null;
  const frame = lb.rendered.find(([start]) => start > last);
  const next = lb.frames.filter((t) => t > last)[1];
  if (!frame || next === undefined) return null;
  const [start, rendered] = frame;
  return { pause: lb.pauseEnd - lb.input, script: last - lb.pauseEnd, wait: start - last, render: rendered - start,
    rest: next - rendered, seen: rendered - lb.pauseEnd };`;

// Keys typed: a word and a second one letter by letter, a miss, then
// erased back to the first word.
const SEARCH_KEYS = [...'budget review', 'q', 'BackSpace', ...Array(7).fill('BackSpace')];
const keyName = (k) => (k === ' ' ? 'space' : k);

async function searchRound(binary, dirs, results) {
  const app = await startApp({ dirs, binary });
  try {
    await app.waitFor('return document.querySelectorAll("#notes-list .note-item-card").length > 0', { timeout: 60000 });
    await app.xdotool('windowsize', '%w', '1200', '800');
    await app.evalAsync('await window.QorNotesController.whenSearchReady()');
    await sleep(500);
    await clickOn(app, '#search-input');
    let query = '';
    for (const key of SEARCH_KEYS) {
      query = key === 'BackSpace' ? query.slice(0, -1) : query + key;
      const r = await timed(app, '#notes-list', '#notes-list .note-item-card', async () => {
        await app.eval(SEARCH_MARGINS);
        await app.xdotool('key', keyName(key));
      });
      const value = await app.eval('window.__lb.margins.disconnect(); return document.getElementById("search-input").value');
      if (value !== query) throw new Error(`the search box holds "${value}", not "${query}"`);
      const split = await app.eval(SEARCH_SPLIT);
      const name = JSON.stringify(query) + (key === 'BackSpace' ? ' (erased)' : '');
      (results[name] = results[name] || []).push({ ...r, painted: r.painted - SEARCH_PAUSE_MS, split });
    }
    // Back to the whole list for the next round.
    await app.xdotool('key', 'Escape');
  } finally {
    await app.stop();
  }
}

const SPLIT_PARTS = [
  ['pause', 'keydown to the end of the pause'],
  ['script', 'script after the pause'],
  ['wait', 'wait for the next frame'],
  ['render', "that frame's rendering"],
  ['work', 'work: script and rendering'],
  ['seen', 'the pause to the rendered frame'],
  ['rest', 'the rest up to the next frame'],
];

function reportSplit(splits) {
  if (!splits.length) return;
  for (const s of splits) s.work = s.script + s.render;
  const f = (x) => (Math.round(x * 10) / 10).toFixed(1).padStart(6);
  console.log(`  split of ${splits.length} keys (median / 90th / max, ms):`);
  for (const [field, label] of SPLIT_PARTS) {
    const xs = splits.map((s) => s[field]).sort((a, b) => a - b);
    console.log(`    ${label.padEnd(34)} ${f(median(xs))} ${f(xs[Math.floor(xs.length * 0.9)])} ${f(xs[xs.length - 1])}`);
  }
  const over = splits.filter((s) => s.work > 16).length;
  console.log(`    keys with more than 16 ms of work: ${over} of ${splits.length}`);
}

async function searchPart() {
  const dirs = makeDirs();
  try {
    const app = await startApp({ dirs });
    await seedSearchNotes(app, SEARCH_NOTES);
    await app.stop();
    const builds = [['Pendyx', BINARY, {}], ...(OTHER ? [['OTHER', OTHER, {}]] : [])];
    for (let i = 0; i < RUNS; i++) for (const [, binary, results] of builds) await searchRound(binary, dirs, results);
    for (const [label, , results] of builds) {
      const all = Object.values(results).flat();
      report(`Search, ${SEARCH_NOTES} notes, ${label}: each key from its keydown to the painted results, less the ${SEARCH_PAUSE_MS} ms pause, ` +
        `median of ${RUNS} (load ${load()})`, results);
      console.log(`  every key: median ${ms(median(all.map((r) => r.painted)))}, max ${ms(Math.max(...all.map((r) => r.painted)))};` +
        ` longest frame gap median ${ms(median(all.map((r) => r.gap)))}, max ${ms(Math.max(...all.map((r) => r.gap)))}`);
      reportSplit(all.map((r) => r.split).filter(Boolean));
      console.log('  script + rendering per key that changed the list, median: ' + Object.entries(results)
        .map(([name, runs]) => [name, runs.map((r) => r.split).filter(Boolean)])
        .filter(([, splits]) => splits.length)
        .map(([name, splits]) => `${name} ${Math.round(median(splits.map((x) => x.script)))} + ${Math.round(median(splits.map((x) => x.render)))}`)
        .join(', '));
    }
  } finally {
    dirs.remove();
  }
}

(async () => {
  if (PARTS.includes('start')) await startPart();
  if (PARTS.includes('memory')) await memoryPart();
  if (PARTS.includes('tasks')) await tasksPart();
  if (PARTS.includes('notes')) await notesPart();
  if (PARTS.includes('search')) await searchPart();
})().catch((err) => { console.error(err); process.exit(1); });
