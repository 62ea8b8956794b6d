window['@@BRIDGE@@'].plugins.path = Object.freeze({ sep: '/', delimiter: ':' });
