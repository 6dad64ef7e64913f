# shellcheck shell=bash
# shellcheck disable=SC2034 # constants for the scripts that source this
# base.sh: the Debian board's base image, as board/debian/fetch makes it and board/debian/image
# finds it: constants and functions only, sourced after tools/lib.sh. The packages come into a
# tarball named after the suite and the package list; the image is named after a hash of what
# makes it (fetch, second-stage and this file, the tarball, the kernel), so that each checkout
# finds the image that its own scripts make, beside the ones of other checkouts in the same cache.
readonly SUITE=bookworm
readonly VARIANT=minbase
readonly INCLUDE=systemd-sysv,udev,kmod,dmsetup
readonly IMAGE_SIZE=2G

debian_tarball() { echo "$CACHE/debian/$SUITE-arm64-$VARIANT-${INCLUDE//,/+}.tgz"; }

# The base image's directory for the kernel that board/fetch recorded (KERNEL_RELEASE).
debian_base() {
	local key
	key=$({
		cat board/debian/fetch board/debian/second-stage board/debian/base.sh
		echo "$(basename "$(debian_tarball)") $KERNEL_RELEASE"
	} | sha256sum | cut -c1-16)
	echo "$CACHE/debian/base-$key"
}
