#include "support/library.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#endif

namespace zelvik::test {
namespace {

constexpr const char* kLibraryVariable = "ZELVIK_TEST_LIBRARY";

std::filesystem::path programDirectory() {
#ifdef _WIN32
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

unsigned long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

void* openModule(const std::string& path) {
#ifdef _WIN32
  return LoadLibraryA(path.c_str());
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* findSymbol(void* module, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

std::vector<std::filesystem::path>& copiesToRemove() {
  static std::vector<std::filesystem::path> copies;
  return copies;
}

void removeCopies() {
  std::error_code ignored;
  for (const auto& dir : copiesToRemove()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::string builtLibraryPath() { return (programDirectory() / ZELVIK_LIBRARY_FILE).string(); }

std::string copyOfLibrary() {
  static int copies = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zelvik-test-" + std::to_string(processId()) + "-" + std::to_string(copies++));
  std::filesystem::create_directories(dir);
  const auto copy = dir / ZELVIK_LIBRARY_FILE;
  std::filesystem::copy_file(builtLibraryPath(), copy, std::filesystem::copy_options::overwrite_existing);
  if (copiesToRemove().empty()) std::atexit(removeCopies);
  copiesToRemove().push_back(dir);
  return copy.string();
}

Library loadLibrary(const std::string& path) {
  Library library;
  library.path = path;
  library.module = openModule(path);
  if (library.module == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    std::abort();
  }
#define ZELVIK_TEST_RESOLVE(name, ordinal, argument_bytes)                                    \
  library.name = reinterpret_cast<decltype(library.name)>(findSymbol(library.module, #name)); \
  if (library.name == nullptr) {                                                              \
    std::fprintf(stderr, "%s has no export %s\n", path.c_str(), #name);                       \
    std::abort();                                                                             \
  }
  ZELVIK_EXPORT_TABLE(ZELVIK_TEST_RESOLVE)
#undef ZELVIK_TEST_RESOLVE
  return library;
}

#ifdef _WIN32
void unloadLibrary(Library& library) {
  auto* base = static_cast<uint8_t*>(library.module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const SIZE_T size = nt->OptionalHeader.SizeOfImage;
  FreeLibrary(static_cast<HMODULE>(library.module));
  VirtualAlloc(base, size, MEM_RESERVE, PAGE_NOACCESS);
  library = Library{};
}
#else
void unloadLibrary(Library& library) {
  // The file's mappings, as /proc/self/maps lists them under its real path.
  const std::string file = std::filesystem::canonical(library.path).string();
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() < file.size() || line.compare(line.size() - file.size(), file.size(), file) != 0) continue;
    const size_t dash = line.find('-');
    ranges.emplace_back(std::stoull(line.substr(0, dash), nullptr, 16), std::stoull(line.substr(dash + 1), nullptr, 16));
  }
  dlclose(library.module);
  for (const auto& [start, end] : ranges) {
    mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
         -1, 0);
  }
  library = Library{};
}
#endif

Library& lib() {
  static Library library = [] {
    const char* inherited = std::getenv(kLibraryVariable);
    std::string path = inherited ? inherited : copyOfLibrary();
#ifdef _WIN32
    SetEnvironmentVariableA(kLibraryVariable, path.c_str());
#else
    setenv(kLibraryVariable, path.c_str(), 1);
#endif
    return loadLibrary(path);
  }();
  return library;
}

void prepareSuite() {}

}  // namespace zelvik::test
