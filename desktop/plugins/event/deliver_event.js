(function () { const fn = window['@@EVENT_DISPATCHER@@']; fn && fn({event: '@@EVENT@@', payload: @@PAYLOAD@@}, @@IDS@@) })()
