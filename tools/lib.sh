# shellcheck shell=bash
# shellcheck disable=SC2034 # variables for the scripts that source this
# lib.sh: what the project's host-side scripts share, sourced by them (bash). It defines functions
# and one variable, and runs nothing:
#   CACHE                  where downloads and what is made from them are kept, outside the work
#                          tree: $POWER_MONITOR_CACHE, else power_monitor in $XDG_CACHE_HOME or
#                          ~/.cache. Exported, so that the scripts a script runs find the same.
#   become_pid1 WHO ARG... re-execute this script with ARGs as PID 1 of new private mount and PID
#                          namespaces (a user namespace too where not root), or exit 77 where none
#                          can be made; WHO names the script in the message.
#   is_pid1                true inside: being PID 1 is the proof, nothing a caller could set by
#                          mistake
#   busybox_option ARG...  the -b BUSYBOX option of the tests that run a device's script under
#                          BusyBox's shell and applets: sets busybox (its path, or empty) and
#                          options (how many words it took), or fails where the words are wrong
#   on_exit PATH...        at the script's exit, by INT, TERM or HUP too: end its children (a board's
#                          QEMU, a namespace), wait for them, and only then remove the PATHs, so
#                          that nothing goes on in a directory that is gone
#   table_rows TABLE N     the rows of one of the project's tables of "|"-separated fields (board's
#                          settings, storage profiles, Buildroot's sources), comments (#) and blank
#                          lines aside, that have N fields at least: each with its fields
#                          tab-separated, the spaces around each "|" taken off
export POWER_MONITOR_CACHE=${POWER_MONITOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/power_monitor}
CACHE=$POWER_MONITOR_CACHE

is_pid1() { [ $$ = 1 ]; }

become_pid1() { # WHO ARG...
	local who=$1 userns=()
	shift
	[ "$(id -u)" = 0 ] || userns=(--map-root-user)
	if ! unshare "${userns[@]}" --mount --pid --fork --mount-proc true 2>/dev/null; then
		echo "$who: skipped: cannot make private mount and PID namespaces here (needs root or user namespaces)" >&2
		exit 77
	fi
	exec unshare "${userns[@]}" --mount --pid --fork --mount-proc "$0" "$@"
}

busybox_option() { # ARG...
	local opt OPTIND=1
	busybox=''
	while getopts b: opt; do
		case $opt in
		b) busybox=$(realpath -e "$OPTARG") || return 1 ;;
		*) return 1 ;;
		esac
	done
	options=$((OPTIND - 1))
}

table_rows() { # TABLE N
	awk -F' *[|] *' -v OFS='\t' -v n="$2" '/^[^#]/ && NF >= n { $1 = $1; print }' "$1"
}

readonly END_WAIT_TENTHS=100
exit_paths=()
on_exit() { # PATH...
	exit_paths+=("$@")
	trap end_children EXIT
	trap 'exit 129' HUP
	trap 'exit 130' INT
	trap 'exit 143' TERM
}
descendants() { # PID: its children, theirs, and so on
	local children child
	read -ra children 2>/dev/null <"/proc/$1/task/$1/children" || return 0
	for child in "${children[@]}"; do
		echo "$child"
		descendants "$child"
	done
}
end_children() {
	local tree=() pid tenths=$END_WAIT_TENTHS
	for pid in $(jobs -p); do
		# shellcheck disable=SC2207 # one pid a word
		tree+=("$pid" $(descendants "$pid"))
	done
	if [ ${#tree[@]} -gt 0 ]; then
		# A job that has ended but not yet been told of is still listed, and a descendant may end
		# meanwhile: their kill fails, and that must not stop the clean-up under set -e.
		kill "${tree[@]}" 2>/dev/null || true
		wait 2>/dev/null
		# A grandchild is not ours to wait for: until it has gone, killed at last.
		for pid in "${tree[@]}"; do
			while kill -0 "$pid" 2>/dev/null && ((tenths-- > 0)); do sleep 0.1; done
			! kill -0 "$pid" 2>/dev/null || kill -KILL "$pid"
		done
	fi
	[ ${#exit_paths[@]} = 0 ] || rm -rf "${exit_paths[@]}"
}
