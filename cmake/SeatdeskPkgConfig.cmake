# seatdesk_pkg_check_modules(<prefix> <module>): pkg_check_modules(<prefix>
# REQUIRED IMPORTED_TARGET GLOBAL <module>), with PkgConfig::<prefix> the same
# on every configure.
#
# A module whose flags name its headers with "-isystem <dir>" is filed by
# CMake's pkg-config module as an include folder on the first configure and
# as a compile option on every later one, from its cache: each re-configure
# changed the command lines of everything built against the module, and
# rebuilt it all. The target's folders and options here come from the
# module's cached flags, whatever the run.
find_package(PkgConfig REQUIRED)

macro(seatdesk_pkg_check_modules prefix module)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  set(_seatdesk_pkg_dirs)
  set(_seatdesk_pkg_options)
  set(_seatdesk_pkg_next_is_dir FALSE)
  foreach(_seatdesk_pkg_flag IN LISTS ${prefix}_CFLAGS)
    if(_seatdesk_pkg_next_is_dir)
      list(APPEND _seatdesk_pkg_dirs ${_seatdesk_pkg_flag})
      set(_seatdesk_pkg_next_is_dir FALSE)
    elseif(_seatdesk_pkg_flag STREQUAL "-isystem" OR _seatdesk_pkg_flag STREQUAL "-I")
      set(_seatdesk_pkg_next_is_dir TRUE)
    elseif(_seatdesk_pkg_flag MATCHES "^-(I|isystem)(.+)$")
      list(APPEND _seatdesk_pkg_dirs ${CMAKE_MATCH_2})
    else()
      list(APPEND _seatdesk_pkg_options ${_seatdesk_pkg_flag})
    endif()
  endforeach()
  # An imported target's folders are system folders, as "-isystem" asked.
  set_target_properties(PkgConfig::${prefix} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_seatdesk_pkg_dirs}"
    INTERFACE_COMPILE_OPTIONS "${_seatdesk_pkg_options}")
endmacro()
