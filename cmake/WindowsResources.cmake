# What makes each .exe a Windows program of its own rather than bare code: a manifest, version
# information and the icon, compiled by the tool chain's windres. Included for Windows builds only.
enable_language(RC)

set(QUILLMERE_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(QUILLMERE_PUBLISHER "The Quillmere developers")

# The icon, from the pictures drawn for Linux (scripts/make-icons): the small sizes as bitmaps,
# which every part of Windows reads, and 256 as PNG, as Explorer takes it for large views.
find_program(QUILLMERE_ICOTOOL icotool)
if(NOT QUILLMERE_ICOTOOL)
    message(FATAL_ERROR "icotool is missing: it makes the programs' icon (Debian: icoutils)")
endif()
set(QUILLMERE_ICO ${PROJECT_BINARY_DIR}/packaging/quillmere.ico)
set(_quillmere_icon_pngs)
foreach(size 16 24 32 48 64)
    list(APPEND _quillmere_icon_pngs ${PROJECT_SOURCE_DIR}/ui/resources/icons/quillmere-${size}.png)
endforeach()
set(_quillmere_icon_large ${PROJECT_SOURCE_DIR}/ui/resources/icons/quillmere-256.png)
add_custom_command(OUTPUT ${QUILLMERE_ICO}
    COMMAND ${QUILLMERE_ICOTOOL} --create --output=${QUILLMERE_ICO}
            ${_quillmere_icon_pngs} --raw=${_quillmere_icon_large}
    DEPENDS ${_quillmere_icon_pngs} ${_quillmere_icon_large}
    COMMENT "Making the programs' icon"
    VERBATIM)
add_custom_target(quillmere_windows_icon DEPENDS ${QUILLMERE_ICO})

# Gives TARGET (named NAME.exe) its resources: packaging/windows/NAME.manifest.in as its manifest,
# DESCRIPTION as the file description Explorer and the Task Manager show.
function(quillmere_windows_resources target description)
    get_target_property(_name ${target} OUTPUT_NAME)
    if(NOT _name)
        set(_name ${target})
    endif()
    set(_description "${description}")
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(_manifest ${_out}/${_name}.manifest)
    configure_file(${QUILLMERE_WINDOWS_DIR}/${_name}.manifest.in ${_manifest} @ONLY)
    configure_file(${QUILLMERE_WINDOWS_DIR}/program.rc.in ${_out}/${_name}.rc @ONLY)
    target_sources(${target} PRIVATE ${_out}/${_name}.rc)
    # windres does not tell which files it read: a changed manifest or icon remakes the
    # resources all the same.
    set_source_files_properties(${_out}/${_name}.rc PROPERTIES
        OBJECT_DEPENDS "${_manifest};${QUILLMERE_ICO}")
    add_dependencies(${target} quillmere_windows_icon)
endfunction()
