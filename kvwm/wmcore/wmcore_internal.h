// Pieces shared by the files of the core only.
#ifndef KVWM_WMCORE_INTERNAL_H
#define KVWM_WMCORE_INTERNAL_H

// Read end of the pipe by which the signal handler wakes the event loop
// (-1 before wmcore_main made it), and emptying it.
int wmcore_wake_fd();
void wmcore_drain_wake_fd();

// Ends the whole process with the status, output flushed.
[[noreturn]] void wmcore_die(int status);

// Moves a dragged client to the snap positions (opt_snap > 0).
void snap_client(struct Client *c);

#endif
