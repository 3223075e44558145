# Host services, the clock and thread services, and the movie modules' host functions.
kw_library(kwhost SOURCES player/hostserv.cpp)
kw_library(kwport_core SOURCES port/clock.cpp port/thread.cpp LIBS Threads::Threads)
kw_library(kwbase SOURCES kwint/vokhost.cpp LIBS kwhost)

kw_test(test_hostserv SOURCES tests/test_hostserv.cpp LIBS kwhost)
kw_test(test_vokhost SOURCES tests/test_vokhost.cpp LIBS kwbase)
kw_test(test_clock SOURCES tests/test_clock.cpp LIBS kwport_core TSAN)
