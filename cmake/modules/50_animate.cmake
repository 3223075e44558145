# The animator and the movie core's sound side.
kw_library(kw_animate SOURCES kwint/animate.cpp LIBS kw_streamer kw_frame kwbase)
kw_library(kw_audio SOURCES kwint/vokaudio.cpp LIBS kwbase kw_frame kwport_core)

kw_test(test_animate SOURCES tests/test_animate.cpp LIBS kw_animate kw_container kwport_core)
kw_test(test_vokaudio SOURCES tests/test_vokaudio.cpp LIBS kw_audio)
kw_fuzz(fuzz_iact SOURCES fuzz/fuzz_iact.cpp LIBS kw_audio)
