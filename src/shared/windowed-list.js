// QorWindowedList: a long list that builds only the rows in view plus a
// margin. Margins on the first and last drawn rows stand in for the rows
// above and below (padding would grow a flex item by as much), so the
// element's children are the drawn rows and nothing else (a list within
// a tree wholly out of the drawn part holds one empty stand-in instead); row
// heights are measured as rows are drawn (a guess until then), so rows of
// any height work. Laying out thousands of rows
// is what made long lists slow in WebKitGTK, not building them.
//
//   const list = QorWindowedList.create(scrollElement, {
//     key: (item) => id, renderRow: (item, index) => element,
//     estimate: 60, keep: (element) => must stay drawn (focus, drag, edit),
//     same: (item, element) => the drawn element still shows item as it is,
//     recycle: true: renderRow(item, index, spare) may draw item into spare,
//     the element drawn at that place, and answer it,
//     within: an element inside scrollElement that holds the rows, for one
//     of several lists scrolled together (a folder's notes in a tree) });
//   list.setItems(items)   redraw from new items, keeping the scroll place
//                          (and, with `same`, the rows that did not change);
//                          { later: true } for a list within known to lie
//                          below the view
//   list.reveal(key)       scroll a row into the drawn part; its element
//   list.clear()           empty the element (for an empty view)
//   list.destroy()         clear, and stop following the scroll
(function () {
  'use strict';

  // Rows drawn while the list has no height yet (its view hidden); the rest
  // come once it is shown and measured.
  const UNSEEN_ROWS = 30;
  // A scroll this recent is still moving (a smooth or kinetic scroll).
  const SCROLL_SETTLE_MS = 200;
  // Keys that scroll the list from a row or a button in it.
  const SCROLL_KEYS = new Set(['PageUp', 'PageDown', 'Home', 'End', 'ArrowUp', 'ArrowDown', ' ']);
  // The lists within each scrolled element: one that grows or shrinks (a
  // folder folded) moves the others, with no scroll to tell them.
  const peers = new WeakMap();
  // The padding and gap last read of a list within each scrolled element:
  // a list drawn before its own are read takes them.
  const peerStyle = new WeakMap();

  function create(scroller, options) {
    const doc = scroller.ownerDocument;
    const host = options.within || scroller;
    const inner = host !== scroller;
    const win = doc.defaultView;
    const estimate = options.estimate || 60;
    const keep = options.keep || (() => false);
    const same = options.same || null;
    const heights = new Map();
    let items = [];
    let tops = [0];
    let gap = 0;
    let pad = null; // the element's padding: { top, bottom }
    let unread = false; // pad and gap are guesses until read
    let edges = [null, null]; // the rows carrying the stand-in margins
    let drawn = new Map(); // key -> element, for rows now in the list
    let range = [0, 0];
    let far = false; // the list lies out of the drawn part: a stand-in carries its margins
    let frame = 0;
    let motion = null; // { end, timer, frame }: the nearest the list's end came while a scroll ran

    const keyOf = (item) => String(options.key(item));
    // Rows are the element's children; someone else emptying it (an empty
    // view) ends the drawn state, and a list within a tree no longer shown
    // follows nothing. A row may have moved on to another list of the tree
    // meanwhile (a note moved to another folder): only rows still here count.
    const ours = (el) => el.parentNode === host;
    const attached = () => pad !== null && (!inner || host.isConnected) &&
      (drawn.size === 0 || [...drawn.values()].some(ours));
    // Where the rows start in the scrolled content.
    function origin() {
      if (!inner) return pad.top;
      const box = scroller.getBoundingClientRect();
      return host.getBoundingClientRect().top - box.top - scroller.clientTop + scroller.scrollTop + pad.top;
    }
    // Folded away (display: none): nothing of it is in view.
    const hidden = () => inner && host.getClientRects().length === 0;

    function computeTops() {
      tops = new Array(items.length + 1);
      tops[0] = 0;
      for (let i = 0; i < items.length; i++) {
        const h = heights.get(keyOf(items[i]));
        tops[i + 1] = tops[i] + (h === undefined ? estimate : h) + gap;
      }
    }

    // First row whose bottom lies below y.
    function indexAt(y) {
      let lo = 0;
      let hi = items.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (tops[mid + 1] <= y) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    }

    function wantedRange() {
      const view = scroller.clientHeight;
      if (!view) return [0, Math.min(items.length, Math.max(UNSEEN_ROWS, range[1])), false];
      if (hidden()) return range[1] > range[0] ? [...range, far] : [0, Math.min(items.length, 1), true];
      const y = scroller.scrollTop - origin();
      const margin = Math.max(view, 400);
      let start = indexAt(y - margin);
      let end = Math.min(items.length, indexAt(y + view + margin) + 1);
      // A list within a tree out of the drawn part (scrolled past, or
      // below) keeps one element, an empty stand-in for one of its rows, to
      // carry the margins of the rest: a card built and laid out for each
      // folder was a good part of a switch to the folder view.
      let away = false;
      if ((end <= start || y + view + margin <= 0) && items.length) {
        start = Math.min(start, items.length - 1);
        end = start + 1;
        away = true;
      }
      // Rows being worked on stay drawn (a focused field, a drag, an edit).
      for (const [key, el] of drawn) {
        if (!keep(el) && !el.contains(doc.activeElement)) continue;
        const i = items.findIndex((it) => keyOf(it) === key);
        if (i < 0 || el.__windowStandIn) continue;
        start = Math.min(start, i);
        end = Math.max(end, i + 1);
        away = false;
      }
      return [start, end, away];
    }

    // Heights of the rows now drawn, each from its top to the next one's.
    function measure() {
      const rows = [...host.children];
      let changed = false;
      for (let i = 0; i < rows.length; i++) {
        const a = rows[i].getBoundingClientRect();
        const h = i + 1 < rows.length ? rows[i + 1].getBoundingClientRect().top - a.top - gap : a.height;
        const key = rows[i].__windowKey;
        if (h > 0 && Math.abs((heights.get(key) || 0) - h) > 0.5) {
          heights.set(key, h);
          changed = true;
        }
      }
      return changed;
    }

    // Rows outlive the list (a caller may cache and draw them elsewhere):
    // they leave without the stand-in margins.
    function dropEdges() {
      for (const el of edges) if (el) el.style.marginTop = el.style.marginBottom = '';
      edges = [null, null];
    }

    // A margin written again with its own value still costs the engine a
    // layout of the list: only changes are written.
    function placeSpacers() {
      const first = host.firstElementChild;
      const last = host.lastElementChild;
      for (const el of edges) if (el && el !== first && el !== last) el.style.marginTop = el.style.marginBottom = '';
      edges = [first, last];
      if (!first) return;
      setStyle(first, 'marginTop', tops[range[0]] + 'px');
      // A stand-in has no height of its own: it carries its row's too.
      setStyle(last, 'marginBottom', (tops[items.length] - tops[far ? range[0] : range[1]] - (far ? gap : 0)) + 'px');
      if (first !== last) {
        setStyle(first, 'marginBottom', '');
        setStyle(last, 'marginTop', '');
      }
    }

    function setStyle(el, name, value) {
      if (el.style[name] !== value) el.style[name] = value;
    }

    function readPadding() {
      unread = false;
      const style = win.getComputedStyle(host);
      pad = { top: parseFloat(style.paddingTop) || 0, bottom: parseFloat(style.paddingBottom) || 0 };
      gap = parseFloat(style.rowGap) || 0;
      if (inner) peerStyle.set(scroller, { pad, gap });
    }

    const pinned = (el) => keep(el) || el.contains(doc.activeElement);

    // With `recycle`, rows are drawn into the elements already in the list
    // where they can be: in WebKitGTK a row put in, taken out or moved costs
    // a frame several times a rewritten one. A fresh draw offers each row the
    // element at its place; a scroll only the element of a row leaving from
    // there. Rows being worked on keep their own element.
    function spareFor(old, place, key, fresh, wanted, used) {
      const el = place < old.length ? old[place] : null;
      if (!el || el.__windowStandIn || !ours(el) || used.has(el) || pinned(el) || (!fresh && wanted.has(el.__windowKey))) return null;
      const own = drawn.get(key);
      return own && own !== el && pinned(own) ? null : el;
    }

    // Draws rows [start, end): keeps drawn rows still in it where they are,
    // so a focused one stays focused, and builds the others. A `fresh` draw
    // keeps only the rows `same` vouches for: an unchanged row costs
    // neither a build nor a new layout.
    function draw(start, end, fresh, away = false) {
      const next = new Map();
      const used = new Set();
      const old = options.recycle ? [...drawn.values()] : null;
      const wanted = old && !fresh ? new Set() : null;
      if (wanted) for (let i = start; i < end; i++) wanted.add(keyOf(items[i]));
      for (let i = start; i < end; i++) {
        const key = keyOf(items[i]);
        let el = drawn.get(key);
        if (el && (used.has(el) || !!el.__windowStandIn !== away || (fresh && !away && !(same && same(items[i], el))))) el = null;
        if (!el && away) {
          el = doc.createElement('div');
          el.__windowStandIn = true;
          el.__windowKey = key;
        }
        const spare = old && !away && (!el || fresh) ? spareFor(old, i - start, key, fresh, wanted, used) : null;
        if (!el || spare) {
          el = options.renderRow(items[i], i, spare);
          if (el !== spare && resized) resized.observe(el);
          el.__windowKey = key;
        }
        used.add(el);
        next.set(key, el);
      }
      for (const el of drawn.values()) {
        if (used.has(el)) continue;
        if (ours(el)) el.remove();
        if (resized) resized.unobserve(el);
      }
      let at = host.firstChild;
      for (const el of next.values()) {
        if (el === at) at = at.nextSibling;
        else host.insertBefore(el, at);
      }
      drawn = next;
      range = [start, end];
      far = away;
    }

    // Draws the wanted rows; measured heights that differ from the guesses
    // move the rows above the view, so the scroll place is held on the
    // first row in view.
    function update(fresh, depth = 0) {
      if (!attached()) return;
      const scrollTop = scroller.scrollTop;
      const y = scrollTop - origin();
      const anchor = scroller.clientHeight ? indexAt(y) : 0;
      // Rows measured above the view (or a whole list within a tree above
      // it) move what is in view by as much as they grew.
      const anchorTop = tops[anchor];
      // At the end the list stays at the end, whatever the measured heights.
      const atEnd = scrollTop > 0 && scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1;
      const [start, end, away] = wantedRange();
      if (!fresh && start === range[0] && end === range[1] && away === far) return;
      draw(start, end, fresh, away);
      placeSpacers();
      // Setting the scroll place ends a smooth scroll where it is (End and
      // Page Down stopped short in WebKitGTK; Home right after End stayed at
      // the end): while one runs or a key or the wheel asked for one, the
      // rows in view may move by what the rows above grew, and one that
      // reached the end is put there once it rests. A place the engine
      // moved while rows were put in is put back all the same.
      if (measure()) {
        computeTops();
        placeSpacers();
        if (!motion && atEnd) scroller.scrollTop = scroller.scrollHeight;
        else if (!motion && scrollTop > 0 && anchor <= items.length) scroller.scrollTop = scrollTop + tops[anchor] - anchorTop;
      } else if (scroller.scrollTop !== scrollTop) {
        scroller.scrollTop = scrollTop;
      }
      // Measuring may have shown more or fewer rows fit.
      const [s2, e2] = wantedRange();
      if (depth < 3 && (s2 < start || e2 > end)) update(false, depth + 1);
    }

    function schedule() {
      if (frame) return;
      frame = win.requestAnimationFrame(() => {
        frame = 0;
        if (unread && attached()) {
          readPadding();
          computeTops();
          placeSpacers();
        }
        update(false);
      });
    }

    // A row that grows or shrinks (an edit, another width) moves the rows
    // below it: heights are measured again. Rows just drawn report in too,
    // measured already: for them alone the drawn range is not looked at
    // again, which would trim a row out of sight a frame after each redraw.
    const resized = typeof win.ResizeObserver === 'function' ? new win.ResizeObserver((entries) => {
      if (!attached()) return;
      readPadding();
      const moved = measure();
      if (moved) {
        computeTops();
        placeSpacers();
      }
      if (inner && entries.some((entry) => entry.target === host)) for (const peer of peers.get(scroller)) peer();
      else if (moved || entries.some((entry) => entry.target === scroller)) schedule();
    }) : null;

    // Rows someone else removed are no longer watched.
    function forget() {
      if (resized) for (const el of drawn.values()) resized.unobserve(el);
    }

    // A scroll rests once SCROLL_SETTLE_MS and then a frame have passed
    // without a scroll event: on a loaded machine frames can lie further
    // apart than that while the engine's smooth scroll still runs.
    function moved(end) {
      if (!motion) motion = { end, timer: 0, frame: 0 };
      motion.end = Math.min(motion.end, end);
      win.clearTimeout(motion.timer);
      win.cancelAnimationFrame(motion.frame);
      motion.frame = 0;
      motion.timer = win.setTimeout(() => {
        motion.frame = win.requestAnimationFrame(settle);
      }, SCROLL_SETTLE_MS);
    }

    function onScroll() {
      moved(scroller.scrollHeight - scroller.clientHeight);
      schedule();
    }

    // A key or the wheel starts a scroll a frame later: the list's own
    // writes wait for it. Keys typed into a field scroll nothing.
    function onAsked(event) {
      const field = event.target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(event.target.tagName);
      if (event.type === 'keydown' && (field || !SCROLL_KEYS.has(event.key))) return;
      moved(Infinity);
    }

    // A scroll that reached where the list ended at some moment of it (End,
    // or the wheel to the bottom) stays at the end the list has once it
    // rests: rows measured on the way moved the end.
    function settle() {
      const was = motion;
      motion = null;
      if (!was || !attached()) return;
      const end = scroller.scrollHeight - scroller.clientHeight;
      if (scroller.scrollTop >= was.end - 1 && scroller.scrollTop < end - 1) scroller.scrollTop = end;
    }

    scroller.addEventListener('scroll', onScroll, { passive: true });
    scroller.addEventListener('keydown', onAsked, { passive: true });
    scroller.addEventListener('wheel', onAsked, { passive: true });
    if (inner) {
      if (!peers.has(scroller)) peers.set(scroller, new Set());
      peers.get(scroller).add(schedule);
    }
    if (resized) {
      resized.observe(scroller);
      // Unfolded, a list within a tree takes its height: its rows are drawn.
      if (inner) resized.observe(host);
    }

    function clear() {
      forget();
      host.textContent = '';
      dropEdges();
      pad = null;
      items = [];
      drawn = new Map();
      range = [0, 0];
      far = false;
    }

    return {
      // `later`: the caller knows the list lies below the view (a folder
      // further down a tree): it is drawn as a stand-in without waiting for
      // a layout, its rows once the frame is laid out and shows them near.
      setItems(next, { later = false } = {}) {
        items = Array.isArray(next) ? next : [];
        if (!attached()) {
          forget();
          host.textContent = '';
          dropEdges();
          drawn = new Map();
          range = [0, 0];
          far = false;
        }
        // Below the view, the padding is read once the frame is laid out: a
        // style read after each list's first row costs a style pass of the
        // whole tree, forty of them on a switch to the folder view. Until
        // then it is taken as the lists above have it.
        if (later && inner) {
          const known = peerStyle.get(scroller);
          if (known) ({ pad, gap } = known);
          else if (!pad) pad = { top: 0, bottom: 0 };
          unread = true;
          computeTops();
          draw(0, Math.min(items.length, 1), true, true);
          placeSpacers();
          schedule();
          return;
        }
        readPadding();
        computeTops();
        update(true);
      },
      // Scrolls a row that is not drawn into the drawn part; answers its element.
      reveal(key) {
        if (!attached()) return null;
        const i = items.findIndex((it) => keyOf(it) === String(key));
        if (i < 0) return null;
        if (i < range[0] || i >= range[1] || far) {
          scroller.scrollTop = origin() + tops[i];
          update(false);
        }
        const el = drawn.get(String(key));
        return el && !el.__windowStandIn ? el : null;
      },
      clear,
      destroy() {
        clear();
        if (frame) win.cancelAnimationFrame(frame);
        frame = 0;
        if (motion) {
          win.clearTimeout(motion.timer);
          win.cancelAnimationFrame(motion.frame);
        }
        motion = null;
        scroller.removeEventListener('scroll', onScroll);
        scroller.removeEventListener('keydown', onAsked);
        scroller.removeEventListener('wheel', onAsked);
        if (inner) peers.get(scroller).delete(schedule);
        if (resized) resized.disconnect();
      },
    };
  }

  window.QorWindowedList = { create };
})();
