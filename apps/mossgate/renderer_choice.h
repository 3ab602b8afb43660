#pragma once

// GTK draws with OpenGL where it can. On a software rasteriser (a virtual
// machine, a remote desktop) that made a scan's rows take minutes to show,
// where cairo shows them in under a second; GTK 4.8 still picks OpenGL
// there. The app asks the rasteriser's name once, at start-up.

#include <gdk/gdk.h>

#include <string_view>

namespace mossgateapp {

// Whether an OpenGL renderer string (GL_RENDERER) names a rasteriser that
// runs on the processor: Mesa's llvmpipe and softpipe, SwiftShader, ...
[[nodiscard]] bool isSoftwareRasteriser(std::string_view renderer);

// Sets GSK_RENDERER=cairo when OpenGL on `display` is a software rasteriser,
// unless GSK_RENDERER is set already. Must run before the first window is
// shown, which is when GTK reads GSK_RENDERER. Returns the renderer chosen
// ("cairo"), or nothing when GTK's own choice stands.
const char* preferCairoOnSoftwareRasteriser(GdkDisplay* display);

}  // namespace mossgateapp
