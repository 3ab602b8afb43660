#include "apps/mossgate/accessible_names.h"

#include <algorithm>

#include "localization/localized_label.h"

namespace mossgateapp {

namespace {

using mossgate::localizedLabel;

void nameByLabel(GtkWidget* button, std::string name) {
  std::erase(name, '_');
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  setAccessibleLabel(button, name);
}

}  // namespace

void setAccessibleLabel(GtkWidget* widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

GtkWidget* mnemonicButton(const std::string& label) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label.c_str());
  nameByLabel(button, label);
  return button;
}

void nameBuiltInControls(GtkWidget* root) {
  for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr; child = gtk_widget_get_next_sibling(child)) {
    GtkWidget* label = GTK_IS_BUTTON(child) ? gtk_button_get_child(GTK_BUTTON(child)) : nullptr;
    if (label != nullptr && GTK_IS_LABEL(label) && gtk_label_get_use_underline(GTK_LABEL(label))) {
      nameByLabel(child, gtk_label_get_text(GTK_LABEL(label)));
    }
    if (GTK_IS_SEARCH_ENTRY(child)) {
      setAccessibleLabel(child, localizedLabel("Search"));
    }
    nameBuiltInControls(child);
  }
}

}  // namespace mossgateapp
