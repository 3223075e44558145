# The enhanced-tile codec (codec 48).
kw_library(kw_codec48 SOURCES kwint/d_entile.cpp kwint/a_entile.cpp LIBS kw_blockcommon kwbase)

kw_test(test_codec48 SOURCES tests/test_codec48.cpp LIBS kw_codec48 kw_container)
kw_fuzz(fuzz_codec48 SOURCES fuzz/fuzz_codec48.cpp LIBS kw_codec48)
kw_bench(bench_codec48 SOURCES bench/bench_codec48.cpp LIBS kw_codec48)
