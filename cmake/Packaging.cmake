# Install rules and the Debian package.
#
# `cmake --install` puts dx and dxdb in bin, kivlo in sbin (the BBS starts it, through a
# symbolic link in its server directory; users run dx), the manual pages gzipped in
# share/man/manN, and the copyright, the Debian changelog, a commented sample kivlo.cfg and the
# sample database source in share/doc/kivlo. `cpack` (run in the build directory) makes the .deb
# from the same rules, with its dependencies from dpkg-shlibdeps.

include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS dx dxdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kivlo RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# Manual pages and the changelog go in compressed with gzip -9n: no name or time stamp, so the
# package is the same from one build to the next.
find_program(KIVLO_GZIP gzip REQUIRED)
set(KIVLO_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(KIVLO_GZIPPED)
function(kivlo_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KIVLO_PACKAGING_DIR}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${KIVLO_GZIP} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(KIVLO_GZIPPED ${KIVLO_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

set(KIVLO_MAN_PAGES dx.1 dxdb.1 kivlo.8 kivlo.cfg.5 kivlo-db.5)
foreach(page IN LISTS KIVLO_MAN_PAGES)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${page})
  kivlo_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${KIVLO_PACKAGING_DIR}/${page}.gz)
  install(FILES ${KIVLO_PACKAGING_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
kivlo_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian ${KIVLO_PACKAGING_DIR}/changelog.Debian.gz)
add_custom_target(kivlo_packaging_files ALL DEPENDS ${KIVLO_GZIPPED})

set(KIVLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kivlo)
install(FILES packaging/copyright ${KIVLO_PACKAGING_DIR}/changelog.Debian.gz DESTINATION ${KIVLO_DOC_DIR})
install(FILES data/sample/kivlo.cfg data/sample/dx.txt DESTINATION ${KIVLO_DOC_DIR}/examples)

# The Debian package. Its version is the project's with Debian revision 1, as in
# packaging/changelog.Debian.
set(KIVLO_DEB_MAINTAINER "kivlo developers <dev@kivlo.invalid>" CACHE STRING "Maintainer field of the .deb")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KIVLO_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DX information server for the F6FBB BBS")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kivlo answers DX requests sent to the F6FBB packet-radio bulletin board:\n"
    "the BBS starts it for every private message addressed to KIVLO, and it\n"
    "appends a reply with the information held for each call sign asked for\n"
    "to the BBS's import file.\n"
    "\n"
    "The package also holds dx, which looks call signs up from the command\n"
    "line, and dxdb, which builds the DX database from a text source, checks\n"
    "it and dumps it. Configuration and database keep the form used on DOS.")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KIVLO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS fbb)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# dx and kivlo are static on purpose (see CMakeLists.txt); the package says so to lintian.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/kivlo.lintian-overrides CONTENT
  "kivlo: statically-linked-binary [usr/bin/dx]\nkivlo: statically-linked-binary [usr/sbin/kivlo]\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/kivlo.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME kivlo)
