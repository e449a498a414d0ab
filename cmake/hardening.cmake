# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags for the release builds (the package is built from
# one): stack protector, FORTIFY, format checks, relro and BIND_NOW, PIE.
# Taken from dpkg-buildflags, so they follow the distribution's defaults.
option(WQ_HARDENING "Build release types with dpkg-buildflags' hardening flags" ON)
set(wq_release_types Release RelWithDebInfo MinSizeRel)
find_program(WQ_DPKG_BUILDFLAGS dpkg-buildflags)
if(WQ_HARDENING AND NOT WQ_SANITIZE AND NOT WQ_FUZZ AND CMAKE_BUILD_TYPE IN_LIST wq_release_types)
  if(NOT WQ_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without the hardening flags")
  else()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${WQ_DPKG_BUILDFLAGS} --get ${kind}
                      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      set(WQ_HARDENING_${kind} ${flags})
    endforeach()
    # C and C++ take the same flags here; the build type already sets -O2 -g.
    target_compile_options(wq_build_options INTERFACE ${WQ_HARDENING_CPPFLAGS} ${WQ_HARDENING_CXXFLAGS})
    target_link_options(wq_build_options INTERFACE ${WQ_HARDENING_LDFLAGS})
    # GCC on Debian builds position-independent executables by default; say so
    # anyway, so the package does not depend on that default.
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    set(WQ_HARDENED ON)
  endif()
endif()
