  Object.defineProperty(window, '@@EVENT_DISPATCHER@@', {
    value: (eventData, ids) => {
      const registry = window['@@EVENT_LISTENERS@@'];
      const listeners = registry && registry[eventData.event];
      if (!listeners) return;
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          window['@@BRIDGE@@'].runCallback(listener.handlerId, eventData);
        }
      }
    },
  });
