# shellcheck shell=sh
# shellcheck disable=SC2034 # constants for the players that source this
# shellcheck disable=SC2154 # the settings, board_NAME, which read_settings assigns (board/settings.txt)
# guest.sh: what the boards' case players share, sourced on the board by its player (POSIX sh:
# busybox sh and dash), after the player has defined halt_board, its own way to end the board.
# It defines constants and functions and runs nothing.
#
# A player plays one case, named by board_case=CASE among the words that board/run gives the
# board (on the kernel command line, or a disk of their own), with its settings, board_NAME=VALUE, every one of
# board/settings.txt with its default where the case sets none: read_settings takes them, a
# setting's name lower case and its value a plain word, else it is not taken. Each case is a
# function case_CASE of the player, which play runs. Events go to the kernel log as "board: EVENT",
# with its time stamps, for board/run to tell; other notes as "case: NOTE", which board/run keeps
# and prints when a case fails. The cases' timings are settings too (board_unplug_s, board_watch_s,
# board_late_s, board_gone_s, board_end_s, board_reaction_ms), so that each has its one value in
# board/settings.txt. What board/build put in /lib/board: this file, mp272x.ko, board/writer and
# fastwrite.
readonly GUEST=/lib/board
readonly PARAMS=/sys/module/mp272x/parameters
readonly ONLINE=/sys/class/power_supply/MP272X_usb/online
readonly DATA=/data
readonly DATA_SERIAL=data # the data disk's, as board/lib.sh's data_drive gives it
readonly CARD_REQUESTS=4
readonly CARD_REQUEST_KIB=128

say() { echo "board: $*" >/dev/kmsg; }
note() { echo "case: $*" >/dev/kmsg; }
give_up() { note "$*"; halt_board; exit 1; }
# pause SECONDS: a sleep that a trapped signal cuts short, as a wait is and a sleep is not: the
# player that is PID 1 must act on its signals at once.
pause() {
	sleep "$1" &
	wait $!
}
# The case's end, the board's power-off, awaited; a case that has outlived board_end_s without it
# says so.
await_power_off() {
	pause "$board_end_s"
	give_up "no power off"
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
# The driver unloaded while USB is plugged, so that the attribute is gone for board_gone_s, and
# loaded again with USB unplugged.
reload_unplugged() {
	say "unload module"
	rmmod mp272x || give_up "cannot unload mp272x"
	pause "$board_gone_s"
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
# disk_by_serial SERIAL: the name under /sys/block of the disk that board/run gave that serial.
disk_by_serial() {
	for serial in /sys/block/*/serial; do
		[ "$(cat "$serial")" != "$1" ] || { serial=${serial%/serial} && echo "${serial##*/}" && return 0; }
	done
	return 1
}
# The data disk, by the serial that board/lib.sh's data_drive gives it, whatever its file system.
data_disk() { disk_by_serial "$DATA_SERIAL"; }
# The data partition, on the file system that board/run made (board_fs), its disk's queue held to
# what a card takes at once (queue_like_a_card).
mount_data() {
	dev=$(data_disk) || give_up "no data disk"
	queue_like_a_card "$dev"
	mount -t "$board_fs" "/dev/$dev" $DATA || give_up "cannot mount the data partition ($board_fs on /dev/$dev)"
}
# queue_like_a_card DISK: at most CARD_REQUESTS requests of CARD_REQUEST_KIB at once. QEMU, when the
# chip cuts the board's power, still completes every request that the disk had taken, throttled
# or not; a card loses what it had taken but not yet written. With the kernel's own queue (hundreds
# of requests of up to 4 MiB) a sync's whole write-back is taken at once, and so kept.
queue_like_a_card() {
	echo $CARD_REQUESTS >"/sys/block/$1/queue/nr_requests" &&
		echo $CARD_REQUEST_KIB >"/sys/block/$1/queue/max_sectors_kb" || give_up "cannot set the data disk's queue"
}
# The application's writes, left dirty in the page cache until the unplug: board/writer's records
# (board_dirty_kib KiB), or for the workload pages, as many KiB of random pages written
# (board_dirty_kib / 4 writes, some to the same page) into a file of board_file_mib MiB. Each
# workload writes the file of its name in DATA.
start_writer() {
	case $board_workload in
	records) writer=$($GUEST/writer "$DATA/$board_workload" "$board_dirty_kib") ;;
	pages) writer=$($GUEST/writer -r "$DATA/$board_workload" "$board_file_mib" $((board_dirty_kib / 4))) ;;
	*) give_up "no such workload: $board_workload" ;;
	esac || give_up "the writer failed"
}
# Writes held dirty told (board/writer's event), before the unplug; an application that writes on
# (start_stream) is never stopped, and the stand-in chip counts its writes at the unplug.
stop_writer() {
	note "dirty $(meminfo_kib Dirty) kB"
	[ -n "$writer" ] || return 0
	kill -USR1 "${writer%% *}"
	while kill -0 "${writer%% *}" 2>/dev/null; do pause 0.02; done
}
# The records written, left dirty over board_unplug_s of watching, and the writer stopped for the
# unplug.
records_until_unplug() {
	start_writer
	pause "$board_unplug_s"
	stop_writer
}
# The data disk's modules, in the order of lib/modules/disk.order, and those of the file system
# that board/run made, where the kernel needs more for it (lib/modules/FS.order): insmod knows no
# dependencies.
load_disk_modules() {
	for order in /lib/modules/disk.order "/lib/modules/$board_fs.order"; do
		[ -e "$order" ] || continue
		while read -r module; do
			insmod "/lib/modules/$module.ko" || return 1
		done <"$order"
	done
}
# The data partition mounted, on a board whose player loads the data disk's modules itself (no
# udev to load them).
with_data() {
	load_disk_modules || give_up "cannot load the data disk's modules"
	mount_data
}

# The storage cases' steps. The data disk is as fast as the profile that board/run gave it
# (board_storage, board/storage.txt), which the board itself cannot see: it is noted. An
# application that writes flat out does so for board_write_s before the unplug: long enough for
# its dirty data to near the kernel's limit on the slow profiles. The probe writes
# board_probe_mib in each of its steps, until board_probe_runs steps after the first agree.
readonly PROBE=/usr/sbin/power_monitor_probe
readonly VM=/proc/sys/vm
# Where board_poll places the unplug in the monitor's poll: about PLACE_LEAD_MS before the next poll
# the stand-in chip is told to unplug USB POLL_MARGIN_MS before that poll or after it, which it
# then does itself, on time however busy the board. The monitor's polls must be seen within POLLS_S.
readonly PLACE_LEAD_MS=300
# The ioctl requests of a file system's freeze and thaw.
readonly FIFREEZE=0xc0045877
readonly FITHAW=0xc0045878
readonly POLL_MARGIN_MS=20
readonly POLLS_S=5

meminfo_kib() { awk -v field="$1:" '$1 == field { print $2 }' /proc/meminfo; }
note_limits() {
	note "storage $board_storage; vm.dirty_bytes $(cat $VM/dirty_bytes), vm.dirty_ratio $(cat $VM/dirty_ratio), vm.dirty_background_bytes $(cat $VM/dirty_background_bytes), vm.dirty_background_ratio $(cat $VM/dirty_background_ratio)"
}
# set_limits BYTES BACKGROUND_BYTES: the kernel's dirty limits in bytes, as a sysctl drop-in sets
# them at boot.
set_limits() {
	echo "$1" >$VM/dirty_bytes && echo "$2" >$VM/dirty_background_bytes || give_up "cannot set the dirty limits"
}
# The application that writes faster than its storage, flat out, under the kernel's limits, or
# under board_dirty_bytes (its background limit half of it) where told: board/writer -s's records,
# or -r's random pages in a file of board_file_mib MiB. It writes on through the unplug, the
# monitor's sync and the halt, as a device's application does, until the power goes: the stand-in
# chip counts its writes (board/writer's -c).
start_stream() {
	[ -z "${board_dirty_bytes:-}" ] || set_limits "$board_dirty_bytes" $((board_dirty_bytes / 2))
	note_limits
	case $board_workload in
	records) $GUEST/writer -s "$DATA/$board_workload" ;;
	pages) $GUEST/writer -r "$DATA/$board_workload" "$board_file_mib" ;;
	*) give_up "no such workload: $board_workload" ;;
	esac || give_up "the writer failed"
	writer=''
}
# The application that writes flat out stopped where it stands (board_application=stopped): its
# count stays as it was, and the kernel writes back what it left dirty before the unplug.
stop_stream() {
	[ "$board_application" = stopped ] && kill -STOP "$(pidof fastwrite)" && say "application stopped" ||
		give_up "cannot stop the application: $board_application"
}
# Once the monitor runs, the application goes on for board_write_s, and then USB is unplugged while
# it writes on.
stream_until_unplug() {
	watch_polls
	pause "$board_write_s"
	note "dirty $(meminfo_kib Dirty) kB, writeback $(meminfo_kib Writeback) kB"
	stop_and_unplug
}

# Where the case places the unplug (board_poll): the stand-in chip told which process is the
# monitor, whose reads of online are its polls, and which disk is the data disk, whose write
# counters it tells at ship mode.
watch_polls() {
	[ -n "${board_poll:-}" ] || return 0
	tries=$((POLLS_S * 10))
	# The monitor may have been started but not yet be running under its own name.
	until pid=$(pidof power_monitor); do
		[ $tries -gt 0 ] || give_up "no monitor to watch"
		tries=$((tries - 1))
		pause 0.1
	done
	echo "$pid" >$PARAMS/poller && data_disk >$PARAMS/disk || give_up "cannot watch the monitor's polls"
}
# until_poll_in MS: until about MS before the monitor's next poll, as the stand-in chip expects it.
until_poll_in() {
	tries=$((POLLS_S * 10))
	until left=$(cat $PARAMS/next_poll_ms) && [ "$left" -ge "$1" ]; do
		[ $tries -gt 0 ] || give_up "the monitor's polls were not seen"
		tries=$((tries - 1))
		pause 0.1
	done
	# In the shell's own arithmetic, its milliseconds padded to three digits from 1000 to 1999: a
	# command started to reckon it would make the pause late.
	left=$((left - $1))
	ms=$((left % 1000 + 1000))
	pause "$((left / 1000)).${ms#1}"
}
# The writes held dirty told (stop_writer) and USB unplugged: at once, or where board_poll places
# the unplug in the monitor's poll.
stop_and_unplug() {
	stop_writer
	if [ -z "${board_poll:-}" ]; then
		unplug
		return
	fi
	until_poll_in $PLACE_LEAD_MS
	[ "$board_application" = on ] || stop_stream
	note "unplug placed $board_poll the monitor's next poll"
	case $board_poll in
	before | after) echo $POLL_MARGIN_MS >"$PARAMS/unplug_${board_poll}_poll_ms" ;;
	*) false ;;
	esac || give_up "cannot place the unplug $board_poll a poll"
}
# trace_freezes TRACE: the freezes and thaws of file systems (FIFREEZE, FITHAW) traced by the kernel
# in TRACE, whose lines reach the console, for board/run to time them after ship mode. A request
# passed as an int reaches the kernel sign-extended.
trace_freezes() {
	echo "cmd == $FIFREEZE || cmd == $FITHAW || cmd == 0xffffffff${FIFREEZE#0x} || cmd == 0xffffffff${FITHAW#0x}" \
		>"$1/events/syscalls/sys_enter_ioctl/filter" &&
		echo 1 >"$1/events/syscalls/sys_enter_ioctl/enable" || note "cannot trace the freezes"
}
# Once the monitor's sync has returned, where the case placed the unplug: the data disk's write
# counters (its statistics' fifth and seventh fields), which board/run sets against those that the
# stand-in chip told at ship mode, and the application's count of completed writes as the chip
# reads it (for an application that writes on), which board/run sets against the count at the
# end. Read by the shell itself, no command started: the application may resume once the monitor
# has thawed the file systems.
tell_disk_after_sync() {
	[ -n "${board_poll:-}" ] || return 0
	read -r disk <$PARAMS/disk
	read -r _ _ _ _ requests _ sectors _ <"/sys/block/$disk/stat"
	read -r completed <$PARAMS/completed
	say "after the sync: $disk wrote $sectors sectors in $requests requests"
	[ "$completed" -lt 0 ] || say "completed after the sync: $completed"
}
# tell_when_synced TRACE_PIPE TASK: once the trace that TRACE_PIPE reads tells that a sync called
# by a task named TASK (a basic regular expression) has returned, tell_disk_after_sync: at once,
# before the writes that follow the monitor's sync reach the disk. grep reads the trace: busybox
# sh's read takes no line from it.
tell_when_synced() {
	grep -q "$2-[0-9]* .*: sys_sync -> " "$1"
	tell_disk_after_sync
}

# The probe on the data partition for a chip whose longest entry delay is board_delay_ms, its
# advice for both patterns or, where board_probe_advice says, for appends only (-a); its lines
# noted, and the dirty limits that it prints applied. Where it advises none (a chip too short for
# the storage), that is told and the case ends there.
probe_and_apply() {
	delay_s=$(awk -v ms="$board_delay_ms" 'BEGIN { printf "%.2f", ms / 1000 }')
	case $board_probe_advice in
	both) only='' ;;
	appends) only=-a ;;
	*) give_up "no such advice: $board_probe_advice" ;;
	esac
	advice=$($PROBE ${only:+"$only"} -s "$board_probe_mib" -n "$board_probe_runs" -d "$delay_s" $DATA 2>&1) ||
		give_up "the probe failed: $advice"
	echo "$advice" | while IFS= read -r line; do note "probe: $line"; done
	bytes=$(echo "$advice" | sed -n 's/^vm[.]dirty_bytes = \([0-9]*\)$/\1/p')
	background=$(echo "$advice" | sed -n 's/^vm[.]dirty_background_bytes = \([0-9]*\)$/\1/p')
	if [ -z "$bytes" ] && [ -z "$background" ] && echo "$advice" | grep -q '^sysctl drop-in: none'; then
		say "no limits advised"
		halt_board
		exit 0
	fi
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

# The acceptance trial, as the integrator runs it on the device (docs/integrating.md): the
# installed power_monitor_trial's write in TRIAL_DIR on the data partition (-r for the workload
# pages), its lines noted as "trial: LINE" and, as events, that it writes ("trial writing") and
# that it recorded the unplug; after the second boot its check and its clean, the check's verdict
# and exit status told. The probe's advice, where a case takes it, goes into DROP_IN as the
# integrator puts it there: the probe's two lines.
readonly TRIAL=/usr/sbin/power_monitor_trial
readonly TRIAL_DIR=$DATA/trial
readonly DROP_IN=/etc/sysctl.d/60-power-monitor-dirty.conf
trial_lines() {
	while IFS= read -r line; do
		note "trial: $line"
		case $line in
		"power_monitor_trial: writing "*) say "trial writing" ;;
		"power_monitor_trial: USB offline after "*": recorded") say "trial recorded the unplug" ;;
		"verdict: "* | "exit "*) say "trial: $line" ;;
		esac
	done
}
start_trial() {
	case $board_workload in
	records) pages='' ;;
	pages) pages=-r ;;
	*) give_up "no such workload: $board_workload" ;;
	esac
	$TRIAL write ${pages:+"$pages"} "$TRIAL_DIR" </dev/null 2>&1 | trial_lines &
}
check_trial() {
	{ $TRIAL check "$TRIAL_DIR" 2>&1; echo "exit $?"; } | trial_lines
	$TRIAL clean "$TRIAL_DIR" >/dev/null 2>&1 && say "trial cleaned"
}
# The probe's advice (probe_and_apply's) in DROP_IN, where the image's init applies it at boot.
drop_in_advice() {
	mkdir -p "${DROP_IN%/*}" && echo "$advice" | grep '^vm[.]dirty' >$DROP_IN || give_up "cannot write $DROP_IN"
	say "drop-in written"
}
# After boot: the limits that the kernel holds noted, and whether they are the drop-in's, by the
# command that the integrator's guide gives (from /proc: a minimal Debian has no sysctl command).
limits_after_boot() {
	note_limits
	if for name in dirty_bytes dirty_background_bytes; do echo "vm.$name = $(cat $VM/$name)"; done |
		diff - $DROP_IN >/dev/null; then
		say "limits hold"
	else
		say "limits differ"
	fi
}
# The load that the board carries while the monitor guards (board_load), started in the
# background once the monitor runs, as a device's own work starts after its early boot: none;
# hogs, a busy loop per processor at nice 0; hogs-20, the same at nice -20, as a media or control
# process at high priority is; memory, MEMORY_LOAD reading a source of bytes that has no line end,
# whose buffer grows until the out-of-memory killer ends it, started again a second later, over and
# over;
# writer, a writer to the data partition that never stops. What it does to the monitor shows where
# the monitor runs at no priority of its own (drop_priority).
readonly HOG_NICE=-20
readonly MEMORY_LOAD=tail
readonly WRITER_LOAD_MIB=64
# busy_loop NICE: a loop that keeps a processor busy, at NICE (renice, which the BusyBox board's
# busybox has, and nice not).
busy_loop() {
	sh -c 'while :; do :; done' &
	renice "$1" -p $! >/dev/null || give_up "cannot renice the load"
}
start_load() {
	case $board_load in
	none) return 0 ;;
	hogs) hogs 0 ;;
	hogs-20) hogs $HOG_NICE ;;
	memory) eat_memory ;;
	writer) while :; do dd if=/dev/zero of=$DATA/load bs=1M count=$WRITER_LOAD_MIB 2>/dev/null; done & ;;
	*) give_up "no such load: $board_load" ;;
	esac
	say "load $board_load"
}
# The memory load, once the out-of-memory killer has ended its first reader (the kernel's count of
# its kills, in vmstat): from then on memory is short for as long as the case goes on.
eat_memory() {
	kills=$(oom_kills)
	while :; do $MEMORY_LOAD /dev/zero >/dev/null 2>&1; sleep 1; done &
	tries=$((board_end_s * 2))
	until [ "$(oom_kills)" -gt "$kills" ]; do
		[ $tries -gt 0 ] || give_up "the memory load never reached the out-of-memory killer"
		tries=$((tries - 1))
		pause 0.5
	done
}
oom_kills() { awk '$1 == "oom_kill" { print $2 }' /proc/vmstat; }
# hogs NICE: a busy loop at NICE on every processor.
hogs() {
	n=$(grep -c '^processor' /proc/cpuinfo)
	while [ "$n" -gt 0 ]; do
		busy_loop "$1"
		n=$((n - 1))
	done
}
# drop_priority PID: what board_priority leaves of the priority that the monitor PID was started
# with (and with it its commands', which inherit it), and of the kernel's write-back's, which its
# start-up file gave too: started, all of it; nice, its nice value but not its real-time policy, as
# a start without chrt gives it; none, neither, and the write-back back at nice 0: the default
# policy at nice 0, as any process has, the negative control of the priority; killable, all of it
# but the monitor made the out-of-memory killer's first choice (oom_score_adj 1000, which counts for
# more than any process's memory), the negative control of the memory judge.
readonly WRITEBACK_NICE=/sys/devices/virtual/workqueue/writeback/nice
readonly KILLABLE_OOM_SCORE_ADJ=1000
drop_priority() {
	case $board_priority in
	started) return 0 ;;
	nice) ! command -v chrt >/dev/null || chrt -o -p 0 "$1" ;;
	none) { ! command -v chrt >/dev/null || chrt -o -p 0 "$1"; } && renice 0 -p "$1" >/dev/null && echo 0 >$WRITEBACK_NICE ;;
	killable) echo $KILLABLE_OOM_SCORE_ADJ >"/proc/$1/oom_score_adj" ;;
	*) false ;;
	esac || give_up "cannot leave the monitor the priority $board_priority"
	note "the monitor's priority: $board_priority"
}
# The time that the monitor has to act on an unplug (board_reaction_ms), timed by the stand-in chip
# (its reaction_ms) for board/run to judge by the order of events.
time_reaction() { echo "$board_reaction_ms" >$PARAMS/reaction_ms || give_up "cannot time the monitor's reaction"; }
# tell_priority PID: the monitor's scheduling as the kernel has it, policy (its stat's field 41:
# other 0, fifo 1, rr 2), real-time priority (40) and nice value (19), and its oom_score_adj:
# "monitor at POLICY PRIORITY, nice N, oom_score_adj A"; then the nice value of the kernel's
# write-back threads: "write-back at nice N".
tell_priority() {
	say "monitor at $(awk '{ sub(/.*[)] /, ""); split("other fifo rr", names); p = $39 + 1
		printf "%s %d, nice %d", (p in names) ? names[p] : "policy " $39, $38, $17 }' "/proc/$1/stat"), oom_score_adj $(cat "/proc/$1/oom_score_adj")"
	say "write-back at nice $(cat $WRITEBACK_NICE)"
}
