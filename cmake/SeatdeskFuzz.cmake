# The libFuzzer targets are built and run in the fuzz build (SEATDESK_FUZZ,
# the fuzz preset): each runs for a bounded time as a test labelled "fuzz",
# and the target tests_fuzz builds them all. Every other build replays their
# seeds only.
if(SEATDESK_FUZZ AND NOT TARGET tests_fuzz)
  add_custom_target(tests_fuzz)
endif()

# seatdesk_add_fuzz_project(<name> SOURCE_DIR <dir> TARGETS <t...>
#                           [CMAKE_ARGS <args...>] [SECONDS <n>] [RUN_ARGS <args...>])
#
# A fuzz project is a CMake project of its own that compiles what it drives
# with its own flags, built with clang as an external project. Each target
# then runs for a bounded time as a test, from <dir>/corpus when there is one.
set(SEATDESK_FUZZ_SECONDS 45 CACHE STRING "Seconds each fuzz target runs as a test")
find_program(SEATDESK_FUZZ_CLANGXX NAMES clang++ clang++-14)

function(seatdesk_add_fuzz_project name)
  cmake_parse_arguments(F "" "SOURCE_DIR;SECONDS" "TARGETS;CMAKE_ARGS;RUN_ARGS" ${ARGN})
  if(NOT SEATDESK_FUZZ)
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
  set(launcher)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${F_SOURCE_DIR}
    BINARY_DIR ${bin}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SEATDESK_FUZZ_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo ${launcher}
               ${F_CMAKE_ARGS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${products})
  add_dependencies(tests_fuzz ${name})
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
    set_tests_properties(${t} PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
  endforeach()
endfunction()

# In-tree libFuzzer targets, for modules whose fuzz target also has a replay
# program (run on its seeds and fixed mutations in every build). Only a
# compiler that links libFuzzer (clang) builds them; g++ keeps the replay.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, std::size_t) { return 0; }
]] SEATDESK_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

# seatdesk_add_libfuzzer_test(<target> <replay target> <seconds>): instruments
# <target>, which the caller has made, and runs it for <seconds> on the seeds
# its replay program writes. In the fuzz build every object of ours has
# coverage already; elsewhere only what the target compiles itself.
function(seatdesk_add_libfuzzer_test name replay seconds)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}_seeds COMMAND ${replay} --write-seeds ${corpus})
  set_tests_properties(${name}_seeds PROPERTIES FIXTURES_SETUP ${name}_corpus LABELS fuzz)
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048
                                -print_final_stats=1 ${corpus})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_corpus TIMEOUT 300 LABELS fuzz)
  if(TARGET tests_fuzz)
    add_dependencies(tests_fuzz ${name} ${replay})
  endif()
endfunction()
