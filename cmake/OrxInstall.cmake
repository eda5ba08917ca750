# Installation: the program keeps its run-time layout in one private folder,
# <prefix>/lib/orravix (the format modules in io/, the effects module, the
# translations, the viewer files and library beside the program), which it
# finds from its own location; <prefix>/bin holds links to the two
# programs. What is the same on every architecture (translations, the viewer's
# scripts and notice) lives in <prefix>/share/orravix, linked from the private
# folder, so the program still finds it beside itself. Desktop file, MIME
# type, icons, manual pages and licences go to the usual places of
# <prefix>/share. CPack builds a Debian package of the same.
include(GNUInstallDirs)
# Installing and packaging never build: the package test runs beside other
# tests, whose programs a build would relink under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(ORX_INSTALL_PKGDIR ${CMAKE_INSTALL_LIBDIR}/orravix)
set(ORX_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATADIR}/orravix)
set(ORX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/orravix)

install(TARGETS orravixqt RUNTIME DESTINATION ${ORX_INSTALL_PKGDIR})
install(TARGETS orx_platform_formats orx_platform_raw LIBRARY DESTINATION ${ORX_INSTALL_PKGDIR}/io)
install(TARGETS orxeffects LIBRARY DESTINATION ${ORX_INSTALL_PKGDIR})
install(TARGETS torvane LIBRARY DESTINATION ${ORX_INSTALL_PKGDIR})
if(TARGET orx-stitch)
  install(TARGETS orx-stitch RUNTIME DESTINATION ${ORX_INSTALL_PKGDIR})
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION ${ORX_INSTALL_SHAREDIR} FILES_MATCHING PATTERN "*.qm"
  PATTERN "OrravixViewer" EXCLUDE PATTERN "io" EXCLUDE)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/OrravixViewer DESTINATION ${ORX_INSTALL_SHAREDIR})

# Relative links, so that the prefix can move (and DESTDIR works): the two
# programs in bin, and the shared files beside the program.
function(orx_install_link from to)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${from}\")
    get_filename_component(folder \"\${CMAKE_INSTALL_PREFIX}/${from}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${folder}\")
    file(RELATIVE_PATH target \"\${folder}\" \"\${CMAKE_INSTALL_PREFIX}/${to}\")
    file(REMOVE_RECURSE \"\${link}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
    message(STATUS \"Installing link: \${link} -> \${target}\")")
endfunction()
foreach(program orravixqt orx-stitch)
  if(TARGET ${program})
    orx_install_link(${CMAKE_INSTALL_BINDIR}/${program} ${ORX_INSTALL_PKGDIR}/${program})
  endif()
endforeach()
orx_install_link(${ORX_INSTALL_PKGDIR}/OrravixViewer ${ORX_INSTALL_SHAREDIR}/OrravixViewer)
file(GLOB orx_ts_sources ${PROJECT_SOURCE_DIR}/resources/translations/*.ts)
foreach(source ${orx_ts_sources})
  get_filename_component(catalogue ${source} NAME_WE)
  orx_install_link(${ORX_INSTALL_PKGDIR}/${catalogue}.qm ${ORX_INSTALL_SHAREDIR}/${catalogue}.qm)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME orravixqt.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME example.orravix.orravixqt.metainfo.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
foreach(size 16 22 24 32 48 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orravixqt.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/orravixqt.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/licenses/ DESTINATION ${ORX_INSTALL_DOCDIR}/licenses)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${ORX_INSTALL_DOCDIR})

# Manual pages and the change log, compressed as the packaging rules want
# (gzip -n: no name or time stamp, so the package is reproducible).
find_program(ORX_GZIP gzip REQUIRED)
set(orx_compressed)
foreach(source man/orravixqt.1 man/orx-stitch.1 debian/changelog)
  get_filename_component(leaf ${source} NAME)
  set(out ${CMAKE_BINARY_DIR}/packaging/${leaf}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${ORX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/resources/${source} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/${source} VERBATIM)
  list(APPEND orx_compressed ${out})
endforeach()
add_custom_target(orx_packaging_files ALL DEPENDS ${orx_compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/orravixqt.1.gz ${CMAKE_BINARY_DIR}/packaging/orx-stitch.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${ORX_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orravix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "panorama stitcher for single-row, multi-row and document projects")
set(CPACK_PACKAGE_DESCRIPTION "Orravix stitches overlapping photographs into panoramas: single-row,
multi-row (up to the full sphere) and flat document projects. It detects
and matches features, adjusts camera orientation and lens, corrects
exposure and vignetting, projects the photographs and blends them along
optimised seams, also for results far larger than memory.
.
Finished panoramas are saved in many image formats, as layered files, as
planar or little-planet views, printed as posters, or exported as an
interactive web-viewer package. The command orx-stitch runs the same
stitch on a folder of photographs without a window.")
set(CPACK_PACKAGE_CONTACT "Orravix developers <dev@orravix.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own catalogues; xdg-open shows a saved file in its folder and opens
# files with the desktop's programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# CPack counts a link with the size of what it points to and writes ldconfig
# scripts for the private folder, which ldconfig never reads: the package is
# put together once more with dpkg-deb, with neither.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OrxDebRepack.cmake)
include(CPack)
