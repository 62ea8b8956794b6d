#pragma once

#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Registers `registration.scheme` on `context` (a web view's own), secure and CORS-enabled, so that
// https pages may call it. Each request reaches the handler, which knows its web view, with a body
// that is read only if the handler asks for it. It is finished when the handler's responder is
// called, or as a failed load once the responder is gone uncalled.
Result<void> registerScheme(WebKitWebContext* context, shell::SchemeRegistration registration);

// The label under which the shell knows `webView`.
inline constexpr char kWebViewLabelKey[] = "quorvel-web-view-label";

}
