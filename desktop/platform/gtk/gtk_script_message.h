#pragma once

#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Registers `registration.name` on `manager`, the user content manager of `webView` alone.
// Text messages reach the handler with the web view's label and main-frame address; the
// handler lives as long as the manager.
Result<void> registerScriptMessageHandler(WebKitUserContentManager* manager, WebKitWebView* webView, shell::ScriptMessageRegistration registration);

}
