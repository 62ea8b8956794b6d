window['@@BRIDGE@@'].invoke('@@CHANNEL_FETCH_COMMAND@@', null, { headers: { '@@CHANNEL_ID_HEADER@@': '@@DATA_ID@@' } }).then(
  (response) => window['@@BRIDGE@@'].runCallback(@@CHANNEL@@, { message: response, index: @@INDEX@@ }),
  (error) => console.error(error));
