# What `cmake --install` and the Debian package put where: the plug-ins in the
# system's plug-in folders, the tools, their manual page and their shell completion. Only the
# "vt" component: JUCE's own install rules (its helpers and CMake package) stay out.
set(CMAKE_INSTALL_DOCDIR "share/doc/vt-clipper")
include(GNUInstallDirs)

get_target_property(vt_vst3_bundle VTClipper_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(vt_lv2_bundle VTClipper_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
install(DIRECTORY "${vt_vst3_bundle}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/vst3" COMPONENT vt USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${vt_lv2_bundle}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/lv2" COMPONENT vt USE_SOURCE_PERMISSIONS)
# The factory presets where VST3 hosts look for them; the LV2 bundle holds its own.
install(DIRECTORY "${VT_VST3_PRESETS_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/vst3/presets/Vantrel Audio/VT Clipper"
        COMPONENT vt FILES_MATCHING PATTERN "*.vstpreset")
install(FILES "$<TARGET_FILE:VTClipper_CLAP>" DESTINATION "${CMAKE_INSTALL_LIBDIR}/clap" COMPONENT vt
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS "$<TARGET_FILE:VTClipper_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME vt-clipper COMPONENT vt)
install(TARGETS vt-clipper-render vt-clipper-snapshot RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT vt)
# The bundles' libraries and the renamed application are installed as files, which
# `--strip` (and the package) does not reach by itself.
install(CODE "set(vt_strip \"${CMAKE_STRIP}\")" COMPONENT vt)
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE vt_stripped "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/VT Clipper.vst3/*.so"
                                      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/VT Clipper.lv2/*.so"
                                      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/clap/*.clap")
        list(APPEND vt_stripped "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/vt-clipper")
        foreach(file IN LISTS vt_stripped)
            execute_process(COMMAND "${vt_strip}" --strip-unneeded "${file}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]] COMPONENT vt)

# Manual pages go compressed, as Debian keeps them.
find_program(VT_GZIP gzip REQUIRED)
set(vt_man_pages "")
foreach(page vt-clipper-render.1 vt-clipper-snapshot.1 vt-clipper.1)
    set(compressed "${CMAKE_BINARY_DIR}/man/${page}.gz")
    add_custom_command(OUTPUT "${compressed}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/resources/man/${page}" "${CMAKE_BINARY_DIR}/man/${page}"
        COMMAND "${VT_GZIP}" -9nf "${CMAKE_BINARY_DIR}/man/${page}"
        DEPENDS "${PROJECT_SOURCE_DIR}/resources/man/${page}"
        VERBATIM)
    list(APPEND vt_man_pages "${compressed}")
endforeach()
add_custom_target(vt_man_pages ALL DEPENDS ${vt_man_pages})
install(FILES ${vt_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT vt)
# The package's copyright and changelog, where Debian looks for them.
configure_file("${PROJECT_SOURCE_DIR}/resources/debian/changelog.in" "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/debian/changelog.gz"
    COMMAND "${VT_GZIP}" -9nkf "${CMAKE_BINARY_DIR}/debian/changelog"
    DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog"
    VERBATIM)
add_custom_target(vt_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog.gz")
install(FILES "${PROJECT_SOURCE_DIR}/resources/debian/copyright" "${CMAKE_BINARY_DIR}/debian/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT vt)
install(FILES "${PROJECT_SOURCE_DIR}/resources/completion/vt-clipper-render"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT vt)

# The package: vt-clipper_<version>_<arch>.deb, its Depends found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vt-clipper)
set(CPACK_PACKAGE_VENDOR "Vantrel Audio")
set(CPACK_PACKAGE_CONTACT "Vantrel Audio <${VT_COMPANY_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "peak clipper plug-in (VST3, LV2, CLAP, standalone) and file renderer")
set(CPACK_PACKAGE_DESCRIPTION "VT Clipper clips peaks at four times the host rate, with a soft knee, two\nshapes and a multiband mode. vt-clipper-render runs the same processor\nover audio files to deliver masters.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};VTClipper;vt;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for the processor it was built for, not for the build machine's.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# The render tool opens FFmpeg's libraries only for a codec check, so no binary names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VT_FFMPEG_PACKAGES}")
# The AAC codecs' encoder, non-free and optional: without it the codec checks leave AAC out.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libfdk-aac2")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantrel.audio")
include(CPack)
