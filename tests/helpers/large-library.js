'use strict';
// A library past local storage's quota, put straight into the real
// program's store, where it lives in IndexedDB only: notes "lib_0" to
// "lib_<count - 1>", titled "Library note <i>", each of `words` words
// (3,000 notes of 260 words make about 6 MB).
//
//   const { seedLargeLibrary } = require('../helpers/large-library');
//   await seedLargeLibrary(app);                  // 3,000 notes
//   await seedLargeLibrary(app, { count, words });
async function seedLargeLibrary(app, { count = 3000, words = 260 } = {}) {
  const failed = await app.evalAsync(`try { const S = window.QorStorage;
    const now = Date.now();
    const notes = [];
    for (let i = 0; i < args[0]; i++) {
      notes.push({ id: 'lib_' + i, title: 'Library note ' + i, content: '# Note ' + i + ' ' + 'harbour '.repeat(args[1]),
        tags: [], folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: false,
        createdAt: now - i, updatedAt: now - i, sourceUrl: null, sourceTitle: null });
    }
    await S.runSerialized([S.STORAGE_KEYS.NOTES], () => S.storageSet({ [S.STORAGE_KEYS.NOTES]: notes }));
    if (!(await S.whenPersisted())) throw new Error('the library was not stored');
    if (localStorage.getItem(S.STORAGE_KEYS.NOTES) !== null) throw new Error('the library fitted in local storage');
    return null; } catch (err) { return String(err) + " " + (err && err.name) + " " + (err && err.message); }`, count, words);
  if (failed !== null) throw new Error(failed);
}

module.exports = { seedLargeLibrary };
