'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SRC } = require('../helpers/page-env');

test('index.html and sidepanel/sidepanel.html are the same page', () => {
  const a = fs.readFileSync(path.join(SRC, 'index.html'), 'utf8');
  const b = fs.readFileSync(path.join(SRC, 'sidepanel/sidepanel.html'), 'utf8');
  assert.equal(a, b);
});
