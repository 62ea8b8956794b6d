Object.defineProperty(window, '@@EVENT_INTERNALS@@', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const registry = window['@@EVENT_LISTENERS@@'];
      const listeners = registry && registry[event];
      const listener = listeners && listeners[eventId];
      if (!listener) return;
      delete listeners[eventId];
      window['@@BRIDGE@@'].unregisterCallback(listener.handlerId);
    },
  }),
});
