# The kwint command: every tools/*.cpp file, linked with every module library.
# Each subcommand registers itself (tools/kwint_cli.h).
if(NOT KWINT_FUZZ AND NOT KWINT_TSAN)
  file(GLOB KWINT_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
  get_property(kwint_libs GLOBAL PROPERTY KWINT_LIBS)
  add_executable(kwint ${KWINT_TOOL_SOURCES})
  # Module libraries may refer to one another in any order.
  target_link_libraries(kwint PRIVATE -Wl,--start-group ${kwint_libs} -Wl,--end-group Threads::Threads)

  # The built-in demo movie that `make play` plays.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/demo.kwi
                     COMMAND kwint demo ${CMAKE_BINARY_DIR}/demo.kwi > /dev/null
                     DEPENDS kwint
                     COMMENT "Making the demo movie")
  add_custom_target(demo ALL DEPENDS ${CMAKE_BINARY_DIR}/demo.kwi)
endif()
