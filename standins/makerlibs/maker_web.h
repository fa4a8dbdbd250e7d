// Stand-in for the appliance maker's web libraries: a shared library of the
// interface in wallpaper/maker_api.h, plus what only tests and fixtures use.
// Never part of the product.
//
// Session store (owned by root or by the program's own user, never group- or
// world-writable, no symlinks):
//   <store>/sessions/<sid>   first line: the user name of the session
//   <store>/shares/<user>    one absolute folder a line: the user's shares;
//                            the first line is the user's home share
// The store folder is KV_WEBSESSION_STORE; tests fill it (fixtures).
//
// Posted files: the request agent keeps at most KV_POSTED_FILE_MAX bytes of
// a posted file.  Once a file passes that, nothing more of it is written:
// the stored file keeps the first KV_POSTED_FILE_MAX + 1 bytes (so the
// caller's size check refuses it) and the rest of the request's file is read
// and dropped.
#pragma once

#include "wallpaper/maker_api.h"

constexpr const char *KV_WEBSESSION_STORE = "/usr/etc/websession";
constexpr size_t KV_SESSION_ID_MIN = 16;  // session ids: letters and digits only
constexpr size_t KV_SESSION_ID_MAX = 64;
constexpr long long KV_POSTED_FILE_MAX = 0xF00000;  // 15 MiB, the wallpaper upload's limit

// Unit tests point the library at a store of their own.
void Maker_Use_Session_Store(const char *pszDir);

// The safe base name for a client's file name: its last path component,
// control characters and '\' replaced by '_', leading dots dropped, cut to
// the name limit on a character boundary; "upload" when nothing is left.
std::string Safe_Upload_Name(const std::string &client_name);
