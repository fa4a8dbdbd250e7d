// Small file helpers for the registration tests: a private temporary folder
// per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Old content is replaced. The folder must exist already, and the text is written out when the
// stream closes on return.
inline void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Creates each prefix in turn: "/tmp/a" gives "/", then "/tmp", then "/tmp/a". Results of mkdir
// are ignored because existing prefixes fail as a matter of course.
inline void make_dirs(const std::string &path)
{
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty()) {
            cur = cur.empty() ? "/" : cur;
            continue;
        }
        cur += (cur.empty() || cur.back() == '/') ? part : "/" + part;
        mkdir(cur.c_str(), 0755);
    }
}

// Names in a folder, sorted, without "." and "..".
inline std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    struct dirent **list = nullptr;
    // A folder that cannot be read gives -1, so the loop is skipped and the result is empty.
    int n = scandir(dir.c_str(), &list, nullptr, alphasort);
    for (int i = 0; i < n; i++) {
        std::string name = list[i]->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        // scandir allocates each entry separately, so both the entries and the array have to be
        // freed.
        free(list[i]);
    }
    free(list);
    return names;
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvregister-test-XXXXXX";
        // mkdtemp replaces the X's in place, which is why tmpl is a writable array and not a
        // string literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir_;
    }
    std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
    std::string dir_;
};
