((bridge, channel) => bridge.invoke('@@CHANNEL_FETCH_COMMAND@@', null, { headers: { '@@CHANNEL_ID_HEADER@@': '@@DATA_ID@@' } }).then(
  (response) => bridge.runCallback(channel, { message: response, index: @@INDEX@@ }),
  (error) => (bridge.callbacks.has(channel) ? console.error(error) : bridge.runCallback(channel, null))))(window['@@BRIDGE@@'], @@CHANNEL@@);
