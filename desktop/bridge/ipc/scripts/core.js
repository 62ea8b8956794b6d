  (function () {
    const bridge = window['@@BRIDGE@@'];
    const callbacks = new Map();

    // Identifiers are drawn from the system's random source 64 at a time rather than one typed
    // array and one call into the engine per identifier, two of each per invocation. The buffer
    // lives only in this closure, so the page cannot read identifiers before they are handed out.
    const randomIdentifiers = new Uint32Array(64);
    let nextRandomIdentifier = randomIdentifiers.length;

    function randomIdentifier() {
      if (nextRandomIdentifier === randomIdentifiers.length) {
        window.crypto.getRandomValues(randomIdentifiers);
        nextRandomIdentifier = 0;
      }
      return randomIdentifiers[nextRandomIdentifier++];
    }

    function transformCallback(callback, once = false) {
      const identifier = randomIdentifier();
      callbacks.set(identifier, (data) => {
        if (once) unregisterCallback(identifier);
        return callback && callback(data);
      });
      return identifier;
    }

    function unregisterCallback(identifier) {
      callbacks.delete(identifier);
    }

    function runCallback(identifier, data) {
      const callback = callbacks.get(identifier);
      if (callback) {
        callback(data);
      } else {
        console.warn(`[Quorvel] Couldn't find callback id ${identifier}. This can happen when the page is reloaded while a native asynchronous operation is running.`);
      }
    }

    const queue = [];
    let polling = false;

    function sendWhenReady(message) {
      if (bridge.ipc) {
        bridge.ipc(message);
        return;
      }
      queue.push(message);
      if (polling) return;
      polling = true;
      const timer = setInterval(() => {
        if (!bridge.ipc) return;
        clearInterval(timer);
        for (const queued of queue.splice(0)) bridge.ipc(queued);
      }, 50);
    }

    function invoke(cmd, payload = {}, options) {
      return new Promise((resolve, reject) => {
        let error = 0;
        const callback = transformCallback((result) => {
          resolve(result);
          unregisterCallback(error);
        }, true);
        error = transformCallback((failure) => {
          reject(failure);
          unregisterCallback(callback);
        }, true);
        sendWhenReady({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
      });
    }

    function convertFileSrc(filePath, protocol = 'asset') {
      return protocol + '://localhost/' + encodeURIComponent(filePath);
    }

    const members = { convertFileSrc, transformCallback, unregisterCallback, runCallback, callbacks, invoke };
    for (const [name, value] of Object.entries(members)) Object.defineProperty(bridge, name, { value: value });
  })();
