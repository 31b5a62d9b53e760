# seatdesk_fuzz_session_core(<root>) makes the static library
# session_fuzz_core: the runtime, the network library, the protocol and the
# signalling connection, compiled for a libFuzzer project of the sessions
# (clang, address and undefined-behaviour sanitizers, coverage), and sets
# FUZZ_FLAGS for the fuzz targets that link it.
function(seatdesk_fuzz_session_core root)
  find_package(Threads REQUIRED)
  find_package(OpenSSL REQUIRED)
  file(GLOB sources
    ${root}/runtime/src/*.cpp
    ${root}/libnetwork/src/*.cpp
    ${root}/seatdesk/src/protocol/*.cpp
    ${root}/seatdesk/src/signalling/*.cpp)
  add_library(session_fuzz_core STATIC ${sources})
  target_include_directories(session_fuzz_core
    PUBLIC ${root}/runtime/include ${root}/libnetwork/inc ${root}/seatdesk/src/protocol/include
           ${root}/seatdesk/src/signalling/include
    PRIVATE ${root}/libnetwork/src)
  target_compile_options(session_fuzz_core PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer
                         PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(session_fuzz_core PUBLIC OpenSSL::Crypto Threads::Threads)
  set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
      PARENT_SCOPE)
endfunction()
