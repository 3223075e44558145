# The movie core and the player API, the capture driver of framemd5 and export.
kw_library(kw_core SOURCES kwint/vokkwint.cpp kwint/kwintplay.cpp
           LIBS kw_animate kw_audio kw_frame kw_streamer kw_codec47 kw_codec48 kw_container kwbase
                kwport_core kwhost)

kw_test(test_vokkwint SOURCES tests/test_vokkwint.cpp LIBS kw_core TSAN)
kw_test(test_kwintplay SOURCES tests/test_kwintplay.cpp LIBS kw_core)
kw_test(test_framemd5 SOURCES tests/test_framemd5.cpp tools/capture.cpp LIBS kw_core)
if(TARGET test_framemd5)
  # The end-to-end tests run the kwint command.
  add_dependencies(test_framemd5 kwint)
endif()
kw_fuzz(fuzz_player SOURCES fuzz/fuzz_player.cpp LIBS kw_core)
kw_bench(bench_player SOURCES bench/bench_player.cpp LIBS kw_core kw_make)
