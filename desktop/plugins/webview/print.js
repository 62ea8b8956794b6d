// Printing is a native command like any other, so access control decides whether a page may print.
window.print = function () {
  return window['@@BRIDGE@@'].invoke('plugin:webview|print');
};
