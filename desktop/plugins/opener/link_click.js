// Links meant for another window, or clicked with Control or Shift, are handed to the opener
// instead of the web view: the desktop opens them in the default handler. Whether the opener
// may do so is access control's decision; the outcome is not awaited, so a refusal shows only
// as an unhandled rejection in the console.
(function () {
  const bridge = window['@@BRIDGE@@'];
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];

  // SVG links hold their address and target as animated strings.
  function text(value) {
    if (typeof value === 'string') return value;
    if (value !== null && typeof value === 'object' && typeof value.animVal === 'string') return value.animVal;
    return '';
  }

  function linkOf(event) {
    for (const node of event.composedPath()) {
      if (node instanceof Node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    const href = link ? text(link.href) : '';
    if (!href) return;
    if (text(link.target) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch (_) {
      return;
    }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href });
  });
})();
