// libFuzzer target: the launcher's readers of the settings programs' replies
// (the lines with a JSON object, and every reader of one), on any output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <json-c/json.h>

#include "kvtask/screens/settings_lists.h"
#include "kvtask/screens/settings_readers.h"

namespace {

// Stores the pointers and not copies of the strings, so the codes must live as long as the array.
GArray *codes(const std::vector<ListsCode> &table)
{
    GArray *a = g_array_new(FALSE, FALSE, sizeof(const char *));
    for (const ListsCode &c : table)
        g_array_append_val(a, c.code);
    return a;
}

void check_list(const ReaderList &l)
{
    // A filled list must have a selected index inside its items, so a filled list without items
    // aborts too. An unfilled one is not checked.
    if (l.filled && (l.selected < 0 || l.selected >= static_cast<int>(l.items.size())))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first input and kept for the life of the process, which spares rebuilding them
    // for every run.
    static GArray *languages = codes(lists_languages());
    static GArray *inputs = codes(lists_input_layouts());
    const std::string output(reinterpret_cast<const char *>(data), size);
    readers_each_object(output, [](json_object *root) {
        std::vector<std::pair<std::string, bool>> switches;
        readers_general_switches(root, &switches);
        ReaderList a, b, c;
        readers_named_list(root, "startup_items", "setting_app", &a);
        readers_named_list(root, "audio device", "output device", &b);
        readers_resolution(root, "Auto", "None", &c);
        check_list(a);
        check_list(b);
        check_list(c);
        // The bounds here and below let -1 through beside the valid table indexes; anything else
        // would index outside a table, so it aborts.
        int crop = readers_cropping_index(root);
        if (crop < -1 || crop >= LISTS_CROP_COUNT)
            abort();
        int type, wait;
        readers_screensaver_indexes(root, &type, &wait);
        if (type < -1 || type >= READERS_SCREENSAVER_TYPES || wait < -1 || wait >= LISTS_WAIT_COUNT)
            abort();
        int lang, input;
        readers_location_indexes(root, languages, inputs, &lang, &input);
        // The lengths are cast because a negative index compared with an unsigned length would
        // turn into a huge number and abort wrongly.
        if (lang >= static_cast<int>(languages->len) || input >= static_cast<int>(inputs->len))
            abort();
        int vm = readers_vmhost_state(root);
        if (vm < -1 || vm > 1)
            abort();
    });
    return 0;
}
