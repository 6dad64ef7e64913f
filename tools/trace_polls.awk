# trace_polls.awk: the monitor's system calls, as strace or user-mode qemu's -strace wrote them,
# told as one line, "trace POLL...", for tools/simdev (its header explains the letters). Variables:
#   sleeps   a file of the emulator's own sleeps, as strace saw them on the build machine: the
#            emulator's trace shows a sleep's interval only as a pointer, and its main thread's
#            sleeps are the monitor's, one for one and in order (empty without an emulator)
#   stopped  1 when simdev stopped the monitor: its last poll, maybe cut short, is left out
# A poll starts at each open of online; start-up before it is left out, but for a sleep, which
# shows as s in front. A poll that repeats the one before is not shown again, and a + after it
# says it repeated. The trace ends where the shutdown sequence starts: the first signal set-up,
# which system() must do.
# The interval that a traced call names, or "".
function traced(call) {
	return match(call, /tv_sec=[0-9]+, tv_nsec=[0-9]+/) ? substr(call, RSTART, RLENGTH) : ""
}
# The interval of a sleep: as traced, else the next one of the emulator's.
function interval(call) { return traced(call) != "" ? traced(call) : slept[++used] }
# The emulator's sleeps, in order; what else strace noted there (a signal, say) is not one.
BEGIN { while ((getline call < sleeps) > 0) if (traced(call) != "") slept[++n_slept] = traced(call) }
{ sub(/^[0-9]+ +/, "") }           # the process id in front
/^(\+\+\+|---)/ { next }           # exit and signal notes, not calls
{ name = $0; sub(/\(.*/, "", name) }
/MP272X_usb\/online/ && name ~ /^open(at)?$/ { polls[++n] = / = -1/ ? "O" : "o"; next }
name ~ /nanosleep$/ { name = interval($0) == "tv_sec=1, tv_nsec=0" ? "s" : "<" name ">" }
n == 0 && name == "s" { early = early "s"; next }  # a sleep before the first poll
n == 0 { next }                    # start-up, before the first poll
name ~ /^rt_sig/ { exit }          # system() has begun: the shutdown sequence
name == "read" { polls[n] = polls[n] (/ = -1/ ? "R" : "r"); next }
name == "close" { polls[n] = polls[n] "c"; next }
name ~ /^writev?$/ && /^writev?\(1,/ { polls[n] = polls[n] "w"; next }
name == "s" || name ~ /^</ { polls[n] = polls[n] name; next }
{ polls[n] = polls[n] "<" name ">" }
END {
	if (stopped) n--
	line = "trace" (early ? " " early : "")
	for (i = 1; i <= n; i++) {
		if (i > 1 && polls[i] == polls[i - 1]) { if (!more) line = line "+"; more = 1; continue }
		more = 0
		line = line " " polls[i]
	}
	print line
}
