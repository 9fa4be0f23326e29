# The Debian package (`make package`): the executables, the desktop entry and
# icon, the relay's systemd user unit, and the documentation. The installed program keeps its settings in
# the user's config folder; a portable one would write beside /usr/bin.
include(GNUInstallDirs)

install(TARGETS quellbo-installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quellbo-browser)
  install(TARGETS quellbo-browser RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET quellbo_bot)
  # The program looks for it there, relative to its own folder.
  install(TARGETS quellbo_bot LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quellbo)
endif()

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated})

# The 256x256 icon is drawn from the scalable one, so the two never differ.
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
add_custom_command(OUTPUT ${generated}/quellbo.png
  COMMAND ${IMAGEMAGICK_CONVERT} -background none ${packaging}/quellbo.svg -resize 256x256 -depth 8
          -strip -define png:exclude-chunks=date,time ${generated}/quellbo.png
  DEPENDS ${packaging}/quellbo.svg VERBATIM)
# Debian wants the changelog and the manual page compressed, without a time
# stamp in the gzip header.
set(compressed "")
foreach(name changelog quellbo.1)
  configure_file(${packaging}/${name}.in ${generated}/${name} @ONLY)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND gzip -9nf -k ${generated}/${name}
    DEPENDS ${generated}/${name} VERBATIM)
  list(APPEND compressed ${generated}/${name}.gz)
endforeach()
add_custom_target(quellbo_package_files ALL DEPENDS ${generated}/quellbo.png ${compressed})

install(FILES ${generated}/quellbo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/quellbo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# `systemctl --user enable --now quellbo-relay` runs the relay without a window.
install(FILES ${packaging}/quellbo-relay.service DESTINATION lib/systemd/user)
install(FILES ${packaging}/quellbo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${generated}/quellbo.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
set(doc ${CMAKE_INSTALL_DATADIR}/doc/quellbo)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging}/copyright ${generated}/changelog.gz DESTINATION ${doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellbo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quellbo developers <dev@quellbo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE http://www.quellbo.example)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "deal link converter and group relay for deal posters")
set(CPACK_PACKAGE_DESCRIPTION
    "Quellbo converts the Taobao share tokens and JD links of a deal text into\n"
    "ones that earn commission for your own affiliate account, in its window or\n"
    "with `quellbo convert` in a pipe, and relays deals from a QQ group into\n"
    "WeChat windows.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# These are loaded when first used, so the linked libraries do not name them
# (Qt's image plugins decode a deal's WebP pictures).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsqlite3-0, libxtst6, qt6-image-formats-plugins")
# Without a Chinese font every character of the window is a box.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wqy-microhei)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
