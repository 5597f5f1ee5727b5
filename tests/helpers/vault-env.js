'use strict';
// A page with the real vault engine and store over Node's Web Crypto, and
// helpers that read what the tiers hold.
const { openStore } = require('./store-env');

// jsdom has no Web Crypto or text codecs of its own; the engine looks
// them up on the page's global.
function withWebCrypto(window) {
  Object.defineProperty(window, 'crypto', { value: globalThis.crypto, configurable: true });
  for (const name of ['TextEncoder', 'TextDecoder']) {
    if (!window[name]) Object.defineProperty(window, name, { value: globalThis[name], configurable: true, writable: true });
  }
}

/** openStore with the engine loaded after the store; same options. */
function openVaultStore(options = {}) {
  const env = openStore({
    ...options,
    scripts: ['shared/dialog-layer.js', 'shared/vault-engine.js', ...(options.scripts || [])],
    beforeScripts(window) {
      withWebCrypto(window);
      if (options.beforeScripts) options.beforeScripts(window);
    },
  });
  return withEngine(env);
}

// The engine on env and on every page its restarts open.
function withEngine(env) {
  env.V = env.window.QorVaultEngine;
  const restart = env.restart;
  env.restart = (more = {}) => withEngine(restart({ ...more }));
  return env;
}

module.exports = { openVaultStore, withWebCrypto };
