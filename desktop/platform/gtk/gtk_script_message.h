#pragma once

#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Registers `registration.name` on `manager`, the user content manager of `webView` alone.
// Text messages reach the handler, which knows its web view; messages arriving after the web view
// is gone are dropped. The handler lives as long as the manager.
Result<void> registerScriptMessageHandler(WebKitUserContentManager* manager, WebKitWebView* webView, shell::ScriptMessageRegistration registration);

}
