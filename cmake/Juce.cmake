# Locates JUCE 8 (third_party/juce, fetched by scripts/setup.sh, or -DVT_JUCE_DIR=...)
# and adds it to the build.
set(VT_JUCE_DIR "${PROJECT_SOURCE_DIR}/third_party/juce" CACHE PATH "JUCE 8 source tree")

if(NOT EXISTS "${VT_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR
        "No JUCE source tree at ${VT_JUCE_DIR}. Run scripts/setup.sh to fetch JUCE 8, "
        "or pass -DVT_JUCE_DIR=/path/to/JUCE (version 8.0 or later).")
endif()

file(STRINGS "${VT_JUCE_DIR}/CMakeLists.txt" vt_juce_project REGEX "^project\\(JUCE VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VT_JUCE_VERSION "${vt_juce_project}")
if(NOT VT_JUCE_VERSION)
    message(FATAL_ERROR "Cannot read JUCE's version from ${VT_JUCE_DIR}/CMakeLists.txt")
endif()
if(VT_JUCE_VERSION VERSION_LESS 8.0)
    message(FATAL_ERROR "JUCE at ${VT_JUCE_DIR} is version ${VT_JUCE_VERSION}; VT Clipper needs 8.0 or later.")
endif()
message(STATUS "JUCE ${VT_JUCE_VERSION} from ${VT_JUCE_DIR}")

add_subdirectory("${VT_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# Debian's JUCE has its bundled image and zip libraries removed: link the system ones.
add_library(vt_system_libs INTERFACE)
if(UNIX AND NOT APPLE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VT_SYSLIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
    target_link_libraries(vt_system_libs INTERFACE PkgConfig::VT_SYSLIBS)
endif()

# Settings every JUCE target of this project shares.
add_library(vt_juce_settings INTERFACE)
target_compile_definitions(vt_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0)
target_link_libraries(vt_juce_settings INTERFACE
    vt_system_libs
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
