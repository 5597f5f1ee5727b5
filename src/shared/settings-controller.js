// QorSettingsController: the preferences dialog's helpers (appearance and
// backups come with the preferences dialog). For now it holds
// the short label that names the chosen alarm sound and its volume.
(function () {
  'use strict';

  const SOUND_NAMES = { chime: 'Chime', digital: 'Digital', bell: 'Bell', marimba: 'Marimba' };

  function alarmSoundName(settings) {
    if (settings.soundPreset === 'mute') return null;
    if (settings.soundPreset === 'custom') return settings.customSoundName || 'Custom';
    return SOUND_NAMES[settings.soundPreset] || 'Chime';
  }

  async function updateActiveAlarmSoundLabel(label, storage) {
    if (!label || !storage || typeof storage.getAlarmSettings !== 'function') return;
    const settings = (await storage.getAlarmSettings()) || {};
    const name = alarmSoundName(settings);
    label.textContent = name === null ? 'Muted' : name + ' • ' + settings.volume + '%';
  }

  window.QorSettingsController = { updateActiveAlarmSoundLabel };
})();
