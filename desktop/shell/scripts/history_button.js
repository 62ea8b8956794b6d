// The mouse's back or forward button, which never reaches the engine: a synthetic mousedown or
// mouseup with DOM button 3 or 4 at the pointer, and on a mouseup the page does not cancel, a
// step through the history. x, y, pageX, pageY, layerX and layerY are getters that
// MouseEventInit cannot set, so they are pinned on the instance to the pointer's view coordinates.
(function (e) {
  const target = document.elementFromPoint(e.x, e.y) || document.body || document.documentElement;
  if (!target) return;
  const event = new MouseEvent(e.type, {
    button: e.button, buttons: e.buttons, detail: e.detail,
    clientX: e.x, clientY: e.y, screenX: e.windowScreenX + e.x, screenY: e.windowScreenY + e.y,
    bubbles: true, cancelable: true, composed: true,
    ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey,
  });
  for (const name of ['x', 'pageX', 'layerX']) Object.defineProperty(event, name, { value: e.x });
  for (const name of ['y', 'pageY', 'layerY']) Object.defineProperty(event, name, { value: e.y });
  const proceed = target.dispatchEvent(event);
  if (proceed && e.history) window.history[e.history]();
})(@@EVENT@@);
