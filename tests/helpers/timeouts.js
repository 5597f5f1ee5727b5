'use strict';
// The one factor every time-out in the test helpers is multiplied by:
// PENDYX_TIMEOUT_SCALE (default 1) lets a slow or loaded machine wait
// longer without making a passing run any slower (each wait ends as soon
// as its condition holds).
const raw = Number(process.env.PENDYX_TIMEOUT_SCALE || 1);
const TIMEOUT_SCALE = Number.isFinite(raw) && raw > 0 ? raw : 1;

/** A time-out in ms, scaled. */
const scaled = (ms) => Math.round(ms * TIMEOUT_SCALE);

module.exports = { TIMEOUT_SCALE, scaled };
