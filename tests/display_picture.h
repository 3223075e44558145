// The picture display_devices_show puts on the screen and test_std_display
// looks for: four colour bars over the upper part of a 640 x 480 mode, and a
// line of text below them.
#pragma once
#include <cstdint>
#include <cstring>

namespace displaypicture {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kBarsHeight = 200, kBarWidth = kWidth / 4;
struct Color {
    uint8_t r, g, b;
};
// Colours every format shows exactly (5-6-5 and 8-bit palettes alike).
constexpr Color kBars[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// The bars' palette entries; entry 250 is the text's yellow, the rest black.
constexpr int kFirstBarEntry = 16;
constexpr int kYellowEntry = 250;
inline void makePalette(uint8_t rgb[768]) {
    memset(rgb, 0, 768);
    for (int i = 0; i < 4; i++) {
        rgb[(kFirstBarEntry + i) * 3] = kBars[i].r;
        rgb[(kFirstBarEntry + i) * 3 + 1] = kBars[i].g;
        rgb[(kFirstBarEntry + i) * 3 + 2] = kBars[i].b;
    }
    rgb[kYellowEntry * 3] = 255;
    rgb[kYellowEntry * 3 + 1] = 255;
}

constexpr const char *kText = "The quick brown fox";
constexpr int kTextX = 100, kTextY = 300;
// The text's box: 24-pixel characters, at most 24 pixels wide each.
constexpr int kTextRight = kTextX + 24 * 19, kTextBottom = kTextY + 24;

}  // namespace displaypicture
