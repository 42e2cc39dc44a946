# What `cmake --install` puts where the desktop finds it, and the Debian package (cpack -G DEB,
# see scripts/package).
install(TARGETS volume-mixer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(MIXER_APP_ID org.vexo.VolumeMixer)
install(FILES ${CMAKE_SOURCE_DIR}/data/${MIXER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${MIXER_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/volume-mixer.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The raster sizes panels and menus ask for, drawn from the SVG at build time (16 pixels by the
# program's build, which compiles it in).
if(RSVG_CONVERT)
  set(icons)
  install(FILES ${MIXER_ICON16_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps)
  foreach(size 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/volume-mixer.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/data/volume-mixer.svg
                       DEPENDS ${CMAKE_SOURCE_DIR}/data/volume-mixer.svg VERBATIM)
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(raster_icons ALL DEPENDS ${icons})
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# What Debian asks of every package: the copyright file, and a manual page (compressed, without
# a time stamp, so that two builds give the same package).
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/volume-mixer)
set(MIXER_MAN_PAGE ${CMAKE_BINARY_DIR}/man/volume-mixer.1.gz)
add_custom_command(OUTPUT ${MIXER_MAN_PAGE}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                   COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/data/volume-mixer.1 ${MIXER_MAN_PAGE}
                   DEPENDS ${CMAKE_SOURCE_DIR}/data/volume-mixer.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${MIXER_MAN_PAGE})
install(FILES ${MIXER_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME volume-mixer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Volume of the output and of each program playing sound")
set(CPACK_PACKAGE_DESCRIPTION
    "One window with the default output's volume and a row per program playing sound, on PulseAudio and PipeWire.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Volume Mixer developers")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the program links come from dpkg-shlibdeps; the icon glyphs are drawn from an icon
# font, which must be there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# librsvg, the accessibility bridge and the sound theme's library are opened at run time, where
# dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-material-design-icons-iconfont, librsvg2-2, libatk-bridge2.0-0, libcanberra0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter | fonts-noto-core, sound-theme-freedesktop, at-spi2-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
