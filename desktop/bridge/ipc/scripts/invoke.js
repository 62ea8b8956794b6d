// The transport: sends one invocation, over the "ipc" scheme while that works and through the
// "ipc" script message handler once it has failed. The invoke key lives only in this closure, and
// nothing the page can reach ever holds it: everything it is handed to (fetch, the header and
// message builders, the message handler) was taken from the page's globals when this script ran,
// before any page script, and the objects that carry it have no prototype. A page that later
// replaces fetch, Headers, JSON.stringify, a prototype's members or window.webkit changes nothing
// here.
(function () {
  const invokeKey = @@INVOKE_KEY@@;
  const bridge = window['@@BRIDGE@@'];
  // The message handler itself, not window.ipc, which looks window.webkit up on every call.
  const handler = window.webkit.messageHandlers.@@IPC_HANDLER@@;
  const postToHandler = handler.postMessage.bind(handler);
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const call = Function.prototype.call.bind(Function.prototype.call);
  const forEachHeader = NativeHeaders.prototype.forEach;
  const stringify = JSON.stringify;
  const createObject = Object.create;
  const assign = Object.assign;
  const encodeName = encodeURIComponent;
  const sliceText = String.prototype.slice;
  const keyText = stringify(invokeKey);
  // Set by the bridge after the invoker's own headers, whatever letter case those used.
  const bridgeHeaders = new Set(['content-type', '@@CALLBACK_HEADER@@'.toLowerCase(), '@@ERROR_HEADER@@'.toLowerCase(),
    '@@INVOKE_KEY_HEADER@@'.toLowerCase()]);
  const isBridgeHeader = Set.prototype.has.bind(bridgeHeaders);
  let schemeFailed = false;

  // Called for every value in a payload; most are strings and numbers, which leave at once.
  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (typeof value['@@TO_BRIDGE@@'] === 'function') return value['@@TO_BRIDGE@@']();
    return value;
  }

  function encodePayload(payload, jsonOnly) {
    const binary = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
    if (binary && !jsonOnly) {
      // fetch() would send a plain Array as its comma-separated text; its numbers are the bytes.
      const body = Array.isArray(payload) ? new Uint8Array(payload) : payload;
      return { contentType: 'application/octet-stream', body: body };
    }
    return { contentType: 'application/json', body: stringify(payload, replacer) };
  }

  // A plain object without a prototype: reading or filling it runs no page code.
  function record(entries) {
    return assign(createObject(null), entries);
  }

  function sendByMessage(message) {
    const options = assign({}, message.options, { customProtocolIpcBlocked: schemeFailed });
    const posted = record({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
    });
    // The key goes in front of the rest, by concatenation, never through JSON.stringify: the
    // application finds it there without reading the rest of the message.
    const rest = stringify(posted, replacer);
    postToHandler('{"@@INVOKE_KEY_MEMBER@@":' + keyText + ',' + call(sliceText, rest, 1));
  }

  function readBody(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    if (contentType === 'application/json') return response.json();
    if (contentType === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  // The invoker's headers, read through the engine's own Headers (which checks and lower-cases
  // their names), then the bridge's own, which replace any of the same name.
  function requestHeaders(message, contentType) {
    const headers = createObject(null);
    const given = new NativeHeaders((message.options && message.options.headers) || {});
    call(forEachHeader, given, (value, name) => {
      if (!isBridgeHeader(name)) headers[name] = value;
    });
    headers['Content-Type'] = contentType;
    headers['@@CALLBACK_HEADER@@'] = '' + message.callback;
    headers['@@ERROR_HEADER@@'] = '' + message.error;
    headers['@@INVOKE_KEY_HEADER@@'] = invokeKey;
    return headers;
  }

  function sendByScheme(message) {
    const { contentType, body } = encodePayload(message.payload, false);
    const init = record({ method: 'POST', body: body, headers: requestHeaders(message, contentType) });
    nativeFetch('@@IPC_SCHEME@@://localhost/' + encodeName(message.cmd), init).then(
      (response) => {
        const succeeded = response.headers.get('@@STATUS_HEADER@@') === 'ok';
        return readBody(response).then((data) => bridge.runCallback(succeeded ? message.callback : message.error, data));
      },
      () => {
        console.warn('IPC custom protocol failed, Quorvel will now use the postMessage interface instead');
        schemeFailed = true;
        sendByMessage(message);
      });
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: (message) => (schemeFailed ? sendByMessage(message) : sendByScheme(message)),
  });
})();
