// Hide settings of the web-browser package's tiles: app_conf/hidding lines
// "<key> <value>"; value 1 marks the matching descriptor of
// /usr/local/Stallhouse/web-browser/kvlumbra/ hidden ("show":"false").
#pragma once

#include <string>
#include <vector>

#include "common/kv_paths.h"

constexpr const char KV_HIDDING_PATH[] = KV_PATH_APP_CONF "/hidding";
constexpr const char KV_BROWSER_DESCRIPTOR_DIR[] = KV_PATH_WEB_BROWSER "/kvlumbra";

enum {
    KV_HIDDING_LINE_MAX = 127,  // characters of a line; the rest is dropped
    KV_HIDDING_VALUE_MAX = 15,  // a longer value word is ignored
};

// Descriptor file named by one line of the hide settings when the line
// asks to hide it (value 1), else NULL.
const char *kv_hide_line_file(const char *line);

// Descriptor files to hide, in the order of the lines of the settings file
// (none when the file is missing).
std::vector<std::string> kv_hide_files(const std::string &hidding_path);

// Replaces the value of every "show":"..." member with "false", leaving the
// rest of the text alone; true when something changed.
bool kv_hide_show_value(std::string *content);

// Applies kv_hide_show_value to a descriptor file (rewritten by rename only
// when it changes); false when it cannot be read (kv_descriptor_load) or
// written.
bool kv_hide_descriptor(const std::string &path);

// Applies the hide settings to the browser package's descriptors.
void hidding_chrome_app(const std::string &hidding_path = KV_HIDDING_PATH,
                        const std::string &browser_dir = KV_BROWSER_DESCRIPTOR_DIR);
