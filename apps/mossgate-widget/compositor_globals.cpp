#include "apps/mossgate-widget/compositor_globals.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mossgatewidget {
namespace {

// The newest wl_output this code reads: version 4 adds the output's name.
constexpr std::uint32_t kOutputVersion = 4;

struct DisplayClose {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

struct Asked {
  CompositorGlobals globals;
  std::vector<std::unique_ptr<wl_output, decltype(&wl_output_destroy)>> outputs;
};

struct OutputSeen {
  Asked* asked;
  std::size_t slot;
};

void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                int32_t) {
  auto* seen = static_cast<OutputSeen*>(data);
  seen->asked->globals.outputs[seen->slot].x = x;
  seen->asked->globals.outputs[seen->slot].y = y;
}
void onMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void onDone(void*, wl_output*) {}
void onScale(void*, wl_output*, int32_t) {}
void onName(void* data, wl_output*, const char* name) {
  auto* seen = static_cast<OutputSeen*>(data);
  seen->asked->globals.outputs[seen->slot].name = name;
}
void onDescription(void*, wl_output*, const char*) {}

constexpr wl_output_listener kOutputListener{onGeometry, onMode, onDone, onScale, onName, onDescription};

struct Registry {
  Asked* asked;
  std::vector<std::unique_ptr<OutputSeen>>* seen;
};

void onGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  auto* r = static_cast<Registry*>(data);
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) r->asked->globals.layerShell = true;
  if (std::strcmp(interface, wl_output_interface.name) != 0) return;
  auto* output = static_cast<wl_output*>(
      wl_registry_bind(registry, id, &wl_output_interface, std::min(version, kOutputVersion)));
  if (output == nullptr) return;
  r->asked->globals.outputs.emplace_back();
  r->asked->outputs.emplace_back(output, wl_output_destroy);
  r->seen->push_back(std::make_unique<OutputSeen>(OutputSeen{r->asked, r->asked->globals.outputs.size() - 1}));
  (void)wl_output_add_listener(output, &kOutputListener, r->seen->back().get());
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace

std::optional<CompositorGlobals> askCompositor() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket == nullptr || socket[0] == '\0') return std::nullopt;
  const std::unique_ptr<wl_display, DisplayClose> display(wl_display_connect(nullptr));
  if (!display) return std::nullopt;
  Asked asked;
  std::vector<std::unique_ptr<OutputSeen>> seen;
  Registry data{&asked, &seen};
  const std::unique_ptr<wl_registry, decltype(&wl_registry_destroy)> registry(
      wl_display_get_registry(display.get()), wl_registry_destroy);
  (void)wl_registry_add_listener(registry.get(), &kRegistryListener, &data);
  // The first round trip lists the globals, the second the outputs' events.
  if (wl_display_roundtrip(display.get()) < 0 || wl_display_roundtrip(display.get()) < 0) return std::nullopt;
  CompositorGlobals globals = std::move(asked.globals);
  return globals;
}

}  // namespace mossgatewidget
