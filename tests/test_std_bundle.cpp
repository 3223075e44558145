// LB83 bundles: names found without regard to case and only whole, the
// lower slot winning, reads cut to the member, seeks, the 64 member handles,
// write modes and unknown names falling through to plain files (backslashes
// read as '/'), and damaged bundles refused whole or member by member with a
// message. Bundles are made in code in a scratch directory the test works in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "std/General/lb83file.h"
#include "std/General/std.h"
#include "std/General/stdMemory.h"
#include "std/System/stdPlatform.h"
#include "tests/captured_errors.h"
#include "tests/std_file_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

using stdfiletest::Member;

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 7);
    return b;
}

// A bundle as `kwint bundle make` lays it out: header, members, directory,
// with a byte after each name that the reader must not take for part of it.
Bytes makeBundle(const std::vector<Member> &members) { return stdfiletest::bundleImage(members, 0x5A); }

void writeFile(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

Bytes readAll(FILE *handle) {
    Bytes out;
    uint8_t buf[37];  // an odd size, so that reads end mid-member
    size_t n;
    while ((n = bundFread(buf, 1, sizeof buf, handle)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

// Works in a scratch directory of its own, with std reporting into the
// captured messages; every bundle and plain file it leaves is closed.
class Bundle : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kwtest_bundle_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        stdPlatform_InitServices(&hs);
        hs.errorPrint = kwtest::captureError;
        std_pHS = &hs;
        kwtest::capturedErrors().clear();
        Lb83File_Initialize();
        blocksBefore = stdMemory_curState.numBlocks;
    }
    void TearDown() override {
        for (FILE *f : plain) fclose(f);
        for (tLb83Bundle *b : loaded) std_UnloadBundle(b);
        EXPECT_EQ(stdMemory_curState.numBlocks, blocksBefore) << "entries left allocated";
        Lb83File_Initialize();
        std_pHS = nullptr;
        EXPECT_EQ(chdir(oldDir), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    // Writes the bundle under `name` in the scratch directory and loads it.
    tLb83Bundle *load(const std::string &name, const Bytes &image) {
        writeFile(name, image);
        tLb83Bundle *b = std_LoadBundle(name.c_str());
        if (b) loaded.push_back(b);
        return b;
    }
    void unload(tLb83Bundle *b) {
        EXPECT_EQ(std_UnloadBundle(b), 0);
        loaded.erase(std::remove(loaded.begin(), loaded.end(), b), loaded.end());
    }
    // A plain stream the test expects; closed at the end.
    FILE *keepPlain(FILE *f) {
        if (f) plain.push_back(f);
        return f;
    }

    std::string dir;
    char oldDir[4096];
    tHostServices hs{};
    std::vector<tLb83Bundle *> loaded;
    std::vector<FILE *> plain;
    uint32_t blocksBefore = 0;
};

const Bytes kTitle = pattern(300, 1);
const Bytes kReadme = pattern(50, 2);

std::vector<Member> sampleMembers() {
    return {{"TITLE", "BMP", kTitle}, {"README", "", kReadme}, {"ZEBRA", "PAL", pattern(768, 3)},
            {"A", "B", pattern(1, 4)},  {"EMPTY", "TXT", {}}};
}

TEST_F(Bundle, NamesAreFoundWithoutCaseAndOnlyWhole) {
    ASSERT_NE(load("sample.lb8", makeBundle(sampleMembers())), nullptr);
    EXPECT_EQ(kwtest::errorCount(), 0);
    struct Case {
        const char *path;
        const Bytes *member;  // null: not a member (and no loose file by that name)
    };
    const Case cases[] = {
        {"title.bmp", &kTitle},
        {"TITLE.BMP", &kTitle},
        {"Title.Bmp", &kTitle},
        {"tItLe.bMp", &kTitle},
        {"README", &kReadme},    // no extension: no "."
        {"readme", &kReadme},
        {"README.", nullptr},
        {"art\\title.bmp", nullptr},  // the whole path is the name
        {"ART/TITLE.BMP", nullptr},
        {"C:TITLE.BMP", nullptr},
        {"title.bm", nullptr},
        {"title", nullptr},
        {"title.bmpx", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        FILE *f = bundFopen(c.path, "rb");
        if (!c.member) {
            EXPECT_EQ(f, nullptr);  // fell through to a plain file that does not exist
            if (f) bundFclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(Lb83File_IsMemberHandle(f));
        EXPECT_EQ(readAll(f), *c.member);
        EXPECT_EQ(bundFclose(f), 0);
    }
    FILE *empty = bundFopen("empty.txt", "r");
    ASSERT_NE(empty, nullptr);
    uint8_t byte = 0x77;
    EXPECT_EQ(bundFread(&byte, 1, 1, empty), 0u);
    EXPECT_EQ(byte, 0x77);
    bundFclose(empty);
}

TEST_F(Bundle, AMemberIsFoundBeforeALooseFileAndTheLowerSlotWins) {
    writeFile("SAME.DAT", pattern(10, 9));  // a loose file of the same name
    tLb83Bundle *first = load("first.lb8", makeBundle({{"SAME", "DAT", pattern(20, 5)}}));
    tLb83Bundle *second = load("second.lb8", makeBundle({{"same", "dat", pattern(30, 6)}, {"ONLY", "2", pattern(4, 7)}}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_LT(first, second);

    FILE *f = bundFopen("same.dat", "rb");
    EXPECT_EQ(readAll(f), pattern(20, 5));
    bundFclose(f);
    f = bundFopen("only.2", "rb");
    EXPECT_EQ(readAll(f), pattern(4, 7));
    bundFclose(f);

    unload(first);
    f = bundFopen("SAME.DAT", "rb");
    EXPECT_EQ(readAll(f), pattern(30, 6));
    bundFclose(f);

    // The freed lower slot is taken again by the next load, and wins again.
    tLb83Bundle *third = load("third.lb8", makeBundle({{"SAME", "DAT", pattern(40, 8)}}));
    EXPECT_EQ(third, first);
    f = bundFopen("SAME.DAT", "rb");
    EXPECT_EQ(readAll(f), pattern(40, 8));
    bundFclose(f);

    unload(second);
    unload(third);
    f = keepPlain(bundFopen("SAME.DAT", "rb"));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(Lb83File_IsMemberHandle(f));
    EXPECT_EQ(readAll(f), pattern(10, 9));
}

TEST_F(Bundle, EveryNameOfALargeDirectoryIsFoundAndTheFirstOfTwinsWins) {
    std::vector<Member> members;
    for (int i = 0; i < 300; i++) {
        const int k = (i * 37) % 300;  // not in name order
        members.push_back({"M" + std::to_string(k), k % 3 ? "DAT" : "", pattern(size_t(k % 50), uint8_t(k))});
        if (k % 41 == 0) members.push_back({"m" + std::to_string(k), k % 3 ? "dat" : "", pattern(3, 0xF0)});
    }
    ASSERT_NE(load("large.lb8", makeBundle(members)), nullptr);
    for (int k = 0; k < 300; k++) {
        const std::string name = "m" + std::to_string(k) + (k % 3 ? ".Dat" : "");
        SCOPED_TRACE(name);
        FILE *f = bundFopen(name.c_str(), "rb");
        ASSERT_TRUE(Lb83File_IsMemberHandle(f));
        EXPECT_EQ(readAll(f), pattern(size_t(k % 50), uint8_t(k)));  // the earlier of twins
        bundFclose(f);
    }
    EXPECT_EQ(bundFopen("m300", "rb"), nullptr);
    EXPECT_EQ(bundFopen("a", "rb"), nullptr);
    EXPECT_EQ(bundFopen("zz", "rb"), nullptr);
}

TEST_F(Bundle, ReadsAreCutToTheMember) {
    // Neighbours on both sides, so that a read past either end would show.
    const Bytes body = pattern(100, 11);
    ASSERT_NE(load("cut.lb8", makeBundle({{"BEFORE", "", Bytes(64, 0xEE)}, {"BODY", "BIN", body},
                                          {"AFTER", "", Bytes(64, 0xEE)}})),
              nullptr);
    FILE *f = bundFopen("body.bin", "rb");
    ASSERT_NE(f, nullptr);

    // 100 bytes asked for at length - 10: 10 read, the position at the length.
    ASSERT_EQ(bundFseek(f, -10, SEEK_END), 0);
    uint8_t buf[128];
    memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(bundFread(buf, 1, 100, f), 10u);
    EXPECT_EQ(bundFtell(f), 100);
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(body.end() - 10, body.end()));
    EXPECT_EQ(buf[10], 0xAB);
    EXPECT_EQ(bundFread(buf, 1, 100, f), 0u);
    EXPECT_EQ(bundFtell(f), 100);

    // Element size 4, count 2, 6 bytes before the end: 6 bytes read, one whole element.
    ASSERT_EQ(bundFseek(f, 94, SEEK_SET), 0);
    memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(bundFread(buf, 4, 2, f), 1u);
    EXPECT_EQ(bundFtell(f), 100);
    EXPECT_EQ(Bytes(buf, buf + 6), Bytes(body.end() - 6, body.end()));
    EXPECT_EQ(buf[6], 0xAB);

    // Past the end and before the start nothing is read and the position stays.
    struct Case {
        long offset;
        int origin;
    };
    for (const Case c : {Case{5, SEEK_END}, Case{1000, SEEK_SET}, Case{-1, SEEK_SET}, Case{-200, SEEK_END},
                         Case{LONG_MIN, SEEK_SET}}) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(bundFseek(f, c.offset, c.origin), 0);
        const long at = bundFtell(f);
        memset(buf, 0xAB, sizeof buf);
        EXPECT_EQ(bundFread(buf, 1, sizeof buf, f), 0u);
        EXPECT_EQ(buf[0], 0xAB);
        EXPECT_EQ(bundFtell(f), at);
    }
    // A request whose byte count overflows is cut like any other.
    ASSERT_EQ(bundFseek(f, 90, SEEK_SET), 0);
    EXPECT_EQ(bundFread(buf, 2, SIZE_MAX / 2 + 1, f), 5u);
    EXPECT_EQ(bundFtell(f), 100);
    EXPECT_EQ(bundFread(buf, 0, 10, f), 0u);
    bundFclose(f);
}

TEST_F(Bundle, HandlesOfOneBundleReadInTurns) {
    const Bytes a = pattern(200, 21), b = pattern(150, 22);
    ASSERT_NE(load("turns.lb8", makeBundle({{"A", "", a}, {"B", "", b}})), nullptr);
    FILE *fa = bundFopen("a", "rb");
    FILE *fb = bundFopen("b", "rb");
    FILE *fa2 = bundFopen("A", "rb");
    Bytes ra, rb, ra2;
    uint8_t buf[16];
    for (int i = 0; i < 30; i++) {  // to past the end of each
        size_t n = bundFread(buf, 1, 13, fa);
        ra.insert(ra.end(), buf, buf + n);
        n = bundFread(buf, 1, 7, fb);
        rb.insert(rb.end(), buf, buf + n);
        n = bundFread(buf, 1, 11, fa2);
        ra2.insert(ra2.end(), buf, buf + n);
    }
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(ra2, a);
    bundFclose(fa);
    bundFclose(fb);
    bundFclose(fa2);
}

TEST_F(Bundle, SeekOrigins) {
    ASSERT_NE(load("seek.lb8", makeBundle({{"S", "", pattern(40, 31)}})), nullptr);
    FILE *f = bundFopen("s", "rb");
    ASSERT_NE(f, nullptr);
    struct Case {
        long offset;
        int origin;
        int result;
        long position;  // from position 5
    };
    const Case cases[] = {
        {7, SEEK_SET, 0, 7},     {3, SEEK_CUR, 0, 8},   {-4, SEEK_END, 0, 36},
        {10, SEEK_END, 0, 50},   {-20, SEEK_CUR, 0, -15}, {0, SEEK_END, 0, 40},
        {1, 3, 1, 5},            {0, -1, 1, 5},        {LONG_MAX, SEEK_END, 1, 5},  // would overflow
        {LONG_MAX, SEEK_CUR, 1, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        ASSERT_EQ(bundFseek(f, 5, SEEK_SET), 0);
        EXPECT_EQ(bundFseek(f, c.offset, c.origin), c.result);
        EXPECT_EQ(bundFtell(f), c.position);
    }
    // After a seek the next read starts there.
    ASSERT_EQ(bundFseek(f, 33, SEEK_SET), 0);
    uint8_t byte;
    ASSERT_EQ(bundFread(&byte, 1, 1, f), 1u);
    EXPECT_EQ(byte, pattern(40, 31)[33]);
    bundFclose(f);
}

TEST_F(Bundle, SixtyFourMemberHandlesAtMost) {
    ASSERT_NE(load("many.lb8", makeBundle({{"M", "", pattern(8, 41)}})), nullptr);
    writeFile("loose.txt", pattern(3, 1));
    std::vector<FILE *> open;
    for (int i = 0; i < Lb83File_kNumHandles; i++) {
        FILE *f = bundFopen("m", "rb");
        ASSERT_NE(f, nullptr) << i;
        open.push_back(f);
    }
    EXPECT_EQ(bundFopen("m", "rb"), nullptr);  // the 65th
    // Loose files are not limited by the member handles.
    EXPECT_NE(keepPlain(bundFopen("loose.txt", "rb")), nullptr);

    // A freed slot is found from the remembered index onward.
    FILE *freed = open[10];
    EXPECT_EQ(bundFclose(freed), 0);
    EXPECT_EQ(bundFclose(freed), EOF);  // already free
    uint8_t byte;
    EXPECT_EQ(bundFread(&byte, 1, 1, freed), 0u);
    EXPECT_EQ(bundFtell(freed), -1);
    FILE *again = bundFopen("M", "rb");
    EXPECT_EQ(again, freed);
    open[10] = again;
    for (FILE *f : open) EXPECT_EQ(bundFclose(f), 0);

    // With all free, handles are taken in turn after the last one taken.
    FILE *next = bundFopen("m", "rb");
    FILE *after = bundFopen("m", "rb");
    EXPECT_EQ(reinterpret_cast<tLb83Handle *>(next), reinterpret_cast<tLb83Handle *>(again) + 1);
    EXPECT_EQ(reinterpret_cast<tLb83Handle *>(after), reinterpret_cast<tLb83Handle *>(next) + 1);
    bundFclose(next);
    bundFclose(after);
}

TEST_F(Bundle, WriteModesAndUnknownNamesFallThrough) {
    ASSERT_NE(load("modes.lb8", makeBundle({{"DATA", "TXT", pattern(12, 51)}})), nullptr);
    writeFile("data.txt", pattern(5, 52));  // the loose file beside the member
    struct Case {
        const char *mode;
        bool member;
    };
    const Case cases[] = {{"rb", true}, {"r", true}, {"rb+", true},  // '+' only counts second
                          {"r+", false}, {"r+b", false}, {"a", false}, {"ab", false}, {"w", false},
                          {"wb", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        writeFile("data.txt", pattern(5, 52));
        FILE *f = bundFopen("data.txt", c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Lb83File_IsMemberHandle(f), c.member ? 1 : 0);
        if (c.member) {
            EXPECT_EQ(readAll(f), pattern(12, 51));
        } else if (c.mode[0] == 'r') {
            EXPECT_EQ(readAll(f), pattern(5, 52));
        }
        EXPECT_EQ(bundFclose(f), 0);
    }
    // The member itself is untouched by the plain writes.
    FILE *f = bundFopen("DATA.TXT", "rb");
    EXPECT_EQ(readAll(f), pattern(12, 51));
    bundFclose(f);
    EXPECT_EQ(bundFopen("data.txt", nullptr), nullptr);
    EXPECT_EQ(bundFopen(nullptr, "rb"), nullptr);
}

TEST_F(Bundle, LooseFilesNamedWithBackslashes) {
    ASSERT_EQ(system("mkdir -p sub/deeper"), 0);
    writeFile("sub/deeper/file.txt", pattern(9, 61));
    std::string absolute = dir + "/sub/deeper/file.txt";
    for (char &c : absolute)
        if (c == '/') c = '\\';
    for (const std::string &path : {std::string("sub\\deeper\\file.txt"), absolute}) {
        SCOPED_TRACE(path);
        FILE *f = bundFopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readAll(f), pattern(9, 61));
        bundFclose(f);
    }
    // Writing too, and a plain stream's seek and tell go to stdio.
    FILE *w = bundFopen("sub\\new.bin", "wb");
    ASSERT_NE(w, nullptr);
    fwrite("abcdef", 1, 6, w);
    EXPECT_EQ(bundFtell(w), 6);
    EXPECT_EQ(bundFclose(w), 0);
    FILE *r = bundFopen("sub/new.bin", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(bundFseek(r, 2, SEEK_SET), 0);
    char text[8] = {};
    EXPECT_EQ(bundFread(text, 1, 8, r), 4u);
    EXPECT_STREQ(text, "cdef");
    bundFclose(r);
    // A bundle named with backslashes loads too.
    writeFile("sub/deeper/b.lb8", makeBundle({{"X", "", pattern(3, 1)}}));
    tLb83Bundle *b = std_LoadBundle("sub\\deeper\\b.lb8");
    ASSERT_NE(b, nullptr);
    loaded.push_back(b);
}

TEST_F(Bundle, UnloadClosesHandlesAndFreesTheSlot) {
    tLb83Bundle *b = load("u.lb8", makeBundle({{"U", "", pattern(10, 71)}}));
    ASSERT_NE(b, nullptr);
    FILE *f = bundFopen("u", "rb");
    ASSERT_TRUE(Lb83File_IsMemberHandle(f));
    unload(b);
    EXPECT_FALSE(Lb83File_IsMemberHandle(f));
    uint8_t buf[4];
    EXPECT_EQ(bundFread(buf, 1, 4, f), 0u);
    EXPECT_EQ(bundFseek(f, 0, SEEK_SET), 1);
    EXPECT_EQ(std_UnloadBundle(b), 1);  // no longer loaded
    EXPECT_EQ(std_UnloadBundle(nullptr), 1);
    EXPECT_EQ(std_UnloadBundle(reinterpret_cast<tLb83Bundle *>(buf)), 1);
}

TEST_F(Bundle, OddNamesInTheDirectoryAreHarmlessForLookup) {
    ASSERT_NE(load("odd.lb8", makeBundle({{"..", "", pattern(2, 1)}, {"A/B", "", pattern(3, 2)},
                                          {"", "", pattern(4, 3)}, {"12345678", "ABC", pattern(5, 4)}})),
              nullptr);
    struct Case {
        const char *path;
        size_t length;
    };
    for (const Case c : {Case{"..", 2}, Case{"a/b", 3}, Case{"", 4}, Case{"12345678.abc", 5}}) {
        SCOPED_TRACE(c.path);
        FILE *f = bundFopen(c.path, "rb");
        ASSERT_TRUE(Lb83File_IsMemberHandle(f));
        EXPECT_EQ(readAll(f).size(), c.length);
        bundFclose(f);
    }
}

TEST_F(Bundle, TheRawDirectoryInItsOwnOrder) {
    std::vector<Member> members = sampleMembers();
    Bytes image = makeBundle(members);
    wrBE32(image.data() + image.size() - 20 + 16, 0xFFFF);  // the last member reaches past the end
    writeFile("raw.lb8", image);
    std::vector<tLb83RawEntry> seen;
    const long n = Lb83File_ReadDirectory(
        "raw.lb8", [](const tLb83RawEntry *e, void *ctx) { static_cast<std::vector<tLb83RawEntry> *>(ctx)->push_back(*e); },
        &seen);
    ASSERT_EQ(n, long(members.size()));
    ASSERT_EQ(seen.size(), members.size());
    uint32_t offset = 12;
    for (size_t i = 0; i + 1 < members.size(); i++) {
        const std::string name = members[i].base + (members[i].ext.empty() ? "" : "." + members[i].ext);
        EXPECT_STREQ(seen[i].name, name.c_str());
        EXPECT_EQ(seen[i].offset, offset);
        EXPECT_EQ(seen[i].length, members[i].data.size());
        EXPECT_EQ(seen[i].inFile, 1);
        offset += uint32_t(members[i].data.size());
    }
    EXPECT_EQ(seen.back().inFile, 0);
    EXPECT_EQ(Lb83File_ReadDirectory("missing.lb8", nullptr, nullptr), -1);
    EXPECT_STREQ(Lb83File_last_reason(), "cannot open the file");
}

TEST(CompareFileNames, IgnoresCaseAndOrdersAsStrcmp) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {{"abc", "ABC", 0}, {"Title.Bmp", "TITLE.BMP", 0}, {"", "", 0},   {"a", "b", -1},
                          {"B", "a", 1},     {"abc", "ab", 1},              {"", "a", -1}, {"_", "a", -1},
                          {"_", "A", -1},    {"\xC4", "\xE4", -1}};  // only ASCII letters fold
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        const int r = CompareFileNames(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST_F(Bundle, SeventeenthBundleIsRefused) {
    const Bytes image = makeBundle({{"ONE", "", pattern(1, 1)}});
    for (int i = 0; i < Lb83File_kNumBundles; i++)
        ASSERT_NE(load("b" + std::to_string(i) + ".lb8", image), nullptr) << i;
    EXPECT_EQ(load("b16.lb8", image), nullptr);
    EXPECT_STREQ(Lb83File_last_reason(), "all 16 bundle slots are in use");
    EXPECT_EQ(kwtest::errorCount(), 0);
}

// Damaged bundles: refused whole (null, no slot used) or with their bad
// members left out; a message for every damage the file could not have
// been written with, none for files that are simply not bundles.
TEST_F(Bundle, DamagedBundles) {
    const Bytes good = makeBundle(sampleMembers());
    const uint32_t directory = rdBE32(good.data() + 4);
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    auto entry = [&](Bytes &b, int i) { return b.data() + directory + 20 * i; };
    const uint32_t fits = uint32_t((good.size() - directory) / 20);

    struct Case {
        const char *name;
        Bytes image;
        bool loads;
        std::vector<const char *> found;     // members still found
        std::vector<const char *> refused;   // members left out
        const char *message;                 // in the last message; null: no message
        int messages;
    };
    std::vector<Member> manyBad;
    for (int i = 0; i < 20; i++) manyBad.push_back({"BAD" + std::to_string(i), "", pattern(4, uint8_t(i))});
    Bytes many = makeBundle(manyBad);
    for (int i = 0; i < 20; i++) wrBE32(many.data() + rdBE32(many.data() + 4) + 20 * i + 12, 0x10000000);

    const Case cases[] = {
        {"empty file", {}, false, {}, {}, nullptr, 0},
        {"short header", Bytes(good.begin(), good.begin() + 8), false, {}, {}, nullptr, 0},
        {"bad magic", with([](Bytes &b) { b[3] = '4'; }), false, {}, {}, nullptr, 0},
        {"directory past the end", with([&](Bytes &b) { wrBE32(b.data() + 4, uint32_t(b.size()) + 1); }), false,
         {}, {}, "lies past the end of the file", 1},
        {"huge count", with([](Bytes &b) { wrBE32(b.data() + 8, 0xFFFFFFFF); }), false, {}, {},
         "do not fit in the file", 1},
        {"one entry more than fits", with([&](Bytes &b) { wrBE32(b.data() + 8, fits + 1); }), false, {}, {},
         "do not fit in the file", 1},
        {"directory cut short", Bytes(good.begin(), good.end() - 1), false, {}, {}, "do not fit in the file", 1},
        {"member past the end", with([&](Bytes &b) { wrBE32(entry(b, 0) + 16, uint32_t(b.size())); }), true,
         {"readme", "zebra.pal", "a.b", "empty.txt"}, {"title.bmp"}, "member 'TITLE.BMP' (offset 12, length", 1},
        {"member wrapping 32 bits", with([&](Bytes &b) {
             wrBE32(entry(b, 1) + 12, 0xFFFFFFF0);
             wrBE32(entry(b, 1) + 16, 0x20);
         }),
         true, {"title.bmp", "zebra.pal"}, {"readme"}, "member 'README' (offset 4294967280, length 32)", 1},
        {"member exactly to the end", with([&](Bytes &b) { wrBE32(entry(b, 3) + 16, uint32_t(b.size()) - rdBE32(entry(b, 3) + 12)); }),
         true, {"a.b", "title.bmp"}, {}, nullptr, 0},
        {"no entries", with([](Bytes &b) { wrBE32(b.data() + 8, 0); }), true, {}, {"title.bmp"}, nullptr, 0},
        {"twenty bad members", many, true, {}, {"bad0", "bad19"}, "12 more members lie outside the file", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kwtest::capturedErrors().clear();
        writeFile("damaged.lb8", c.image);
        tLb83Bundle *b = std_LoadBundle("damaged.lb8");
        EXPECT_EQ(b != nullptr, c.loads);
        EXPECT_EQ(kwtest::errorCount(), c.messages);
        if (c.message) {
            const std::string last = kwtest::lastError();
            EXPECT_EQ(last.rfind("lb83file.cpp(", 0), 0u) << last;
            EXPECT_NE(last.find("Error: Bundle 'damaged.lb8': "), std::string::npos) << last;
            EXPECT_NE(last.find(c.message), std::string::npos) << last;
        }
        if (!b) {
            EXPECT_NE(*Lb83File_last_reason(), '\0');
            continue;
        }
        loaded.push_back(b);
        for (const char *name : c.found) {
            FILE *f = bundFopen(name, "rb");
            EXPECT_TRUE(Lb83File_IsMemberHandle(f)) << name;
            bundFclose(f);
        }
        for (const char *name : c.refused) EXPECT_EQ(bundFopen(name, "rb"), nullptr) << name;
        unload(b);
    }
    // Nothing refused kept a slot: the next load takes the first.
    tLb83Bundle *first = load("good.lb8", good);
    tLb83Bundle *second = load("good2.lb8", good);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first + 1);
}

TEST_F(Bundle, MissingFilesAndDirectories) {
    EXPECT_EQ(std_LoadBundle("no-such.lb8"), nullptr);
    EXPECT_STREQ(Lb83File_last_reason(), "cannot open the file");
    ASSERT_EQ(system("mkdir adir"), 0);
    EXPECT_EQ(std_LoadBundle("adir"), nullptr);
    EXPECT_EQ(std_LoadBundle(nullptr), nullptr);
    EXPECT_EQ(kwtest::errorCount(), 0);
}

}  // namespace
