// Named shared memory on POSIX: a mapping handle is a SharedObject of the
// mapping kind, and each view is an mmap of its whole object.
#include <new>

#include "frame/platform.h"
#include "frame/posix/shared_object.h"

namespace zelvik::platform {

using posix::SharedObject;

OsHandle openMapping(const char* name, uint32_t bytes) {
  char objectName[posix::kObjectNameBytes];
  if (!posix::formObjectName(posix::ObjectKind::mapping, name, objectName)) return nullptr;
  auto* object = new (std::nothrow) SharedObject;
  if (object == nullptr) return nullptr;
  if (!posix::openSharedObject(objectName, bytes, nullptr, object)) {
    delete object;
    return nullptr;
  }
  return object;
}

MappedView mapView(OsHandle mapping) {
  const auto& object = *static_cast<SharedObject*>(mapping);
  MappedView view;
  view.data = posix::mapSharedObject(object);
  if (view.data != nullptr) view.size = object.size;
  return view;
}

void unmapView(MappedView view) { posix::unmapSharedObject(view.data, view.size); }

void closeMapping(OsHandle mapping) {
  if (mapping == nullptr) return;
  auto* object = static_cast<SharedObject*>(mapping);
  posix::closeSharedObject(object);
  delete object;
}

}  // namespace zelvik::platform
