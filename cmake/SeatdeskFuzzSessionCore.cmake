# Included by a libFuzzer project of the sessions (a CMake project of its
# own, built with clang, see SeatdeskFuzz.cmake). Builds session_fuzz_core:
# the runtime, the network library, the protocol and the signalling
# connection, compiled with the address and undefined-behaviour sanitizers
# and coverage; seatdesk_fuzz_session_target(<target> <module dir>) then
# makes the fuzz target <target>.cpp of the current folder, linked with the
# module's sources compiled alongside.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)

get_filename_component(SEATDESK_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB session_fuzz_sources CONFIGURE_DEPENDS
  ${SEATDESK_ROOT}/runtime/src/*.cpp
  ${SEATDESK_ROOT}/libnetwork/src/*.cpp
  ${SEATDESK_ROOT}/seatdesk/src/protocol/*.cpp
  ${SEATDESK_ROOT}/seatdesk/src/signalling/*.cpp)
add_library(session_fuzz_core STATIC ${session_fuzz_sources})
target_include_directories(session_fuzz_core
  PUBLIC ${SEATDESK_ROOT}/runtime/include ${SEATDESK_ROOT}/libnetwork/include
         ${SEATDESK_ROOT}/seatdesk/src/protocol/include ${SEATDESK_ROOT}/seatdesk/src/signalling/include
  PRIVATE ${SEATDESK_ROOT}/libnetwork/src)
target_compile_options(session_fuzz_core PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer
                       PRIVATE -fsanitize=fuzzer-no-link)
target_link_libraries(session_fuzz_core PUBLIC OpenSSL::Crypto Threads::Threads)

function(seatdesk_fuzz_session_target target module_dir)
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  file(GLOB module_sources ${module_dir}/*.cpp)
  add_executable(${target} ${target}.cpp ${module_sources})
  target_include_directories(${target} PRIVATE ${module_dir}/include)
  target_compile_options(${target} PRIVATE ${flags})
  target_link_options(${target} PRIVATE ${flags})
  target_link_libraries(${target} PRIVATE session_fuzz_core)
endfunction()
