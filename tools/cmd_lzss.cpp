// kwint lzss: the std library's LZSS coder on a whole file. `compress`
// writes the coder's complete stream, `decompress` decodes one up to its end
// token, within the size the caller expects or the most a stream can make.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "std/General/lzss.h"
#include "tools/common/files.h"
#include "tools/common/movie_writer.h"
#include "tools/common/options.h"
#include "tools/kwint_cli.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Passed as a function pointer to kwParseInOut and kwRunSubcommand. The limit of 256 bytes for 3
// and the exit codes quoted in the text repeat what mostProduced and the return statements do, so
// they change together.
void usage(FILE *out) {
    fprintf(out,
            "usage: kwint lzss compress IN OUT\n"
            "       kwint lzss decompress [--size N] IN OUT\n"
            "\n"
            "The std library's LZSS coder (a 4,096-byte window, matches of 3 to 18 bytes), as\n"
            "the video buffers and BM images use it, on a whole file.\n"
            "\n"
            "  compress     writes the coder's complete stream. When it is not smaller than\n"
            "               the input, the library's LzssCompress gives up on such data (a\n"
            "               video buffer stays raw); the stream is still written, and a note\n"
            "               says so\n"
            "  decompress   decodes the stream up to its end token; bytes after it are left\n"
            "               alone, with a note. --size N is the length expected: a stream that\n"
            "               would make more is stopped at N, and one that ends with fewer is an\n"
            "               error too. Without it the output may be as long as the stream can\n"
            "               make (at most 256 bytes for every 3 of the stream)\n"
            "\n"
            "A damaged stream (one that ends before its end token, or whose match reaches\n"
            "back before the start of the output) stops with a message and writes nothing.\n"
            "\n"
            "Exit status: 0 done, 1 a file that cannot be read or written or a damaged\n"
            "stream, 2 a usage error.\n");
}

// Returns the exit status as well as printing, so that a caller can end with `return fail(...)`.
// The path given is the input's; a failed kwReplaceFile prints its own message without it.
int fail(const char *cmd, const std::string &path, const std::string &message) {
    fprintf(stderr, "kwint lzss %s: %s: %s\n", cmd, path.c_str(), message.c_str());
    return KWINT_EXIT_FAILED;
}

// Holds the input and the stream whole in memory, and touches the output only when the stream is
// complete.
int runCompress(int argc, char **argv) {
    std::string in, outPath;
    int status;
    // The status is read just here, when parsing has ended the command; on success it plays no
    // part.
    if (!kwParseInOut("lzss compress", usage, argc, argv, {}, &in, &outPath, &status)) return status;
    Bytes input;
    std::string error;
    if (!kwReadFile(in, &input, &error)) return fail("compress", in, error);
    // The coder gets a bare pointer and no capacity, so the buffer must have the full bound before
    // the call. The resize afterwards cuts it to the length the coder returns.
    Bytes stream(LzssCompressBound(input.size()));
    stream.resize(LzssCompressUnlimited(stream.data(), input.data(), input.size()));
    // An equal size counts as not smaller: 100 bytes in and 100 out gives the note. Empty input is
    // left out, since no stream could be smaller than nothing.
    if (!input.empty() && stream.size() >= input.size())
        fprintf(stderr,
                "kwint lzss compress: %s: the stream (%zu bytes) is not smaller than the input (%zu bytes); "
                "LzssCompress gives up on such data, the complete stream is written anyway\n",
                in.c_str(), stream.size(), input.size());
    if (!kwReplaceFile(outPath.c_str(), stream, false, &error)) {
        fprintf(stderr, "kwint lzss compress: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    printf("%s: %zu bytes -> %zu bytes", in.c_str(), input.size(), stream.size());
    // Without the test an empty input would divide by zero. 2,000 bytes coded to 500 print as
    // 25.0%.
    if (!input.empty()) printf(" (%.1f%%)", 100.0 * double(stream.size()) / double(input.size()));
    printf("\n");
    return KWINT_EXIT_OK;
}

// The most bytes a stream of `length` bytes can make: every token reads at
// least one data byte, and makes at most 256 bytes for 3 of them.
uint64_t mostProduced(uint64_t length) { return (length / 3 + 1) * 256; }

// The flag keeps `--size 0`, which expects an empty output, apart from no --size at all.
struct SizeOption {
    uint64_t value = 0;
    bool given = false;
};

// The target must be a SizeOption, as runDecompress passes it. `given` is set only after the
// number has parsed, so a refused value does not count as a size.
bool takeSize(const tKwOption *o, const char *value) {
    auto *size = static_cast<SizeOption *>(o->target);
    if (!kwParseUnsigned(value, 0, UINT64_MAX, 0, &size->value)) return false;
    size->given = true;
    return true;
}

// Resizes the buffer; false when there is not that much memory.
bool resize(Bytes *b, uint64_t size) {
    // Where size_t is narrower than 64 bits, the cast below would silently cut the size down.
    if (size > SIZE_MAX) return false;
    try {
        b->resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Decodes into a growing buffer, turns each decoder status but LZSS_OK into a failure, compares
// the length with --size, and only then replaces the output.
int runDecompress(int argc, char **argv) {
    std::string in, outPath;
    SizeOption size;
    int status;
    if (!kwParseInOut("lzss decompress", usage, argc, argv, {kwCustom("--size", true, &size, takeSize)}, &in,
                      &outPath, &status))
        return status;
    Bytes stream;
    std::string error;
    if (!kwReadFile(in, &stream, &error)) return fail("decompress", in, error);

    // The output grows until the stream fits, up to --size or the most a
    // stream of its length can make; the decoder starts afresh each time.
    const uint64_t most = mostProduced(stream.size());
    // A 300-byte stream can make at most (100 + 1) * 256 = 25,856 bytes, so a larger --size
    // reserves no more than that. Such a size still fails below, because the length made cannot
    // equal it.
    const uint64_t limit = size.given ? std::min(size.value, most) : most;
    // Starts at four times the stream or 64 KiB, whichever is more, but within the limit. For
    // 1,000 bytes the limit is 334 * 256 = 85,504 and the first try 65,536; one doubling, held to
    // the limit, reaches 85,504.
    uint64_t capacity = std::min<uint64_t>(limit, std::max<uint64_t>(uint64_t(stream.size()) * 4, 1 << 16));
    Bytes out;
    tLzssDecodeResult result;
    size_t produced;
    for (;;) {
        if (!resize(&out, capacity))
            return fail("decompress", in, "not enough memory for " + std::to_string(capacity) + " bytes");
        produced = LzssDecompress(out.data(), stream.data(), stream.size(), out.size(), &result);
        // A full buffer is final only at the limit; below it the same stream is tried again with
        // more room. The capacity grows each round until it meets the limit, so the loop ends.
        if (result.status != LZSS_OUTPUT_FULL || capacity >= limit) break;
        capacity = std::min(limit, capacity * 2);
    }
    // How far into the stream the decoder got. The messages use it as a position, and after
    // success it is the length of the stream proper, without what follows.
    const size_t at = result.inputBufferIndex;
    switch (result.status) {
    case LZSS_OK: break;
    case LZSS_TRUNCATED:
        return fail("decompress", in,
                    "damaged stream: it ends at byte " + std::to_string(at) + " without its end token (" +
                        std::to_string(produced) + " bytes made)");
    case LZSS_BAD_DISTANCE:
        return fail("decompress", in,
                    "damaged stream: the match ending at byte " + std::to_string(at) +
                        " reaches back before the start of the output (" + std::to_string(produced) +
                        " bytes made)");
    case LZSS_OUTPUT_FULL:
        // Without --size the buffer held the most a stream can make.
        return fail("decompress", in,
                    "the stream makes more than the " + std::to_string(out.size()) +
                        " bytes of --size; stopped at the token ending at byte " + std::to_string(at) + " of " +
                        std::to_string(stream.size()));
    // A status not listed above must not fall through to writing the output.
    default: return fail("decompress", in, "unexpected decoder status");
    }
    // Catches a stream that ends early; one that makes too much has already stopped as
    // LZSS_OUTPUT_FULL. With --size 1000, a stream that makes 900 bytes fails here and nothing is
    // written.
    if (size.given && produced != size.value)
        return fail("decompress", in,
                    "the stream makes " + std::to_string(produced) + " bytes, " + std::to_string(size.value) +
                        " were expected (--size)");
    if (at < stream.size())
        fprintf(stderr, "kwint lzss decompress: %s: %zu bytes after the end token left alone\n", in.c_str(),
                stream.size() - at);
    // The buffer still has its trial capacity; without the cut, the unused bytes behind the data
    // would be written too.
    out.resize(produced);
    if (!kwReplaceFile(outPath.c_str(), out, false, &error)) {
        fprintf(stderr, "kwint lzss decompress: %s\n", error.c_str());
        return KWINT_EXIT_FAILED;
    }
    // Prints the bytes decoded, not the size of the input file, so bytes after the end token are
    // not counted.
    printf("%s: %zu bytes -> %zu bytes\n", in.c_str(), at, produced);
    return KWINT_EXIT_OK;
}

int run(int argc, char **argv) {
    // The count is worked out from the table, so a new subcommand needs just a new row here and
    // its lines in usage.
    static const tKwSubcommand subcommands[] = {{"compress", runCompress}, {"decompress", runDecompress}};
    return kwRunSubcommand("lzss", subcommands, sizeof subcommands / sizeof subcommands[0], usage, argc, argv);
}

// Constructing this object at start-up hands over the name, the help line and `run`; nothing here
// calls `run` directly.
KwintCommand reg("lzss", "the std library's LZSS coder: compress and decompress a file", run);

}  // namespace
