// Page zoom from the keyboard (Control with "-", "=" or "+", "0") and from Control with the
// mouse wheel, applied through the web view plugin's zoom command.
(function () {
  const step = 0.2;
  const smallest = 0.2;
  const largest = 10;
  let level = 1;

  function zoomTo(next) {
    level = Math.min(largest, Math.max(smallest, next));
    window['@@BRIDGE@@'].invoke('plugin:webview|set_webview_zoom', { value: level }).catch(() => {});
  }

  window.addEventListener('keydown', (event) => {
    if (!event.ctrlKey) return;
    if (event.key === '-') zoomTo(level - step);
    else if (event.key === '=' || event.key === '+') zoomTo(level + step);
    else if (event.key === '0') zoomTo(1);
  });
  window.addEventListener('wheel', (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    zoomTo(event.deltaY < 0 ? level + step : level - step);
  }, { passive: false });
})();
