'use strict';
// The alarm settings dialog of the page controller and the preferences
// label that names the chosen sound.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openAlarmPage, settle } = require('../helpers/alarm-page');

async function openDialog(t, options) {
  const p = openAlarmPage(t, options);
  await p.window.QorPage.openAlarmSettingsModal();
  return p;
}

function choose(p, id, value) {
  const el = p.$(id);
  el.value = String(value);
  el.dispatchEvent(new p.window.Event(el.type === 'range' ? 'input' : 'change', { bubbles: true }));
}

async function pickFile(p, size, name) {
  const input = p.$('input-custom-sound-file');
  const file = new p.window.File([new Uint8Array(size)], name, { type: 'audio/wav' });
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  const before = p.toasts().length;
  input.dispatchEvent(new p.window.Event('change'));
  for (let i = 0; i < 500 && p.toasts().length === before; i += 1) {
    await p.clock.tick(10);
    await new Promise((r) => setTimeout(r, 5));
  }
}

test('opening fills every control from the stored settings', async (t) => {
  const p = await openDialog(t, {
    settings: { soundPreset: 'custom', customSoundName: 'bird.ogg', volume: 55, playMode: 'loop', blinkEnabled: false, blinkDurationSec: 0 },
  });
  assert.ok(p.$('modal-alarm-settings').classList.contains('open'));
  assert.equal(p.$('select-alarm-sound-preset').value, 'custom');
  assert.equal(p.$('row-custom-sound-upload').classList.contains('hidden'), false);
  assert.equal(p.$('label-custom-sound-name').textContent, 'bird.ogg');
  assert.equal(p.$('label-custom-sound-name').title, 'bird.ogg');
  assert.equal(p.$('input-alarm-volume').value, '55');
  assert.equal(p.$('label-alarm-volume').textContent, '55%');
  assert.equal(p.$('select-alarm-play-mode').value, 'loop');
  assert.equal(p.$('toggle-alarm-blink').checked, false);
  assert.equal(p.$('alarm-blink-options-container').style.opacity, '0.45');
  assert.equal(p.$('alarm-blink-options-container').style.pointerEvents, 'none');
  const duration = p.$('select-alarm-blink-duration');
  assert.equal(duration.options[duration.selectedIndex].textContent, 'Until window focused');

  const d = await openDialog(t, { settings: { blinkDurationSec: undefined, customSoundName: null, soundPreset: 'bell' } });
  assert.equal(d.$('select-alarm-blink-duration').value, '15');
  assert.equal(d.$('label-custom-sound-name').textContent, 'No file selected');
  assert.equal(d.$('row-custom-sound-upload').classList.contains('hidden'), true);
});

test('Save stores the controls, 0 for "Until window focused", and no sound unless one was loaded', async (t) => {
  const p = await openDialog(t);
  choose(p, 'select-alarm-sound-preset', 'custom');
  choose(p, 'input-alarm-volume', 35);
  assert.equal(p.$('label-alarm-volume').textContent, '35%');
  choose(p, 'select-alarm-play-mode', 'repeat3');
  choose(p, 'select-alarm-blink-duration', 0);
  await p.click(p.$('btn-save-alarm-settings'));
  assert.deepEqual(JSON.parse(JSON.stringify(p.store.saved)), [
    { soundPreset: 'custom', volume: 35, playMode: 'repeat3', blinkEnabled: true, blinkDurationSec: 0 },
  ]);
  assert.equal(p.$('modal-alarm-settings').classList.contains('open'), false);
  assert.deepEqual(p.toasts(), ['Alarm sound & alert settings saved ✓']);

  await p.window.QorPage.openAlarmSettingsModal();
  assert.equal(p.$('select-alarm-blink-duration').value, '0');
  await p.click(p.$('btn-preview-alarm-sound'));
  assert.equal(p.toasts()[1], 'Please upload a sound file first');
  assert.equal(p.calls('play').length, 0);
});

test('a file of exactly 10 MB is loaded and saved; one byte more is refused', async (t) => {
  const p = await openDialog(t, { settings: { soundPreset: 'custom' } });
  await pickFile(p, 10 * 1024 * 1024 + 1, 'big.wav');
  assert.deepEqual(p.toasts(), ['Audio file exceeds 10MB limit']);
  assert.equal(p.$('input-custom-sound-file').value, '');
  assert.equal(p.$('label-custom-sound-name').textContent, 'No file selected');

  await pickFile(p, 10 * 1024 * 1024, 'ok.wav');
  assert.equal(p.toasts()[1], 'Sound loaded: ok.wav');
  assert.equal(p.$('label-custom-sound-name').textContent, 'ok.wav');
  assert.equal(p.store.saved.length, 0, 'nothing is stored before Save');
  await p.click(p.$('btn-save-alarm-settings'));
  const saved = p.store.saved[0];
  assert.equal(saved.customSoundName, 'ok.wav');
  assert.match(saved.customSoundData, /^data:audio\/wav;base64,AAAA/);
});

test('Cancel, the close button and the backdrop close without saving; reopening forgets a loaded file', async (t) => {
  const p = await openDialog(t, { settings: { soundPreset: 'custom' } });
  await pickFile(p, 100, 'a.wav');
  for (const target of ['btn-cancel-alarm-settings', 'btn-close-alarm-settings', 'modal-alarm-settings']) {
    await p.window.QorPage.openAlarmSettingsModal();
    await p.click(p.$(target));
    assert.equal(p.$('modal-alarm-settings').classList.contains('open'), false, target);
  }
  await p.window.QorPage.openAlarmSettingsModal();
  await p.click(p.$('btn-preview-alarm-sound'));
  assert.equal(p.toasts().pop(), 'Please upload a sound file first');
  assert.equal(p.store.saved.length, 0);
  // A click inside the dialog is not a backdrop click.
  await p.click(p.$('select-alarm-play-mode'));
  assert.ok(p.$('modal-alarm-settings').classList.contains('open'));
});

test('Test Sound plays the dialog\'s choice, stops on a second click, and resets when the sound ends', async (t) => {
  const p = await openDialog(t);
  choose(p, 'select-alarm-sound-preset', 'marimba');
  choose(p, 'input-alarm-volume', 40);
  choose(p, 'select-alarm-play-mode', 'repeat3');
  let onEnd;
  p.window.QorAlarmAudio.play = async (o) => { p.log.push(['play', o.preset, o.volume, o.playMode, o.customDataUrl]); onEnd = o.onEnd; };
  await p.click(p.$('btn-preview-alarm-sound'));
  assert.deepEqual(p.calls('play'), [['play', 'marimba', 40, 'repeat3', null]]);
  assert.equal(p.$('preview-sound-text').textContent, 'Stop');
  assert.equal(p.$('preview-sound-icon').className, 'ui-icon ui-icon-stop');
  onEnd();
  assert.equal(p.$('preview-sound-text').textContent, 'Test Sound');

  await p.click(p.$('btn-preview-alarm-sound'));
  await p.click(p.$('btn-preview-alarm-sound'));
  assert.equal(p.calls('stop').length, 1);
  assert.equal(p.$('preview-sound-icon').className, 'ui-icon ui-icon-play');

  await p.click(p.$('btn-preview-alarm-sound'));
  choose(p, 'select-alarm-sound-preset', 'custom');
  assert.equal(p.calls('stop').length, 2, 'changing the preset stops the preview');
  assert.equal(p.$('row-custom-sound-upload').classList.contains('hidden'), false);

  choose(p, 'select-alarm-sound-preset', 'mute');
  await p.click(p.$('btn-preview-alarm-sound'));
  assert.equal(p.toasts().pop(), 'Sound is set to Mute / Silent');
  assert.equal(p.calls('play').length, 3);
});

test('turning flashing off dims its options and makes them unclickable', async (t) => {
  const p = await openDialog(t);
  const box = p.$('alarm-blink-options-container');
  assert.equal(box.style.opacity, '1');
  const toggle = p.$('toggle-alarm-blink');
  toggle.checked = false;
  toggle.dispatchEvent(new p.window.Event('change'));
  assert.deepEqual([box.style.opacity, box.style.pointerEvents], ['0.45', 'none']);
  await p.click(p.$('btn-save-alarm-settings'));
  assert.equal(p.store.saved[0].blinkEnabled, false);
});

test('the preferences label names the sound and its volume', async (t) => {
  const rows = [
    [{ soundPreset: 'mute', volume: 30 }, 'Muted'],
    [{ soundPreset: 'marimba', volume: 55 }, 'Marimba • 55%'],
    [{ soundPreset: 'chime', volume: 80 }, 'Chime • 80%'],
    [{ soundPreset: 'digital', volume: 0 }, 'Digital • 0%'],
    [{ soundPreset: 'custom', customSoundName: 'bird.ogg', volume: 70 }, 'bird.ogg • 70%'],
    [{ soundPreset: 'custom', customSoundName: null, volume: 70 }, 'Custom • 70%'],
    [{ soundPreset: 'retro', volume: 90 }, 'Chime • 90%'],
  ];
  const p = openAlarmPage(t);
  const label = p.document.createElement('span');
  for (const [settings, text] of rows) {
    await p.window.QorSettingsController.updateActiveAlarmSoundLabel(label, { getAlarmSettings: async () => settings });
    assert.equal(label.textContent, text);
  }
  await settle();
});
