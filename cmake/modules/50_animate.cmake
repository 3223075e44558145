# The animator and the movie core's sound side.
kw_library(kw_audio SOURCES kwint/vokaudio.cpp LIBS kwbase kwport_core)
kw_test(test_vokaudio SOURCES tests/test_vokaudio.cpp LIBS kw_audio)
kw_fuzz(fuzz_iact SOURCES fuzz/fuzz_iact.cpp LIBS kw_audio)
