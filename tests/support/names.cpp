#include "support/names.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
static unsigned long processId() { return GetCurrentProcessId(); }
#else
#include <unistd.h>
static unsigned long processId() { return static_cast<unsigned long>(getpid()); }
#endif

namespace zelvik::test {

std::string uniqueName(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "-" + std::to_string(processId()) + "-" + std::to_string(counter++);
}

std::string uniqueNameOfLength(size_t length) {
  std::string name = uniqueName("n");
  if (name.size() > length) name = name.substr(name.size() - length);
  name.append(length - name.size(), 'x');
  return name;
}

}  // namespace zelvik::test
