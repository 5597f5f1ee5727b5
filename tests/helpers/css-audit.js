'use strict';
// Which declarations of the page's style sheets the engine in front of it
// does not know. Run in the page: it reads the sheets as written and asks
// CSS.supports about each declaration; an unknown one passes only when the
// same rule also carries a form of the property the engine knows (the
// -webkit- form beside the plain one, or the plain one beside the prefixed).

async function unknownDeclarations(sheetPaths) {
  const misses = [];
  // Properties whose stand-in lives in another rule.
  const ELSEWHERE = { 'scrollbar-width': '::-webkit-scrollbar' };
  const strip = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const path of sheetPaths) {
    const text = strip(await (await fetch(path)).text());
    // Innermost blocks: a selector (or at-rule prelude) and its declarations.
    for (const m of text.matchAll(/([^{}]*)\{([^{}]*)\}/g)) {
      const selector = m[1].trim();
      if (/^@(keyframes|font-face)/.test(selector) || /^(from|to|\d+%)/.test(selector)) continue;
      const decls = m[2].split(';').map((d) => d.trim()).filter(Boolean).map((d) => {
        const i = d.indexOf(':');
        return [d.slice(0, i).trim().toLowerCase(), d.slice(i + 1).replace(/!important\s*$/, '').trim()];
      });
      const known = (p, v) => CSS.supports(p, v);
      for (const [prop, value] of decls) {
        if (prop.startsWith('--') || known(prop, value)) continue;
        const plain = prop.replace(/^-webkit-/, '');
        const twins = decls.filter(([p]) => p !== prop && (p === plain || p === '-webkit-' + plain));
        if (twins.some(([p, v]) => known(p, v))) continue;
        if (ELSEWHERE[prop] && text.includes(ELSEWHERE[prop])) continue;
        misses.push(path + ': ' + selector.split('\n').pop().trim() + ' { ' + prop + ': ' + value + ' }');
      }
    }
  }
  return misses;
}

// The page's style sheets, in the order src/index.html links them.
const PAGE_SHEETS = Array.from(
  require('node:fs').readFileSync(require('node:path').join(__dirname, '../../src/index.html'), 'utf8')
    .matchAll(/<link rel="stylesheet" href="([^"]+)"/g), (m) => m[1]);

module.exports = { unknownDeclarations, PAGE_SHEETS };
