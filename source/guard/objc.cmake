# Objective-C for the guard and the programs that drive or test it; each directory using it includes this.
if(NOT APPLE)
  # GNUstep's runtime is gcc's; clang, which CMake tends to pick, speaks another runtime's ABI.
  if(NOT CMAKE_OBJC_COMPILER)
    set(CMAKE_OBJC_COMPILER gcc)
  endif()
  if(NOT CMAKE_OBJCXX_COMPILER)
    set(CMAKE_OBJCXX_COMPILER g++)
  endif()
endif()
enable_language(OBJC OBJCXX)
