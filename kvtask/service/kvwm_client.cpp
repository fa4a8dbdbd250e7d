// Calls from the launcher to kvwm's D-Bus service.  Every function is one
// complete synchronous exchange: connect, call with its time-out, parse the
// reply into the caller's buffers, report errors, release.  No proxy or
// connection outlives its call.
#include "kvtask/service/kvwm_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dbus/dbus-glib.h>

#include "common/debug.h"
#include "common/utf8.h"
#include "kvtask/state/kvtask.h"

// Exchanges requests and newline-separated text with kvwm and spreads the replies over fixed-width
// C buffers. KvwmCall holds the connection and proxy, the fetch functions make the call through
// it, and the kv_parse functions cut the reply into the caller's arrays. This width table is used
// both to allocate the entries of KvTileColumns and to limit what is stored in them, so the two
// cannot drift apart. Rows of a list are matched across columns by index alone. The task counts in
// g_task or KvTask decide how many rows are read.
const size_t kv_tile_column_width[KV_TILE_COLUMNS] = {
    KV_COL_SHORT, KV_COL_SHORT, KV_COL_LONG, KV_COL_LONG,  KV_COL_LONG,
    KV_COL_LONG,  KV_COL_SHORT, KV_COL_LONG, KV_COL_SHORT,
};

// kvwm writes this for an empty text field so that no line is empty.
static const char KV_EMPTY_FIELD[] = "NONE";

// ---------------------------------------------------------------- parsers

// Calls fn(piece) for each non-empty piece of text split at '\n'.
template <typename Fn>
static void kv_for_each_line(const char *text, Fn fn)
{
    // A NULL reply counts as one without pieces, so the parsers return 0 and leave the buffers
    // alone.
    if (!text)
        return;
    const char *p = text;
    while (*p) {
        const char *nl = strchr(p, '\n');
        size_t len = nl ? (size_t)(nl - p) : strlen(p);
        // The callback returns false to stop early. For "a\n\nb" it sees "a" and "b"; the empty
        // piece between them is skipped.
        if (len > 0 && !fn(std::string(p, len)))
            return;
        if (!nl)
            break;
        p = nl + 1;
    }
}

static void kv_store_cut(char *dst, size_t width, const std::string &piece)
{
    // One byte of width is kept for the terminating NUL that the copy below includes. The width
    // must be at least 1, since 0 would wrap around to a huge limit.
    std::string s = kv_utf8_clean(piece.c_str(), width - 1);
    memcpy(dst, s.c_str(), s.size() + 1);
}

int kv_parse_names_reply(const char *reply, char **names, int count, size_t width)
{
    int k = 0;
    kv_for_each_line(reply, [&](const std::string &piece) {
        // The test comes before the store, so a surplus piece stops the split and nothing is
        // written past the last buffer.
        if (k >= count)
            return false;
        kv_store_cut(names[k++], width, piece);
        return true;
    });
    return k;
}

int kv_parse_column_reply(const char *reply, char **entries, int count, size_t width,
                          bool none_is_empty)
{
    int k = 0;
    kv_for_each_line(reply, [&](const std::string &piece) {
        if (k >= count)
            return false;
        // The placeholder still uses up a row, which keeps this column in step with the others:
        // "a\nNONE\nc" gives "a", "" and "c". Were it an empty line, the splitter would skip it
        // and "c" would land in row 1.
        if (none_is_empty && piece == KV_EMPTY_FIELD)
            entries[k][0] = '\0';
        else
            kv_store_cut(entries[k], width, piece);
        k++;
        return true;
    });
    return k;
}

// A negative count is taken as 0, which gives columns without entries.
KvTileColumns::KvTileColumns(int count) : count_(count < 0 ? 0 : count)
{
    for (int c = 0; c < KV_TILE_COLUMNS; c++) {
        cols_[c].resize(count_ + 1, nullptr);  // one spare so data() is never NULL
        // Zeroed memory makes each entry an empty string until a reply fills it, so rows that kvwm
        // did not send can still be printed.
        for (int i = 0; i < count_; i++)
            cols_[c][i] = (char *)calloc(1, kv_tile_column_width[c]);
    }
}

KvTileColumns::~KvTileColumns()
{
    // The loop also meets the spare NULL at the end of each column, which free ignores.
    for (int c = 0; c < KV_TILE_COLUMNS; c++)
        for (char *p : cols_[c])
            free(p);
}

void kv_print_call_error(const GError *error)
{
    if (!error)
        return;
    // The remote exception's name may be asked for only with this domain and code; for other
    // errors there is no such name to read.
    if (error->domain == DBUS_GERROR && error->code == DBUS_GERROR_REMOTE_EXCEPTION)
        fprintf(stderr, "Caught remote method exception %s: %s",
                dbus_g_error_get_name((GError *)error), error->message);
    else
        fprintf(stderr, "Error: %s\n", error->message);
}

// ---------------------------------------------------------------- call frame

// The trace lines of this module carry the name of its original source file.
static void kv_client_trace(const char *fn)
{
    if (j_trace)
        printf("^^^^^^[%s] %s\n", "kvtask-event.c", fn);
}

// Connection and proxy for one call; released when it goes out of scope.
class KvwmCall {
public:
    // The constructor cannot return a failure, so it leaves proxy_ NULL instead. Callers must test
    // proxy() before they use it.
    explicit KvwmCall(const char *fn) : fn_(fn)
    {
        GError *error = nullptr;
        // This returns a reference to the shared session connection, so the destructor gives back
        // one reference and does not close the bus for other users.
        conn_ = dbus_g_bus_get(DBUS_BUS_SESSION, &error);
        if (!conn_) {
            printf("Couldn't connect to session bus (%s)\n", fn_);
            g_clear_error(&error);
            return;
        }
        // Making the proxy does not require kvwm to be running; an absent service shows up as an
        // error of the call itself.
        proxy_ = dbus_g_proxy_new_for_name(conn_, KVWM_BUS_NAME, KVWM_OBJECT_PATH, KVWM_INTERFACE);
        if (!proxy_)
            printf("Couldn't get proxy kvwm\n");
    }
    ~KvwmCall()
    {
        // The proxy goes before the connection it was made on. Either pointer may still be NULL
        // after a failed constructor.
        if (proxy_)
            g_object_unref(proxy_);
        if (conn_)
            dbus_g_connection_unref(conn_);
    }
    // A copy would release the same proxy and connection a second time.
    KvwmCall(const KvwmCall &) = delete;
    KvwmCall &operator=(const KvwmCall &) = delete;

    DBusGProxy *proxy() const { return proxy_; }

    // Reports a failed call of `method`; frees the error.
    void failed(const char *method, GError *error) const
    {
        printf("failed to call %s.%s\n", KVWM_INTERFACE, method);
        kv_print_call_error(error);
        // This resets only the local parameter. The caller's own pointer still holds the freed
        // address and must not be used after failed().
        g_clear_error(&error);
    }

private:
    const char *fn_;
    DBusGConnection *conn_ = nullptr;
    DBusGProxy *proxy_ = nullptr;
};

// One call of a method that takes nothing and returns an int; 0 on failure.
static int kvwm_get_int(const char *fn, const char *method)
{
    kv_client_trace(fn);
    KvwmCall call(fn);
    if (!call.proxy())
        return 0;
    GError *error = nullptr;
    gint value = 0;
    // The first G_TYPE_INVALID ends the input arguments, here none, and the second ends the pairs
    // of output type and address. The types must match the method's signature, because the
    // compiler cannot check this variable list.
    if (!dbus_g_proxy_call_with_timeout(call.proxy(), method, KVWM_CALL_TIMEOUT_MS, &error,
                                        G_TYPE_INVALID, G_TYPE_INT, &value, G_TYPE_INVALID)) {
        call.failed(method, error);
        return 0;
    }
    return value;
}

int get_kvtask_invisible_num(void)
{
    return kvwm_get_int("get_kvtask_invisible_num", "kvtask_invisible_num");
}

int get_kvtask_num(void)
{
    return kvwm_get_int("get_kvtask_num", "kvtask_num");
}

int get_kvtask_first_order(void)
{
    return kvwm_get_int("get_kvtask_first_order", "kvtask_first_order");
}

void get_kvtask_names(char **names)
{
    kv_client_trace("get_kvtask_names");
    {
        // The inner block ends the life of this call object before the count requests below, which
        // each set up their own.
        KvwmCall call("get_kvtask_names");
        if (call.proxy()) {
            GError *error = nullptr;
            gchar *reply = nullptr;
            if (!dbus_g_proxy_call_with_timeout(call.proxy(), "kvtask_names", KVWM_CALL_TIMEOUT_MS,
                                                &error, G_TYPE_INVALID, G_TYPE_STRING, &reply,
                                                G_TYPE_INVALID))
                call.failed("kvtask_names", error);
            else
                kv_parse_names_reply(reply, names, KV_TILES_PER_PAGE, KV_NAME_BUF);
            // After a failed call reply is still NULL, which g_free accepts.
            g_free(reply);
        }
    }
    // One page fetch also refreshes the counts, whatever the outcome above.
    int num = get_kvtask_num();
    int first = get_kvtask_first_order();
    // A count request that failed has returned 0, and that 0 replaces the earlier value. Without a
    // g_task the counts are fetched but not stored.
    if (g_task) {
        g_task->kvtask_num = num;
        g_task->kvtask_first_order = first;
    }
}

// Fetches a nine-column list reply into the caller's arrays of `count` entries.
static void kvwm_get_list(const char *fn, const char *method, int count,
                          char **cols[KV_TILE_COLUMNS])
{
    kv_client_trace(fn);
    KvwmCall call(fn);
    if (!call.proxy())
        return;
    GError *error = nullptr;
    gchar *reply[KV_TILE_COLUMNS] = {};
    // All nine columns travel in one reply, so they describe the same moment. Their order here
    // must match the column indexes used by KvTileColumns and the width table.
    if (!dbus_g_proxy_call_with_timeout(
            call.proxy(), method, KVWM_CALL_TIMEOUT_MS, &error, G_TYPE_INVALID, G_TYPE_STRING,
            &reply[0], G_TYPE_STRING, &reply[1], G_TYPE_STRING, &reply[2], G_TYPE_STRING, &reply[3],
            G_TYPE_STRING, &reply[4], G_TYPE_STRING, &reply[5], G_TYPE_STRING, &reply[6],
            G_TYPE_STRING, &reply[7], G_TYPE_STRING, &reply[8], G_TYPE_INVALID)) {
        call.failed(method, error);
        return;
    }
    for (int c = 0; c < KV_TILE_COLUMNS; c++) {
        // A caller may pass NULL for a column it does not want; the reply string is freed all the
        // same. Column 0, the order, is the one where "NONE" is kept as ordinary text.
        if (cols[c])
            kv_parse_column_reply(reply[c], cols[c], count, kv_tile_column_width[c], c != 0);
        g_free(reply[c]);
    }
}

void kvwm_fetch_list(bool invisible, KvTileColumns &cols)
{
    // The parser takes a plain array of column pointers, so the arrays owned by cols are gathered
    // here. They stay owned by cols, which must outlive the call.
    char **c[KV_TILE_COLUMNS];
    for (int i = 0; i < KV_TILE_COLUMNS; i++)
        c[i] = cols.col(i);
    if (invisible)
        kvwm_get_list("get_kvtask_invisible_list", "kvtask_invisible_list", cols.count(), c);
    else
        kvwm_get_list("get_kvtask_list", "kvtask_list", cols.count(), c);
}

void get_kvtask_invisible_list(char **kvtask_order, char **kvtask_name, char **kvtask_icon,
                               char **kvtask_envi, char **kvtask_exec, char **kvtask_desc,
                               char **kvtask_ctrl, char **kvtask_exit, char **kvtask_sort)
{
    char **cols[KV_TILE_COLUMNS] = {kvtask_order, kvtask_name, kvtask_icon,
                                    kvtask_envi,  kvtask_exec, kvtask_desc,
                                    kvtask_ctrl,  kvtask_exit, kvtask_sort};
    // The count is read from g_task now, not when the caller allocated the arrays. Each array that
    // is passed needs at least that many entries, so the field must not grow in between. With no
    // g_task the call is still made, but nothing is stored.
    kvwm_get_list("get_kvtask_invisible_list", "kvtask_invisible_list",
                  g_task ? g_task->kvtask_invisible_num : 0, cols);
}

void get_kvtask_list(char **kvtask_order, char **kvtask_name, char **kvtask_icon,
                     char **kvtask_envi, char **kvtask_exec, char **kvtask_desc, char **kvtask_ctrl,
                     char **kvtask_exit, char **kvtask_sort)
{
    char **cols[KV_TILE_COLUMNS] = {kvtask_order, kvtask_name, kvtask_icon,
                                    kvtask_envi,  kvtask_exec, kvtask_desc,
                                    kvtask_ctrl,  kvtask_exit, kvtask_sort};
    // The same sizing rule applies here with kvtask_num, which get_kvtask_names updates; arrays
    // allocated before such a refresh may no longer fit the count.
    kvwm_get_list("get_kvtask_list", "kvtask_list", g_task ? g_task->kvtask_num : 0, cols);
}

void switch_kvwm_task(const char *sequence, int amount)
{
    kv_client_trace("switch_kvwm_task");
    KvwmCall call("switch_kvwm_task");
    if (!call.proxy())
        return;
    // D-Bus strings must be valid UTF-8, so the text is cleaned before it is sent. The local
    // string keeps the bytes alive until the blocking call returns.
    std::string seq = kv_utf8_clean(sequence);
    GError *error = nullptr;
    if (!dbus_g_proxy_call_with_timeout(call.proxy(), "kvtask_switch", KVWM_CALL_TIMEOUT_MS, &error,
                                        G_TYPE_STRING, seq.c_str(), G_TYPE_INT, amount,
                                        G_TYPE_INVALID, G_TYPE_INVALID))
        call.failed("kvtask_switch", error);
}

void switch_kvwm_page(int page)
{
    kv_client_trace("switch_kvwm_page");
    KvwmCall call("switch_kvwm_page");
    if (!call.proxy())
        return;
    GError *error = nullptr;
    // With no output arguments the second G_TYPE_INVALID follows the first directly. The call
    // still waits for kvwm's answer, so the caller is held for up to the time-out.
    if (!dbus_g_proxy_call_with_timeout(call.proxy(), "kvtask_switch2page", KVWM_CALL_TIMEOUT_MS,
                                        &error, G_TYPE_INT, page, G_TYPE_INVALID, G_TYPE_INVALID))
        call.failed("kvtask_switch2page", error);
}

void filter_kvwm_kvtask(int sort)
{
    kv_client_trace("filter_kvwm_kvtask");
    KvwmCall call("filter_kvwm_kvtask");
    if (!call.proxy())
        return;
    GError *error = nullptr;
    if (!dbus_g_proxy_call_with_timeout(call.proxy(), "kvtask_sort_by", KVWM_CALL_TIMEOUT_MS,
                                        &error, G_TYPE_INT, sort, G_TYPE_INVALID, G_TYPE_INVALID))
        call.failed("kvtask_sort_by", error);
}

void chang_kvwm_cropping(const char *cropping)
{
    kv_client_trace("chang_kvwm_cropping");
    KvwmCall call("chang_kvwm_cropping");
    if (!call.proxy())
        return;
    std::string text = kv_utf8_clean(cropping);
    GError *error = nullptr;
    // This call has its own limit of 1000 ms, half of the 2000 ms the other calls allow.
    if (!dbus_g_proxy_call_with_timeout(call.proxy(), "change_cropping", KVWM_CROPPING_TIMEOUT_MS,
                                        &error, G_TYPE_STRING, text.c_str(), G_TYPE_INVALID,
                                        G_TYPE_INVALID))
        call.failed("change_cropping", error);
}

gboolean execute_app(gpointer data)
{
    KvwmCall call("execute_app");
    if (!call.proxy())
        return FALSE;
    // The data pointer is read when the timer fires, not when it is set, so the name must stay
    // valid until then. It is not freed here.
    std::string name = kv_utf8_clean((const char *)data);
    GError *error = nullptr;
    if (!dbus_g_proxy_call_with_timeout(call.proxy(), "execute", KVWM_CALL_TIMEOUT_MS, &error,
                                        G_TYPE_STRING, name.c_str(), G_TYPE_INVALID,
                                        G_TYPE_INVALID))
        call.failed("execute", error);
    // FALSE makes GLib remove the timer, so the application is started once and not again at each
    // interval, even when the call failed.
    return FALSE;
}

// ---------------------------------------------------------------- -t queries
// Length of the separator line above each tile of a list answer.
static const int KV_LIST_RULE = 74;

static void kvtask_print_list(KvTileColumns &cols)
{
    std::string rule(KV_LIST_RULE, '=');
    // This prints the number of rows that was asked for. If the count is 5 and kvwm sent 3, rows 3
    // and 4 appear with empty fields.
    for (int i = 0; i < cols.count(); i++) {
        g_print("%s\n", rule.c_str());
        g_print("kvtask_order[%d] = %s\n", i, cols.order()[i]);
        g_print("kvtask name[%d] = %s\n", i, cols.name()[i]);
        g_print("kvtask icon[%d] = %s\n", i, cols.icon()[i]);
        g_print("kvtask envi[%d] = %s\n", i, cols.envi()[i]);
        g_print("kvtask exec[%d] = %s\n", i, cols.exec()[i]);
        g_print("kvtask desc[%d] = %s\n", i, cols.desc()[i]);
        g_print("kvtask ctrl[%d] = %s\n", i, cols.ctrl()[i]);
        g_print("kvtask exit[%d] = %s\n", i, cols.exit()[i]);
        g_print("kvtask sort[%d] = %s\n\n", i, cols.sort()[i]);
    }
}

void kvtask_command(KvTask *task, const char *cmd)
{
    if (!cmd)
        return;
    // The two number queries print what the task structure already holds and do not contact kvwm.
    // The list queries fetch fresh rows, but as many as the stored count says. An unknown query
    // prints nothing.
    if (strcmp(cmd, "task_number") == 0) {
        g_print("kvtask number is %d\n", task->kvtask_num);
    } else if (strcmp(cmd, "task_invisible_number") == 0) {
        g_print("kvtask invisible number is %d\n", task->kvtask_invisible_num);
    } else if (strcmp(cmd, "task_list") == 0) {
        KvTileColumns cols(task->kvtask_num);
        kvwm_fetch_list(false, cols);
        kvtask_print_list(cols);
    } else if (strcmp(cmd, "task_invisible_list") == 0) {
        KvTileColumns cols(task->kvtask_invisible_num);
        kvwm_fetch_list(true, cols);
        kvtask_print_list(cols);
    }
}
