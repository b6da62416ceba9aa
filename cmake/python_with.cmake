# zelvik_python_with(MODULE VARIABLE): sets VARIABLE to the first interpreter
# that can import MODULE, Debian's /usr/bin/python3 (which Debian's python3-*
# packages serve) before whatever python3 comes first on the PATH; unset
# when none can.
function(zelvik_python_with module variable)
  unset(${variable} PARENT_SCOPE)
  foreach(candidate /usr/bin/python3 python3)
    execute_process(COMMAND ${candidate} -c "import ${module}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(${variable} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
