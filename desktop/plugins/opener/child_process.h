#pragma once

#include "core/error.h"

#include <string>
#include <vector>

namespace quorvel::plugins::opener {

// The system's text for an errno value: "No such file or directory (os error 2)".
std::string systemErrorText(int error);

// How a waited-for program ended.
struct ExitStatus {
    enum class Kind { Exited, Signalled };
    Kind kind = Kind::Exited;
    int number = 0;

    bool succeeded() const { return kind == Kind::Exited && number == 0; }
    // "exit status 1", "signal 9".
    std::string text() const;
};

// Both run `argv[0]`, an absolute path, with `argv` as its arguments: never through a shell and
// without a search of PATH, so every element reaches the program as exactly one argument. The
// program gets standard input, output and error on /dev/null, the signal dispositions and mask
// reset, and none of this process's other file descriptors. A failure to start it (fork or exec)
// is reported with the system's text.

// Starts the program detached and returns once it has started: an intermediate child forks it
// and exits at once, and the program runs in a session of its own, a child of no process here.
Result<void> startDetached(std::vector<std::string> const& argv);

// Runs the program as a child and waits for it to end.
Result<ExitStatus> runToExit(std::vector<std::string> const& argv);

}
