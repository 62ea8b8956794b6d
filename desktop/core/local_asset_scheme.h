#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The private scheme that serves the built-in web files; its host is always "localhost".
inline constexpr char kLocalAssetScheme[] = "quorvel";

// The address of a built-in file, e.g. "index.html" → "quorvel://localhost/index.html".
inline std::string localAssetUrl(std::string_view path)
{
    std::string url = std::string(kLocalAssetScheme) + "://localhost/";
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return url + std::string(path);
}

}
