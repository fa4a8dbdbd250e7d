// Every module that pending.h once listed as missing is written now; their
// definitions live in their own files (screensaver.cpp, settings_*.cpp).
#include "kvtask/pending.h"
