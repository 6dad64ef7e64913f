/* power_monitor: halt the device cleanly when its USB input loses power.
 *
 * Once a second it reads /sys/class/power_supply/MP272X_usb/online. When that reads 0 it puts
 * the MP272X into ship mode, flushes the file systems, halts the device and exits 0. It takes no
 * arguments and reads no configuration and no environment. While power is present it writes
 * nothing; an attribute that cannot be opened or read is reported on standard output, one line
 * per poll, and the last value read stands.
 *
 * Until a poll has read something, power counts as present: an attribute that is missing at boot
 * because the driver is not loaded yet must not halt a device that has power.
 *
 * Between ship mode and the halt, the flush is bounded by what was written before it: every
 * writable block-backed file system is frozen, which writes it back and holds every new write to
 * it, then sync runs for whatever could not be frozen, then all are thawed, so that the halt can
 * write what it must. An application that writes on through the unplug can neither make the
 * flush outlast the chip's delay nor keep the halt from starting.
 *
 * A command of the shutdown that cannot be started at all (no process to be had, or no shell) is
 * started again a second later, and again, each time reported with one line, until it starts: a
 * device out of processes at the moment its power goes must still be shut down. A command that
 * started is not looked at and never repeated, and 0 is returned only after the halt has run.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_systems.h"
#include "sysfs_reader.h"

namespace {

constexpr const char *online_path = "/sys/class/power_supply/MP272X_usb/online";
constexpr const char *ship_mode_command = "echo 1 > /sys/module/mp272x/parameters/shipmode";
constexpr const char *sync_command = "sync";
constexpr const char *halt_command = "shutdown -h now";

// Room for seven bytes of attribute text and the terminating zero that is never overwritten.
constexpr size_t status_size = 8;
constexpr unsigned poll_interval_s = 1;
constexpr unsigned start_retry_s = 1;
// What the shell's exit status is when no command ran: glibc's system() gives it when it could not
// start the shell, and the shell itself when it could not find the command.
constexpr int not_run_status = 127;
// A message is one short line; a buffer of a few lines lets every C library write each line in
// one piece (glibc writes around buffers smaller than 128 bytes).
constexpr size_t stdout_buffer_size = 256;

// An empty buffer means that no poll has read anything yet, which is not a reading of 0.
// atoi's rules are the attribute's contract: a trailing newline ends the number, and text with
// no digits reads as 0.
bool power_lost(const char *status)
{
	return status[0] != '\0' && atoi(status) == 0;  // NOLINT(cert-err34-c)
}

// system() gives -1 when it could make no child or start no shell (musl says so for both).
bool started(int status)
{
	return status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) == not_run_status);
}

// The commands are fixed strings, run by the shell because the ship-mode write is a redirection.
// Beyond whether it started, the result is not looked at: every step of the shutdown runs whether
// or not the one before it worked, since stopping half-way would leave the data at risk all the
// same.
void run(const char *command)
{
	while (!started(system(command))) {  // NOLINT(cert-env33-c)
		printf("%s:start command failed\n", __func__);
		(void)sleep(start_retry_s);
	}
}

}  // namespace

int main()
{
	// Line buffered, so that each failure line reaches a log or a pipe when it happens rather
	// than dying in the buffer with the halt. The buffer is static so that it outlives main for
	// the flush at exit, and so that no C library allocates one.
	static char stdout_buffer[stdout_buffer_size];
	(void)setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);

	char status[status_size] = {};
	for (;;) {
		read_sysfs(online_path, status, sizeof status);
		if (power_lost(status))
			break;
		(void)sleep(poll_interval_s);
	}

	// Ship mode first, so that the chip is set to cut its output even if what follows fails or
	// hangs; then the flush, with the file systems frozen around the sync; the halt last, since
	// nothing runs after it.
	run(ship_mode_command);
	frozen_file_systems frozen = {};
	freeze_file_systems(frozen);
	run(sync_command);
	thaw_file_systems(frozen);
	run(halt_command);
	return 0;
}
