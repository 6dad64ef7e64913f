# shellcheck shell=bash
# shellcheck disable=SC2034 # variables for the scripts that source this
# package_chroot.sh: the opening that the tests of the package in a Debian chroot share
# (tests/package_piuparts, tests/package_autopkgtest, tests/package_piped_install), sourced by them
# (bash) with their own arguments: package_chroot.sh WHO TOOL USAGE ARG..., WHO the script's name,
# TOOL the program that it needs, USAGE its arguments (DEB FILE BASE, then its own), ARG what it was
# given. Once sourced, the script runs as PID 1 of private mount and PID namespaces
# (tools/lib.sh's become_pid1), as root, and has:
#   fail MESSAGE...  MESSAGE said as WHO's, then exit 1
#   deb, file        its first two arguments' absolute paths: the package, and a file of its own
#   base             its third, one of tools/chroots' base trees (INIT-LAYOUT)
#   tarball          where that base tree is kept
# Without root it is skipped (exit 77), as piuparts, autopkgtest and chroot need root; the wrong
# number of arguments, a missing path, a base tree not made yet or no TOOL on this machine fail it.
who=$1 tool=$2 usage=$3
shift 3
fail() { echo "$who: $*"; exit 1; }
. "${BASH_SOURCE[0]%/*}/../tools/lib.sh"
if ! is_pid1; then
	[ "$(id -u)" = 0 ] || { echo "$who: skipped: needs root, for its chroot"; exit 77; }
	read -ra words <<<"$usage"
	[ $# = ${#words[@]} ] || fail "usage: $who $usage"
	become_pid1 "$who" "$@"
fi
deb=$(realpath -e "$1") && file=$(realpath -e "$2") || fail "no package $1 or file $2"
base=$3
tarball=$("${BASH_SOURCE[0]%/*}/../tools/chroots" -p "$base") || exit 1
command -v "$tool" >/dev/null || fail "no $tool here (tools/setup installs it)"
