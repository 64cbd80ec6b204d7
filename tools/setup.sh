#!/usr/bin/env bash
# Installs the Debian packages that are missing: those of tools/packages.txt (building and
# running the programs), and with --tests those of tools/packages-test.txt too. Quick when
# all are present; needs root (or sudo) only when something is missing. apt's own lines
# show the progress.
#   tools/setup.sh [--tests]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
case "${1:-}" in
  --tests) lists+=("$here/packages-test.txt") ;;
  "") ;;
  *) echo "usage: tools/setup.sh [--tests]" >&2; exit 2 ;;
esac
mapfile -t wanted < <(cat "${lists[@]}" | grep -vE '^\s*(#|$)')
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
sudo_=()
[ "$(id -u)" = 0 ] || sudo_=(sudo)
# dpkg unpacks without syncing each file to the disk, as Debian's container images do: a
# fresh machine installs tens of thousands of files here, and a lost install is run again.
apt=("${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0
     -o Dpkg::Options::=--force-unsafe-io)
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
