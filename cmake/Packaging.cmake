# Installing Vexlo and its .deb package.
#
#   <prefix>/lib/vexlo/Vexlo                   the program; its loader folders lie beside it,
#   <prefix>/lib/vexlo/flashloaders_plastic/   where it looks for them
#   <prefix>/lib/vexlo/flashloaders_ceramic/
#   <prefix>/bin/vexlo                         a link to the program
#   <prefix>/share/applications/vexlo.desktop  the desktop entry and its icon
#   <prefix>/share/icons/hicolor/128x128/apps/vexlo.png
#   /usr/lib/udev/rules.d/70-vexlo-probe.rules the logged-in user may use the probe

if(NOT VEXLO_BUILD_HOST)
  return()
endif()

set(VEXLO_APP_DIR lib/vexlo)
set(VEXLO_UDEV_RULES_DIR "/usr/lib/udev/rules.d" CACHE PATH "Where the probe's udev rule is installed")
set(VEXLO_PACKAGE_CONTACT "Vexlo developers <vexlo@quorvel.invalid>" CACHE STRING "Maintainer of the .deb package")

install(TARGETS Vexlo RUNTIME DESTINATION ${VEXLO_APP_DIR})
if(VEXLO_BUILD_LOADERS)
  # Descriptions and scripts readable, loader images are data for the target, not programs here.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/flashloaders_plastic ${CMAKE_BINARY_DIR}/flashloaders_ceramic
          DESTINATION ${VEXLO_APP_DIR}
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          PATTERN "*.stamp" EXCLUDE)
else()
  message(WARNING "VEXLO_BUILD_LOADERS is off: the installed program will have no loaders")
endif()

# The link is made in the build tree and installed as a link.
set(vexlo_link ${CMAKE_BINARY_DIR}/packaging/vexlo)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../${VEXLO_APP_DIR}/Vexlo ${vexlo_link} SYMBOLIC)
install(FILES ${vexlo_link} DESTINATION bin)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/vexlo.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vexlo.png DESTINATION share/icons/hicolor/128x128/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/70-vexlo-probe.rules DESTINATION ${VEXLO_UDEV_RULES_DIR})

# A direct install takes the rule at once; the package does the same in its postinst.
install(CODE [[
  find_program(udevadm udevadm)
  if(udevadm AND "$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND ${udevadm} control --reload-rules)
    execute_process(COMMAND ${udevadm} trigger --subsystem-match=hidraw --action=change)
  endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${VEXLO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash programmer for Arm Cortex-M microcontrollers through a Vexlo USB probe")
set(CPACK_PACKAGE_DESCRIPTION "Vexlo erases, programs, verifies and reads the on-chip flash of Arm Cortex-M
microcontrollers through a Vexlo USB HID debug probe, reads and writes target memory and core
registers, and shows the text a target sends through its SWO pin. It has a window and a
command line for production use without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The udev rule has an absolute destination.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The scene's QML modules are loaded at run time, so the library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml-module-qtquick2, qml-module-qtquick-controls, qml-module-qtquick-controls2, qml-module-qtquick-dialogs, qml-module-qtquick-layouts, qml-module-qtquick-window2, qml-module-qt-labs-settings")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
