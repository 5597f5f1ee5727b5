// QorAlarmAudio: the alarm sounds (not built yet; the page runs without it).
