# shellcheck shell=sh
# shellcheck disable=SC2034 # constants for the players that source this
# shellcheck disable=SC2154 # the settings, board_NAME, which read_settings assigns (board/settings.txt)
# guest.sh: what the boards' case players share, sourced on the board by its player (POSIX sh:
# busybox sh and dash), after the player has defined halt_board, its own way to end the board.
# It defines constants and functions and runs nothing.
#
# A player plays one case, named by board_case=CASE among the words that board/run gives the
# board (on the kernel command line), with its settings, board_NAME=VALUE, every one of
# board/settings.txt with its default where the case sets none: read_settings takes them, a
# setting's name lower case and its value a plain word, else it is not taken. Each case is a
# function case_CASE of the player, which play runs. Events go to the kernel log as "board: EVENT",
# with its time stamps, for board/run to tell; other notes as "case: NOTE", which board/run keeps
# and prints when a case fails. What board/build put in /lib/board: this file, mp272x.ko and
# board/writer.
readonly GUEST=/lib/board
readonly UNPLUG_S=4   # the monitor watches this long before USB is unplugged
readonly WATCH_S=8    # a case that keeps USB plugged watches this long
readonly LATE_S=4     # a late driver loads this long after the monitor has started
readonly GONE_S=2     # a driver unloaded stays away this long
readonly PARAMS=/sys/module/mp272x/parameters
readonly ONLINE=/sys/class/power_supply/MP272X_usb/online
readonly DATA=/data

say() { echo "board: $*" >/dev/kmsg; }
note() { echo "case: $*" >/dev/kmsg; }
give_up() { note "$*"; halt_board; exit 1; }
# pause SECONDS: a sleep that a trapped signal cuts short, as a wait is and a sleep is not: the
# player that is PID 1 must act on its signals at once.
pause() {
	sleep "$1" &
	wait $!
}

# assign NAME VALUE: only a lower-case name and a value that no shell would read as more than a
# word: what eval then sees is a plain assignment.
assign() {
	case $1 in '' | *[!a-z0-9_]*) note "setting ignored: $1"; return 0 ;; esac
	case $2 in *[!A-Za-z0-9_.,:/+-]*) note "setting ignored: $1"; return 0 ;; esac
	eval "$1=\$2"
}

# read_settings [FILE]: the case and its settings from the words of FILE, the kernel's command line
# unless told.
read_settings() {
	read -r words <"${1:-/proc/cmdline}"
	set -f
	# shellcheck disable=SC2086 # the words, unglobbed
	set -- $words
	set +f
	for word; do
		case $word in board_?*=*) assign "${word%%=*}" "${word#*=}" ;; esac
	done
	board_case=${board_case:-}
}

# play: the case named, its player's function case_CASE.
play() {
	note "case ${board_case:-none}"
	case $board_case in '' | *[!a-z0-9_]*) give_up "no case named" ;; esac
	command -v "case_$board_case" >/dev/null 2>&1 || give_up "no such case: $board_case"
	"case_$board_case"
}

# relay: each line of its standard input, the monitor's output, to the kernel log as "board: out
# LINE", as it comes.
relay() {
	while IFS= read -r line; do say "out $line"; done
}

# load_chip [PARAMETER=VALUE...]: mp272x, with the case's entry delay and any other parameters.
load_chip() { insmod $GUEST/mp272x.ko delay_ms="$board_delay_ms" "$@" || give_up "cannot load mp272x"; }
# The driver unloaded while USB is plugged, so that the attribute is gone for GONE_S, and loaded
# again with USB unplugged.
reload_unplugged() {
	say "unload module"
	rmmod mp272x || give_up "cannot unload mp272x"
	pause "$GONE_S"
	say "load module unplugged"
	load_chip usb_online=0
}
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
	while kill -0 "$writer" 2>/dev/null; do pause 0.1; done
}
# The records written, left dirty over UNPLUG_S of watching, and the writer stopped for the unplug.
records_until_unplug() {
	start_writer
	pause "$UNPLUG_S"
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
# application that writes flat out does so for board_write_s before the unplug: long enough for
# its dirty data to near the kernel's limit on the slow profiles. The probe writes
# board_probe_mib in each of PROBE_RUNS runs.
readonly PROBE=/usr/sbin/power_monitor_probe
readonly PROBE_RUNS=2
readonly VM=/proc/sys/vm

meminfo_kib() { awk -v field="$1:" '$1 == field { print $2 }' /proc/meminfo; }
note_limits() {
	note "storage $board_storage; vm.dirty_bytes $(cat $VM/dirty_bytes), vm.dirty_ratio $(cat $VM/dirty_ratio), vm.dirty_background_bytes $(cat $VM/dirty_background_bytes), vm.dirty_background_ratio $(cat $VM/dirty_background_ratio)"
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
	pause "$board_write_s"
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
	advice=$($PROBE -s "$board_probe_mib" -n $PROBE_RUNS -d "$delay_s" $DATA 2>&1) ||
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
