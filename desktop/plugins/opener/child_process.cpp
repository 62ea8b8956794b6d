/*
 * Runs programs with fork and execv and learns through a pipe whether exec worked. prepare does
 * the allocating and checking in the parent, so that execInChild is left with system calls only.
 * The pipe's write end closes on exec: the parent then reads end of file on success, or the errno
 * that failInChild wrote. startDetached forks twice and reaps just the intermediate child, while
 * runToExit waits for the program itself. Both close the parent's write end before reading, since
 * the read could not reach end of file while that copy stayed open.
 */
#include "plugins/opener/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace quorvel::plugins::opener {

namespace {

class FileDescriptor {
public:
    FileDescriptor() = default;
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    // Takes ownership of fd after closing the descriptor held so far; without an argument it only
    // closes.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Everything the child needs, prepared before fork: after fork in a process with other threads
// the child may only make async-signal-safe calls, so it must not allocate.
struct ChildPlan {
    // Points into the caller's strings, which must stay alive and unchanged until the fork has
    // copied them.
    std::vector<char*> argv;
    int devNull = -1;
    int errorPipe = -1;
    int highestDescriptor = 0;
};

// _exit skips the exit handlers and stdio buffers inherited from the parent, which would otherwise
// run or be flushed a second time. An int is far below the pipe's atomic write size, so the parent
// never reads half of one.
[[noreturn]] void failInChild(int errorPipe, int error)
{
    while (::write(errorPipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Runs in the child, between fork and exec.
[[noreturn]] void execInChild(ChildPlan const& plan)
{
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(plan.devNull, fd) < 0)
            failInChild(plan.errorPipe, errno);
    }
    // Descriptors of the toolkit and the web engine that were opened without close-on-exec must
    // not reach the program. The error pipe is close-on-exec already, so it closes when exec succeeds.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Used when the kernel refuses close_range. Numbers that are not open just make fcntl
        // fail, which is harmless. Descriptors are marked rather than closed, because the error
        // pipe is still needed if exec fails.
        for (int fd = 3; fd <= plan.highestDescriptor; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Ignored signals and the blocked mask survive exec; the program gets the defaults.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    // Dispositions are reset before the mask is cleared; otherwise a blocked signal could be
    // delivered to one of this process's handlers inside the child. SIGKILL and SIGSTOP cannot be
    // changed.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execv(plan.argv[0], plan.argv.data());
    // Reached only when execv failed, as a successful one does not return.
    failInChild(plan.errorPipe, errno);
}

// Owns the descriptors whose bare numbers the plan holds, so it must live until after the fork.
// Returning early from any step closes whatever was already opened.
struct Prepared {
    ChildPlan plan;
    FileDescriptor devNull;
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Result<void> prepare(std::vector<std::string> const& argv, Prepared& prepared)
{
    if (argv.empty() || argv.front().empty())
        return fail("no program to run");
    for (auto const& argument : argv) {
        // The program would see the text cut at the NUL, which is not what was checked.
        if (argument.find('\0') != std::string::npos)
            return fail("an argument contains a NUL character and cannot be passed to a program");
        prepared.plan.argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the arguments by this null pointer.
    prepared.plan.argv.push_back(nullptr);

    prepared.devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (prepared.devNull.get() < 0)
        return fail(systemErrorText(errno));
    std::array<int, 2> pipe {};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0)
        return fail(systemErrorText(errno));
    prepared.readEnd.reset(pipe[0]);
    prepared.writeEnd.reset(pipe[1]);
    prepared.plan.devNull = prepared.devNull.get();
    prepared.plan.errorPipe = prepared.writeEnd.get();
    long const limit = ::sysconf(_SC_OPEN_MAX);
    // sysconf gives -1 when there is no fixed limit, which becomes 1024; a limit of 1048576 is cut
    // to 65536 to keep the child's fallback loop short.
    prepared.plan.highestDescriptor = static_cast<int>(std::clamp(limit, 1024L, 65536L));
    return {};
}

// The child's errno if it could not exec, nothing once exec closed the pipe.
std::optional<int> readChildError(int readEnd)
{
    int error = 0;
    ssize_t got;
    do {
        got = ::read(readEnd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    // End of file gives 0 bytes, meaning that every copy of the write end closed without an error
    // being sent.
    if (got == sizeof error)
        return error;
    return std::nullopt;
}

Result<int> waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(systemErrorText(errno));
    }
    return status;
}

}

std::string systemErrorText(int error)
{
    return std::generic_category().message(error) + " (os error " + std::to_string(error) + ")";
}

std::string ExitStatus::text() const
{
    switch (kind) {
    case Kind::Exited:
        return "exit status " + std::to_string(number);
    case Kind::Signalled:
        return "signal " + std::to_string(number);
    }
    return {};
}

Result<void> startDetached(std::vector<std::string> const& argv)
{
    Prepared prepared;
    if (auto ready = prepare(argv, prepared); !ready)
        return ready;

    pid_t const intermediate = ::fork();
    if (intermediate < 0)
        return fail(systemErrorText(errno));
    if (intermediate == 0) {
        pid_t const program = ::fork();
        if (program < 0)
            failInChild(prepared.plan.errorPipe, errno);
        // The intermediate's exit orphans the program, so the system adopts and later reaps it and
        // no zombie is left here.
        if (program > 0)
            ::_exit(0);
        // setsid fails for a process group leader; a freshly forked child is not one.
        if (::setsid() < 0)
            failInChild(prepared.plan.errorPipe, errno);
        execInChild(prepared.plan);
    }

    prepared.writeEnd.reset();
    // Waiting before reading cannot deadlock: the intermediate does not wait for the program, and
    // an errno fits in the pipe's buffer. Its exit status is ignored because a failed second fork
    // is reported through the pipe too.
    if (auto waited = waitFor(intermediate); !waited)
        return std::unexpected(waited.error());
    if (auto error = readChildError(prepared.readEnd.get()))
        return fail(systemErrorText(*error));
    return {};
}

Result<ExitStatus> runToExit(std::vector<std::string> const& argv)
{
    Prepared prepared;
    if (auto ready = prepare(argv, prepared); !ready)
        return std::unexpected(ready.error());

    pid_t const child = ::fork();
    if (child < 0)
        return fail(systemErrorText(errno));
    if (child == 0)
        execInChild(prepared.plan);

    prepared.writeEnd.reset();
    auto const error = readChildError(prepared.readEnd.get());
    // The child is reaped even when exec failed, before the error is returned, so that it does not
    // remain a zombie.
    auto status = waitFor(child);
    if (error)
        return fail(systemErrorText(*error));
    if (!status)
        return std::unexpected(status.error());
    // Without WUNTRACED, waitpid reports only ended children, so one not killed by a signal has
    // exited. A program ended by SIGKILL gives Signalled with 9, and exit(3) gives Exited with 3.
    if (WIFSIGNALED(*status))
        return ExitStatus { ExitStatus::Kind::Signalled, WTERMSIG(*status) };
    return ExitStatus { ExitStatus::Kind::Exited, WEXITSTATUS(*status) };
}

}
