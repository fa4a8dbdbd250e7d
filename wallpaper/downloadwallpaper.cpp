// wallpaper: sends wallpaper pictures to a logged-in web user and makes a
// picture of the user's folders the current wallpaper.  Built on the maker's
// request agent (form fields, the web session and its user).  Start at main:
// session, then one act of kActs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wallpaper/maker_api.h"
#include "wallpaper/wallpaper_rules.h"

namespace {

constexpr int kHomeShareType = 1;
constexpr int kLoginLevel = 0;

void put(const std::string &text)
{
    fputs(text.c_str(), stdout);
}

// Download failures carry the header lines.
void download_error(int code, const char *msg)
{
    fputs(wp_header_lines(), stdout);
    put(wp_reply_error(code, msg));
}

void Download_Resize_Pic(O_WEB_REQUEST &agent)
{
    const char *file = agent.Fetch_Field("file");
    int resize = 0;
    if (agent.Fetch_Int_Field("resize", resize) < 0)
        resize = 0;

    std::string name;
    if (!file || !*file) {
        name = wp_find_current(KV_WALLPAPER_DIR);
        if (name.empty()) {
            download_error(KV_WP_NOT_FOUND, KV_WP_MSG_NO_FILE);
            return;
        }
    } else if (!wp_collection_name_ok(file)) {
        download_error(KV_WP_NOT_FOUND, KV_WP_MSG_BAD_PARAMS);
        return;
    } else {
        name = file;
    }

    int rc = Send_Scaled_Image(KV_WALLPAPER_DIR, name.c_str(), resize);
    if (rc == -ENOENT)
        download_error(KV_WP_NOT_FOUND, KV_WP_MSG_NO_FILE);
    else if (rc == -EINVAL)
        download_error(KV_WP_NOT_FOUND, KV_WP_MSG_BAD_PARAMS);
    else if (rc < 0)
        download_error(KV_WP_SEND_FAILED, KV_WP_MSG_CANT_SEND);
    fclose(stdout);
    fclose(stdin);
}

void Download_Default_WallPaer(O_WEB_REQUEST &agent)
{
    char home[KV_HOME_PATH_MAX + 1] = {0};
    int rc = Lookup_Home_Share(kHomeShareType, agent.User_Name(), KV_HOME_PATH_MAX, home);
    if (rc < 0) {
        put(wp_reply_error(KV_WP_NOT_FOUND, strerror(-rc)));
        return;
    }
    std::string path = std::string(home) + KV_HOME_WALLPAPER_SUFFIX;
    if (path.size() > KV_HOME_WALLPAPER_MAX) {
        put(wp_reply_error(KV_WP_NOT_FOUND, strerror(ENAMETOOLONG)));
        return;
    }
    char *real = nullptr;
    rc = Resolve_Real_Dir(path.c_str(), &real);
    if (rc < 0) {
        put(wp_reply_error(KV_WP_NOT_FOUND, strerror(-rc)));
        return;
    }
    std::string name = wp_find_current(real);
    if (name.empty()) {
        put(wp_reply_error(KV_WP_NOT_FOUND, KV_WP_MSG_NO_FILE));
    } else {
        rc = Send_Scaled_Image(real, name.c_str(), 0);
        if (rc == -ENOENT)
            put(wp_reply_error(KV_WP_NOT_FOUND, KV_WP_MSG_NO_FILE));
        else if (rc < 0)
            put(wp_reply_error(KV_WP_SEND_FAILED, KV_WP_MSG_CANT_SEND));
    }
    free(real);
}

// The collection keeps a copy of every selected picture.
void keep_in_collection(const std::string &target, const std::string &ext)
{
    const std::string copy = std::string(KV_WALLPAPER_DIR) + "/tmp." + ext;
    Clone_Disk_File(target.c_str(), copy.c_str(), nullptr, nullptr);
    if (Stamp_Image_Name(KV_WALLPAPER_DIR, copy.c_str()) != 0)
        unlink(copy.c_str());
}

// Owner of the descriptors and texts of one selection.
struct Selection {
    char *real = nullptr;
    char *source = nullptr;
    int dir = -1;
    int file = -1;
    ~Selection()
    {
        free(real);
        free(source);
        if (dir >= 0)
            close(dir);
        if (file >= 0)
            close(file);
    }
};

// The folder is opened once, by its real path and without following a link
// at any step, and the picture opened inside it: what is checked is what is
// copied, whatever happens to the paths meanwhile.
void Set_Selected_Pic_to_be_WallPaper(O_WEB_REQUEST &agent)
{
    const char *folder = agent.Fetch_Field("folder");
    const char *file = agent.Fetch_Field("file");
    Selection sel;
    bool bad = !folder || !*folder || !file || !wp_plain_name(file) ||
               Resolve_Real_Dir(folder, &sel.real) < 0 ||
               Join_Dir_And_Name(sel.real, file, &sel.source) < 0 ||
               (sel.dir = wp_open_real_dir(sel.real)) < 0;
    if (!bad) {
        sel.file = wp_open_in_dir(sel.dir, file);
        // Only a plain file of the folder: a symbolic link could lead
        // anywhere.  A missing file is told by the picture check below.
        bad = sel.file < 0 && errno != ENOENT;
    }
    if (bad) {
        put(wp_reply_error(KV_WP_BAD_FOLDER, KV_WP_MSG_BAD_FOLDER));
        return;
    }

    const std::string ext = wp_extension(file);
    const char *refusal = nullptr;
    if (ext.empty())
        refusal = KV_WP_MSG_NOT_IMAGE_NAME;
    else if (!wp_extension_supported(ext))
        refusal = KV_WP_MSG_FORMAT;
    else if (sel.file < 0 || Check_Image_Kind(wp_fd_path(sel.file).c_str()) <= 0)
        refusal = KV_WP_MSG_NOT_IMAGE;
    if (refusal) {
        put(wp_reply_error(KV_WP_SEND_FAILED, refusal));
        return;
    }

    const std::string target_name = KV_CURRENT_PREFIX + ext;
    const std::string target = std::string(KV_WALLPAPER_DIR) + "/" + target_name;
    struct stat st;
    const char *failure = nullptr;
    if ((stat(KV_WALLPAPER_DIR, &st) < 0 || !S_ISDIR(st.st_mode)) &&
        mkdir(KV_WALLPAPER_DIR, KV_WALLPAPER_DIR_MODE) < 0)
        failure = KV_WP_MSG_NO_DIR;
    else if (chdir(KV_WALLPAPER_DIR) < 0 ||
             !wp_replace_current(KV_WALLPAPER_DIR, sel.file, target_name))
        failure = KV_WP_MSG_CANT_REPLACE;
    if (failure) {
        put(wp_reply_error(KV_WP_REPLACE_FAILED, failure));
        return;
    }

    keep_in_collection(target, ext);
    Store_Ini_Text(KV_WALLPAPER_CONF, agent.User_Name(), KV_WALLPAPER_CONF_KEY, target.c_str());
    put(wp_reply_success());
}

struct Act {
    const char *name;
    void (*run)(O_WEB_REQUEST &agent);
};
const Act kActs[] = {
    {"download", Download_Resize_Pic},
    {"download_def_wallpaper", Download_Default_WallPaer},
    {"setselectpic", Set_Selected_Pic_to_be_WallPaper},
};

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    O_WEB_REQUEST agent(1, 0);
    int rc = agent.Resume_Login(kLoginLevel);
    if (rc != 0) {
        fputs(wp_header_lines(), stdout);
        put(rc == KV_SESSION_LOST ? wp_reply_bare(KV_WP_SESSION_LOST) : wp_reply_session_error(rc));
        return 0;
    }
    const char *act = agent.Fetch_Field("act");
    for (const Act &a : kActs) {
        if (act && strcmp(act, a.name) == 0) {
            a.run(agent);
            return 0;
        }
    }
    fputs(wp_header_lines(), stdout);
    put(wp_reply_bare(KV_WP_UNKNOWN_ACT));
    return 0;
}
