cmake_minimum_required(VERSION 3.25)
# One folder, one namespace of its name: a header's outermost namespace is
# its folder's, no header declares another folder's namespace, and in a
# folder with a namespace no header is without one. Folders whose headers
# declare none (the windows and the shell) are left alone, and so are
# headers of macros alone.
# Run as: cmake -DSOURCE_DIR=... -P check_namespaces.cmake
set(folders text platform language signature fetch store ui update exchange windows app)

set(failures "")
foreach(folder IN LISTS folders)
    file(GLOB headers "${SOURCE_DIR}/${folder}/*.h")
    set(without "")
    set(folder_has_one FALSE)
    foreach(header IN LISTS headers)
        file(STRINGS "${header}" lines REGEX "^namespace[ \t]+[A-Za-z_][A-Za-z0-9_:]*[ \t]*\\{")
        # A header of macros alone declares nothing to put in a namespace.
        file(STRINGS "${header}" declarations REGEX "^[ \t]*[^#/ \t]")
        if(NOT lines AND declarations)
            file(RELATIVE_PATH shown "${SOURCE_DIR}" "${header}")
            list(APPEND without "${shown}")
        endif()
        set(first TRUE)
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^namespace[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${line}")
            file(RELATIVE_PATH shown "${SOURCE_DIR}" "${header}")
            if(name STREQUAL folder)
                set(folder_has_one TRUE)
            endif()
            if(first AND NOT name STREQUAL folder)
                list(APPEND failures "${shown}: its namespace is ${name}, not ${folder}")
            elseif(NOT name STREQUAL folder AND name IN_LIST folders)
                list(APPEND failures "${shown}: declares ${name}, the namespace of ${name}/")
            endif()
            set(first FALSE)
        endforeach()
    endforeach()
    if(folder_has_one)
        foreach(shown IN LISTS without)
            list(APPEND failures "${shown}: declares no namespace, not ${folder}")
        endforeach()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "Namespaces that do not follow their folders:\n${text}")
endif()
