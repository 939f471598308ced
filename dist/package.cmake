# The system-wide installation and its Debian package. The installation folder holds the programs and
# the shipped database; the command-line tools and the console are on PATH through links in bin/; the
# desktop, the menus, man and systemd find their files in the usual places below share/ and lib/.

set(PEXA_PACKAGE_NAME "pexa-vazazaruzir")
set(PEXA_APP_ID "org.pexa.VazaZaruzir")
set(PEXA_DIST_DIR "${PROJECT_SOURCE_DIR}/dist")

# Links on PATH, relative so that they hold below any prefix: name on PATH -> program.
set(PEXA_PATH_LINKS
  "pexa-scan=pexa-scan" "pexa-update=pexa-update" "pexa-submit=pexa-submit"
  "pexa-threatnet=pexa-threatnet" "pexa-sigtool=pexa-sigtool" "pexa-fleet=pexa-fleet"
  "pexa-vazazaruzir=PexaVazaZaruzir")
set(PEXA_LINK_DIR "${CMAKE_BINARY_DIR}/path-links")
file(MAKE_DIRECTORY "${PEXA_LINK_DIR}")
foreach(pair IN LISTS PEXA_PATH_LINKS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 program)
  file(CREATE_LINK "../${PEXA_INSTALL_DIR}/${program}" "${PEXA_LINK_DIR}/${name}" SYMBOLIC)
  install(FILES "${PEXA_LINK_DIR}/${name}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()

# The desktop entries name the programs by their installed paths.
set(PEXA_INSTALLED_DIR "${CMAKE_INSTALL_PREFIX}/${PEXA_INSTALL_DIR}")
foreach(entry "${PEXA_APP_ID}" "${PEXA_APP_ID}.Scanner")
  configure_file("${PEXA_DIST_DIR}/desktop/${entry}.desktop.in" "${CMAKE_BINARY_DIR}/desktop/${entry}.desktop" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/desktop/${entry}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
endforeach()
configure_file("${PEXA_DIST_DIR}/desktop/${PEXA_APP_ID}.metainfo.xml" "${CMAKE_BINARY_DIR}/desktop/${PEXA_APP_ID}.metainfo.xml"
               @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/desktop/${PEXA_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The polkit action under which pkexec starts the removal helper for an ordinary user.
set(PEXA_HELPER_PATH "${PEXA_INSTALLED_DIR}/PexaScan.sys")
configure_file("${PEXA_DIST_DIR}/polkit/org.pexa.vazazaruzir.policy.in"
               "${CMAKE_BINARY_DIR}/polkit/org.pexa.vazazaruzir.policy" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/polkit/org.pexa.vazazaruzir.policy" DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions")

# The logo as the icon, scalable and in the sizes menus and docks ask for when rsvg-convert is there to
# draw them.
set(PEXA_LOGO "${PROJECT_SOURCE_DIR}/common/qt/resources/app-icon.svg")
install(FILES "${PEXA_LOGO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${PEXA_APP_ID}.svg")
find_program(PEXA_RSVG_CONVERT rsvg-convert)
if(PEXA_RSVG_CONVERT)
  set(PEXA_ICON_PNGS)
  foreach(size 16 24 32 48 64 128 256)
    set(png "${CMAKE_BINARY_DIR}/icons/${size}x${size}/${PEXA_APP_ID}.png")
    add_custom_command(
      OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}x${size}"
      COMMAND "${PEXA_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${PEXA_LOGO}"
      DEPENDS "${PEXA_LOGO}"
      VERBATIM)
    list(APPEND PEXA_ICON_PNGS "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  add_custom_target(pexa-icons ALL DEPENDS ${PEXA_ICON_PNGS})
else()
  message(STATUS "rsvg-convert not found: the installation gets the scalable icon only")
endif()

# Man pages of the console and the command-line tools, compressed as Debian wants them.
set(PEXA_MAN_PAGES)
foreach(tool pexa-vazazaruzir pexa-scan pexa-update pexa-submit pexa-threatnet pexa-sigtool pexa-fleet)
  set(page "${CMAKE_BINARY_DIR}/man/${tool}.1.gz")
  add_custom_command(
    OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" "${PEXA_DIST_DIR}/man/${tool}.1" "${page}"
    DEPENDS "${PEXA_DIST_DIR}/man/${tool}.1"
    VERBATIM)
  list(APPEND PEXA_MAN_PAGES "${page}")
  install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
add_custom_target(pexa-man-pages ALL DEPENDS ${PEXA_MAN_PAGES})

# The daily update as a systemd user timer: shipped, left to each user to enable.
configure_file("${PEXA_DIST_DIR}/systemd/pexa-update.service.in" "${CMAKE_BINARY_DIR}/systemd/pexa-update.service" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/systemd/pexa-update.service" "${PEXA_DIST_DIR}/systemd/pexa-update.timer"
        DESTINATION "lib/systemd/user")

# The package's own documents: the copyright and the changelog.
set(PEXA_CHANGELOG "${CMAKE_BINARY_DIR}/doc/changelog.gz")
add_custom_command(
  OUTPUT "${PEXA_CHANGELOG}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/doc"
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" "${PEXA_DIST_DIR}/doc/changelog" "${PEXA_CHANGELOG}"
  DEPENDS "${PEXA_DIST_DIR}/doc/changelog"
  VERBATIM)
add_custom_target(pexa-changelog ALL DEPENDS "${PEXA_CHANGELOG}")
install(FILES "${PEXA_DIST_DIR}/doc/copyright" "${PEXA_CHANGELOG}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${PEXA_PACKAGE_NAME}")

# The Debian package, made by `cpack` in the build folder after the build (scripts/package.sh builds
# first): packing installs what is built and builds nothing itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${PEXA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The desktop entries and the timer's service name the programs by the prefix they are configured
# with: the package installs there (the release preset's /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_CONTACT "Pexa Software <support@pexa.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "anti-spyware scanner for Windows installations seen from Linux")
# The package's long description, below the summary line.
set(CPACK_PACKAGE_DESCRIPTION
  "Pexa VazaZaruzir checks a Windows installation that Linux can see (a mounted
Windows drive, a Wine prefix, a disk image) for known spyware: executables are
looked up by their digest in signature lists, and known spyware locations are
checked. It has a console, a scanner window, a sample submitter and
command-line tools for scans, updates, sample submission and Threat Net runs.")
set(CPACK_DEBIAN_FILE_NAME "${PEXA_PACKAGE_NAME}_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.pexa.example/")
# The libraries the programs link come from dpkg-shlibdeps; what they start or load by name is listed:
# 7-Zip packs the samples, Qt's platform plug-ins open the windows, the web engine's own process draws
# the console's pages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip, qt6-qpa-plugins, libqt6webenginecore6-bin")
# An ordinary user's removal asks the administrator through pkexec; root removes without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, polkitd")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
include(CPack)
