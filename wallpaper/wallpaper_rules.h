// Rules shared by the wallpaper programs (wallpaper: download and select;
// upload: receive): the wallpaper folder, picture names, reply texts and the
// replacement of the current picture.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "common/kv_paths.h"

constexpr const char *KV_WALLPAPER_DIR = KV_PATH_WALLPAPER_DIR;
constexpr const char *KV_WALLPAPER_CONF = "/usr/etc/wallpaper.conf";
constexpr const char *KV_WALLPAPER_CONF_KEY = "path";
constexpr mode_t KV_WALLPAPER_DIR_MODE = 0755;  // never world-writable
constexpr long KV_UPLOAD_MAX_BYTES = 0xF00000;  // 15 MiB; a file of exactly this size passes
constexpr const char *KV_CURRENT_PREFIX = "WallPaper.";     // the current picture
constexpr const char *KV_COLLECTION_PREFIX = "WallPaper_";  // the collection
constexpr const char *KV_HOME_WALLPAPER_SUFFIX = ".@wallpaper";
constexpr size_t KV_HOME_PATH_MAX = 255;       // home share path from the session store
constexpr size_t KV_HOME_WALLPAPER_MAX = 510;  // home share path with the suffix

// Error codes and texts of the replies.
enum {
    KV_WP_SESSION_LOST = 5053,
    KV_WP_SESSION_ERROR = 5000,
    KV_WP_UNKNOWN_ACT = 5301,
    KV_WP_NOT_FOUND = 5028,
    KV_WP_SEND_FAILED = 5011,
    KV_WP_BAD_FOLDER = 5302,
    KV_WP_REPLACE_FAILED = 5401,
    KV_WP_NO_USER = 5001,
    KV_WP_BAD_UPLOAD = 5016,
    KV_WP_NOT_ALLOWED = 5011,
    KV_WP_NO_SPACE = 5605,
    KV_WP_READ_ONLY = 5026,
    KV_WP_FORBIDDEN = 5025,
    KV_WP_UPLOAD_FAILED = 5019,
};
constexpr const char *KV_WP_MSG_NO_FILE = "No such file or directory";
constexpr const char *KV_WP_MSG_BAD_PARAMS = "The parameters are invalid";
constexpr const char *KV_WP_MSG_CANT_SEND = "Can't download files";
constexpr const char *KV_WP_MSG_BAD_FOLDER = "The parameters(folder or path) are invalid";
constexpr const char *KV_WP_MSG_NOT_IMAGE_NAME = "the file is not a image";
constexpr const char *KV_WP_MSG_FORMAT = "the format is not support";
constexpr const char *KV_WP_MSG_NOT_IMAGE = "not an image";
constexpr const char *KV_WP_MSG_NO_DIR = "Can't create wallpaper directory.";
constexpr const char *KV_WP_MSG_CANT_REPLACE = "Can't replace wallpaper.";
constexpr const char *KV_WP_MSG_NO_USER = "Can't find the user name";
constexpr const char *KV_WP_MSG_TOO_BIG = "Can't get file stat or file too big";
constexpr const char *KV_WP_MSG_CANT_RENAME = "Failed to rename files";
constexpr const char *KV_WP_MSG_UNEXPECTED_ACT = "Unexpected action request";

// Reply texts (each ends with "\n").
std::string wp_reply_success();
std::string wp_reply_error(int code, const char *msg);
std::string wp_reply_bare(int code);
// The session failure of `wallpaper`: 5000 with the system's text for the
// error number (sign dropped) and the number as given.
std::string wp_reply_session_error(int rc);
// "HTTP/1.1 200 OK\n" and the content type line with its blank line.
const char *wp_header_lines();

// The text after the last '.', "" when there is none.
std::string wp_extension(const std::string &name);
// jpg, jpeg or png, in any case.
bool wp_extension_supported(const std::string &ext);
// A download request's file: "WallPaper_" then at least one digit, no '/'.
bool wp_collection_name_ok(const std::string &name);
// A file name that names an entry of one folder: not empty, not "." or
// "..", no '/' and no control character.
bool wp_plain_name(const std::string &name);

// The current picture of a folder: the first entry (directory order) whose
// name begins with "WallPaper."; taken only when it ends in ".jpg" or ".png"
// (any case).  "" when none is taken or the folder cannot be read.
std::string wp_find_current(const std::string &folder);

// Opens a folder given by its real path (absolute, no symbolic link in it)
// one component at a time from "/", refusing a symbolic link at every step,
// so the folder opened is the one the path named when it was resolved.  An
// O_PATH descriptor, or -1 (errno set; ELOOP for a link).
int wp_open_real_dir(const std::string &real);
// Opens a plain file name inside an opened folder for reading: not a link
// (ELOOP), a regular file (else EINVAL; a FIFO never blocks).  -1 on failure.
int wp_open_in_dir(int dirfd, const std::string &name);
// A path that names the very file behind an open descriptor.
std::string wp_fd_path(int fd);

// Makes the open picture `from` the folder's current picture `target_name`:
// copied in under a temporary name (common/atomic_file.h; stale ones of the
// folder removed first), renamed into place, and only then every other
// "WallPaper.*" entry removed, so a current picture always exists.  False
// (folder unchanged) when the copy fails.
bool wp_replace_current(const std::string &folder, int from, const std::string &target_name);
// The same from a path (a symbolic link is refused).
bool wp_replace_current(const std::string &folder, const std::string &source,
                        const std::string &target_name);

// Removes every "WallPaper.*" entry of the folder but `keep`.
void wp_remove_other_current(const std::string &folder, const std::string &keep);

// Reply code and text for an upload error number (sign dropped).
struct WpUploadError {
    int code;
    const char *msg;
};
WpUploadError wp_upload_error(int rc);
