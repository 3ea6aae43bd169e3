# What `cmake --install` lays out under its prefix, and the Debian package
# that CPack builds from the same rules:
#   bin/yarrowby-artist
#   share/applications/app.yarrowby.Artist.desktop
#   share/icons/hicolor/scalable/apps/app.yarrowby.Artist.svg
#   share/icons/hicolor/<n>x<n>/apps/app.yarrowby.Artist.png
#   share/metainfo/app.yarrowby.Artist.metainfo.xml
#   share/man/man1/yarrowby-artist.1.gz
#   share/doc/yarrowby-artist/{copyright,changelog.gz,OFL-*.txt}
# Linux and the BSDs only: macOS and Windows bundle the app their own way.

if(NOT CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
  return()
endif()

include(GNUInstallDirs)

# One id names the desktop entry, the icon and the metainfo, so that the
# desktop and software centres tie them together.
set(YB_APP_ID app.yarrowby.Artist)
set(YB_COMMAND yarrowby-artist)
# The day this version was released; it goes with PROJECT_VERSION.
set(YB_RELEASE_DATE 2026-12-20)
set(YB_HOMEPAGE_URL "https://yarrowby.app" CACHE STRING "The project's web page, for the package and the metainfo")
set(YB_SCREENSHOT_URL "https://yarrowby.app/artist/screenshots" CACHE STRING
    "Where the screens that the test run draws (build/release/screens) are published, for the metainfo")
set(YB_PACKAGE_MAINTAINER "Yarrowby <artist@yarrowby.app>" CACHE STRING "The Debian package's maintainer")

set(yb_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(yb_data ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The icon theme's usual fixed sizes, drawn from the one SVG at build time.
set(yb_icon_sizes 16 22 24 32 48 64 128 256 512)
add_executable(yb_render_icon ${PROJECT_SOURCE_DIR}/tools/icon/RenderIcon.cpp)
target_link_libraries(yb_render_icon PRIVATE yarrowby_core)
set(yb_icon_pngs)
foreach(size IN LISTS yb_icon_sizes)
  list(APPEND yb_icon_pngs ${yb_data}/icons/${size}.png)
endforeach()
add_custom_command(OUTPUT ${yb_icon_pngs}
  COMMAND yb_render_icon ${yb_packaging}/yarrowby-artist.svg ${yb_data}/icons ${yb_icon_sizes}
  DEPENDS yb_render_icon ${yb_packaging}/yarrowby-artist.svg
  COMMENT "Drawing the icon's PNG sizes"
  VERBATIM)

configure_file(${yb_packaging}/${YB_APP_ID}.metainfo.xml.in ${yb_data}/${YB_APP_ID}.metainfo.xml @ONLY)
configure_file(${yb_packaging}/yarrowby-artist.1.in ${yb_data}/yarrowby-artist.1 @ONLY)
configure_file(${yb_packaging}/copyright.in ${yb_data}/copyright @ONLY)
execute_process(COMMAND date -u -R -d ${YB_RELEASE_DATE} OUTPUT_VARIABLE yb_changelog_date
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Written only when its text changes, so a configure alone rebuilds nothing.
file(CONFIGURE OUTPUT ${yb_data}/changelog CONTENT
  "${YB_COMMAND} (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${YB_PACKAGE_MAINTAINER}  ${yb_changelog_date}\n")

# Debian keeps manual pages and changelogs compressed, without a time stamp
# in the header (gzip -n), so that two builds give the same bytes.
foreach(plain IN ITEMS yarrowby-artist.1 changelog)
  add_custom_command(OUTPUT ${yb_data}/${plain}.gz
    COMMAND gzip -9nf -k ${yb_data}/${plain}
    DEPENDS ${yb_data}/${plain}
    VERBATIM)
endforeach()

add_custom_target(yarrowby_artist_data ALL
  DEPENDS ${yb_icon_pngs} ${yb_data}/yarrowby-artist.1.gz ${yb_data}/changelog.gz)

# Folders made by the install step get the usual 755, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The build keeps JUCE's name for the program ("Yarrowby Artist", which the
# run script starts); installed, it is a lower-case command. A renamed copy is
# not a target, so it is stripped here, as install(TARGETS) would do, when the
# install asks for it (cpack, cmake --install --strip).
install(PROGRAMS $<TARGET_FILE:yarrowby_artist> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${YB_COMMAND})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${YB_COMMAND}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${yb_packaging}/${YB_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${yb_packaging}/yarrowby-artist.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${YB_APP_ID}.svg)
foreach(size IN LISTS yb_icon_sizes)
  install(FILES ${yb_data}/icons/${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${YB_APP_ID}.png)
endforeach()
install(FILES ${yb_data}/${YB_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${yb_data}/yarrowby-artist.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${yb_data}/copyright ${yb_data}/changelog.gz
              ${PROJECT_SOURCE_DIR}/third_party/fonts/OFL-IBMPlex.txt
              ${PROJECT_SOURCE_DIR}/third_party/fonts/OFL-Parisienne.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${YB_COMMAND})

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${YB_COMMAND})
set(CPACK_PACKAGE_VENDOR Yarrowby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${YB_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recording booth for a producer's remote session")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Yarrowby Artist joins a producer's remote session with a short code: the\n"
  "producer's beat plays in the headphones, in time, and every take is sent\n"
  "to the producer while it is recorded and kept on disk, filed by song.\n"
  "It plays through JACK (jackd or PipeWire's JACK server) or ALSA.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${YB_HOMEPAGE_URL}")
# dpkg-shlibdeps finds the libraries the program links; JUCE opens the X11
# libraries itself at run time, so they are named by hand, and libjack, which
# it opens only to look for a JACK server, is recommended (PipeWire's JACK
# library serves as well).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0 | pipewire-jack")
include(CPack)
