# The file streamer: the read-ahead ring between the movie file and the animator.
kw_library(kw_streamer SOURCES kwint/cdstream.cpp LIBS kwbase kwport_core)

kw_test(test_cdstream SOURCES tests/test_cdstream.cpp LIBS kw_streamer TSAN)
kw_bench(bench_cdstream SOURCES bench/bench_cdstream.cpp LIBS kw_streamer)
