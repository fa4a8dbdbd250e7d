// Launcher-control helpers and the table-driven page pattern.
#include "common.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json-c/json.h>

#include "common/proc.h"
#include "common/utf8.h"
#include "kvcgi.h"

// kv_page_run resets this to 0 before it reads the fields. KvPage::debug, debug_plain and
// restart_and_wait then print only when it is not 0.
int g_debug = 0;

// get() returns a reference, so its answer for an unknown name must be an object that outlives the
// call.
static const std::string kNoValue;

// ---------------------------------------------------------------------------
// Launcher control

int check_kvlumbra_live(void)
{
    for (pid_t pid : kv_pidof(KV_LAUNCHER_NAME)) {
        if (kv_proc_alive(pid))
            return 1;
    }
    return 0;
}

int show_kvlumbra_loading(int /*time*/)
{
    // The outcome of the signal is not looked at: the caller gets 1 even when no process received
    // it.
    kv_signal_by_name(KV_LAUNCHER_NAME, SIGUSR1);
    return 1;
}

int hide_kvlumbra_loading(int /*time*/)
{
    kv_signal_by_name(KV_LAUNCHER_NAME, SIGUSR2);
    return 1;
}

void reload_kvlumbra(void)
{
    // The old flag goes before the kills. Otherwise a wait that follows could find the flag of the
    // previous run and end at once.
    unlink(KV_READY_FLAG);
    // There is no O_TRUNC, so an existing flag keeps its content. When the path is a symbolic
    // link, O_NOFOLLOW makes the open fail; the touch is then skipped and the kills still happen.
    int fd = open(KV_RELOAD_FLAG, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        // Opening an existing file without writing leaves its times alone, so they are set to now
        // explicitly.
        futimens(fd, nullptr);
        close(fd);
    }
    kv_signal_by_name(KV_LAUNCHER_NAME, SIGKILL);
    kv_signal_by_name(KV_MANAGER_NAME, SIGKILL);
}

bool kv_wait_for_file(const char *path, int tries, const std::function<void(int)> &pause)
{
    // The pause also follows the last failed try: 50 tries with a one-second pause take about 50
    // seconds before false. With tries at 0 or below the file is never opened.
    for (int i = 1; i <= tries; i++) {
        FILE *f = fopen(path, "r");
        if (f) {
            fclose(f);
            return true;
        }
        if (pause)
            pause(i);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Field values

const std::string &KvFieldValues::get(const char *name) const
{
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i] == name)
            return values[i];
    }
    return kNoValue;
}

void KvFieldValues::set(const char *name, const std::string &value)
{
    // A known name is overwritten in place, which keeps the table order. New names grow both
    // vectors together, so one index serves name and value.
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i] == name) {
            values[i] = value;
            return;
        }
    }
    names.push_back(name);
    values.push_back(value);
}

static void clearValues(const KvPageDef &def, KvFieldValues *out)
{
    out->names.clear();
    out->values.clear();
    for (const KvField &f : def.fields)
        out->set(f.name, "");
}

// A value as its field's buffer holds it: at most size - 1 bytes, and the
// C-string view.
static std::string bounded(const char *value, int size)
{
    // A size of 1 leaves room for the terminator only. Sizes of 0 and below must stop here too,
    // since size - 1 would become a huge size_t.
    if (size <= 1)
        return "";
    // Size 4 turns "abcdef" into "abc". The cut counts bytes and can split a UTF-8 character;
    // kv_page_select then refuses the value for fields that must be UTF-8.
    size_t n = strnlen(value, static_cast<size_t>(size - 1));
    return std::string(value, n);
}

void kv_page_read_argv(const KvPageDef &def, int argc, char **argv, KvFieldValues *out, int *debug)
{
    clearValues(def, out);
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--debug") == 0) {
            *debug = 1;
            // With "--act --debug", the first argument has already stored "--debug" as the act,
            // and this pass switches debugging on as well.
            continue;
        }
        if (strncmp(arg, "--", 2) != 0)
            continue;
        for (const KvField &f : def.fields) {
            if (strcmp(arg + 2, f.name) != 0)
                continue;
            if (f.flags & KV_FIELD_CLI_FLAG) {
                out->set(f.name, "true");
            } else if (i + 1 < argc) {
                // A field option at the very end has no value to take and leaves the field as it
                // was.
                out->set(f.name, bounded(argv[i + 1], f.size));
            }
            break;
        }
    }
}

void kv_page_read_form(const KvPageDef &def, KvFieldValues *out, int *debug)
{
    clearValues(def, out);
    cgiFormInteger("debug", debug, 0);
    for (const KvField &f : def.fields) {
        // At least one zero byte is allocated, so the text reads as empty even when the field size
        // is 0 and cgiFormString writes nothing.
        std::string buf(static_cast<size_t>(f.size > 0 ? f.size : 1), '\0');
        cgiFormString(f.name, &buf[0], f.size);
        out->set(f.name, std::string(buf.c_str()));
    }
}

bool kv_has_control_char(const std::string &s)
{
    // The bytes are read as unsigned, because UTF-8 bytes from 0x80 up would be negative as signed
    // char and pass for control characters.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

const KvAct *kv_page_select(const KvPageDef &def, const KvFieldValues &values)
{
    const std::string &act = values.get("act");
    for (const KvAct &a : def.acts) {
        if (act != a.name)
            continue;
        // A missing needed field ends the whole search; a later act of the same name is not tried.
        for (const char *need : a.needs) {
            if (values.get(need).empty())
                return nullptr;
        }
        // Writing acts check every field of the table, including those the act does not need.
        // Other acts skip these checks.
        if (a.flags & KV_ACT_WRITES) {
            for (const KvField &f : def.fields) {
                const std::string &v = values.get(f.name);
                if ((f.flags & KV_FIELD_ONE_LINE) &&
                    (kv_has_control_char(v) || !kv_utf8_valid(v.c_str())))
                    return nullptr;
                if ((f.flags & KV_FIELD_TEXT) && !kv_utf8_valid(v.c_str()))
                    return nullptr;
                if (f.accepts && !f.accepts(v))
                    return nullptr;
            }
        }
        return &a;
    }
    return nullptr;
}

bool kv_page_is_web_request(const char *request_method)
{
    return request_method && *request_method;
}

json_object *kv_json_text(const std::string &text)
{
    return json_object_new_string(kv_utf8_clean(text).c_str());
}

// ---------------------------------------------------------------------------
// KvPage

static std::string formatted(const char *fmt, va_list ap)
{
    char *text = nullptr;
    // On failure the content of text is undefined, so the function returns without freeing it.
    int n = vasprintf(&text, fmt, ap);
    if (n < 0)
        return "";
    std::string s(text, static_cast<size_t>(n));
    free(text);
    return s;
}

void KvPage::debug(const char *fmt, ...) const
{
    if (!g_debug)
        return;
    if (def_.stamp_date && def_.stamp_time)
        fprintf(cgiOut, "[%s|%s]:", def_.stamp_date, def_.stamp_time);
    va_list ap;
    va_start(ap, fmt);
    // The arguments are merged into one text first, so the escaping in write_value covers the
    // request values among them.
    std::string text = formatted(fmt, ap);
    va_end(ap);
    write_value(text);
}

void KvPage::debug_plain(const char *fmt, ...) const
{
    if (!g_debug)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatted(fmt, ap);
    va_end(ap);
    write_value(text);
}

void KvPage::write_value(const std::string &text) const
{
    if (web_) {
        cgiHtmlEscapeData(text.data(), static_cast<int>(text.size()));
    } else {
        fwrite(text.data(), 1, text.size(), cgiOut);
    }
}

void KvPage::reply(json_object *obj)
{
    // The printed text belongs to obj, so it must be written before the reference is dropped. The
    // caller must not use obj afterwards.
    fprintf(cgiOut, "%s\n", json_object_to_json_string(obj));
    json_object_put(obj);
    replied_ = true;
}

void KvPage::reply_success()
{
    json_object *o = json_object_new_object();
    // The object takes over the reference of the added value, so releasing o in reply() frees
    // both.
    json_object_object_add(o, "success", json_object_new_boolean(1));
    reply(o);
}

void KvPage::reply_error(int code, const char *msg)
{
    json_object *o = json_object_new_object();
    json_object_object_add(o, "success", json_object_new_boolean(0));
    json_object_object_add(o, "error_code", json_object_new_int(code));
    json_object_object_add(o, "error_msg", json_object_new_string(msg));
    reply(o);
}

bool KvPage::restart_and_wait(const char *wait_fmt) const
{
    reload_kvlumbra();
    return kv_wait_for_file(KV_READY_FLAG, KV_READY_WAIT_TRIES, [&](int tries) {
        // The sleep comes before the print, so the number shown is of tries whose pause is over.
        // The flush sends the line out while the wait goes on.
        sleep(KV_READY_WAIT_SLEEP_S);
        if (g_debug && wait_fmt) {
            fprintf(cgiOut, wait_fmt, tries);
            fflush(cgiOut);
        }
    });
}

int kv_page_run(const KvPageDef &def, int argc, char **argv)
{
    // The header must go out first, since everything printed below belongs to the body.
    cgiHeaderContentType("text/html");
    bool web = kv_page_is_web_request(cgiRequestMethod);
    KvPage page(def, web);
    g_debug = 0;
    if (web) {
        kv_page_read_form(def, &page.values(), &g_debug);
    } else {
        kv_page_read_argv(def, argc, argv, &page.values(), &g_debug);
    }
    if (g_debug) {
        fprintf(cgiOut, "debug: %d\n", g_debug);
        fputs("act: ", cgiOut);
        page.write_value(page.get("act"));
        fputc('\n', cgiOut);
        for (const KvField &f : def.fields) {
            if ((f.flags & KV_FIELD_NO_ECHO) || strcmp(f.name, "act") == 0)
                continue;
            fprintf(cgiOut, "%s: ", f.name);
            page.write_value(page.get(f.name));
            fputc('\n', cgiOut);
        }
    }
    const KvAct *act = kv_page_select(def, page.values());
    // A refused request still returns 0; the "-1" in the body is what tells the client.
    if (!act) {
        if (g_debug)
            fputs(def.usage, cgiOut);
        fputs("-1", cgiOut);
        fflush(cgiOut);
        return 0;
    }
    // The launcher is checked after the act is chosen, so a malformed request gets "-1" and not
    // error 5015.
    if ((act->flags & KV_ACT_CHECK_LIVE) && !check_kvlumbra_live()) {
        page.reply_error(KV_ERR_DEVICE, KV_MSG_NO_DEVICE);
    } else {
        act->run(page);
    }
    fflush(cgiOut);
    return 0;
}
