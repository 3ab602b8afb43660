#include "apps/mossgate-widget/display_choice.h"

namespace mossgatewidget {

DisplayChoice chooseDisplay(const DesktopOffer& offer) {
  if (offer.hostedByShell) return DisplayChoice::waylandShellHosted;
  if (offer.backendChosenByUser || !offer.waylandCompositor) return DisplayChoice::asGtkChooses;
  if (offer.layerShellHost && offer.compositorLayerShell) return DisplayChoice::waylandLayerShell;
  if (offer.xDisplay) return DisplayChoice::xwayland;
  return DisplayChoice::waylandWindow;
}

}  // namespace mossgatewidget
