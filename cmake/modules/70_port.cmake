# The port layer's window, page, input, sound and debug services (SDL2 and
# headless back ends), and the two ready-made devices built on them.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
kw_library(kwport SOURCES port/backend.cpp port/window.cpp port/window_sdl.cpp port/soundbuf.cpp
           LIBS PkgConfig::SDL2 kwport_core)
kw_library(kw_devices SOURCES kwint/kwintds.cpp kwint/kwintgdi.cpp LIBS kwport kwbase kwhost)

kw_test(test_port SOURCES tests/test_port.cpp LIBS kwport TSAN)
kw_test(test_kwintds SOURCES tests/test_kwintds.cpp LIBS kw_devices)
kw_test(test_kwintgdi SOURCES tests/test_kwintgdi.cpp LIBS kw_devices)

# kwint play, run as a command on movies made here.
if(TARGET kw_core)
  kw_test(test_play SOURCES tests/test_play.cpp LIBS kw_container)
  if(TARGET test_play)
    add_dependencies(test_play kwint)
  endif()
endif()
kw_bench(bench_play SOURCES bench/bench_play.cpp LIBS kw_container)
