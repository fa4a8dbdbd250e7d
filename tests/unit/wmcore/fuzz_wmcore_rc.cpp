// libFuzzer target for the core's option file reader: any bytes read as a
// .wmcorerc must leave the border width, the snap distance and every app
// rule's geometry within range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kvwm/wmcore/wmcore.h"

static void reset_options()
{
    opt_bw = 0;
    opt_snap = 0;
    no_solid_drag = 0;
    while (applications) {
        delete static_cast<Application *>(applications->data);
        applications = list_delete(applications, applications->data);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reset_options();
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f)
        return 0;
    int r = xconfig_parse_stream(wmcore_options, f);
    fclose(f);
    if (r != 0 && r != 1)
        abort();
    if (opt_bw < 0 || opt_bw > WMCORE_MAX_PIXELS || opt_snap < 0 || opt_snap > WMCORE_MAX_PIXELS)
        abort();
    for (struct list *l = applications; l; l = l->next) {
        const Application *a = static_cast<const Application *>(l->data);
        if ((a->geometry_mask & WidthValue) && (a->width < 1 || a->width > WMCORE_MAX_PIXELS))
            abort();
        if ((a->geometry_mask & HeightValue) && (a->height < 1 || a->height > WMCORE_MAX_PIXELS))
            abort();
        if ((a->geometry_mask & XValue) && (a->x < -WMCORE_MAX_PIXELS || a->x > WMCORE_MAX_PIXELS))
            abort();
        if ((a->geometry_mask & YValue) && (a->y < -WMCORE_MAX_PIXELS || a->y > WMCORE_MAX_PIXELS))
            abort();
    }
    return 0;
}
