# shellcheck shell=sh
# shellcheck disable=SC2034 # constants for the players that source this
# guest.sh: what the boards' case players share, sourced on the board by its player (POSIX sh:
# busybox sh and dash), after the player has defined halt_board, its own way to end the board.
# It defines constants and functions and runs nothing.
#
# A player plays one case, named by board_case=CASE on the kernel command line, with that line's
# settings, board_NAME=VALUE (board/run passes them), which read_settings takes: a setting's name
# is lower case, and its value a plain word, else it is not taken. Each case is a function
# case_CASE, and play runs the one named, once it is in the player's list. Events go to the kernel
# log as "board: EVENT", with its time stamps, for board/run to tell; other notes as "case: NOTE".
# What board/build put in /lib/board: this file, the board's settings (board.conf: CHIP_DELAY_MS,
# the stand-in chip's entry delay where a case sets none), mp272x.ko and board/writer.
readonly GUEST=/lib/board
readonly UNPLUG_S=4   # the monitor watches this long before USB is unplugged
readonly WATCH_S=8    # a case that keeps USB plugged watches this long
readonly LATE_S=4     # a late driver loads this long after the monitor has started
readonly DIRTY_KIB=1024
readonly PARAMS=/sys/module/mp272x/parameters
readonly ONLINE=/sys/class/power_supply/MP272X_usb/online
readonly DATA=/data

say() { echo "board: $*" >/dev/kmsg; }
note() { echo "case: $*" >/dev/kmsg; }
give_up() { note "$*"; halt_board; exit 1; }

# assign NAME VALUE: only a lower-case name and a value that no shell would read as more than a
# word: what eval then sees is a plain assignment.
assign() {
	case $1 in '' | *[!a-z0-9_]*) note "setting ignored: $1"; return 0 ;; esac
	case $2 in *[!A-Za-z0-9_.,:/+-]*) note "setting ignored: $1"; return 0 ;; esac
	eval "$1=\$2"
}

read_settings() {
	CHIP_DELAY_MS=
	while IFS='=' read -r name value; do
		[ "$name" != CHIP_DELAY_MS ] || CHIP_DELAY_MS=$value
	done <$GUEST/board.conf
	read -r cmdline </proc/cmdline
	set -f
	# shellcheck disable=SC2086 # the command line's words, unglobbed
	set -- $cmdline
	set +f
	for word; do
		case $word in board_?*=*) assign "${word%%=*}" "${word#*=}" ;; esac
	done
	board_case=${board_case:-}
	board_delay_ms=${board_delay_ms:-$CHIP_DELAY_MS}
	board_dirty_kib=${board_dirty_kib:-$DIRTY_KIB}
}

# play CASE...: the case named on the command line, if it is one of the CASEs.
play() {
	note "case ${board_case:-none}"
	for known in "$@"; do
		[ "$known" != "$board_case" ] || { "case_$board_case"; return; }
	done
	give_up "no such case"
}

load_chip() { insmod $GUEST/mp272x.ko delay_ms="$board_delay_ms" || give_up "cannot load mp272x"; }
unplug() {
	note "watching: USB online reads $(cat $ONLINE 2>/dev/null)"
	say "unplug"
	echo 0 >$PARAMS/usb_online
}
plug() {
	say "plug"
	echo 1 >$PARAMS/usb_online
}
mount_data() {
	dev=$(findfs LABEL=data) || give_up "no data partition"
	mount -t ext4 "$dev" $DATA || give_up "cannot mount the data partition"
}
# The application's records, left dirty in the page cache until the unplug: board/writer.
start_writer() {
	writer=$($GUEST/writer $DATA/records "$board_dirty_kib") || give_up "the writer failed"
}
stop_writer() {
	note "dirty $(awk '/^Dirty:/ { print $2 }' /proc/meminfo) kB"
	kill -USR1 "$writer"
	while kill -0 "$writer" 2>/dev/null; do sleep 0.1; done
}
# The data disk's modules, in the order of lib/modules/disk.order: insmod knows no dependencies.
load_disk_modules() {
	while read -r module; do
		insmod "/lib/modules/$module.ko" || return 1
	done </lib/modules/disk.order
}
