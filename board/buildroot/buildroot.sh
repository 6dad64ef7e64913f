# shellcheck shell=bash
# shellcheck disable=SC2034 # constants for the scripts that source this
# buildroot.sh: the Buildroot board's build of Buildroot, as board/buildroot/fetch makes it and
# board/buildroot/image takes it: constants and functions only, sourced after tools/lib.sh, in
# the project's top directory.
#
# Buildroot's own source is its release tarball from the shared folder beside the project's
# checkout ($POWER_MONITOR_BUILDROOT_TARBALL where told), checked against its hash. What fetch
# makes is kept in CACHE/buildroot/base-KEY, KEY a hash of everything that it is made
# from: the tarball, the board's Buildroot files (this folder's), the external
# tree's options (deploy/buildroot), the versions of the Debian packages that the toolchain folder
# is made of, the build machine's programs that stand in for host tools, and the versions of the
# Debian source packages that stand in for the other downloads. Those last are resolved by fetch
# (apt), and recorded under a hash of the rest, so that board/build, offline, finds the same KEY.
readonly BUILDROOT_RELEASE=2026.02.3
# The shared folder's tarball: Buildroot's release with three comment and help lines reworded
# (shared/buildroot/README.md says which), nothing that Buildroot builds or checks changed.
readonly BUILDROOT_SHA256=3f76c699ebef574c93b7f2992f5f8b3cc69c42401fbedc0ab5a8c72dbdaf494e
# What stands in for Buildroot's downloads: one line a package, PACKAGE | HOW | WHAT.
readonly BUILDROOT_SOURCES=board/buildroot/sources.txt
readonly BUILDROOT_FILES=(board/buildroot/buildroot.sh board/buildroot/fetch board/buildroot/defconfig
	board/buildroot/busybox.fragment "$BUILDROOT_SOURCES" board/buildroot/toolchain-wrapper
	board/buildroot/stub)
readonly EXTERNAL_TREE=deploy/buildroot
# What of the external tree goes into the build beyond the monitor's package, which board/build
# builds anew from the tree every time: its description and its configuration options; and the
# package's shutdown, which the build's root file system keeps from the package's first install.
readonly EXTERNAL_CONFIG=(-name external.desc -o -name external.mk -o -name Config.in -o -name shutdown)
# The Debian packages that the toolchain folder is made of or links to.
readonly TOOLCHAIN_PACKAGES=(gcc-12-aarch64-linux-gnu g++-12-aarch64-linux-gnu binutils-aarch64-linux-gnu
	musl-dev:arm64 linux-libc-dev-arm64-cross libc6-dev-arm64-cross)
readonly BUILDROOT_CACHE=$CACHE/buildroot

# The tarball: the one named, else the first shared/buildroot beside a folder above the project.
# Where there is none, what to do.
buildroot_tarball() {
	local dir=$PWD name=buildroot-$BUILDROOT_RELEASE.tar.gz
	if [ -n "${POWER_MONITOR_BUILDROOT_TARBALL:-}" ]; then
		echo "$POWER_MONITOR_BUILDROOT_TARBALL"
		return
	fi
	while [ "$dir" != / ]; do
		dir=$(dirname "$dir")
		[ ! -e "$dir/shared/buildroot/$name" ] || { echo "$dir/shared/buildroot/$name"; return; }
	done
	cat >&2 <<-EOF
		board/buildroot: Buildroot $BUILDROOT_RELEASE not found: no shared/buildroot/$name in a folder above $PWD.
		The Buildroot board builds it, and this machine cannot download it. Either
		- the project's copy, from the team's shared folder: put it at $(dirname "$PWD")/shared/buildroot/$name
		  and check it: sha256sum $name prints $BUILDROOT_SHA256
		- or Buildroot's own release, from Buildroot's downloads, with its signed hash file $name.sign: check it,
		  gpg --verify $name.sign, and sha256sum $name prints the SHA256 line's hash there; then name both:
		  POWER_MONITOR_BUILDROOT_TARBALL=/path/to/$name POWER_MONITOR_BUILDROOT_SHA256=that-hash
	EOF
	return 1
}

# The sha256 that the tarball must have: the one named with it, else the shared folder's.
buildroot_sha256() { echo "${POWER_MONITOR_BUILDROOT_SHA256:-$BUILDROOT_SHA256}"; }

# BUILDROOT_SOURCES's lines, comments aside: PACKAGE HOW WHAT, WHAT as many words as it has.
sources() { table_rows "$BUILDROOT_SOURCES" 3 | cut -f1-3 | tr '\t' ' '; }

# The hash of what the build is made from, but for the Debian sources' versions.
buildroot_tree_key() {
	{
		buildroot_sha256
		{
			find "${BUILDROOT_FILES[@]}" -type f
			find "$EXTERNAL_TREE" -type f \( "${EXTERNAL_CONFIG[@]}" \)
		} | LC_ALL=C sort | xargs sha256sum
		dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' "${TOOLCHAIN_PACKAGES[@]}"
		# The build machine's programs that the stubs link.
		sources | awk '$2 == "programs" { for (i = 3; i <= NF; i++) print $i }' |
			xargs -r readlink -f | xargs -r sha256sum
	} | sha256sum | cut -c1-16
}

# base_for TREE_KEY VERSIONS: the build's directory for the tree's key and the file of the
# sources' versions.
base_for() { echo "$BUILDROOT_CACHE/base-$( { echo "$1"; cat "$2"; } | sha256sum | cut -c1-16)"; }

# The build's directory, from the versions that fetch recorded for this tree's key; fails where
# fetch has not recorded them or its build there is not complete.
buildroot_base() {
	local tree_key versions base
	tree_key=$(buildroot_tree_key) || return 1
	versions=$BUILDROOT_CACHE/sources-$tree_key
	[ -r "$versions" ] || { echo "board/buildroot: Buildroot not built for this tree: run board/fetch buildroot" >&2; return 1; }
	base=$(base_for "$tree_key" "$versions")
	[ -e "$base/.done" ] || { echo "board/buildroot: Buildroot's build in $base is not complete: run board/fetch buildroot" >&2; return 1; }
	echo "$base"
}
