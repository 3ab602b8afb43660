// A pointer for a headless compositor's seat, which has none, driven by
// lines on standard input until it ends:
//   to X Y        to a place on the screen, in logical pixels (KWin only)
//   move DX DY    relative motion, in the compositor's logical pixels
//   press|release the left button
// "ok" is printed once the compositor has an event; "ready" once it has
// the device. A wlroots compositor (sway) gets a virtual pointer,
// zwlr_virtual_pointer_v1, each event with its frame; KWin its fake input,
// org_kde_kwin_fake_input, which it offers only to a program whose own
// desktop entry lists it in X-KDE-Wayland-Interfaces, and whose events it
// drops until the program has asked to authenticate.
//
// The protocols' interfaces are declared here, as wayland-scanner would
// from wlr-protocols' wlr-virtual-pointer-unstable-v1.xml and
// plasma-wayland-protocols' fake-input.xml (version 4), so that the test
// needs no protocol file from either compositor.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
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

const wl_message kFakeInputRequests[] = {
    {"authenticate", "ss", const_cast<const wl_interface**>(kNoTypes)},
    {"pointer_motion", "ff", const_cast<const wl_interface**>(kNoTypes)},
    {"button", "uu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis", "uf", const_cast<const wl_interface**>(kNoTypes)},
    {"touch_down", "2uff", const_cast<const wl_interface**>(kNoTypes)},
    {"touch_motion", "2uff", const_cast<const wl_interface**>(kNoTypes)},
    {"touch_up", "2u", const_cast<const wl_interface**>(kNoTypes)},
    {"touch_cancel", "2", nullptr},
    {"touch_frame", "2", nullptr},
    {"pointer_motion_absolute", "3ff", const_cast<const wl_interface**>(kNoTypes)},
    {"keyboard_key", "4uu", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kFakeInput = {"org_kde_kwin_fake_input", 4, 11, kFakeInputRequests, 0, nullptr};

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* fakeInput = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, kManager.name) == 0) {
    globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
  } else if (std::strcmp(interface, kFakeInput.name) == 0 && version >= 3) {
    // Version 3 brought the motion to a place.
    globals->fakeInput = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kFakeInput, 3));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT

// One event on whichever device the compositor gave; `to` is false where
// that device has no request for it.
class Pointer {
 public:
  virtual ~Pointer() = default;
  virtual bool to(double x, double y) = 0;
  virtual void move(double dx, double dy) = 0;
  virtual void button(bool pressed) = 0;
};

class VirtualPointer final : public Pointer {
 public:
  explicit VirtualPointer(wl_proxy* pointer) : pointer_(pointer) {}
  // Its absolute motion needs the output's extent, which sway's own
  // `seat cursor set` makes unneeded.
  bool to(double, double) override { return false; }
  void move(double dx, double dy) override {
    wl_proxy_marshal(pointer_, kMotion, tick(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    wl_proxy_marshal(pointer_, kFrame);
  }
  void button(bool pressed) override {
    wl_proxy_marshal(pointer_, kButton, tick(), kLeftButton, pressed ? 1U : 0U);
    wl_proxy_marshal(pointer_, kFrame);
  }

 private:
  // Requests by opcode, as kPointerRequests lists them.
  static constexpr uint32_t kMotion = 0, kButton = 2, kFrame = 4;
  uint32_t tick() { return time_ += 10; }
  wl_proxy* pointer_;
  uint32_t time_ = 0;
};

class FakeInput final : public Pointer {
 public:
  explicit FakeInput(wl_proxy* fakeInput) : fakeInput_(fakeInput) {
    wl_proxy_marshal(fakeInput_, kAuthenticate, "mossgate widget test", "drags the widget on a headless KWin");
  }
  bool to(double x, double y) override {
    wl_proxy_marshal(fakeInput_, kMotionAbsolute, wl_fixed_from_double(x), wl_fixed_from_double(y));
    return true;
  }
  void move(double dx, double dy) override {
    wl_proxy_marshal(fakeInput_, kMotion, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  }
  void button(bool pressed) override { wl_proxy_marshal(fakeInput_, kButton, kLeftButton, pressed ? 1U : 0U); }

 private:
  // Requests by opcode, as kFakeInputRequests lists them.
  static constexpr uint32_t kAuthenticate = 0, kMotion = 1, kButton = 2, kMotionAbsolute = 9;
  wl_proxy* fakeInput_;
};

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
  if (wl_display_roundtrip(display) < 0) return 1;
  std::unique_ptr<Pointer> device;
  if (globals.manager != nullptr) {
    wl_proxy* made = wl_proxy_marshal_constructor(globals.manager, 0, &kVirtualPointer, globals.seat, nullptr);
    if (made == nullptr) return 1;
    device = std::make_unique<VirtualPointer>(made);
  } else if (globals.fakeInput != nullptr) {
    device = std::make_unique<FakeInput>(globals.fakeInput);
  } else {
    std::fprintf(stderr,
                 "virtual_pointer: the compositor offers neither zwlr_virtual_pointer_manager_v1 nor "
                 "org_kde_kwin_fake_input (KWin offers it to a program its desktop entry lets have it)\n");
    return 1;
  }
  Pointer& pointer = *device;
  if (wl_display_roundtrip(display) < 0) return 1;
  std::printf("ready\n");
  (void)std::fflush(stdout);
  int status = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    double x = 0, y = 0;
    bool sent = true;
    if (verb == "to" && words >> x >> y) {
      sent = pointer.to(x, y);
    } else if (verb == "move" && words >> x >> y) {
      pointer.move(x, y);
    } else if (verb == "press" || verb == "release") {
      pointer.button(verb == "press");
    } else {
      sent = false;
    }
    if (!sent) {
      std::fprintf(stderr, "virtual_pointer: no such event here: %s\n", line.c_str());
      status = 2;
      break;
    }
    if (wl_display_roundtrip(display) < 0) {
      status = 1;
      break;
    }
    std::printf("ok\n");
    (void)std::fflush(stdout);
  }
  device.reset();
  wl_display_disconnect(display);
  return status;
}
