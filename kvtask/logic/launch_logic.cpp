// Decisions of the app launch that need no screen: window size for the
// overscan, placeholder filling, the start command and the recorded
// control name.
#include "kvtask/logic/launch_logic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/kvstr.h"
#include "common/shell_quote.h"
#include "kvtask/state/kvtask.h"

LaunchSize launch_app_size(int screen_w, int screen_h, float cropping, const std::string &name,
                           const std::string &exec)
{
    const int W = std::max(screen_w, (int)KV_MIN_SCREEN_W);
    const int H = std::max(screen_h, (int)KV_MIN_SCREEN_H);
    // The overscan comes off both sides and the result is truncated, not rounded: 0.05f is
    // slightly above 0.05, so a width of 1920 gives 1727 rather than 1728.
    auto scaled = [](float c, int full) { return (int)((1.0 - 2.0 * (double)c) * full); };

    LaunchSize s{scaled(cropping, W), scaled(cropping, H)};
    if (name == "YouTube")
        s = {W, H};
    // Tested after the YouTube case and therefore wins over it: on a 4096 x 2160 screen without
    // overscan a "chrom" command gets 3932 x 2073 even under that name. A width of exactly 3840
    // does not qualify.
    if (exec.find("chrom") != std::string::npos && cropping < 0.02 && W > LAUNCH_WIDE_SCREEN_W)
        s = {scaled(LAUNCH_BROWSER_MIN_CROPPING, W), scaled(LAUNCH_BROWSER_MIN_CROPPING, H)};
    return s;
}

std::string launch_replace_all(const std::string &source, const std::string &find,
                               const std::string &rep)
{
    // An empty text is found at every position without moving on, so the loop below would not end.
    if (find.empty())
        return source;
    std::string out;
    size_t from = 0;
    // The search stays in source and resumes behind each match, so a rep that contains find cannot
    // loop; "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t at; (at = source.find(find, from)) != std::string::npos; from = at + find.size()) {
        out.append(source, from, at - from);
        out += rep;
    }
    out.append(source, from, std::string::npos);
    return out;
}

char *str_replace(const char *source, const char *find, const char *rep)
{
    // Null arguments count as empty texts, so a null source still returns an allocated empty
    // string that the caller frees.
    return g_strdup(
        launch_replace_all(source ? source : "", find ? find : "", rep ? rep : "").c_str());
}

std::string launch_fill_resolution(const std::string &exec, int w, int h)
{
    if (exec.find(LAUNCH_RESOLUTION_W) == std::string::npos)
        return exec;
    std::string out = launch_replace_all(exec, LAUNCH_RESOLUTION_W, std::to_string(w));
    return launch_replace_all(out, LAUNCH_RESOLUTION_H, std::to_string(h));
}

std::string launch_shell_command(const std::string &envi, const std::string &exec)
{
    // The envi file is sourced in the shell itself before exec starts, so what it exports reaches
    // the app; only exec gets the redirection and the ampersand.
    return "source " + kv_shell_quote(envi) + ";" + exec + " > /dev/null 2>&1 &";
}

bool launch_by_kvwm(const std::string &name)
{
    return name == "XBMC" || name == "KODI" || name == "Boxee" || name == "Surveillance";
}

bool launch_wants_black_loading(const std::string &name, const std::string &exec)
{
    // Narrower than launch_by_kvwm: Boxee and Surveillance are started by kvwm too, but get the
    // plain black window unless their command names a browser.
    return name == "XBMC" || name == "KODI" || strstri(exec.c_str(), "chrom") != nullptr;
}

std::string launch_app_path(const std::string &exec)
{
    static const char blanks[] = " \t";
    std::string path;
    size_t pos = 0;
    while ((pos = exec.find_first_not_of(blanks, pos)) != std::string::npos) {
        size_t end = exec.find_first_of(blanks, pos);
        std::string piece =
            exec.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // A later match overwrites an earlier one, so with an interpreter or several scripts in
        // front the last path under the root is the one kept.
        if (piece.compare(0, strlen(LAUNCH_APP_ROOT), LAUNCH_APP_ROOT) == 0)
            path = piece;
        pos = end;
    }
    return path;
}

std::string launch_base_name(const std::string &path)
{
    if (path.empty())
        return "";
    // Trailing slashes are skipped first, so "/a/b//" gives "b", and a path of slashes alone gives
    // "/".
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    size_t start = path.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// The camera script overrides even a given ctrl; otherwise ctrl wins, and the script's base name
// is the fallback. The result is empty when ctrl is empty and exec has no path under the app root.
std::string launch_last_ctrl(const std::string &exec, const std::string &ctrl)
{
    std::string base = launch_base_name(launch_app_path(exec));
    if (base == "runCamPane.sh")
        return "CamPane";
    if (!ctrl.empty())
        return ctrl;
    return base;
}

void launch_record_start(KvTask *task, const char *name, const char *exec, const char *ctrl,
                         const char *exit)
{
    // g_strlcpy cuts each text to its field and ends it with a zero byte; null arguments are
    // stored as empty texts, so no value of the previous app stays behind.
    const std::string last_ctrl = launch_last_ctrl(exec ? exec : "", ctrl ? ctrl : "");
    g_strlcpy(task->kvtask_last_ctrl, last_ctrl.c_str(), sizeof task->kvtask_last_ctrl);
    g_strlcpy(task->kvtask_last_name, name ? name : "", sizeof task->kvtask_last_name);
    g_strlcpy(task->kvtask_last_exec, exec ? exec : "", sizeof task->kvtask_last_exec);
    g_strlcpy(task->kvtask_last_exit, exit ? exit : "", sizeof task->kvtask_last_exit);
    printf("App=%s, on click start=%s, last_name=%s, last_ctrl=%s\n", name ? name : "",
           exec ? exec : "", task->kvtask_last_name, task->kvtask_last_ctrl);
}
