// Injected into every page by the access probe build. In pages of the local asset scheme it
// fetches the list of calls from the fixture, invokes each one over the "ipc" scheme, then
// again after making the scheme fail (so the bridge moves to the message-handler fallback), and
// reports every answer to the fixture. A call is a command name (invoked with {}, its answer
// filed under the name) or { id, cmd, payload } (filed under the id).
(function () {
  if (location.protocol !== 'quorvel:' || window.top !== window) return;
  const fixture = 'http://127.0.0.1:@@E2E_PORT@@';
  const warnings = [];
  const originalWarn = console.warn;
  console.warn = (...args) => { warnings.push(args.join(' ')); originalWarn.apply(console, args); };

  function send(kind, data) {
    const body = JSON.stringify(Object.assign({ kind: kind, page: location.href }, data));
    return fetch(fixture + '/report', { method: 'POST', mode: 'no-cors', body: body });
  }

  // The first invocation alone: when the scheme fails, it moves the page to the fallback and
  // every later one goes there directly.
  async function invokeAll(commands) {
    const answers = {};
    const ask = async (call) => {
      const { id, cmd, payload } = typeof call === 'string' ? { id: call, cmd: call, payload: {} } : call;
      try {
        answers[id] = { ok: await window.__QUORVEL__.invoke(cmd, payload) };
      } catch (error) {
        answers[id] = { error: error };
      }
    };
    await ask(commands[0]);
    await Promise.all(commands.slice(1).map(ask));
    return answers;
  }

  addEventListener('load', async () => {
    try {
      const commands = await (await fetch(fixture + '/commands.json')).json();
      const scheme = await invokeAll(commands);
      // The bridge's own fetch, which only this test build lets a page reach.
      const realFetch = window.__e2eRealFetch;
      window.__e2eFetch = (input, init) => String(input).startsWith('ipc:')
        ? Promise.reject(new TypeError('blocked by the probe')) : realFetch(input, init);
      const fallback = await invokeAll(commands);
      await send('probe', { scheme: scheme, fallback: fallback, warnings: warnings });
    } catch (error) {
      await send('probe', { failure: String(error && error.stack || error) });
    }
  });
})();
