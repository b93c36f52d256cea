#!/usr/bin/env bash
# Runs the README's two commands as a new user would on a fresh machine: in
# a minimal Debian 12 (debootstrap --variant=minbase bookworm) entered with
# chroot, with a clean environment and nothing installed beyond the base
# system. The base system is made once and kept in the work folder; every
# call starts from a fresh copy of it, holding a clone of this checkout's
# HEAD (and ../shared beside it, when there is one). Prints how long each
# command took.
#   tools/fresh-machine.sh [work folder, default /srv/rompeel-fresh]
# Needs root, debootstrap and network access to deb.debian.org.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/srv/rompeel-fresh}
base="$work/base"
root="$work/root"

if [ ! -x "$base/bin/bash" ]; then
  mkdir -p "$base"
  debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian
fi
rm -rf "$root"
cp -a "$base" "$root"
mkdir -p "$root/work"
git clone -q "$top" "$root/work/main"
if [ -d "$top/../shared" ]; then cp -a "$top/../shared" "$root/work/shared"; fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount --bind /proc "$root/proc"
mount --bind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
cleanup() { umount -R "$root/dev" 2>/dev/null || true; umount "$root/sys" "$root/proc" 2>/dev/null || true; }
trap cleanup EXIT

# The README's first two indented lines are its two commands.
mapfile -t commands < <(sed -n 's/^    \(.*\)$/\1/p' "$top/README.md" | head -n 2)

run_in_machine() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /work/main && $1" </dev/null
}

for i in 0 1; do
  echo "== command $((i + 1)): ${commands[$i]}"
  start=$(date +%s)
  status=0
  run_in_machine "${commands[$i]}" || status=$?
  echo "== command $((i + 1)) ended with status $status after $(( $(date +%s) - start )) s"
  [ "$status" -eq 0 ] || exit "$status"
done
