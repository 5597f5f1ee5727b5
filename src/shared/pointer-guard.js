// QorPointerGuard: whether a mousemove over a list the arrow keys drive is
// the user moving the pointer. While the arrows move the selection, a
// pointer resting over the list does not take it back: the list scrolls
// under it and the web view then sends a mousemove for the unmoved pointer.
(function () {
  'use strict';

  function create() {
    let keyboard = false;
    let x = -1;
    let y = -1;
    return {
      /** The arrows moved the selection. */
      keyboardMoved() {
        keyboard = true;
        x = -1;
        y = -1;
      },
      /** The list was drawn afresh: the pointer may select again. */
      reset() {
        keyboard = false;
        x = -1;
        y = -1;
      },
      /** True when this mousemove may select the row under the pointer. */
      pointerMoved(event) {
        if (keyboard) {
          if (x < 0 && y < 0) {
            x = event.clientX;
            y = event.clientY;
            return false;
          }
          if (x === event.clientX && y === event.clientY) return false;
          keyboard = false;
        }
        x = event.clientX;
        y = event.clientY;
        return true;
      },
    };
  }

  window.QorPointerGuard = { create };
})();
