// Quoting of values that go into a shell command line.
#pragma once
#include <string>

// Returns s as one single-quoted shell word: 'it'\''s' for it's.
std::string kv_shell_quote(const std::string &s);
