# The enhanced-tile encoder (codec 48), part of the movie maker.
target_sources(kw_make PRIVATE tools/make/enc48.cpp)

kw_test(test_enc48 SOURCES tests/test_enc48.cpp LIBS kw_make kw_codec48 kw_codec47 kw_container kwbase)
kw_bench(bench_encode SOURCES bench/bench_encode.cpp LIBS kw_make kw_codec48 kw_codec47 kw_container kwbase)
