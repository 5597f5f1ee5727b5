// QorAlarmAudio: the alarm sounds. UNBUILT: the page runs without it.
