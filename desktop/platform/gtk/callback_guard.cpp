/*
 * Turns the exception being handled into one line on standard error, with a fixed text as the
 * fallback if building that line throws.
 */
#include "platform/gtk/callback_guard.h"

#include <cstdio>
#include <exception>
#include <string>

namespace quorvel::gtk {

void reportDroppedAfterException(char const* what) noexcept
{
    try {
        std::string reason = "an unknown exception";
        try {
            // Rethrows the exception the caller is handling to recover its type; with none being
            // handled, this would end the process.
            throw;
        } catch (std::exception const& exception) {
            reason = exception.what();
        } catch (...) {
        }
        // The reason may quote what a page sent; it stays on one line.
        for (char& c : reason) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        }
        std::string const line = std::string("quorvel: dropped ") + what + " after an internal error: " + reason + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } catch (...) {
        std::fputs("quorvel: dropped work after an internal error\n", stderr);
    }
}

}
