// `kwint bundle` run as a command: make, list and extract giving back the
// files byte for byte (and the library loading what make wrote), names that
// do not fit the 8.3 form refused, member names that would leave the target
// directory never written, damaged bundles and usage errors.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "std/General/lb83file.h"
#include "tests/kwint_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kwtest::has;
using kwtest::readAll;
using kwtest::writeAll;

// Builds bundles in two ways and checks what the command does with them: through make from
// ordinary files, and by hand with entry() and direct header writes, for contents the tests need
// but make would refuse. A bundle is a 12-byte header (magic, directory offset, entry count), the
// members' bytes, then 20-byte directory entries, with numbers big-endian. The fixture gives each
// test a scratch directory that is removed afterwards; at() names files in it and bundle() runs
// the command. Results are judged by exit status, messages and, through listDir() and exists(), by
// which files are on disk, so that a refused run is also shown to leave nothing behind.
bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Gives the names in a directory without "." and "..", as a set, since readdir promises no order.
// A directory that cannot be opened gives an empty set, so an empty result does not tell a missing
// directory from an empty one.
std::set<std::string> listDir(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Gives n bytes that depend only on n and the seed, so a failure can be repeated and members with
// different seeds can be told apart. Seed 1 steps to 1015568748, whose top byte, 60, is the first
// byte. Zero length gives an empty member.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b[i] = uint8_t(seed >> 24);
    }
    return b;
}

// A raw directory entry: name fields as given (no checks), offset, length.
void entry(Bytes &dir, const std::string &base, const std::string &ext, uint32_t offset, uint32_t length) {
    // Starts as zeros, so short names are padded with them and byte 11, between the extension and
    // the offset, stays zero.
    uint8_t e[20] = {};
    // Cut to the field's 8 bytes; a name that fills it has no terminator.
    memcpy(e, base.data(), std::min<size_t>(base.size(), 8));
    memcpy(e + 8, ext.data(), std::min<size_t>(ext.size(), 3));
    wrBE32(e + 12, offset);
    wrBE32(e + 16, length);
    dir.insert(dir.end(), e, e + 20);
}

class KwintBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a string literal, because mkdtemp writes the chosen name over the X's.
        char tmpl[] = "/tmp/kwtest_kwbundle_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
    // Returns the plain path. Callers add quotes when it goes into a command line, and none when
    // it goes to readAll or writeAll.
    std::string at(const std::string &name) const { return dir + "/" + name; }
    kwtest::KwRun bundle(const std::string &args) { return kwtest::runKwint("bundle " + args); }

    std::string dir;
};

TEST_F(KwintBundle, MakeListExtractGivesTheFilesBack) {
    struct File {
        std::string name;
        Bytes data;
    };
    // Chosen for the edges: mixed letter case, no extension, an empty member, a name that fills
    // the 8 characters and 3 of extension, a length above 65535 and a single byte.
    const std::vector<File> files = {{"TITLE.BMP", noise(5000, 1)}, {"readme", noise(77, 2)},
                                     {"Empty.x", {}},               {"12345678.ABC", noise(70000, 3)},
                                     {"a.b", noise(1, 4)}};
    ASSERT_EQ(system(("mkdir '" + at("in") + "'").c_str()), 0);
    std::string args = "make -o '" + at("x.lb8") + "'";
    for (const File &f : files) {
        writeAll(at("in/" + f.name), f.data);
        args += " '" + at("in/" + f.name) + "'";
    }
    kwtest::KwRun r = bundle(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "5 members")) << r.out;

    // The directory after the members, in the order given, big-endian.
    const Bytes image = readAll(at("x.lb8"));
    // The header fields are read straight from the buffer below, so a shorter file has to stop the
    // test.
    ASSERT_GE(image.size(), 12u);
    EXPECT_EQ(memcmp(image.data(), "LB83", 4), 0);
    // Members lie back to back after the 12-byte header: 12 + 5000 + 77 + 0 + 70000 + 1 puts the
    // directory at 75090.
    uint32_t offset = 12;
    for (const File &f : files) offset += uint32_t(f.data.size());
    EXPECT_EQ(rdBE32(image.data() + 4), offset);
    EXPECT_EQ(rdBE32(image.data() + 8), files.size());
    // Five entries of 20 bytes end the file at 75190, with nothing after them.
    EXPECT_EQ(image.size(), offset + 20 * files.size());

    // list: one line per member with its offset and length, in that order.
    r = bundle("list '" + at("x.lb8") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    size_t pos = 0;
    offset = 12;
    for (const File &f : files) {
        char line[128];
        snprintf(line, sizeof line, "%10u %10zu  %s\n", offset, f.data.size(), f.name.c_str());
        // Each search starts past the line found before, so lines in the wrong order fail.
        const size_t found = r.out.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "in\n" << r.out;
        pos = found + 1;
        // The empty member moves nothing on: Empty.x and 12345678.ABC are both listed at offset
        // 5089.
        offset += uint32_t(f.data.size());
    }

    // extract: every member, byte for byte, under its own name.
    r = bundle("extract '" + at("x.lb8") + "' -C '" + at("out") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The count catches extra files, which the comparison by name below would miss.
    EXPECT_EQ(listDir(at("out")).size(), files.size());
    for (const File &f : files) EXPECT_EQ(readAll(at("out/" + f.name)), f.data) << f.name;

    // Some members by name, in any case; an unknown name fails the run.
    r = bundle("extract '" + at("x.lb8") + "' -C '" + at("some") + "' title.bmp README");
    ASSERT_EQ(r.status, 0) << r.err;
    // The files take the names stored in the bundle, not the spelling on the command line.
    EXPECT_EQ(listDir(at("some")), (std::set<std::string>{"TITLE.BMP", "readme"}));
    r = bundle("extract '" + at("x.lb8") + "' -C '" + at("none") + "' nosuch.txt a.b");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "no member named 'nosuch.txt'")) << r.err;
    // The member that was found is still written although the run fails.
    EXPECT_EQ(listDir(at("none")), std::set<std::string>{"a.b"});

    // The library itself reads what make wrote.
    Lb83File_Initialize();
    tLb83Bundle *b = std_LoadBundle(at("x.lb8").c_str());
    ASSERT_NE(b, nullptr);
    for (const File &f : files) {
        FILE *h = bundFopen(f.name.c_str(), "rb");
        // Makes sure that the handle belongs to the bundle and not to a file on disk with that
        // name.
        ASSERT_TRUE(Lb83File_IsMemberHandle(h)) << f.name;
        // Ten bytes more than the member holds, so that a read running past its end shows in the
        // count: a.b is asked for 11 bytes and must give 1.
        Bytes got(f.data.size() + 10);
        EXPECT_EQ(bundFread(got.data(), 1, got.size(), h), f.data.size());
        got.resize(f.data.size());
        EXPECT_EQ(got, f.data);
        bundFclose(h);
    }
    // Unloaded last, after the member handles have been closed.
    std_UnloadBundle(b);
}

TEST_F(KwintBundle, MakeRefusesNamesThatDoNotFit) {
    struct Case {
        const char *name;
        const char *why;
    };
    // The reason is checked along with the refusal, so a name turned down under the wrong rule
    // fails too. The last two reasons give the code of the offending character, a space and a
    // backslash.
    const Case cases[] = {
        {"verylongname.txt", "longer than 8 characters"},
        {"NAME.TEXT", "extension is longer than 3 characters"},
        {"A.TAR.GZ", "more than one '.'"},
        {".hidden", "before the '.' is empty"},
        {"NAME.", "ends with '.'"},
        {"two words", "0x20"},
        {"back\\sl", "0x5C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(at(c.name), Bytes{1, 2, 3});
        writeAll(at("OK.TXT"), Bytes{4});
        // The good file comes first, so the refusal happens with an acceptable member already
        // given, and still no bundle may be left.
        kwtest::KwRun r = bundle("make -o '" + at("bad.lb8") + "' '" + at("OK.TXT") + "' '" + at(c.name) + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "does not fit a bundle's 8.3 form")) << r.err;
        EXPECT_TRUE(has(r.err, c.why)) << r.err;
        EXPECT_FALSE(exists(at("bad.lb8")));
    }
    // Two names that differ only in case.
    ASSERT_EQ(system(("mkdir '" + at("other") + "'").c_str()), 0);
    // It lies in another directory because the clash is between member names, which leave the
    // directory out.
    writeAll(at("other/ok.txt"), Bytes{5});
    kwtest::KwRun r = bundle("make -o '" + at("bad.lb8") + "' '" + at("OK.TXT") + "' '" + at("other/ok.txt") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "without regard to case")) << r.err;
    EXPECT_FALSE(exists(at("bad.lb8")));
    // A file that cannot be read.
    r = bundle("make -o '" + at("bad.lb8") + "' '" + at("MISSING.TXT") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "MISSING.TXT")) << r.err;
    EXPECT_FALSE(exists(at("bad.lb8")));
}

// Names a bundle's directory may hold but no extracted file may have: each
// refused with a message, the others still written, nothing written outside
// the target directory.
TEST_F(KwintBundle, ExtractNeverLeavesTheDirectory) {
    const Bytes good = noise(40, 7), other = noise(9, 8);
    Bytes image(12);
    memcpy(image.data(), "LB83", 4);
    // The offset is the image's size before the member is appended: 12 here, then 52 for the
    // second, with the directory at 61.
    const uint32_t goodAt = uint32_t(image.size());
    image.insert(image.end(), good.begin(), good.end());
    const uint32_t otherAt = uint32_t(image.size());
    image.insert(image.end(), other.begin(), other.end());
    Bytes d;
    // The entries refused for their names point at good data, so the name alone is at fault.
    entry(d, "..\\x", "", otherAt, 9);
    entry(d, "/etc", "", otherAt, 9);
    entry(d, "..", "", otherAt, 9);
    entry(d, "C:EVIL", "TXT", otherAt, 9);
    entry(d, "A\\B", "TXT", otherAt, 9);
    entry(d, "../x", "", otherAt, 9);
    entry(d, "", "", otherAt, 9);
    entry(d, ".", "", otherAt, 9);
    entry(d, "GOOD", "TXT", goodAt, 40);
    entry(d, "good", "txt", otherAt, 9);         // a second member of the same name
    entry(d, "FAR", "", otherAt, 0x7FFFFFFF);    // outside the file
    entry(d, "TAB\t", "", otherAt, 9);
    // Written before the directory is appended, while the size is still the directory's offset.
    wrBE32(image.data() + 4, uint32_t(image.size()));
    wrBE32(image.data() + 8, uint32_t(d.size() / 20));
    image.insert(image.end(), d.begin(), d.end());
    // The bundle sits two levels down, so that a member that climbed out would land in a directory
    // the test lists.
    ASSERT_EQ(system(("mkdir -p '" + at("a/b") + "'").c_str()), 0);
    writeAll(at("a/b/evil.lb8"), image);

    // Taken before the run and compared after it, to show a file written above the bundle's
    // directory.
    const std::set<std::string> before = listDir(at("a"));
    kwtest::KwRun r = bundle("extract '" + at("a/b/evil.lb8") + "' -C '" + at("a/b/out") + "'");
    // Refused members make the run fail even though a good one was written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(listDir(at("a/b/out")), std::set<std::string>{"GOOD.TXT"});
    // These are the 40 bytes of GOOD.TXT, not the 9 of good.txt: the first of two equal names wins
    // and is not overwritten.
    EXPECT_EQ(readAll(at("a/b/out/GOOD.TXT")), good);
    EXPECT_EQ(listDir(at("a")), before);
    EXPECT_EQ(listDir(at("a/b")), (std::set<std::string>{"evil.lb8", "out"}));
    // Eleven refusals which, with GOOD.TXT, account for the 12 entries. A control character is
    // shown by its code, so the tab is printed as \x09.
    const char *refused[] = {"'..\\x' not written: its name would leave",
                             "'/etc' not written: its name would leave",
                             "'..' not written: its name would leave",
                             "'C:EVIL.TXT' not written: its name would leave",
                             "'A\\B.TXT' not written: its name would leave",
                             "'../x' not written: its name would leave",
                             "'' not written: its name would leave",
                             "'.' not written: its name would leave",
                             "'good.txt' not written: an earlier member has the same name (the library opens that one)",
                             "'FAR' not written: it lies outside the file",
                             "'TAB\\x09' not written: its name would leave"};
    for (const char *m : refused) EXPECT_TRUE(has(r.err, std::string("member ") + m)) << m << "\n" << r.err;

    // Asked for by name, an unsafe member is refused all the same.
    r = bundle("extract '" + at("a/b/evil.lb8") + "' -C '" + at("a/b/out2") + "' '..\\x' ..");
    EXPECT_EQ(r.status, 1);
    // Holds whether the directory was left empty or not made at all.
    EXPECT_TRUE(listDir(at("a/b/out2")).empty());
    EXPECT_EQ(listDir(at("a")), before);

    // list shows every entry as it is, the one outside the file marked.
    r = bundle("list '" + at("a/b/evil.lb8") + "'");
    // The listing is printed in full, yet the status is 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "  FAR  (outside the file)")) << r.out;
    EXPECT_TRUE(has(r.out, "  C:EVIL.TXT\n")) << r.out;
    EXPECT_TRUE(has(r.out, "12 members")) << r.out;
}

TEST_F(KwintBundle, DamagedBundlesAndUsage) {
    Bytes image(12);
    memcpy(image.data(), "LB83", 4);
    wrBE32(image.data() + 4, 1000);  // past the end
    wrBE32(image.data() + 8, 1);
    writeAll(at("past.lb8"), image);
    // Offset 12 is exactly the end of this 12-byte file, so the directory's position is accepted
    // and the count is what fails, with no room for even one entry.
    wrBE32(image.data() + 4, 12);
    wrBE32(image.data() + 8, 0xFFFFFFFF);
    writeAll(at("huge.lb8"), image);
    // The right magic, but just 4 bytes of the 12-byte header.
    writeAll(at("short.lb8"), Bytes{'L', 'B', '8', '3'});
    // Long enough for a header, so the wrong magic is the reason given.
    writeAll(at("magic.lb8"), Bytes(20, 'x'));
    struct Case {
        std::string args;
        int status;
        const char *message;  // on stderr
    };
    // Status 1 goes with a bundle that cannot be read, 2 with a wrong command line.
    const Case cases[] = {
        {"list '" + at("past.lb8") + "'", 1, "directory lies past the end of the file"},
        {"list '" + at("huge.lb8") + "'", 1, "more entries than the file can hold"},
        {"extract '" + at("huge.lb8") + "' -C '" + at("o") + "'", 1, "more entries than the file can hold"},
        {"list '" + at("short.lb8") + "'", 1, "shorter than a bundle header"},
        {"list '" + at("magic.lb8") + "'", 1, "not a bundle"},
        {"list '" + at("missing.lb8") + "'", 1, "No such file or directory"},
        {"list '" + dir + "'", 1, "is a directory"},
        {"", 2, "usage: kwint bundle"},
        {"frobnicate", 2, "unknown subcommand 'frobnicate'"},
        {"list", 2, "usage: kwint bundle"},
        {"extract", 2, "usage: kwint bundle"},
        {"make '" + at("past.lb8") + "'", 2, "usage: kwint bundle"},
        {"make -o", 2, "-o needs a value"},
        {"make -o - '" + at("past.lb8") + "'", 2, "usage: kwint bundle"},
        {"list --bogus x", 2, "unknown option '--bogus'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        kwtest::KwRun r = bundle(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
    // The refused extract must not even create its target directory.
    EXPECT_FALSE(exists(at("o")));
    // Help that was asked for goes to standard output with status 0, while the usage errors above
    // print to standard error.
    for (const char *sub : {"--help", "list --help", "extract --help", "make --help"}) {
        SCOPED_TRACE(sub);
        kwtest::KwRun r = bundle(sub);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "usage: kwint bundle list BUNDLE")) << r.out;
    }
}

}  // namespace
