# seatdesk_add_fuzz_project(<name> SOURCE_DIR <dir> TARGETS <t...>
#                           [CMAKE_ARGS <args...>] [SECONDS <n>] [RUN_ARGS <args...>])
#
# libFuzzer needs clang, while the tree may be built with another compiler, so
# each fuzz project is a CMake project of its own, built with clang as an
# external project in the sanitizer build. Each target then runs for a bounded
# time as a test, from <dir>/corpus when there is one.
set(SEATDESK_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs as a test")
find_program(SEATDESK_FUZZ_CLANGXX NAMES clang++ clang++-14)

function(seatdesk_add_fuzz_project name)
  cmake_parse_arguments(F "" "SOURCE_DIR;SECONDS" "TARGETS;CMAKE_ARGS;RUN_ARGS" ${ARGN})
  if(NOT SEATDESK_SANITIZE)
    return()
  endif()
  if(NOT SEATDESK_FUZZ_CLANGXX)
    message(STATUS "clang++ not found: fuzz project ${name} skipped")
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${SEATDESK_FUZZ_SECONDS})
  endif()
  include(ExternalProject)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(products)
  foreach(t ${F_TARGETS})
    list(APPEND products ${bin}/${t})
  endforeach()
  ExternalProject_Add(${name}
    SOURCE_DIR ${F_SOURCE_DIR}
    BINARY_DIR ${bin}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SEATDESK_FUZZ_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo ${F_CMAKE_ARGS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${products})
  math(EXPR timeout "${F_SECONDS} + 120")
  foreach(t ${F_TARGETS})
    set(found ${bin}/found_${t}) # inputs the run adds; the seeds stay untouched
    file(MAKE_DIRECTORY ${found})
    set(seeds)
    if(EXISTS ${F_SOURCE_DIR}/corpus)
      set(seeds ${F_SOURCE_DIR}/corpus)
    endif()
    add_test(NAME ${t}
      # Niced, so the fuzzers take only what the other tests leave of the CPU.
      COMMAND nice -n 10 ${bin}/${t} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 ${F_RUN_ARGS} ${found} ${seeds})
    set_tests_properties(${t} PROPERTIES TIMEOUT ${timeout})
  endforeach()
endfunction()
