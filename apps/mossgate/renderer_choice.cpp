#include "apps/mossgate/renderer_choice.h"

#include <epoxy/gl.h>

#include <array>

namespace mossgateapp {

bool isSoftwareRasteriser(std::string_view renderer) {
  constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"};
  for (const std::string_view name : kSoftware) {
    if (renderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

const char* preferCairoOnSoftwareRasteriser(GdkDisplay* display) {
  if (display == nullptr || g_getenv("GSK_RENDERER") != nullptr) return nullptr;
  // Without a context GTK draws with cairo by itself.
  GdkGLContext* context = gdk_display_create_gl_context(display, nullptr);
  if (context == nullptr) return nullptr;
  bool software = false;
  if (gdk_gl_context_realize(context, nullptr)) {
    gdk_gl_context_make_current(context);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    software = renderer != nullptr && isSoftwareRasteriser(renderer);
    gdk_gl_context_clear_current();
  }
  g_object_unref(context);
  if (!software) return nullptr;
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  return "cairo";
}

}  // namespace mossgateapp
