// A node --test reporter that writes one JSON line per finished test
// ({ file, name, nesting, ok, skip, ms }) and per test file ({ span, file, start, end }),
// for the closing summary of scripts/run-tests.sh.
import path from 'node:path';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');

export default async function* times(source) {
  const files = new Map();
  for await (const ev of source) {
    const data = ev.data || {};
    if (!data.file) continue;
    const file = path.relative(ROOT, data.file);
    // The runner's own test for a file (named by its path) starts when the
    // file's process is started and completes when it ends.
    if (data.name === data.file && data.nesting === 0) {
      if (ev.type === 'test:dequeue') files.set(file, Date.now());
      // Written at once: a forced exit may cut the stream's end.
      if (ev.type === 'test:complete' && files.has(file)) {
        yield `${JSON.stringify({ span: true, file, start: files.get(file), end: Date.now() })}\n`;
      }
      // A file that failed as a whole (it would not load, it timed out).
      if (ev.type !== 'test:fail') continue;
    }
    if (ev.type === 'test:pass' || ev.type === 'test:fail') {
      const details = data.details || {};
      yield `${JSON.stringify({
        file, name: data.name, nesting: data.nesting, ok: ev.type === 'test:pass',
        skip: data.skip !== undefined && data.skip !== false, todo: data.todo !== undefined && data.todo !== false,
        suite: details.type === 'suite', ms: Math.round(details.duration_ms || 0),
      })}\n`;
    }
  }
}
