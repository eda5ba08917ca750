# Installation: the program keeps its run-time layout in one private folder,
# <prefix>/lib/orravix (the format modules in io/, the effects module, the
# translations, the viewer files and library beside the program), which it
# finds from its own location; <prefix>/bin holds links to the two
# programs. Desktop file, MIME type, icon and licences go to the usual
# places of <prefix>/share. CPack builds a Debian package of the same.
include(GNUInstallDirs)
set(ORX_INSTALL_PKGDIR ${CMAKE_INSTALL_LIBDIR}/orravix)

install(TARGETS orravixqt RUNTIME DESTINATION ${ORX_INSTALL_PKGDIR})
install(TARGETS orx_platform_formats orx_platform_raw LIBRARY DESTINATION ${ORX_INSTALL_PKGDIR}/io)
install(TARGETS orxeffects LIBRARY DESTINATION ${ORX_INSTALL_PKGDIR})
install(TARGETS torvane LIBRARY DESTINATION ${ORX_INSTALL_PKGDIR})
if(TARGET orx-stitch)
  install(TARGETS orx-stitch RUNTIME DESTINATION ${ORX_INSTALL_PKGDIR})
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION ${ORX_INSTALL_PKGDIR} FILES_MATCHING PATTERN "*.qm"
  PATTERN "OrravixViewer" EXCLUDE PATTERN "io" EXCLUDE)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/OrravixViewer DESTINATION ${ORX_INSTALL_PKGDIR})

# Relative links, so that the prefix can move (and DESTDIR works).
foreach(program orravixqt orx-stitch)
  if(TARGET ${program})
    install(CODE "
      set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${bindir}\")
      file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
           \"\${CMAKE_INSTALL_PREFIX}/${ORX_INSTALL_PKGDIR}/${program}\")
      file(CREATE_LINK \"\${target}\" \"\${bindir}/${program}\" SYMBOLIC)
      message(STATUS \"Installing link: \${bindir}/${program} -> \${target}\")")
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME orravixqt.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/licenses/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orravix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Panorama stitcher for single-row, multi-row and flat document projects")
set(CPACK_PACKAGE_CONTACT "Orravix developers <dev@orravix.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
