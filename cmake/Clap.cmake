# The CLAP plug-in: our own entry around the same processor and editor, built as
# "VT Clipper.clap" beside the other formats. The CLAP headers come from Debian at set-up.
set(VT_CLAP_INCLUDE_DIR "${PROJECT_SOURCE_DIR}/third_party/clap/include" CACHE PATH "Folder holding clap/entry.h")
if(NOT EXISTS "${VT_CLAP_INCLUDE_DIR}/clap/entry.h")
    message(FATAL_ERROR "No CLAP headers in ${VT_CLAP_INCLUDE_DIR}: run scripts/setup.sh, which unpacks them from Debian")
endif()

file(GLOB VT_CLAP_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/source/Clap/*.cpp" "${PROJECT_SOURCE_DIR}/source/Clap/*.h")
add_library(VTClipper_CLAP MODULE ${VT_CLAP_SOURCES})
vt_use_shared_code(VTClipper_CLAP)
target_include_directories(VTClipper_CLAP PRIVATE "${VT_CLAP_INCLUDE_DIR}")
target_compile_definitions(VTClipper_CLAP PRIVATE VT_CLAP_VERSION="${PROJECT_VERSION}")
# Only clap_entry leaves the library; nothing may stay unresolved until a host loads it.
target_link_options(VTClipper_CLAP PRIVATE "-Wl,--no-undefined" "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/clap.version")
set_property(TARGET VTClipper_CLAP APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/clap.version")
set_target_properties(VTClipper_CLAP PROPERTIES
    OUTPUT_NAME "VT Clipper"
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/VTClipper_artefacts/CLAP"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
add_dependencies(VTClipper_All VTClipper_CLAP)
if(VT_COPY_PLUGINS)
    add_custom_command(TARGET VTClipper_CLAP POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "$ENV{HOME}/.clap"
        COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:VTClipper_CLAP>" "$ENV{HOME}/.clap/"
        VERBATIM)
endif()
