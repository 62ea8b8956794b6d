// Injected into every page by the bridge soak build. In the main frame of pages of the local
// asset scheme it runs one segment of the soak that the fixture describes in /soak-plan.json,
// reports it to the fixture and reloads the page for the next segment; the segment's number
// survives the reload in the window's name.
//
// A segment makes its calls with `lanes` of them in flight at a time: the first half over the
// "ipc" scheme, the second half over the message-handler fallback (fetch fails for "ipc:"
// addresses from then on, so the bridge moves over). Every call's answer is checked against what
// that call, and no other, must get: a greeting naming it, a refusal, an echo of its own large
// or raw payload, bytes made from its number, a channel stream of inline and fetched messages,
// or an event carrying its number. A call that does not settle in time is lost; an answer,
// message or event that arrives a second time is doubled: the bridge's warning that it found no
// callback, for the identifier of a call that has already settled, counts as one.
(function () {
  if (location.protocol !== 'quorvel:' || window.top !== window) return;
  const fixture = 'http://127.0.0.1:@@FIXTURE_PORT@@';
  const bridge = window['@@BRIDGE@@'];
  const TIMED_OUT = { timedOut: true };
  const SAMPLES = 10;

  // What this page saw of the bridge beside the answers themselves.
  const seen = { consumed: new Set(), doubled: 0, stray: 0, schemeFailures: 0, ipcFetches: 0, consoleErrors: 0, errorTexts: [] };
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    const text = String(args[0]);
    const missing = /callback id (\d+)/.exec(text);
    if (missing) {
      if (seen.consumed.has(Number(missing[1]))) seen.doubled++;
      else seen.stray++;
    } else if (/custom protocol failed/.test(text)) {
      seen.schemeFailures++;
    }
    warn(...args);
  };
  // Any console error fails the soak. (A channel message's fetch script evaluated just as the page
  // is replaced may run in the next page; it then warns of an unknown callback, as a late answer does.)
  const error = console.error.bind(console);
  console.error = (...args) => {
    const text = args.map((arg) => (typeof arg === 'string' ? arg : JSON.stringify(arg))).join(' ');
    seen.consoleErrors++;
    if (seen.errorTexts.length < SAMPLES) seen.errorTexts.push(text.slice(0, 200));
    error(...args);
  };

  // The bridge's own fetch, reached through the transport watch the soak's build runs first.
  const realFetch = window.__e2eRealFetch;
  let blockScheme = false;
  window.__e2eFetch = (input, init) => {
    if (String(input && input.url || input).startsWith('ipc:')) {
      seen.ipcFetches++;
      if (blockScheme) return Promise.reject(new TypeError('the soak blocks the scheme'));
    }
    return realFetch(input, init);
  };

  function send(kind, data) {
    const body = JSON.stringify(Object.assign({ kind: kind, page: location.href }, data));
    return realFetch(fixture + '/report', { method: 'POST', mode: 'no-cors', body: body });
  }

  function settleWithin(promise, ms) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(TIMED_OUT), ms);
      promise.then((value) => {
        clearTimeout(timer);
        resolve(value);
      });
    });
  }

  function soakBytes(seed, size) {
    const bytes = new Uint8Array(size);
    for (let k = 0; k < size; k++) bytes[k] = (seed + 7 * k) % 251;
    return bytes;
  }

  // Raw bytes arrive as an ArrayBuffer over the scheme and as an array of numbers over the fallback.
  function bytesMismatch(answer, expected, transport) {
    const wanted = transport === 'scheme' ? 'ArrayBuffer' : 'Array';
    const got = answer instanceof ArrayBuffer ? new Uint8Array(answer) : Array.isArray(answer) ? answer : null;
    if (!got) return 'not bytes: ' + JSON.stringify(answer).slice(0, 80);
    if ((answer instanceof ArrayBuffer ? 'ArrayBuffer' : 'Array') !== wanted) return 'bytes as ' + answer.constructor.name + ', not ' + wanted;
    if (got.length !== expected.length) return got.length + ' bytes, not ' + expected.length;
    for (let k = 0; k < expected.length; k++) {
      if (got[k] !== expected[k]) return 'byte ' + k + ' is ' + got[k] + ', not ' + expected[k];
    }
    return null;
  }

  function expectOk(check) {
    return (outcome) => ('error' in outcome ? 'rejected: ' + JSON.stringify(outcome.error).slice(0, 120) : check(outcome.ok));
  }

  function expectError(text) {
    return (outcome) => ('error' in outcome ? (outcome.error === text ? null : 'wrong error: ' + JSON.stringify(outcome.error).slice(0, 120))
      : 'resolved: ' + JSON.stringify(outcome.ok).slice(0, 80));
  }

  // Events of this page's listener, by the number of the call that emitted them.
  const eventsAwaited = new Map();
  const eventsDelivered = new Set();
  let strayEvents = 0;

  function onEvent(event) {
    const number = event && event.payload && event.payload.call;
    if (eventsDelivered.has(number)) {
      seen.doubled++;
      return;
    }
    const arrived = eventsAwaited.get(number);
    if (!arrived || event.event !== 'soak') {
      strayEvents++;
      return;
    }
    eventsDelivered.add(number);
    eventsAwaited.delete(number);
    arrived();
  }

  // A channel of call `number`: resolves with null once every message and the end have arrived
  // intact, or with what was wrong.
  function openChannel(number, sizes) {
    let resolve;
    const done = new Promise((r) => { resolve = r; });
    const received = new Set();
    let end = null;
    let wrong = null;
    const id = bridge.transformCallback((data) => {
      if (data && data.end) {
        if (end !== null) seen.doubled++;
        end = data.index;
        if (end !== sizes.length) wrong = wrong || 'end at ' + end;
      } else {
        const index = data && data.index;
        if (received.has(index)) {
          seen.doubled++;
          return;
        }
        received.add(index);
        wrong = wrong || channelMessageMismatch(number, sizes, index, data && data.message);
      }
      if (end !== null && received.size >= sizes.length) resolve(wrong);
    });
    const finished = done.then((result) => {
      bridge.unregisterCallback(id);
      seen.consumed.add(id);
      return result;
    });
    return { argument: '__CHANNEL__:' + id, finished: finished };
  }

  function channelMessageMismatch(number, sizes, index, message) {
    if (!(index >= 0 && index < sizes.length)) return 'message index ' + index;
    if (index % 2 === 0) {
      if (!message || message.seed !== number || message.k !== index || message.fill !== 'm'.repeat(sizes[index])) {
        return 'message ' + index + ' is ' + JSON.stringify(message).slice(0, 80);
      }
      return null;
    }
    const got = message instanceof ArrayBuffer ? new Uint8Array(message) : message;
    const wanted = soakBytes(number + index, sizes[index]);
    if (!got || got.length !== wanted.length || wanted.some((value, k) => got[k] !== value)) return 'message ' + index + ' has other bytes';
    return null;
  }

  const CHANNEL_SIZES = [200, 1500, 9000, 300]; // JSON inline, raw fetched, JSON fetched, raw inline
  const LARGE_FILL = "a'b\\c\"d\u00e9-".repeat(1100); // over 10 KiB once serialised, quotes and backslashes included

  // The call numbered `number`: what to invoke and how to check what comes back.
  function makeCall(number, transport, plan) {
    switch (number % 10) {
    case 0:
    case 5: {
      const name = 'soak-' + number;
      return { cmd: 'greet', payload: { name: name }, check: expectOk((answer) => (answer === plan.greeting.replace('{name}', name) ? null : 'greeting ' + answer)) };
    }
    case 1: {
      const cmd = number % 20 < 10 ? 'plugin:webview|print' : 'plugin:soak|nothing';
      return { cmd: cmd, payload: {}, check: expectError('Command ' + cmd + ' not allowed by ACL') };
    }
    case 2: {
      const payload = { call: number, fill: LARGE_FILL + number };
      return { cmd: 'soak_echo', payload: payload,
        check: expectOk((answer) => (answer && answer.call === number && answer.fill === payload.fill ? null : 'large echo of ' + (answer && answer.call))) };
    }
    case 3: {
      const bytes = soakBytes(number, 256);
      return { cmd: 'soak_echo', payload: bytes, check: expectOk((answer) => bytesMismatch(answer, bytes, transport)) };
    }
    case 4:
      return { cmd: 'soak_bytes', payload: { seed: number, size: 2000 }, check: expectOk((answer) => bytesMismatch(answer, soakBytes(number, 2000), transport)) };
    case 6:
      return { cmd: 'greet', payload: {}, check: expectError('invalid args `name` for command `greet`: command greet missing required key name') };
    case 7: {
      const channel = openChannel(number, CHANNEL_SIZES);
      return { cmd: 'soak_stream', payload: { onMessage: channel.argument, seed: number, sizes: CHANNEL_SIZES }, after: channel.finished,
        check: expectOk((answer) => (answer && answer.sent === CHANNEL_SIZES.length && answer.failures.length === 0 ? null : 'stream answered ' + JSON.stringify(answer))) };
    }
    case 8: {
      const delivered = new Promise((resolve) => eventsAwaited.set(number, () => resolve(null)));
      return { cmd: 'plugin:event|emit', payload: { event: 'soak', payload: { call: number } }, after: delivered,
        check: expectOk((answer) => (answer === null ? null : 'emit answered ' + JSON.stringify(answer))) };
    }
    default: {
      const payload = { call: number, text: 'small' };
      return { cmd: 'soak_echo', payload: payload, check: expectOk((answer) => (answer && answer.call === number && answer.text === 'small' ? null : 'echo of ' + JSON.stringify(answer))) };
    }
    }
  }

  // The two callback identifiers invoke() has just registered: the last two of the map.
  function newestCallbacks() {
    let before;
    let last;
    for (const id of bridge.callbacks.keys()) {
      before = last;
      last = id;
    }
    return [before, last];
  }

  // invoke(), with the call's callback identifiers counted as consumed once it has settled.
  function invokeTracked(cmd, payload) {
    const answer = bridge.invoke(cmd, payload);
    const ids = newestCallbacks();
    const consume = () => ids.forEach((id) => seen.consumed.add(id));
    answer.then(consume, consume);
    return answer;
  }

  function makeSegment(number) {
    return { number: number, calls: 0, lost: 0, wrong: 0, lateSettled: 0, samples: [] };
  }

  function note(segment, what, number, cmd, detail) {
    segment[what]++;
    if (segment.samples.length < SAMPLES) segment.samples.push({ what: what, call: number, cmd: cmd, detail: detail });
  }

  async function runCall(segment, number, transport, plan) {
    const call = makeCall(number, transport, plan);
    const answer = invokeTracked(call.cmd, call.payload).then((value) => ({ ok: value }), (failure) => ({ error: failure }));
    const outcome = await settleWithin(answer, plan.callTimeoutMs);
    if (outcome === TIMED_OUT) {
      note(segment, 'lost', number, call.cmd, 'no answer');
      answer.then(() => segment.lateSettled++);
      return;
    }
    const mismatch = call.check(outcome);
    if (mismatch) note(segment, 'wrong', number, call.cmd, mismatch);
    if (call.after) {
      const after = await settleWithin(call.after, plan.callTimeoutMs);
      if (after === TIMED_OUT) note(segment, 'lost', number, call.cmd, 'messages or event missing');
      else if (after) note(segment, 'wrong', number, call.cmd, after);
    }
  }

  async function runCalls(segment, from, to, transport, plan) {
    let next = from;
    const lane = async () => {
      while (next < to) {
        const number = next++;
        await runCall(segment, number, transport, plan);
        segment.calls++;
        const done = segment.number * plan.calls + segment.calls;
        if (done % plan.progressEvery === 0) send('progress', { calls: done });
      }
    };
    await Promise.all(Array.from({ length: plan.lanes }, lane));
  }

  // Answers owed to the page before this one have been sent once the native side owes none.
  async function lateAnswersSent() {
    for (let attempt = 0; attempt < 500; attempt++) {
      const status = await invokeTracked('soak_status');
      if (status.answersOwed === 0) return true;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return false;
  }

  async function run(number, plan) {
    const segment = makeSegment(number);
    const lateSent = await lateAnswersSent();
    const strayBefore = seen.stray;
    const handler = bridge.transformCallback(onEvent);
    await invokeTracked('plugin:event|listen', { event: 'soak', target: { kind: 'Any' }, handler: handler });

    const first = number * plan.calls;
    const middle = first + Math.floor(plan.calls / 2);
    const callsBeforeScheme = seen.ipcFetches;
    await runCalls(segment, first, middle, 'scheme', plan);
    const schemeFetches = seen.ipcFetches - callsBeforeScheme;
    blockScheme = true;
    await runCalls(segment, middle, first + plan.calls, 'fallback', plan);
    const fallbackFetchAttempts = seen.ipcFetches - callsBeforeScheme - schemeFetches;
    const status = await invokeTracked('soak_status');

    await send('segment', {
      number: number,
      calls: segment.calls,
      schemeCalls: middle - first,
      lost: segment.lost,
      wrong: segment.wrong,
      lateSettled: segment.lateSettled,
      doubled: seen.doubled,
      strayAnswers: seen.stray - strayBefore,
      strayAnswersBefore: strayBefore,
      lateAnswersSent: lateSent,
      strayEvents: strayEvents,
      schemeFetches: schemeFetches,
      fallbackFetchAttempts: fallbackFetchAttempts,
      schemeFailures: seen.schemeFailures,
      consoleErrors: seen.consoleErrors,
      consoleErrorTexts: seen.errorTexts,
      callbacksLeft: bridge.callbacks.size,
      eventsAwaited: eventsAwaited.size,
      pending: status,
      samples: segment.samples,
    });
    if (number + 1 < plan.segments) {
      window.name = 'soak-segment-' + (number + 1);
      // Left in flight over the reload: their answers reach the next page, which has no callbacks
      // for them, and the streams' fetched messages are stored for a page that is going away.
      for (let k = 0; k < plan.lateAtReload; k++) {
        bridge.invoke('soak_later', { ms: 20 });
        bridge.invoke('soak_stream', { onMessage: openChannel(-1, CHANNEL_SIZES).argument, seed: k, sizes: [20000, 20000, 20000, 20000] });
      }
      location.reload();
    }
  }

  addEventListener('load', async () => {
    const number = window.name.startsWith('soak-segment-') ? Number(window.name.slice(13)) : 0;
    try {
      const plan = await (await realFetch(fixture + '/soak-plan.json')).json();
      await run(number, plan);
    } catch (failure) {
      send('failure', { number: number, failure: String(failure && failure.stack || failure) });
    }
  });
})();
