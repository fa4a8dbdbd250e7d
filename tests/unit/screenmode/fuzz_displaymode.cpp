// libFuzzer target: the display-mode service's replies as the screenmode
// page reads them (usable or not, the mode list, the lines of it) and the
// mode check of a request.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvtask/webman/screenmode_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string reply(reinterpret_cast<const char *>(data), size);
    displaymode_usable(true, reply);
    displaymode_usable(false, reply);
    for (const DisplayModeItem &item : displaymode_parse_list(reply)) {
        if (item.res.find('\n') != std::string::npos)
            abort();
        displaymode_mode_ok(item.res);
    }
    displaymode_parse_line(reply);
    if (displaymode_mode_ok(reply)) {
        displaymode_set_params(reply, true);
        displaymode_set_params(reply, false);
    }
    return 0;
}
