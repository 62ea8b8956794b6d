#pragma once

#include <string>

namespace quorvel::bridge {

// The window and web view a page lives in. Bound to a web view's scheme and message handlers
// when they are registered, so a request carries it without being looked up again.
struct WebViewIdentity {
    std::string windowLabel;
    std::string webViewLabel;

    bool operator==(WebViewIdentity const&) const = default;
};

}
