// The activation guard and the small decisions of the input handlers.
#include "kvtask/logic/input_logic.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

gboolean input_guard_claim(KvLauncherState &st, const char *name)
{
    // A null name becomes the empty text, which an emptied guard already holds, so it is refused
    // then.
    if (!name)
        name = "";
    if (strcmp(st.last_cmd, name) == 0)
        return FALSE;
    g_strlcpy(st.last_cmd, name, sizeof st.last_cmd);
    return TRUE;
}

gboolean reset_cmd(gpointer data)
{
    static_cast<KvLauncherState *>(data)->last_cmd[0] = '\0';
    return FALSE;
}

bool input_motion_counts(int dx, int dy, int screen_w, int screen_h)
{
    dx = std::abs(dx);
    dy = std::abs(dy);
    // One axis in range is enough: on a 1920 pixel wide screen a dx of 5 to 639 counts, while 4 or
    // 640 does not.
    return (dx > INPUT_MOTION_JITTER && dx < screen_w / 3) ||
           (dy > INPUT_MOTION_JITTER && dy < screen_h / 3);
}

int input_combo_step(int index, int count, bool right)
{
    if (count <= 0)
        return -1;
    int next = index + (right ? 1 : -1);
    if (next >= count)
        next = 0;
    // An index of -1 (nothing selected) steps right to 0 and left to count - 1.
    if (next < 0)
        next = count - 1;
    return next;
}

int input_number_after(const char *name, const char *prefix)
{
    if (!name || !prefix)
        return -1;
    size_t n = strlen(prefix);
    // Requiring a digit here keeps atoi from accepting a sign or a blank, so "page_-3" gives -1.
    if (strncmp(name, prefix, n) != 0 || !isdigit(static_cast<unsigned char>(name[n])))
        return -1;
    return atoi(name + n);
}
