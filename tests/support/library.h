// The library as a host program sees it: loaded by file name and called
// through the exports it finds by name.
//
// Each test process loads a private copy of the library file, so that the
// registry, which belongs to one library file, is the test's own while suites
// run in parallel. Children started with ChildProcess load the same copy (its
// path travels in the environment), so they share the parent's registry.
#pragma once

#include <string>

#include "zelvik.h"
#include "zelvik_exports.h"

namespace zelvik::test {

// Every export of the library's table.
struct Library {
#define ZELVIK_TEST_MEMBER(name, ordinal, argument_bytes) decltype(&::name) name = nullptr;
  ZELVIK_EXPORT_TABLE(ZELVIK_TEST_MEMBER)
#undef ZELVIK_TEST_MEMBER
  void* module = nullptr;
  std::string path;
};

// The test process's own copy, loaded on first use.
Library& lib();

// Copies the built library file to a new private directory and returns the
// copy's path (removed when the process ends).
std::string copyOfLibrary();

// Loads the library file at `path`; aborts the test program when it cannot.
Library loadLibrary(const std::string& path);
// Unloads it again, as a host that is done with the library does, and keeps
// the addresses it had reserved with no access: anything left pointing into
// it then faults, instead of running whatever is mapped there next.
void unloadLibrary(Library& library);

// The built library file beside the test program.
std::string builtLibraryPath();

}  // namespace zelvik::test
