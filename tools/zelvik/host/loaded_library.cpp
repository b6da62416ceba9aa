#include "host/loaded_library.h"

#include "host/host.h"

namespace zelvik_tool {

LoadedLibrary loadLibrary(const std::string& path) {
  LoadedLibrary library;
  library.path = path;
  void* module = host::openModule(path, library.problem);
  if (module == nullptr) return library;
  // The module stays loaded for the life of the process: the tool uses it
  // until it exits.
#define ZELVIK_TOOL_RESOLVE(name)                                                         \
  library.exports.name = reinterpret_cast<decltype(library.exports.name)>(host::findExport(module, #name)); \
  if (library.exports.name == nullptr && library.problem.empty()) library.problem = "it has no export " #name;
  ZELVIK_CPP_EXPORTS(ZELVIK_TOOL_RESOLVE)
#undef ZELVIK_TOOL_RESOLVE
  return library;
}

}  // namespace zelvik_tool
