// Runs in an isolated script world in every frame. WebKitGTK does not tell the native side
// whether a file input asks for a folder, so each activation of a file input reports it here,
// before the engine asks for the file chooser.
(() => {
  const handler = window.webkit.messageHandlers.quorvelFileInputKind;
  addEventListener('click', (event) => {
    const target = event.composedPath()[0];
    if (!(target instanceof HTMLInputElement) || target.type !== 'file')
      return;
    handler.postMessage(target.webkitdirectory ? 'folders' : 'files');
  }, { capture: true });
})();
