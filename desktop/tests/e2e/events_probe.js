// Injected into every page by the events build. In pages of the local asset scheme it gives the
// end-to-end tests what a page library would: listen and unlisten as pages use them, emit and
// emit_to, and report() to the fixture. The tests drive it with scripts evaluated in the page.
(function () {
  if (location.protocol !== 'quorvel:' || window.top !== window) return;
  const fixture = 'http://127.0.0.1:@@E2E_PORT@@';
  const bridge = window['@@BRIDGE@@'];

  function report(kind, data) {
    const body = JSON.stringify(Object.assign({ kind: kind, page: location.href }, data || {}));
    return fetch(fixture + '/report', { method: 'POST', mode: 'no-cors', keepalive: body.length < 60000, body: body });
  }

  function listen(event, target, handler) {
    return bridge.invoke('plugin:event|listen', { event: event, target: target, handler: bridge.transformCallback(handler) });
  }

  function unlisten(event, eventId) {
    window['@@EVENT_INTERNALS@@'].unregisterListener(event, eventId);
    return bridge.invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  // Runs `body` and reports under `kind` what it resolved to ({ok}) or rejected with ({error}).
  async function attempt(kind, body) {
    try {
      await report(kind, { ok: await body() });
    } catch (error) {
      await report(kind, { error: String(error && error.message || error) });
    }
  }

  Object.defineProperty(window, 'e2e', {
    value: Object.freeze({ report: report, listen: listen, unlisten: unlisten, attempt: attempt, invoke: bridge.invoke }),
  });
  addEventListener('load', () => report('loaded', {
    innerWidth: innerWidth, innerHeight: innerHeight, devicePixelRatio: devicePixelRatio,
  }));
})();
