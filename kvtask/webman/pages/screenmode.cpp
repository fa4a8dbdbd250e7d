// screenmode page: lists and sets the display mode of the HDMI output
// through the display-mode service (screenmode_service.h), and restarts the
// launcher after a change.  Start reading at kPage: the acts and their
// handlers below it.
#include <json-c/json.h>

#include "kvtask/webman/common.h"
#include "kvtask/webman/kvcgi.h"
#include "kvtask/webman/screenmode_service.h"

namespace {

// Every request of one run shares this client and so its budget of failed
// connection attempts.
DisplayModeClient &service(KvPage &page)
{
    static DisplayModeClient client;
    client.log = [&page](const std::string &line) { page.debug_plain("%s", line.c_str()); };
    return client;
}

bool ask(KvPage &page, const char *cmd, const std::string &params, std::string *reply)
{
    return service(page).request(cmd, params, reply);
}

// A mode that cannot travel as it is gets the usage answer, like a missing one.
bool mode_refused(KvPage &page)
{
    if (displaymode_mode_ok(page.get("res")))
        return false;
    if (g_debug)
        fputs(page.def().usage, cgiOut);
    fputs("-1", cgiOut);
    return true;
}

// Force flag of the service; false when there was no usable answer.
bool read_force(KvPage &page, bool *force)
{
    std::string reply;
    bool worked = ask(page, KV_DISPLAYMODE_FORCE, "0", &reply);
    if (!displaymode_usable(worked, reply))
        return false;
    *force = atoi(reply.c_str()) != 0;
    return true;
}

void act_get_list(KvPage &page)
{
    page.debug_plain("call get_list()\n");
    std::string reply;
    bool worked = ask(page, KV_DISPLAYMODE_LIST, "0", &reply);
    if (!displaymode_usable(worked, reply)) {
        page.reply_error(KV_ERR_DEVICE, KV_MSG_NO_DEVICE);
        return;
    }
    std::vector<DisplayModeItem> modes = displaymode_parse_list(reply);
    if (modes.empty()) {
        page.debug_plain("szRet is empty\n");
        page.reply_error(KV_ERR_DEVICE, KV_MSG_NO_DEVICE);
        return;
    }
    bool force = false;
    if (!read_force(page, &force)) {
        page.reply_error(KV_ERR_DEVICE, KV_MSG_CONNECT);
        return;
    }
    json_object *items = json_object_new_array();
    for (const DisplayModeItem &m : modes) {
        json_object *item = json_object_new_object();
        json_object_object_add(item, "enabled", json_object_new_boolean(m.enabled));
        json_object_object_add(item, "res", json_object_new_string(m.res.c_str()));
        json_object_array_add(items, item);
    }
    json_object *obj = json_object_new_object();
    json_object_object_add(obj, "force", json_object_new_boolean(force));
    json_object_object_add(obj, "total", json_object_new_int(static_cast<int>(modes.size())));
    json_object_object_add(obj, "items", items);
    json_object_object_add(obj, "success", json_object_new_boolean(1));
    page.reply(obj);
}

void act_set_res(KvPage &page)
{
    page.debug_plain("call set_res()\n");
    if (mode_refused(page))
        return;
    bool force = page.get("force") == "true";
    std::string reply;
    if (!ask(page, KV_DISPLAYMODE_SET, displaymode_set_params(page.get("res"), force), &reply)) {
        page.reply_error(KV_ERR_DEVICE, KV_MSG_NO_DEVICE);
        return;
    }
    // The service's answer is not examined: the launcher lays itself out
    // again for whatever mode the screen has now.
    if (page.restart_and_wait(nullptr))
        page.reply_success();
    else
        page.reply_error(KV_ERR_DEVICE, KV_MSG_NO_DEVICE);
}

void act_get_setting(KvPage &page)
{
    page.debug_plain("call get_setting()\n");
    bool force = false;
    if (!read_force(page, &force)) {
        page.reply_error(KV_ERR_DEVICE, KV_MSG_CONNECT);
        return;
    }
    json_object *obj = json_object_new_object();
    json_object_object_add(obj, "success", json_object_new_boolean(1));
    json_object_object_add(obj, "force", json_object_new_boolean(force));
    page.reply(obj);
}

void act_get_support(KvPage &page)
{
    page.debug_plain("call get_support()\n");
    json_object *obj = json_object_new_object();
    json_object_object_add(obj, "success", json_object_new_boolean(1));
    json_object_object_add(obj, "support", json_object_new_boolean(1));
    page.reply(obj);
}

void act_check_res(KvPage &page)
{
    page.debug_plain("call check_res()\n");
    if (mode_refused(page))
        return;
    std::string reply;
    bool worked = ask(page, KV_DISPLAYMODE_CHECK, page.get("res"), &reply);
    json_object *obj = json_object_new_object();
    json_object_object_add(obj, "success", json_object_new_boolean(worked));
    page.reply(obj);
}

const KvPageDef kPage = {
    "screenmode",
    {
        {"act", 1024, 0},
        {"res", 1024, 0},
        {"force", 1024, KV_FIELD_NO_ECHO | KV_FIELD_CLI_FLAG},
    },
    {
        {"get_list", {}, KV_ACT_CHECK_LIVE, act_get_list},
        {"set_res", {"res"}, KV_ACT_WRITES, act_set_res},
        {"get_setting", {}, 0, act_get_setting},
        {"get_support", {}, 0, act_get_support},
        {"check_res", {"res"}, 0, act_check_res},
    },
    "usage: --debug --act [ get_list | set_res --res resolution_name [ --force ] | get_setting | "
    "get_support | check_res  --res resolution_name] \n",
    KV_PAGE_NO_STAMP,
};

}  // namespace

int cgiMain(int argc, char **argv)
{
    return kv_page_run(kPage, argc, argv);
}
