// Names and limits every layer of the launcher shares: install paths, the
// D-Bus names of the launcher and kvwm, tile and page counts, the widths of
// the per-tile text columns and the small enums of the run status, update
// requests, subscriber types and screensaver kinds.  Plain constants only.
#pragma once

#include "common/kv_paths.h"

// ---------------------------------------------------------------- paths
#define KV_LUMBRA_ROOT   KV_PATH_LUMBRA
#define KV_SERVER_DIR    KV_PATH_LUMBRA_SERVER
#define KV_APP_CONF      KV_PATH_APP_CONF
#define KV_WEBMAN_DIR    KV_PATH_LUMBRA_WEBMAN
#define KV_REGISTER_FILE KV_APP_CONF "/register"
#define KV_REGISTER_TMP  KV_APP_CONF "/reg_tmp"
// Wallpaper pictures the screensaver shows by default.
#define KV_WALLPAPER_DIR KV_APP_CONF "/wallpaper/"

// ---------------------------------------------------------------- D-Bus names
#define KVTASK_BUS_NAME    "com.korvane.kvtask"
#define KVTASK_OBJECT_PATH "/KvTask"
#define KVTASK_INTERFACE   "com.korvane.kvtask"
#define KVWM_BUS_NAME      "com.korvane.kvwm"
#define KVWM_OBJECT_PATH   "/KvWM"
#define KVWM_INTERFACE     "com.korvane.kvwm"

// ---------------------------------------------------------------- tile limits
enum {
    KV_TILES_PER_PAGE = 12,  // tiles on one page of the home screen
    KV_MAX_TILES = 72,       // orders 0-71
    KV_MAX_PAGES = 6,
    KV_FILTER_COUNT = 3,  // All, Video, Social
};

// Widths of the nine per-tile text columns filled from kvwm's list replies.
enum {
    KV_COL_SHORT = 128,  // order, name, ctrl, sort
    KV_COL_LONG = 2048,  // icon, envi, exec, desc, exit
    KV_NAME_BUF = 256,   // one name of the kvtask_names reply
};

// Minimum layout size.
enum { KV_MIN_SCREEN_W = 640, KV_MIN_SCREEN_H = 480 };

// ---------------------------------------------------------------- enums
enum TASK_STATUS {
    STATUS_INIT = 0,
    STATUS_RUN_INIT = 255,
    STATUS_STOPPED = 256,
    STATUS_STOP_UNEXPECTED = 257,
};

enum REQ_UPDATE {
    REQ_EMPTY = 0,
    REQ_SUBTITLE = 1,
    REQ_AUDIO_TRACK = 2,
};

enum SERVICE_REGISTER_TYPE {
    TASK_TOP = 0,
    TASK_LIST = 1,
    REG_TYPE_MAX = 2,
};

enum SCREENSAVER_TYPE {
    SCREENSAVER_NONE = 0,
    SCREENSAVER_WALLPAPER = 1,
    SCREENSAVER_TIME = 2,
    SCREENSAVER_SLIDESHOW = 3,
    SCREENSAVER_BLACK = 4,
    SCREENSAVER_MAX = 5,
};
