(function () {
  if (window['@@EVENT_LISTENERS@@'] === undefined) {
    Object.defineProperty(window, '@@EVENT_LISTENERS@@', { value: Object.create(null) });
  }
  if (window['@@EVENT_LISTENERS@@']['@@EVENT@@'] === undefined) {
    Object.defineProperty(window['@@EVENT_LISTENERS@@'], '@@EVENT@@', { value: Object.create(null) });
  }
  Object.defineProperty(window['@@EVENT_LISTENERS@@']['@@EVENT@@'], '@@EVENT_ID@@', {
    value: { target: @@TARGET@@, handlerId: @@HANDLER@@ },
    configurable: true,
  });
})()
