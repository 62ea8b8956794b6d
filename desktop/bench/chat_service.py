"""What the chat-page benchmarks share: the chat service on loopback (an IRC server, a WeeChat relay
signed in to the channels, the channels' other members), a fresh profile's environment and the
memory figures of a process."""

import os
import socket
import subprocess
import threading
import time

RELAY_PASSWORD = "bench-relay"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} ended with {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"nothing listens on {port}")


class ChatService:
    """ngircd, a WeeChat relay signed in to `channels`, and `members` other members in all of them."""

    def __init__(self, directory, channels, members):
        self.directory = directory
        self.channels = list(channels)
        self.member_count = members
        self.irc_port = free_port()
        self.relay_port = free_port()
        self.processes = []
        self.members = []

    def start(self):
        config = f"{self.directory}/ngircd.conf"
        with open(config, "w") as f:
            f.write(f"[Global]\nName = irc.bench.test\nInfo = bench\nListen = 127.0.0.1\nPorts = {self.irc_port}\n"
                    "MotdPhrase = bench\n[Limits]\nMaxConnectionsIP = 0\nMaxJoins = 0\n"
                    "[Options]\nPAM = no\nIdent = no\nDNS = no\n")
        self.spawn(["ngircd", "--nodaemon", "--config", config])
        wait_for_port(self.irc_port, self.processes[-1])
        commands = ";".join([
            "/set relay.network.ipv6 off",
            "/set relay.network.bind_address 127.0.0.1",
            f"/set relay.network.password {RELAY_PASSWORD}",
            f"/relay add weechat {self.relay_port}",
            f"/server add local 127.0.0.1/{self.irc_port}",
            "/set irc.server.local.nicks reader",
            f"/set irc.server.local.autojoin {','.join(self.channels)}",
            "/connect local",
        ])
        os.makedirs(f"{self.directory}/weechat")
        self.spawn(["weechat-headless", "--dir", f"{self.directory}/weechat", "--run-command", commands])
        wait_for_port(self.relay_port, self.processes[-1])
        self.members = [self.join(f"member{i}") for i in range(self.member_count)]

    def spawn(self, argv):
        self.processes.append(subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True))

    def join(self, nick):
        connection = socket.create_connection(("127.0.0.1", self.irc_port), 10)
        connection.sendall(f"NICK {nick}\r\nUSER {nick} 0 * :{nick}\r\n".encode())
        received = b""
        while b" 001 " not in received:
            chunk = connection.recv(4096)
            if not chunk:
                raise RuntimeError("the IRC server closed a member's connection")
            received += chunk
        connection.sendall(f"JOIN {','.join(self.channels)}\r\n".encode())
        threading.Thread(target=self.drain, args=(connection,), daemon=True).start()
        return connection

    @staticmethod
    def drain(connection):
        try:
            while True:
                data = connection.recv(65536)
                if not data:
                    return
                if b"PING" in data:
                    for line in data.split(b"\r\n"):
                        if line.startswith(b"PING"):
                            connection.sendall(b"PONG" + line[4:] + b"\r\n")
        except OSError:
            return

    def say(self, member, channel, text):
        self.members[member % len(self.members)].sendall(f"PRIVMSG {channel} :{text}\r\n".encode())

    def stop(self):
        for member in self.members:
            member.close()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def profile_env(display, home):
    """The environment of a program started with a fresh profile under `home`."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
           "XDG_DATA_HOME": f"{home}/data", "XDG_CACHE_HOME": f"{home}/cache", "XDG_CONFIG_HOME": f"{home}/config",
           "XDG_RUNTIME_DIR": f"{home}/runtime", "NO_AT_BRIDGE": "1"}
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


def start_session_bus():
    """A session bus of its own, as a desktop session gives every program: (process, address).
    Without one, GLib looks for a bus at every start and a program's first call to it waits."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    return bus, bus.stdout.readline().strip()


def memory_kib(pid):
    """PSS and Private_Dirty of process `pid` in KiB; zeros once it is gone."""
    figures = {"Pss": 0, "Private_Dirty": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in figures:
                    figures[key] = int(rest.split()[0])
    except OSError:
        pass
    return figures
