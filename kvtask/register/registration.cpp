// The registration run.  Start reading at kv_register_all().
#include "kvtask/register/registration.h"

#include "common/debug.h"
#include "kvtask/base/picture_rescale.h"
#include "kvtask/register/descriptor.h"
#include "kvtask/register/hide_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

const int kSeparatorWidth = 60;

int byte_order(const struct dirent **a, const struct dirent **b)
{
    return strcmp((*a)->d_name, (*b)->d_name);
}

bool is_dir(const std::string &path, bool *examined = nullptr)
{
    struct stat st;
    bool ok = stat(path.c_str(), &st) == 0;
    if (examined)
        *examined = ok;
    return ok && S_ISDIR(st.st_mode);
}

void print_separator()
{
    printf("%s\n", std::string(kSeparatorWidth, '=').c_str());
}

void print_fields(int order, const KvTaskFields &f)
{
    KV_DEBUG_STAMP("order=%d\n", order);
    KV_DEBUG_STAMP("name=%s\n", f.name.c_str());
    KV_DEBUG_STAMP("icon=%s\n", f.icon.c_str());
    KV_DEBUG_STAMP("envi=%s\n", f.envi.c_str());
    KV_DEBUG_STAMP("exec=%s\n", f.exec.c_str());
    KV_DEBUG_STAMP("desc=%s\n", f.desc.c_str());
    KV_DEBUG_STAMP("ctrl=%s\n", f.ctrl.c_str());
    KV_DEBUG_STAMP("exit=%s\n", f.exit.c_str());
    KV_DEBUG_STAMP("sort=%s\n", f.sort.c_str());
}

KvCallResult call_add(KvRegisterRun *run, const KvTaskFields &f, int timeout_ms)
{
    KvCallResult r = run->kvwm.add ? run->kvwm.add(f, timeout_ms) : KV_CALL_NO_REPLY;
    if (r != KV_CALL_NO_REPLY)
        run->kvwm_replied = true;
    return r;
}

KvCallResult call_invisible_add(KvRegisterRun *run, const KvTaskFields &f)
{
    KvCallResult r = run->kvwm.invisible_add ? run->kvwm.invisible_add(f) : KV_CALL_NO_REPLY;
    if (r != KV_CALL_NO_REPLY)
        run->kvwm_replied = true;
    return r;
}

}  // namespace

KvRegisterPaths kv_register_paths(const std::string &app_root)
{
    KvRegisterPaths p;
    p.app_root = app_root;
    p.lumbra_dir = app_root + "/kvlumbra";
    p.own_descriptors = p.lumbra_dir + "/kvlumbra";
    p.image_app = p.lumbra_dir + "/server/image_app";
    p.placeholder_icon = p.lumbra_dir + "/server/image/add.png";
    p.hidding = p.lumbra_dir + "/etc/app_conf/hidding";
    p.browser_dir = app_root + "/web-browser/kvlumbra";
    p.app_order = p.lumbra_dir + "/etc/app_conf/app_order";
    return p;
}

bool kv_list_sorted(const std::string &dir, std::vector<std::string> *names)
{
    names->clear();
    struct dirent **list = nullptr;
    int n = scandir(dir.c_str(), &list, nullptr, byte_order);
    if (n < 0) {
        perror("scandir");
        return false;
    }
    for (int i = 0; i < n; i++) {
        if (strcmp(list[i]->d_name, ".") != 0 && strcmp(list[i]->d_name, "..") != 0)
            names->push_back(list[i]->d_name);
        free(list[i]);
    }
    free(list);
    return true;
}

void kv_note_outcome(std::map<std::string, KvTileOutcome> *run_list, const std::string &name,
                     KvTileOutcome outcome)
{
    auto it = run_list->find(name);
    if (it == run_list->end() || it->second < outcome)
        (*run_list)[name] = outcome;
}

KvPruneResult kv_prune_order(const std::vector<std::string> &lines,
                             const std::map<std::string, KvTileOutcome> &run_list)
{
    KvPruneResult r;
    for (size_t i = 0; i < lines.size(); i++) {
        KvOrderLine l = kv_order_split(lines[i]);
        bool keep = l.first != "*";
        if (!keep) {
            auto it = run_list.find(l.name);
            keep = it != run_list.end() && it->second != KV_TILE_REFUSED;
        }
        if (keep) {
            r.lines.push_back(lines[i]);
            continue;
        }
        r.changed = true;
        if (i < (size_t)KV_REG_MAX_TILES)
            r.restart = true;
    }
    return r;
}

std::string icon_in_kvlumbra(const KvRegisterRun *run, const std::string &name)
{
    KV_TRACE();
    const std::string &dir = run->paths.image_app;
    if (!is_dir(dir))
        return "";
    std::vector<std::string> names;
    if (!kv_list_sorted(dir, &names))
        return "";
    const std::string plain = name + ".png";
    const std::string doubled = name + ".png.png";
    for (const std::string &entry : names) {
        std::string full = dir + "/" + entry;
        if (full.size() > KV_REG_PATH_MAX)
            continue;
        bool examined = false;
        if (is_dir(full, &examined) || !examined)
            continue;
        if (strcmp(getExtension(entry.c_str()), "png") != 0)
            continue;
        if (strcasecmp(entry.c_str(), plain.c_str()) == 0 ||
            strcasecmp(entry.c_str(), doubled.c_str()) == 0)
            return full;
    }
    return "";
}

void register_kvlumbra(KvRegisterRun *run, const std::string &path)
{
    KV_TRACE();
    KvTileDescriptor d;
    KvDescriptorStatus st = kv_descriptor_read(path, &d);
    if (st != KV_DESC_OK) {
        printf(kv_descriptor_message(st), path.c_str());
        return;
    }

    KvTaskFields f;
    f.name = d.name;
    f.icon = icon_in_kvlumbra(run, d.name);
    if (f.icon.empty())
        f.icon = d.icon;
    f.envi = d.envi;
    f.exec = d.exec;
    f.desc = d.desc;
    f.ctrl = d.ctrl;
    f.exit = d.exit;
    f.sort = d.sort;

    if (!d.visible()) {
        modify_order_file(&run->order, "remove", d.name.c_str(), "", "");
        printf("\nregister_invisible_kvlumbra: %s = ", path.c_str());
        f.order = run->invisible_register_num;
        KvCallResult r = call_invisible_add(run, f);
        if (r == KV_CALL_ACCEPTED) {
            run->invisible_register_num++;
            printf("success (invisible_register_num:%d)\n", run->invisible_register_num);
        } else if (r == KV_CALL_REFUSED) {
            printf("fail\n");
        } else {
            printf("failed to call com.korvane.kvwm.kvtask_invisible_add\n");
        }
        print_fields(f.order, f);
        print_separator();
        return;
    }

    if (!kv_order_line_fits(kv_order_format_line(d.name, path, d.exec, run->order.app_root))) {
        // Its order line would be cut by every reader, which then could not
        // find the tile again.
        printf(KV_REG_NAME_TOO_LONG, path.c_str(), KV_ORDER_LINE_MAX);
        return;
    }
    if (run->make_icon)
        run->make_icon(f.icon);
    f.order = register_app_order(&run->order, run->name_order, d.name.c_str(), path.c_str(),
                                 d.exec.c_str());
    if (f.order < 0 || f.order >= KV_REG_MAX_TILES) {
        printf("\nregister_kvlumbra: %s = Fail (over max app number %d)\n", path.c_str(),
               KV_REG_MAX_TILES);
        kv_note_outcome(&run->run_list, d.name, KV_TILE_OVER_LIMIT);
    } else {
        printf("\nregister_kvlumbra: %s = ", path.c_str());
        KvCallResult r = call_add(run, f, KV_REG_ADD_TIMEOUT_MS);
        if (r == KV_CALL_ACCEPTED) {
            run->name_order++;
            run->register_num++;
            printf("success (name_order:%d, register_num:%d)\n", run->name_order,
                   run->register_num);
            kv_note_outcome(&run->run_list, d.name, KV_TILE_ACCEPTED);
        } else if (r == KV_CALL_REFUSED) {
            printf("fail\n");
            kv_note_outcome(&run->run_list, d.name, KV_TILE_REFUSED);
        } else {
            printf("failed to call com.korvane.kvwm.kvtask_add\n");
            kv_note_outcome(&run->run_list, d.name, KV_TILE_NO_REPLY);
        }
    }
    print_fields(f.order, f);
    print_separator();
}

void scan_conf(const std::string &dir, std::vector<std::string> *found)
{
    KV_TRACE();
    if (!is_dir(dir))
        return;  // a package without tiles
    std::vector<std::string> names;
    if (!kv_list_sorted(dir, &names))
        return;
    for (const std::string &entry : names) {
        std::string full = dir + "/" + entry;
        if (full.size() > KV_REG_PATH_MAX)
            continue;
        bool examined = false;
        if (is_dir(full, &examined) || !examined)
            continue;
        if (strcmp(getExtension(entry.c_str()), "json") == 0)
            found->push_back(full);
    }
}

void scan_app(KvRegisterRun *run, std::vector<std::string> *found)
{
    KV_TRACE();
    std::vector<std::string> names;
    if (!kv_list_sorted(run->paths.app_root, &names))
        return;
    for (const std::string &entry : names) {
        std::string full = run->paths.app_root + "/" + entry;
        if (full.size() > KV_REG_PATH_MAX || full == run->paths.lumbra_dir)
            continue;
        if (!is_dir(full))
            continue;
        scan_conf(full + "/kvlumbra", found);
    }
}

void kv_settle_order(KvRegisterRun *run, const std::vector<std::string> &descriptors)
{
    // What each descriptor asks of the order, read before the lock is taken.
    struct Wish {
        std::string name;
        bool hidden;
        std::string web_line;  // the web-address line of a bookmark, or ""
    };
    std::vector<Wish> wishes;
    for (const std::string &path : descriptors) {
        KvTileDescriptor d;
        if (kv_descriptor_read(path, &d) != KV_DESC_OK)
            continue;
        if (!d.visible()) {
            wishes.push_back({d.name, true, ""});
            continue;
        }
        if (d.name.compare(0, 4, "web_") != 0)
            continue;
        std::string wanted = kv_order_format_line(d.name, path, d.exec, run->order.app_root);
        if (kv_order_split(wanted).first != "*" && kv_order_line_fits(wanted))
            wishes.push_back({d.name, false, wanted});
    }
    if (wishes.empty())
        return;
    kv_order_update(run->order.path, [&](std::vector<std::string> &lines) {
        bool changed = false;
        for (const Wish &w : wishes) {
            int i;
            if (w.hidden) {
                while ((i = kv_order_find(lines, w.name)) >= 0) {
                    lines.erase(lines.begin() + i);
                    changed = true;
                }
                continue;
            }
            i = kv_order_find(lines, w.name);
            if (i < 0 || kv_order_split(lines[i]).first != "*")
                continue;
            lines.erase(lines.begin() + i);
            lines.push_back(w.web_line);
            changed = true;
        }
        return changed;
    });
}

void register_zero(KvRegisterRun *run)
{
    KV_TRACE();
    if (run->make_icon)
        run->make_icon(run->paths.placeholder_icon);
    KvTaskFields f;
    char name[32];
    snprintf(name, sizeof name, KV_PLACEHOLDER_NAME_FORMAT,
             run->register_num % KV_REG_TILES_PER_PAGE);
    f.order = run->name_order;
    f.name = name;
    f.icon = run->paths.placeholder_icon;
    f.desc = KV_PLACEHOLDER_DESC;
    printf("register_kvlumbra: %s = ", f.name.c_str());
    KvCallResult r = call_add(run, f, KV_REG_PLACEHOLDER_TIMEOUT_MS);
    if (r == KV_CALL_ACCEPTED) {
        run->name_order++;
        run->register_num++;
        printf("success (name_order:%d, register_num:%d)\n", run->name_order, run->register_num);
    } else if (r == KV_CALL_REFUSED) {
        printf("fail\n");
    } else {
        printf("failed to call com.korvane.kvwm.kvtask_add\n");
    }
    print_fields(f.order, f);
    print_separator();
}

void check_remove_order_list(KvRegisterRun *run)
{
    KV_TRACE();
    if (!run->kvwm_replied) {
        // Without any answer from kvwm nothing tells a vanished tile from one
        // that could not be registered: keep the order as it is.
        KV_DEBUG("kvwm did not answer; tile order kept\n");
        return;
    }
    // Decided and written under the order file's lock, on the file as it
    // is now (a page may have changed it during the run).
    KvPruneResult r;
    bool ok = kv_order_update(run->order.path, [&](std::vector<std::string> &lines) {
        r = kv_prune_order(lines, run->run_list);
        if (r.changed)
            lines = r.lines;
        return r.changed;
    });
    if (!r.changed)
        return;
    if (!ok) {
        KV_DEBUG("Open REGISTER file error\n");
        return;
    }
    if (r.restart)
        run->g_re_register = 1;
}

void kv_pad_placeholders(KvRegisterRun *run)
{
    int n = run->register_num;
    if (n % KV_REG_TILES_PER_PAGE != 0) {
        int missing = KV_REG_TILES_PER_PAGE - n % KV_REG_TILES_PER_PAGE;
        for (int i = 0; i < missing; i++)
            register_zero(run);
    }
    if (run->register_num == 0) {
        for (int i = 0; i < KV_REG_TILES_PER_PAGE; i++)
            register_zero(run);
    }
}

int kv_register_all(KvRegisterRun *run)
{
    run->order.path = run->paths.app_order;
    run->order.app_root = run->paths.app_root;
    hidding_chrome_app(run->paths.hidding, run->paths.browser_dir);
    std::vector<std::string> descriptors;
    scan_app(run, &descriptors);
    scan_conf(run->paths.own_descriptors, &descriptors);
    kv_settle_order(run, descriptors);
    for (const std::string &path : descriptors)
        register_kvlumbra(run, path);
    check_remove_order_list(run);
    kv_pad_placeholders(run);
    return run->g_re_register;
}
