/*
 * Holds the window manager's decisions as functions that work on values passed in and make no X
 * requests, so callers read the event or property first and apply the result afterwards. Sizes and
 * positions from clients, rules and pointer motion are forced into the ranges X can carry, mostly
 * through client_size and clamp_long. A configure request goes through window_change_geometry,
 * which edits the client and returns the mask of fields to apply; fit_to_server then turns the
 * client's fields into server coordinates. The remaining functions cover size hints, snapping,
 * sweeping, placement rules, focus, exit and resolution changes.
 */
#include "common/kv_paths.h"
#include "kvwm/wmcore/wmcore_logic.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/debug.h"
#include "common/gear_fgets.h"

namespace wmlogic {

// ------------------------------------------------------------ gravity

void gravity_border_delta(int gravity, int b, int *dx, int *dy)
{
    // Gives the shift that makes room for a border of b pixels while the reference point of the
    // gravity stays put: with b 2, NorthEastGravity yields -2 and 2. Any value not listed,
    // StaticGravity included, is handled like NorthWestGravity.
    switch (gravity) {
    case NorthGravity:
        *dx = 0;
        *dy = b;
        break;
    case NorthEastGravity:
        *dx = -b;
        *dy = b;
        break;
    case WestGravity:
        *dx = b;
        *dy = 0;
        break;
    case CenterGravity:
        *dx = 0;
        *dy = 0;
        break;
    case EastGravity:
        *dx = -b;
        *dy = 0;
        break;
    case SouthWestGravity:
        *dx = b;
        *dy = -b;
        break;
    case SouthGravity:
        *dx = 0;
        *dy = -b;
        break;
    case SouthEastGravity:
        *dx = -b;
        *dy = -b;
        break;
    case NorthWestGravity:
    default:
        *dx = b;
        *dy = b;
        break;
    }
}

const char *gravity_name(int gravity)
{
    switch (gravity) {
    case NorthGravity: return "NorthGravity";
    case NorthEastGravity: return "NorthEastGravity";
    case WestGravity: return "WestGravity";
    case CenterGravity: return "CenterGravity";
    case EastGravity: return "EastGravity";
    case SouthWestGravity: return "SouthWestGravity";
    case SouthGravity: return "SouthGravity";
    case SouthEastGravity: return "SouthEastGravity";
    default: return "NorthWestGravity";
    }
}

void gravitate_position(int gravity, int b, int *x, int *y, int width, int height, int screen_w,
                        int screen_h)
{
    int dx, dy;
    gravity_border_delta(gravity, b, &dx, &dy);
    KV_DEBUG("[CLIENT] win_gravity = %s\n", gravity_name(gravity));
    // An axis that starts at 0 and spans the whole screen is left alone, so a screen-filling
    // client is not pushed off by its border. A negative b takes a border shift back out.
    if (!(*x == 0 && width == screen_w))
        *x += dx;
    if (!(*y == 0 && height == screen_h))
        *y += dy;
}

int clamp_dimension(int requested, int min, int max)
{
    int v = requested;
    // A max of 0 means no limit. The maximum is applied last and wins over a larger minimum: min
    // 300 with max 200 gives 200.
    if (v < min)
        v = min;
    if (max && v > max)
        v = max;
    return v;
}

void gravity_keep_reference(int gravity, int dw, int dh, int *x, int *y)
{
    // Moves the origin against the growth so that the edge or centre named by the gravity stays in
    // place. When the width grows by 50, SouthEastGravity moves x by -50 and NorthGravity by -25;
    // the default keeps the top left corner.
    switch (gravity) {
    case NorthGravity: *x -= dw / 2; break;
    case NorthEastGravity: *x -= dw; break;
    case WestGravity: *y -= dh / 2; break;
    case CenterGravity:
        *x -= dw / 2;
        *y -= dh / 2;
        break;
    case EastGravity:
        *x -= dw;
        *y -= dh / 2;
        break;
    case SouthWestGravity: *y -= dh; break;
    case SouthGravity:
        *x -= dw / 2;
        *y -= dh;
        break;
    case SouthEastGravity:
        *x -= dw;
        *y -= dh;
        break;
    default: break;
    }
}

long window_change_geometry(long value_mask, const XWindowChanges *wc, Client *c, int gravity,
                            int screen_w, int screen_h)
{
    // Gravity 0 means the request named none, so the one from the size hints applies.
    if (gravity == 0)
        gravity = c->win_gravity_hint;
    c->win_gravity = gravity;

    if (value_mask & CWX)
        c->x = wc->x;
    if (value_mask & CWY)
        c->y = wc->y;

    if (value_mask & (CWWidth | CWHeight)) {
        // A size change without a position must keep the gravity's reference point. The border
        // shift is taken out with the old size, the origin is moved, and the shift is put back
        // with the new size. With SouthEastGravity, border 1, x 100 and width 200, a request for
        // width 250 takes x through 101 and 51 to 50, so the right edge stays at 300.
        bool no_position = !(value_mask & (CWX | CWY));
        if (no_position)
            gravitate_position(c->win_gravity, -c->border, &c->x, &c->y, c->width, c->height,
                               screen_w, screen_h);
        int dw = 0, dh = 0;
        if (value_mask & CWWidth) {
            // The request is first brought into 1 to 65535 and then into the client's own limits;
            // dw is the change really made, not the one asked for.
            int w = clamp_dimension(client_size(wc->width), c->min_width, c->max_width);
            dw = w - c->width;
            c->width = w;
        }
        if (value_mask & CWHeight) {
            int h = clamp_dimension(client_size(wc->height), c->min_height, c->max_height);
            dh = h - c->height;
            c->height = h;
        }
        if (no_position) {
            gravity_keep_reference(c->win_gravity, dw, dh, &c->x, &c->y);
            gravitate_position(c->win_gravity, c->border, &c->x, &c->y, c->width, c->height,
                               screen_w, screen_h);
            // The position may have moved although the request did not mention it, so the returned
            // mask tells the caller to apply x and y as well.
            value_mask |= CWX | CWY;
        }
    }
    return value_mask;
}

// ------------------------------------------------------------ to the server

static int clamp_long(long v, long lo, long hi)
{
    return (int)(v < lo ? lo : v > hi ? hi : v);
}

ServerGeometry fit_to_server(Client *c, int border)
{
    c->width = client_size(c->width);
    c->height = client_size(c->height);
    // The lower bound leaves room for the border, because the frame goes at the position less the
    // border. With border 2 the smallest x is -32766, which puts the frame at -32768.
    c->x = clamp_long(c->x, (long)WMCORE_MIN_POSITION + border, WMCORE_MAX_POSITION);
    c->y = clamp_long(c->y, (long)WMCORE_MIN_POSITION + border, WMCORE_MAX_POSITION);
    ServerGeometry g;
    g.x = c->x - border;
    g.y = c->y - border;
    g.width = c->width;
    g.height = c->height;
    // The outer size is computed in long and clamped on its own, since a width of 65535 plus two
    // borders would exceed what X can carry.
    g.outer_width = client_size((long)c->width + 2L * border);
    g.outer_height = client_size((long)c->height + 2L * border);
    // Pointer coordinates are signed 16 bit values while sizes go up to 65535, so the far corner
    // stops at 32767.
    g.far_x = clamp_long(c->width, 0, WMCORE_MAX_POSITION);
    g.far_y = clamp_long(c->height, 0, WMCORE_MAX_POSITION);
    return g;
}

// ------------------------------------------------------------ client input

int client_size(long v)
{
    return clamp_long(v, 1, WMCORE_MAX_SIZE);
}

int client_size_limit(long v)
{
    // Zero stays zero because it stands for no limit; a negative value becomes 1.
    return v == 0 ? 0 : client_size(v);
}

static int client_size_maximum(long v)
{
    // A negative maximum counts as no limit. Clamping it to 1 as client_size_limit does would pin
    // the client to a single pixel.
    return v < 1 ? 0 : client_size(v);
}

long property_int32(unsigned long item)
{
    // Xlib returns each 32-bit item in an unsigned long, so the sign has to be restored from the
    // low 32 bits: 0xFFFFFFFF becomes -1.
    return (long)(int32_t)(uint32_t)item;
}

long property_card32(unsigned long item)
{
    return (long)(uint32_t)item;
}

bool property_usable(Atom actual_type, int actual_format, unsigned long nitems, Atom want_type,
                     int want_format, unsigned long min_items)
{
    // The format decides how Xlib lays out the data (char, short or long items), so reading the
    // items as long is valid only after it has been checked along with the type and count.
    return actual_type == want_type && actual_format == want_format && nitems >= min_items;
}

// ------------------------------------------------------------ size hints

NormalHints normal_hints_from(const XSizeHints *h)
{
    // Null hints act like hints with no flag set: steps of 1, base 0, minimum 1, no maximum and
    // NorthWestGravity.
    long flags = h ? h->flags : 0;
    NormalHints n{};
    if (flags & PMinSize) {
        n.min_width = client_size_limit(h->min_width);
        n.min_height = client_size_limit(h->min_height);
    }
    if (flags & PMaxSize) {
        n.max_width = client_size_maximum(h->max_width);
        n.max_height = client_size_maximum(h->max_height);
    }
    if (flags & PBaseSize) {
        n.base_width = client_size_limit(h->base_width);
        n.base_height = client_size_limit(h->base_height);
    } else {
        // Without a base size the minimum stands in for it. This reads the minimum before the
        // fallback further down fills it in, so with neither hint the base is 0.
        n.base_width = n.min_width;
        n.base_height = n.min_height;
    }
    n.width_inc = 1;
    n.height_inc = 1;
    if (flags & PResizeInc) {
        n.width_inc = client_size(h->width_inc);
        n.height_inc = client_size(h->height_inc);
    }
    // A missing minimum becomes one step above the base, which is why the base and the steps must
    // be settled first: base 4 with step 10 gives 14.
    if (!(flags & PMinSize)) {
        n.min_width = client_size((long)n.width_inc + n.base_width);
        n.min_height = client_size((long)n.height_inc + n.base_height);
    }
    n.win_gravity = (flags & PWinGravity) ? h->win_gravity : NorthWestGravity;
    return n;
}

bool motif_hides_border(const unsigned long *items, unsigned long nitems)
{
    const unsigned long MWM_HINTS_DECORATIONS = 1UL << 1;
    const unsigned long MWM_DECOR_ALL = 1UL << 0;
    const unsigned long MWM_DECOR_BORDER = 1UL << 1;
    // The border is dropped only if the hints declare their decorations field valid and that field
    // has neither the all nor the border bit. Items 2, 0, 0 hide it, while 2, 0, 1 keep it.
    return items && nitems >= 3 && (items[0] & MWM_HINTS_DECORATIONS) &&
           !(items[2] & (MWM_DECOR_ALL | MWM_DECOR_BORDER));
}

bool client_is_resizable(int min_w, int max_w, int min_h, int max_h)
{
    // A client is fixed only when both axes have a non-zero maximum equal to the minimum; one free
    // axis is enough to make it resizable.
    return !(max_w && max_w == min_w && max_h && max_h == min_h);
}

// ------------------------------------------------------------ resolution

const char *watched_output_name()
{
    const char *s = getenv("KVWM_OUTPUT");
    // An empty variable counts as unset.
    return (s && *s) ? s : "HDMI3";
}

void resolution_no_sizes(ResolutionState *st)
{
    // Raises values below the floor and leaves larger ones as they are.
    if (st->width < RESOLUTION_MIN_WIDTH)
        st->width = RESOLUTION_MIN_WIDTH;
    if (st->height < RESOLUTION_MIN_HEIGHT)
        st->height = RESOLUTION_MIN_HEIGHT;
    if (st->rate < RESOLUTION_MIN_RATE)
        st->rate = RESOLUTION_MIN_RATE;
}

int resolution_compare_and_record(ResolutionState *st, int sizeid, int width, int height, int rate)
{
    int result = 0;
    // Width and height both 0 mark a state with nothing recorded yet, so the first measurement is
    // stored without being reported as a change.
    if (st->width == 0 && st->height == 0) {
        printf("[EVENTS]   resolution init: %dx%d@%d\n", 0, st->height, st->rate);
        st->sizeid = sizeid;
    } else if (st->width == width && st->height == height) {
        printf("[EVENTS]   resolution not changed: %dx%d@%d\n", width, height, rate);
    } else {
        printf("[EVENTS]   resolution or prefer changed: from %d:%dx%d@%d to %d:%dx%d@%d\n",
               st->sizeid, st->width, st->height, st->rate, sizeid, width, height, rate);
        result = 1;
    }
    st->width = width;
    st->height = height;
    st->rate = rate;
    return result;
}

// ------------------------------------------------------------ exit rule

int topwindow_says_exit(const char *path)
{
    FILE *fp = fopen(path, "r");
    // A file that cannot be opened means exit, and so does one without lines: only a line naming
    // something other than the launcher gives 0.
    if (!fp)
        return 1;
    char line[TOPWINDOW_LINE_SIZE];
    std::string name;
    bool other_app = false;
    while (gear_fgets(line, sizeof line, fp, 1)) {
        if (line[0])
            name = line;
        if (name != LAUNCHER_DISPLAY_NAME) {
            printf("\n[EVENTS] It has other app exist which does not kill by itself\n\n");
            other_app = true;
        }
    }
    fclose(fp);
    return other_app ? 0 : 1;
}

// ------------------------------------------------------------ focus rule

// Path under which kvwm's own supporting window is recorded.
static const char *const KVWM_PROGRAM_PATH = KV_PATH_LUMBRA_SERVER "/kvwm";

void enter_scan_name(EnterScan *scan, const char *name)
{
    printf("[EVENT] check window = %s\n", name);
    // Compares just the leading characters and ignores case, so a name with more text after the
    // player's still counts. The flags are only ever set, which lets one scan collect its result
    // over many names.
    if (strncasecmp(name, "mplayer", 7) == 0 || strncasecmp(name, "kvplayer", 8) == 0) {
        scan->player = true;
    } else if (strcmp(name, "login") != 0 && strcmp(name, "kvtask") != 0 &&
               strcmp(name, "Boxee") != 0 && strcmp(name, KVWM_PROGRAM_PATH) != 0) {
        scan->app = true;
        printf("\n====================find app = %s\n", name);
    }
}

bool enter_should_focus(int unmap_app_notify, const char *name, const EnterScan &scan)
{
    // Focus is withheld only from kvtask, and only while unmap_app_notify is 0 and the scan has
    // found a player or another application.
    return unmap_app_notify || strcmp(name, "kvtask") != 0 || !(scan.player || scan.app);
}

int unmap_app_notify_for(const char *name)
{
    return (strcmp(name, "kvtask") == 0 || strcmp(name, "login") == 0) ? 0 : 1;
}

// ------------------------------------------------------------ move, resize

static void keep_closer(int *kept, int candidate)
{
    // Compares distances without their sign; on a tie the later candidate replaces the kept one.
    if (!(abs(*kept) < abs(candidate)))
        *kept = candidate;
}

void snap_rect(int S, SnapRect *c, const std::vector<SnapRect> &others, int screen_w, int screen_h)
{
    // Starting at S means nothing found, because a shift is applied only when it is strictly
    // smaller than S.
    int dx = S, dy = S;
    for (const SnapRect &o : others) {
        // Another window attracts horizontally only if the vertical gap between the two frames is
        // at most S; overlapping frames give negative gaps and pass.
        if (o.y - o.border - c->border - c->height - c->y <= S &&
            c->y - c->border - o.border - o.height - o.y <= S) {
            // The four candidates put the frames side by side or line up equal edges. With S 10
            // and both borders 1, a client at x 107 beside a window at 0 of width 100 gets -5 and
            // moves to 102, so the frames touch at 101.
            keep_closer(&dx, o.x + o.width + o.border + c->border - c->x);
            keep_closer(&dx, o.x + o.width - c->x - c->width);
            keep_closer(&dx, o.x - c->x - c->width - c->border - o.border);
            keep_closer(&dx, o.x - c->x);
        }
        if (o.x - o.border - c->border - c->width - c->x <= S &&
            c->x - c->border - o.border - o.width - o.x <= S) {
            keep_closer(&dy, o.y + o.height + o.border + c->border - c->y);
            keep_closer(&dy, o.y + o.height - c->y - c->height);
            keep_closer(&dy, o.y - c->y - c->height - c->border - o.border);
            keep_closer(&dy, o.y - c->y);
        }
    }
    if (abs(dx) < S)
        c->x += dx;
    if (abs(dy) < S)
        c->y += dy;

    // Screen edges are tried after the other windows and work on the already shifted position, so
    // they have the last word.
    int b = c->border;
    if (abs(c->x - b) < S)
        c->x = b;
    if (abs(c->y - b) < S)
        c->y = b;
    if (abs(c->x + c->width + b - screen_w) < S)
        c->x = screen_w - c->width - b;
    if (abs(c->y + c->height + b - screen_h) < S)
        c->y = screen_h - c->height - b;
    // A client as wide as the screen snaps to the left and then to the right edge, which can leave
    // it at minus the border. Setting 0 gives the position that gravitate_position recognises as
    // filling the axis.
    if (abs(c->x) == b && c->width == screen_w)
        c->x = 0;
    if (abs(c->y) == b && c->height == screen_h)
        c->y = 0;
}

void sweep_axis(int fixed, int pointer, int inc, int base, int min, int max, int *pos, int *size)
{
    // Protects the remainder below from a division by zero.
    if (inc < 1)
        inc = 1;
    int s = abs(fixed - pointer);
    // Trims the size to a whole number of steps from the base. With fixed 100, pointer 40, step 10
    // and base 4, the distance 60 becomes 54; the pointer lies before the fixed point, so the
    // position is 46 and the far edge stays at 100.
    s -= (s - base) % inc;
    if (min && s < min)
        s = min;
    if (max && s > max)
        s = max;
    // A client without a minimum size could be swept to nothing.
    s = client_size(s);
    *size = s;
    *pos = pointer < fixed ? fixed - s : fixed;
}

// ------------------------------------------------------------ app rules

static bool part_matches(const char *rule, const char *hint)
{
    if (!rule)
        return true;
    // A window without the hint matches only a rule that leaves this part open.
    return hint && strcmp(rule, hint) == 0;
}

bool app_rule_matches(const Application *a, const char *res_name, const char *res_class)
{
    return part_matches(a->res_name, res_name) && part_matches(a->res_class, res_class);
}

// A rule size in resize steps, in pixels; the window's steps are its own,
// so the product is kept within what X can carry.
static int steps_to_pixels(unsigned int steps, int inc)
{
    long long px = (long long)steps * (inc > 0 ? inc : 1);
    return px > WMCORE_MAX_SIZE ? WMCORE_MAX_SIZE : (int)px;
}

void app_rule_place(const Application *a, Client *c, int screen_w, int screen_h)
{
    // The size comes first because positions counted from the right or bottom edge depend on it.
    if (a->geometry_mask & WidthValue)
        c->width = steps_to_pixels(a->width, c->width_inc);
    if (a->geometry_mask & HeightValue)
        c->height = steps_to_pixels(a->height, c->height_inc);
    if (a->geometry_mask & XValue) {
        // The sign is taken from the mask, since an offset of -0 parses to plain 0. On a 1280 wide
        // screen, offset -10 with width 300 and border 2 gives x 968, so the frame ends at 1270,
        // 10 pixels from the edge.
        if (a->geometry_mask & XNegative)
            c->x = screen_w + a->x - c->width - c->border;
        else
            c->x = a->x + c->border;
    }
    if (a->geometry_mask & YValue) {
        if (a->geometry_mask & YNegative)
            c->y = screen_h + a->y - c->height - c->border;
        else
            c->y = a->y + c->border;
    }
    if (a->is_dock)
        c->is_dock = 1;
}

// ------------------------------------------------------------ misc

// Longest screen suffix ".<n>" put into a display name.
static const size_t SCREEN_SUFFIX_MAX = 4;

std::string screen_display_string(const char *display_name, int nscreens, int screen)
{
    std::string s = display_name ? display_name : "";
    size_t colon = s.rfind(':');
    if (colon != std::string::npos && nscreens > 1) {
        // Looking for the dot after the last colon keeps dots in a host name intact. With two
        // screens, ":0.0" for screen 1 becomes "DISPLAY=:0.1"; with one screen the name is kept as
        // it is.
        size_t dot = s.find('.', colon);
        std::string suffix = "." + std::to_string(screen);
        if (suffix.size() > SCREEN_SUFFIX_MAX)
            suffix.resize(SCREEN_SUFFIX_MAX);
        s = s.substr(0, dot == std::string::npos ? s.size() : dot) + suffix;
    }
    return "DISPLAY=" + s;
}

std::string event_type_name(int type)
{
    static const char *const names[] = {
        "KeyPress",         "KeyRelease",       "ButtonPress",    "ButtonRelease",
        "MotionNotify",     "EnterNotify",      "LeaveNotify",    "FocusIn",
        "FocusOut",         "KeymapNotify",     "Expose",         "GraphicsExpose",
        "NoExpose",         "VisibilityNotify", "CreateNotify",   "DestroyNotify",
        "UnmapNotify",      "MapNotify",        "MapRequest",     "ReparentNotify",
        "ConfigureNotify",  "ConfigureRequest", "GravityNotify",  "ResizeRequest",
        "CirculateNotify",  "CirculateRequest", "PropertyNotify", "SelectionClear",
        "SelectionRequest", "SelectionNotify",  "ColormapNotify", "ClientMessage",
        "MappingNotify",    "GenericEvent",
    };
    // Core event numbers start at KeyPress, which is 2, so the table is indexed by the type less 2
    // and its order must follow the X numbering. Extension events lie beyond the table and are
    // shown by number.
    const int first = KeyPress;
    const int count = (int)(sizeof names / sizeof names[0]);
    if (type >= first && type < first + count)
        return names[type - first];
    return "unknow(" + std::to_string(type) + ")";
}

}  // namespace wmlogic
