  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(window['@@BRIDGE@@'], '@@PATTERN_MEMBER@@', { value: deepFreeze({ pattern: 'brownfield' }) });
