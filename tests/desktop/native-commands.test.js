'use strict';
// The native commands, the bridge's checks, the tray and downloads, driven
// from the real page of the real program under Xvfb + openbox.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, sharedProgram, waitUntil, settleWithin, settledLook, scaled } = require('../helpers/desktop');
const { startTrayHost } = require('../helpers/tray-host');
const { sh, installFakeBrowser, startService, windowId, windowState } = require('../helpers/session-services');

const REJECTED = "calls are accepted only from the app's own page";

// Calls a command from the page; answers { value } or { error } (the rejection's message).
function invoke(app, cmd, args) {
  return app.evalAsync(`
    try { return { value: await window.__PENDYX__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}) }; }
    catch (e) { return { error: e && e.message !== undefined ? e.message : String(e) }; }`);
}

async function startTray(t) {
  // The shared program must not meet this tray host.
  await program.stop();
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  return tray;
}

// Tests that need no set-up before the start share one program, started
// afresh in place for each; one with set-up has its own, alone.
const program = sharedProgram(test);

async function started(t, options) {
  if (!options) return program.fresh();
  await program.stop();
  const app = await startApp(options);
  t.after(async () => {
    await app.stop();
    options.dirs.remove();
  });
  return app;
}

const waitForState = (app, pred, message) =>
  waitUntil(async () => pred(await windowState(app)), { timeout: 5000, message });

test('window commands from the page act on the real window', async (t) => {
  const app = await started(t);
  await windowId(app);

  assert.deepEqual(await invoke(app, 'is_always_on_top', {}), { value: false });
  assert.deepEqual(await invoke(app, 'toggle_always_on_top', {}), { value: true });
  await waitForState(app, (s) => s.above, 'keep-above');
  assert.deepEqual(await invoke(app, 'is_always_on_top', {}), { value: true });
  assert.deepEqual(await invoke(app, 'toggle_always_on_top', {}), { value: false });
  await waitForState(app, (s) => !s.above, 'keep-above off');

  assert.deepEqual(await invoke(app, 'toggle_maximize_window', {}), { value: true });
  await waitForState(app, (s) => s.maximized, 'maximised');
  await waitUntil(async () => (await invoke(app, 'is_window_maximized', {})).value === true,
    { message: 'is_window_maximized to answer true' });
  assert.deepEqual(await invoke(app, 'toggle_maximize_window', {}), { value: false });
  await waitForState(app, (s) => !s.maximized, 'restored');
  // Back to back, before the window manager has answered: each call sees the last request.
  const quick = await app.evalAsync(`const call = (c) => window.__PENDYX__.invoke(c);
    return [await call('toggle_maximize_window'), await call('is_window_maximized'),
            await call('toggle_maximize_window'), await call('is_window_maximized')];`);
  assert.deepEqual(quick, [true, true, false, false]);
  // The window manager takes requests in order: once keep-above shows, both toggles were handled.
  assert.deepEqual(await invoke(app, 'toggle_always_on_top', {}), { value: true });
  await waitForState(app, (s) => s.above, 'keep-above after the quick toggles');
  await waitForState(app, (s) => !s.maximized, 'restored after the quick toggles');
  assert.deepEqual(await invoke(app, 'toggle_always_on_top', {}), { value: false });
  await waitForState(app, (s) => !s.above, 'keep-above off again');

  assert.deepEqual(await invoke(app, 'flash_window', {}), { value: null });
  assert.deepEqual(await invoke(app, 'flash_window', {}), { value: null });
  await waitForState(app, (s) => s.urgent, 'the urgency hint');
  assert.deepEqual(await invoke(app, 'clear_flash_window', {}), { value: null });
  await waitForState(app, (s) => !s.urgent, 'no urgency hint');

  assert.deepEqual(await invoke(app, 'minimize_window', {}), { value: null });
  await waitForState(app, (s) => s.iconic, 'minimised');
});

test('start_drag moves the window with the held button, and fails without one', async (t) => {
  const app = await started(t);
  assert.match((await invoke(app, 'start_drag', {})).error, /no mouse button is held down/);

  await app.eval(`window.__drag = null;
    document.addEventListener('mousedown', () => window.__PENDYX__.invoke('start_drag').then(
      (v) => { window.__drag = { value: v }; }, (e) => { window.__drag = { error: e.message }; }));`);
  const before = await app.window();
  const x = before.x + 300;
  const y = before.y + 40;
  await sh('xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
  assert.deepEqual(await app.waitFor('return window.__drag'), { value: null });
  // The pointer moves on, a step at a time, until the window follows it.
  let step = 0;
  const after = await waitUntil(async () => {
    if (step < 30) step += 1;
    await sh('xdotool', ['mousemove', String(x + step * 12), String(y + step * 8)]);
    const w = await app.window();
    return w.x !== before.x || w.y !== before.y ? w : null;
  }, { timeout: 5000, interval: 0, message: 'the window to move' });
  await sh('xdotool', ['mouseup', '1']);
  assert.ok(after.x > before.x && after.y > before.y, `moved from ${before.x},${before.y} to ${after.x},${after.y}`);
});

test('only the page with this run\'s key can call, and bad calls change nothing', async (t) => {
  const app = await started(t);
  const posted = await app.evalAsync(`
    const post = (m) => window.webkit.messageHandlers.pendyx.postMessage(m).then(
      (v) => ({ value: v }), (e) => ({ error: e.message }));
    return [
      await post({ cmd: 'exit_app' }),
      await post({ key: 'guess', cmd: 'exit_app', args: null }),
      await post({ key: '', cmd: 'toggle_always_on_top' }),
      await post('exit_app'),
    ];`);
  assert.deepEqual(posted, [{ error: REJECTED }, { error: REJECTED }, { error: REJECTED }, { error: REJECTED }]);

  const tampered = await app.eval(`
    try { window.__PENDYX__ = { invoke: () => 'mine' }; } catch (e) {}
    try { window.__PENDYX__.invoke = () => 'mine'; } catch (e) {}
    return [typeof window.__PENDYX__.invoke, window.__PENDYX__.invoke === window.__PENDYX_INTERNALS__.invoke];`);
  assert.deepEqual(tampered, ['function', true]);

  assert.deepEqual(await invoke(app, 'no_such_command', {}), { error: 'command no_such_command not found' });
  assert.deepEqual(await invoke(app, 'open_external_url', {}),
    { error: 'invalid argument `url` for command `open_external_url`: missing required key' });
  assert.deepEqual(await invoke(app, 'open_external_url', { url: 7 }),
    { error: 'invalid argument `url` for command `open_external_url`: expected text, got a number' });
  assert.deepEqual(await invoke(app, 'is_always_on_top', {}), { value: false });
  assert.ok(app.running());
});

test('open_external_url hands allowed addresses to the default handler only', async (t) => {
  const dirs = makeDirs();
  const opened = installFakeBrowser(dirs);
  const app = await started(t, { dirs });

  for (const url of ['javascript:alert(1)', 'notepad', 'rel/path', 'file://otherhost/x']) {
    const r = await invoke(app, 'open_external_url', { url });
    assert.ok(r.error, `${url} was not refused`);
  }
  assert.deepEqual(await invoke(app, 'open_external_url', { url: 'HTTPS://example.org/a?b=1' }), { value: null });
  assert.deepEqual(await invoke(app, 'open_external_url', { url: 'mailto:a@example.org' }), { value: null });
  const lines = await waitUntil(() => opened().length >= 2 && opened(), { message: 'the handler to run twice' });
  assert.deepEqual(lines.sort(), ['HTTPS://example.org/a?b=1', 'mailto:a@example.org'].sort());
});

test('save_backup_to_pc writes backups only where backups belong', async (t) => {
  const app = await started(t);
  const home = app.dirs.home;
  const content = '{"version":1,"appName":"Pendyx","notes":[{"title":"ü"}]}';
  const saved = await invoke(app, 'save_backup_to_pc',
    { folderPath: null, folderName: 'Pendyx-Backups', filename: 'pendyx-backup-2026-01-02_10-30.json', content });
  const expected = path.join(home, 'Downloads/Pendyx-Backups/pendyx-backup-2026-01-02_10-30.json');
  assert.deepEqual(saved, { value: expected });
  assert.equal(fs.readFileSync(expected, 'utf8'), content);

  const refused = [
    { folderPath: home, folderName: null, filename: '.bashrc', content: 'x' },
    { folderPath: 'relative/dir', folderName: null, filename: 'b.json', content: 'x' },
    { folderPath: null, folderName: '../..', filename: 'b.json', content: 'x' },
  ];
  for (const args of refused) {
    const r = await invoke(app, 'save_backup_to_pc', args);
    assert.ok(r.error && /is not allowed/.test(r.error), JSON.stringify(args));
  }
  assert.equal(fs.existsSync(path.join(home, '.bashrc')), false);

  fs.writeFileSync(path.join(home, 'a-file'), '');
  const failed = await invoke(app, 'save_backup_to_pc',
    { folderPath: path.join(home, 'a-file'), filename: 'b.json', content: 'x' });
  assert.deepEqual(failed, { error: 'Not a directory (os error 20)' });
});

test('pick_backup_folder answers when the picker closes: null when cancelled, else the folder', async (t) => {
  const app = await started(t);
  const target = path.join(app.dirs.home, 'My Backups');
  fs.mkdirSync(target);
  const pickOnce = async (act) => {
    await app.eval(`window.__picked = undefined;
      window.__PENDYX__.invoke('pick_backup_folder').then((v) => { window.__picked = { value: v }; },
        (e) => { window.__picked = { error: e.message }; });`);
    const dialog = await waitUntil(async () => {
      const out = await sh('xdotool', ['search', '--onlyvisible', '--name', '^Choose Backup Folder$']).catch(() => '');
      return out.split('\n').filter(Boolean)[0];
    }, { message: 'the folder picker' });
    // The page keeps working while the picker is open.
    assert.deepEqual(await invoke(app, 'is_always_on_top', {}), { value: false });
    assert.equal(await app.eval('return window.__picked === undefined'), true);
    await sh('xdotool', ['windowactivate', '--sync', dialog]);
    // The dialog takes keys once it has the focus and has drawn its folder.
    await waitUntil(async () => (await sh('xdotool', ['getwindowfocus'])).trim() === dialog, { message: 'the picker to have the focus' });
    await act(dialog, await settledLook(dialog, { message: 'the picker to be drawn' }));
    return app.waitFor('return window.__picked', { timeout: 10000 });
  };

  assert.deepEqual(await pickOnce(() => sh('xdotool', ['key', 'Escape'])), { value: null });
  // Typing "/" opens the location field; Return on the typed folder picks it.
  // Each step waits until the picker shows its effect.
  const chosen = await pickOnce(async (dialog, look) => {
    await sh('xdotool', ['type', '/']);
    look = await settledLook(dialog, { from: look, message: 'the location field' });
    await sh('xdotool', ['type', '--delay', '30', `${target.slice(1)}/`]);
    await settledLook(dialog, { from: look, message: 'the typed location' });
    await sh('xdotool', ['key', 'Return']);
  });
  assert.deepEqual(chosen, { value: target });
});

test('show_notification answers at once with no server and with a server that never answers', async (t) => {
  const app = await started(t);
  const timed = async () => app.evalAsync(`const t0 = performance.now();
    const value = await window.__PENDYX__.invoke('show_notification', { title: 'Pendyx', body: 'x' });
    return { value, ms: performance.now() - t0 };`);
  const none = await timed();
  assert.equal(none.value, null);
  assert.ok(none.ms < 1000, `took ${none.ms} ms with no server`);

  const hanging = await startService(t, 'notifications', ['--hang']);
  const stuck = await timed();
  assert.equal(stuck.value, null);
  assert.ok(stuck.ms < 1000, `took ${stuck.ms} ms with a server that never answers`);
  await waitUntil(() => hanging.lines().length > 0, { message: 'the stuck server to be asked' });
  // The loop stays free while the notification thread waits.
  const again = await timed();
  assert.ok(again.ms < 1000, `a second call took ${again.ms} ms`);
  assert.deepEqual(await invoke(app, 'is_window_maximized', {}), { value: false });
  // Ending the program while the notification thread still waits is a clean exit.
  assert.deepEqual(await app.stop(), { code: 0, signal: null });
});

test('with a tray host: the item is on the bus, a notification arrives, close hides, Open and Quit work',
  async (t) => {
    const dirs = makeDirs();
    const tray = await startTray(t);
    const server = await startService(t, 'notifications');
    const app = await started(t, { dirs });

    assert.match(await tray.property('Title'), /'Pendyx'/);
    assert.deepEqual(await tray.labels(), ['Open Pendyx', 'Quit Pendyx']);

    assert.deepEqual(await invoke(app, 'show_notification',
      { title: '⏰ Task Due: Pendyx', body: '<b>Tea & cake</b>' }), { value: null });
    const note = await waitUntil(() => server.lines().find((l) => l.method === 'Notify'),
      { message: 'the notification to arrive' });
    assert.equal(note.summary, '⏰ Task Due: Pendyx');
    // The server parses body markup, so the text arrives escaped and shows as typed.
    assert.equal(note.body, '&lt;b&gt;Tea &amp; cake&lt;/b&gt;');
    assert.equal(note.app, 'Pendyx');

    await invoke(app, 'flash_window', {});
    assert.match(await tray.property('Status'), /'NeedsAttention'/);
    await invoke(app, 'clear_flash_window', {});
    assert.match(await tray.property('Status'), /'Active'/);

    await windowId(app);
    await app.requestClose();
    await waitForState(app, (s) => s.withdrawn, 'the window to hide');
    assert.deepEqual(await invoke(app, 'close_window', {}), { value: null });
    await tray.click('Open Pendyx');
    await app.waitForWindow((w) => w.mapped, { timeout: 5000 });

    // Quitting lets the page store pending edits first.
    await app.eval(`window.pendyxFlushPending = () => new Promise((resolve) => setTimeout(() => {
      window.__PENDYX__.invoke('save_backup_to_pc', { folderPath: null, folderName: 'flushed',
        filename: 'flushed.json', content: 'saved before quitting' }).then(resolve, resolve);
    }, 300));`);
    await tray.click('Quit Pendyx');
    const exit = await settleWithin(app.exited, scaled(5000), 'still running');
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.equal(fs.readFileSync(path.join(dirs.home, 'Downloads/flushed/flushed.json'), 'utf8'),
      'saved before quitting');
    assert.doesNotMatch(app.stderr(), /Saving before quitting/);
  });

test('quitting from the tray does not wait past the time-out for a page that never flushes', async (t) => {
  const dirs = makeDirs();
  const tray = await startTray(t);
  const app = await started(t, { dirs });
  await tray.item();
  // The page keeps the answer reachable, as a store write that never ends does: a
  // promise nothing refers to is collected, and the engine then fails the call at once.
  await app.eval('window.pendyxFlushPending = () => new Promise((resolve) => { window.__neverFlushed = resolve; });');
  const quit = await tray.clickerFor('Quit Pendyx');
  const t0 = Date.now();
  await quit();
  const exit = await settleWithin(app.exited, scaled(9000), 'still running');
  assert.deepEqual(exit, { code: 0, signal: null });
  const ms = Date.now() - t0;
  assert.ok(ms >= 3900 && ms < 4000 + scaled(2500), `quit after ${ms} ms; the program said: ${app.stderr()}`);
  assert.match(app.stderr(), /^Saving before quitting did not finish within 4000 ms$/m);
});

test('without a tray host, closing minimises so the window can never be lost', async (t) => {
  const app = await started(t);
  const id = await windowId(app);
  await app.requestClose();
  await waitForState(app, (s) => s.iconic, 'the window to minimise');
  await sh('xdotool', ['windowactivate', id]);
  await app.waitForWindow((w) => w.mapped, { timeout: 5000 });
  assert.deepEqual(await invoke(app, 'close_window', {}), { value: null });
  await waitForState(app, (s) => s.iconic, 'close_window to minimise');
});

test('downloads the page starts land in the download folder under safe, unique names', async (t) => {
  const app = await started(t);
  // As the page makes its exports: a detached link to an object address,
  // clicked once, the address released at once.
  const download = (name, text) => app.eval(`
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: 'text/markdown' }));
    a.download = ${JSON.stringify(name)};
    a.click();
    URL.revokeObjectURL(a.href);
    return true;`);
  const downloads = path.join(app.dirs.home, 'Downloads');
  const files = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).sort() : []);
  await download('note.md', 'first');
  await waitUntil(() => files().includes('note.md'), { message: 'the first download' });
  await download('note.md', 'second');
  await waitUntil(() => files().includes('note (1).md'), { message: 'the second download' });
  await download('../../escape.md', 'third');
  await waitUntil(() => files().some((f) => f.includes('escape')), { message: 'the third download' });
  assert.equal(fs.readFileSync(path.join(downloads, 'note.md'), 'utf8'), 'first');
  assert.equal(fs.readFileSync(path.join(downloads, 'note (1).md'), 'utf8'), 'second');
  assert.equal(fs.existsSync(path.join(app.dirs.root, 'escape.md')), false);
  assert.equal(fs.existsSync(path.join(app.dirs.home, 'escape.md')), false);
  assert.ok(files().every((f) => !f.startsWith('.')), files().join(', '));
});

test('exit_app ends the program with exit code 0', async (t) => {
  const app = await started(t);
  // Called after this evaluation has answered: the program ends at once.
  await app.eval("setTimeout(() => window.__PENDYX__.invoke('exit_app'), 200); return true;");
  const exit = await settleWithin(app.exited, scaled(5000), 'still running');
  assert.deepEqual(exit, { code: 0, signal: null });
});
