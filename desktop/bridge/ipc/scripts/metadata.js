Object.defineProperty(window['@@BRIDGE@@'], 'metadata', {
  value: { currentWindow: { label: @@WINDOW_LABEL@@ }, currentWebview: { label: @@WEBVIEW_LABEL@@ } },
});
