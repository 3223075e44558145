// The kwint commands reading through the std file services: a movie stored
// as a member of a bundle loaded with --bundle gives the same framemd5 lines,
// info and play as the loose movie; `kwint audio info` describes an MCMP
// member as it describes the loose file; bundles that do not load are
// refused before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core_movies.h"
#include "tests/kwint_run.h"
#include "tests/std_file_fixtures.h"

namespace {

using kwtest::has;

class KwintBundleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kwtest::tempPath("bundle_files");
        ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
        // A small movie with pictures, palettes and sound.
        constexpr int W = 64, H = 48;
        std::vector<coremovie::Bytes> frames;
        const coremovie::Bytes pal = coremovie::palette(3, 5);
        for (int i = 0; i < 12; i++) {
            coremovie::Bytes f;
            coremovie::chunk(f, "IACT", coremovie::iact(0, coremovie::soundBlock(0x21, uint8_t(i * 5), nullptr)));
            const coremovie::Bytes px = coremovie::pattern(W, H, i);
            coremovie::chunk(f, "FOBJ", coremovie::rawObject47(W, H, px.data(), int16_t(i)));
            frames.push_back(f);
        }
        movie = kwMakeMovie(coremovie::header(12, pal.data(), 12), frames);
        sound = stdfiletest::compressFile(stdfiletest::waveFile(22050, 1, 5000));
        ASSERT_TRUE(stdfiletest::writeBytes(dir + "/loose.kwi", movie));
        ASSERT_TRUE(stdfiletest::writeBytes(dir + "/loose.mcp", sound));
        ASSERT_TRUE(stdfiletest::writeBytes(
            dir + "/pack.lb", stdfiletest::bundleImage({{"MOVIE", "KWI", movie}, {"TONE", "MCP", sound}})));
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

    std::string dir;
    stdfiletest::Bytes movie, sound;
};

// kwint run in the scratch directory, where the test's files are.
kwtest::KwRun kwintIn(const std::string &dir, const std::string &args) {
    const char *bin = getenv("KWINT_BINARY_DIR");
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return {};
    // runKwint finds the binary through KWINT_BINARY_DIR, which must stay absolute.
    std::string absolute = bin && bin[0] == '/' ? bin : std::string(cwd) + "/" + (bin ? bin : ".");
    setenv("KWINT_BINARY_DIR", absolute.c_str(), 1);
    kwtest::KwRun r = kwtest::runKwint(args);
    if (chdir(cwd) != 0) r.status = -1;
    return r;
}

TEST_F(KwintBundleFiles, AMovieInABundlePlaysLikeTheLooseOne) {
    const kwtest::KwRun loose = kwintIn(dir, "framemd5 loose.kwi");
    ASSERT_EQ(loose.status, 0) << loose.err;
    ASSERT_TRUE(has(loose.out, "frame 11 ")) << loose.out;
    ASSERT_TRUE(has(loose.out, "audio ")) << loose.out;
    EXPECT_FALSE(has(loose.out, "audio 0 ")) << loose.out;
    // The member name in any letter case; a loose file of that name is not read.
    ASSERT_TRUE(stdfiletest::writeBytes(dir + "/movie.kwi", {}));
    for (const char *name : {"movie.kwi", "MOVIE.KWI"}) {
        SCOPED_TRACE(name);
        const kwtest::KwRun member = kwintIn(dir, std::string("framemd5 --bundle pack.lb ") + name);
        EXPECT_EQ(member.status, 0) << member.err;
        EXPECT_EQ(member.out, loose.out);
    }
    const kwtest::KwRun exported = kwintIn(dir, "export --bundle pack.lb movie.kwi --wav out.wav");
    EXPECT_EQ(exported.status, 0) << exported.err;
    const kwtest::KwRun info = kwintIn(dir, "info --bundle pack.lb movie.kwi");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(has(info.out, std::to_string(movie.size()) + " bytes")) << info.out;
    const kwtest::KwRun play = kwintIn(dir, "play --headless --virtual-clock --bundle pack.lb movie.kwi");
    EXPECT_EQ(play.status, 0) << play.err;
}

TEST_F(KwintBundleFiles, AudioInfoDescribesAnMcmpMemberAsTheLooseFile) {
    const kwtest::KwRun loose = kwintIn(dir, "audio info loose.mcp");
    ASSERT_EQ(loose.status, 0) << loose.err;
    const kwtest::KwRun member = kwintIn(dir, "audio info --bundle pack.lb tone.mcp");
    ASSERT_EQ(member.status, 0) << member.err;
    // Everything after the line that names the file is the same.
    ASSERT_TRUE(has(loose.out, "in MCMP")) << loose.out;
    EXPECT_EQ(member.out.substr(member.out.find('\n')), loose.out.substr(loose.out.find('\n')));
}

TEST_F(KwintBundleFiles, BundlesThatDoNotLoadAreRefused) {
    ASSERT_TRUE(stdfiletest::writeBytes(dir + "/notabundle.lb", {'N', 'O', 'P', 'E', 0, 0, 0, 0, 0, 0, 0, 0}));
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"framemd5 --bundle missing.lb movie.kwi", "missing.lb"},
        {"framemd5 --bundle notabundle.lb movie.kwi", "not a bundle"},
        {"info --bundle missing.lb movie.kwi", "missing.lb"},
        {"play --headless --bundle missing.lb movie.kwi", "missing.lb"},
        {"audio info --bundle missing.lb tone.mcp", "missing.lb"},
        {"framemd5 --bundle", "--bundle"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const kwtest::KwRun r = kwintIn(dir, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}

}  // namespace
