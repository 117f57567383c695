# cmake --install build --prefix /usr/local puts the commands, the menu
# entry, the icon, the AppStream metadata, the manual pages and the
# package's changelog and copyright where a Linux desktop and dpkg look for
# them; CPack (scripts/package.sh) makes a .deb of the same files. Version
# and dates come from project() and CHANGELOG.md alone.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(VAROLUX_PACKAGE varolux)
set(VAROLUX_MAINTAINER "Varolux Instruments Inc. <support@varolux-instruments.com>")
set(VAROLUX_HOMEPAGE "https://www.varolux-instruments.com/")
# The component id software centres know the program by (reverse DNS of
# the vendor's domain, its hyphen made an underscore as AppStream asks).
set(VAROLUX_APPSTREAM_ID com.varolux_instruments.varolux)
# Where the vendor's site serves the README's pictures (docs/*.png).
set(VAROLUX_SCREENSHOT_URL "${VAROLUX_HOMEPAGE}software/varolux/${PROJECT_VERSION}")
set(VAROLUX_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${VAROLUX_PACKAGE})
set(generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated})

# The commands the package holds, each with a manual page
# packaging/NAME.1.in. The command-line tool joins them once it is built,
# together with its bash completion.
set(VAROLUX_COMMANDS varolux varolux-sim varolux-passwd)
if(TARGET varolux-cli)
    list(APPEND VAROLUX_COMMANDS varolux-cli)
    install(FILES packaging/varolux-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME varolux-cli)
endif()
# The gateway joins them with its service, whose configuration file is the
# package's one conffile.
if(TARGET varolux-gateway)
    list(APPEND VAROLUX_COMMANDS varolux-gateway)
    install(FILES packaging/varolux-gateway.service DESTINATION /lib/systemd/system)
    install(FILES packaging/gateway.conf DESTINATION /etc/varolux)
    install(FILES packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${VAROLUX_PACKAGE})
    file(WRITE ${generated}/conffiles "/etc/varolux/gateway.conf\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${generated}/conffiles)
endif()
install(TARGETS ${VAROLUX_COMMANDS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# scripts/package.sh builds these targets and nothing else.
string(REPLACE ";" " " commands "${VAROLUX_COMMANDS}")
file(WRITE ${generated}/commands "${commands}\n")
# A stripped install (CPack's, or cmake --install --strip) also drops the
# compiler's version notes, as Debian's own packages do; the build id stays,
# so that a crash report still finds its debugging symbols.
foreach(command IN LISTS VAROLUX_COMMANDS)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${command}\"
                RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR \"strip ${command}: \${failed}\")
            endif()
        endif()")
endforeach()

# Debian installs manual pages and changelogs compressed with gzip -9n (no
# name, no time stamp, so that the same sources give the same package).
find_program(VAROLUX_GZIP gzip)
if(NOT VAROLUX_GZIP)
    message(FATAL_ERROR "gzip not found; it compresses the manual pages and the changelog")
endif()
function(varolux_gzip file)
    execute_process(COMMAND ${VAROLUX_GZIP} -9n -c ${file}
        OUTPUT_FILE ${file}.gz RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${file}: ${failed}")
    endif()
endfunction()

varolux_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${VAROLUX_PACKAGE}
    "${VAROLUX_MAINTAINER}" ${generated}/changelog)
varolux_gzip(${generated}/changelog)

set(VAROLUX_PROVIDES_XML "")
foreach(command IN LISTS VAROLUX_COMMANDS)
    configure_file(packaging/${command}.1.in ${generated}/${command}.1 @ONLY)
    varolux_gzip(${generated}/${command}.1)
    install(FILES ${generated}/${command}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    string(APPEND VAROLUX_PROVIDES_XML "    <binary>${command}</binary>\n")
endforeach()

configure_file(packaging/varolux.metainfo.xml.in
    ${generated}/${VAROLUX_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${VAROLUX_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/varolux.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/varolux.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${generated}/changelog.gz packaging/copyright DESTINATION ${VAROLUX_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VAROLUX_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varolux Instruments Inc.")
set(CPACK_PACKAGE_CONTACT "${VAROLUX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configure and monitor a Varolux densitometer signal processor")
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE, which CPack
# would escape as XML.
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VAROLUX_HOMEPAGE}")
# dpkg-shlibdeps finds the libraries the commands link; Qt's SVG plugin,
# which draws the window's icon, is loaded at run time and so named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5svg5")
include(CPack)
