// upload: receives a picture posted by a logged-in web user into the
// wallpaper collection.  Built on the maker's request agent.  Start at main:
// session and act, then Uploading.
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

// Passed to Resume_Login, where level 0 admits any logged-in user, not just administrators.
constexpr int kLoginLevel = 0;
constexpr mode_t kStoredMode = 0444;  // read-only for all

// Output goes through stdio, which main sets to line buffering, so each reply leaves at its
// closing newline.
void put(const std::string &text)
{
    fputs(text.c_str(), stdout);
}

// Removes a stored file by its name in the wallpaper folder.
void remove_stored(const char *name)
{
    // An upload that failed early may have given no name, so null and empty are accepted and
    // nothing is removed.
    if (!name || !*name)
        return;
    int dir = open(KV_WALLPAPER_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    unlinkat(dir, name, 0);
    close(dir);
}

// Stores the posted file first and judges it afterwards, so each refusal has to delete what was
// stored. It must run after Resume_Login has succeeded, because User_Name is empty until then.
// Both name and path are heap texts freed on each way out.
void Uploading(O_WEB_REQUEST &agent)
{
    // The braces zero the padding and reserved bytes, so the library gets no stray stack data.
    RECV_TARGET target{};
    target.iMode = 1;
    target.pszDir = KV_WALLPAPER_DIR;
    target.iCount = 1;
    char *name = nullptr;
    int rc = Receive_Posted_Files(agent.Upload_Handle(), agent.User_Name(), &target, &name);
    if (rc != 0) {
        // The sign decides the clean-up: a negative number removes the file, a positive one leaves
        // it and only reports the error.
        if (rc < 0)
            remove_stored(name);
        WpUploadError err = wp_upload_error(rc);
        put(wp_reply_error(err.code, err.msg));
        free(name);
        return;
    }

    char *path = nullptr;
    const char *refusal = nullptr;
    struct stat st;
    const std::string ext = wp_extension(name);
    // The order matters: path exists only once the join succeeded, and the checks after it read
    // that path. A size of exactly 15728640 bytes passes, one byte more is refused.
    if (Join_Dir_And_Name(KV_WALLPAPER_DIR, name, &path) < 0 || Check_Image_Kind(path) <= 0 ||
        chmod(path, kStoredMode) < 0)
        refusal = KV_WP_MSG_NOT_IMAGE_NAME;
    else if (stat(path, &st) < 0 || st.st_size > KV_UPLOAD_MAX_BYTES)
        refusal = KV_WP_MSG_TOO_BIG;
    else if (ext.empty())
        refusal = KV_WP_MSG_NOT_IMAGE_NAME;
    else if (!wp_extension_supported(ext))
        refusal = KV_WP_MSG_FORMAT;
    if (refusal) {
        remove_stored(name);
        put(wp_reply_error(KV_WP_BAD_UPLOAD, refusal));
        free(path);
        free(name);
        return;
    }

    // Renaming comes last, so only a file that passed the checks takes a collection number.
    rc = Stamp_Image_Name(KV_WALLPAPER_DIR, name);
    if (rc != 0) {
        if (rc < 0)
            remove_stored(name);
        put(wp_reply_error(KV_WP_SEND_FAILED, KV_WP_MSG_CANT_RENAME));
    } else {
        put(wp_reply_success());
    }
    free(path);
    free(name);
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // With 0 as first argument the session id counts only as a form field, not as a cookie.
    O_WEB_REQUEST agent(0, 1);
    const char *sid = agent.Fetch_Field("sid");
    // A request without sid is not refused yet: a missing or unknown act is reported first, and
    // the check before Uploading catches the rest.
    if (sid) {
        int rc = agent.Resume_Login(kLoginLevel);
        if (rc != 0) {
            put(wp_reply_bare(rc == KV_SESSION_LOST ? KV_WP_SESSION_LOST : KV_WP_SESSION_ERROR));
            return 0;
        }
    }
    const char *act = agent.Fetch_Field("act");
    if (!act) {
        put(wp_reply_error(KV_WP_UNKNOWN_ACT, KV_WP_MSG_UNEXPECTED_ACT));
        return 0;
    }
    if (strcmp(act, "upload") != 0) {
        put(wp_reply_bare(KV_WP_UNKNOWN_ACT));
        return 0;
    }
    if (!sid) {
        put(wp_reply_error(KV_WP_NO_USER, KV_WP_MSG_NO_USER));
        return 0;
    }
    Uploading(agent);
    return 0;
}
