# seatdesk_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>]
#                   [PROPERTIES <prop value...>])
# One GoogleTest executable per unit, registered with CTest test by test. Each
# label L tags the tests and adds the program to the target tests_L, so a run
# of one label (the threaded cores under ThreadSanitizer) builds only its own.
function(seatdesk_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(label_properties)
  if(T_LABELS)
    set(label_properties LABELS "${T_LABELS}")
  endif()
  foreach(label ${T_LABELS})
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${name})
  endforeach()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 ${label_properties} ${T_PROPERTIES})
endfunction()

# seatdesk_label_threaded(<test> <program>): a test added with add_test()
# whose program starts threads of ours (a fuzz replay that drives channels
# or sessions, say) joins the label "threaded" and the target tests_threaded.
function(seatdesk_label_threaded test program)
  set_property(TEST ${test} APPEND PROPERTY LABELS threaded)
  if(NOT TARGET tests_threaded)
    add_custom_target(tests_threaded)
  endif()
  add_dependencies(tests_threaded ${program})
endfunction()
