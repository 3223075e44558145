/*
 * Builds a complete showcase movie in memory from drawing code and a small software synthesiser.
 * kwMakeDemo goes through the frames in order: it picks the scene by frame number, paints one
 * shared Picture, attaches palette changes to the frame's tMuxFrame and passes the pixels to the
 * codec 47 or codec 48 encoder. Pictures hold palette indexes arranged as four ramps of 64, so a
 * palette change recolours a scene without redrawing it. After the last frame, demoMusic renders
 * sound of the same length and kwMuxMovie joins the two.
 */
#include "tools/make/demo.h"

#include <cmath>
#include <cstring>

#include "kwint/a_block.h"
#include "tools/common/movie_writer.h"
#include "tools/make/enc47.h"
#include "tools/make/mux.h"
#include "tools/make/video_enc.h"

namespace {

// enc47_create accepts only widths that are multiples of 8 up to 760, and a low-key frame needs an
// even height.
constexpr int W = 640, H = 480, FPS = 15;
// Thirty seconds. The scene boundaries in kwMakeDemo are literal frame numbers, so a small change
// here only lengthens or shortens the credits.
constexpr int kFrames = 450;
constexpr double kPi = 3.14159265358979323846;

// ---- palettes ---------------------------------------------------------------
// 0..63 sky and sea blues, 64..127 fire, 128..191 greens, 192..255 greys.
enum { BLUE = 0, FIRE = 64, GREEN = 128, GREY = 192 };

struct Palette {
    uint8_t c[768];
};

// The clamp comes first because converting a double outside the range of uint8_t is undefined; the
// fraction is then cut off. With warm at 0.8 the green of the first blue is 20 - 32 = -12 before
// scaling, and becomes 0.
uint8_t clampByte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Fills the four ramps side by side from one t that runs from 0 to 1 inclusive. A higher warm adds
// red to the blues and greens, and bright scales the colours. A ramp keeps its place in each
// palette, so the same picture works under all of them.
Palette makePalette(double warm, double bright) {
    Palette p;
    for (int i = 0; i < 64; i++) {
        double t = i / 63.0;
        uint8_t *b = &p.c[3 * (BLUE + i)], *f = &p.c[3 * (FIRE + i)], *g = &p.c[3 * (GREEN + i)],
                *k = &p.c[3 * (GREY + i)];
        b[0] = clampByte((10 + 90 * t + 120 * warm * t) * bright);
        b[1] = clampByte((20 + 170 * t - 40 * warm) * bright);
        b[2] = clampByte((70 + 185 * t - 90 * warm) * bright);
        // The channels start one after another: red is full at i = 21, green begins at i = 23 and
        // blue at i = 48, which gives black, red, yellow and white.
        f[0] = clampByte(std::min(255.0, t * 3 * 255) * bright);
        f[1] = clampByte(std::max(0.0, (t - 0.35) * 1.6 * 255) * bright);
        f[2] = clampByte(std::max(0.0, (t - 0.75) * 4 * 255) * bright);
        g[0] = clampByte((20 + 120 * t + 100 * warm * t) * bright);
        g[1] = clampByte((50 + 200 * t) * bright);
        g[2] = clampByte((20 + 60 * t) * bright);
        // At full brightness the last grey is 4 * 63 + 3 = 255, pure white.
        k[0] = k[1] = k[2] = clampByte(4 * i * bright + 3 * t);
    }
    return p;
}

// ---- pictures ---------------------------------------------------------------
struct Picture {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(W) * H, 0);
    // There is no bounds check here, so callers must stay inside the picture. Drawing that may
    // cross an edge goes through set().
    uint8_t &at(int x, int y) { return px[size_t(y) * W + x]; }
    void set(int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < W && y < H) at(x, y) = v;
    }
    void rect(int x0, int y0, int w, int h, uint8_t v) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) set(x, y, v);
    }
};

// A 5 x 7 font for capitals, digits and a little punctuation.
const char *glyphRows(char ch) {
    // Each string holds seven rows of five pixels from the top, so pixel (r, c) is rows[r * 5 +
    // c]. A character without an entry, such as the space, gives nullptr.
    static const struct {
        char c;
        const char *rows;
    } font[] = {
        {'A', "01110100011000111111100011000110001"}, {'B', "11110100011000111110100011000111110"},
        {'C', "01110100011000010000100001000101110"}, {'D', "11110100011000110001100011000111110"},
        {'E', "11111100001000011110100001000011111"}, {'F', "11111100001000011110100001000010000"},
        {'G', "01110100011000010111100011000101111"}, {'H', "10001100011000111111100011000110001"},
        {'I', "01110001000010000100001000010001110"}, {'K', "10001100101010011000101001001010001"},
        {'L', "10000100001000010000100001000011111"}, {'M', "10001110111010110101100011000110001"},
        {'N', "10001110011010110011100011000110001"}, {'O', "01110100011000110001100011000101110"},
        {'P', "11110100011000111110100001000010000"}, {'R', "11110100011000111110101001001010001"},
        {'S', "01111100001000001110000010000111110"}, {'T', "11111001000010000100001000010000100"},
        {'U', "10001100011000110001100011000101110"}, {'V', "10001100011000110001100010101000100"},
        {'W', "10001100011000110101101011101110001"}, {'Y', "10001100010101000100001000010000100"},
        {'X', "10001100010101000100010101000110001"}, {'Z', "11111000010001000100010001000011111"},
        {'J', "00111000100001000010000101001001100"}, {'Q', "01110100011000110001101011001001101"},
        {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
        {'2', "01110100010000100010001000100011111"}, {'3', "11110000010000101110000010000111110"},
        {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
        {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
        {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
        {'.', "00000000000000000000000000110001100"}, {'-', "00000000000000011111000000000000000"},
        {':', "00000011000110000000011000110000000"}, {'!', "00100001000010000100001000000000100"},
    };
    for (const auto &f : font)
        if (f.c == ch) return f.rows;
    return nullptr;
}

// A character takes five columns and a gap of one, and the last gap is dropped: "VOK" at scale 6
// is 3 * 36 - 6 = 102 pixels wide, so centring starts it at x = 269.
int textWidth(const char *s, int scale) { return int(strlen(s)) * 6 * scale - scale; }

void drawText(Picture &p, int x, int y, int scale, uint8_t colour, const char *s) {
    for (; *s; s++, x += 6 * scale) {
        const char *rows = glyphRows(*s);
        // The for statement still moves x on by a whole cell, which is how a space leaves its gap.
        if (!rows) continue;
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++)
                if (rows[r * 5 + c] == '1') p.rect(x + c * scale, y + r * scale, scale, scale, colour);
    }
}

void drawTextCentred(Picture &p, int y, int scale, uint8_t colour, const char *s) {
    drawText(p, (W - textWidth(s, scale)) / 2, y, scale, colour, s);
}

// A fixed bit mixer instead of a random generator: equal inputs give equal outputs, so each run
// draws the same stars and makes the same drum noise.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

// Positions depend only on seed and i, so repeated calls put the stars in the same places. twinkle
// affects brightness alone: for a given value about one star in eight turns full white, and a
// negative value switches this off.
void drawStars(Picture &p, int count, uint32_t seed, int twinkle) {
    for (int i = 0; i < count; i++) {
        uint32_t h = hash(seed + uint32_t(i) * 7919u);
        int x = int(h % W), y = int((h >> 10) % H);
        int v = GREY + 40 + int((h >> 20) % 24);
        if (twinkle >= 0 && (hash(h + uint32_t(twinkle)) & 7) == 0) v = GREY + 63;
        p.set(x, y, uint8_t(v));
    }
}

// ---- scenes -------------------------------------------------------------------
// A: a title banner scrolling over a starry sky.
struct SceneTitle {
    // The text is 53 characters of 48 pixels from column 16, so it ends at 2560 and leaves 128
    // blank columns before the banner wraps. A much longer text needs a wider banner, or it would
    // overwrite its own start.
    static constexpr int kBannerW = 2688, kBannerY = 176, kBannerH = 128;
    std::vector<uint8_t> banner = std::vector<uint8_t>(size_t(kBannerW) * kBannerH);
    Picture sky;
    SceneTitle() {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) sky.at(x, y) = uint8_t(BLUE + y * 40 / H);
        drawStars(sky, 180, 11, -1);
        drawTextCentred(sky, 40, 6, GREY + 63, "VOK");
        drawTextCentred(sky, 400, 3, GREY + 50, "A PLAYER FOR KWINT MOVIES");
        for (int y = 0; y < kBannerH; y++)
            for (int x = 0; x < kBannerW; x++)
                banner[size_t(y) * kBannerW + x] = uint8_t(y < 8 || y >= kBannerH - 8 ? FIRE + 40 : GREY + 8);
        // The banner text, drawn into a wide picture and copied across.
        const char *text = "KWINT MOVIES - CODECS 47 AND 48 - SOUND - PALETTES - ";
        int x = 16;
        for (const char *s = text; *s; s++, x += 6 * 8) {
            const char *rows = glyphRows(*s);
            if (!rows) continue;
            for (int r = 0; r < 7; r++)
                for (int c = 0; c < 5; c++)
                    if (rows[r * 5 + c] == '1')
                        for (int yy = 0; yy < 8; yy++)
                            for (int xx = 0; xx < 8; xx++) {
                                int bx = (x + c * 8 + xx) % kBannerW, by = 36 + r * 8 + yy;
                                // The shade rises with each glyph row from FIRE + 20 to FIRE + 56,
                                // still inside the fire ramp.
                                banner[size_t(by) * kBannerW + bx] = uint8_t(FIRE + 20 + r * 6);
                            }
        }
    }
    // Copying sky wipes the previous frame. The banner then moves left by 2 pixels a frame, and
    // the modulo joins its right end to its left.
    void draw(Picture &p, int t) {
        p = sky;
        int shift = 2 * t;
        for (int y = 0; y < kBannerH; y++)
            for (int x = 0; x < W; x++) p.at(x, kBannerY + y) = banner[size_t(y) * kBannerW + (x + shift) % kBannerW];
    }
};

// B: balls bouncing over a still background: motion copies, fills and glyphs.
struct SceneBalls {
    struct Ball {
        int x, y, r, vx, vy, hue;
    };
    Ball balls[6] = {{100, 150, 40, 3, 1, 0},  {300, 300, 32, -3, 1, 1}, {500, 120, 36, 3, -1, 2},
                     {200, 380, 28, -3, -1, 0}, {420, 240, 44, 3, 1, 1}, {560, 380, 24, -3, -1, 2}};
    Picture back;
    SceneBalls() {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) back.at(x, y) = uint8_t(GREEN + 8 + (y / 16) * 40 / 30);
        drawTextCentred(back, 24, 4, GREY + 63, "BLOCKS AND GLYPHS");
    }
    void step() {
        for (auto &b : balls) {
            // The next position is tested before the move, and the speed is reversed if it would
            // cross an edge. This relies on the balls starting inside the limits. The 72 keeps
            // them below the title, which covers rows 24 to 51.
            if (b.x + b.vx - b.r < 0 || b.x + b.vx + b.r >= W) b.vx = -b.vx;
            if (b.y + b.vy - b.r < 72 || b.y + b.vy + b.r >= H) b.vy = -b.vy;
            b.x += b.vx;
            b.y += b.vy;
        }
    }
    void draw(Picture &p) {
        p = back;
        for (const auto &b : balls)
            for (int y = -b.r; y <= b.r; y++)
                for (int x = -b.r; x <= b.r; x++) {
                    int d2 = x * x + y * y;
                    if (d2 > b.r * b.r) continue;
                    // Rings of shading that move with the ball.
                    int ring = int(std::sqrt(double(d2))) * 5 / b.r;
                    int base = b.hue == 0 ? FIRE : b.hue == 1 ? BLUE : GREY;
                    // ring goes from 0 at the centre to 5 where d2 equals r * r, so the shade
                    // falls from 63 to 18 and never leaves the ball's ramp.
                    p.set(b.x + x, b.y + y, uint8_t(base + 63 - ring * 9));
                }
    }
};

// C: a smooth landscape made from a half-size picture the way low-key frames
// are, so that its first frame codes exactly as a low-key frame; then it pans.
struct SceneLand {
    // Taller than the screen so that the window can move down: draw() may take t up to 640 - 480 =
    // 160, and the scene uses 0 to 74.
    static constexpr int kCanvasH = 640;
    std::vector<uint8_t> canvas;
    explicit SceneLand(const Palette &pal) {
        int hw = W / 2, hh = kCanvasH / 2;
        std::vector<uint8_t> half(size_t(hw) * hh);
        for (int y = 0; y < hh; y++)
            for (int x = 0; x < hw; x++) {
                // The ridge lies between 85 and 215, so the division by hill below is never by
                // zero.
                double hill = 150 + 40 * std::sin(x * 0.03) + 25 * std::sin(x * 0.071 + 1.3);
                double v;
                if (y < hill)
                    v = BLUE + 50 - y * 40.0 / hill;
                else
                    v = GREEN + 20 + std::fmod((y - hill) * 0.5 + 12 * std::sin(x * 0.05), 40.0);
                // The sky runs from BLUE + 50 down to just above BLUE + 10. The ground stays
                // between GREEN + 8 and GREEN + 60, since fmod keeps a negative sign and the sine
                // can bring its argument down to -12.
                half[size_t(y) * hw + x] = uint8_t(v);
            }
        // enc47 derives its blend table from the palette set on it, so pal has to be that same
        // palette for a low-key frame to rebuild this picture.
        std::vector<uint8_t> packed = kwMakeBlendTable(pal.c);
        std::vector<uint8_t> table(65536);
        vokasm_smooth_table_load(table.data(), packed.data());
        canvas.assign(size_t(W) * kCanvasH, 0);
        vokasm_lowkey_decompress(canvas.data(), W, W, kCanvasH, half.data(), int32_t(half.size()), table.data());
    }
    void draw(Picture &p, int t) { memcpy(p.px.data(), &canvas[size_t(t) * W], size_t(W) * H); }
};

// D: two title cards shown in turn: key-buffer copies and repeated frames.
struct SceneCards {
    Picture a, b;
    SceneCards() {
        a.rect(0, 0, W, H, GREY + 10);
        b.rect(0, 0, W, H, GREY + 10);
        a.rect(40, 40, W - 80, H - 80, BLUE + 20);
        b.rect(40, 40, W - 80, H - 80, FIRE + 30);
        drawTextCentred(a, 150, 8, GREY + 63, "CODEC 47");
        drawTextCentred(a, 300, 3, GREY + 55, "THREE ROTATING BUFFERS");
        drawTextCentred(b, 150, 8, GREY + 63, "KEY FRAME");
        drawTextCentred(b, 300, 3, GREY + 55, "COPIED BACK FROM THE KEY BUFFER");
    }
};

// E: a checkerboard sliding diagonally under a still title, in codec 48.
void drawChecker(Picture &p, int t) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Adding t to both coordinates slides the squares up and left by a pixel a frame. The
            // shade comes from cx and cy, so it travels with its square.
            int cx = (x + t) / 32, cy = (y + t) / 32;
            p.at(x, y) = uint8_t(((cx + cy) & 1) ? BLUE + 12 : BLUE + 30 + ((cx * 7 + cy * 3) & 15));
        }
    p.rect(96, 176, W - 192, 128, GREY + 6);
    drawTextCentred(p, 200, 8, FIRE + 60, "CODEC 48");
}

// F: credits rolling up over the night sky.
void drawCredits(Picture &p, int t) {
    static const char *lines[] = {"THE END", "", "PICTURES: CODECS 47 AND 48", "SOUND: 22050 HZ STEREO",
                                  "PALETTES: FADES AND TRANSITIONS", "", "MADE WITH KWINT DEMO", "", "VOK"};
    // This clears the whole picture, so the stars have to be drawn after this function.
    p.rect(0, 0, W, H, BLUE + 2);
    for (int i = 0; i < int(sizeof lines / sizeof *lines); i++) {
        int y = H - 40 + i * 56 - t * 2;
        if (y > -40 && y < H) drawTextCentred(p, y, 4, uint8_t(GREY + 63 - (i % 3) * 6), lines[i]);
    }
}

}  // namespace

// ---- music ---------------------------------------------------------------------
namespace {

// Thirty seconds of music in A minor at 120 beats a minute: bass, pad,
// arpeggio and drums.
std::vector<int16_t> demoMusic(double seconds) {
    const int rate = 22050;
    size_t n = size_t(seconds * rate);
    std::vector<double> left(n, 0.0), right(n, 0.0);
    const double beat = 0.5;  // 120 beats a minute
    // A minor, F, C, G: one chord a bar of four beats.
    static const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    // Note 69 is 440 Hz and twelve notes make an octave, so 57 gives 220 Hz.
    auto freq = [](int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); };
    for (size_t i = 0; i < n; i++) {
        double t = double(i) / rate;
        int beatIndex = int(t / beat);
        double inBeat = t - beatIndex * beat;
        // A bar lasts two seconds, so the four chords repeat every eight.
        int bar = (beatIndex / 4) % 4;
        const int *ch = chords[bar];
        // Bass: the root an octave down, eighth notes with a soft decay.
        double eighth = std::fmod(t, beat / 2);
        double bass = std::sin(2 * kPi * freq(ch[0] - 12) * t) * std::exp(-eighth * 6) * 0.30;
        // Pad: the three notes, slowly breathing.
        double pad = 0;
        for (int k = 0; k < 3; k++) pad += std::sin(2 * kPi * freq(ch[k]) * t + k) * 0.06;
        pad *= 0.7 + 0.3 * std::sin(2 * kPi * t / 4);
        // Arpeggio: sixteenth notes up the chord, a square tone panned across.
        int step = int(t / (beat / 4));
        // Three chord notes, then the same three an octave higher: steps 0 to 5 over A minor give
        // 57, 60, 64, 69, 72, 76. step counts from the start of the music, so the pattern does not
        // restart with the bar.
        int note = ch[step % 3] + 12 * ((step / 3) % 2);
        double sixteenth = std::fmod(t, beat / 4);
        double sq = std::sin(2 * kPi * freq(note) * t) > 0 ? 1.0 : -1.0;
        double arp = sq * std::exp(-sixteenth * 18) * 0.09;
        double pan = 0.5 + 0.4 * std::sin(2 * kPi * t / 8);
        // Drums: a kick on every beat, a hat between.
        double kick = std::sin(2 * kPi * (50 + 120 * std::exp(-inBeat * 30)) * inBeat) * std::exp(-inBeat * 12) * 0.45;
        // The half-beat shift makes hatT zero at 0.25 s, 0.75 s and so on, midway between the
        // kicks.
        double hatT = std::fmod(t + beat / 2, beat);
        double noise = (double(hash(uint32_t(i)) & 0xFFFF) / 32768.0 - 1.0);
        double hat = noise * std::exp(-hatT * 60) * 0.10;
        // Fade in over the first second and out over the last two.
        double env = std::min(1.0, t) * std::min(1.0, (seconds - t) / 2);
        double common = (bass + pad + kick) * env;
        left[i] = common + (arp * (1 - pan) + hat * 0.6) * env;
        right[i] = common + (arp * pan + hat * 0.4) * env;
    }
    std::vector<int16_t> pcm(2 * n);
    for (size_t i = 0; i < n; i++) {
        // tanh squeezes the mix into -1 to 1, so a sample stays within 26000 and cannot overflow
        // int16_t. Left and right samples alternate.
        pcm[2 * i] = int16_t(std::lround(std::tanh(left[i]) * 26000));
        pcm[2 * i + 1] = int16_t(std::lround(std::tanh(right[i]) * 26000));
    }
    return pcm;
}

}  // namespace

// *movie is written only on success and *error only on failure. summary and progress may be null.
bool kwMakeDemo(std::vector<uint8_t> *movie, tDemoSummary *summary, std::string *error,
                void (*progress)(int done, int total)) {
    Palette normal = makePalette(0, 1), night = makePalette(0, 0.45), sunset = makePalette(0.8, 0.95);
    Palette black;
    memset(black.c, 0, sizeof black.c);

    tVideoEncoderOptions options;
    options.keyInterval = 0;  // key frames at the scene changes
    tVideoEncoder *e47 = kwVideoEncoderCreate(47, W, H, options);
    tVideoEncoder *e48 = kwVideoEncoderCreate(48, W, H, options);
    if (!e47 || !e48) {
        kwVideoEncoderDestroy(e47);
        kwVideoEncoderDestroy(e48);
        *error = "the picture encoders are not available";
        return false;
    }
    // Both encoders keep the normal palette for the whole movie; fades, dusk and sunset travel
    // only in the tMuxFrame fields.
    kwVideoEncoderSetPalette(e47, normal.c);
    kwVideoEncoderSetPalette(e48, normal.c);

    SceneTitle title;
    SceneBalls balls;
    SceneLand land(normal);
    SceneCards cards;
    Picture pic;
    std::vector<tMuxFrame> frames(kFrames);
    // The loop reads entries 0 to 15 of fadeIn and 0 to 20 of fadeOut, one more than the step
    // counts given here.
    std::vector<std::vector<uint8_t>> fadeIn = kwMakeFade(black.c, normal.c, 15);
    std::vector<std::vector<uint8_t>> fadeOut = kwMakeFade(normal.c, black.c, 20);

    for (int f = 0; f < kFrames; f++) {
        tMuxFrame &fr = frames[size_t(f)];
        int codec = 47;
        // A forced method has to be requested before the frame is encoded. enc47 uses it at the
        // next key frame and then forgets it, so each scene asks again.
        bool key = false;
        if (f < 75) {
            // Title: a raw key frame, faded in from black.
            if (f == 0) kwVideoEncoderForceKeyMethod(e47, 0), key = true;
            title.draw(pic, f);
            // Frame 0 carries two fade entries and frames 1 to 14 one each, so entry 15 goes out
            // with frame 14. Frame 15 then sets the normal palette itself.
            if (f == 0) fr.xpal = {fadeIn[0], fadeIn[1]};
            else if (f < 15) fr.xpal = {fadeIn[size_t(f) + 1]};
            else if (f == 15) fr.newPalette.assign(normal.c, normal.c + 768);
        } else if (f < 150) {
            // Balls: a run-length key frame; dusk falls and lifts by palette transitions.
            if (f == 75) kwVideoEncoderForceKeyMethod(e47, 5), key = true;
            else balls.step();
            // Frame 75 skips step() and shows the starting positions. The balls keep their state
            // between frames, so step() must run once for each later one.
            balls.draw(pic);
            if (f == 100) fr.transitionKind = 2, fr.transitionPalette.assign(night.c, night.c + 768);
            if (f == 130) fr.transitionKind = 4, fr.transitionPalette.assign(normal.c, normal.c + 768);
        } else if (f < 225) {
            // Landscape: a low-key key frame, then a pan; a slow sunset and a quick return.
            if (f == 150) kwVideoEncoderForceKeyMethod(e47, 1), key = true;
            land.draw(pic, f - 150);
            if (f == 165) fr.transitionKind = 5, fr.transitionPalette.assign(sunset.c, sunset.c + 768);
            if (f == 210) fr.transitionKind = 1, fr.transitionPalette.assign(normal.c, normal.c + 768);
        } else if (f < 300) {
            // Cards: block-coded key frame, then copies of the delta and key buffers.
            if (f == 225) kwVideoEncoderForceKeyMethod(e47, 2), key = true;
            int k = f - 225;
            // Card b shows at k = 1 and for k = 20 to 29, 40 to 49 and 60 to 69. If k = 1 is coded
            // as a delta frame, enc47 moves card a into its key buffer, so k = 2 is a copy of the
            // key buffer and k = 3 a copy of the delta buffer.
            bool showB = k == 1 || (k >= 20 && (k / 10) % 2 == 0);
            pic = showB ? cards.b : cards.a;
            if (f == 240) fr.transitionKind = 3, fr.transitionPalette.assign(sunset.c, sunset.c + 768);
            if (f == 270) fr.transitionKind = 3, fr.transitionPalette.assign(normal.c, normal.c + 768);
        } else if (f < 375) {
            codec = 48;
            // e48 gets its first picture here, so it has nothing earlier to build on.
            key = f == 300;
            drawChecker(pic, f - 300);
        } else {
            // e47 last coded frame 299, a card, so the credits start afresh with a key frame. No
            // method is forced, which leaves the choice to the encoder.
            key = f == 375;
            drawCredits(pic, f - 375);
            drawStars(pic, 120, 5, f);
            // With 450 frames the fade starts at 430 and its entry 20 goes out with the last
            // frame, 449.
            int fadeStart = kFrames - 20;
            if (f == fadeStart) fr.xpal = {fadeOut[0], fadeOut[1]};
            else if (f > fadeStart) fr.xpal = {fadeOut[size_t(f - fadeStart) + 1]};
        }
        // An encoder builds delta frames on the pictures it was given before, so frames must be
        // encoded in display order, each by one encoder only.
        std::vector<uint8_t> data = kwVideoEncoderEncode(codec == 47 ? e47 : e48, pic.px.data(), key);
        fr.object = kwMakeObject(uint16_t(codec), 0, 0, W, H, data);
        if (progress) progress(f + 1, kFrames);
    }

    // 450 / 15 = 30 seconds, so the sound ends with the pictures.
    std::vector<int16_t> music = demoMusic(double(kFrames) / FPS);
    tMuxStats ms;
    *movie = kwMuxMovie(black.c, FPS, frames, music, &ms);
    if (summary) {
        summary->frames = kFrames;
        summary->bytes = movie->size();
        // Frames 300 to 374, the checkerboard scene; this number has to follow any change to its
        // bounds.
        summary->frames48 = 75;
        summary->soundSnrDb = ms.snrDb;
        // The summary is read from the encoder, so this must come before the encoder is destroyed.
        summary->methods = kwVideoEncoderSummary(e47);
    }
    kwVideoEncoderDestroy(e47);
    kwVideoEncoderDestroy(e48);
    return true;
}
