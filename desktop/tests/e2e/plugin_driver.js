// Injected into every page by the plugin driver build. In the main frame of pages of the local
// asset scheme it runs the batches of invocations the test serves as /batch/1, /batch/2, … on the
// fixture, one after the other, and reports each batch's answers. Arguments written as
// {"$fetch": path} become the bytes of that fixture file, {"$zeros": n} n zero bytes; a payload
// may be such a value itself (a raw-bytes invocation). A batch survives a reload: its number is
// kept in the window's name.
(function () {
  if (location.protocol !== 'quorvel:' || window.top !== window) return;
  const fixture = 'http://127.0.0.1:@@E2E_PORT@@';

  function send(kind, data) {
    const body = JSON.stringify(Object.assign({ kind: kind, page: location.href }, data));
    return fetch(fixture + '/report', { method: 'POST', mode: 'no-cors', body: body });
  }

  async function materialise(value) {
    if (Array.isArray(value)) return Promise.all(value.map(materialise));
    if (value === null || typeof value !== 'object') return value;
    if ('$fetch' in value) return new Uint8Array(await (await fetch(fixture + value.$fetch)).arrayBuffer());
    if ('$zeros' in value) return new Uint8Array(value.$zeros);
    const result = {};
    for (const [key, member] of Object.entries(value)) result[key] = await materialise(member);
    return result;
  }

  function base64(buffer) {
    const bytes = new Uint8Array(buffer);
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return btoa(text);
  }

  async function run(call) {
    if (call.page === 'viewport') {
      return { ok: { innerWidth: innerWidth, innerHeight: innerHeight, devicePixelRatio: devicePixelRatio } };
    }
    try {
      const answer = await window.__QUORVEL__.invoke(call.cmd, await materialise(call.payload));
      return answer instanceof ArrayBuffer ? { bytes: base64(answer) } : { ok: answer };
    } catch (error) {
      return { error: error };
    }
  }

  async function loop() {
    for (;;) {
      const number = Number(window.name.startsWith('driver-batch-') ? window.name.slice(13) : '1');
      let batch = null;
      try {
        const response = await fetch(fixture + '/batch/' + number);
        if (response.ok) batch = await response.json();
      } catch (error) {
        batch = null;
      }
      if (!batch) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        continue;
      }
      window.name = 'driver-batch-' + (number + 1);
      const answers = {};
      for (const call of batch.calls) answers[call.id] = await run(call);
      await send('batch', { number: number, answers: answers });
      if (batch.reload) location.reload();
    }
  }

  addEventListener('load', () => { loop(); });
})();
