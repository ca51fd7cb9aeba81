# The section gatherer, the time packets' decoding and the broadcast clock as a library of their own:
# pidsift_core links it, and so does tsinfo, which reads the tables and keeps the clock with the very
# same code. Included from both places, so that either builds alone.
include_guard(GLOBAL)
add_library(pidsift_sections STATIC
  ${CMAKE_CURRENT_LIST_DIR}/section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/broadcasttime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
)
target_include_directories(pidsift_sections PUBLIC ${CMAKE_CURRENT_LIST_DIR})
