# The movie container: tags and records, the frame walker, the top-level
# reader and the movie writer.
kw_library(kw_container SOURCES kwint/container.cpp kwint/movie_writer.cpp LIBS kwbase)

kw_test(test_container SOURCES tests/test_container.cpp LIBS kw_container)

# kwint info, run as a command on movies the writer makes.
kw_test(test_kwint_info SOURCES tests/test_kwint_info.cpp LIBS kw_container)
if(TARGET test_kwint_info)
  add_dependencies(test_kwint_info kwint)
endif()

kw_fuzz(fuzz_container SOURCES fuzz/fuzz_container.cpp LIBS kw_container)
