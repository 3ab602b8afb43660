#include "apps/mossgate-widget/text_scale.h"

#include <algorithm>
#include <cmath>

#include "apps/mossgate-widget/interface_settings.h"

namespace mossgatewidget {
namespace {

constexpr const char* kTextScalingKey = "text-scaling-factor";
// gtk-xft-dpi is in 1024ths of a dot per inch; 96 dpi is the unscaled size.
constexpr double kUnscaledXftDpi = 96.0 * 1024.0;
// Beyond this the widget would outgrow any screen.
constexpr double kLargestFactor = 4.0;

}  // namespace

TextScale::TextScale(std::function<void()> changed)
    : changed_(std::move(changed)),
      interface_(desktopInterfaceSettings(kTextScalingKey)),
      gtkSettings_(gtk_settings_get_default()) {
  if (interface_ != nullptr) {
    g_signal_connect(interface_, "changed::text-scaling-factor", G_CALLBACK(onSettingChanged), this);
  }
  if (gtkSettings_ != nullptr) {
    dpiHandler_ = g_signal_connect(gtkSettings_, "notify::gtk-xft-dpi", G_CALLBACK(onChange), this);
  }
}

TextScale::~TextScale() {
  if (interface_ != nullptr) g_object_unref(interface_);
  if (gtkSettings_ != nullptr) g_signal_handler_disconnect(gtkSettings_, dpiHandler_);
}

double TextScale::factor() const {
  double factor = 1.0;
  if (interface_ != nullptr) factor = std::max(factor, g_settings_get_double(interface_, kTextScalingKey));
  if (gtkSettings_ != nullptr) {
    int xftDpi = 0;
    g_object_get(gtkSettings_, "gtk-xft-dpi", &xftDpi, nullptr);
    if (xftDpi > 0) factor = std::max(factor, xftDpi / kUnscaledXftDpi);
  }
  if (!std::isfinite(factor)) return 1.0;
  return std::min(kLargestFactor, factor);
}

void TextScale::onChange(GObject*, GParamSpec*, gpointer self) { static_cast<TextScale*>(self)->changed_(); }

void TextScale::onSettingChanged(GSettings*, const char*, gpointer self) { static_cast<TextScale*>(self)->changed_(); }

}  // namespace mossgatewidget
