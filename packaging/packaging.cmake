# Installation (`make install`, `cmake --install`) and the Debian package
# (`make deb`, CPack's DEB generator).
#
# A program is installed by listing its target in CR_INSTALLED_PROGRAMS; each
# listed program must have its manual page man/<program>.1 (man(7) roff),
# which is installed gzipped into section 1. The package test
# (packaging/package_test.sh) checks that every installed program has one.
include(GNUInstallDirs)

set(CR_INSTALLED_PROGRAMS crpost crbase crnode crboard crrebuild crresults)
set(CR_PACKAGE_VERSION 0.1.0)

install(TARGETS ${CR_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages and changelogs compressed at the highest level,
# without a name or a time stamp in the gzip header (gzip -9n).
set(CR_GZIPPED_PAGES)
foreach(program ${CR_INSTALLED_PROGRAMS})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} is installed but has no manual page man/${program}.1")
  endif()
  set(gzipped ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${page} > ${gzipped}
    DEPENDS ${page} VERBATIM)
  list(APPEND CR_GZIPPED_PAGES ${gzipped})
endforeach()

set(CR_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${CR_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CR_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(install_docs ALL DEPENDS ${CR_GZIPPED_PAGES} ${CR_CHANGELOG})

# What is installed and nothing else (`cmake --build . --target programs`):
# `make demo`, `make install` and `make deb` build only this.
add_custom_target(programs)
add_dependencies(programs ${CR_INSTALLED_PROGRAMS} install_docs)

install(FILES ${CR_GZIPPED_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CR_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Sample files, one folder per kind of station (crpost.cfg of a start and of a
# finish control, crbase.cfg), and whatever else doc/examples holds.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package: the installed files under /usr, stripped, with the
# shared libraries it needs found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rallytiming)
set(CPACK_PACKAGE_VERSION ${CR_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Rally timing developers <rallytiming@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (cmake/linux-arm64.cmake, linux-armhf.cmake) names the
# package's architecture; dpkg-shlibdeps then looks for the libraries of that
# architecture (DEB_HOST_ARCH, set by `make deb ARCH=...`).
if(CR_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CR_DEB_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "direwolf")
# The first line is the synopsis; CPack indents the rest itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "car rally stage timing over packet radio
Times the special stages of a car rally over amateur packet radio.
crpost runs at each stage control and sends the operator's time sheets;
crbase runs at race direction and shows, prints, logs, journals and
acknowledges every sheet; crnode is a packet network on one machine (an
AGWPE TCP server with nodes and a relay) that can also put its nodes on the
air through a soundcard TNC; crboard shows race direction's board from the
results journal, as a text screen, a web page or CSV; crresults is the
results office's program: entry list, decisions and numbered classifications.")
include(CPack)

# The package as a user's machine takes it, in the plain build's tests (the
# sanitizer build is never packaged).
if(CR_TESTS AND NOT CR_SANITIZE AND NOT CR_TSAN AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME Packaging.DebianPackage
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/check_package.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-check)
  set_tests_properties(Packaging.DebianPackage PROPERTIES TIMEOUT 300 LABELS e2e)
endif()
