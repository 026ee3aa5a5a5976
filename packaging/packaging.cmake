# Installing durgapp and packing it as a Debian package.
#
#   cmake --install BUILD [--prefix DIR]   bin/durgapp, share/man/man1/durgapp.1.gz,
#                                          share/doc/durgapp/{copyright,changelog.gz},
#                                          share/doc/durgapp/examples/durgapp.xinetd,
#                                          lib/systemd/system/durgapp{.socket,@.service},
#                                          lib/sysusers.d/durgapp.conf, lib/tmpfiles.d/durgapp.conf
#                                          and, once `npm ci` has run in web/,
#                                          share/durgapp/web/ (the web page) and
#                                          lib/systemd/system/durgapp-web.service
#   cpack -G DEB --config BUILD/CPackConfig.cmake
#
# The man page and the changelog are installed compressed (gzip -9n), as
# Debian's policy asks and man reads them.
include(GNUInstallDirs)

set(DURGAPP_PACKAGE_MAINTAINER "durgmoor <sysop@durgmoor.example>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")

set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
foreach(_doc docs/durgapp.1 packaging/changelog)
  get_filename_component(_name ${_doc} NAME)
  add_custom_command(
    OUTPUT ${_pkg_out}/${_name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${_doc} -DOUT=${_pkg_out}/${_name}.gz
            -P ${CMAKE_SOURCE_DIR}/packaging/gzip.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${_doc} ${CMAKE_SOURCE_DIR}/packaging/gzip.cmake
    COMMENT "Compressing ${_doc}"
    VERBATIM)
  list(APPEND _pkg_compressed ${_pkg_out}/${_name}.gz)
endforeach()
add_custom_target(durgapp-docs ALL DEPENDS ${_pkg_compressed})

install(TARGETS durgapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_pkg_out}/durgapp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${_pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Serving it to telnet callers: the socket unit and its service (installed,
# not enabled), an xinetd example, and the user and spool they use (made by
# the package's postinst through systemd-sysusers and systemd-tmpfiles).
install(FILES packaging/durgapp.socket packaging/durgapp@.service DESTINATION lib/systemd/system)
install(FILES packaging/durgapp.xinetd DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/durgapp.sysusers DESTINATION lib/sysusers.d RENAME durgapp.conf)
install(FILES packaging/durgapp.tmpfiles DESTINATION lib/tmpfiles.d RENAME durgapp.conf)

# The web page and its unit, when `npm ci` in web/ has put xterm.js there:
# the links of web/vendor/ are installed as the files they point to, and the
# font as a link to Debian's fonts-pc (relative where the prefix is /usr, as
# in the package; fonts-pc's own path elsewhere).
set(DURGAPP_WEB_DIR ${CMAKE_INSTALL_DATADIR}/durgapp/web)
set(_web ${CMAKE_SOURCE_DIR}/web)
set(_web_vendor xterm.js xterm.css addon-webgl.js)
set(DURGAPP_WEB ON)
foreach(_f ${_web_vendor})
  if(NOT EXISTS ${_web}/vendor/${_f})
    set(DURGAPP_WEB OFF)
  endif()
endforeach()
if(DURGAPP_WEB)
  install(FILES ${_web}/index.html ${_web}/durgapp.js ${_web}/durgapp.css DESTINATION ${DURGAPP_WEB_DIR})
  foreach(_f ${_web_vendor})
    file(REAL_PATH ${_web}/vendor/${_f} _real)
    install(FILES ${_real} DESTINATION ${DURGAPP_WEB_DIR}/vendor RENAME ${_f})
  endforeach()
  install(CODE "
    set(_fonts \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${DURGAPP_WEB_DIR}/fonts\")
    set(_font /usr/share/fonts/pc/Px_IBM_VGA8.ttf)
    if(CMAKE_INSTALL_PREFIX MATCHES \"/usr$\")
      set(_font ../../../fonts/pc/Px_IBM_VGA8.ttf)
    endif()
    message(STATUS \"Installing: \${_fonts}/Px_IBM_VGA8.ttf -> \${_font}\")
    file(MAKE_DIRECTORY \"\${_fonts}\")
    file(CREATE_LINK \"\${_font}\" \"\${_fonts}/Px_IBM_VGA8.ttf\" SYMBOLIC)
  ")
  install(FILES packaging/durgapp-web.service DESTINATION lib/systemd/system)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "websockify, fonts-pc")
else()
  message(STATUS "durgapp: the web page is left out of the install: run `npm ci` in web/ first")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME durgapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR durgmoor)
set(CPACK_PACKAGE_CONTACT "${DURGAPP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "membership application questionnaire for the durgmoor group")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A full-screen, 80x25 colour text-mode questionnaire with which an applicant\n"
  "applies for membership of durgmoor, a group of artists and programmers of the\n"
  "bulletin-board scene. It shows an intro logo that fades in, asks for the\n"
  "applicant's details and one of six roles, asks that role's questions and\n"
  "writes one plain-text application file to upload to the group's board.\n"
  "\n"
  "This build sends applicants to ${DURGAPP_BOARD_NAME} at ${DURGAPP_BOARD_NUMBER}.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DURGAPP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: computed by dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The postinst makes the user and the spool; it enables nothing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
