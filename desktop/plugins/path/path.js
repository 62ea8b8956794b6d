Object.defineProperty(window['@@BRIDGE@@'].plugins, 'path', {
  value: Object.freeze({ sep: '/', delimiter: ':' }),
  enumerable: true,
});
