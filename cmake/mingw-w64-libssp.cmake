# Included after project() by the toolchain file: GCC's stack-protector
# runtime, linked statically so that no further DLL ships.
foreach(lang C CXX)
    if(NOT CMAKE_${lang}_STANDARD_LIBRARIES MATCHES "libssp")
        string(APPEND CMAKE_${lang}_STANDARD_LIBRARIES " -l:libssp.a")
    endif()
endforeach()
