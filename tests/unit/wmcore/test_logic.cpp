// Arithmetic and decisions of the window-manager core that need no X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kvwm/wmcore/list.h"
#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_logic.h"

using namespace wmlogic;

namespace {

// Screen size that the geometry tests pass in. Most expectations are written relative to it, but
// the snap test also uses 1915 and 1075, which are 5 short of these values and so within its snap
// distance of 10. Change the size and those literals have to follow.
const int SW = 1920, SH = 1080;

// Value-initialisation leaves the limits at 0, which window_change_geometry takes as no maximum.
// The resize steps must be set to 1 because app_rule_place multiplies a rule's size by them, and a
// step of 0 would wipe the size out. Both gravity fields get the same value, so a test does not
// depend on which of the two is read.
Client make_client(int x, int y, int w, int h, int border, int gravity = NorthWestGravity)
{
    Client c{};
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.border = border;
    c.win_gravity_hint = gravity;
    c.win_gravity = gravity;
    c.width_inc = c.height_inc = 1;
    return c;
}

TEST(Gravity, BorderDeltas)
{
    // The sign follows the side that the gravity names: west and north move the window by plus the
    // border, east and south by minus the border, and a centred axis stays put. Static and Forget
    // behave like NorthWest. With a border of 2, SouthWest gives 2, -2.
    struct {
        int gravity, dx, dy;
    } cases[] = {
        {NorthWestGravity, 2, 2},  {NorthGravity, 0, 2},  {NorthEastGravity, -2, 2},
        {WestGravity, 2, 0},       {CenterGravity, 0, 0}, {EastGravity, -2, 0},
        {SouthWestGravity, 2, -2}, {SouthGravity, 0, -2}, {SouthEastGravity, -2, -2},
        {StaticGravity, 2, 2},     {ForgetGravity, 2, 2},
    };
    for (const auto &c : cases) {
        // 99 is a value no row expects, so a gravity whose shift is 0 still has to write its
        // outputs. Left unwritten, they would fail the comparison.
        int dx = 99, dy = 99;
        gravity_border_delta(c.gravity, 2, &dx, &dy);
        EXPECT_EQ(dx, c.dx) << c.gravity;
        EXPECT_EQ(dy, c.dy) << c.gravity;
    }
}

TEST(Gravity, FullScreenEdgesAreNotShifted)
{
    // South, border 2: moved up by 2 ...
    int x = 10, y = 100;
    gravitate_position(SouthGravity, 2, &x, &y, 300, 200, SW, SH);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 98);
    // ... unless it sits at y 0 with the full screen height.
    x = 10, y = 0;
    // The exception needs both conditions on the same axis: position 0 and a size equal to the
    // screen's. Without it, y would become -2 and the full-height window would stick out at the
    // top.
    gravitate_position(SouthGravity, 2, &x, &y, 300, SH, SW, SH);
    EXPECT_EQ(y, 0);
    // Full width at the left edge keeps x, y still moves.
    x = 0, y = 5;
    // The axes are judged separately. The width fills the screen at x 0, so x is kept, while y
    // takes the NorthWest shift of the border: 5 + 3 = 8.
    gravitate_position(NorthWestGravity, 3, &x, &y, SW, 100, SW, SH);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 8);
}

TEST(Gravity, ClampAndReferencePoint)
{
    // Arguments are value, minimum, maximum. A maximum of 0 stands for no upper limit, which is
    // why 10 with limits 100 and 0 gives 100, and 5000 with limits 1 and 0 passes unchanged.
    EXPECT_EQ(clamp_dimension(10, 100, 0), 100);
    EXPECT_EQ(clamp_dimension(500, 100, 400), 400);
    EXPECT_EQ(clamp_dimension(250, 100, 400), 250);
    EXPECT_EQ(clamp_dimension(5000, 1, 0), 5000);

    // dw and dh are how much the window grew. East and south gravities subtract the whole growth
    // and centred axes subtract half of it, so that the reference point stays where it was. The
    // half is rounded towards zero: growth 11 moves 100 to 95, and growth -11 moves it to 105, not
    // 106. Static keeps the top-left corner.
    struct {
        int gravity, dw, dh, x, y;
    } cases[] = {
        {NorthWestGravity, 10, 10, 100, 100}, {NorthGravity, 11, 10, 95, 100},
        {NorthEastGravity, 10, 10, 90, 100},  {WestGravity, 10, -7, 100, 103},
        {CenterGravity, -11, 11, 105, 95},    {EastGravity, 10, 10, 90, 95},
        {SouthWestGravity, 10, 10, 100, 90},  {SouthGravity, 10, 10, 95, 90},
        {SouthEastGravity, 10, 10, 90, 90},   {StaticGravity, 10, 10, 100, 100},
    };
    for (const auto &c : cases) {
        int x = 100, y = 100;
        gravity_keep_reference(c.gravity, c.dw, c.dh, &x, &y);
        EXPECT_EQ(x, c.x) << c.gravity;
        EXPECT_EQ(y, c.y) << c.gravity;
    }
}

TEST(WindowChanges, SizeOnlyKeepsGravityPointAndAddsPosition)
{
    // SouthEast gravity, border 2, grows by 20x10: the bottom-right corner stays.
    Client c = make_client(100, 100, 200, 100, 2, SouthEastGravity);
    // Only the fields named in the mask passed below count, so the position can stay 0 in this
    // record.
    XWindowChanges wc{};
    wc.width = 220;
    wc.height = 110;
    long mask = window_change_geometry(CWWidth | CWHeight, &wc, &c, 0, SW, SH);
    // The growth of 20x10 moves the corner from 100,100 to 80,90, so the returned mask gains CWX
    // and CWY. A caller that sent only the requested bits would resize the window without moving
    // it, and the bottom-right corner would drift.
    EXPECT_EQ(mask, CWWidth | CWHeight | CWX | CWY);
    EXPECT_EQ(c.width, 220);
    EXPECT_EQ(c.height, 110);
    EXPECT_EQ(c.x + c.width, 300);
    EXPECT_EQ(c.y + c.height, 200);
    EXPECT_EQ(c.win_gravity, SouthEastGravity);
}

TEST(WindowChanges, ClampedToHintsAndPositionTaken)
{
    Client c = make_client(0, 0, 300, 300, 0);
    c.min_width = 100;
    c.min_height = 50;
    c.max_width = 400;
    XWindowChanges wc{};
    wc.x = 40;
    wc.y = 60;
    wc.width = 10;
    wc.height = 900;
    // With CWX and CWY given, the position is taken as requested and no gravity shift is applied,
    // although the width is raised from 10 to the minimum of 100.
    long mask = window_change_geometry(CWX | CWY | CWWidth | CWHeight, &wc, &c, 0, SW, SH);
    EXPECT_EQ(mask, CWX | CWY | CWWidth | CWHeight);
    EXPECT_EQ(c.x, 40);
    EXPECT_EQ(c.y, 60);
    EXPECT_EQ(c.width, 100);
    EXPECT_EQ(c.height, 900);  // no maximum height
    // The record still holds the old x, y and height, but the mask now names the width alone. 1000
    // is cut to the maximum of 400.
    wc.width = 1000;
    window_change_geometry(CWWidth, &wc, &c, 0, SW, SH);
    EXPECT_EQ(c.width, 400);
}

TEST(WindowChanges, ExplicitGravityIsStored)
{
    Client c = make_client(50, 50, 100, 100, 0, NorthWestGravity);
    XWindowChanges wc{};
    wc.x = 10;
    // A gravity argument other than 0 replaces the client's own and is stored in it; the calls
    // that pass 0 keep the current one. y stays 50 although the record holds 0, because CWY is not
    // in the mask, and the mask comes back without additions because no size changed.
    long mask = window_change_geometry(CWX, &wc, &c, CenterGravity, SW, SH);
    EXPECT_EQ(mask, CWX);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 50);
    EXPECT_EQ(c.win_gravity, CenterGravity);
}

TEST(NormalHints, Defaults)
{
    // Null hints are valid input and give a window that is freely resizable: smallest size 1x1,
    // step 1, no maximum, NorthWest gravity.
    NormalHints none = normal_hints_from(nullptr);
    EXPECT_EQ(none.min_width, 1);
    EXPECT_EQ(none.min_height, 1);
    EXPECT_EQ(none.max_width, 0);
    EXPECT_EQ(none.base_width, 0);
    EXPECT_EQ(none.width_inc, 1);
    EXPECT_EQ(none.win_gravity, NorthWestGravity);

    XSizeHints h{};
    // Without PMinSize the minimum is the base plus one step. Width: 4 + 10 = 14. Height: the step
    // of 0 is first raised to 1, so 6 + 1 = 7.
    h.flags = PBaseSize | PResizeInc;
    h.base_width = 4;
    h.base_height = 6;
    h.width_inc = 10;
    h.height_inc = 0;
    NormalHints n = normal_hints_from(&h);
    EXPECT_EQ(n.width_inc, 10);
    EXPECT_EQ(n.height_inc, 1);
    EXPECT_EQ(n.min_width, 14);
    EXPECT_EQ(n.min_height, 7);

    // Start from empty hints again; the base and steps set above would otherwise remain in the
    // structure.
    h = XSizeHints{};
    h.flags = PMinSize | PMaxSize | PWinGravity;
    h.min_width = 100;
    h.min_height = 50;
    h.max_width = 300;
    h.max_height = 200;
    h.win_gravity = SouthGravity;
    n = normal_hints_from(&h);
    EXPECT_EQ(n.min_width, 100);
    EXPECT_EQ(n.base_width, 100);  // base defaults to the minimum
    EXPECT_EQ(n.base_height, 50);
    EXPECT_EQ(n.max_height, 200);
    EXPECT_EQ(n.win_gravity, SouthGravity);
}

// Sizes a client can write in 32 bits that do not fit the 16-bit fields of
// the X protocol.
TEST(ClientInput, AbsurdSizes)
{
    // Both functions confine a value to 1..65535, with one difference: a limit of 0 stays 0, since
    // that stands for no limit, while a size of 0 becomes 1. The comparison has to happen on the
    // long before it is narrowed, or 0x100000005 would pass as a size of 5.
    struct {
        long v;
        int size, limit;
    } cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {-5, 1, 1},
        {640, 640, 640},
        {32767, 32767, 32767},
        {32768, 32768, 32768},
        {40000, 40000, 40000},
        {65535, 65535, 65535},
        {65536, 65535, 65535},
        {100000, 65535, 65535},
        {0xFFFFFFFFL, 65535, 65535},
        {0x100000005L, 65535, 65535},  // would be 5 cut to 32 bits
        {LONG_MIN, 1, 1},
        {LONG_MAX, 65535, 65535},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.size, client_size(c.v)) << c.v;
        EXPECT_EQ(c.limit, client_size_limit(c.v)) << c.v;
    }
    // Format-32 items as Xlib hands them over, sign-extended or not.
    EXPECT_EQ(-1, property_int32(0xFFFFFFFFUL));
    // Only the low 32 bits count, read as signed. A long of -1 and 0xFFFFFFFF therefore give the
    // same result, whichever way the upper half was filled.
    EXPECT_EQ(-1, property_int32((unsigned long)-1L));
    EXPECT_EQ(40000, property_int32(40000));
    EXPECT_EQ(-25536, property_int32((unsigned long)-25536L));
    // The unsigned counterpart drops the sign extension. This matters for limits: -1 read as
    // unsigned is a huge number and is cut to 65535, whereas client_size_limit of a real -1 would
    // give 1.
    EXPECT_EQ(0xFFFFFFFFL, property_card32(0xFFFFFFFFUL));
    EXPECT_EQ(0xFFFFFFFFL, property_card32((unsigned long)-1L));
    EXPECT_EQ(65535, client_size_limit(property_card32((unsigned long)-1L)));
}

TEST(ClientInput, SizeHintsAreClamped)
{
    // The flags decide which input columns count. A minimum given without a base is copied to the
    // base after clamping, so 65536 yields 65535 for both. Without a minimum, base plus step is
    // clamped as well: 40000 + 30000 = 70000 becomes 65535, though base and step keep their own
    // values. A maximum of 0 or below turns into 0, no maximum, while 1 remains a real limit.
    struct {
        const char *what;
        long flags;
        int min_w, max_w, base_w, inc_w;
        int want_min, want_max, want_base, want_inc;
    } cases[] = {
        {"minimum 65536", PMinSize, 65536, 0, 0, 0, 65535, 0, 65535, 1},
        {"minimum 100000", PMinSize, 100000, 0, 0, 0, 65535, 0, 65535, 1},
        {"negative minimum", PMinSize, -3, 0, 0, 0, 1, 0, 1, 1},
        {"maximum 0: none", PMaxSize, 0, 0, 0, 0, 1, 0, 0, 1},
        {"maximum -5: none", PMaxSize, 0, -5, 0, 0, 1, 0, 0, 1},
        {"maximum 1", PMaxSize, 0, 1, 0, 0, 1, 1, 0, 1},
        {"maximum 70000", PMaxSize, 0, 70000, 0, 0, 1, 65535, 0, 1},
        {"step 100000", PResizeInc, 0, 0, 0, 100000, 65535, 0, 0, 65535},
        {"negative step", PResizeInc, 0, 0, 0, -7, 1, 0, 0, 1},
        {"base and step past the range", PBaseSize | PResizeInc, 0, 0, 40000, 30000, 65535, 0,
         40000, 30000},
        {"base 65536", PBaseSize, 0, 0, 65536, 0, 65535, 0, 65535, 1},
        {"sane hints unchanged", PMinSize | PMaxSize | PBaseSize | PResizeInc, 100, 300, 4, 10, 100,
         300, 4, 10},
    };
    for (const auto &c : cases) {
        XSizeHints h{};
        h.flags = c.flags;
        // One number feeds both axes, so a row also checks that width and height are limited
        // alike.
        h.min_width = h.min_height = c.min_w;
        h.max_width = h.max_height = c.max_w;
        h.base_width = h.base_height = c.base_w;
        h.width_inc = h.height_inc = c.inc_w;
        NormalHints n = normal_hints_from(&h);
        EXPECT_EQ(c.want_min, n.min_width) << c.what;
        EXPECT_EQ(c.want_min, n.min_height) << c.what;
        EXPECT_EQ(c.want_max, n.max_width) << c.what;
        EXPECT_EQ(c.want_max, n.max_height) << c.what;
        EXPECT_EQ(c.want_base, n.base_width) << c.what;
        EXPECT_EQ(c.want_inc, n.width_inc) << c.what;
    }
}

// A negative maximum is no maximum: the next request is not shrunk to 1x1.
TEST(ClientInput, NegativeMaximumDoesNotShrink)
{
    XSizeHints h{};
    h.flags = PMaxSize;
    h.max_width = h.max_height = -5;
    NormalHints n = normal_hints_from(&h);
    Client c = make_client(100, 100, 150, 100, 2);
    // window_change_geometry reads its limits from the client and not from the hints, so they are
    // copied over first. Had -5 been clamped to 1 as client_size_limit does, the request for
    // 160x110 would end as 1x1.
    c.min_width = n.min_width;
    c.min_height = n.min_height;
    c.max_width = n.max_width;
    c.max_height = n.max_height;
    XWindowChanges wc{};
    wc.width = 160;
    wc.height = 110;
    window_change_geometry(CWWidth | CWHeight, &wc, &c, 0, SW, SH);
    EXPECT_EQ(160, c.width);
    EXPECT_EQ(110, c.height);
}

// What goes to the server for a frame: the record after the fit, and the
// frame's corner, size and outer size.
TEST(ServerGeometry, FitsTheProtocolFields)
{
    // The frame's corner is the window's corner minus the border, and both must lie within
    // -32768..32767. At border 3 and x -32768 the frame would start at -32771, so the window is
    // moved to -32765. The outer size adds the border twice and is capped at 65535: 10 + 2 * 65535
    // ends there. far_x and far_y are the size capped at 32767, since they have to fit a signed
    // field.
    struct {
        const char *what;
        int x, y, width, height, border;
        int want_x, want_y, frame_x, frame_y, want_w, want_h, outer_w, outer_h, far_x, far_y;
    } cases[] = {
        {"in range", 100, 50, 300, 200, 3, 100, 50, 97, 47, 300, 200, 306, 206, 300, 200},
        {"bw 3, x -32768", -32768, 10, 300, 200, 3, -32765, 10, -32768, 7, 300, 200, 306, 206, 300,
         200},
        {"bw 3, x -40000", -40000, -40000, 300, 200, 3, -32765, -32765, -32768, -32768, 300, 200,
         306, 206, 300, 200},
        {"bw 3, x 32767: the window's corner stays too", 32767, 32767, 300, 200, 3, 32767, 32767,
         32764, 32764, 300, 200, 306, 206, 300, 200},
        {"bw 3, x 80097", 80097, 40000, 300, 200, 3, 32767, 32767, 32764, 32764, 300, 200, 306, 206,
         300, 200},
        {"no border, x -32768", -32768, 32767, 300, 200, 0, -32768, 32767, -32768, 32767, 300, 200,
         300, 200, 300, 200},
        {"own border 65535", 0, 0, 10, 10, 65535, 32767, 32767, -32768, -32768, 10, 10, 65535,
         65535, 10, 10},
        {"sizes 0 and -1", 0, 0, 0, -1, 3, 0, 0, -3, -3, 1, 1, 7, 7, 1, 1},
        {"sizes 70000 and 40000", 0, 0, 70000, 40000, 3, 0, 0, -3, -3, 65535, 40000, 65535, 40006,
         32767, 32767},
    };
    for (const auto &c : cases) {
        Client cl = make_client(c.x, c.y, c.width, c.height, c.border);
        // The call also changes the client passed in, so cl is compared after it. Position and
        // size in the record must match what is returned, otherwise later geometry would start
        // from values the server was never given.
        ServerGeometry g = fit_to_server(&cl, c.border);
        EXPECT_EQ(c.want_x, cl.x) << c.what;
        EXPECT_EQ(c.want_y, cl.y) << c.what;
        EXPECT_EQ(c.frame_x, g.x) << c.what;
        EXPECT_EQ(c.frame_y, g.y) << c.what;
        EXPECT_EQ(c.want_w, g.width) << c.what;
        EXPECT_EQ(c.want_h, g.height) << c.what;
        EXPECT_EQ(g.width, cl.width) << c.what;
        EXPECT_EQ(g.height, cl.height) << c.what;
        EXPECT_EQ(c.outer_w, g.outer_width) << c.what;
        EXPECT_EQ(c.outer_h, g.outer_height) << c.what;
        EXPECT_EQ(c.far_x, g.far_x) << c.what;
        EXPECT_EQ(c.far_y, g.far_y) << c.what;
    }
}

// Configure and move-resize requests, through the border and gravity steps,
// then the fit: the frame never wraps.
TEST(ServerGeometry, RequestsFitAfterBorderAndGravity)
{
    // Every row starts from a 300x200 window at 100,100, and fields not named in the mask are
    // ignored. Limits apply before the fit: 65536 with a maximum of 500 gives 500. In the last row
    // the width grows by 65235, which moves x to 100 - 65235 = -65135, and the fit then brings the
    // frame to -32768. For the 32-bit extremes, INT_MIN minus a border of 3 does not even fit an
    // int.
    struct {
        const char *what;
        int border, gravity;
        long mask;
        int x, y, width, height;  // the request
        int min_w, max_w;
        int frame_x, frame_y, want_w, want_h;
    } cases[] = {
        {"width 70000", 0, NorthWestGravity, CWX | CWY | CWWidth | CWHeight, 10, 20, 70000, 50, 0,
         0, 10, 20, 65535, 50},
        {"x 40000, y -40000", 0, NorthWestGravity, CWX | CWY, 40000, -40000, 0, 0, 0, 0, 32767,
         -32768, 300, 200},
        {"width 0 and height -1", 0, NorthWestGravity, CWX | CWY | CWWidth | CWHeight, 0, 0, 0, -1,
         0, 0, 0, 0, 1, 1},
        {"width 65536 above a maximum", 0, NorthWestGravity, CWX | CWY | CWWidth, 0, 0, 65536, 0, 0,
         500, 0, 0, 500, 200},
        {"width 100000 below a huge minimum", 0, NorthWestGravity, CWX | CWY | CWWidth, 0, 0,
         100000, 0, 65535, 0, 0, 0, 65535, 200},
        {"bw 3, x -40000", 3, NorthWestGravity, CWX | CWY, -40000, 10, 0, 0, 0, 0, -32768, 7, 300,
         200},
        {"bw 3, x -32768", 3, NorthWestGravity, CWX | CWY, -32768, -32768, 0, 0, 0, 0, -32768,
         -32768, 300, 200},
        {"bw 3, x 40000", 3, NorthWestGravity, CWX | CWY, 40000, 32767, 0, 0, 0, 0, 32764, 32764,
         300, 200},
        {"bw 3, 32-bit extremes", 3, SouthEastGravity, CWX | CWY, INT_MIN, INT_MAX, 0, 0, 0, 0,
         -32768, 32764, 300, 200},
        {"bw 3, SouthEast grows by 65235 in place", 3, SouthEastGravity, CWWidth | CWHeight, 0, 0,
         65535, 65535, 0, 0, -32768, -32768, 65535, 65535},
    };
    for (const auto &c : cases) {
        Client cl = make_client(100, 100, 300, 200, c.border, c.gravity);
        cl.min_width = c.min_w;
        cl.max_width = c.max_w;
        XWindowChanges wc{};
        wc.x = c.x;
        wc.y = c.y;
        wc.width = c.width;
        wc.height = c.height;
        // The order matters: the request is applied and limited first, and may leave a position
        // outside the 16-bit range. fit_to_server then corrects the result, so it has to come last
        // before anything is sent.
        window_change_geometry(c.mask, &wc, &cl, 0, SW, SH);
        ServerGeometry g = fit_to_server(&cl, c.border);
        EXPECT_EQ(c.frame_x, g.x) << c.what;
        EXPECT_EQ(c.frame_y, g.y) << c.what;
        EXPECT_EQ(c.want_w, g.width) << c.what;
        EXPECT_EQ(c.want_h, g.height) << c.what;
    }
    // A size change without a position keeps the far corner: a window at the
    // edge of the range that shrinks stays within it, and so does its frame.
    Client cl = make_client(32000, 32000, 30000, 30000, 3, SouthEastGravity);
    XWindowChanges wc{};
    wc.width = wc.height = 1;
    // Shrinking from 30000 to 1 under SouthEast gravity moves x by 29999, from 32000 to 61999. The
    // fit pulls it back to 32767, and the frame starts 3 to the left of that.
    window_change_geometry(CWWidth | CWHeight, &wc, &cl, 0, SW, SH);
    ServerGeometry g = fit_to_server(&cl, cl.border);
    EXPECT_EQ(32767, cl.x);
    EXPECT_EQ(32767, cl.y);
    EXPECT_EQ(32764, g.x);
    EXPECT_EQ(32764, g.y);
    EXPECT_EQ(1, g.width);
}

// Adoption moves a window out of its own border and into the frame's by its
// gravity; release does the reverse.  A huge own border pushes the position
// past the range, and the frame still lands inside it.
TEST(ServerGeometry, OwnBorderAndGravityAtAdoptionAndRelease)
{
    const int own = 40000, bw = 3;
    Client c = make_client(100, 100, 300, 200, bw, SouthEastGravity);
    c.old_border = own;
    // The client record holds the corner inside the border, so the window's own border is added to
    // its outer corner: 100 + 40000 = 40100.
    c.x += own;
    c.y += own;
    // A negative border undoes a shift. SouthEast normally moves by minus the border, so -own adds
    // 40000 and gives 80100; the frame's border of 3 then brings it to 80097. Cut to 16 bits, the
    // frame corner 80094 would wrap to 14558, and the fit yields 32764 instead.
    gravitate_position(c.win_gravity, -own, &c.x, &c.y, c.width, c.height, SW, SH);
    gravitate_position(c.win_gravity, bw, &c.x, &c.y, c.width, c.height, SW, SH);
    ServerGeometry g = fit_to_server(&c, bw);
    EXPECT_EQ(32764, g.x);  // not 14558
    EXPECT_EQ(32764, g.y);

    // Release runs the same two steps with opposite signs, starting from the fitted x of 32767:
    // plus 3 is 32770, minus 40000 is -7230.
    gravitate_position(c.win_gravity, -bw, &c.x, &c.y, c.width, c.height, SW, SH);
    gravitate_position(c.win_gravity, own, &c.x, &c.y, c.width, c.height, SW, SH);
    // The border passed here is the window's own, not the frame's, because that is what surrounds
    // the window after release. The outer corner is held at the minimum, which puts the inner
    // corner own pixels further right.
    g = fit_to_server(&c, own);
    EXPECT_EQ(WMCORE_MIN_POSITION, g.x);  // -7230 - 40000 would be out of range
    EXPECT_EQ(WMCORE_MIN_POSITION + own, c.x);
}

TEST(ClientInput, PropertyShape)
{
    const Atom CARD = XA_CARDINAL, ATOM = XA_ATOM;
    // Type and format must match exactly and the item count must reach the minimum. Sixteen 8-bit
    // items are refused although the count is sufficient, because Xlib returns format-32 data as
    // longs and the caller would read the bytes at the wrong width. A property with no items
    // passes if none are required, but an absent one, with type None and format 0, does not.
    struct {
        Atom type;
        int format;
        unsigned long nitems;
        unsigned long min_items;
        bool usable;
    } cases[] = {
        {CARD, 32, 2, 2, true},  {CARD, 32, 3, 2, true},  {CARD, 32, 1, 2, false},
        {CARD, 8, 16, 2, false}, {CARD, 16, 8, 2, false}, {ATOM, 32, 2, 2, false},
        {CARD, 32, 0, 0, true},  {CARD, 0, 0, 0, false},  {None, 0, 0, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.usable, property_usable(c.type, c.format, c.nitems, CARD, 32, c.min_items))
            << c.type << " " << c.format << " " << c.nitems;
}

TEST(Hints, MotifAndResizable)
{
    // The third word counts only if the first has the value 2 set. The border is hidden when that
    // third word is 0; 1 and 2 both keep it. no_flag also has 0 there, but without the flag it
    // means nothing. At least three items are needed, so a count of 2 is not enough to decide.
    const unsigned long no_decor[] = {2, 0, 0};
    const unsigned long border_only[] = {2, 0, 2};
    const unsigned long all[] = {2, 0, 1};
    const unsigned long no_flag[] = {0, 0, 0};
    EXPECT_TRUE(motif_hides_border(no_decor, 3));
    EXPECT_TRUE(motif_hides_border(no_decor, 5));
    EXPECT_FALSE(motif_hides_border(no_decor, 2));
    EXPECT_FALSE(motif_hides_border(border_only, 3));
    EXPECT_FALSE(motif_hides_border(all, 3));
    EXPECT_FALSE(motif_hides_border(no_flag, 3));

    // The arguments are minimum and maximum width, then minimum and maximum height. A window is
    // fixed only if both axes have equal limits that are set: 50 to 60 in height is enough to make
    // it resizable, and a pair of zeros is no limit at all.
    EXPECT_FALSE(client_is_resizable(100, 100, 50, 50));
    EXPECT_TRUE(client_is_resizable(100, 100, 50, 60));
    EXPECT_TRUE(client_is_resizable(100, 100, 0, 0));
    EXPECT_TRUE(client_is_resizable(0, 0, 0, 0));
}

TEST(Resolution, Tracker)
{
    // A fresh state has nothing to compare with, so the first call records the mode and reports no
    // change. Later calls compare with what the state holds, which makes the order of these calls
    // part of the test: repeating 1280x720 gives 0 only because the call before recorded it.
    ResolutionState st;
    EXPECT_EQ(resolution_compare_and_record(&st, 3, 1920, 1080, 60), 0);  // init
    EXPECT_EQ(st.sizeid, 3);
    EXPECT_EQ(resolution_compare_and_record(&st, 3, 1920, 1080, 50), 0);  // rate only
    EXPECT_EQ(resolution_compare_and_record(&st, 1, 1280, 720, 60), 1);
    EXPECT_EQ(resolution_compare_and_record(&st, 1, 1280, 720, 60), 0);
    EXPECT_EQ(resolution_compare_and_record(&st, 2, 1280, 1024, 60), 1);  // height only
    EXPECT_EQ(st.width, 1280);
    EXPECT_EQ(st.height, 1024);

    // No sizes at the first check: 640x480@60 is recorded, so the next
    // size counts as a change.
    ResolutionState empty;
    resolution_no_sizes(&empty);
    EXPECT_EQ(empty.width, 640);
    EXPECT_EQ(empty.height, 480);
    EXPECT_EQ(empty.rate, 60);
    EXPECT_EQ(resolution_compare_and_record(&empty, 0, 1024, 768, 60), 1);
    // The fallback works as a lower bound for each field by itself: the width of 800 and the rate
    // of 75 stay, and only the height is raised, from 400 to 480.
    ResolutionState big;
    big.width = 800;
    big.height = 400;
    big.rate = 75;
    resolution_no_sizes(&big);
    EXPECT_EQ(big.width, 800);
    EXPECT_EQ(big.height, 480);
    EXPECT_EQ(big.rate, 75);
}

TEST(Resolution, WatchedOutputName)
{
    // The variable belongs to the whole process, so it is cleared before the default is checked
    // and again at the end, to keep the setting from reaching other tests. An empty value counts
    // as unset.
    unsetenv("KVWM_OUTPUT");
    EXPECT_STREQ(watched_output_name(), "HDMI3");
    setenv("KVWM_OUTPUT", "", 1);
    EXPECT_STREQ(watched_output_name(), "HDMI3");
    setenv("KVWM_OUTPUT", "default", 1);
    EXPECT_STREQ(watched_output_name(), "default");
    unsetenv("KVWM_OUTPUT");
}

TEST(TopWindow, ExitRule)
{
    // mkstemp writes the final name into this array, so it cannot be a string literal. The
    // descriptor is closed at once because only the name is needed.
    char tmpl[] = "/tmp/wmcore_top_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    // The last name read decides, so a second line with another name cancels the exit, and the
    // comparison is case-sensitive. A file without any line says exit, while a first line that is
    // empty counts as a name that does not match. An overlong first line gives 0 even when the
    // exact name follows on the next line.
    struct {
        std::string text;
        int exit;
    } cases[] = {
        {"Korvane Lumbra\n", 1},
        {"Korvane Lumbra", 1},
        {"", 1},
        {"\n", 0},                    // empty first line: empty name
        {"Korvane Lumbra\n\n\n", 1},  // empty lines keep the name
        {"Boxee\n", 0},
        {"Korvane Lumbra\nWeb youtube\n", 0},
        {"korvane lumbra\n", 0},
        {std::string(127, 'K') + "orvane Lumbra\n", 0},
        {"Korvane Lumbra" + std::string(200, ' ') + "\nKorvane Lumbra\n", 0},
    };
    for (const auto &c : cases) {
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the next line reads it. Truncation removes the previous row's longer
        // content.
        std::ofstream(tmpl, std::ios::trunc) << c.text;
        EXPECT_EQ(topwindow_says_exit(tmpl), c.exit) << "[" << c.text << "]";
    }
    remove(tmpl);
    EXPECT_EQ(topwindow_says_exit(tmpl), 1);  // missing file
}

TEST(EnterRule, PlayersAppsAndLauncher)
{
    // Names are compared with case: "Boxee" is one of the ignored entries, but "boxee" counts as
    // an app. An empty list leaves both flags false.
    struct {
        std::vector<const char *> records;
        bool player, app;
    } scans[] = {
        {{}, false, false},
        {{"MPlayer"}, true, false},
        {{"KvPlayer-x"}, true, false},
        {{"Boxee", "kvtask", "login", "/usr/local/Stallhouse/kvlumbra/server/kvwm"}, false, false},
        {{"boxee"}, false, true},
        {{"Web youtube", "kvtask"}, false, true},
    };
    for (const auto &s : scans) {
        // One scan collects the flags over a row's whole list. An ignored name does not clear what
        // an earlier one set, so "Web youtube" followed by "kvtask" still leaves app true.
        EnterScan scan;
        for (const char *n : s.records)
            enter_scan_name(&scan, n);
        EXPECT_EQ(scan.player, s.player);
        EXPECT_EQ(scan.app, s.app);
    }
    EnterScan busy;
    busy.app = true;
    EnterScan idle;
    // Focus is refused only when three things meet: no app window went away, the name is exactly
    // "kvtask", and the scan found an app. The lines below change one of these at a time, and each
    // is enough to allow it.
    EXPECT_FALSE(enter_should_focus(0, "kvtask", busy));  // "Don't back to kvtask~"
    EXPECT_TRUE(enter_should_focus(1, "kvtask", busy));   // an app's window went away
    EXPECT_TRUE(enter_should_focus(0, "kvtask", idle));
    EXPECT_TRUE(enter_should_focus(0, "xterm", busy));
    EXPECT_TRUE(enter_should_focus(0, "KVTASK", busy));

    // Two names, matched with case, give no notice; any other, even an empty one, gives 1. This
    // result feeds the kind of flag passed first to enter_should_focus.
    EXPECT_EQ(unmap_app_notify_for("kvtask"), 0);
    EXPECT_EQ(unmap_app_notify_for("login"), 0);
    EXPECT_EQ(unmap_app_notify_for("Kvtask"), 1);
    EXPECT_EQ(unmap_app_notify_for(""), 1);
}

TEST(Snap, ScreenEdgesAndNeighbours)
{
    std::vector<SnapRect> none;
    // The fields are x, y, width, height and border. x is 6 from the left edge, within the
    // distance of 10, and moves to 0; y is 300 from the top and stays. Axes snap independently.
    SnapRect r{6, 300, 200, 100, 0};
    snap_rect(10, &r, none, SW, SH);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 300);

    // The far edges are at 1915 and 1075, 5 short of the screen's. The window is shifted until
    // they touch, and its size is left as it was.
    r = {1915 - 200, 1075 - 100, 200, 100, 0};
    snap_rect(10, &r, none, SW, SH);
    EXPECT_EQ(r.x, SW - 200);
    EXPECT_EQ(r.y, SH - 100);

    // Bordered window near the top-left snaps its outer corner to 0,0.
    r = {5, 4, 200, 100, 2};
    snap_rect(10, &r, none, SW, SH);
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 2);

    // Right edge of a neighbour: C's left edge meets O's outer right edge.
    std::vector<SnapRect> others = {{100, 100, 300, 300, 0}};
    // The neighbour's right edge is at 100 + 300 = 400, 5 away from x 405. y is 50 below the
    // neighbour's top, beyond the distance, so it is kept.
    r = {405, 150, 100, 100, 0};
    snap_rect(10, &r, others, SW, SH);
    EXPECT_EQ(r.x, 400);
    EXPECT_EQ(r.y, 150);

    // Too far away: nothing moves.
    r = {500, 150, 100, 100, 0};
    snap_rect(10, &r, others, SW, SH);
    EXPECT_EQ(r.x, 500);
}

TEST(Sweep, StepsAndLimits)
{
    int pos = 0, size = 0;
    // Arguments after the pointer are step, base, minimum and maximum. The distance is 57; less
    // the base of 4 that is 53, or five whole steps of 10, so the size is 5 * 10 + 4 = 54.
    sweep_axis(100, 157, 10, 4, 0, 0, &pos, &size);
    EXPECT_EQ(size, 54);
    EXPECT_EQ(pos, 100);
    // The distance is 57 again, so the size is the same, but the window now extends left of the
    // fixed corner: 100 - 54 = 46. The position follows the stepped size and not the pointer, or
    // the fixed corner would move during the drag.
    sweep_axis(100, 43, 10, 4, 0, 0, &pos, &size);  // pointer left of the fixed corner
    EXPECT_EQ(size, 54);
    EXPECT_EQ(pos, 46);
    sweep_axis(100, 120, 1, 0, 50, 0, &pos, &size);
    EXPECT_EQ(size, 50);
    sweep_axis(100, 900, 1, 0, 1, 300, &pos, &size);
    EXPECT_EQ(size, 300);
    // A distance of 0 with no minimum would give an empty window, which X does not accept, so the
    // size is at least 1.
    sweep_axis(100, 100, 1, 0, 0, 0, &pos, &size);  // no minimum, pointer on the corner
    EXPECT_EQ(size, 1);
}

TEST(Misc, DisplayStringsAndEventNames)
{
    // Arguments are the display, the number of screens and the wanted screen. With a single screen
    // the string is passed through. Otherwise the part after the colon gets the screen number,
    // replacing an existing one; the dot in the host "a.b" is not mistaken for it. Without a colon
    // nothing is appended, and 12345 is cut to three digits.
    EXPECT_EQ(screen_display_string(":0", 1, 0), "DISPLAY=:0");
    EXPECT_EQ(screen_display_string(":0.0", 2, 1), "DISPLAY=:0.1");
    EXPECT_EQ(screen_display_string("host:10", 2, 1), "DISPLAY=host:10.1");
    EXPECT_EQ(screen_display_string("a.b:1.0", 3, 2), "DISPLAY=a.b:1.2");
    EXPECT_EQ(screen_display_string("nocolon", 2, 1), "DISPLAY=nocolon");
    EXPECT_EQ(screen_display_string(":0", 20000, 12345), "DISPLAY=:0.123");

    EXPECT_EQ(event_type_name(KeyPress), "KeyPress");
    EXPECT_EQ(event_type_name(MapRequest), "MapRequest");
    EXPECT_EQ(event_type_name(GenericEvent), "GenericEvent");
    // X event types begin at 2, so 1 has no name; such numbers are put into the returned text
    // instead.
    EXPECT_EQ(event_type_name(1), "unknow(1)");
    EXPECT_EQ(event_type_name(89), "unknow(89)");
}

TEST(AppRules, MatchAndPlace)
{
    // A rule field left null accepts anything, even a window without a name or class. The reverse
    // does not hold: a rule that asks for a class fails on a window that has none. If both are
    // set, both must match, with case.
    Application any{};
    Application cls{};
    cls.res_class = const_cast<char *>("XTerm");
    Application both{};
    both.res_name = const_cast<char *>("xterm");
    both.res_class = const_cast<char *>("XTerm");
    EXPECT_TRUE(app_rule_matches(&any, nullptr, nullptr));
    EXPECT_TRUE(app_rule_matches(&cls, "anything", "XTerm"));
    EXPECT_FALSE(app_rule_matches(&cls, "xterm", nullptr));
    EXPECT_FALSE(app_rule_matches(&both, "xterm", "xterm"));
    EXPECT_TRUE(app_rule_matches(&both, "xterm", "XTerm"));

    // 80x24 steps of 6x13, placed at the bottom-left with border 1.
    Application r{};
    // The mask is needed besides the numbers, because "-0" and "+0" both parse to 0 and only
    // YNegative tells that y counts from the bottom edge.
    r.geometry_mask = XParseGeometry("80x24+0-0", &r.x, &r.y, &r.width, &r.height);
    r.is_dock = 1;
    Client c = make_client(10, 10, 50, 50, 1);
    c.width_inc = 6;
    c.height_inc = 13;
    // The rule's size is in resize steps: 80 * 6 = 480 and 24 * 13 = 312. The border is kept on
    // the screen, so x is 0 + 1 and y is 1080 - 312 - 1 = 767.
    app_rule_place(&r, &c, SW, SH);
    EXPECT_EQ(c.width, 480);
    EXPECT_EQ(c.height, 312);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, SH - 312 - 1);
    EXPECT_EQ(c.is_dock, 1);

    Application right{};
    right.geometry_mask = XParseGeometry("-10+20", &right.x, &right.y, &right.width, &right.height);
    c = make_client(10, 10, 100, 50, 2);
    // The rule names no size, so the window keeps its width of 100, and that width is used to
    // measure from the right edge: 1920 - 10 - 100 - 2 = 1808.
    app_rule_place(&right, &c, SW, SH);
    EXPECT_EQ(c.x, SW - 10 - 100 - 2);
    EXPECT_EQ(c.y, 22);
    EXPECT_EQ(c.width, 100);

    // The largest rule size times a window's huge resize steps stays within
    // what X carries, and the placement from the right edge follows it.
    Application big{};
    big.geometry_mask = XParseGeometry("32767x2-0+0", &big.x, &big.y, &big.width, &big.height);
    c = make_client(10, 10, 100, 50, 0);
    // Both products leave the int range: 2 * 2^30 is already 2^31. The product must be limited
    // before it is stored, and the limited width must be the one used for x, or the placement
    // would not match the window.
    c.width_inc = 1 << 30;
    c.height_inc = 1 << 30;
    app_rule_place(&big, &c, SW, SH);
    EXPECT_EQ(c.width, WMCORE_MAX_SIZE);
    EXPECT_EQ(c.height, WMCORE_MAX_SIZE);
    EXPECT_EQ(c.x, SW - WMCORE_MAX_SIZE);
    EXPECT_EQ(fit_to_server(&c, c.border).x, WMCORE_MIN_POSITION);
}

// Returns the stored pointers as plain numbers in list order. The list test stores small integers
// in place of addresses, so they may be compared but not dereferenced.
std::vector<long> items(struct list *l)
{
    std::vector<long> out;
    for (; l; l = l->next)
        out.push_back((long)(intptr_t)l->data);
    return out;
}

// Removes the head until nothing is left. list_delete returns the new head, so its result must
// replace l; the data itself is not released, which suits the made-up pointers used here.
void free_list(struct list *l)
{
    while (l)
        l = list_delete(l, l->data);
}

TEST(List, Operations)
{
    // Invented addresses: the list functions need them just to tell entries apart. Each call below
    // may change the head, which is why every result is assigned back to l.
    void *a = (void *)1, *b = (void *)2, *c = (void *)3, *d = (void *)4;
    struct list *l = nullptr;
    l = list_append(l, a);
    l = list_append(l, b);
    l = list_prepend(l, c);
    EXPECT_EQ(items(l), (std::vector<long>{3, 1, 2}));
    l = list_insert_before(l, l->next, d);  // before a
    EXPECT_EQ(items(l), (std::vector<long>{3, 4, 1, 2}));
    l = list_insert_before(l, l, (void *)5);  // before the head
    EXPECT_EQ(items(l), (std::vector<long>{5, 3, 4, 1, 2}));
    l = list_to_tail(l, c);
    EXPECT_EQ(items(l), (std::vector<long>{5, 4, 1, 2, 3}));
    l = list_to_head(l, b);
    EXPECT_EQ(items(l), (std::vector<long>{2, 5, 4, 1, 3}));
    // A value not in the list, or a null, leaves the order as it was for delete as well as for
    // both moves; the expectation after these four calls is the same as before them.
    l = list_delete(l, (void *)99);
    l = list_delete(l, nullptr);
    l = list_to_head(l, nullptr);
    l = list_to_tail(l, nullptr);
    EXPECT_EQ(items(l), (std::vector<long>{2, 5, 4, 1, 3}));
    // The three deletions cover the different positions: 5 is in the middle, 3 is the tail and b
    // is the head, so the last one must return a new head.
    l = list_delete(l, (void *)5);
    l = list_delete(l, (void *)3);
    l = list_delete(l, b);
    EXPECT_EQ(items(l), (std::vector<long>{4, 1}));
    free_list(l);
}

}  // namespace
