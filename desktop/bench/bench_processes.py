"""What the process benchmarks share: a private Xvfb display, the processes a program started and
their CPU time."""

import os
import subprocess


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = ":" + pipe.readline().strip()
    return xvfb, display


def _stat(pid):
    """The command name of process `pid` and the fields after it in /proc/<pid>/stat; None once the
    process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    head, _, fields = text.rpartition(")")
    return head.partition("(")[2], fields.split()


def descendants(pid):
    children = [int(entry) for entry in os.listdir("/proc")
                if entry.isdigit() and (stat := _stat(entry)) and int(stat[1][1]) == pid]
    return children + [d for c in children for d in descendants(c)]


def command(pid):
    """The process's command name (cut to 15 characters by the kernel); empty once it is gone."""
    stat = _stat(pid)
    return stat[0] if stat else ""


def cpu_seconds(pid):
    """The user and system CPU time the process has used so far; 0 once it is gone."""
    stat = _stat(pid)
    return (int(stat[1][11]) + int(stat[1][12])) / os.sysconf("SC_CLK_TCK") if stat else 0.0
