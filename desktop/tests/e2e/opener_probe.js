// Injected into every page by the opener probe build. In pages of the local asset scheme it
// fetches a list of invocations from the fixture, runs them one after another, and reports
// their answers and where the page's links are in the web view; then it asks the fixture where
// to go next (the harness's steering), so that one launch serves several tests.
(function () {
  if (location.protocol !== 'quorvel:' || window.top !== window) return;
  const fixture = 'http://127.0.0.1:@@E2E_PORT@@';
  const bridge = window['@@BRIDGE@@'];

  function send(kind, data) {
    const body = JSON.stringify(Object.assign({ kind: kind, page: location.href }, data));
    return fetch(fixture + '/report', { method: 'POST', mode: 'no-cors', body: body });
  }

  addEventListener('load', async () => {
    try {
      const calls = await (await fetch(fixture + '/opener-calls.json')).json();
      const answers = [];
      for (const call of calls) {
        try {
          answers.push({ ok: await bridge.invoke(call.cmd, call.args) });
        } catch (error) {
          answers.push({ error: error instanceof Error ? 'thrown ' + error : error });
        }
      }
      const links = Array.from(document.querySelectorAll('a')).map((link) => {
        const box = link.getBoundingClientRect();
        return { href: link.href, x: box.left + box.width / 2, y: box.top + box.height / 2 };
      });
      await send('opener-probe', { answers: answers, links: links });
    } catch (error) {
      await send('opener-probe', { failure: String(error && error.stack || error) });
    }
    for (;;) {
      try {
        const next = await (await fetch(fixture + '/_steer')).text();
        if (next) {
          location.href = next;
          return;
        }
      } catch (error) {
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
  });
})();
