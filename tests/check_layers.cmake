cmake_minimum_required(VERSION 3.25)
# The house rules that the compiler does not keep: a source file includes
# only headers of its own folder and of the folders below it, and only
# platform/ and signature/ include the Windows headers or ask which system
# they are built for. Run as: cmake -DSOURCE_DIR=... -P check_layers.cmake
set(below_text "")
set(below_platform "")
set(below_language "")
set(below_signature text platform)
set(below_fetch text platform language)
set(below_store text platform)
set(below_ui text platform language store)
set(below_update text platform language signature fetch store ui)
set(below_exchange text platform store ui)
set(below_windows text platform store ui)
set(below_app text platform language signature fetch store ui update exchange windows)
set(folders text platform language signature fetch store ui update exchange windows app)
# The signature check is Windows' own on Windows, OpenSSL's elsewhere.
set(system_folders platform signature)

# An include as the preprocessor reads it: white space may stand around the
# hash, and either kind of quotes around the name.
set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]")
# The Windows SDK's headers that the program uses, and the questions after
# the system: Qt's Q_OS_ macros and the compilers' own.
set(windows_header "${include_line}([Ww]indows|winbase|winuser|winnt|winerror|shellapi|shlobj|objbase|wincrypt|wintrust|softpub|io)\\.h>")
set(system_question "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*(Q_OS_[A-Z0-9_]+|_WIN32|_WIN64|__linux__|__APPLE__|__unix__)")

set(failures "")
# A folder that builds one of the program's libraries and is not named above
# would escape every rule here.
file(GLOB folder_lists "${SOURCE_DIR}/*/CMakeLists.txt")
foreach(list ${folder_lists})
    file(STRINGS "${list}" libraries REGEX "add_lorvu_library")
    get_filename_component(dir "${list}" DIRECTORY)
    get_filename_component(name "${dir}" NAME)
    if(libraries AND NOT name IN_LIST folders)
        list(APPEND failures "${name}/: a library folder that these rules do not know")
    endif()
endforeach()
foreach(folder ${folders})
    file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source ${sources})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        file(STRINGS "${source}" includes REGEX "${include_line}[a-z_]+/")
        foreach(line ${includes})
            string(REGEX REPLACE "${include_line}([a-z_]+)/.*" "\\1" target "${line}")
            if(target IN_LIST folders AND NOT target STREQUAL folder AND NOT target IN_LIST below_${folder})
                list(APPEND failures "${shown}: ${line} (runs up or sideways)")
            endif()
        endforeach()
        if(NOT folder IN_LIST system_folders)
            file(STRINGS "${source}" windows_includes REGEX "${windows_header}")
            foreach(line ${windows_includes})
                list(APPEND failures "${shown}: ${line} (a Windows header outside platform/ and signature/)")
            endforeach()
            file(STRINGS "${source}" questions REGEX "${system_question}")
            foreach(line ${questions})
                list(APPEND failures "${shown}: ${line} (asks the system outside platform/ and signature/)")
            endforeach()
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "House rules broken:\n  ${text}")
endif()
message(STATUS "layers: every include runs down, and only platform/ and signature/ know the system")
