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
# The records written, left dirty over UNPLUG_S of watching, and the writer stopped for the unplug.
records_until_unplug() {
	start_writer
	sleep "$UNPLUG_S"
	stop_writer
}
# The data disk's modules, in the order of lib/modules/disk.order: insmod knows no dependencies.
load_disk_modules() {
	while read -r module; do
		insmod "/lib/modules/$module.ko" || return 1
	done </lib/modules/disk.order
}

# The storage cases' steps. The data disk is as fast as the profile that board/run gave it
# (board_storage, board/storage.txt), which the board itself cannot see: it is noted. An
# application that writes flat out does so for STREAM_S before the unplug (board_write_s where
# told): long enough for its dirty data to near the kernel's limit on the slow profiles. The probe
# writes PROBE_MIB (board_probe_mib where told) in each of PROBE_RUNS runs.
readonly STREAM_S=8
readonly PROBE=/usr/sbin/power_monitor_probe
readonly PROBE_MIB=16
readonly PROBE_RUNS=2
readonly VM=/proc/sys/vm

meminfo_kib() { awk -v field="$1:" '$1 == field { print $2 }' /proc/meminfo; }
note_limits() {
	note "storage ${board_storage:-host}; vm.dirty_bytes $(cat $VM/dirty_bytes), vm.dirty_ratio $(cat $VM/dirty_ratio), vm.dirty_background_bytes $(cat $VM/dirty_background_bytes), vm.dirty_background_ratio $(cat $VM/dirty_background_ratio)"
}
# set_limits BYTES BACKGROUND_BYTES: the kernel's dirty limits in bytes, as a sysctl drop-in sets
# them at boot.
set_limits() {
	echo "$1" >$VM/dirty_bytes && echo "$2" >$VM/dirty_background_bytes || give_up "cannot set the dirty limits"
}
# The application that writes faster than its storage (board/writer -s), under the kernel's
# limits, or under board_dirty_bytes (its background limit half of it) where told.
start_stream() {
	[ -z "${board_dirty_bytes:-}" ] || set_limits "$board_dirty_bytes" $((board_dirty_bytes / 2))
	note_limits
	writer=$($GUEST/writer -s $DATA/records) || give_up "the writer failed"
}
stop_stream() {
	sleep "${board_write_s:-$STREAM_S}"
	note "writeback $(meminfo_kib Writeback) kB"
	stop_writer
	written=$(stat -c %s $DATA/records)
}
# Once the monitor has synced: the application wrote nothing after the unplug, which would have
# had the sync write more than was dirty when the power went.
check_stopped() {
	if [ "$(stat -c %s $DATA/records)" = "$written" ]; then say "no writes after the unplug"; else say "writes after the unplug"; fi
}
# The probe on the data partition for a chip whose longest entry delay is board_delay_ms, its
# lines noted, and the dirty limits that it prints applied.
probe_and_apply() {
	delay_s=$(awk -v ms="$board_delay_ms" 'BEGIN { printf "%.2f", ms / 1000 }')
	advice=$($PROBE -s "${board_probe_mib:-$PROBE_MIB}" -n $PROBE_RUNS -d "$delay_s" $DATA 2>&1) ||
		give_up "the probe failed: $advice"
	echo "$advice" | while IFS= read -r line; do note "probe: $line"; done
	bytes=$(echo "$advice" | sed -n 's/^vm[.]dirty_bytes = \([0-9]*\)$/\1/p')
	background=$(echo "$advice" | sed -n 's/^vm[.]dirty_background_bytes = \([0-9]*\)$/\1/p')
	[ -n "$bytes" ] && [ -n "$background" ] || give_up "the probe advised no limits"
	set_limits "$bytes" "$background"
	say "probe's limits applied"
}
# The storage alone: the records written back by a sync of the board's own, with no monitor, its
# start and end traced in the kernel as the monitor's is.
write_back() {
	start_writer
	stop_writer
	say "write-back"
	sync
	say "written back"
}
