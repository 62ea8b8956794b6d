  Object.defineProperty(window['@@BRIDGE@@'], 'ipc', {
    value: Object.freeze((message) => window['@@BRIDGE@@'].postMessage(message)),
  });
