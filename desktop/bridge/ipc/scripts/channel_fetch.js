window['@@BRIDGE@@'].invoke('@@CHANNEL_FETCH_COMMAND@@', null, { headers: { '@@CHANNEL_ID_HEADER@@': '@@DATA_ID@@' } }).then(
  (response) => window['@@BRIDGE@@'].runCallback(@@CHANNEL@@, { message: response, index: @@INDEX@@ }),
  // Sent just as the page was replaced, this script may run in the next page, which has no such
  // channel and whose store never held the message: that is the after-reload warning, not an error.
  (error) => window['@@BRIDGE@@'].callbacks.has(@@CHANNEL@@) ? console.error(error) : window['@@BRIDGE@@'].runCallback(@@CHANNEL@@, null));
