# Checks LORVU_VERSION, which lands in C++, resource and installer strings,
# and derives the four numbers of a Windows version resource from it: its
# leading numbers, then zeros (1.3 -> 1,3,0,0; 1.3 beta -> 1,3,0,0).
if(NOT LORVU_VERSION MATCHES "^[0-9A-Za-z][0-9A-Za-z.+~ -]*$")
    message(FATAL_ERROR "LORVU_VERSION \"${LORVU_VERSION}\": only letters, digits, spaces and . + ~ - may follow "
        "a letter or digit")
endif()
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" lorvu_version_numbers "${LORVU_VERSION}")
string(REPLACE "." ";" lorvu_version_numbers "${lorvu_version_numbers}")
list(APPEND lorvu_version_numbers 0 0 0 0)
list(SUBLIST lorvu_version_numbers 0 4 lorvu_version_numbers)
set(LORVU_VERSION_NUMBERS "")
foreach(number IN LISTS lorvu_version_numbers)
    math(EXPR number "${number}") # no leading zeros, which a resource compiler reads as octal
    if(number GREATER 65535)
        message(FATAL_ERROR "LORVU_VERSION \"${LORVU_VERSION}\": ${number} does not fit a Windows version number")
    endif()
    list(APPEND LORVU_VERSION_NUMBERS ${number})
endforeach()
list(JOIN LORVU_VERSION_NUMBERS "," LORVU_VERSION_COMMAS)
list(JOIN LORVU_VERSION_NUMBERS "." LORVU_VERSION_DOTS)

# A Windows program's version resource and manifest, and its icon if it has
# one. The files are written only when their content changes, so another
# version builds only them again.
function(lorvu_windows_program TARGET)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "" "DESCRIPTION;ICON" "" ${ARGN})
    set(LORVU_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(LORVU_RC_NAME "${TARGET}")
    set(LORVU_RC_FILE_NAME "${TARGET}${CMAKE_EXECUTABLE_SUFFIX}")
    set(LORVU_RC_MANIFEST "${PROJECT_SOURCE_DIR}/resources/lorvu.manifest")
    set(depends "${LORVU_RC_MANIFEST}")
    if(ARG_ICON)
        set(LORVU_RC_ICON "1 ICON \"${ARG_ICON}\"")
        list(APPEND depends "${ARG_ICON}")
    else()
        set(LORVU_RC_ICON "")
    endif()
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/resources/lorvu.rc.in" "${rc}" @ONLY)
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${depends}")
    target_sources(${TARGET} PRIVATE "${rc}")
endfunction()
