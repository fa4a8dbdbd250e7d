// The registered table of the task manager's callbacks.
#include "kvwm/wmcore/wmcore_hooks.h"

#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_internal.h"

static WmHooks s_hooks = {};

void wmcore_set_hooks(const WmHooks *hooks)
{
    // With a hook in place, wmcore_set_input_focus never falls back to XSetInputFocus, so a window
    // the hook declines gets no focus from that call.
    s_hooks = hooks ? *hooks : WmHooks{};
}

const WmHooks &wmcore_hooks()
{
    return s_hooks;
}

void wmcore_set_input_focus(Window w, int revert_to, Time t)
{
    if (s_hooks.set_input_focus)
        s_hooks.set_input_focus(dpy, w, revert_to, t);
    else
        XSetInputFocus(dpy, w, revert_to, t);
}
