// End-to-end: movies made with the container writer, played by
// `kwint framemd5`, compared with checksums computed here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/core_movies.h"
#include "tests/kwint_run.h"
#include "tests/play_movie.h"
#include "tools/common/checksum.h"

using namespace coremovie;
using kwtest::KwRun;
using kwtest::runKwint;
using kwtest::tempPath;

namespace {

// The picture size of the movies built here; the --size 64x48 on the command lines must agree with
// it.
constexpr int W = 64, H = 48;

// What one frame of a test movie carries.
struct FrameSpec {
    // 47 or 48; framePayload treats anything other than 47 as 48.
    int codec = 47;
    Bytes pixels;
    Bytes npal;               // a new palette ("NPAL"), or empty
    int transition = 0;       // IACT palette transition of this speed (1..5), or 0
    Bytes transPalette;
    int textId = 0;           // a "TRES" chunk, or 0
    std::vector<Bytes> sound; // IACT sound bodies
};

// Turns a description into the frame's sub-chunks. expected() relies on this order: a new palette
// comes before a transition, so the transition starts from the new palette and not from the old
// one.
Bytes framePayload(const FrameSpec &f, int index) {
    Bytes frame;
    if (!f.npal.empty()) chunk(frame, "NPAL", f.npal);
    for (const Bytes &body : f.sound) chunk(frame, "IACT", iact(0, body));
    if (f.transition) chunk(frame, "IACT", iact(int16_t(f.transition), f.transPalette));
    if (f.textId) chunk(frame, "TRES", tres(uint16_t(f.textId)));
    chunk(frame, "FOBJ", f.codec == 47 ? rawObject47(W, H, f.pixels.data(), int16_t(index))
                                       : rawObject48(W, H, f.pixels.data(), int16_t(index)));
    return frame;
}

// Puts the frames behind a header for 15 frames per second. declaredFrames lets the header promise
// another number of frames than the file holds; a negative value means the true count.
Bytes makeMovie(const std::vector<FrameSpec> &frames, const Bytes &pal, int declaredFrames = -1) {
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < frames.size(); i++) payloads.push_back(framePayload(frames[i], int(i)));
    uint16_t count = uint16_t(declaredFrames < 0 ? int(frames.size()) : declaredFrames);
    return kwMakeMovie(header(count, pal.data(), 15), payloads);
}

// The framemd5 lines the movie must give: palettes and transitions as the
// core presents them, one decoded frame per presented frame.
std::string expected(const std::vector<FrameSpec> &frames, const Bytes &pal, const Bytes &pcm,
                     size_t shown) {
    // Works out the full output text on its own, without the player, so that the two can be
    // compared byte for byte. shown is the number of frames that should be presented, which is
    // less than frames.size() for a cut movie.
    std::string s = "#kwint-framemd5 1\n#size " + std::to_string(W) + "x" + std::to_string(H) + "\n";
    // Carried from frame to frame: a palette stays in force until a new one or a transition
    // changes it.
    Bytes cur = pal;
    Bytes src, dst;
    int total = 0, left = 0, start = 0;
    for (size_t i = 0; i < shown; i++) {
        const FrameSpec &f = frames[i];
        if (!f.npal.empty()) cur = f.npal;
        if (f.transition) {
            src = cur;
            dst = f.transPalette;
            // A transition takes five frames for each unit of speed, and its first step already
            // shows on the frame that carries it, hence the start one frame earlier.
            total = left = 5 * f.transition;
            start = int(i) - 1;
        }
        if (left > 0) {
            // For speed 1 on frame 2, start is 1 and total is 5: frame 2 mixes 4 parts of the
            // source with 1 of the target, and frame 6 reaches the target exactly.
            int e = std::min(int(i) - start, total);
            // Each step is computed from the two end palettes, not from the previous step, so the
            // rounding of the integer division does not add up.
            for (int k = 0; k < 768; k++) cur[k] = uint8_t((src[k] * (total - e) + dst[k] * e) / total);
            left--;
        }
        // 32 hexadecimal digits and the terminating zero.
        char px[33], pm[33];
        md5_of(f.pixels.data(), f.pixels.size(), px);
        md5_of(cur.data(), 768, pm);
        // Frame number, digest of the picture, digest of the palette and the text number, which is
        // 0 when the frame has none.
        s += "frame " + std::to_string(i) + " " + px + " " + pm + " " + std::to_string(f.textId) + "\n";
    }
    char am[33];
    // One digest over the sound of the whole movie, so the blocks must be in playing order.
    md5_of(pcm.data(), pcm.size(), am);
    s += "audio " + std::to_string(pcm.size()) + " " + am + "\n";
    return s;
}

// Frames that differ in picture and sound. soundBlock also appends what each block must decode to,
// 4096 bytes, to pcm, which so grows into the sound of the whole movie.
std::vector<FrameSpec> plainFrames(int n, int codec, Bytes *pcm) {
    std::vector<FrameSpec> frames(static_cast<size_t>(n), FrameSpec{});
    for (int i = 0; i < n; i++) {
        frames[size_t(i)].codec = codec;
        frames[size_t(i)].pixels = pattern(W, H, i);
        frames[size_t(i)].sound.push_back(soundBlock(uint8_t(0x10 * (i % 5) + i % 3), uint8_t(i), pcm));
    }
    return frames;
}

// A movie and the decoded sound it must give; the rest of the expected text is derived from the
// frames.
struct Md5Case {
    const char *name;
    std::vector<FrameSpec> frames;
    Bytes pcm;
};

std::vector<Md5Case> cases() {
    std::vector<Md5Case> all;
    {
        Md5Case c{"codec47", {}, {}};
        c.frames = plainFrames(6, 47, &c.pcm);
        all.push_back(c);
    }
    {
        Md5Case c{"codec48", {}, {}};
        c.frames = plainFrames(5, 48, &c.pcm);
        all.push_back(c);
    }
    {
        Md5Case c{"one frame", {}, {}};
        c.frames = plainFrames(1, 47, &c.pcm);
        all.push_back(c);
    }
    {
        Md5Case c{"mixed codecs, new palette and text ids", {}, {}};
        c.frames = plainFrames(6, 47, &c.pcm);
        // One frame of the other codec in the middle, so the player has to switch there and back
        // again.
        c.frames[1].codec = 48;
        c.frames[2].npal = palette(40, 7);
        c.frames[1].textId = 17;
        c.frames[4].textId = 300;
        all.push_back(c);
    }
    {
        Md5Case c{"palette transition", {}, {}};
        // Nine frames, so the transition on frame 2 ends on frame 6 and frames 7 and 8 show that
        // the palette then holds.
        c.frames = plainFrames(9, 47, &c.pcm);
        c.frames[2].transition = 1;  // 5 steps
        c.frames[2].transPalette = palette(200, 99);
        all.push_back(c);
    }
    {
        // A sound block split inside its length field, and a frame without sound.
        Md5Case c{"sound split across payloads", {}, {}};
        // Each block gets its own buffer, as the order of decoding differs from the order in which
        // they are made. What plainFrames produced is thrown away, since its sound is replaced
        // below.
        Bytes pcm0, pcm1, pcm2, pcmExtra, unused;
        c.frames = plainFrames(4, 47, &unused);
        c.frames[0].sound = {soundBlock(0x12, 1, &pcm0)};
        c.frames[1].sound = {soundBlock(0x00, 2, &pcm1)};
        c.frames[2].sound = {soundBlock(0x44, 3, &pcm2)};
        c.frames[3].sound.clear();
        Bytes extra = soundBlock(0x32, 9, &pcmExtra);
        // The first byte of the extra block ends frame 1 and the rest opens frame 2, ahead of that
        // frame's own block.
        c.frames[1].sound.push_back(Bytes(extra.begin(), extra.begin() + 1));
        c.frames[2].sound.insert(c.frames[2].sound.begin(), Bytes(extra.begin() + 1, extra.end()));
        // Playing order: the split block is complete only in frame 2, so its sound comes after
        // pcm1 and before pcm2.
        for (const Bytes *part : {&pcm0, &pcm1, &pcmExtra, &pcm2}) c.pcm.insert(c.pcm.end(), part->begin(), part->end());
        all.push_back(c);
    }
    return all;
}

// Used both for the movie header and for the expected lines, which must start from the same
// palette.
const Bytes kPalette = palette(3, 11);

TEST(FrameMd5, MoviesGiveTheExpectedChecksums) {
    for (Md5Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes &pcm = c.pcm;
        std::string path = tempPath("movie.kw");
        ASSERT_TRUE(kwWriteFile(path.c_str(), makeMovie(c.frames, kPalette)));
        KwRun r = runKwint("framemd5 --size 64x48 " + path);
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared as a whole, so a missing, extra or reordered line fails as well as a wrong
        // digest.
        EXPECT_EQ(r.out, expected(c.frames, kPalette, pcm, c.frames.size()));
        EXPECT_EQ(r.err, "");
        remove(path.c_str());
    }
}

TEST(FrameMd5, MovieOneMebibyteIntoALargerFileReadsTheSame) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(4, 47, &pcm);
    Bytes movie = makeMovie(frames, kPalette);
    std::string plain = tempPath("plain.kw"), exe = tempPath("exe.kw");
    ASSERT_TRUE(kwWriteFile(plain.c_str(), movie));
    // The movie lies 0x100000 bytes into the file, which is the 1048576 given as --offset below.
    ASSERT_TRUE(kwWriteFile(exe.c_str(), movie, 0x100000));
    KwRun a = runKwint("framemd5 --size 64x48 " + plain);
    KwRun b = runKwint("framemd5 --size 64x48 --offset 1048576 " + exe);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.out, expected(frames, kPalette, pcm, frames.size()));
    EXPECT_EQ(a.out, b.out);
    // The same file read from byte 0 is not a movie.
    EXPECT_EQ(runKwint("framemd5 --size 64x48 " + exe).status, 2);
    remove(plain.c_str());
    remove(exe.c_str());
}

TEST(FrameMd5, TruncatedMovieEndsWithOneMessageAndStatusOne) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(5, 47, &pcm);
    // The header promises 8 frames, and the file is cut before even the 5 real ones are complete.
    Bytes movie = makeMovie(frames, kPalette, 8);
    // Cut the file in the middle of frame 3.
    size_t frameBytes = (movie.size() - 8 - 8 - 794) / 5;
    // 8 + 8 + 794 bytes of ANIM and AHDR come before the frames. These all take up the same space,
    // so the cut keeps three whole frames and half of the fourth.
    movie.resize(8 + 8 + 794 + 3 * frameBytes + frameBytes / 2);
    std::string path = tempPath("cut.kw");
    ASSERT_TRUE(kwWriteFile(path.c_str(), movie));
    KwRun r = runKwint("framemd5 --size 64x48 " + path);
    EXPECT_EQ(r.status, 1);
    // The sound stops with the pictures: three frames of 4096 bytes each.
    Bytes pcm3(pcm.begin(), pcm.begin() + 3 * 4096);
    EXPECT_EQ(r.out, expected(frames, kPalette, pcm3, 3));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    remove(path.c_str());
}

// A sub-chunk with a tag outside "0".."Z" ends the movie; the message names
// where its header lies in the file (the same offset `kwint info` gives),
// at any offset of the movie in its file.
TEST(FrameMd5, ABadTagIsNamedByItsOffsetInTheFile) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(3, 47, &pcm);
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < frames.size(); i++) payloads.push_back(framePayload(frames[i], int(i)));
    Bytes bad = payloads[1];
    // The damaged chunk is appended, so its header begins where the payload ended until now.
    const size_t tagAt = bad.size();
    chunk(bad, "abcd", Bytes{1, 2});
    payloads[1] = bad;
    Bytes movie = kwMakeMovie(header(3, kPalette.data(), 15), payloads);
    // Frame 1's payload starts after the ANIM and AHDR chunks and frame 0.
    const size_t frame1 = 8 + 8 + 794 + (8 + payloads[0].size() + (payloads[0].size() & 1)) + 8;
    // Tried at the start of the file and 1 MiB into it; the reported offset must count from the
    // start of the file in both cases.
    for (size_t lead : {size_t(0), size_t(1048576)}) {
        std::string path = tempPath("badtag.kw");
        ASSERT_TRUE(kwWriteFile(path.c_str(), movie, lead));
        KwRun r = runKwint("framemd5 --size 64x48 --offset " + std::to_string(lead) + " " + path);
        EXPECT_EQ(r.status, 1);
        char want[64];
        // The offset is printed in hexadecimal. It is the sum of the movie's place in the file,
        // the start of frame 1's payload and the place of the tag in it.
        snprintf(want, sizeof want, "Bad IFF Header found 61626364 at %zx", lead + frame1 + tagAt);
        EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
        remove(path.c_str());
    }
}

// A file that cannot be opened or is not a movie: exit 2, nothing on
// stdout, one line on stderr with the command's prefix and the reason.
TEST(FrameMd5, RefusedFilesExitTwo) {
    std::string notMovie = tempPath("text.txt");
    FILE *f = fopen(notMovie.c_str(), "wb");
    fputs("hello, this is not a movie at all\n", f);
    fclose(f);
    std::string dir = tempPath("adir");
    // A directory needs a case of its own: on Linux it can be opened for reading like a file, and
    // only the read fails.
    mkdir(dir.c_str(), 0755);
    const std::string missing = tempPath("missing.kw");
    struct Case {
        std::string args, err;
    } cases[] = {
        {"framemd5 " + notMovie, "kwint framemd5: " + notMovie + " is not a Kwint movie: no \"ANIM\" chunk at offset 0"},
        {"framemd5 " + missing, "kwint framemd5: cannot open " + missing + ": No such file or directory\n"},
        {"framemd5 " + dir, "kwint framemd5: cannot open " + dir + ": is a directory\n"},
        {"export --wav " + tempPath("x.wav") + " " + dir, "kwint export: cannot open " + dir + ": is a directory\n"},
        {"export --wav " + tempPath("x.wav") + " " + notMovie, "kwint export: " + notMovie + " is not a Kwint movie"},
    };
    for (const Case &c : cases) {
        KwRun r = runKwint(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        // A search and not an exact comparison, because some of the expected texts are only the
        // beginning of the line.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(runKwint("framemd5 --size 0x4 " + notMovie).status, 2);
    remove(notMovie.c_str());
    rmdir(dir.c_str());
}

// Damage of every kind: the command finishes (0 or 1), prints its audio line,
// never crashes or hangs.
TEST(FrameMd5, DamagedMoviesNeverCrashOrHang) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(4, 47, &pcm);
    frames[2].codec = 48;
    Bytes good = makeMovie(frames, kPalette);
    std::vector<Bytes> damaged;
    {
        Bytes m = good;  // a top-level tag that is neither header nor frame
        size_t frame2 = m.size() - 2 * ((m.size() - 8 - 802) / 4);
        m[frame2] = 'X';
        damaged.push_back(m);
    }
    {
        Bytes m = good;  // a huge chunk size
        // 8 + 802 is where frame 0 begins, and its size field lies 4 bytes further on, high byte
        // first.
        wrBE32(m.data() + 8 + 802 + 4, 0x7FFFFFF0u);
        damaged.push_back(m);
    }
    // A fixed seed makes the same 24 damaged movies in each run, so a failure can be repeated by
    // its index.
    std::mt19937 rng(1234);
    for (int k = 0; k < 24; k++) {
        Bytes m = good;
        int flips = 1 + int(rng() % 40);
        // The first 16 bytes stay as they are, so the ANIM header and the tag and size of the AHDR
        // chunk survive and the damage falls on what comes after them.
        for (int i = 0; i < flips; i++) m[16 + rng() % (m.size() - 16)] = uint8_t(rng());
        // Every third movie is also cut short at a random place, but not below 16 bytes.
        if (k % 3 == 0) m.resize(16 + rng() % (m.size() - 16));
        damaged.push_back(m);
    }
    std::string path = tempPath("damaged.kw");
    for (size_t i = 0; i < damaged.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(kwWriteFile(path.c_str(), damaged[i]));
        KwRun r = runKwint("framemd5 --size 64x48 " + path);
        // A process that died from a signal or refused the file would not report 0 or 1.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        EXPECT_NE(r.out.find("\naudio "), std::string::npos);
    }
    // The file still holds the last damaged movie. Playing it twice must end the same way, which
    // would fail if the result hung on uninitialised memory.
    EXPECT_EQ(runKwint("framemd5 --size 64x48 " + path).status,
              runKwint("framemd5 --size 64x48 " + path).status);
    remove(path.c_str());
}

TEST(FrameMd5, Md5MatchesKnownDigests) {
    char out[33];
    md5_of("", 0, out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
    md5_of("The quick brown fox jumps over the lazy dog", 43, out);
    EXPECT_STREQ(out, "9e107d9d372bb6826bd81d3542a419d6");
    Bytes million(1000000, 'a');
    tMd5 m;
    md5_init(&m);
    // 777 is 12 blocks of 64 bytes and 9 more, so each update starts at another place within a
    // block. The last one is cut to the single byte that is left, as 1287 * 777 = 999999.
    for (size_t i = 0; i < million.size(); i += 777) md5_update(&m, million.data() + i, std::min<size_t>(777, million.size() - i));
    md5_hex(&m, out);
    EXPECT_STREQ(out, "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Export, WritesPngFramesY4mAndAWavAsLongAsThePictures) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(3, 47, &pcm);
    std::string path = tempPath("exp.kw"), dir = tempPath("pngs"), y4m = tempPath("out.y4m"),
                wav = tempPath("out.wav");
    ASSERT_TRUE(kwWriteFile(path.c_str(), makeMovie(frames, kPalette)));
    KwRun r = runKwint("export " + path + " --size 64x48 --png " + dir + " --wav " + wav);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 3; i++) {
        char name[64];
        snprintf(name, sizeof name, "/frame%06d.png", i);
        FILE *f = fopen((dir + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        uint8_t sig[8];
        EXPECT_EQ(fread(sig, 1, 8, f), 8u);
        // The letters PNG stand at bytes 1 to 3 of the signature.
        EXPECT_EQ(sig[1], 'P');
        fclose(f);
        remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
    // 3 frames at 15 per second: 4410 stereo frames of sound.
    FILE *f = fopen(wav.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Much larger than the expected file, so that a file that is too long is noticed and not
    // silently cut.
    Bytes w(100000);
    w.resize(fread(w.data(), 1, w.size(), f));
    fclose(f);
    // 3 / 15 of a second at 22050 per second is 4410 sample frames of 4 bytes, behind a 44-byte
    // header.
    ASSERT_EQ(w.size(), 44u + 4410u * 4u);
    // Offset 40 holds the size of the sample data and offset 24 the sample rate.
    EXPECT_EQ(rdLE32(w.data() + 40), 4410u * 4u);
    EXPECT_EQ(rdLE32(w.data() + 24), 22050u);
    // The decoded sound, then silence up to the length of the pictures.
    ASSERT_EQ(pcm.size(), 3u * 4096u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), w.begin() + 44));
    // 12288 of the 17640 bytes are decoded sound; the remaining 5352 must be zero.
    EXPECT_TRUE(std::all_of(w.begin() + 44 + long(pcm.size()), w.end(), [](uint8_t v) { return v == 0; }));

    r = runKwint("export " + path + " --size 64x48 --y4m " + y4m);
    EXPECT_EQ(r.status, 0) << r.err;
    f = fopen(y4m.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes y(1000000);
    y.resize(fread(y.data(), 1, y.size(), f));
    fclose(f);
    std::string head(y.begin(), y.begin() + 60);
    EXPECT_EQ(head.rfind("YUV4MPEG2 W64 H48 F15:1 Ip A1:1 C444", 0), 0u) << head;
    size_t headerLen = head.find('\n') + 1;
    // Each picture is the 6 bytes of "FRAME" and its newline, then three planes of full size,
    // since 4:4:4 does not reduce the colour planes.
    EXPECT_EQ(y.size(), headerLen + 3 * (6 + 3 * 64 * 48));
    remove(path.c_str());
    remove(y4m.c_str());
    remove(wav.c_str());
}

// A file that cannot be opened gives an empty text. The comparisons below use this: if neither run
// writes a file, both sides are empty and equal.
std::string fileText(const std::string &path) {
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

// A value may also follow its option after an equals sign: the same lines,
// the same files, the same messages, for framemd5 and export.
TEST(FrameMd5, OptionValuesFollowAnEqualsSignToo) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(3, 47, &pcm);
    std::string exe = tempPath("equals.exe"), dir = tempPath("eqpngs"), wav = tempPath("eq.wav");
    ASSERT_TRUE(kwWriteFile(exe.c_str(), makeMovie(frames, kPalette), 0x100000));
    // The last of the three pictures, which exists only if the export ran to the end.
    const std::string png = dir + "/frame000002.png";
    // The same command in both spellings. The refused ones are included so that the messages are
    // compared as well.
    struct Case {
        std::string spaced, joined;
        int status;
    } cases[] = {
        {"framemd5 --size 64x48 --flags 8 --offset 1048576", "framemd5 --size=64x48 --flags=8 --offset=0x100000", 0},
        {"framemd5 --size 64x4x --offset 1048576", "framemd5 --size=64x4x --offset=1048576", 2},
        {"framemd5 --flags -1 --offset 1048576", "framemd5 --flags=-1 --offset=1048576", 2},
        {"framemd5 --offset 99", "framemd5 --offset=99", 2},
        {"export --size 64x48 --offset 1048576 --y4m -", "export --size=64x48 --offset=1048576 --y4m=-", 0},
        {"export --offset 1048576 --size 64x48 --wav " + wav + " --png " + dir,
         "export --offset=1048576 --size=64x48 --wav=" + wav + " --png=" + dir, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.joined);
        KwRun a = runKwint(c.spaced + " " + exe);
        // Read and removed before the second run, so that the second run has to write the files
        // itself and cannot pass on those of the first.
        std::string wavA = fileText(wav), pngA = fileText(png);
        remove(wav.c_str());
        remove(png.c_str());
        KwRun b = runKwint(c.joined + " " + exe);
        EXPECT_EQ(a.status, c.status) << a.err;
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(fileText(wav), wavA);
        EXPECT_EQ(fileText(png), pngA);
        remove(wav.c_str());
        remove(png.c_str());
    }
    // Equal outputs could both be empty, so this makes sure that the movie really played up to its
    // last frame.
    EXPECT_NE(runKwint("framemd5 --size=64x48 --offset=1048576 " + exe).out.find("\nframe 2 "), std::string::npos);
    // The loop removed just the third picture. The other two have to go before the directory can
    // be removed.
    for (int i = 0; i < 2; i++) remove((dir + "/frame00000" + std::to_string(i) + ".png").c_str());
    rmdir(dir.c_str());
    remove(exe.c_str());
}

// framemd5 keeps the player's view (640 x 480 and the player's budget unless
// --size says otherwise) and says once on stderr what that view leaves out,
// with a --size that does better; the checksum lines are those of the view.
TEST(FrameMd5, SaysWhatThePlayersViewLeavesOut) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(3, 47, &pcm);
    Bytes small = makeMovie(frames, kPalette);
    // Frame 1 carries a chunk no reader uses, larger than the core reads at once at 64 x 48.
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < frames.size(); i++) payloads.push_back(framePayload(frames[i], int(i)));
    // The tag is well formed but unknown, so the chunk adds 250000 bytes to the frame without
    // changing its picture.
    chunk(payloads[1], "ZZ99", Bytes(250000, 0x11));
    Bytes bigFrame = kwMakeMovie(header(3, kPalette.data(), 15), payloads);
    struct Case {
        const char *name;
        Bytes movie;
        std::string size;  // --size, or empty
        int status;
        std::string note;  // part of the first line on stderr
        // How many frames the movie must show once it is played at the suggested size.
        int frames;
    } cases[] = {
        {"pictures beyond the canvas", small, "32x24", 0,
         "its pictures reach 64x48, beyond the 32x24 canvas, and are not drawn whole; --size 64x48 fits them", 3},
        {"larger than 640 x 480", playmovie::make(648, 488, 2, 15, false), "", 0,
         "its pictures reach 648x488, beyond the 640x480 canvas, and are not drawn whole; --size 648x488 fits them", 2},
        {"a frame larger than the budget", bigFrame, "64x48", 1, "frame 1 holds ",
         3},
    };
    std::string path = tempPath("view.kw");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kwWriteFile(path.c_str(), c.movie));
        KwRun r = runKwint("framemd5 " + (c.size.empty() ? "" : "--size " + c.size + " ") + path);
        EXPECT_EQ(r.status, c.status) << r.err;
        // If there is no newline, npos + 1 is 0 and first is empty, so the checks below fail
        // instead of accepting an unfinished line.
        const std::string first = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_EQ(first.rfind("kwint framemd5: " + path + ": ", 0), 0u) << r.err;
        EXPECT_NE(first.find(c.note), std::string::npos) << r.err;
        // Even with the note, the output names the size of the view and not the size that is
        // suggested.
        EXPECT_EQ(r.out.rfind("#kwint-framemd5 1\n#size " + (c.size.empty() ? "640x480" : c.size) + "\n", 0), 0u);
        // The size it names plays the movie whole, without a note.
        size_t at = first.find("--size ");
        ASSERT_NE(at, std::string::npos) << first;
        // Cuts out the word after "--size ", which is 7 characters long, up to the next space:
        // 64x48 from "--size 64x48 fits them".
        std::string fits = first.substr(at + 7, first.find(' ', at + 7) - at - 7);
        // The advice is put to the test: with the suggested size the movie must play to its last
        // frame and stderr must stay empty.
        KwRun again = runKwint("framemd5 --size " + fits + " " + path);
        EXPECT_EQ(again.status, 0) << fits << ": " << again.err;
        EXPECT_EQ(again.err, "") << fits;
        EXPECT_NE(again.out.find("\nframe " + std::to_string(c.frames - 1) + " "), std::string::npos);
    }
    remove(path.c_str());
}

// The player never reads the outer chunk's tag: a movie whose outer tag is
// not "ANIM" plays, counts and exports as the same movie with it, after one
// warning on stderr.
TEST(FrameMd5, AnOuterTagOtherThanAnimIsNotReadByThePlayer) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(3, 47, &pcm);
    Bytes movie = makeMovie(frames, kPalette);
    Bytes riff = movie;
    // Only the four tag bytes change. The chunk size behind them and the rest of the movie remain
    // the same.
    memcpy(riff.data(), "RIFF", 4);
    std::string anim = tempPath("anim.kw"), other = tempPath("riff.kw"), wav = tempPath("riff.wav");
    ASSERT_TRUE(kwWriteFile(anim.c_str(), movie));
    ASSERT_TRUE(kwWriteFile(other.c_str(), riff));
    const std::string warning = ": the outer chunk at offset 0 is 'RIFF', not \"ANIM\"; the player does not read it";
    for (const char *command : {"framemd5 --size 64x48", "export --size 64x48 --y4m -"}) {
        SCOPED_TRACE(command);
        KwRun a = runKwint(std::string(command) + " " + anim);
        KwRun b = runKwint(std::string(command) + " " + other);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        // Guards the comparison that follows, which two empty outputs would also satisfy.
        EXPECT_FALSE(b.out.empty());
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(a.err, "");
        // The first word of the command line is also the prefix of its messages.
        const std::string name = std::string(command).substr(0, std::string(command).find(' '));
        EXPECT_EQ(b.err, "kwint " + name + ": " + other + warning + " and starts at the header after it\n");
    }
    EXPECT_EQ(runKwint("framemd5 --size 64x48 " + anim).out, expected(frames, kPalette, pcm, frames.size()));
    remove(anim.c_str());
    remove(other.c_str());
    remove(wav.c_str());
}

// Reads the width and height of a PNG file's header.
bool pngSize(const std::string &path, uint32_t *w, uint32_t *h) {
    std::string text = fileText(path);
    // The signature takes 8 bytes and the length and tag of the first chunk another 8, so the
    // width is at 16 and the height at 20, high byte first. A shorter file gives false and leaves
    // both values untouched.
    if (text.size() < 24) return false;
    *w = rdBE32(reinterpret_cast<const uint8_t *>(text.data()) + 16);
    *h = rdBE32(reinterpret_cast<const uint8_t *>(text.data()) + 20);
    return true;
}

// export writes the movie's own picture size (where its picture objects
// reach) unless --size says otherwise, with a memory budget that holds its
// largest frame.
TEST(Export, WritesTheMoviesOwnSize) {
    Bytes pcm;
    std::vector<FrameSpec> frames = plainFrames(3, 47, &pcm);
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < frames.size(); i++) payloads.push_back(framePayload(frames[i], int(i)));
    // framemd5 stops at such a frame with --size 64x48, but export has to allow for the largest
    // frame and write all three pictures.
    chunk(payloads[1], "ZZ99", Bytes(250000, 0x11));  // more than the player's budget reads at once at 64 x 48
    struct Case {
        const char *name;
        Bytes movie;
        std::string size;  // --size, or empty
        // The expected picture size and number of pictures. In the last case they are those of the
        // small frames, as the large chunk is no picture.
        int width, height, frames;
    } cases[] = {
        {"752 x 560", playmovie::make(752, 560, 2, 15, false), "", 752, 560, 2},
        {"312 x 208", playmovie::make(312, 208, 2, 15, false), "", 312, 208, 2},
        {"--size overrides", playmovie::make(312, 208, 2, 15, false), "400x300", 400, 300, 2},
        {"a frame larger than the player reads", kwMakeMovie(header(3, kPalette.data(), 15), payloads), "", W, H, 3},
    };
    std::string path = tempPath("own.kw"), dir = tempPath("ownpng"), y4m = tempPath("own.y4m");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kwWriteFile(path.c_str(), c.movie));
        std::string size = c.size.empty() ? "" : " --size " + c.size;
        KwRun r = runKwint("export " + path + size + " --y4m " + y4m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string stream = fileText(y4m);
        std::string head = stream.substr(0, stream.find('\n'));
        EXPECT_EQ(head.rfind("YUV4MPEG2 W" + std::to_string(c.width) + " H" + std::to_string(c.height) + " ", 0), 0u)
            << head;
        const size_t plane = size_t(c.width) * size_t(c.height);
        // The header line and its newline, then 6 bytes of frame marker and three full planes for
        // each picture.
        EXPECT_EQ(stream.size(), head.size() + 1 + size_t(c.frames) * (6 + 3 * plane));
        // The pictures are there, not a canvas of one colour.
        const std::string luma = stream.substr(head.size() + 1 + 6, plane);
        // Looks in the first plane for any value other than its first one, since a canvas that was
        // never drawn on would pass the size checks above.
        EXPECT_NE(luma.find_first_not_of(luma[0]), std::string::npos);
        r = runKwint("export " + path + size + " --png " + dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // Starting from 0 makes the comparisons fail when the file could not be read.
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(pngSize(dir + "/frame000000.png", &w, &h));
        EXPECT_EQ(int(w), c.width);
        EXPECT_EQ(int(h), c.height);
        // rmdir removes a directory only when it is empty, and the next case writes to the same
        // path.
        for (int i = 0; i < c.frames; i++) {
            char name[32];
            snprintf(name, sizeof name, "/frame%06d.png", i);
            remove((dir + name).c_str());
        }
        rmdir(dir.c_str());
    }
    remove(path.c_str());
    remove(y4m.c_str());
}

// Without an output option export says what is needed.
TEST(Export, SaysThatAnOutputIsNeeded) {
    Bytes pcm;
    std::string path = tempPath("noout.kw");
    // The movie itself is valid, so the missing output option is the only reason left to refuse.
    ASSERT_TRUE(kwWriteFile(path.c_str(), makeMovie(plainFrames(1, 47, &pcm), kPalette)));
    KwRun r = runKwint("export " + path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kwint export: nothing to write: give --png DIR or --y4m FILE for the pictures, --wav FILE "
                          "for the sound",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    remove(path.c_str());
}

}  // namespace
