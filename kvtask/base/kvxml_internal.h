// Element writers shared by the two halves of the interface description
// generator (kvxml.cpp, kvxml_settings.cpp).
#pragma once

#include <string>

#include <libxml/tree.h>

#include "kvtask/base/kvxml.h"

// Parameters of the generation in progress.
const KvGladeParams &kv_glade_ctx();
// Text through the message catalogue ("" stays "").
std::string kv_glade_tr(const char *text);
// sw(K) and sh(K) for the screen of the generation in progress.
double kv_sw(double k);
double kv_sh(double k);
// Absolute path of a picture of the launcher's picture folder.
std::string kv_picture(const char *name);

xmlNodePtr kv_xml_widget(xmlNodePtr parent, const char *cls, const std::string &id);
// <child><widget class id/></child> appended to parent; returns the widget.
xmlNodePtr kv_xml_child_widget(xmlNodePtr parent, const char *cls, const std::string &id);
void kv_xml_prop(xmlNodePtr w, const char *name, const std::string &value,
                 bool translatable = false);
// <packing> after the widget in its <child>.
void kv_xml_packing(xmlNodePtr widget, bool expand, bool fill, int position);
// visible "True", can_focus "False".
void kv_xml_shown(xmlNodePtr w);
xmlNodePtr kv_xml_image(xmlNodePtr parent, const std::string &id, const std::string &pixbuf);
xmlNodePtr kv_xml_box(xmlNodePtr parent, const char *cls, const std::string &id, bool visible);
xmlNodePtr kv_xml_main_window(xmlNodePtr root, const char *id);

// window_settings and its content.
void kv_window_settings(xmlNodePtr root);
