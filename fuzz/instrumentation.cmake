# The fuzz build's instrumentation, for every file of it: coverage for
# libFuzzer, and the address and undefined-behaviour sanitizers that stop at
# the first finding.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz harnesses need clang (the `fuzz` preset sets it)")
endif()
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link)
add_link_options(-fsanitize=address,undefined)
