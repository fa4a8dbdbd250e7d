// A folder of its own under /tmp for one test, removed with what it holds.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/kvcommon-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

}  // namespace
