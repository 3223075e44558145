# The block codec (codec 47) and the pieces it shares with codec 48.
kw_library(kw_blockcommon SOURCES kwint/a_block.cpp LIBS kwbase)
kw_library(kw_codec47 SOURCES kwint/d_block.cpp LIBS kw_blockcommon kwbase)

kw_test(test_codec47 SOURCES tests/test_codec47.cpp LIBS kw_codec47 kw_container)
kw_fuzz(fuzz_codec47 SOURCES fuzz/fuzz_codec47.cpp LIBS kw_codec47)
kw_bench(bench_codec47 SOURCES bench/bench_codec47.cpp LIBS kw_codec47)
