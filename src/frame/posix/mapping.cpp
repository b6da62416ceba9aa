// Named shared memory on POSIX: a mapping handle is a SharedObject of the
// mapping kind, and each view is an mmap of its whole object.
#include <errno.h>

#include <new>

#include "frame/platform.h"
#include "frame/posix/shared_object.h"

namespace zelvik::platform {

using posix::SharedObject;

namespace {

int openNamedObject(const char* name, uint32_t bytes, Backing backing, SharedObject* object) {
  char objectName[posix::kObjectNameBytes];
  if (!posix::formObjectName(posix::ObjectKind::mapping, name, objectName)) return EINVAL;
  // No initialiser is passed, unlike for a mutex object, so the creator puts nothing into the new
  // memory here.
  return posix::openSharedObject(objectName, bytes, nullptr, object, backing);
}

}  // namespace

OsHandle openMapping(const char* name, uint32_t bytes, OsError* error, Backing backing) {
  auto* object = new (std::nothrow) SharedObject;
  // A failed allocation takes the same path as a failed open: ENOMEM goes to the caller, and the
  // delete below does nothing on null.
  const int reason = object == nullptr ? ENOMEM : openNamedObject(name, bytes, backing, object);
  posix::passOn(reason, error);
  if (reason == 0) return object;
  delete object;
  return nullptr;
}

MappedView mapView(OsHandle mapping, OsError* error) {
  const auto& object = *static_cast<SharedObject*>(mapping);
  MappedView view;
  view.data = posix::mapSharedObject(object);
  // errno is read straight after the failed map, before another call can overwrite it.
  posix::passOn(view.data == nullptr ? errno : 0, error);
  // The size is the object's own, which unmapView later needs to unmap the whole view.
  if (view.data != nullptr) view.size = object.size;
  return view;
}

bool reserveMapping(OsHandle mapping, uint32_t bytes) {
  return posix::reserveBytes(*static_cast<SharedObject*>(mapping), bytes) == 0;
}

void unmapView(MappedView view) { posix::unmapSharedObject(view.data, view.size); }

// Views are not tracked in the handle, so each one needs its own unmapView.
void closeMapping(OsHandle mapping) {
  if (mapping == nullptr) return;
  auto* object = static_cast<SharedObject*>(mapping);
  posix::closeSharedObject(object);
  delete object;
}

}  // namespace zelvik::platform
