# shellcheck shell=bash
# lib.sh: what the board scripts on the build machine share, sourced after tools/lib.sh (bash). It
# defines functions and runs nothing.
#
# A board is its folder, board/BOARD, with a data file, board.conf: NAME=VALUE lines (the rest of
# the line is the value, no quotes), comments and blank lines, nothing else; any other line, or a
# name that BOARD_SETTINGS does not list, is refused with its file and line. board_settings is its
# one reader: these scripts, CMake (through board/conf) and the guests all take what it gives. A
# board with BASE=OTHER takes OTHER's settings first and its own over them, and OTHER's files
# (image, boot, cases.txt, its player) where it has none of its own: a board that differs only in
# its kernel is a folder with board.conf alone.
#   BASE            the board it is based on
#   KERNEL          the Debian package (arm64) that names the kernel it boots, a metapackage
#   CPU, SMP, MEMORY_MIB   the emulated machine: QEMU's -cpu, processors, memory
#   BOOT_LIMIT_S    how long a boot may take before it counts as hung
#   LABELS          the CTest labels of all its cases, to which a case's own are added
#   CASE_LABEL      for a board that takes its BASE's cases.txt: only the cases with this label
#   PAGE_KB         the size of the pages its kernel maps the monitor with, which a case's
#                   expected events name as @PAGE_KB@
#   PLAYER          its case player, a file of the board: one function case_WORD for each case
#                   word of cases.txt, which CMake checks when it registers the cases
#   KERNEL_CMDLINE  the kernel's command line, before the case's words
#   CHIP_DELAY_MS   the stand-in chip's ship-mode entry delay, where a case sets none
# Its files: image (makes the boot files), cases.txt (its cases), its PLAYER, boot (optional:
# functions that board/run, and an image that saves a boot, call: see there), fetch (optional: what
# board/fetch must download or make for it).
#   board_settings BOARD      its settings, NAME=VALUE a line, each name once (its own over its
#                             BASE's); fails, saying where, on a line that is not a setting
#   board_file BOARD NAME     the path of the board's NAME, its own or its BASE's; fails where none
#   boards                    every board, one a line
#   read_board BOARD          its settings into the environment (exported)
#   read_fetched BOARD        what board/fetch recorded for it (CACHE/boards/BOARD.env) into the
#                             environment (exported); fails where nothing was fetched
#   qemu_machine              the emulated machine's arguments, from the settings, one a line
#   guest_files DIR           what every board's guest needs in DIR: the case players' library
#   writer_files DIR DEVICE_BUILD
#                             the power cuts' writer in DIR: board/writer, the start of its page
#                             writes (writer -p), and the fastwrite that DEVICE_BUILD made, which
#                             it runs
#   disk_modules DIR          the modules of the data disk (ext4 on virtio) in DIR, their load
#                             order in DIR/disk.order, and where the kernel has f2fs, those that it
#                             needs beyond them, their order in DIR/f2fs.order; the board's fetched
#                             settings read already
#   initramfs_base DIR        busybox as every command and /bin/sh, and disk_modules in
#                             DIR/lib/modules
#   pack_initramfs DIR OUT    DIR as a gzipped newc archive, with /dev/console, which the kernel
#                             opens before init runs, in a second archive of its own: no mknod, so
#                             that a normal user can build it
#   data_drive RUN [PROFILE [MIB [FS]]]
#                             the data disk that every board has, made fresh (board/disk) in RUN,
#                             of MIB MiB (board/disk's size unless told or empty), on file system
#                             FS (board/disk's: ext4 unless told), as fast as the storage PROFILE
#                             (host unless told), and QEMU's arguments for it, one a line: the
#                             disk's serial is DATA_SERIAL, by which the boards find it
#   data_drive_again RUN [PROFILE]
#                             QEMU's arguments for the data disk that data_drive made in RUN, as
#                             the run left it: a second boot of the same disk
#   storage_profiles          every storage profile's name, one a line (board/storage.txt)
#   storage_options PROFILE   its throttling options for QEMU's -drive, empty for none; fails for
#                             a profile that the table does not name
#   storage_write_rate PROFILE bps|iops
#                             its sustained write speed, bytes a second (bps), or rate of write
#                             requests a second (iops); empty where unthrottled
BOARDS_DIR=$(realpath "${BASH_SOURCE[0]%/*}")
readonly BOARDS_DIR
readonly SETTING='^([A-Z][A-Z0-9_]*)=(.*)$'
readonly BOARD_SETTINGS=" BASE KERNEL CPU SMP MEMORY_MIB BOOT_LIMIT_S LABELS CASE_LABEL PAGE_KB PLAYER KERNEL_CMDLINE CHIP_DELAY_MS "
# A BASE of a BASE of ...: deeper than this is a loop.
readonly BASE_DEPTH=4
# The data disk's modules, by name: their dependencies come from the kernel's own modules.dep.
# crc32c is a soft dependency of ext4, which modules.dep does not list. A kernel may have any of
# them built in (modules.builtin), which then need no loading.
readonly DISK_MODULES=(crc32c_generic ext4 virtio_mmio virtio_blk)
# f2fs, which a case may choose for the data disk where the kernel has it; crc32 is its soft
# dependency.
readonly F2FS_MODULES=(crc32_generic f2fs)
readonly DATA_SERIAL=data

board_conf() { # BOARD: its own board.conf, checked: the settings, one a line, as they stand
	local conf=$BOARDS_DIR/$1/board.conf line n=0
	[[ $1 =~ ^[a-z0-9][a-z0-9.-]*$ && -e $conf ]] || { echo "board: no board $1 (no board/$1/board.conf)" >&2; return 1; }
	while IFS= read -r line || [ -n "$line" ]; do
		n=$((n + 1))
		case $line in '' | '#'*) continue ;; esac
		[[ $line =~ $SETTING ]] || { echo "board: board/$1/board.conf:$n: not a NAME=VALUE setting: $line" >&2; return 1; }
		[[ $BOARD_SETTINGS == *" ${BASH_REMATCH[1]} "* ]] ||
			{ echo "board: board/$1/board.conf:$n: no such setting ${BASH_REMATCH[1]} (there are:$BOARD_SETTINGS)" >&2; return 1; }
		echo "$line"
	done <"$conf"
}

board_settings() { # BOARD [DEPTH]
	local own base depth=${2:-0}
	[ "$depth" -le $BASE_DEPTH ] || { echo "board: board/$1: BASE leads round in a loop" >&2; return 1; }
	own=$(board_conf "$1") || return 1
	base=$(sed -n 's/^BASE=//p' <<<"$own")
	{
		[ -z "$base" ] || board_settings "$base" $((depth + 1)) || return 1
		[ -z "$own" ] || echo "$own"
	} | awk '{ name = substr($0, 1, index($0, "=") - 1) }
		!(name in line) { order[++n] = name } { line[name] = $0 }
		END { for (i = 1; i <= n; i++) print line[order[i]] }'
	[ "${PIPESTATUS[0]}" = 0 ]
}

board_file() { # BOARD NAME
	local settings base
	[ ! -e "$BOARDS_DIR/$1/$2" ] || { echo "$BOARDS_DIR/$1/$2"; return 0; }
	settings=$(board_settings "$1") || return 1
	base=$(sed -n 's/^BASE=//p' <<<"$settings")
	[ -n "$base" ] && board_file "$base" "$2" 2>/dev/null && return 0
	echo "board: board $1 has no $2" >&2
	return 1
}

boards() {
	local conf
	for conf in "$BOARDS_DIR"/*/board.conf; do
		conf=${conf%/board.conf}
		echo "${conf##*/}"
	done
}

read_board() { # BOARD
	local settings line
	settings=$(board_settings "$1") || return 1
	while IFS= read -r line; do
		[[ $line =~ $SETTING ]] && export "${BASH_REMATCH[1]}=${BASH_REMATCH[2]}"
	done <<<"$settings"
	export BOARD=$1
}

read_fetched() { # BOARD
	local env=$CACHE/boards/$1.env
	[ -r "$env" ] || { echo "board: nothing fetched for $1 in $CACHE: run board/fetch $1" >&2; return 1; }
	set -a
	# shellcheck source=/dev/null # written by board/fetch, paths under $CACHE
	. "$env"
	set +a
}

qemu_machine() {
	printf '%s\n' -M virt -cpu "$CPU" -smp "$SMP" -m "$MEMORY_MIB" -nic none -nographic -no-reboot
}

guest_files() { # DIR
	mkdir -p "$1"
	cp "$BOARDS_DIR/guest.sh" "$1/"
}

writer_files() { # DIR DEVICE_BUILD
	mkdir -p "$1"
	cp "$BOARDS_DIR/writer" "$2/fastwrite/fastwrite" "$1/"
	"$BOARDS_DIR/writer" -p "$1"
}

# modules_in_order NAME...: the kernel modules that NAMEs need, dependencies first, each once, as
# paths under KERNEL_MODULES; nothing for one that the kernel has built in (modules.builtin, the
# same paths without their dependencies). A NAME in neither is fatal.
modules_in_order() {
	awk -v wanted="$*" '
		function short_name(path) { sub(/.*\//, "", path); sub(/\.ko.*$/, "", path); gsub(/-/, "_", path); return path }
		FILENAME ~ /modules[.]builtin$/ { builtin[short_name($1)] = 1; next }
		{ name = $1; sub(/:$/, "", name); deps[name] = ""; for (i = 2; i <= NF; i++) deps[name] = deps[name] " " $i
		  path[short_name(name)] = name }
		function visit(m,   n, d, i) {
			if (seen[m]++) return
			n = split(deps[m], d, " ")
			for (i = n; i >= 1; i--) visit(d[i])
			print m
		}
		END { n = split(wanted, w, " "); for (i = 1; i <= n; i++) {
			if (w[i] in builtin) continue
			if (!(w[i] in path)) { print "board: no module " w[i] ", neither built in nor in modules.dep" > "/dev/stderr"; exit 1 }
			visit(path[w[i]]) } }' "$KERNEL_MODULES/modules.builtin" "$KERNEL_MODULES/modules.dep"
}

# copy_modules DIR ORDER MODULE...: the MODULEs (paths under KERNEL_MODULES) into DIR, their
# names in that order into the file ORDER, empty where there are none.
copy_modules() {
	local dir=$1 order=$2 module
	shift 2
	: >"$order"
	for module; do
		# BusyBox's insmod takes a module as it is: compressed ones are unpacked here.
		case $module in
		*.xz) xz -dc "$KERNEL_MODULES/$module" >"$dir/$(basename "${module%.xz}")" ;;
		*.zst) zstd -qdc "$KERNEL_MODULES/$module" >"$dir/$(basename "${module%.zst}")" ;;
		*) cp "$KERNEL_MODULES/$module" "$dir/" ;;
		esac || return 1
		module=$(basename "$module")
		echo "${module%.ko*}" >>"$order"
	done
}

disk_modules() { # DIR
	local dir=$1 disk all
	disk=$(modules_in_order "${DISK_MODULES[@]}") || return 1
	mkdir -p "$dir"
	# shellcheck disable=SC2086 # one path a word
	copy_modules "$dir" "$dir/disk.order" $disk || return 1
	# A kernel without f2fs: its cases fail on the board, saying so.
	all=$(modules_in_order "${DISK_MODULES[@]}" "${F2FS_MODULES[@]}" 2>/dev/null) || return 0
	# shellcheck disable=SC2046 # one path a word
	copy_modules "$dir" "$dir/f2fs.order" $(grep -vxF -f <(echo "$disk") <<<"$all")
}

initramfs_base() { # DIR
	local root=$1
	mkdir -p "$root"/{bin,dev,proc,sys}
	cp "$BUSYBOX" "$root/bin/"
	ln -sf busybox "$root/bin/sh"
	disk_modules "$root/lib/modules"
}

# One newc member: the header's thirteen fields in hexadecimal, then the name, its end padded to
# four bytes.
newc() { # NAME MODE RDEV_MAJOR RDEV_MINOR
	local size=$((${#1} + 1))
	printf '070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%s\0' \
		0 "$2" 0 0 1 0 0 0 0 "$3" "$4" "$size" 0 "$1"
	head -c $(((4 - (110 + size) % 4) % 4)) /dev/zero
}

pack_initramfs() { # DIR OUT
	{
		(cd "$1" && find . | cpio -o -H newc -R 0:0 --quiet)
		newc dev/console $((0020600)) 5 1
		newc 'TRAILER!!!' 0 0 0
	} | gzip -9 >"$2"
}

# The profiles' one table: name | options | source, comments and blank lines aside.
readonly STORAGE_TABLE=$BOARDS_DIR/storage.txt

storage_profiles() { table_rows "$STORAGE_TABLE" 3 | cut -f1; }

storage_options() { # PROFILE
	local options
	options=$(table_rows "$STORAGE_TABLE" 3 |
		awk -F'\t' -v name="$1" '$1 == name { print $2; found = 1; exit } END { exit !found }') ||
		{ echo "board: no storage profile $1 in board/storage.txt (there are: $(storage_profiles | tr '\n' ' '))" >&2; return 1; }
	[ "$options" = - ] || echo "$options"
}

storage_write_rate() { # PROFILE bps|iops
	local options
	options=$(storage_options "$1") || return 1
	sed -n "s/.*throttling[.]$2-write=\([0-9]*\).*/\1/p" <<<"$options"
}

data_drive() { # RUN [PROFILE [MIB [FS]]]: a data disk made fresh for the run, QEMU's arguments one a line
	local options
	options=$(storage_options "${2:-host}") || return 1
	board/disk make "$1/data.img" "${3:-}" "${4:-}" || return 1
	printf '%s\n' -drive "file=$1/data.img,format=raw,if=none,id=data${options:+,$options}" \
		-device "virtio-blk-device,drive=data,serial=$DATA_SERIAL"
}

data_drive_again() { # RUN [PROFILE]: the data disk of the run's first boot, as that left it
	local options
	options=$(storage_options "${2:-host}") || return 1
	[ -e "$1/data.img" ] || { echo "board: no data disk in $1 to boot again" >&2; return 1; }
	printf '%s\n' -drive "file=$1/data.img,format=raw,if=none,id=data${options:+,$options}" \
		-device "virtio-blk-device,drive=data,serial=$DATA_SERIAL"
}
