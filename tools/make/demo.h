// The built-in showcase movie: about thirty seconds of 640 x 480 pictures at
// 15 frames a second with synthesised music, made without any input files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tDemoSummary {
    int frames = 0;
    size_t bytes = 0;
    std::string methods;  // codec-47 methods used
    int frames48 = 0;
    double soundSnrDb = 0;
};

// Builds the whole movie; false with a message when an encoder is missing.
bool kwMakeDemo(std::vector<uint8_t> *movie, tDemoSummary *summary, std::string *error,
                void (*progress)(int done, int total) = nullptr);
