// An element carrying the drag-region attribute (with any value but "false") is a handle for the
// window: a press of the main button moves the window, a double press toggles maximizing. The
// commands pass the access check like any other; a refusal is not the page's concern.
(function () {
  const attribute = '@@DRAG_REGION_ATTRIBUTE@@';
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return;
    const value = target.getAttribute(attribute);
    if (value === null || value === 'false') return;
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 1 ? 'start_dragging' : 'internal_toggle_maximize';
    window['@@BRIDGE@@'].invoke('plugin:window|' + command).catch(() => {});
  });
})();
