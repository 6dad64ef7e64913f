/* init_stand_in: what the init script's tests start in the monitor's place. It cannot halt
 * anything: it writes "stand-in: started" to standard output and sleeps until a signal ends it;
 * at each SIGUSR1 it writes "stand-in: still here", as a monitor goes on writing to its log.
 *
 * From the environment, which the init script passes on: STAND_IN_TERM=N makes it end N seconds
 * after SIGTERM, like a monitor slow to go; STAND_IN_TERM=ignore makes it ignore SIGTERM.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t terminated = 0;
volatile sig_atomic_t asked = 0;

void on_term(int)
{
	terminated = 1;
}

void on_usr1(int)
{
	asked = 1;
}

}  // namespace

int main()
{
	const char *term = getenv("STAND_IN_TERM");
	if (term != nullptr && strcmp(term, "ignore") == 0) {
		(void)signal(SIGTERM, SIG_IGN);
	} else if (term != nullptr) {
		(void)signal(SIGTERM, on_term);
	}
	(void)signal(SIGUSR1, on_usr1);
	// Said once it is ready for SIGTERM: the tests wait for the line before they stop it.
	(void)puts("stand-in: started");
	(void)fflush(stdout);
	while (terminated == 0) {
		(void)pause();
		if (asked != 0) {
			asked = 0;
			(void)puts("stand-in: still here");
			(void)fflush(stdout);
		}
	}
	(void)sleep(static_cast<unsigned>(atoi(term)));
	return 0;
}
