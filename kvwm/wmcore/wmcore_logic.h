// Decisions of the window-manager core that need no X server: gravity and
// size arithmetic, size-hint defaults, the resolution tracker, the
// /tmp/topwindow exit rule, the focus (enter) rule, snapping and resize
// steps.  The X glue in the other files applies their results.
#ifndef KVWM_WMCORE_LOGIC_H
#define KVWM_WMCORE_LOGIC_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "kvwm/wmcore/wmcore.h"

namespace wmlogic {

// ------------------------------------------------------------ gravity

// (dx, dy) by which a window of the given gravity moves for a border of b.
void gravity_border_delta(int gravity, int b, int *dx, int *dy);
// Name of the gravity for the debug line ("NorthWestGravity" ...).
const char *gravity_name(int gravity);
// x += dx unless x is 0 and the width covers the screen; y likewise.
void gravitate_position(int gravity, int b, int *x, int *y, int width, int height, int screen_w,
                        int screen_h);
// Requested size raised to min, then lowered to max when max is set (non-zero).
int clamp_dimension(int requested, int min, int max);
// Moves (x, y) so that the gravity's reference point stays where it was
// when the size changes by (dw, dh).  Halves round toward zero.
void gravity_keep_reference(int gravity, int dw, int dh, int *x, int *y);

// Geometry part of do_window_changes: updates the client's gravity, x, y,
// width and height from the request and returns the mask to configure the
// frame with (x and y added when the size changed without a position).
long window_change_geometry(long value_mask, const XWindowChanges *wc, Client *c, int gravity,
                            int screen_w, int screen_h);

// ------------------------------------------------------------ to the server

// What the core sends to the X server for a client: the outer top-left
// corner (of the frame, or of the window itself when it is given back with
// its own border), the inside size, the outer size (the outline), and the
// window's far corner relative to itself (where a resize puts the pointer).
struct ServerGeometry {
    int x, y;
    int width, height;
    int outer_width, outer_height;
    int far_x, far_y;
};
// The one place that fits a client's geometry into the 16-bit fields of the
// X protocol, applied after every border and gravity step, just before the
// geometry goes out: sizes to 1..WMCORE_MAX_SIZE, and the position so that
// both the outer corner (x - border) and the window's own corner (x, which a
// ConfigureNotify reports) lie in WMCORE_MIN_POSITION..WMCORE_MAX_POSITION.
// The client's record takes the fitted values, so it says where the server
// has the window.  `border` is 0..WMCORE_MAX_SIZE.
ServerGeometry fit_to_server(Client *c, int border);

// ------------------------------------------------------------ client input

// Sizes that come from clients in 32 bits (size hints, move-resize requests,
// saved maximise properties) pass through these before the core computes
// with them: a size is 1..WMCORE_MAX_SIZE.
int client_size(long v);
// A size limit where 0 means "none" (minimum size hints, the size saved
// before a maximise): 0 stays 0, any other value is a client size.
int client_size_limit(long v);
// A 32-bit item of a format-32 property read as a signed number (a
// position) or as an unsigned one (a CARDINAL size): Xlib hands the 32 bits
// over in a long, sign-extended or not.
long property_int32(unsigned long item);
long property_card32(unsigned long item);

// Whether a property read gave the type and format asked for and at least
// `min_items` items; anything else reads as a missing property.
bool property_usable(Atom actual_type, int actual_format, unsigned long nitems, Atom want_type,
                     int want_format, unsigned long min_items);

// ------------------------------------------------------------ size hints

struct NormalHints {
    int min_width, min_height;
    int max_width, max_height;
    int base_width, base_height;
    int width_inc, height_inc;
    int win_gravity;
};
// Hints with their defaults; `h` null means the window has no WM_NORMAL_HINTS.
NormalHints normal_hints_from(const XSizeHints *h);

// _MOTIF_WM_HINTS with at least 3 items that switch decorations off
// (neither "all" nor "border").
bool motif_hides_border(const unsigned long *items, unsigned long nitems);

// A client fixed in both directions cannot be resized.
bool client_is_resizable(int min_w, int max_w, int min_h, int max_h);

// ------------------------------------------------------------ resolution

// Name of the watched output: $KVWM_OUTPUT, default "HDMI3".
const char *watched_output_name();

struct ResolutionState {
    int width = 0, height = 0;
    int rate = 0;
    int sizeid = 0;
};
constexpr int RESOLUTION_MIN_WIDTH = 640;
constexpr int RESOLUTION_MIN_HEIGHT = 480;
constexpr int RESOLUTION_MIN_RATE = 60;

// The server listed no screen sizes: the recorded size is raised to at
// least 640x480@60.
void resolution_no_sizes(ResolutionState *st);
// Compares the current size with the recorded one (printing the verdict)
// and records it; 1 when width or height changed since a previous record.
int resolution_compare_and_record(ResolutionState *st, int sizeid, int width, int height, int rate);

// ------------------------------------------------------------ exit rule

constexpr const char *TOPWINDOW_PATH = "/tmp/topwindow";
constexpr const char *LAUNCHER_DISPLAY_NAME = "Korvane Lumbra";
constexpr int TOPWINDOW_LINE_SIZE = 128;
// After a resolution change: 1 when the window manager must end (the file is
// missing, empty, or names only the launcher), 0 when another app is in front.
int topwindow_says_exit(const char *path);

// ------------------------------------------------------------ focus rule

struct EnterScan {
    bool player = false;
    bool app = false;
};
// Looks at one recorded window name (printing the check lines).
void enter_scan_name(EnterScan *scan, const char *name);
// Whether the entered client (window name) gets the focus.
bool enter_should_focus(int unmap_app_notify, const char *name, const EnterScan &scan);
// "kvtask" and "login" are not apps for unmap_app_notify.
int unmap_app_notify_for(const char *name);

// ------------------------------------------------------------ move, resize

struct SnapRect {
    int x, y, width, height, border;
};
// Snaps c (at its new place) to the other clients' edges and then to the
// screen edges, S being the snap distance (> 0).
void snap_rect(int S, SnapRect *c, const std::vector<SnapRect> &others, int screen_w, int screen_h);

// One axis of an interactive resize: size from the fixed corner to the
// pointer, on the resize steps, within min/max; pos the new left/top.
void sweep_axis(int fixed, int pointer, int inc, int base, int min, int max, int *pos, int *size);

// ------------------------------------------------------------ app rules

// A rule part that is set must equal the class hint's part; a missing hint
// part never matches a set rule part.
bool app_rule_matches(const Application *a, const char *res_name, const char *res_class);
// Applies the rule's geometry (size in resize steps, negative positions from
// the right / bottom edge) and dock mark to the client.
void app_rule_place(const Application *a, Client *c, int screen_w, int screen_h);

// ------------------------------------------------------------ misc

// "DISPLAY=<name>", with the screen number put in when there are several.
std::string screen_display_string(const char *display_name, int nscreens, int screen);
// Xlib name of a core event type (2..35), else "unknow(%d)".
std::string event_type_name(int type);

}  // namespace wmlogic

#endif
