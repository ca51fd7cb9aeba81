# The section gatherer as a library of its own: pidsift_core links it, and so does tsinfo (tools/tsinfo),
# which reads the tables with the very same code. Included from both places, so that either builds alone.
include_guard(GLOBAL)
add_library(pidsift_sections STATIC ${CMAKE_CURRENT_LIST_DIR}/section.cpp)
target_include_directories(pidsift_sections PUBLIC ${CMAKE_CURRENT_LIST_DIR})
