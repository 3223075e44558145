# The block codec (codec 47) and the pieces it shares with codec 48.
kw_library(kw_blockcommon SOURCES kwint/a_block.cpp LIBS kwbase)
