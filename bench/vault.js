'use strict';
// Times the Master Vault in Chromium and in Node's Web Crypto: an unlock
// (one PBKDF2 run of 600,000 rounds that checks the password and gives the
// key) and a password change over 500 locked notes (two derivations, the
// recovery envelope, every note sealed again, the journalled write).
const { startServer, launchBrowser } = require('../tests/helpers/browser');
const { openVaultStore } = require('../tests/helpers/vault-env');

const PAGE = '<!doctype html><html><head><meta charset="utf-8">'
  + '<script src="/shared/vault-engine.js"></script><script src="/shared/guides.js"></script><script src="/shared/storage.js"></script></head><body></body></html>';
const NOTES = 500;
const ROUNDS = 3;

// Runs in the page (or the jsdom window): a vault with NOTES locked notes,
// then the timings of each round.
async function run(S, V, notes, rounds) {
  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
  let password = 'bench-pass-0';
  await S.setMasterVault(password, '', V.generateRecoveryKey());
  const key = V.getActiveMasterKey();
  const list = [];
  for (let i = 0; i < notes; i += 1) {
    const sealed = await V.encryptText('Locked body ' + i + '\n' + 'lorem ipsum '.repeat(80), key);
    list.push({ id: 'note_' + i, title: 'Locked ' + i, content: '', isLocked: true, tags: [], folder: 'General', folderId: 'general',
      lockMetadata: { iv: sealed.iv, cipherText: sealed.cipherText, lockedAt: Date.now() }, createdAt: i, updatedAt: i });
  }
  await S.store.set({ qornote_notes: list });
  const unlock = [];
  const change = [];
  for (let r = 0; r < rounds; r += 1) {
    const settings = await S.getSettings();
    let t0 = now();
    const opened = await V.openVault(password, settings);
    unlock.push(now() - t0);
    if (!opened) throw new Error('unlock failed');
    const next = 'bench-pass-' + (r + 1);
    t0 = now();
    const result = await S.changeMasterPassword(password, next, '', V.generateRecoveryKey());
    change.push(now() - t0);
    if (result.reEncryptedCount !== notes) throw new Error('re-encrypted ' + result.reEncryptedCount);
    password = next;
  }
  return { unlock, change };
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (where, t) => console.log(`${where}: unlock ${median(t.unlock).toFixed(0)} ms, change password with ${NOTES} locked notes ${median(t.change).toFixed(0)} ms (median of ${ROUNDS}; unlock ${t.unlock.map((x) => x.toFixed(0)).join('/')}, change ${t.change.map((x) => x.toFixed(0)).join('/')})`);

async function main() {
  const server = await startServer({ '/vault-bench.html': PAGE, '/favicon.ico': '' });
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(server.url + '/vault-bench.html');
    const source = run.toString();
    const chromium = await page.evaluate(async ([src, notes, rounds]) => {
      const f = new Function('return ' + src)();
      return f(window.QorStorage, window.QorVaultEngine, notes, rounds);
    }, [source, NOTES, ROUNDS]);
    report('Chromium', chromium);
  } finally {
    await browser.close();
    await server.close();
  }
  const env = openVaultStore();
  try {
    report('Node (jsdom page, Node Web Crypto)', await run(env.S, env.V, NOTES, ROUNDS));
  } finally {
    env.page.close();
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
