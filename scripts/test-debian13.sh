#!/usr/bin/env bash
# Builds and tests Quorvel inside a Debian 13 (trixie) root, made with debootstrap on the first run
# and reused after. Runs as root (debootstrap, chroot and mounts need it).
#
#   scripts/test-debian13.sh [ctest arguments]   install-deps.sh, then scripts/test.sh, in the root
#   scripts/test-debian13.sh --package           builds the Debian package in the root, installs it
#                                                in a second, clean root and validates what it put there
#   scripts/test-debian13.sh --shell             a shell in the root, with the mounts of a test run
#
# The package mirror is the one this machine's apt sources name. The root lives outside the checkout
# (QUORVEL_DEBIAN13_ROOT, default /var/tmp/quorvel-debian13); the checkout is bind-mounted into it
# and built into the root's own build folder, so that the host's ./build is left alone.
set -euo pipefail

checkout=$(cd "$(dirname "$0")/.." && pwd)
suite=trixie
rootfs=${QUORVEL_DEBIAN13_ROOT:-/var/tmp/quorvel-debian13}
clean_rootfs=$rootfs-clean
base_tar=$rootfs-base.tar
src=/src/quorvel
heavy=(nice -n 19 ionice -c 3)

mode="test"
case "${1:-}" in
  --package) mode=package; shift ;;
  --shell) mode=shell; shift ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  echo "test-debian13.sh: run as root" >&2
  exit 2
fi

# The first "URIs:" (deb822) or "deb" line (one-line format) of the host's apt sources whose archive
# is Debian's main one rather than its security archive.
host_mirror() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '$1 == "URIs:" { for (i = 2; i <= NF; i++) if ($i !~ /-security\/?$/) { print $i; exit } }' "$f")
    if [ -n "$uri" ]; then echo "${uri%/}"; return; fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i !~ /-security\/?$/) print $i; exit } }' "$f" | head -1)
    if [ -n "$uri" ]; then echo "${uri%/}"; return; fi
  done
}

mirror=$(host_mirror)
if [ -z "$mirror" ]; then
  echo "test-debian13.sh: no Debian mirror found in this machine's apt sources" >&2
  exit 2
fi
# Debian's security archive sits beside the main one on its mirrors (…/debian-security).
security_mirror=${mirror%/debian}/debian-security

# One run at a time: a second one would mount over the first's mounts, and its clean-up would end
# what the first runs in the root.
mkdir -p "$(dirname "$rootfs")"
exec 9>"$rootfs.lock"
if ! flock -n 9; then
  echo "test-debian13.sh: another run is using $rootfs" >&2
  exit 2
fi

mounted=()
cleanup() {
  local status=$? i pid root
  # Whatever still runs inside a root (a dbus daemon, an Xvfb left by an interrupted test) keeps its
  # mounts busy.
  for root in "$rootfs" "$clean_rootfs"; do
    [ -d "$root" ] || continue
    root=$(readlink -f "$root")
    for pid in /proc/[0-9]*; do
      if [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ]; then kill "${pid#/proc/}" 2>/dev/null || true; fi
    done
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_at() {  # mount_at <target> <mount arguments…>
  local target=$1; shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

mount_system() {  # the kernel file systems, devices and shared /tmp the end-to-end tests use
  local root=$1
  mount_at "$root/proc" -t proc proc
  mount_at "$root/sys" -t sysfs sysfs
  mount_at "$root/dev" --bind /dev
  mount_at "$root/dev/pts" --bind /dev/pts
  mount_at "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev shm
  # The host's /tmp rather than a fresh one: X servers listen on abstract sockets, which a chroot
  # shares with the host, so Xvfb's choice of a free display must see the host's lock files.
  mount_at "$root/tmp" --bind /tmp
}

in_root() {  # in_root <root> <command…>
  local root=$1; shift
  # In the background and waited for, so that an interrupt reaches the traps at once rather than
  # after the command (a build, the suite) has finished; the clean-up then ends what runs in the root.
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" <&0 &
  wait "$!"
}

# A bare trixie root: debootstrap, then the release's updates and security archives in its sources.
make_root() {
  local root=$1
  if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  fi
  "${heavy[@]}" debootstrap --variant=minbase "$suite" "$root" "$mirror"
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security_mirror
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  # Services started by package scripts would run on the host's kernel outside any test.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  in_root "$root" apt-get update -qq
  in_root "$root" env DEBIAN_FRONTEND=noninteractive "${heavy[@]}" apt-get -y -qq dist-upgrade
  touch "$root/.quorvel-root-ready"
}

# The bare root is kept as a tarball, so that the clean root of the package check costs no second
# debootstrap.
if [ ! -f "$rootfs/.quorvel-root-ready" ]; then
  rm -rf "$rootfs"
  make_root "$rootfs"
  tar -C "$rootfs" -cf "$base_tar" .
fi
cp /etc/resolv.conf "$rootfs/etc/resolv.conf"

mount_system "$rootfs"
mount_at "$rootfs$src" --bind "$checkout"

# The root shares the host's network: its end-to-end fixture takes a port of its own, so that a
# run on the host at the same time does not hold it.
in_root "$rootfs" env "${heavy[@]}" sh -c "command -v cmake >/dev/null || $src/scripts/install-deps.sh"
in_root "$rootfs" cmake -S "$src/desktop" -B /root/quorvel-build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_E2E_PORT="${QUORVEL_DEBIAN13_E2E_PORT:-47713}" >/dev/null

case "$mode" in
  test)
    # The README's test command: installs what the tests need with the project's own script, builds
    # and runs every test.
    in_root "$rootfs" env QUORVEL_BUILD_DIR=/root/quorvel-build "${heavy[@]}" "$src/scripts/test.sh" "$@"
    ;;
  shell)
    in_root "$rootfs" env QUORVEL_BUILD_DIR=/root/quorvel-build bash -l
    ;;
  package)
    in_root "$rootfs" env "${heavy[@]}" "$src/scripts/install-deps.sh"
    in_root "$rootfs" env QUORVEL_BUILD_DIR=/root/quorvel-build "${heavy[@]}" "$src/scripts/build.sh"
    rm -f "$rootfs"/root/quorvel-build/quorvel_*.deb
    in_root "$rootfs" sh -c 'cd /root/quorvel-build && nice -n 19 cpack -G DEB'
    # A clean root, from the bare one: nothing but the package and what apt resolves for it.
    rm -rf "$clean_rootfs"
    mkdir -p "$clean_rootfs"
    tar -C "$clean_rootfs" -xf "$base_tar"
    cp /etc/resolv.conf "$clean_rootfs/etc/resolv.conf"
    cp "$rootfs"/root/quorvel-build/quorvel_*.deb "$clean_rootfs/root/"
    mount_system "$clean_rootfs"
    in_root "$clean_rootfs" apt-get update -qq
    in_root "$clean_rootfs" sh -c \
      'cd /root && DEBIAN_FRONTEND=noninteractive nice -n 19 apt-get install -y -qq ./quorvel_*.deb'
    in_root "$clean_rootfs" sh -c 'ldd /usr/bin/quorvel | grep "not found" && exit 1 || true'
    # The validators come after the package, so that they cannot have supplied any of its dependencies.
    in_root "$clean_rootfs" env DEBIAN_FRONTEND=noninteractive "${heavy[@]}" \
      apt-get install -y -qq --no-install-recommends desktop-file-utils appstream
    # shellcheck disable=SC2016 # expanded by the root's shell
    in_root "$clean_rootfs" sh -c '
      set -e
      for f in $(dpkg -L quorvel | grep "^/usr/share/applications/.*\.desktop$"); do
        desktop-file-validate "$f"; echo "valid: $f"
      done
      for f in $(dpkg -L quorvel | grep "^/usr/share/metainfo/.*\.xml$"); do appstreamcli validate --no-net "$f"; done'
    ;;
esac
