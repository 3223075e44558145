// The std file services: plain files, bundle members and MCMP files (loose
// and as members) through one set of functions; MCMP files read as their
// decoded content at any position, block by block through the cache; seeks
// from each origin and outside the content; line reading, formatted writing,
// end of file and sizes; damaged MCMP files read short with one message; the
// 32 MCMP records and the 33rd open; start-up clearing the records.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdFile.h"
#include "tests/captured_errors.h"
#include "tests/std_file_fixtures.h"

namespace {

using namespace stdfiletest;

int quiet(const char *, ...) { return 0; }

int openDescriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

// Works in a scratch directory with the library started on a record whose
// errors are captured; holds a sound file, its MCMP image (loose and inside
// a bundle, with a plain member beside it) and the expected content.
class StdFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kwtest_stdfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        stdInitServices(&hs);
        hs.statusPrint = quiet;
        hs.errorPrint = kwtest::captureError;
        ASSERT_EQ(stdStartup(&hs), 1);
        kwtest::capturedErrors().clear();

        wave = waveFile(22050, 1, 9000);
        image = compressFile(wave);
        ASSERT_FALSE(image.empty());
        bool ok = false;
        decoded = wholeDecode(image, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(decoded.size(), wave.size());
        plainData = ramp(3000, 7);
        ASSERT_TRUE(writeBytes("sound.mcp", image));
        ASSERT_TRUE(writeBytes("plain.bin", plainData));
        ASSERT_TRUE(writeBytes("pack.lb", bundleImage({{"SOUND", "MCP", image}, {"DATA", "BIN", plainData}})));
        bundle = std_LoadBundle("pack.lb");
        ASSERT_NE(bundle, nullptr);
    }
    void TearDown() override {
        if (bundle) std_UnloadBundle(bundle);
        stdShutdown();
        std_pHS = nullptr;
        EXPECT_EQ(chdir(oldDir), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    // Everything the handle reads from its position on, in reads of `step`.
    static Bytes readRest(tHostFile f, int step) {
        Bytes out;
        std::vector<uint8_t> buf(static_cast<size_t>(step));
        int n;
        while ((n = stdFileRead(f, buf.data(), step)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
        return out;
    }

    tHostServices hs{};
    std::string dir;
    char oldDir[4096];
    Bytes wave, image, decoded, plainData;
    tLb83Bundle *bundle = nullptr;
};

// ---- the three kinds of handle ------------------------------------------------

TEST_F(StdFile, EachKindOpensAndReadsItsContent) {
    struct Case {
        const char *path;
        int kind;
        const Bytes *content;
    };
    const Case cases[] = {
        {"plain.bin", STDFILE_PLAIN, &plainData},
        {"data.bin", STDFILE_MEMBER, &plainData},
        {"sound.mcp", STDFILE_MCMP, &decoded},
        {"SOUND.MCP", STDFILE_MCMP, &decoded},  // the member, found without regard to case
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        tHostFile f = stdFileOpen(c.path, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(stdFile_Kind(f), c.kind);
        EXPECT_EQ(stdFtell(f), 0);
        EXPECT_EQ(readRest(f, 4096), *c.content);
        EXPECT_NE(stdFeof(f), 0);
        EXPECT_EQ(stdFileClose(f), 0);
        EXPECT_EQ(stdFileSize(c.path), int32_t(c.content->size()));
    }
    EXPECT_TRUE(kwtest::capturedErrors().empty());
}

TEST_F(StdFile, NonMcmpFilesComeBackAtTheStart) {
    // Shorter than the tag, a tag that is not "MCMP", and an empty file.
    const Bytes contents[] = {{'M', 'C'}, {'M', 'C', 'M', 'Q', 1, 2, 3}, {}};
    for (const Bytes &b : contents) {
        ASSERT_TRUE(writeBytes("other.bin", b));
        tHostFile f = stdFileOpen("other.bin", "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(stdFile_Kind(f), STDFILE_PLAIN);
        EXPECT_EQ(stdFtell(f), 0);
        EXPECT_EQ(readRest(f, 3), b);
        stdFileClose(f);
    }
    EXPECT_EQ(stdFileOpen("no-such-file", "rb"), nullptr);
    EXPECT_EQ(stdFileSize("no-such-file"), 0);
    ASSERT_EQ(kwtest::errorCount(), 1);
    EXPECT_NE(kwtest::lastError().find("Error: Opening filename 'no-such-file'."), std::string::npos);
}

TEST_F(StdFile, WriteModesOpenPlainFilesEvenForMemberNames) {
    // "data.bin" is a member; writing makes a loose file instead.
    for (const char *mode : {"wb", "ab", "r+b"}) {
        SCOPED_TRACE(mode);
        tHostFile f = stdFileOpen("data.bin", mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(stdFile_Kind(f), STDFILE_PLAIN);
        stdFileClose(f);
    }
    tHostFile f = stdFileOpen("out.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stdFileWrite(f, "first line\n", 11), 11);
    EXPECT_EQ(stdFilePrintf(f, "%s=%d\n", "n", 42), 0);
    std::string longText(2000, 'x');
    EXPECT_EQ(stdFilePrintf(f, "%s", longText.c_str()), 0);  // cut to 1023 bytes
    EXPECT_EQ(stdFileClose(f), 0);
    EXPECT_EQ(stdFileSize("out.txt"), 11 + 5 + 1023);

    f = stdFileOpen("out.txt", "r");
    char line[64];
    ASSERT_EQ(stdFileGets(f, line, sizeof line), line);
    EXPECT_STREQ(line, "first line\n");
    stdFileClose(f);
    f = stdFileOpen("out.txt", "r");
    wchar_t wide[64];
    ASSERT_EQ(stdFileGetws(f, wide, 64), wide);
    EXPECT_EQ(std::wstring(wide), L"first line\n");
    stdFileClose(f);
}

TEST_F(StdFile, LineReadingAndWritingAreForPlainStreamsOnly) {
    for (const char *path : {"data.bin", "sound.mcp"}) {
        SCOPED_TRACE(path);
        tHostFile f = stdFileOpen(path, "rb");
        ASSERT_NE(f, nullptr);
        char line[16];
        wchar_t wide[16];
        EXPECT_EQ(stdFileGets(f, line, sizeof line), nullptr);
        EXPECT_EQ(stdFileGetws(f, wide, 16), nullptr);
        EXPECT_EQ(stdFileWrite(f, "abc", 3), 0);
        EXPECT_EQ(stdFilePrintf(f, "abc"), 0);
        EXPECT_EQ(stdFtell(f), 0);
        stdFileClose(f);
    }
}

// ---- seeks ------------------------------------------------------------------

TEST_F(StdFile, SeeksFromEachOriginOnEveryKind) {
    for (const char *path : {"plain.bin", "data.bin", "sound.mcp"}) {
        SCOPED_TRACE(path);
        const Bytes &content = std::string(path) == "sound.mcp" ? decoded : plainData;
        const int32_t size = int32_t(content.size());
        tHostFile f = stdFileOpen(path, "rb");
        ASSERT_NE(f, nullptr);
        struct Step {
            int32_t offset;
            int origin;
            int result;
            int32_t position;
        };
        const Step steps[] = {
            {100, 0, 0, 100},  {50, 1, 0, 150},    {-20, 1, 0, 130},  {-10, 2, 0, size - 10},
            {0, 2, 0, size},   {7, 3, 1, size},    {7, -1, 1, size},  {0, 0, 0, 0},
        };
        for (const Step &s : steps) {
            EXPECT_EQ(stdFseek(f, s.offset, s.origin), s.result) << s.offset << " from " << s.origin;
            EXPECT_EQ(stdFtell(f), s.position) << s.offset << " from " << s.origin;
        }
        uint8_t buf[8];
        ASSERT_EQ(stdFseek(f, 1000, 0), 0);
        ASSERT_EQ(stdFileRead(f, buf, 8), 8);
        EXPECT_EQ(Bytes(buf, buf + 8), Bytes(content.begin() + 1000, content.begin() + 1008));
        stdFileClose(f);
    }
}

TEST_F(StdFile, SeeksOutsideTheContent) {
    for (const char *path : {"data.bin", "sound.mcp"}) {
        SCOPED_TRACE(path);
        const int32_t size = int32_t(std::string(path) == "sound.mcp" ? decoded.size() : plainData.size());
        tHostFile f = stdFileOpen(path, "rb");
        ASSERT_EQ(stdFseek(f, 20, 0), 0);
        // Before the start: refused, the position stays.
        EXPECT_EQ(stdFseek(f, -1, 0), 1);
        EXPECT_EQ(stdFseek(f, -21, 1), 1);
        EXPECT_EQ(stdFseek(f, -size - 1, 2), 1);
        EXPECT_EQ(stdFtell(f), 20);
        // Past the end: kept, and a read there delivers nothing.
        EXPECT_EQ(stdFseek(f, 5, 2), 0);
        EXPECT_EQ(stdFtell(f), size + 5);
        uint8_t buf[4];
        EXPECT_EQ(stdFileRead(f, buf, 4), 0);
        EXPECT_NE(stdFeof(f), 0);
        EXPECT_EQ(stdFtell(f), size + 5);
        stdFileClose(f);
    }
}

// ---- MCMP reading -------------------------------------------------------------

TEST_F(StdFile, McmpReadsAsTheRestoredFile) {
    // The 44-byte header followed by the decoded samples; the size is 44 + D.
    ASSERT_EQ(memcmp(decoded.data(), wave.data(), 44), 0);
    EXPECT_EQ(stdFileSize("sound.mcp"), int32_t(wave.size()));
    tHostFile f = stdFileOpen("sound.mcp", "rb");
    ASSERT_NE(f, nullptr);
    // One read from block 0 into block 1: header bytes, then samples.
    ASSERT_EQ(stdFseek(f, 40, 0), 0);
    uint8_t buf[16];
    ASSERT_EQ(stdFileRead(f, buf, 16), 16);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(decoded.begin() + 40, decoded.begin() + 56));
    // Ten bytes at size - 4: four delivered, the position at the size, then nothing.
    ASSERT_EQ(stdFseek(f, -4, 2), 0);
    EXPECT_EQ(stdFeof(f), 0);
    EXPECT_EQ(stdFileRead(f, buf, 10), 4);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(decoded.end() - 4, decoded.end()));
    EXPECT_EQ(stdFtell(f), int32_t(decoded.size()));
    EXPECT_EQ(stdFileRead(f, buf, 10), 0);
    EXPECT_NE(stdFeof(f), 0);
    EXPECT_EQ(stdFileRead(f, buf, 0), 0);
    EXPECT_EQ(stdFileRead(f, buf, -5), 0);
    stdFileClose(f);
}

TEST_F(StdFile, AReadRunOfOneBlockDecodesItOnce) {
    tHostFile f = stdFileOpen("sound.mcp", "rb");
    ASSERT_NE(f, nullptr);
    uint8_t buf[100];
    ASSERT_EQ(stdFseek(f, 1000, 0), 0);
    const uint32_t before = stdFile_BlockLoads();
    ASSERT_EQ(stdFileRead(f, buf, 100), 100);
    ASSERT_EQ(stdFileRead(f, buf, 100), 100);
    EXPECT_EQ(stdFile_BlockLoads() - before, 1u);
    // Back into block 0 and forward again: each block is loaded again.
    ASSERT_EQ(stdFseek(f, 0, 0), 0);
    ASSERT_EQ(stdFileRead(f, buf, 10), 10);
    ASSERT_EQ(stdFseek(f, 2000, 0), 0);
    ASSERT_EQ(stdFileRead(f, buf, 10), 10);
    EXPECT_EQ(stdFile_BlockLoads() - before, 3u);
    stdFileClose(f);
}

TEST_F(StdFile, ReadsAnywhereAgreeWithTheWholeDecode) {
    // Blocks of every kind: plain, VIMA mono and stereo, empty, and plain
    // again after them, loose and as a bundle member.
    uint32_t monoLength = 0, stereoLength = 0;
    const Bytes mono = vimaBlock(1, 3001, &monoLength);
    const Bytes stereo = vimaBlock(2, 2500, &stereoLength);
    const Bytes handMade = mcmpImage({{0, 300, ramp(300, 1)},
                                      {1, monoLength, mono},
                                      {0, 0, {}},
                                      {1, stereoLength, stereo},
                                      {0, 77, ramp(77, 9)}},
                                     kNames);
    bool ok = false;
    const Bytes expected = wholeDecode(handMade, &ok);
    ASSERT_TRUE(ok) << AudioLib_last_reason();
    ASSERT_TRUE(writeBytes("hand.mcp", handMade));
    ASSERT_TRUE(writeBytes("pack2.lb", bundleImage({{"HAND", "MCP", handMade}})));
    tLb83Bundle *second = std_LoadBundle("pack2.lb");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(writeBytes("hand.mcp", {}));  // the member must be the one read

    tHostFile f = stdFileOpen("HAND.MCP", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(stdFile_Kind(f), STDFILE_MCMP);
    EXPECT_EQ(readRest(f, 997), expected);
    uint32_t seed = 12345;
    for (int i = 0; i < 300; i++) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t at = int32_t((seed >> 8) % (expected.size() + 50));
        seed = seed * 1664525u + 1013904223u;
        const int want = int((seed >> 8) % 9000);
        ASSERT_EQ(stdFseek(f, at, 0), 0);
        std::vector<uint8_t> buf(size_t(want) + 1);
        const int got = stdFileRead(f, buf.data(), want);
        const int expectGot = at >= int32_t(expected.size()) ? 0 : std::min(want, int(expected.size()) - at);
        ASSERT_EQ(got, expectGot) << "at " << at << " for " << want;
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, expected.begin() + std::min<size_t>(at, expected.size())))
            << "at " << at << " for " << want;
        ASSERT_EQ(stdFtell(f), at + got);
    }
    stdFileClose(f);
    std_UnloadBundle(second);
    EXPECT_TRUE(kwtest::capturedErrors().empty());
}

// ---- the 32 records -------------------------------------------------------------

TEST_F(StdFile, ThirtyThirdMcmpOpenFailsAndClosesItsFile) {
    std::vector<tHostFile> open;
    for (int i = 0; i < stdFile_kNumMcmpFiles; i++) {
        tHostFile f = stdFileOpen(i % 2 ? "sound.mcp" : "SOUND.MCP", "rb");  // both the member
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f, &aMcmpFileHandles[i]);
        EXPECT_EQ(nextToAllocate, i);  // the slot taken, not the one after it
        open.push_back(f);
    }
    // A member and a loose file: each refused, the member handle given back
    // and the loose file closed.
    ASSERT_TRUE(writeBytes("loose.mcp", image));
    const int descriptors = openDescriptors();
    EXPECT_EQ(stdFileOpen("sound.mcp", "rb"), nullptr);
    EXPECT_EQ(stdFileOpen("loose.mcp", "rb"), nullptr);
    EXPECT_EQ(openDescriptors(), descriptors);
    // A plain file still opens; the next MCMP file takes the first record freed.
    tHostFile plain = stdFileOpen("plain.bin", "rb");
    ASSERT_NE(plain, nullptr);
    stdFileClose(plain);
    EXPECT_EQ(stdFileClose(open[5]), 0);
    EXPECT_EQ(stdFileClose(open[9]), 0);
    tHostFile again = stdFileOpen("sound.mcp", "rb");
    EXPECT_EQ(again, &aMcmpFileHandles[5]);
    open[5] = again;
    open.erase(open.begin() + 9);
    for (tHostFile f : open) EXPECT_EQ(stdFileClose(f), 0);
    // Every member handle the records held was closed with them.
    std::vector<FILE *> members;
    for (int i = 0; i < Lb83File_kNumHandles; i++) {
        FILE *m = bundFopen("data.bin", "rb");
        ASSERT_NE(m, nullptr) << i;
        members.push_back(m);
    }
    for (FILE *m : members) bundFclose(m);
}

TEST_F(StdFile, StartupClearsTheRecords) {
    tHostFile f = stdFileOpen("sound.mcp", "rb");
    ASSERT_EQ(stdFileOpen("sound.mcp", "rb"), &aMcmpFileHandles[1]);
    EXPECT_EQ(nextToAllocate, 1);
    stdFileClose(f);
    stdFileClose(&aMcmpFileHandles[1]);
    std_UnloadBundle(bundle);
    bundle = nullptr;
    stdShutdown();
    aMcmpFileHandles[7].file = &aMcmpFileHandles[7];  // stale, as a crashed user would leave it
    nextToAllocate = 7;
    ASSERT_EQ(stdStartup(&hs), 1);
    EXPECT_EQ(nextToAllocate, 0);
    for (const tStdMcmpFile &r : aMcmpFileHandles) EXPECT_EQ(r.file, nullptr);
}

// ---- damaged MCMP files ---------------------------------------------------------

TEST_F(StdFile, DamagedMcmpFilesReadShortWithOneMessage) {
    uint32_t monoLength = 0;
    const Bytes mono = vimaBlock(1, 2000, &monoLength);
    const Bytes head = ramp(44, 3);
    Bytes cut = image;
    cut.resize(image.size() - 100);
    // Cut by less than the bound on what stored bytes can code, so that the
    // decoder itself finds the codes running out.
    ASSERT_LE(monoLength, 4 * (mono.size() - 50) + 64);
    Bytes shortVima = mcmpImage({{0, 44, head}, {1, monoLength, Bytes(mono.begin(), mono.end() - 50)}}, kNames);
    struct Case {
        const char *what;
        Bytes file;
        uint32_t good;  // bytes delivered before the damaged block
        const char *why;
        const Bytes *before;  // what they are
    };
    const Case cases[] = {
        {"stored bytes cut off", cut, 44, "past the end of the file", &decoded},
        {"codec number the names lack", mcmpImage({{0, 44, head}, {7, 10, ramp(10, 1)}}, kNames), 44,
         "name list lacks", &head},
        {"plain block of the wrong length", mcmpImage({{0, 44, head}, {0, 50, ramp(10, 1)}}, kNames), 44,
         "stored length differs", &head},
        {"VIMA block claiming 4 GB", mcmpImage({{0, 44, head}, {1, 0x7FFFFF00u - 44, mono}}, kNames), 44,
         "more content than", &head},
        {"VIMA block shorter than its codes", shortVima, 44, "shorter than its codes", &head},
        {"damage in the first block", mcmpImage({{0, 50, ramp(10, 1)}, {0, 44, head}}, kNames), 0,
         "stored length differs", &head},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kwtest::capturedErrors().clear();
        ASSERT_TRUE(writeBytes("bad.mcp", c.file));
        tHostFile f = stdFileOpen("bad.mcp", "rb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> buf(200000, 0xEE);
        EXPECT_EQ(stdFileRead(f, buf.data(), int(buf.size())), int(c.good));
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.good), Bytes(c.before->begin(), c.before->begin() + c.good));
        EXPECT_EQ(buf[c.good], 0xEE);  // nothing of the damaged block
        EXPECT_EQ(stdFtell(f), int32_t(c.good));
        // Again from the damage: nothing, and no second message.
        EXPECT_EQ(stdFileRead(f, buf.data(), 10), 0);
        ASSERT_EQ(kwtest::errorCount(), 1);
        EXPECT_NE(kwtest::lastError().find(c.why), std::string::npos) << kwtest::lastError();
        EXPECT_NE(kwtest::lastError().find("bad.mcp"), std::string::npos);
        // What lies before the damage still reads.
        ASSERT_EQ(stdFseek(f, 0, 0), 0);
        EXPECT_EQ(stdFileRead(f, buf.data(), int(c.good)), int(c.good));
        EXPECT_EQ(stdFileClose(f), 0);
    }
}

TEST_F(StdFile, McmpFilesWhoseHeaderCannotBeReadDoNotOpen) {
    Bytes huge = mcmpImage({{0, 0x7FFFFFF0u, {}}, {0, 0x7FFFFFF0u, {}}}, kNames);
    const Bytes cases[] = {
        {'M', 'C', 'M', 'P'},                    // no block count
        {'M', 'C', 'M', 'P', 0, 3, 0, 1, 2},     // the table cut short
        Bytes(image.begin(), image.begin() + 30),  // the names cut short
        huge,                                    // content beyond what a position reaches
    };
    const int descriptors = openDescriptors();
    for (const Bytes &b : cases) {
        ASSERT_TRUE(writeBytes("bad.mcp", b));
        EXPECT_EQ(stdFileOpen("bad.mcp", "rb"), nullptr) << b.size();
        for (const tStdMcmpFile &r : aMcmpFileHandles) EXPECT_EQ(r.file, nullptr);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(stdFileSize("bad.mcp"), 0);
}

TEST_F(StdFile, AnMcmpFileOfNoBlocksIsEmpty) {
    ASSERT_TRUE(writeBytes("empty.mcp", mcmpImage({}, {})));
    tHostFile f = stdFileOpen("empty.mcp", "rb");
    ASSERT_NE(f, nullptr);
    uint8_t buf[4];
    EXPECT_EQ(stdFileRead(f, buf, 4), 0);
    EXPECT_NE(stdFeof(f), 0);
    stdFileClose(f);
    EXPECT_EQ(stdFileSize("empty.mcp"), 0);
}

}  // namespace
