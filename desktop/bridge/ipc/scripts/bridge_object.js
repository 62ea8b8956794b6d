Object.defineProperty(window, '@@SHELL_FLAG@@', { value: true });
if (window['@@BRIDGE@@'] === undefined) {
  Object.defineProperty(window, '@@BRIDGE@@', { value: { plugins: {} } });
}
