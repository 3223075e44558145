# The frame processor, the codec registry and the frame blit.
kw_library(kw_frame SOURCES kwint/frame.cpp kwint/decode.cpp kwint/vokblit.cpp LIBS kwbase kw_container)

kw_test(test_frame SOURCES tests/test_frame.cpp LIBS kw_frame)
kw_test(test_decode SOURCES tests/test_decode.cpp LIBS kw_frame)
kw_test(test_blit SOURCES tests/test_blit.cpp LIBS kw_frame)
kw_fuzz(fuzz_frame SOURCES fuzz/fuzz_frame.cpp LIBS kw_frame)
kw_bench(bench_blit SOURCES bench/bench_blit.cpp LIBS kw_frame)
