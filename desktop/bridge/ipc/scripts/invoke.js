// The transport: sends one invocation, over the "ipc" scheme while that works and through the
// "ipc" script message handler once it has failed. The invoke key lives only in this closure.
(function () {
  const invokeKey = @@INVOKE_KEY@@;
  const bridge = window['@@BRIDGE@@'];
  const ipcObject = window.ipc;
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
    return { contentType: 'application/json', body: JSON.stringify(payload, replacer) };
  }

  function sendByMessage(message) {
    const options = Object.assign({}, message.options, { customProtocolIpcBlocked: schemeFailed });
    const posted = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      '@@INVOKE_KEY_MEMBER@@': invokeKey,
    };
    ipcObject.postMessage(encodePayload(posted, true).body);
  }

  function readBody(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    if (contentType === 'application/json') return response.json();
    if (contentType === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  function sendByScheme(message) {
    const { contentType, body } = encodePayload(message.payload, false);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('@@CALLBACK_HEADER@@', String(message.callback));
    headers.set('@@ERROR_HEADER@@', String(message.error));
    headers.set('@@INVOKE_KEY_HEADER@@', invokeKey);
    fetch(bridge.convertFileSrc(message.cmd, '@@IPC_SCHEME@@'), { method: 'POST', body: body, headers: headers }).then(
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
