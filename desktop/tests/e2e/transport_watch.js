// Test builds only: runs before the bridge's scripts take fetch, so that a test page can watch,
// hold back or take over what the bridge sends over the "ipc" scheme. A page sets
// window.__e2eFetch to a function of (input, init) and reaches the engine's own fetch through
// window.__e2eRealFetch. A shipped build has no such script: there the bridge's fetch is out of
// the page's reach.
(function () {
  const realFetch = window.fetch;
  Object.defineProperty(window, '__e2eRealFetch', { value: realFetch });
  window.__e2eFetch = null;
  window.fetch = function (input, init) {
    return (window.__e2eFetch || realFetch).apply(this, arguments);
  };
})();
