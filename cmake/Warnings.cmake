# The project's own code builds without a warning, and keeps so: its sources treat warnings as
# errors. JUCE's module sources, which the targets compile too, are left as they are (they are
# not in a target's SOURCES, and nothing under third_party is), as is everything the build
# generates. Sanitized builds keep warnings as warnings: their instrumentation makes the compiler
# see paths (and warn of them) that a plain build does not. So do the optimiser's guesses about
# memory (use after free, bounds, overflows, uninitialised values), which GCC makes of JUCE's
# containers once they are inlined into our files and which change with the optimisation level:
# they stay warnings, printed, but fail nothing.
option(VT_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" ON)

function(vt_collect_targets dir out)
    get_property(here DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        vt_collect_targets("${sub}" below)
        list(APPEND here ${below})
    endforeach()
    set(${out} ${here} PARENT_SCOPE)
endfunction()

function(vt_warnings_are_errors)
    if(NOT VT_WARNINGS_AS_ERRORS OR NOT VT_SANITIZE STREQUAL "")
        return()
    endif()
    set(vt_werror -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND vt_werror -Wno-error=use-after-free -Wno-error=array-bounds -Wno-error=stringop-overflow
             -Wno-error=stringop-overread -Wno-error=maybe-uninitialized -Wno-error=restrict)
    endif()
    vt_collect_targets("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<") # a generator expression: JUCE's own additions
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
            if(inside AND NOT path MATCHES "/third_party/" AND NOT path MATCHES "^${PROJECT_BINARY_DIR}/"
               AND path MATCHES "\\.(c|cpp|mm)$")
                set_property(SOURCE "${path}" DIRECTORY "${dir}" APPEND PROPERTY COMPILE_OPTIONS ${vt_werror})
            endif()
        endforeach()
    endforeach()
endfunction()
