// Movie making: round trips through `kwint make` and `kwint framemd5`, the
// sound block coder, and the errors a user meets.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/kwint_run.h"
#include "base/byteorder.h"
#include "kwint/container.h"
#include "kwint/vokaudio.h"
#include "tools/common/checksum.h"
#include "tools/common/movie_reader.h"
#include "tools/common/png.h"
#include "tools/make/enc_sound.h"
#include "tools/make/images.h"

using kwtest::runKwint;
using kwtest::tempPath;

namespace {

std::string md5(const uint8_t *p, size_t n) {
    char out[33];
    md5_of(p, n, out);
    return out;
}

struct Clip {
    int w, h;
    uint8_t palette[768];
    std::vector<std::vector<uint8_t>> frames;
};

// Pictures with a still background, a moving square, a scrolling stripe and
// some noise, so that every kind of block turns up.
Clip makeClip(int w, int h, int count, uint32_t seed) {
    Clip c{w, h, {}, {}};
    for (int i = 0; i < 256; i++) {
        c.palette[3 * i] = uint8_t(i);
        c.palette[3 * i + 1] = uint8_t(255 - i);
        c.palette[3 * i + 2] = uint8_t(i * 7);
    }
    std::mt19937 rng(seed);
    for (int f = 0; f < count; f++) {
        std::vector<uint8_t> px(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t v = uint8_t(10 + y / 8);
                if (y >= 8 && y < 16) v = uint8_t(100 + ((x + 2 * f) / 5) % 7);
                int sx = 4 + 3 * f, sy = 20 + f;
                if (x >= sx && x < sx + 12 && y >= sy && y < sy + 10) v = uint8_t(200 + (x - sx) / 4);
                if (y >= h - 6 && (rng() & 3) == 0) v = uint8_t(rng());
                px[size_t(y) * w + x] = v;
            }
        c.frames.push_back(px);
    }
    return c;
}

std::vector<std::string> writeClip(const Clip &c, const std::string &dir) {
    std::vector<std::string> paths;
    std::string error;
    mkdir(dir.c_str(), 0755);
    for (size_t i = 0; i < c.frames.size(); i++) {
        char name[64];
        snprintf(name, sizeof name, "/f%03zu.png", i);
        paths.push_back(dir + name);
        EXPECT_TRUE(kwWritePngIndexed(paths.back(), c.frames[i].data(), c.w, c.h, c.palette, &error)) << error;
    }
    return paths;
}

std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The framemd5 lines a lossless movie of the clip must give (size w x h).
void expectFrames(const std::string &out, const Clip &c) {
    std::vector<std::string> got = lines(out);
    ASSERT_GE(got.size(), c.frames.size() + 3) << out;
    EXPECT_EQ(got[1], "#size " + std::to_string(c.w) + "x" + std::to_string(c.h));
    std::string pal = md5(c.palette, 768);
    for (size_t i = 0; i < c.frames.size(); i++)
        EXPECT_EQ(got[2 + i], "frame " + std::to_string(i) + " " + md5(c.frames[i].data(), c.frames[i].size()) +
                                  " " + pal + " 0")
            << "frame " << i;
}

class MakeRoundTrip : public testing::TestWithParam<int> {};

TEST_P(MakeRoundTrip, LosslessPicturesComeBackExactly) {
    Clip c = makeClip(64, 48, 12, 7);
    std::string dir = tempPath("rt" + std::to_string(GetParam()));
    writeClip(c, dir);
    std::string movie = dir + "/m.kwi";
    auto made = runKwint("make --codec " + std::to_string(GetParam()) + " -o " + movie + " " + dir);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("12 frames"), std::string::npos) << made.out;
    auto played = runKwint("framemd5 --size 64x48 " + movie);
    ASSERT_EQ(played.status, 0) << played.err;
    expectFrames(played.out, c);
    system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(Codecs, MakeRoundTrip, testing::Values(47, 48));

TEST(Make, PicturesAreEdgePaddedToMultiplesOfEight) {
    Clip c = makeClip(60, 44, 3, 3);
    std::string dir = tempPath("pad");
    writeClip(c, dir);
    auto made = runKwint("make -o " + dir + "/m.kwi " + dir);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("padded to 64x48"), std::string::npos) << made.err;
    Clip padded{64, 48, {}, {}};
    memcpy(padded.palette, c.palette, 768);
    for (auto &f : c.frames) {
        std::vector<uint8_t> p(64 * 48);
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) p[size_t(y) * 64 + x] = f[size_t(std::min(y, 43)) * 60 + std::min(x, 59)];
        padded.frames.push_back(p);
    }
    auto played = runKwint("framemd5 --size 64x48 " + dir + "/m.kwi");
    ASSERT_EQ(played.status, 0) << played.err;
    expectFrames(played.out, padded);
    system(("rm -rf " + dir).c_str());
}

TEST(Make, MovieInsideAnExecutablePlaysAtOneMebibyte) {
    Clip c = makeClip(64, 48, 4, 5);
    std::string dir = tempPath("exe");
    writeClip(c, dir);
    std::string exe = dir + "/player.bin";
    FILE *f = fopen(exe.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 5000; i++) fputc(i & 0xFF, f);
    fclose(f);
    ASSERT_EQ(runKwint("make -o " + dir + "/plain.kwi " + dir + "/*.png").status, 0);
    auto made = runKwint("make --offset-exe " + exe + " -o " + dir + "/with.exe " + dir + "/*.png");
    ASSERT_EQ(made.status, 0) << made.err;
    auto plain = runKwint("framemd5 --size 64x48 " + dir + "/plain.kwi");
    auto inside = runKwint("framemd5 --size 64x48 --offset 1048576 " + dir + "/with.exe");
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(plain.out, inside.out);

    // An executable of more than 1 MiB cannot carry the movie at 1 MiB.
    std::vector<char> big(0x100001, 'x');
    f = fopen(exe.c_str(), "wb");
    fwrite(big.data(), 1, big.size(), f);
    fclose(f);
    auto refused = runKwint("make --offset-exe " + exe + " -o " + dir + "/big.exe " + dir + "/*.png");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("larger than 1 MiB"), std::string::npos) << refused.err;
    system(("rm -rf " + dir).c_str());
}

TEST(Make, UserErrorsGiveAMessageAndStatusOne) {
    Clip a = makeClip(64, 48, 2, 1), b = makeClip(32, 48, 1, 2);
    std::string dir = tempPath("err");
    writeClip(a, dir);
    std::string error;
    ASSERT_TRUE(kwWritePngIndexed(dir + "/small.png", b.frames[0].data(), 32, 48, b.palette, &error));
    FILE *junk = fopen((dir + "/junk.wav").c_str(), "wb");
    fputs("this is not sound", junk);
    fclose(junk);
    mkdir((dir + "/sub").c_str(), 0755);
    struct Case {
        std::string out, args, message;
    } cases[] = {
        {"out.kwi", dir + "/f000.png " + dir + "/missing.png",
         "cannot open " + dir + "/missing.png: No such file or directory\n"},
        {"out.kwi", dir + "/f000.png " + dir + "/small.png", "is 32x48 but the first picture is 64x48"},
        {"out.kwi", "--sound " + dir + "/junk.wav " + dir + "/f000.png", "junk.wav: cannot read sound"},
        {"out.kwi", "--sound " + dir + "/nothere.wav " + dir + "/f000.png",
         "cannot open " + dir + "/nothere.wav: No such file or directory\n"},
        {"out.kwi", "--sound " + dir + "/sub " + dir + "/f000.png", "cannot open " + dir + "/sub: is a directory\n"},
        {"out.kwi", "--offset-exe " + dir + "/sub " + dir + "/f000.png", "cannot open " + dir + "/sub: is a directory\n"},
        {"sub", dir + "/f000.png", "cannot write " + dir + "/sub: is a directory\n"},
        {"nodir/out.kwi", dir + "/f000.png", "cannot write " + dir + "/nodir/out.kwi: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        auto r = runKwint("make -o " + dir + "/" + c.out + " " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err.rfind("kwint make: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(runKwint("make " + dir + "/f000.png").status, 2);  // no -o
    system(("rm -rf " + dir).c_str());
}

std::string fileText(const std::string &path) {
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

// A value may also follow its option after an equals sign: the same movie,
// the same messages.
TEST(Make, OptionValuesFollowAnEqualsSignToo) {
    Clip c = makeClip(64, 48, 6, 11);
    std::string dir = tempPath("equals");
    writeClip(c, dir);
    std::vector<int16_t> pcm(2 * 22050 / 2);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = int16_t(6000 * std::sin(double(i) / 9));
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open((dir + "/in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    sf_writef_short(sf, pcm.data(), sf_count_t(pcm.size() / 2));
    sf_close(sf);
    FILE *f = fopen((dir + "/player.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("a player", f);
    fclose(f);
    const std::string out = dir + "/m.kwi";
    struct Case {
        std::string spaced, joined;
        int status;
    } cases[] = {
        {"--codec 48 --fps 10", "--codec=48 --fps=10", 0},
        {"--quality 40 --key-interval 3", "--quality=40 --key-interval=3", 0},
        {"--sound " + dir + "/in.wav", "--sound=" + dir + "/in.wav", 0},
        {"--offset-exe " + dir + "/player.bin", "--offset-exe=" + dir + "/player.bin", 0},
        {"--codec 49", "--codec=49", 2},
        {"--fps 61", "--fps=61", 2},
        {"--quality x", "--quality=x", 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.joined);
        auto a = runKwint("make -o " + out + " " + k.spaced + " " + dir + "/*.png");
        std::string movieA = fileText(out);
        remove(out.c_str());
        auto b = runKwint("make -o " + out + " " + k.joined + " " + dir + "/*.png");
        EXPECT_EQ(a.status, k.status) << a.err;
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(fileText(out), movieA);
        if (k.status == 0) {
            EXPECT_FALSE(movieA.empty());
        }
        remove(out.c_str());
    }
    system(("rm -rf " + dir).c_str());
}

// True-colour pictures made by an independent writer (ImageMagick), two scenes.
TEST(Make, TrueColourPicturesGetOnePaletteOrOnePerScene) {
    std::string dir = tempPath("rgb");
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 6; i++) {
        const char *colours = i < 3 ? "red-yellow" : "navy-cyan";
        char cmd[512];
        snprintf(cmd, sizeof cmd,
                 "convert -size 64x48 gradient:%s -fill white -draw 'rectangle %d,10 %d,20' PNG24:%s/f%d.png",
                 colours, 4 + 6 * i, 14 + 6 * i, dir.c_str(), i);
        if (system(cmd) != 0) GTEST_SKIP() << "ImageMagick's convert is not available";
    }
    auto one = runKwint("make -o " + dir + "/one.kwi " + dir + "/*.png");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("palettes: 1"), std::string::npos) << one.out;
    auto scenes = runKwint("make --scene-palettes --dither -o " + dir + "/scenes.kwi " + dir + "/*.png");
    ASSERT_EQ(scenes.status, 0) << scenes.err;
    EXPECT_NE(scenes.out.find("palettes: 2"), std::string::npos) << scenes.out;
    auto info = runKwint("info " + dir + "/scenes.kwi");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("NPAL"), std::string::npos) << info.out;

    // Each picture plays back close to its original colours.
    auto exported = runKwint("export " + dir + "/scenes.kwi --size 64x48 --png " + dir + "/out");
    ASSERT_EQ(exported.status, 0) << exported.err;
    for (int i = 0; i < 6; i++) {
        char cmd[512];
        snprintf(cmd, sizeof cmd, "compare -metric RMSE %s/f%d.png %s/out/frame%06d.png null: 2>&1", dir.c_str(), i,
                 dir.c_str(), i);
        FILE *p = popen(cmd, "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        buf[n] = 0;
        double rmse = atof(buf);  // "123.4 (0.00188)": in 16-bit units
        EXPECT_LT(rmse / 65535.0, 0.03) << "frame " << i << ": " << buf;
    }

    // The lossy mode codes smaller than the lossless one.
    auto lossy = runKwint("make --quality 40 -o " + dir + "/lossy.kwi " + dir + "/*.png");
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    struct stat a, b;
    ASSERT_EQ(stat((dir + "/one.kwi").c_str(), &a), 0);
    ASSERT_EQ(stat((dir + "/lossy.kwi").c_str(), &b), 0);
    EXPECT_LE(b.st_size, a.st_size);
    system(("rm -rf " + dir).c_str());
}

double snrDb(const std::vector<int16_t> &ref, const std::vector<int16_t> &got) {
    double s = 0, n = 0;
    for (size_t i = 0; i < std::min(ref.size(), got.size()); i++) {
        s += double(ref[i]) * ref[i];
        n += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
    }
    return n > 0 ? 10 * std::log10(s / n) : 999;
}

TEST(Make, SoundDecodesWithinTheCodingError) {
    Clip c = makeClip(64, 48, 30, 9);  // two seconds at 15 frames a second
    std::string dir = tempPath("snd");
    writeClip(c, dir);
    // A chord with a sweep, at the movie's own rate.
    std::vector<int16_t> pcm(2 * 22050 * 2);
    for (size_t i = 0; i < pcm.size() / 2; i++) {
        double t = double(i) / 22050;
        pcm[2 * i] = int16_t(9000 * std::sin(2 * M_PI * 330 * t) + 4000 * std::sin(2 * M_PI * (200 + 400 * t) * t));
        pcm[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * 523 * t));
    }
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open((dir + "/in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    sf_writef_short(sf, pcm.data(), sf_count_t(pcm.size() / 2));
    sf_close(sf);

    auto made = runKwint("make --sound " + dir + "/in.wav -o " + dir + "/m.kwi " + dir + "/*.png");
    ASSERT_EQ(made.status, 0) << made.err;
    auto exported = runKwint("export " + dir + "/m.kwi --size 64x48 --wav " + dir + "/out.wav");
    ASSERT_EQ(exported.status, 0) << exported.err;
    SF_INFO outInfo{};
    sf = sf_open((dir + "/out.wav").c_str(), SFM_READ, &outInfo);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(outInfo.samplerate, 22050);
    EXPECT_EQ(outInfo.channels, 2);
    std::vector<int16_t> got(size_t(outInfo.frames) * 2);
    sf_readf_short(sf, got.data(), outInfo.frames);
    sf_close(sf);
    EXPECT_GE(got.size(), pcm.size() * 9 / 10);
    EXPECT_GT(snrDb(pcm, got), 40.0);
    system(("rm -rf " + dir).c_str());
}

// What the player's own block decoder makes of a coded block.
std::vector<int16_t> playerDecode(const std::vector<uint8_t> &block) {
    std::vector<uint8_t> ring(4096);
    tSoundStream stream{};
    stream.data = ring.data();
    stream.size = int32_t(ring.size());
    vokkwint_globals.streamBufferNextIn = 0;
    DecompressSoundBuffer(block.data(), &stream);
    std::vector<int16_t> pcm(2048);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = int16_t(ring[2 * i] | (ring[2 * i + 1] << 8));
    return pcm;
}

TEST(SoundBlock, CodesRoundTripWithEscapesAndStayInsideTheGatheringBuffer) {
    std::mt19937 rng(4);
    struct Case {
        const char *name;
        std::vector<int16_t> pcm;
    };
    std::vector<Case> cases;
    std::vector<int16_t> quiet(2048), spike(2048), noise(2048), loud(2048);
    for (int i = 0; i < 2048; i++) {
        quiet[size_t(i)] = int16_t(int(rng() % 200) - 100);
        spike[size_t(i)] = int16_t(i % 2 ? 50 : -50);
        noise[size_t(i)] = int16_t(rng());
        loud[size_t(i)] = int16_t(i % 2 ? 32767 : -32768);
    }
    spike[100] = 0x1234;  // an outlier the shift cannot reach: sent behind the escape
    cases.push_back({"quiet", quiet});
    cases.push_back({"spike", spike});
    cases.push_back({"noise", noise});
    cases.push_back({"full scale", loud});
    for (const Case &c : cases) {
        std::vector<int16_t> predicted(2048);
        std::vector<uint8_t> block = kwEncodeSoundBlock(c.pcm.data(), predicted.data());
        EXPECT_LE(block.size(), 4096u) << c.name;
        std::vector<int16_t> decoded = playerDecode(block);
        EXPECT_EQ(decoded, predicted) << c.name;
        int shift = block[2] >> 4;
        for (int i = 0; i < 2048; i += 2) EXPECT_LE(std::abs(decoded[size_t(i)] - c.pcm[size_t(i)]), 1 << shift) << c.name;
    }
    std::vector<int16_t> decoded(2048);
    std::vector<uint8_t> block = kwEncodeSoundBlock(spike.data(), decoded.data());
    EXPECT_EQ(decoded[100], 0x1234);
    EXPECT_EQ(block[2] >> 4, 0);  // quiet left channel keeps full precision
}

// The output is never one of the inputs, under any name; the movie is
// written whole into a new file beside the output and renamed over it, so
// that a failed run leaves an existing output as it was, and no temporary
// file stays behind. The movie gets the usual permissions.
TEST(Make, NeverOverwritesAnInputAndReplacesTheOutputWhole) {
    Clip c = makeClip(64, 48, 3, 21);
    std::string dir = tempPath("safe");
    std::vector<std::string> pics = writeClip(c, dir);
    ASSERT_EQ(symlink((dir + "/f001.png").c_str(), (dir + "/link.png").c_str()), 0);
    FILE *f = fopen((dir + "/player.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("a player", f);
    fclose(f);
    const std::string all = dir + "/f000.png " + dir + "/f001.png " + dir + "/f002.png";
    struct Case {
        std::string out, extra;
    } cases[] = {
        {dir + "/f000.png", ""},
        {dir + "/./f001.png", ""},          // the same file under another name
        {dir + "/link.png", ""},            // a link to an input
        {dir + "/player.bin", "--offset-exe " + dir + "/player.bin"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.out);
        std::string before = fileText(k.out);
        auto r = runKwint("make " + k.extra + " -o " + k.out + " " + all);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("kwint make: the output " + k.out + " is the input "), std::string::npos) << r.err;
        EXPECT_EQ(fileText(k.out), before);
    }
    // A run that fails keeps the output there was.
    const std::string out = dir + "/m.kwi";
    ASSERT_EQ(runKwint("make -o " + out + " " + all).status, 0);
    std::string made = fileText(out);
    EXPECT_EQ(runKwint("make -o " + out + " " + all + " " + dir + "/missing.png").status, 1);
    EXPECT_EQ(fileText(out), made);
    // A new movie replaces it; the files have the modes of a plain create.
    ASSERT_EQ(runKwint("make --fps 10 -o " + out + " " + all).status, 0);
    EXPECT_NE(fileText(out), made);
    std::string listing;
    FILE *p = popen(("umask 022; " + std::string(getenv("KWINT_BINARY_DIR") ? getenv("KWINT_BINARY_DIR") : ".") +
                     "/kwint make -o " + out + " " + all + " >/dev/null && stat -c '%a' " + out + " && ls -a " + dir)
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) listing.append(buf, n);
    pclose(p);
    EXPECT_EQ(listing.rfind("644\n", 0), 0u) << listing;
    EXPECT_EQ(listing.find(".m.kwi."), std::string::npos) << listing;  // no temporary file left
    system(("rm -rf " + dir).c_str());
}

// Pictures from a directory are taken in natural order: numbers as numbers,
// letter case ignored; --verbose lists the order.
TEST(Make, TakesADirectorysPicturesInNaturalOrder) {
    const char *names[] = {"10", "B20", "UPPER", "2", "b3", "1", "a"};
    const char *order[] = {"1", "2", "10", "a", "b3", "B20", "UPPER"};
    Clip c = makeClip(64, 48, 7, 5);
    std::string dir = tempPath("natural");
    mkdir(dir.c_str(), 0755);
    std::string error;
    for (int i = 0; i < 7; i++)
        ASSERT_TRUE(kwWritePngIndexed(dir + "/" + names[i] + ".png", c.frames[size_t(i)].data(), 64, 48, c.palette,
                                      &error));
    auto made = runKwint("make --verbose -o " + dir + ".kwi " + dir);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string listed = "pictures, in the order taken:\n";
    for (int i = 0; i < 7; i++) listed += "  " + std::to_string(i) + ": " + dir + "/" + order[i] + ".png\n";
    EXPECT_EQ(made.out.rfind(listed, 0), 0u) << made.out;
    // The movie's frames are the pictures in that order.
    Clip sorted{64, 48, {}, {}};
    memcpy(sorted.palette, c.palette, 768);
    for (const char *name : order)
        for (int i = 0; i < 7; i++)
            if (!strcmp(names[i], name)) sorted.frames.push_back(c.frames[size_t(i)]);
    auto played = runKwint("framemd5 --size 64x48 " + dir + ".kwi");
    ASSERT_EQ(played.status, 0) << played.err;
    expectFrames(played.out, sorted);
    EXPECT_EQ(runKwint("make -o " + dir + ".kwi " + dir).out.find("in the order taken"), std::string::npos);
    system(("rm -rf " + dir + " " + dir + ".kwi").c_str());
}

// make says what it did: sound cut to the pictures (both lengths), no
// "lossless" for pictures reduced to 256 colours (the reduction's PSNR
// instead), the palettes as they are made, transparency dropped (once),
// libpng's warnings kept off the terminal, methods by name with their
// number as info gives them; and --lossless with --quality is refused.
TEST(Make, SaysWhatWasDone) {
    std::string dir = tempPath("says");
    mkdir(dir.c_str(), 0755);
    auto sh = [](const std::string &cmd) { return system(cmd.c_str()) == 0; };
    if (!sh("command -v convert >/dev/null && command -v sox >/dev/null")) GTEST_SKIP() << "convert or sox missing";
    for (int i = 0; i < 4; i++) {
        char cmd[512];
        // True colour of many more than 256 colours, two with transparent
        // columns, all interlaced.
        snprintf(cmd, sizeof cmd,
                 "convert -size 64x48 -seed 7 plasma:red-navy -alpha off -fill white -draw 'rectangle %d,10 %d,20' %s "
                 "-interlace PNG PNG32:%s/rgb%d.png",
                 4 + 6 * i, 14 + 6 * i, i >= 2 ? "-alpha set -channel A -fx 'i<8?0:1' +channel" : "", dir.c_str(), i);
        ASSERT_TRUE(sh(cmd)) << cmd;
        // Palettised, each with its own palette.
        snprintf(cmd, sizeof cmd, "convert -size 64x48 gradient:%s -colors 16 PNG8:%s/pal%d.png",
                 i % 2 ? "green-yellow" : "black-orange", dir.c_str(), i);
        ASSERT_TRUE(sh(cmd)) << cmd;
    }
    ASSERT_TRUE(sh("sox -n -r 22050 -c 2 " + dir + "/long.wav synth 2 sine 440 2>/dev/null"));
    const std::string rgb = dir + "/rgb*.png", pal = dir + "/pal*.png", out = " -o " + dir + "/m.kwi ";
    struct Case {
        const char *name;
        std::string args;
        int status;
        std::vector<std::string> says, never;  // in stdout and stderr together
    } cases[] = {
        {"sound longer than the pictures", "--sound " + dir + "/long.wav" + out + pal, 0,
         {"kwint make: note: the sound lasts 2.00 s, the pictures 0.27 s; the sound is cut to 0.27 s\n"}, {}},
        {"true colour reduced", out + rgb, 0,
         {"codec 47, exact coding of the pictures reduced to 256 colours (PSNR ", "transparent pixels"},
         {", lossless", "nterlace", "libpng"}},
        {"lossy true colour", "--quality 50" + out + rgb, 0,
         {"codec 47, lossy (quality 50), from the pictures reduced to 256 colours (PSNR "}, {"lossless"}},
        // Four palettes of 16 colours: one palette holds them all, and the movie is exact.
        {"palettes differ", out + pal, 0,
         {"reducing them to one\n", "codec 47, lossless (the pictures hold no more than 256 colours)\n"}, {}},
        {"a palette per scene", "--scene-palettes" + out + pal, 0, {"reducing them to one per scene\n"},
         {"reducing them to one\n"}},
        {"palettised, one palette", out + dir + "/pal0.png", 0, {"codec 47, lossless\n", "methods: "}, {"PSNR"}},
        {"lossless and quality", "--lossless --quality 50" + out + pal, 2,
         {"kwint make: --lossless and --quality exclude each other"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runKwint("make " + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string all = r.out + r.err;
        for (const std::string &part : c.says) EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
        for (const std::string &part : c.never) EXPECT_EQ(all.find(part), std::string::npos) << part << "\n" << all;
        size_t notes = 0;
        for (size_t at = all.find("transparent pixels"); at != std::string::npos; at = all.find("transparent pixels", at + 1))
            notes++;
        EXPECT_LE(notes, 1u) << all;
    }
    // The methods by name and number, the same in make and in info.
    auto made = runKwint("make" + out + pal);
    ASSERT_EQ(made.status, 0);
    const std::string line = made.out.substr(made.out.find("methods: ") + 9);
    const std::string first = line.substr(0, line.find(':'));  // "block delta [2]"
    EXPECT_NE(first.find(" ["), std::string::npos) << made.out;
    auto info = runKwint("info " + dir + "/m.kwi");
    EXPECT_NE(info.out.find("    methods: " + first + ": "), std::string::npos) << info.out << made.out;
    system(("rm -rf " + dir).c_str());
}


// ---- Lossy movies ----

// The codec data of every picture object of a movie, in order.
std::vector<std::vector<uint8_t>> pictureObjects(const std::string &path) {
    std::vector<std::vector<uint8_t>> objects;
    tKwMovieReader reader;
    if (kwMovieOpenFile(&reader, path.c_str(), 0) != KW_READ_CHUNK) return objects;
    tKwTopChunk chunk;
    std::vector<uint8_t> payload;
    while (kwMovieNext(&reader, &chunk, payload) == KW_READ_CHUNK) {
        if (chunk.tag != KW_TAG_FRME) continue;
        uint32_t pos = 0;
        tKwSubChunk sub;
        tKwObject obj;
        while (kwFrameNextChunk(payload.data(), uint32_t(payload.size()), &pos, &sub) == 1)
            if (sub.tag == KW_TAG_FOBJ && kwParseObject(sub.payload, sub.size, &obj))
                objects.emplace_back(obj.data, obj.data + obj.dataSize);
    }
    kwMovieClose(&reader);
    return objects;
}

// Whether codec data of the codec starts afresh: sequence 0, and for codec 48
// a key-frame method.
bool isKeyFrame(int codec, const std::vector<uint8_t> &data) {
    if (data.size() < 4) return false;
    if (codec == 47) return rdLE16s(&data[0]) == 0;
    return data[0] != 3 && rdLE16s(&data[2]) == 0;
}

// PSNR in dB of each exported frame against the clip's pictures, through the
// clip's palette (99 for an exact frame).
std::vector<double> exportedPsnr(const std::string &movie, const Clip &c, const std::string &dir) {
    std::vector<double> out;
    auto exported = runKwint("export " + movie + " --png " + dir);
    EXPECT_EQ(exported.status, 0) << exported.err;
    for (size_t i = 0; i < c.frames.size(); i++) {
        char name[64];
        snprintf(name, sizeof name, "/frame%06zu.png", i);
        tPicture pic;
        std::string error;
        if (!kwReadPng(dir + name, &pic, &error)) {
            ADD_FAILURE() << error;
            return out;
        }
        std::vector<uint8_t> rgba = kwPictureRgba(pic);
        double sum = 0;
        for (size_t p = 0; p < c.frames[i].size() && 4 * p + 2 < rgba.size(); p++)
            for (int k = 0; k < 3; k++) {
                const double d = double(rgba[4 * p + size_t(k)]) - c.palette[3 * c.frames[i][p] + k];
                sum += d * d;
            }
        const double mse = sum / (3.0 * double(c.frames[i].size()));
        out.push_back(mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    }
    return out;
}

// A grey clip of two scenes with a hard cut between them: upright stripes
// moving right, then lying stripes moving down. The greys of the two lie
// close together, so that a block of the first passes for one of the second
// under a loose error bound.
Clip stripesWithACut(int w, int h, int before, int after) {
    Clip c{w, h, {}, {}};
    for (int i = 0; i < 256; i++) c.palette[3 * i] = c.palette[3 * i + 1] = c.palette[3 * i + 2] = uint8_t(i);
    for (int f = 0; f < before + after; f++) {
        std::vector<uint8_t> px(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const double v = f < before ? 110 + 30 * std::sin(2 * M_PI * (x + 2 * f) / 10) + 10 * std::cos(y / 7.0)
                                            : 110 + 30 * std::sin(2 * M_PI * (y + f) / 10) + 10 * std::cos(x / 7.0);
                px[size_t(y) * w + x] = uint8_t(std::lround(v));
            }
        c.frames.push_back(px);
    }
    return c;
}

// The frames from a hard cut on are the new scene, coded about as well as the
// rest of the movie: none of the old scene shows through.
TEST(MakeLossy, FramesAfterAHardCutScoreNearTheMovieMean) {
    const struct {
        int codec, quality;
    } cases[] = {{47, 0}, {47, 50}, {48, 0}, {48, 50}};
    Clip c = stripesWithACut(128, 96, 6, 6);
    std::string dir = tempPath("cut");
    writeClip(c, dir);
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << k.codec << " quality " << k.quality);
        const std::string movie = dir + "/m.kwi";
        auto made = runKwint("make --codec " + std::to_string(k.codec) + " --quality " + std::to_string(k.quality) +
                             " -o " + movie + " " + dir + "/*.png");
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<double> psnr = exportedPsnr(movie, c, dir + "/out");
        ASSERT_EQ(psnr.size(), c.frames.size());
        double mean = 0;
        for (double p : psnr) mean += p / double(psnr.size());
        for (size_t f = 6; f < 9; f++) EXPECT_GE(psnr[f], mean - 3) << "frame " << f << " of mean " << mean;
        system(("rm -rf " + dir + "/out " + movie).c_str());
    }
    system(("rm -rf " + dir).c_str());
}

// --key-interval N: a key frame every N frames, whatever the codec and mode.
TEST(MakeKeyInterval, AKeyFrameEveryNFrames) {
    const struct {
        int codec, interval;
        const char *mode;
    } cases[] = {
        {47, 1, "--lossless"}, {48, 1, "--lossless"}, {47, 1, "--quality 60"}, {48, 1, "--quality 60"},
        {47, 3, "--lossless"}, {48, 3, "--lossless"}, {48, 4, "--quality 60"},
    };
    Clip c = makeClip(64, 48, 9, 13);
    std::string dir = tempPath("keys");
    writeClip(c, dir);
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << k.codec << " --key-interval " << k.interval << " " << k.mode);
        const std::string movie = dir + "/m.kwi";
        auto made = runKwint("make --codec " + std::to_string(k.codec) + " --key-interval " +
                             std::to_string(k.interval) + " " + k.mode + " -o " + movie + " " + dir + "/*.png");
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::vector<uint8_t>> objects = pictureObjects(movie);
        ASSERT_EQ(objects.size(), c.frames.size());
        for (size_t f = 0; f < objects.size(); f++)
            EXPECT_EQ(isKeyFrame(k.codec, objects[f]), f % size_t(k.interval) == 0) << "frame " << f;
        remove(movie.c_str());
    }
    system(("rm -rf " + dir).c_str());
}

// Lossy, a new scene starts with a key frame (codec 47; codec 48 weighs the
// blending table each of its key frames carries, see test_enc48).
TEST(MakeLossy, ASceneCutStartsAKeyFrame) {
    Clip c = makeClip(64, 48, 5, 17);
    std::mt19937 rng(5);
    for (int f = 0; f < 3; f++) {
        std::vector<uint8_t> px(size_t(c.w) * c.h);
        for (auto &p : px) p = uint8_t(rng());
        c.frames.push_back(px);
    }
    std::string dir = tempPath("scene");
    writeClip(c, dir);
    const std::string movie = dir + "/m.kwi";
    auto made = runKwint("make --codec 47 --quality 50 -o " + movie + " " + dir + "/*.png");
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::vector<uint8_t>> objects = pictureObjects(movie);
    ASSERT_EQ(objects.size(), c.frames.size());
    for (size_t f = 0; f < 6; f++) EXPECT_EQ(isKeyFrame(47, objects[f]), f == 0 || f == 5) << "frame " << f;
    system(("rm -rf " + dir).c_str());
}

// Lossy pictures that do not change cost a frame header, not a byte a block.
TEST(MakeLossy, StillPicturesCodeAsCopies) {
    Clip c = stripesWithACut(128, 96, 1, 0);
    c.frames.resize(8, c.frames[0]);
    for (auto &f : c.frames)  // fine texture the lossy key frame does not keep exactly
        for (size_t i = 0; i < f.size(); i++) f[i] = uint8_t(f[i] + (i * 7 % 5));
    std::string dir = tempPath("still");
    writeClip(c, dir);
    for (int codec : {47, 48}) {
        SCOPED_TRACE(codec);
        const std::string movie = dir + "/m.kwi";
        auto made = runKwint("make --codec " + std::to_string(codec) + " --quality 50 -o " + movie + " " + dir + "/*.png");
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::vector<uint8_t>> objects = pictureObjects(movie);
        ASSERT_EQ(objects.size(), c.frames.size());
        // The first frames may still refine the key frame; then only headers.
        for (size_t f = 3; f < objects.size(); f++) EXPECT_LE(objects[f].size(), 26u) << "frame " << f;
        remove(movie.c_str());
    }
    system(("rm -rf " + dir).c_str());
}

// Writes a true-colour PNG (RGB rows of w pixels).
bool writePngRgb(const std::string &path, const std::vector<uint8_t> &rgb, int w, int h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// Dithering keeps a still background still: with a small square moving over
// a smooth true-colour backdrop, each frame after the first costs little more
// than the square, dithered or not.
TEST(MakeDither, AStillBackgroundCodesAsCopies) {
    const int w = 160, h = 120, frames = 8;
    std::string dir = tempPath("dither");
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < frames; f++) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
                const bool square = x >= 10 + 12 * f && x < 26 + 12 * f && y >= 40 && y < 56;
                p[0] = uint8_t(square ? 250 : x * 255 / w);
                p[1] = uint8_t(square ? 240 : y * 255 / h);
                p[2] = uint8_t(square ? 20 : (x + y) * 255 / (w + h));
            }
        char name[64];
        snprintf(name, sizeof name, "/f%02d.png", f);
        ASSERT_TRUE(writePngRgb(dir + name, rgb, w, h));
    }
    for (int codec : {47, 48}) {
        SCOPED_TRACE(codec);
        const std::string movie = dir + "/m.kwi";
        auto made = runKwint("make --dither --codec " + std::to_string(codec) + " -o " + movie + " " + dir + "/*.png");
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::vector<uint8_t>> objects = pictureObjects(movie);
        ASSERT_EQ(objects.size(), size_t(frames));
        // The square and its old place touch at most 4 x 3 blocks of 8 x 8;
        // a raw 8 x 8 block costs 65 bytes.
        for (size_t f = 1; f < objects.size(); f++)
            EXPECT_LE(objects[f].size(), 26u + size_t(w / 8) * (h / 8) + 2 * 12 * 65) << "frame " << f;
        remove(movie.c_str());
    }
    system(("rm -rf " + dir).c_str());
}

}  // namespace
