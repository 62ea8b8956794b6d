/*
 * Scans a device directory until it finds a render node this process can both read and write.
 */
#include "shell/compositing.h"

#include <string_view>
#include <system_error>
#include <unistd.h>

namespace quorvel::shell {

bool gpuCompositingAvailable(std::filesystem::path const& deviceDirectory)
{
    std::error_code error;
    // A missing directory sets `error` instead of throwing, so the answer is false.
    for (std::filesystem::directory_iterator it(deviceDirectory, error), end; !error && it != end; it.increment(error)) {
        if (std::string_view(it->path().filename().native()).starts_with("renderD")
            && ::access(it->path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

}
