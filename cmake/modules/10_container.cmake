# The movie container: tags and records, the frame walker, the top-level
# reader and the movie writer.
kw_library(kw_container SOURCES kwint/container.cpp kwint/movie_writer.cpp LIBS kwbase)

kw_test(test_container SOURCES tests/test_container.cpp LIBS kw_container)
