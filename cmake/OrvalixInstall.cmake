# Install helpers shared by every program and library of the project.
#
# orvalix_install_program(target MANPAGE file.1)
#   Installs the program into the bin folder, where it finds the adapter
#   libraries through its RPATH, and its man page (gzipped) into section 1.
# orvalix_install_adapter_library(target)
#   Installs an adapter library (or a library they load) into the private
#   library folder; the libraries find each other there through $ORIGIN.

# The installed tree's data and library folders as seen from its bin folder.
file(RELATIVE_PATH ORVALIX_BIN_TO_DATADIR ${CMAKE_INSTALL_FULL_BINDIR} ${ORVALIX_INSTALL_FULL_DATADIR})
if(WIN32)
    # DLLs are found beside the program that loads them.
    set(ORVALIX_BIN_TO_LIBDIR .)
else()
    file(RELATIVE_PATH ORVALIX_BIN_TO_LIBDIR ${CMAKE_INSTALL_FULL_BINDIR} ${ORVALIX_INSTALL_FULL_LIBDIR})
endif()
find_program(GZIP_PROGRAM gzip)

function(orvalix_install_man_page page)
    get_filename_component(name ${page} NAME)
    set(gzipped ${PROJECT_BINARY_DIR}/man/${name}.gz)
    # -n leaves name and time out of the header, so the file is reproducible.
    add_custom_command(OUTPUT ${gzipped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${page} > ${gzipped}
        DEPENDS ${page}
        COMMENT "Compressing ${name}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "man_${name}" target)
    add_custom_target(${target} ALL DEPENDS ${gzipped})
    install(FILES ${gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

function(orvalix_install_program target)
    cmake_parse_arguments(P "" "MANPAGE" "" ${ARGN})
    if(NOT WIN32)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${ORVALIX_BIN_TO_LIBDIR}")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(P_MANPAGE AND GZIP_PROGRAM AND NOT WIN32)
        get_filename_component(page ${P_MANPAGE} ABSOLUTE)
        orvalix_install_man_page(${page})
    endif()
endfunction()

function(orvalix_install_adapter_library target)
    if(NOT WIN32)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN")
    endif()
    install(TARGETS ${target}
        LIBRARY DESTINATION ${ORVALIX_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
