Object.defineProperty(window, 'ipc', {
  value: Object.freeze({postMessage: function(s) {window.webkit.messageHandlers.@@IPC_HANDLER@@.postMessage(s);}})
});