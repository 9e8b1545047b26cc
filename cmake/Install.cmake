# Install rules, used by `cmake --install` and by the Debian package (debian/rules).
#
# `cmake --install` puts dxdb in bin, dx as kivlo-dx in bin (Debian's package dx, a
# visualisation tool, ships /usr/bin/dx and dx.1; the build tree and the BBS's pg directory keep
# the name dx), kivlo in sbin (the BBS starts it; users run kivlo-dx) with a symbolic link to it
# in the server directory of Debian's fbb (KIVLO_FBB_SERVER_DIR), the manual pages gzipped in
# share/man/manN, and the sample database source in share/doc/kivlo/examples. The commented
# kivlo.cfg goes to c:\fbb\kivlo.cfg, that is KIVLO_DRIVE_C_DEFAULT/fbb/kivlo.cfg
# (/etc/ax25/fbb/kivlo.cfg), unless a kivlo.cfg is there already, and the directory for the
# database, KIVLO_DATABASE_PARENT (/var/lib/kivlo), is made.

include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KIVLO_FBB_SERVER_DIR_DEFAULT lib/${CMAKE_LIBRARY_ARCHITECTURE}/fbb/server)
else()
  set(KIVLO_FBB_SERVER_DIR_DEFAULT lib/fbb/server)
endif()
set(KIVLO_FBB_SERVER_DIR ${KIVLO_FBB_SERVER_DIR_DEFAULT} CACHE STRING
    "The server directory (sdir) of the F6FBB BBS, relative to the install prefix, for the link to kivlo")
set(KIVLO_DATABASE_PARENT /var/lib/kivlo CACHE PATH "The directory made for the database")
set(KIVLO_CONFIG_DIR ${KIVLO_DRIVE_C_DEFAULT}/fbb)
set(KIVLO_INSTALLED_DX kivlo-dx)

install(TARGETS dxdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:dx> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${KIVLO_INSTALLED_DX})
# A renamed program is installed as a file, which `--strip` (and cpack) leave as it is.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\"
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${KIVLO_INSTALLED_DX}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
")
install(TARGETS kivlo RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# The link that makes kivlo a server of the BBS: relative, so that it stays right below any
# prefix (DESTDIR included). The BBS starts it in its sdir, and `dpkg -r` removes it.
file(RELATIVE_PATH KIVLO_SERVER_LINK_TARGET /prefix/${KIVLO_FBB_SERVER_DIR} /prefix/${CMAKE_INSTALL_SBINDIR}/kivlo)
set(KIVLO_SERVER_LINK ${CMAKE_BINARY_DIR}/packaging/server-link/kivlo)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/server-link)
file(CREATE_LINK ${KIVLO_SERVER_LINK_TARGET} ${KIVLO_SERVER_LINK} SYMBOLIC)
install(FILES ${KIVLO_SERVER_LINK} DESTINATION ${KIVLO_FBB_SERVER_DIR})

# kivlo.cfg where the programs look first, and the database's directory; a kivlo.cfg that is
# there already (the sysop's) is never replaced. file(INSTALL) puts an absolute destination
# below DESTDIR by itself.
install(CODE "
  set(config \"\$ENV{DESTDIR}${KIVLO_CONFIG_DIR}/kivlo.cfg\")
  if(EXISTS \"\${config}\")
    message(STATUS \"Kept: \${config}\")
  else()
    file(INSTALL DESTINATION \"${KIVLO_CONFIG_DIR}\" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES \"${CMAKE_SOURCE_DIR}/data/sample/kivlo.cfg\")
  endif()
  file(INSTALL DESTINATION \"${KIVLO_DATABASE_PARENT}/..\" TYPE DIRECTORY
       FILES \"${CMAKE_BINARY_DIR}/packaging/kivlo\")
")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/kivlo)

# Manual pages go in compressed with gzip -9n: no name or time stamp, so the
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

set(KIVLO_MAN_PAGES dxdb.1 kivlo.8 kivlo.cfg.5 kivlo-db.5)
foreach(page IN LISTS KIVLO_MAN_PAGES)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${page})
  kivlo_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${KIVLO_PACKAGING_DIR}/${page}.gz)
  install(FILES ${KIVLO_PACKAGING_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# dx(1) is installed as kivlo-dx(1), the name of the installed program: its title line and name
# are made to say so.
file(READ ${CMAKE_SOURCE_DIR}/man/dx.1 KIVLO_DX_PAGE)
string(REGEX REPLACE "^\\.TH DX " ".TH KIVLO\\\\-DX " KIVLO_DX_PAGE "${KIVLO_DX_PAGE}")
string(REGEX REPLACE "\n\\.SH NAME\ndx " "\n.SH NAME\nkivlo\\\\-dx, dx " KIVLO_DX_PAGE "${KIVLO_DX_PAGE}")
file(WRITE ${KIVLO_PACKAGING_DIR}/${KIVLO_INSTALLED_DX}.1 "${KIVLO_DX_PAGE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/dx.1)
kivlo_gzip(${KIVLO_PACKAGING_DIR}/${KIVLO_INSTALLED_DX}.1 ${KIVLO_PACKAGING_DIR}/${KIVLO_INSTALLED_DX}.1.gz)
install(FILES ${KIVLO_PACKAGING_DIR}/${KIVLO_INSTALLED_DX}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(kivlo_packaging_files ALL DEPENDS ${KIVLO_GZIPPED})

set(KIVLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kivlo)
install(FILES data/sample/dx.txt DESTINATION ${KIVLO_DOC_DIR}/examples)
