# The unit tests of the Windows build, run under Wine by scripts/test-windows.sh.
# GoogleTest is built from Debian's sources with the cross compiler.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The areas whose tests need neither the test server nor POSIX-only helpers.
set(DW_WINDOWS_TEST_AREAS common export types connstr ttc main)
function(dumpwell_windows_tests area)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(DUMPWELL_WINDOWS_TEST_EXCLUDE)
    foreach(excluded ${DUMPWELL_WINDOWS_TEST_EXCLUDE})
      list(FILTER sources EXCLUDE REGEX "/${excluded}$")
    endforeach()
  endif()
  if(sources)
    add_executable(test_${area} ${sources})
    target_link_libraries(test_${area} PRIVATE ${ARGN} gtest_main gmock)
    target_compile_definitions(test_${area} PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
