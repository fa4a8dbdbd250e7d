// Launcher-control helpers and the page pattern shared by the settings pages
// (bookmark, screenmode, screensaver, position, vmhost, cropping).
//
// A page is a table: its fields (form field / command-line option, buffer
// size), its acts (name, required fields, whether the launcher must run,
// handler) and its usage line.  Its cgiMain is one call:
//
//   int cgiMain(int argc, char **argv) { return kv_page_run(kPage, argc, argv); }
//
// kv_page_run writes the header, reads the fields from the form (argc < 2) or
// from argv, echoes them with debug on, dispatches on "act" (usage and "-1"
// when no act matches or a required field is empty), checks the launcher
// when the act asks for it (5015) and calls the handler, which answers
// through KvPage::reply* and returns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "common/gear_fgets.h"

struct json_object;

// ---- shared paths and limits ----
#define KV_LUMBRA_ROOT KV_PATH_LUMBRA
#define KV_APP_CONF    KV_PATH_APP_CONF
constexpr const char *KV_READY_FLAG = KV_FLAG_READY;
constexpr const char *KV_RELOAD_FLAG = KV_FLAG_RELOAD;
constexpr const char *KV_LAUNCHER_NAME = "kvtask";
constexpr const char *KV_MANAGER_NAME = "kvwm";
constexpr int KV_READY_WAIT_TRIES = 50;  // tries, one second apart
constexpr unsigned KV_READY_WAIT_SLEEP_S = 1;

// ---- error replies ----
constexpr int KV_ERR_DEVICE = 5015;
constexpr const char *KV_MSG_NO_DEVICE = "cannot find device";
constexpr const char *KV_MSG_CONNECT = "connect failed with server";
constexpr int KV_ERR_NO_DESC = 5009;
constexpr const char *KV_MSG_NO_DESC = "no description";
constexpr int KV_ERR_EXISTS = 5402;
constexpr const char *KV_MSG_EXISTS = "The description/URL already exists.";
constexpr int KV_ERR_BUSY = 5405;
constexpr const char *KV_MSG_BUSY = "App is busy. Please try again later.";

// Debug switch of the page program (form field debug or --debug).
extern int g_debug;

// ---- launcher-control helpers ----
// 1 when a process named kvtask runs (not a zombie), else 0.
int check_kvlumbra_live(void);
// SIGUSR1 / SIGUSR2 (kill(2)) to every process named kvtask; return 1.
// `time` is not used: the launcher decides how long the window stays.
int show_kvlumbra_loading(int time);
int hide_kvlumbra_loading(int time);
// Removes the ready flag, touches the reload flag and SIGKILLs kvtask and kvwm.
void reload_kvlumbra(void);

// Polls `path` up to `tries` times: true at the first try that can open it
// for reading.  After each failed try `pause` is called with the number of
// tries so far (it sleeps and prints the wait line).
bool kv_wait_for_file(const char *path, int tries, const std::function<void(int)> &pause);

// ---- the page pattern ----

enum : unsigned {
    KV_FIELD_NO_ECHO = 1u << 0,   // not echoed with debug (screenmode's force)
    KV_FIELD_ONE_LINE = 1u << 1,  // refused (usage, "-1") by writing acts when it holds
                                  // a control character or is not valid UTF-8: it goes
                                  // into a line-based file that others read as text
    KV_FIELD_CLI_FLAG = 1u << 2,  // on the command line "--name" takes no value and
                                  // sets the field to "true" (screenmode's --force)
    KV_FIELD_TEXT = 1u << 3,      // refused (usage, "-1") by writing acts when it is
                                  // not valid UTF-8 (compared with text others keep)
};

struct KvField {
    const char *name;  // form field name; the option is "--" + name
    int size;          // buffer bytes: at most size - 1 are kept (form and argv alike)
    unsigned flags;
    // Writing acts are refused (usage, "-1") when this says no to the value.
    bool (*accepts)(const std::string &value) = nullptr;
};

enum : unsigned {
    KV_ACT_CHECK_LIVE = 1u << 0,  // answer 5015 "cannot find device" unless kvtask runs
    KV_ACT_WRITES = 1u << 1,      // changes something: KV_FIELD_ONE_LINE values are checked
};

class KvPage;
typedef void (*KvActHandler)(KvPage &page);

struct KvAct {
    const char *name;                 // value of the field act, compared exactly
    std::vector<const char *> needs;  // fields that must be non-empty
    unsigned flags;
    KvActHandler run;
};

struct KvPageDef {
    const char *name;             // program name, for messages
    std::vector<KvField> fields;  // in echo order; must contain "act" (debug is implicit)
    std::vector<KvAct> acts;
    const char *usage;       // printed (debug only) before "-1"
    const char *stamp_date;  // __DATE__/__TIME__ of the page: debug lines begin with
    const char *stamp_time;  // "[date|time]:"; both nullptr for no stamp
};

// Build stamp of the including file, for KvPageDef.
#define KV_PAGE_STAMP    __DATE__, __TIME__
#define KV_PAGE_NO_STAMP nullptr, nullptr

// Field values by name, in the order of the page's table.
struct KvFieldValues {
    std::vector<std::string> names;
    std::vector<std::string> values;
    const std::string &get(const char *name) const;  // "" for an unknown name
    void set(const char *name, const std::string &value);
};

// Pure steps of kv_page_run (tested by tables).
// Command-line mode: every argument after the program name is looked at in
// turn; "--debug" sets *debug to 1; "--<field>" copies the next argument (cut
// to size - 1 bytes), the later occurrence winning; a CLI flag field is set
// to "true".  The value argument is itself looked at next.
void kv_page_read_argv(const KvPageDef &def, int argc, char **argv, KvFieldValues *out, int *debug);
// Form mode: debug with cgiFormInteger (default 0), each field with cgiFormString.
void kv_page_read_form(const KvPageDef &def, KvFieldValues *out, int *debug);
// The act to run, or nullptr for the usage answer.
const KvAct *kv_page_select(const KvPageDef &def, const KvFieldValues &values);
// True when s holds a byte below 0x20 or 0x7f.
bool kv_has_control_char(const std::string &s);
// True when the request is a web request: the server set REQUEST_METHOD.
// Only then are the fields read from the form; otherwise from argv.  (A web
// server also passes a query without '=' as program arguments, so the
// argument count tells nothing.)
bool kv_page_is_web_request(const char *request_method);

// A JSON string of text read from a file: bytes that are not UTF-8 (files
// written by older versions) become '?', so every reply stays valid JSON
// text that a browser's decoder takes.
json_object *kv_json_text(const std::string &text);

// What a handler gets.
class KvPage {
public:
    KvPage(const KvPageDef &def, bool web) : def_(def), web_(web) {}

    const KvPageDef &def() const { return def_; }
    bool web() const { return web_; }  // form request (values echoed HTML-escaped)
    KvFieldValues &values() { return values_; }
    const std::string &get(const char *field) const { return values_.get(field); }

    // Debug line (only with g_debug), with the page's build stamp when it has
    // one.  In a web request the formatted text is HTML-escaped: debug lines
    // echo request values.
    void debug(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Debug line without stamp (escaped the same way).
    void debug_plain(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Writes text to cgiOut, HTML-escaped in a web request.
    void write_value(const std::string &text) const;

    // Writes obj in json-c's default spaced form and "\n", then releases obj.
    void reply(json_object *obj);
    void reply_success();                         // {"success": true}
    void reply_error(int code, const char *msg);  // {"success": false, "error_code", "error_msg"}
    bool replied() const { return replied_; }

    // reload_kvlumbra, then waits for the ready flag; with debug on prints
    // `wait_fmt` (one %d: tries so far) after each failed try.  True when the
    // flag appeared.
    bool restart_and_wait(const char *wait_fmt) const;

private:
    const KvPageDef &def_;
    bool web_;
    KvFieldValues values_;
    bool replied_ = false;
};

// The whole page entry; returns 0.
int kv_page_run(const KvPageDef &def, int argc, char **argv);
