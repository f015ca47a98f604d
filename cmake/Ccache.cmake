# Use ccache when it is installed; CI and repeated local builds rely on it.
find_program(KX_CCACHE ccache)
if(KX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${KX_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${KX_CCACHE}")
endif()
