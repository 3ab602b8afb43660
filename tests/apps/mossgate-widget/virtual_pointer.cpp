// A pointer for a headless wlroots compositor's seat, which has none: a
// virtual pointer (zwlr_virtual_pointer_v1) on the default seat, driven by
// lines on standard input until it ends:
//   move DX DY    relative motion, in the compositor's logical pixels
//   press|release the left button
// Each event goes out with its frame, and "ok" is printed once the
// compositor has it; "ready" once it has the device.
//
// The protocol's two interfaces are declared here, as wayland-scanner
// would, so that the test needs no protocol file from the compositor.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const wl_interface* const kNoTypes[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

extern const wl_interface kVirtualPointer;
const wl_interface* const kCreateTypes[2] = {&wl_seat_interface, &kVirtualPointer};

const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(kCreateTypes)},
    {"destroy", "", nullptr},
};
const wl_interface kManager = {"zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

const wl_message kPointerRequests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(kNoTypes)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"button", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis", "uuf", const_cast<const wl_interface**>(kNoTypes)},
    {"frame", "", nullptr},
    {"axis_source", "u", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", nullptr},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, kManager.name) == 0) {
    globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "virtual_pointer: no compositor at $WAYLAND_DISPLAY\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  (void)wl_registry_add_listener(registry, &kRegistryListener, &globals);
  if (wl_display_roundtrip(display) < 0 || globals.manager == nullptr) {
    std::fprintf(stderr, "virtual_pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
    return 1;
  }
  wl_proxy* pointer =
      wl_proxy_marshal_constructor(globals.manager, 0, &kVirtualPointer, globals.seat, nullptr);
  if (pointer == nullptr || wl_display_roundtrip(display) < 0) return 1;
  std::printf("ready\n");
  (void)std::fflush(stdout);
  // Requests by opcode, as kPointerRequests lists them.
  constexpr uint32_t kMotion = 0, kButton = 2, kFrame = 4;
  constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT
  uint32_t time = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    time += 10;
    if (verb == "move") {
      double dx = 0, dy = 0;
      words >> dx >> dy;
      wl_proxy_marshal(pointer, kMotion, time, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    } else if (verb == "press" || verb == "release") {
      wl_proxy_marshal(pointer, kButton, time, kLeftButton, verb == "press" ? 1U : 0U);
    } else {
      std::fprintf(stderr, "virtual_pointer: no such event: %s\n", line.c_str());
      return 2;
    }
    wl_proxy_marshal(pointer, kFrame);
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf("ok\n");
    (void)std::fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
