# What an installed Quillmere needs besides the two programs: the manual pages, the bash
# completion, the desktop entry, icons, metainfo and index file type, and each package's
# documentation; and the CPack setup that turns it into two Debian packages (scripts/package
# builds them): quillmere-convert, the converter alone, with nothing of Qt, X or GL, and
# quillmere, the window, which depends on it. Every file is installed in one of two components
# of those names, convert and window.

set(QUILLMERE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUILLMERE_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
# Debian's documentation directories take the packages' names, not the project's; the
# converter's (QUILLMERE_CONVERT_DOC_DIR) is set beside GNUInstallDirs, since the window names it.
set(QUILLMERE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmere)

# The changelog's newest entry has to name the version being built; catch a version bump that
# forgot it here rather than in a package that contradicts itself.
file(STRINGS ${QUILLMERE_PACKAGING_DIR}/changelog _quillmere_changelog_head LIMIT_COUNT 1)
if(NOT _quillmere_changelog_head MATCHES "^quillmere \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with '${_quillmere_changelog_head}': "
                        "add an entry for version ${PROJECT_VERSION} at its top")
endif()

# The same for the software centres' list of releases: the newest comes first.
set(QUILLMERE_METAINFO org.example.quillmere.metainfo.xml)
file(READ ${QUILLMERE_PACKAGING_DIR}/${QUILLMERE_METAINFO} _quillmere_metainfo)
string(REGEX MATCH "<release version=\"[^\"]*\"" _quillmere_newest_release "${_quillmere_metainfo}")
if(NOT _quillmere_newest_release STREQUAL "<release version=\"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "packaging/${QUILLMERE_METAINFO}: the first release is not "
                        "${PROJECT_VERSION}: add it at the top of <releases>")
endif()

# Manual pages and the changelog are installed compressed, as Debian wants them; -n leaves out
# the name and time stamp so that the same sources give the same package.
find_program(QUILLMERE_GZIP gzip REQUIRED)
set(_quillmere_gzipped)
function(quillmere_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${QUILLMERE_GZIP} -n -9 -c ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${output}"
        VERBATIM)
    set(_quillmere_gzipped ${_quillmere_gzipped} ${output} PARENT_SCOPE)
endfunction()

# Each manual page goes with its program.
set(_quillmere_man_pages quillmere-convert.1:convert)
if(TARGET quillmere)
    list(APPEND _quillmere_man_pages quillmere.1:window)
endif()
foreach(entry IN LISTS _quillmere_man_pages)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 page)
    list(GET entry 1 component)
    # The page footers carry the version, from the same place as --version.
    configure_file(${QUILLMERE_PACKAGING_DIR}/${page} ${QUILLMERE_PACKAGING_OUT}/${page} @ONLY)
    quillmere_gzip(${QUILLMERE_PACKAGING_OUT}/${page} ${QUILLMERE_PACKAGING_OUT}/${page}.gz)
    install(FILES ${QUILLMERE_PACKAGING_OUT}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT ${component})
endforeach()

# Every package carries the copyright and the changelog in its own documentation directory.
# The packages are built by their own authors, so their version has no Debian revision: for
# such a package Debian names the changelog changelog.gz.
quillmere_gzip(${QUILLMERE_PACKAGING_DIR}/changelog ${QUILLMERE_PACKAGING_OUT}/changelog.gz)
install(FILES ${QUILLMERE_PACKAGING_OUT}/changelog.gz ${QUILLMERE_PACKAGING_DIR}/copyright
    DESTINATION ${QUILLMERE_CONVERT_DOC_DIR} COMPONENT convert)
# The readme.txt that the not-DOS message sends the user to, and the README for everything else:
# with the converter, which every installation has. Nothing reads them: a minimal installation
# that leaves out /usr/share/doc loses no function.
install(FILES ${QUILLMERE_PACKAGING_DIR}/readme.txt ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${QUILLMERE_CONVERT_DOC_DIR} COMPONENT convert)
install(FILES ${QUILLMERE_PACKAGING_DIR}/quillmere-convert.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME quillmere-convert COMPONENT convert)

add_custom_target(quillmere_packaging_files ALL DEPENDS ${_quillmere_gzipped})

# The desktop entry, the icon and the index file type belong to the window program: without it
# they would point at nothing.
if(TARGET quillmere)
    install(FILES ${QUILLMERE_PACKAGING_OUT}/changelog.gz ${QUILLMERE_PACKAGING_DIR}/copyright
        DESTINATION ${QUILLMERE_DOC_DIR} COMPONENT window)
    install(FILES ${QUILLMERE_PACKAGING_DIR}/quillmere.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT window)
    # The archive's index files as a type of their own, which the desktop entry names
    # (shared-mime-info; the package's trigger updates the database).
    install(FILES ${QUILLMERE_PACKAGING_DIR}/quillmere-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages RENAME quillmere.xml
        COMPONENT window)
    # What software centres show of the program (validated by scripts/package).
    install(FILES ${QUILLMERE_PACKAGING_DIR}/${QUILLMERE_METAINFO}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT window)
    # Drawn once as a scalable picture, with a PNG at each usual size (scripts/make-icons).
    set(_quillmere_icons ${PROJECT_SOURCE_DIR}/ui/resources/icons)
    install(FILES ${_quillmere_icons}/quillmere.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT window)
    foreach(size 16 22 24 32 48 64 128 256)
        install(FILES ${_quillmere_icons}/quillmere-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME quillmere.png COMPONENT window)
    endforeach()
endif()

# The Debian packages: one for each component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_CONTACT "Quillmere developers <quillmere@example.org>")
# Each package's summary is the first line of its own description: none is put before them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL convert)
if(TARGET quillmere)
    list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmere developers <quillmere@example.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Both are built from one source, whose changelog both carry.
set(CPACK_DEBIAN_PACKAGE_SOURCE quillmere)

set(CPACK_DEBIAN_CONVERT_PACKAGE_NAME quillmere-convert)
set(CPACK_DEBIAN_CONVERT_PACKAGE_SECTION utils)
# Before 1.8 the converter came in the package quillmere: an upgrade moves it here.
set(CPACK_DEBIAN_CONVERT_PACKAGE_BREAKS "quillmere (<< ${PROJECT_VERSION})")
set(CPACK_DEBIAN_CONVERT_PACKAGE_REPLACES "quillmere (<< ${PROJECT_VERSION})")
string(JOIN "\n" CPACK_DEBIAN_CONVERT_DESCRIPTION
    "convert WinSite archive index files from the command line"
    "quillmere-convert converts an index file of the WinSite shareware archive (the"
    "complete INDEX of an archive area, the index of one directory or the"
    "Last100Uploads list, saved as a DOS text file) into a new index in one of two"
    "styles: Fixed Width, with the fields aligned in columns, or Comma Delimited,"
    "with five quoted fields per entry, optionally in UTF-8, for spreadsheets and"
    "data tools."
    "."
    "This package holds the command-line converter alone, for scripts and servers;"
    "the package quillmere adds the window program.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quillmere)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION utils)
# The window program draws its text in MS Sans Serif, loaded at run time from fonts-wine; the
# converter comes with it, as before the two were apart.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-wine, quillmere-convert (= ${PROJECT_VERSION})")
string(JOIN "\n" CPACK_DEBIAN_WINDOW_DESCRIPTION
    "convert WinSite archive index files"
    "Quillmere converts an index file of the WinSite shareware archive (the complete"
    "INDEX of an archive area, the index of one directory or the Last100Uploads"
    "list, saved as a DOS text file) into a new index in one of two styles: Fixed"
    "Width, with the fields aligned in columns, or Comma Delimited, with five"
    "quoted fields per entry."
    "."
    "This package holds the window program quillmere and brings the command-line"
    "converter quillmere-convert with it.")

# A source archive holds the tracked tree only, never build directories.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME quillmere-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")

include(CPack)

# The Windows installer (the msi target): the programs, the readme, the README and the licence
# under Program Files\Quillmere, the window in the Start menu, an entry under Apps. Without the
# window program it packs the converter alone, the same way, so that the packaging is tested
# where no Qt for Windows is at hand.
if(WIN32)
    set(_quillmere_msi_stage ${PROJECT_BINARY_DIR}/msi-stage)
    set(_quillmere_msi_programs quillmere-convert)
    if(TARGET quillmere)
        list(APPEND _quillmere_msi_programs quillmere)
        set(_quillmere_msi_window yes)
        set(QUILLMERE_MSI quillmere-${PROJECT_VERSION}-windows-x86_64.msi)
    else()
        set(_quillmere_msi_window no)
        set(QUILLMERE_MSI quillmere-convert-${PROJECT_VERSION}-windows-x86_64.msi)
    endif()
    set(QUILLMERE_MSI ${PROJECT_BINARY_DIR}/${QUILLMERE_MSI})
    find_program(QUILLMERE_WIXL wixl)
    if(QUILLMERE_WIXL)
        # wixl takes the files it packs by names relative to the folder it runs in: all of them
        # are gathered in one. The installed programs carry no debugging information, whatever
        # the build type.
        set(_quillmere_msi_strip)
        foreach(program IN LISTS _quillmere_msi_programs)
            list(APPEND _quillmere_msi_strip COMMAND ${CMAKE_STRIP}
                -o ${_quillmere_msi_stage}/${program}.exe $<TARGET_FILE:${program}>)
        endforeach()
        # The documents as Windows users open them (CR LF), written for the programs installed
        # with them: readme.txt, to which the not-DOS message sends the user; manual.txt, in
        # place of the manual pages and the README; LICENSE.txt. (README.txt would be the same
        # file as readme.txt on Windows' file systems.)
        set(_quillmere_msi_documents)
        set(_quillmere_msi_texts)
        foreach(document readme.txt manual.txt LICENSE.txt)
            if(document STREQUAL "LICENSE.txt")
                set(_source ${PROJECT_SOURCE_DIR}/LICENSE)
            else()
                set(_source ${QUILLMERE_PACKAGING_DIR}/windows/${document}.in)
            endif()
            list(APPEND _quillmere_msi_documents ${_source})
            list(APPEND _quillmere_msi_texts COMMAND ${CMAKE_COMMAND} -D SOURCE=${_source}
                -D OUTPUT=${_quillmere_msi_stage}/${document} -D WINDOW=${_quillmere_msi_window}
                -D VERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake)
        endforeach()
        # Separated by commas: a list would come apart into arguments of its own.
        list(TRANSFORM _quillmere_msi_programs APPEND .exe OUTPUT_VARIABLE _quillmere_msi_exes)
        list(JOIN _quillmere_msi_exes "," _quillmere_msi_exes)
        find_program(QUILLMERE_MSIBUILD msibuild REQUIRED)
        find_program(QUILLMERE_MSIINFO msiinfo REQUIRED)
        set(_quillmere_msi_wxs ${QUILLMERE_PACKAGING_DIR}/windows/quillmere.wxs)
        add_custom_command(OUTPUT ${QUILLMERE_MSI}
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${_quillmere_msi_stage}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_quillmere_msi_stage}
            ${_quillmere_msi_strip}
            ${_quillmere_msi_texts}
            COMMAND ${CMAKE_COMMAND} -E copy ${QUILLMERE_ICO} ${_quillmere_msi_stage}
            COMMAND ${CMAKE_COMMAND} -E chdir ${_quillmere_msi_stage}
                ${QUILLMERE_WIXL} --arch x64 --output ${QUILLMERE_MSI}
                -D Version=${PROJECT_VERSION} -D Window=${_quillmere_msi_window}
                ${_quillmere_msi_wxs}
            COMMAND ${CMAKE_COMMAND} -D MSIBUILD=${QUILLMERE_MSIBUILD}
                -D MSIINFO=${QUILLMERE_MSIINFO} -D MSI=${QUILLMERE_MSI}
                -D VERSION=${PROJECT_VERSION} -D PROGRAMS=${_quillmere_msi_exes}
                -P ${PROJECT_SOURCE_DIR}/cmake/FinishInstaller.cmake
            DEPENDS ${_quillmere_msi_programs} ${_quillmere_msi_wxs} ${QUILLMERE_ICO}
                ${_quillmere_msi_documents} ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
                ${PROJECT_SOURCE_DIR}/cmake/FinishInstaller.cmake
            COMMENT "Making ${QUILLMERE_MSI}"
            VERBATIM)
        add_custom_target(msi DEPENDS ${QUILLMERE_MSI})
    else()
        add_custom_target(msi
            COMMAND ${CMAKE_COMMAND} -E echo "error: wixl is missing (Debian: wixl)"
            COMMAND ${CMAKE_COMMAND} -E false
            VERBATIM)
    endif()
endif()
