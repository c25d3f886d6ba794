# orvalix_add_card_library(name SOURCES a.cpp ... DEF file.def)
# A card adapter library on the platform layer: exactly the VCI_ functions
# leave it, under undecorated names.
function(orvalix_add_card_library name)
    cmake_parse_arguments(L "" "DEF" "SOURCES" ${ARGN})
    add_library(${name} SHARED ${L_SOURCES})
    target_compile_definitions(${name} PRIVATE VCI_BUILD_LIBRARY)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE vci_headers vci_win32)
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(WIN32)
        get_filename_component(def ${L_DEF} ABSOLUTE)
        target_sources(${name} PRIVATE ${def})
        set_target_properties(${name} PROPERTIES PREFIX "")
        # Nothing beyond the system's own DLLs is needed beside the library.
        target_link_options(${name} PRIVATE -static)
    else()
        set(map ${ORVALIX_VCI_DIR}/cards.map)
        target_link_options(${name} PRIVATE -Wl,--version-script=${map})
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    endif()
endfunction()
