#pragma once

namespace foundation {

// The root class of the objects that the platform calls back (delegates,
// exported objects). Fieldless; it exists so they can be held and handed
// around as one kind of object.
class NSObject {
 public:
  NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
  virtual ~NSObject() = default;
};

}  // namespace foundation
