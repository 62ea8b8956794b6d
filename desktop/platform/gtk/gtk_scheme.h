#pragma once

#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Registers `registration.scheme` on `context` (a web view's own), secure and CORS-enabled, so that
// https pages may call it. Each request reaches the handler, which knows its web view, and is
// finished exactly once: when the handler's responder is called, or with an error when the
// responder is dropped unanswered.
Result<void> registerScheme(WebKitWebContext* context, shell::SchemeRegistration registration);

// The label under which the shell knows `webView`.
inline constexpr char kWebViewLabelKey[] = "quorvel-web-view-label";

}
