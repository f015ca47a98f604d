# Warnings for every build type, plus two sanitizer build types:
#   Asan - AddressSanitizer and UndefinedBehaviorSanitizer (CI runs the unit tests under it)
#   Tsan - ThreadSanitizer for the concurrency tests
add_compile_options(-Wall -Wextra)

set(_kx_san_common "-O1 -g1 -fno-omit-frame-pointer")
# GCC 12 at -O1 with the sanitizers reports "may be used uninitialized" inside standard headers
# (<regex>, <optional>) where nothing is; the sanitizers themselves catch real uses at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(APPEND _kx_san_common " -Wno-maybe-uninitialized")
endif()

set(CMAKE_CXX_FLAGS_ASAN "${_kx_san_common} -fsanitize=address,undefined -fno-sanitize-recover=undefined"
    CACHE STRING "C++ flags for the Asan build type" FORCE)
set(CMAKE_C_FLAGS_ASAN "${CMAKE_CXX_FLAGS_ASAN}" CACHE STRING "C flags for the Asan build type" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_ASAN "-fsanitize=address,undefined"
    CACHE STRING "Linker flags for the Asan build type" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "${CMAKE_EXE_LINKER_FLAGS_ASAN}"
    CACHE STRING "Shared linker flags for the Asan build type" FORCE)

set(CMAKE_CXX_FLAGS_TSAN "${_kx_san_common} -fsanitize=thread"
    CACHE STRING "C++ flags for the Tsan build type" FORCE)
set(CMAKE_C_FLAGS_TSAN "${CMAKE_CXX_FLAGS_TSAN}" CACHE STRING "C flags for the Tsan build type" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_TSAN "-fsanitize=thread"
    CACHE STRING "Linker flags for the Tsan build type" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_TSAN "${CMAKE_EXE_LINKER_FLAGS_TSAN}"
    CACHE STRING "Shared linker flags for the Tsan build type" FORCE)

string(TOUPPER "${CMAKE_BUILD_TYPE}" KX_BUILD_TYPE_UPPER)
if(KX_BUILD_TYPE_UPPER STREQUAL "ASAN" OR KX_BUILD_TYPE_UPPER STREQUAL "TSAN")
  set(KX_SANITIZED ON)
else()
  set(KX_SANITIZED OFF)
endif()
