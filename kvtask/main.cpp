// kvtask, the launcher of the TV home screen.
//
// Start reading at startup_run_launcher() (controllers/startup.cpp): it
// brings the launcher up step by step (language, KvTask and its D-Bus
// service, pictures, signals, tiles from kvwm, the interface description
// and the screens in screens/, input, audio, the 500 ms tick, flag files)
// and then runs the GTK main loop.  The signal protocol is in
// controllers/signals.cpp; HACKING.md shows the layers.
#include <stdio.h>

#include "kvtask/controllers/startup.h"

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    change_kvlumbra_language();
    startup_bind_text_domain();
    StartupCmdline cmd = startup_parse_cmdline(argc, argv);
    switch (cmd.mode) {
    case STARTUP_QUERY: return startup_run_query(cmd.command);
    case STARTUP_USAGE: fputs(startup_usage(argv[0]).c_str(), stderr); return 2;
    case STARTUP_RUN:
    default: return startup_run_launcher(argc, argv);
    }
}
