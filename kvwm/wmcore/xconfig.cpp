// Options of the window-manager core: the option table, the parsers of the
// option file ($HOME/.wmcorerc) and of the command line, modifier lists and
// the app placement rules.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kvwm/wmcore/wmcore.h"

// One line of the option file is read through a buffer of this size; a
// longer line is handled in pieces.
static const int XCONFIG_LINE_SIZE = 2048;
// Separators around option names and single-word values.
static const char XCONFIG_SEPARATORS[] = "\t\n\v\f\r =";
// What ends the value of a word-list option.
static const char XCONFIG_LIST_END[] = "\n\v\f\r";

static char s_default_term_word[] = "xterm";
static char *s_default_term[] = {s_default_term_word, nullptr};

const char *opt_font = "variable";
const char *opt_display = "";
const char *opt_fg = "goldenrod";
const char *opt_bg = "grey50";
int opt_bw = 0;
char **opt_term = s_default_term;
int opt_snap = 0;
const char *opt_grabmask1 = nullptr;
const char *opt_grabmask2 = nullptr;
const char *opt_altmask = nullptr;
int no_solid_drag = 0;

unsigned int grabmask1 = ControlMask | Mod1Mask;
unsigned int grabmask2 = Mod1Mask;
unsigned int altmask = ShiftMask;
unsigned int numlockmask = 0;

struct list *applications = nullptr;

static void *fn_target(void (*fn)())
{
    return reinterpret_cast<void *>(fn);
}
static void *fn_target(int (*fn)(const char *))
{
    return reinterpret_cast<void *>(fn);
}

struct xconfig_option wmcore_options[] = {
    {XCONFIG_STRING, "fn", &opt_font},
    {XCONFIG_STRING, "display", &opt_display},
    {XCONFIG_STRING, "fg", &opt_fg},
    {XCONFIG_STRING, "bg", &opt_bg},
    {XCONFIG_INT, "bw", &opt_bw, 0, WMCORE_MAX_PIXELS},
    {XCONFIG_STRING_LIST, "term", &opt_term},
    {XCONFIG_INT, "snap", &opt_snap, 0, WMCORE_MAX_PIXELS},
    {XCONFIG_STRING, "mask1", &opt_grabmask1},
    {XCONFIG_STRING, "mask2", &opt_grabmask2},
    {XCONFIG_STRING, "altmask", &opt_altmask},
    {XCONFIG_CALL_ARG, "app", fn_target(set_app)},
    {XCONFIG_CALL_ARG, "geometry", fn_target(set_app_geometry)},
    {XCONFIG_CALL_ARG, "g", fn_target(set_app_geometry)},
    {XCONFIG_CALL_NOARG, "dock", fn_target(set_app_dock)},
    {XCONFIG_FLAG, "nosoliddrag", &no_solid_drag},
    {XCONFIG_END, nullptr, nullptr},
};

// Option values live as long as the process: a later value replaces the
// pointer, never the text an earlier reader may still hold.
static std::vector<std::unique_ptr<char[]>> s_option_texts;
static std::vector<std::unique_ptr<char *[]>> s_option_lists;

static char *keep_text(const std::string &s)
{
    std::unique_ptr<char[]> copy(new (std::nothrow) char[s.size() + 1]);
    if (!copy)
        return nullptr;
    memcpy(copy.get(), s.c_str(), s.size() + 1);
    char *p = copy.get();
    s_option_texts.push_back(std::move(copy));
    return p;
}

// Words split at white space; a backslash makes the next character literal
// (one at the very end stays a backslash); empty words are dropped.
static std::vector<std::string> split_words(const char *arg)
{
    std::vector<std::string> words;
    std::string cur;
    for (const char *p = arg; *p; ++p) {
        if (*p == '\\') {
            if (p[1])
                cur += *++p;
            else
                cur += '\\';
        } else if (isspace((unsigned char)*p)) {
            if (!cur.empty())
                words.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        words.push_back(cur);
    return words;
}

static char **keep_word_list(const char *arg)
{
    std::vector<std::string> words = split_words(arg);
    if (words.empty())
        return nullptr;
    std::unique_ptr<char *[]> arr(new (std::nothrow) char *[words.size() + 1]);
    if (!arr)
        return nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        arr[i] = keep_text(words[i]);
        if (!arr[i])
            return nullptr;
    }
    arr[words.size()] = nullptr;
    char **p = arr.get();
    s_option_lists.push_back(std::move(arr));
    return p;
}

struct xconfig_option *find_option(struct xconfig_option *options, const char *opt)
{
    if (!options || !opt)
        return nullptr;
    for (struct xconfig_option *o = options; o->type != XCONFIG_END; ++o) {
        if (strcmp(o->name, opt) == 0)
            return o;
    }
    return nullptr;
}

// Decimal, 0x hexadecimal or 0 octal, reading up to the first character
// that does not fit (no digit at all reads 0); false when the number is
// outside [lo, hi].
static bool read_int_in_range(const char *arg, long lo, long hi, int *out)
{
    errno = 0;
    long v = strtol(arg ? arg : "", nullptr, 0);
    if (errno == ERANGE || v < lo || v > hi || v < INT_MIN || v > INT_MAX)
        return false;
    *out = (int)v;
    return true;
}

int set_option(struct xconfig_option *option, const char *arg)
{
    switch (option->type) {
    case XCONFIG_FLAG: *(int *)option->dest = 1; break;
    case XCONFIG_INT: {
        int v = 0;
        if (!read_int_in_range(arg, option->min_value, option->max_value, &v))
            return -1;
        *(int *)option->dest = v;
        break;
    }
    case XCONFIG_STRING: *(const char **)option->dest = keep_text(arg ? arg : ""); break;
    case XCONFIG_STRING_LIST: *(char ***)option->dest = keep_word_list(arg ? arg : ""); break;
    case XCONFIG_CALL_NOARG: reinterpret_cast<void (*)()>(option->dest)(); break;
    case XCONFIG_CALL_ARG:
        if (reinterpret_cast<int (*)(const char *)>(option->dest)(arg ? arg : "") != 0)
            return -1;
        break;
    default: break;
    }
    return 0;
}

static bool takes_value(int type)
{
    return type != XCONFIG_FLAG && type != XCONFIG_CALL_NOARG;
}

int xconfig_parse_file(struct xconfig_option *options, const char *filename)
{
    FILE *f = fopen(filename, "r");
    if (!f)
        return 3;
    int r = xconfig_parse_stream(options, f);
    fclose(f);
    return r;
}

int xconfig_parse_stream(struct xconfig_option *options, FILE *f)
{
    char buf[XCONFIG_LINE_SIZE];
    while (fgets(buf, sizeof buf, f)) {
        char *p = buf;
        while (isspace((unsigned char)*p))
            ++p;
        if (!*p || *p == '#')
            continue;
        char *save = nullptr;
        char *name = strtok_r(p, XCONFIG_SEPARATORS, &save);
        if (!name)
            continue;
        struct xconfig_option *opt = find_option(options, name);
        if (!opt)
            return 1;
        const char *value = nullptr;
        if (opt->type == XCONFIG_STRING_LIST) {
            char *rest = save ? save : name + strlen(name);
            while (*rest && (isspace((unsigned char)*rest) || *rest == '='))
                ++rest;
            rest[strcspn(rest, XCONFIG_LIST_END)] = '\0';
            value = *rest ? rest : nullptr;
        } else if (takes_value(opt->type)) {
            value = strtok_r(nullptr, XCONFIG_SEPARATORS, &save);
        }
        // A line naming an option that needs a value but carries none
        // cannot be applied; it is skipped.
        if (takes_value(opt->type) && !value)
            continue;
        if (set_option(opt, value) != 0)
            return 1;
    }
    return 0;
}

int xconfig_parse_cli(struct xconfig_option *options, int argc, char **argv, int *argn)
{
    int i = argn ? *argn : 1;
    int result = 0;
    while (i < argc && argv[i][0] == '-') {
        if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        const char *name = argv[i] + 1;
        if (*name == '-')
            ++name;
        struct xconfig_option *opt = find_option(options, name);
        if (!opt) {
            result = 1;
            break;
        }
        if (!takes_value(opt->type)) {
            set_option(opt, nullptr);
            ++i;
            continue;
        }
        if (i + 1 >= argc) {
            result = 2;
            break;
        }
        if (set_option(opt, argv[i + 1]) != 0) {
            result = 1;
            break;
        }
        i += 2;
    }
    if (argn)
        *argn = i;
    return result;
}

static const struct {
    const char *name;
    unsigned int mask;
} modifiers[] = {
    {"shift", ShiftMask}, {"lock", LockMask}, {"control", ControlMask},
    {"alt", Mod1Mask},    {"mod1", Mod1Mask}, {"mod2", Mod2Mask},
    {"mod3", Mod3Mask},   {"mod4", Mod4Mask}, {"mod5", Mod5Mask},
};

unsigned int parse_modifiers(const char *s)
{
    unsigned int mask = 0;
    if (!s)
        return 0;
    std::string copy = s;
    char *save = nullptr;
    for (char *tok = strtok_r(&copy[0], ",+", &save); tok; tok = strtok_r(nullptr, ",+", &save)) {
        for (const auto &m : modifiers) {
            if (strcmp(m.name, tok) == 0)
                mask |= m.mask;
        }
    }
    return mask;
}

int set_app(const char *arg)
{
    Application *a = new (std::nothrow) Application();
    if (!a)
        return 0;
    std::string s = arg ? arg : "";
    size_t slash = s.find('/');
    std::string name = s.substr(0, slash);
    std::string cls = slash == std::string::npos ? "" : s.substr(slash + 1);
    a->res_name = name.empty() ? nullptr : keep_text(name);
    a->res_class = cls.empty() ? nullptr : keep_text(cls);
    applications = list_prepend(applications, a);
    return 0;
}

// Every number in the geometry text fits WMCORE_MAX_PIXELS (checked before
// the X parser, whose own reading would overflow).
static bool geometry_numbers_in_range(const char *s)
{
    while (*s) {
        if (!isdigit((unsigned char)*s)) {
            ++s;
            continue;
        }
        long v = 0;
        for (; isdigit((unsigned char)*s); ++s) {
            v = v * 10 + (*s - '0');
            if (v > WMCORE_MAX_PIXELS)
                return false;
        }
    }
    return true;
}

int set_app_geometry(const char *arg)
{
    if (!applications)
        return 0;
    const char *text = arg ? arg : "";
    if (!geometry_numbers_in_range(text))
        return -1;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0;
    int mask = XParseGeometry(text, &x, &y, &width, &height);
    // The X parser takes a sign before a size too ("8x-40"): a size must
    // come out between 1 and the largest coordinate.
    auto bad_size = [](unsigned int v) { return v == 0 || v > (unsigned int)WMCORE_MAX_PIXELS; };
    if (((mask & WidthValue) && bad_size(width)) || ((mask & HeightValue) && bad_size(height)))
        return -1;
    Application *a = static_cast<Application *>(applications->data);
    a->geometry_mask = mask;
    a->x = x;
    a->y = y;
    a->width = width;
    a->height = height;
    return 0;
}

void set_app_dock()
{
    if (!applications)
        return;
    static_cast<Application *>(applications->data)->is_dock = 1;
}
