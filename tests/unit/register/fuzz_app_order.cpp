// libFuzzer target: the tile-order file.  The input is the file's content
// (after a first byte that picks the tile name's length and form); it is
// read, split and searched, then a registration run's order calculation and
// both rewrites run on it.  Every line written back must stay one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "kvtask/register/app_order.h"

namespace {

std::string g_dir;

std::string read_all(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/fuzz_app_order_XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        g_dir = tmpl;
    }
    const std::string content(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string path = g_dir + "/app_order";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);

    std::vector<std::string> lines;
    if (!kv_order_read(path, &lines))
        abort();
    for (const std::string &line : lines) {
        if (line.size() > KV_ORDER_LINE_MAX || line.find('\n') != std::string::npos)
            abort();
        KvOrderLine l = kv_order_split(line);
        kv_order_is_app_line(line);
        kv_order_find(lines, l.name);
        std::string address = kv_order_web_address(line);
        if (address.find(' ') != std::string::npos)
            abort();
    }

    // A tile name taken from the file itself: the name of one of its lines,
    // web form or not, or a fixed new name.
    const unsigned pick = data[0];
    std::string name = "web_New";
    if (!lines.empty() && (pick & 1))
        name = kv_order_split(lines[pick % lines.size()].c_str()).name;
    if (name.find_first_of("\n") != std::string::npos || name.empty())
        name = "Fresh";
    const std::string exec =
        (pick & 2) ? "chromium-browser " + content.substr(0, 64) + " --window-size=1,1"
                   : "su -c \"sh /usr/local/Stallhouse/firefox/run_firefox.sh 'a.b' \" root";
    const std::string descriptor = (pick & 4) ? "/usr/local/Stallhouse/kvlumbra/kvlumbra/x.json"
                                              : "/usr/local/Stallhouse/pkg/kvlumbra/x.json";
    KvAppOrder order;
    order.path = path;
    register_app_order(&order, 0, name.c_str(), descriptor.c_str(), exec.c_str());
    modify_order_file(&order, (pick & 8) ? "remove" : "add", name.c_str(), descriptor.c_str(),
                      exec.c_str());

    // What was written reads back as the same number of lines.
    const std::string after = read_all(path);
    std::vector<std::string> again;
    kv_order_read(path, &again);
    size_t breaks = 0;
    for (char c : after)
        breaks += c == '\n';
    if (!after.empty() && after.back() != '\n')
        breaks++;
    if (breaks != again.size())
        abort();
    unlink(path.c_str());
    return 0;
}
