// Item lists of the settings panel's choice boxes (see settings_lists.h).
#include "kvtask/screens/settings_lists.h"

#include <libintl.h>
#include <stdio.h>
#include <string.h>

#include "common/proc.h"

// Supplies the item texts and codes of the settings panel's choice boxes and appends them to the
// boxes. The list functions build plain data without touching a widget, and the combo fillers pass
// that data on in the same order, so an item's position leads back to its table entry. Language
// and keyboard boxes also yield an array of codes filled in step with their items. Machine names
// come from running the VirtualBox tool and parsing its output line by line.
static const char *tr(const char *text)
{
    // gettext answers an empty message with the catalogue's header entry, so an empty text is
    // returned as it is.
    return *text ? dgettext("lang", text) : text;
}

const std::vector<ListsCode> &lists_languages(void)
{
    // Built on the first call and shared afterwards. Position is meaning: "en-US" stands at index
    // 4, which LISTS_LANG_DEFAULT names, so a row inserted above it needs that constant changed
    // too.
    static const std::vector<ListsCode> table = {
        {"Lang_1", "cs"},     {"Lang_2", "da"},     {"Lang_3", "de-DE"}, {"Lang_4", "es"},
        {"Lang_5", "en-US"},  {"Lang_6", "fr-FR"},  {"Lang_7", "it-IT"}, {"Lang_8", "ja-JP"},
        {"Lang_9", "ko-KR"},  {"Lang_10", "nl-NL"}, {"Lang_11", "no"},   {"Lang_12", "pl"},
        {"Lang_13", "ru-RU"}, {"Lang_14", "sv"},    {"Lang_15", "tr"},   {"Lang_16", "zh-CN"},
        {"Lang_17", "zh-TW"},
    };
    return table;
}

const std::vector<ListsCode> &lists_input_layouts(void)
{
    // The same rule holds here: "us" is at index 26, matching LISTS_INPUT_DEFAULT, and the 91 rows
    // match LISTS_INPUT_COUNT.
    static const std::vector<ListsCode> table = {
        {"Afghani", "af"},
        {"Albanian", "al"},
        {"Amharic", "et"},
        {"Arabic", "ara"},
        {"Arabic (Morocco)", "ma"},
        {"Arabic (Syria)", "sy"},
        {"Armenian", "am"},
        {"Azerbaijani", "az"},
        {"Bambara", "ml"},
        {"Bangla", "bd"},
        {"Belgian", "be"},
        {"Bosnian", "ba"},
        {"Braille", "brai"},
        {"Bulgarian", "bg"},
        {"Burmese", "mm"},
        {"Chinese", "cn"},
        {"Croatian", "hr"},
        {"Czech", "cz"},
        {"Danish", "dk"},
        {"Dhivehi", "mv"},
        {"Dutch", "nl"},
        {"Dzongkha", "bt"},
        {"English (Cameroon)", "cm"},
        {"English (Ghana)", "gh"},
        {"English (Nigeria)", "ng"},
        {"English (UK)", "gb"},
        {"English (US)", "us"},
        {"Esperanto", "epo"},
        {"Estonian", "ee"},
        {"Faroese", "fo"},
        {"Filipino", "ph"},
        {"Finnish", "fi"},
        {"French", "fr"},
        {"French (Canada)", "ca"},
        {"French (Democratic Republic of the Congo)", "cd"},
        {"French (Guinea)", "gn"},
        {"Georgian", "ge"},
        {"German", "de"},
        {"German (Austria)", "at"},
        {"German (Switzerland)", "ch"},
        {"Greek", "gr"},
        {"Hebrew", "il"},
        {"Hungarian", "hu"},
        {"Icelandic", "is"},
        {"Indian", "in"},
        {"Iraqi", "iq"},
        {"Irish", "ie"},
        {"Italian", "it"},
        {"Japanese", "jp"},
        {"Japanese (PC-98xx)", "nec_vndr/jp"},
        {"Kazakh", "kz"},
        {"Khmer (Cambodia)", "kh"},
        {"Korean", "kr"},
        {"Kyrgyz", "kg"},
        {"Latvian", "lv"},
        {"Lao", "la"},
        {"Lithuanian", "lt"},
        {"Macedonian", "mk"},
        {"Maltese", "mt"},
        {"Maori", "mao"},
        {"Moldavian", "md"},
        {"Mongolian", "mn"},
        {"Montenegrin", "me"},
        {"Nepali", "np"},
        {"Norwegian", "no"},
        {"Persian", "ir"},
        {"Polish", "pl"},
        {"Portuguese", "pt"},
        {"Portuguese (Brazil)", "br"},
        {"Romanian", "ro"},
        {"Russian", "ru"},
        {"Serbian", "rs"},
        {"Sinhala (phonetic)", "lk"},
        {"Slovak", "sk"},
        {"Slovenian", "si"},
        {"South Africa", "za"},
        {"Spanish", "es"},
        {"Spanish (Latin American)", "latam"},
        {"Swahili (Kenya)", "ke"},
        {"Swahili (Tanzania)", "tz"},
        {"Swedish", "se"},
        {"Taiwanese", "tw"},
        {"Tajik", "tj"},
        {"Thai", "th"},
        {"Tswana", "bw"},
        {"Turkish", "tr"},
        {"Turkmen", "tm"},
        {"Urdu (Pakistan)", "pk"},
        {"Uzbek", "uz"},
        {"Vietnamese", "vn"},
        {"Wolof", "sn"},
    };
    return table;
}

int lists_code_index(GArray *codes, const char *value, int fallback)
{
    if (!codes || !value)
        return fallback;
    for (guint i = 0; i < codes->len; ++i) {
        const char *c = g_array_index(codes, const char *, i);
        // Null entries are skipped. The comparison ignores the locale, so "EN-us" finds "en-US"
        // even where the locale has its own case rules for the letter i.
        if (c && g_ascii_strcasecmp(c, value) == 0)
            return (int)i;
    }
    return fallback;
}

int lists_code_index(const std::vector<ListsCode> &table, const std::string &value, int fallback)
{
    // An empty value matches no row of the two tables, since none has an empty code, and so gives
    // the fallback.
    for (size_t i = 0; i < table.size(); ++i)
        if (g_ascii_strcasecmp(table[i].code, value.c_str()) == 0)
            return (int)i;
    return fallback;
}

std::vector<std::string> lists_crop_items(void)
{
    return {"None", "1%", "2%", "3%"};
}

std::vector<std::string> lists_screensaver_items(void)
{
    return {"None", "Wallpaper", "System Time", "Photo", "Blank"};
}

std::vector<std::string> lists_wait_items(void)
{
    std::vector<std::string> items;
    // Index k holds the text of k + 1: item 0 reads "1" and item 9 reads "10".
    for (int m = 1; m <= LISTS_WAIT_COUNT; ++m)
        items.push_back(std::to_string(m));
    return items;
}

std::vector<std::string> lists_vm_state_items(void)
{
    return {"On", "Off", "Pause", "Save", "unknown"};
}

std::vector<std::string> lists_vm_action_items(void)
{
    return {"Power on", "Power off", "Pause", "Save", "Restart", "Resume"};
}

// Takes the outermost pair of quotes, so quotes inside a name survive. For "win10" {1234} they are
// at 0 and 6, and the five characters between them remain; text ahead of the first quote would be
// kept in front. With a single quote both searches stop at the same place and the line is returned
// whole.
static std::string vm_name_of_line(const std::string &line)
{
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    if (first == std::string::npos || last == first)
        return line;
    return line.substr(0, first) + line.substr(first + 1, last - first - 1);
}

std::vector<std::string> lists_vm_names(const std::string &output)
{
    std::vector<std::string> names;
    size_t start = 0;
    // A final newline adds no empty item: after "a\nb\n" start equals the size and the loop ends.
    // An empty line in the middle does give an empty name.
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        names.push_back(vm_name_of_line(output.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

// ------------------------------------------------------------ filling the boxes
static void add_items(KvWidget *w, const std::vector<std::string> &items, bool translate)
{
    // Machine names and numbers go in untranslated; otherwise a machine called "Save" could appear
    // under the translated word.
    for (const std::string &it : items)
        kv_combobox_add_item(w, translate ? tr(it.c_str()) : it.c_str());
}

// Text and code are appended in one pass, which keeps item k and code k together. The array holds
// pointers to the tables' string literals, so freeing it must not free the strings.
static GArray *fill_codes(KvWidget *w, const std::vector<ListsCode> &table)
{
    GArray *codes = g_array_new(FALSE, FALSE, sizeof(const char *));
    for (const ListsCode &c : table) {
        kv_combobox_add_item(w, tr(c.text));
        g_array_append_val(codes, c.code);
    }
    return codes;
}

GArray *combo_lang_item(KvWidget *w)
{
    return fill_codes(w, lists_languages());
}

GArray *combo_input_item(KvWidget *w)
{
    return fill_codes(w, lists_input_layouts());
}

// Filled by the readers when their page is built.
void combo_res_item(KvWidget *) {}
void combo_audio_item(KvWidget *) {}
void combo_app_item(KvWidget *) {}

void combo_crop_item(KvWidget *w)
{
    std::vector<std::string> items = lists_crop_items();
    // Only "None" is a word to translate; the percentages are added as they are.
    kv_combobox_add_item(w, tr(items[0].c_str()));
    for (size_t i = 1; i < items.size(); ++i)
        kv_combobox_add_item(w, items[i].c_str());
}

void combo_screensaver_item(KvWidget *w)
{
    add_items(w, lists_screensaver_items(), true);
}

void combo_wait_item(KvWidget *w)
{
    add_items(w, lists_wait_items(), false);
}

void combo_vmName_item(KvWidget *w)
{
    // The tool is run without a shell and the quoting of its lines is
    // undone here, with a bounded wait.
    std::string out;
    // Gives up only when the run fails and left no output; whatever was read before a failure is
    // still listed. After giving up the box stays empty, and the vmhost page then leaves out its
    // machine rows.
    if (kv_run_argv({LISTS_VBOXMANAGE, "list", "vms"}, &out, LISTS_VM_LIST_WAIT_MS) < 0 &&
        out.empty()) {
        printf("popen() error!\n");
        return;
    }
    add_items(w, lists_vm_names(out), false);
}

void combo_vmSt_item(KvWidget *w)
{
    kv_combobox_hide_switch(w);
    add_items(w, lists_vm_state_items(), true);
}

void combo_vmAct_item(KvWidget *w)
{
    add_items(w, lists_vm_action_items(), true);
}
