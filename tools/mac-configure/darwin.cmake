# Configures the project as for an Intel Mac, on Linux, with zig's clang (see check.sh). Only configuring
# and generating are meant: there is no SDK here, so nothing that needs Apple's frameworks can be built.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The compiler checks compile without linking: the link of a test program needs a Mac's libSystem.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
