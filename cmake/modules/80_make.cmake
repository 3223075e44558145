# Movie making: picture and sound encoders, PNG and sound input, the muxer.
pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
find_package(PNG REQUIRED)

kw_library(kw_make SOURCES
  tools/make/enc_sound.cpp tools/make/enc47.cpp tools/make/glyphs.cpp tools/make/mux.cpp
  tools/make/images.cpp tools/make/sound_in.cpp tools/make/video_enc.cpp tools/make/demo.cpp
  LIBS kw_codec47 kw_blockcommon kw_container kwbase PNG::PNG PkgConfig::IMAGEQUANT PkgConfig::SNDFILE PkgConfig::SOXR)

kw_test(test_make SOURCES tests/test_make.cpp tools/capture.cpp LIBS kw_make kw_core PkgConfig::SNDFILE)
if(TARGET test_make)
  add_dependencies(test_make kwint)
endif()

