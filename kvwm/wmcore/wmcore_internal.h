// Pieces shared by the files of the core only.
#ifndef KVWM_WMCORE_INTERNAL_H
#define KVWM_WMCORE_INTERNAL_H

#include <X11/Xlib.h>

// Read end of the pipe by which the signal handler wakes the event loop
// (-1 before wmcore_main made it), and emptying it.
int wmcore_wake_fd();
void wmcore_drain_wake_fd();

// Ends the whole process with the status, output flushed.
[[noreturn]] void wmcore_die(int status);

// Focuses a window through the task manager's focus hook (which may
// decline it), or directly when no hook is registered.
void wmcore_set_input_focus(Window w, int revert_to, Time t);

// Moves a dragged client to the snap positions (opt_snap > 0).
void snap_client(struct Client *c);

#endif
