// Sound files for movie making: anything libsndfile reads, resampled with
// libsoxr to the movie rate and laid out as interleaved 16-bit stereo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads a sound file as 22050 Hz stereo; false with a message in `error`.
bool kwReadSound(const std::string &path, std::vector<int16_t> *pcm, std::string *error);
