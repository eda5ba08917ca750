# Run by CPack after it wrote the Debian package (CPACK_POST_BUILD_SCRIPTS).
# Its generator counts every symbolic link with the size of what it points
# to, so the links in bin and beside the program counted the programs and
# catalogues twice; and it adds postinst and postrm scripts that call
# ldconfig whenever a shared object lies one folder below usr/lib, as the
# private folder's do, which ldconfig never reads. The package is unpacked
# and put together again with dpkg-deb, with the installed size counted as
# dpkg-gencontrol counts it and without those two scripts.
find_program(ORX_DPKG_DEB dpkg-deb REQUIRED)

# CPack's ldconfig script, exactly: a script of our own stays.
set(orx_ldconfig_script "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/orx-repack)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${ORX_DPKG_DEB} --raw-extract ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)

  foreach(script postinst postrm)
    if(EXISTS ${root}/DEBIAN/${script})
      file(READ ${root}/DEBIAN/${script} text)
      if(text MATCHES "${orx_ldconfig_script}")
        file(REMOVE ${root}/DEBIAN/${script})
      endif()
    endif()
  endforeach()

  # A regular file by its size and a link by the length of its target, each
  # rounded up to KiB; a folder counts 1 KiB.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  set(kib 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    set(path ${root}/${entry})
    if(IS_SYMLINK ${path})
      file(READ_SYMLINK ${path} target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY ${path})
      set(bytes 1024)
    else()
      file(SIZE ${path} bytes)
    endif()
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endforeach()
  file(READ ${root}/DEBIAN/control control)
  if(NOT control MATCHES "\nInstalled-Size: [0-9]+\n")
    message(FATAL_ERROR "${deb}: its control file states no Installed-Size")
  endif()
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE ${root}/DEBIAN/control "${control}")

  execute_process(COMMAND ${ORX_DPKG_DEB} --root-owner-group --build ${root} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
  message(STATUS "Repacked ${deb}: Installed-Size ${kib} KiB")
endforeach()
