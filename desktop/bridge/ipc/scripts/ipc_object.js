// The handler is taken when this script runs, before any page script: replacing window.webkit
// later does not change where the bridge's messages go.
(function () {
  const handler = window.webkit.messageHandlers.@@IPC_HANDLER@@;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: function (s) { post(s); } }),
  });
})();
