# The unit tests of the Windows build, run under Wine by scripts/test-windows.sh.
# GoogleTest is built from Debian's sources with the cross compiler.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)



function(dumpwell_windows_tests area)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(DUMPWELL_WINDOWS_TEST_EXCLUDE)
    foreach(excluded ${DUMPWELL_WINDOWS_TEST_EXCLUDE})
      list(FILTER sources EXCLUDE REGEX "/${excluded}$")
    endforeach()
  endif()
  # Tests that answer with the test server's writers need the test server,
  # which is built for Linux only.
  foreach(source ${sources})
    file(STRINGS ${source} server_includes REGEX "#include \"test-server/")
    if(server_includes)
      list(REMOVE_ITEM sources ${source})
    endif()
  endforeach()
  if(sources)
    add_executable(test_${area} ${sources})
    target_link_libraries(test_${area} PRIVATE ${ARGN} gtest_main gmock)
    target_compile_definitions(test_${area} PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_compile_options(test_${area} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/windows/posix_compat.h)
  endif()
endfunction()

# Left out: tests of POSIX-only fixtures or behaviour (mounts, symbolic links,
# file modes, child processes, the TZ variable, ICU's own tables, a peer on
# BSD sockets).
set(DUMPWELL_WINDOWS_TEST_EXCLUDE
  archive_stream_test.cpp zip_test.cpp export_run_test.cpp
  first_run_setup_test.cpp task_file_test.cpp
  name_lookup_test.cpp packet_trace_test.cpp
  charset_table_test.cpp local_zone_test.cpp tcp_read_ahead_test.cpp)
dumpwell_windows_tests(common dw_common)
dumpwell_windows_tests(main dw_main)
dumpwell_windows_tests(export dw_export)
dumpwell_windows_tests(types dw_types)
dumpwell_windows_tests(connstr dw_connstr)
dumpwell_windows_tests(wire dw_wire)
dumpwell_windows_tests(net dw_net)
dumpwell_windows_tests(ttc dw_ttc)
