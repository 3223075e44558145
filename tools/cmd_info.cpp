// kwint info: describes a movie: its header, frames, sub-chunk kinds, picture
// codecs and methods, palette commands and the sound its IACT payloads carry.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kwint/container.h"
#include "kwint/vokkwint.h"
#include "tools/common/methods.h"
#include "tools/common/movie_reader.h"
#include "tools/common/options.h"
#include "tools/common/stdfiles.h"
#include "tools/kwint_cli.h"
#include "tools/common/sound_framing.h"

namespace {

// Sound stream constants: each block decodes to 1024 stereo 16-bit frames.
constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kMinBlockLength = 1 + 2048;  // shifts byte and 2048 one-byte codes
constexpr uint16_t kIactCode = 8;
// The largest block the player's streamer hands out at 640 x 480.
constexpr uint32_t kPlayerMaxBlock = 640 * 480 + VOKKWINT_OVERFLOW_EXTRA;

// The bytes are payload sizes, without the chunk headers.
struct KindStats {
    uint64_t count = 0;
    uint64_t bytes = 0;
};

// The maps are sorted by key, so the printed order does not depend on the order in the movie, and
// the methods entry for -1 comes first.
struct CodecStats {
    uint64_t objects = 0;
    uint64_t bytes = 0;
    std::map<std::tuple<int, int, int, int>, uint64_t> placements;  // (w, h, x, y)
    std::map<int, uint64_t> methods;                                // -1: data too short
};

// The block framing of the sound byte stream, followed across payloads.
struct SoundScan {
    uint64_t payloads = 0;      // IACT payloads in all
    uint64_t soundPayloads = 0; // code 8, kind 0
    uint64_t transitions = 0;   // code 8, kind 1..5
    uint64_t ignored = 0;       // another code or kind
    uint64_t shortPayloads = 0; // fewer than 18 bytes
    uint64_t bodyBytes = 0;
    uint64_t undersized = 0;    // L too small for 2048 codes
    tSoundFramer framer;        // blocks decoded, and those too long for the player
};

// Gathered in one pass over the movie. run and the scanning functions fill it and printSummary
// reads it. problem holds the first fault found, and whether it is empty decides the exit status.
struct Info {
    const char *path = nullptr;
    bool listFrames = false;
    tKwHeader header{};
    bool haveHeader = false;
    uint64_t headerOffset = 0;
    uint32_t headerSize = 0;
    uint32_t numHeaders = 0;
    // Frames met before the walk stopped, which may be fewer than playerFrames.
    uint32_t numFrames = 0;
    uint32_t largestFrame = 0;
    uint32_t largestFrameIndex = 0;
    uint64_t largestFrameOffset = 0;
    uint64_t frameBytes = 0;
    int width = 0, height = 0;   // where the picture objects reach
    int32_t playerFrames = 1;    // frames the player reads, by the header in force
    uint64_t endOffset = 0;      // where the frames the player reads end
    uint64_t bytesAfter = 0;     // bytes after them, not read by the player
    uint64_t framesAfter = 0;    // whole frame chunks among those bytes
    std::map<uint32_t, KindStats> kinds;
    std::map<int, CodecStats> codecs;
    std::map<int, uint64_t> xpalCommands;  // -1: too short to hold a command
    uint64_t xpalShort = 0;                // shorter than their command reads
    double maxSoundLead = 0;               // seconds of sound decoded ahead of the pictures
    uint32_t maxSoundLeadFrame = 0;
    SoundScan sound;
    std::string problem;
};

// The framer keeps an unfinished block from one payload to the next, so a block may straddle IACT
// chunks and the payloads must be fed in file order. A block the framer drops is left out of
// undersized, so it is not counted under both headings. A length of 2048 counts as undersized,
// 2049 does not.
void scanSound(SoundScan &s, const uint8_t *body, uint32_t n) {
    kwSoundFeed(s.framer, body, n, [&](uint32_t length, bool dropped) {
        if (!dropped && length < kMinBlockLength) s.undersized++;
    });
}

void noteIact(Info &info, const uint8_t *p, uint32_t size) {
    SoundScan &s = info.sound;
    s.payloads++;
    // Comes before the reads at offsets 0 and 6, which a shorter payload may not hold.
    if (size < uint32_t(kIactHeaderBytes)) {
        s.shortPayloads++;
        return;
    }
    // Read as signed, so a stored 0xFFFF is -1 and ends up among the ignored ones.
    int16_t kind = rdLE16s(p + 6);
    if (rdLE16(p) != kIactCode) {
        s.ignored++;
    } else if (kind == 0) {
        s.soundPayloads++;
        s.bodyBytes += size - uint32_t(kIactHeaderBytes);
        scanSound(s, p + uint32_t(kIactHeaderBytes), size - uint32_t(kIactHeaderBytes));
    } else if (kind >= 1 && kind <= 5) {
        s.transitions++;
    } else {
        s.ignored++;
    }
}

void noteXpal(Info &info, const uint8_t *p, uint32_t size) {
    // The command lies in bytes 2 and 3. A payload without them is filed under -1, a key that a
    // 16-bit command cannot take.
    if (size < 4) {
        info.xpalCommands[-1]++;
        return;
    }
    uint16_t command = rdLE16(p + 2);
    info.xpalCommands[command]++;
    // Command 0x200 needs 1540 bytes and a palette, command 0 needs 4 bytes and two times the
    // palette size, and others need the 4 bytes up to the end of the command. A shortfall is
    // counted for the summary but is not a problem, so it leaves the exit status alone.
    uint32_t needs = command == 0x200 ? 1540 + KW_PALETTE_SIZE : command == 0 ? 4 + 2 * KW_PALETTE_SIZE : 4;
    if (size < needs) info.xpalShort++;
}

// The attribute lets the compiler check the values against the format: fmt is parameter 2 and the
// values start at 3.
void setProblem(Info &info, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void setProblem(Info &info, const char *fmt, ...) {
    // The first problem wins. run depends on this when it reports the reader's error after the
    // frames have been scanned.
    if (!info.problem.empty()) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    info.problem = buf;
}

// A frame's tail that is only the pad byte of a frame payload made even, or
// of an odd last sub-chunk: one zero byte.
bool normalPad(const std::vector<uint8_t> &payload, uint32_t pos, uint32_t size) {
    // pos must not exceed size, because the subtraction is unsigned; scanFrame tests pos < size
    // before it calls this.
    return size - pos == 1 && payload[pos] == 0;
}

// Walks one frame payload; false after a problem that ends the movie for the
// player (a bad tag). A sub-chunk running past its frame costs the rest of
// that frame only: it is noted as a problem and the walk goes on with the
// next frame, as the player does.
bool scanFrame(Info &info, const tKwTopChunk &chunk, const std::vector<uint8_t> &payload,
               uint32_t frameIndex) {
    // Sub-chunk offsets count from the start of the payload, and base turns them into file
    // offsets. With a chunk header of 8 bytes, a sub-chunk 24 bytes into the payload of a frame at
    // 1000 is reported at 1032.
    const uint64_t base = chunk.offset + KW_CHUNK_HEADER_SIZE;
    const uint32_t size = chunk.size;
    if (info.listFrames)
        printf("frame %" PRIu32 " at offset %" PRIu64 " (0x%" PRIx64 "): %" PRIu32 " bytes\n",
               frameIndex, chunk.offset, chunk.offset, size);
    uint32_t pos = 0;
    tKwSubChunk sub;
    int r;
    // kwFrameNextChunk moves pos forward itself and returns 0 when the payload has no more chunks.
    // A non-zero result may be a chunk or a fault, which kwFrameChunkProblem tells apart below.
    while ((r = kwFrameNextChunk(payload.data(), size, &pos, &sub)) != 0) {
        uint64_t at = base + sub.offset;
        char msg[256];
        if (kwFrameChunkProblem(r, &sub, size, base, msg, sizeof msg)) {
            setProblem(info, "%s (frame %" PRIu32 ", offset %" PRIu64 ")", msg, frameIndex, at);
            if (info.listFrames)
                printf("  +%-7" PRIu32 " %-4s  %s: the rest of the frame is not read\n", sub.offset,
                       kwTagText(sub.tag).s, kwTagIsLegal(sub.tag) ? "runs past the frame" : "bad tag");
            // Past this point the payload cannot be followed. A legal tag with a bad length gives
            // true, and run goes on with the next frame; an illegal tag gives false and ends the
            // walk through the movie.
            return kwTagIsLegal(sub.tag);
        }
        // Counted before the payload is examined, so a picture object too short for its header
        // still appears in the sub-chunk table, though not among the codecs.
        KindStats &k = info.kinds[sub.tag];
        k.count++;
        k.bytes += sub.size;
        std::string detail;
        char buf[160];
        if (sub.tag == KW_TAG_FOBJ) {
            tKwObject o;
            if (!kwParseObject(sub.payload, sub.size, &o)) {
                setProblem(info,
                           "picture object at offset %" PRIu64 " (0x%" PRIx64 ", frame %" PRIu32
                           ") is too short for its 14-byte header: %" PRIu32 " bytes",
                           at, at, frameIndex, sub.size);
                // Ends the walk through the movie, as a bad tag does.
                return false;
            }
            CodecStats &c = info.codecs[o.codec];
            c.objects++;
            c.bytes += sub.size;
            // Objects of one size and position share an entry, so a movie that draws in one place
            // prints a single line for the codec.
            c.placements[{o.width, o.height, o.x, o.y}]++;
            // The reach is position plus size: a 320x200 object at (10,5) extends it to 330x205.
            // It starts at zero, so an object lying wholly to the left or above adds nothing in
            // that direction.
            info.width = std::max(info.width, o.x + int(o.width));
            info.height = std::max(info.height, o.y + int(o.height));
            int m = kwObjectMethod(o);
            // -2 leaves no entry, -1 is counted as data too short, and zero or more is the number
            // of a method.
            if (m != -2) c.methods[m]++;
            snprintf(buf, sizeof buf, "  codec %u %ux%u at (%d,%d)", o.codec, o.width, o.height, o.x, o.y);
            detail = buf;
            if (m >= 0) detail += " method " + kwMethodLabel(o.codec, m);
        } else if (sub.tag == KW_TAG_IACT) {
            noteIact(info, sub.payload, sub.size);
            // The same limit as in noteIact: code and kind are printed when the payload is long
            // enough to hold them.
            if (sub.size >= uint32_t(kIactHeaderBytes)) {
                snprintf(buf, sizeof buf, "  code %u kind %d", rdLE16(sub.payload), rdLE16s(sub.payload + 6));
                detail = buf;
            }
        } else if (sub.tag == KW_TAG_XPAL) {
            noteXpal(info, sub.payload, sub.size);
            if (sub.size >= 4) {
                snprintf(buf, sizeof buf, "  command 0x%x", rdLE16(sub.payload + 2));
                detail = buf;
            }
        }
        if (info.listFrames)
            printf("  +%-7" PRIu32 " %-4s %8" PRIu32 " bytes%s\n", sub.offset, kwTagText(sub.tag).s,
                   sub.size, detail.c_str());
    }
    // The walk can stop before the end of the payload. What is left is listed, unless it is the
    // ordinary pad byte.
    if (info.listFrames && pos < size && !normalPad(payload, pos, size))
        printf("  +%-7" PRIu32 " tail of %" PRIu32 " bytes ignored\n", pos, size - pos);
    return true;
}

void printHeader(const Info &info) {
    const tKwHeader &h = info.header;
    printf("header: offset %" PRIu64 " (0x%" PRIx64 "), %" PRIu32 " bytes, version %u\n",
           info.headerOffset, info.headerOffset, info.headerSize, h.version);
    printf("  frames declared: %u\n", h.frameCount);
    if (h.hasFrameRate) {
        if (h.frameRate)
            printf("  frame rate: %u per second\n", h.frameRate);
        else
            printf("  frame rate: 0 (keeps the rate in force)\n");
    } else {
        printf("  frame rate: not given (version %u header)\n", h.version & 0xFF);
    }
    // Palette summary: distinct colours, the darkest and brightest entries.
    std::map<uint32_t, int> distinct;
    int darkest = 0, brightest = 0;
    // Both start values lie outside the possible sums of 0 to 765, so entry 0 replaces them. The
    // strict comparisons then keep the lowest index among equals, and a palette of one colour
    // names entry 0 twice.
    int darkSum = 1 << 30, brightSum = -1;
    for (int i = 0; i < 256; i++) {
        const uint8_t *e = h.palette + 3 * i;
        // Packs the three bytes into one number, (1, 2, 3) into 0x010203, so two entries share a
        // key exactly when their colours are equal.
        distinct[(uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2]]++;
        int sum = e[0] + e[1] + e[2];
        if (sum < darkSum) darkSum = sum, darkest = i;
        if (sum > brightSum) brightSum = sum, brightest = i;
    }
    const uint8_t *d = h.palette + 3 * darkest, *b = h.palette + 3 * brightest;
    printf("  palette: %zu distinct colours; darkest entry %d (%u,%u,%u), brightest entry %d (%u,%u,%u)\n",
           distinct.size(), darkest, d[0], d[1], d[2], brightest, b[0], b[1], b[2]);
}

// Runs after damage too, so that the counts gathered up to the fault are still shown.
void printSummary(const Info &info) {
    if (info.haveHeader)
        printHeader(info);
    else
        printf("header: none found\n");
    if (info.numHeaders > 1) printf("  (%" PRIu32 " header chunks; the first is shown)\n", info.numHeaders);
    printf("frames found: %" PRIu32, info.numFrames);
    // Compared as signed 64-bit values because playerFrames can be negative. A header count of
    // 40000 is -25536 as a signed 16-bit number; it is not a shortfall and goes to the second
    // message, which turns it back into 40000 for display.
    if (info.haveHeader && int64_t(info.numFrames) < int64_t(info.playerFrames))
        printf(" (the header declares %d: %" PRId64 " missing)", int(info.playerFrames),
               int64_t(info.playerFrames) - int64_t(info.numFrames));
    else if (info.haveHeader && info.playerFrames <= 0)
        printf(" (the header declares %u, a count the player reads as %d: it plays the first frame only)",
               unsigned(uint16_t(info.playerFrames)), int(info.playerFrames));
    printf("\n");
    if (info.bytesAfter) {
        printf("note: %" PRIu64 " bytes after the last frame, not read by the player", info.bytesAfter);
        if (info.framesAfter) printf(" (%" PRIu64 " more frames)", info.framesAfter);
        printf("\n");
    }
    if (info.width > 0 && info.height > 0)
        printf("picture size: %dx%d (where the picture objects reach)\n", info.width, info.height);
    if (info.numFrames) {
        printf("largest frame payload: %" PRIu32 " bytes (frame %" PRIu32 " at offset %" PRIu64 ")\n",
               info.largestFrame, info.largestFrameIndex, info.largestFrameOffset);
        if (info.largestFrame > kPlayerMaxBlock)
            printf("  larger than the %u bytes the player streams at once at 640x480\n", kPlayerMaxBlock);
        // Uses the frames found, not those declared: 120 frames at 12 per second give 10.00 s. The
        // test for a non-zero rate also protects the division.
        if (info.haveHeader && info.header.hasFrameRate && info.header.frameRate)
            printf("playing time: %.2f s at %u frames per second\n",
                   double(info.numFrames) / info.header.frameRate, info.header.frameRate);
    }
    printf("sub-chunks:\n  %-6s %10s %14s\n", "kind", "count", "bytes");
    for (const auto &[tag, k] : info.kinds)
        printf("  %-6s %10" PRIu64 " %14" PRIu64 "\n", kwTagText(tag).s, k.count, k.bytes);
    if (info.kinds.empty()) printf("  (none)\n");
    printf("picture objects:\n");
    if (info.codecs.empty()) printf("  (none)\n");
    for (const auto &[codec, c] : info.codecs) {
        printf("  codec %d: %" PRIu64 " objects, %" PRIu64 " bytes", codec, c.objects, c.bytes);
        // The low byte selects the decoder: 300 is handled as codec 44.
        if (codec > 255) printf(" (dispatched as codec %d)", codec & 0xFF);
        printf("\n");
        for (const auto &[place, n] : c.placements)
            printf("    %dx%d at (%d,%d): %" PRIu64 "\n", std::get<0>(place), std::get<1>(place),
                   std::get<2>(place), std::get<3>(place), n);
        if (!c.methods.empty()) {
            printf("    methods:");
            // The first method follows the heading after a space, later ones after a comma.
            const char *sep = " ";
            for (const auto &[m, n] : c.methods) {
                if (m < 0)
                    printf("%stoo short: %" PRIu64, sep, n);
                else
                    printf("%s%s: %" PRIu64, sep, kwMethodLabel(codec, m).c_str(), n);
                sep = ", ";
            }
            printf("\n");
        }
    }
    printf("palette commands (XPAL):");
    if (info.xpalCommands.empty()) printf(" none");
    for (const auto &[cmd, n] : info.xpalCommands) {
        if (cmd < 0)
            printf(" too short: %" PRIu64, n);
        else
            printf(" 0x%x: %" PRIu64, cmd, n);
    }
    printf("\n");
    if (info.xpalShort)
        printf("  %" PRIu64 " XPAL chunks are shorter than their command reads\n", info.xpalShort);
    const SoundScan &s = info.sound;
    printf("sound (IACT): %" PRIu64 " payloads: %" PRIu64 " sound, %" PRIu64 " palette transitions, %" PRIu64
           " ignored",
           s.payloads, s.soundPayloads, s.transitions, s.ignored);
    if (s.shortPayloads) printf(", %" PRIu64 " too short", s.shortPayloads);
    printf("\n");
    // 100 blocks hold 102400 stereo frames, which last 4.644 s at 22050 Hz. Starting with a double
    // keeps the division from being cut to whole seconds.
    double seconds = double(s.framer.blocks) * kBlockFrames / kSoundRate;
    printf("  %" PRIu64 " bytes of sound data in %" PRIu64 " blocks, decoding to %" PRIu64
           " bytes (%.3f s at %u Hz, 16-bit stereo)\n",
           s.bodyBytes, s.framer.blocks, s.framer.blocks * uint64_t(kSoundBlockBytes), seconds, kSoundRate);
    if (info.maxSoundLead > 0) {
        // The ring's size in seconds: 16-bit stereo takes four bytes per sample frame.
        const double ring = double(kSoundRingBytes) / (kSoundRate * 4);
        printf("  sound runs at most %.3f s ahead of the pictures (after frame %" PRIu32 ")%s\n",
               info.maxSoundLead, info.maxSoundLeadFrame,
               info.maxSoundLead > ring ? "; more than the player's sound ring holds" : "");
    }
    // Bytes still held by the framer when the walk ended; a stream that stops on a block boundary
    // leaves none.
    if (s.framer.have) printf("  an unfinished block of %" PRIu32 " bytes at the end\n", s.framer.have);
    if (s.framer.dropped)
        printf("  %" PRIu64 " blocks longer than the %u-byte block buffer (a player passes them over)\n",
               s.framer.dropped, kSoundBlockBytes);
    if (s.undersized) printf("  %" PRIu64 " blocks too short for 2048 sample codes\n", s.undersized);
}

void usage(FILE *out) {
    fprintf(out,
            "usage: kwint info [--offset N] [--frames] [--bundle FILE] MOVIE\n"
            "\n"
            "Describes a movie: the header (version, declared frame count, frame rate,\n"
            "palette), the frames found and the largest, the sub-chunk kinds with counts\n"
            "and bytes, the picture codecs with object sizes, positions and methods, the\n"
            "XPAL palette commands, and the sound carried in IACT payloads.\n"
            "\n"
            "  --offset N   the movie's ANIM chunk starts N bytes into the file (decimal\n"
            "               or 0x hex; 0x100000 for a movie carried by an executable)\n"
            "  --frames     also list every frame's sub-chunks with offsets and sizes\n"
            "%s"
            "\n"
            "It reads what the player reads: the frames its header declares. Bytes after\n"
            "them are noted; an outer chunk that is not \"ANIM\" is warned about.\n"
            "\n"
            "Exit status: 0 the movie is whole, 1 it is damaged or has fewer frames than\n"
            "its header declares (what was read is printed, then the first problem with\n"
            "its byte offset), 2 a file that cannot be opened or holds no movie at the\n"
            "offset, or a usage error.\n",
            kwBundleUsage);
}

int run(int argc, char **argv) {
    Info info;
    uint64_t offset = 0;
    std::vector<const char *> movies;
    tKwCommandLine line;
    line.command = "info";
    line.usage = usage;
    line.positional = &movies;
    line.maxPositional = 1;
    line.options.push_back(kwFlag("--frames", &info.listFrames));
    const char *noOffset = "kwint {cmd}: {name} needs a byte offset (decimal or 0x hex)";
    line.options.push_back(kwMessages(kwInt("--offset", &offset, 0, UINT64_MAX), noOffset, noOffset));
    std::vector<const char *> bundles;
    line.options.push_back(kwBundleOption(&bundles));
    int status;
    if (!kwParseOptions(line, argc, argv, &status)) return status;
    if (movies.empty()) {
        usage(stderr);
        return KWINT_EXIT_USAGE;
    }
    info.path = movies[0];

    // Comes before the movie is opened, because the movie may be a member of a bundle.
    if (kwLoadBundles("info", bundles)) return KWINT_EXIT_USAGE;
    tKwMovieReader reader;
    std::vector<uint8_t> held;  // a member or an MCMP file, read whole
    int r = kwMovieOpenStd(&reader, info.path, offset, &held);
    // Anything but KW_READ_CHUNK refuses the file with exit status 2, before a line of the
    // description is printed. The reader is closed on this path as well.
    if (r != KW_READ_CHUNK) {
        if (r == KW_READ_NO_FILE)
            fprintf(stderr, "kwint info: %s\n", reader.error);
        else
            fprintf(stderr, "kwint info: %s is not a Kwint movie: %s\n", info.path, reader.error);
        kwMovieClose(&reader);
        return KWINT_EXIT_USAGE;
    }
    if (reader.warning[0]) fprintf(stderr, "kwint info: %s: %s\n", info.path, reader.warning);
    // From here on kwMovieNext stops after the frames the player would read. The flag is cleared
    // again further down, to count what follows them.
    kwMovieReadAsPlayer(&reader);
    printf("movie: %s, %" PRIu64 " bytes, ANIM at offset %" PRIu64 " (0x%" PRIx64 ")\n", info.path,
           reader.dataSize, offset, offset);
    // What the file holds behind the ANIM chunk header. A different size in that header is printed
    // but does not limit the walk.
    uint64_t after = reader.dataSize - offset - KW_CHUNK_HEADER_SIZE;
    if (reader.animSize == after)
        printf("ANIM size: %" PRIu32 " bytes\n", reader.animSize);
    else
        printf("ANIM size: %" PRIu32 " bytes (not used: the movie runs to the end of the file, %" PRIu64
               " bytes)\n",
               reader.animSize, after);

    tKwTopChunk chunk;
    std::vector<uint8_t> payload;
    bool movieEnds = false;  // the player stops here (a bad sub-chunk tag)
    // movieEnds is tested first, so no chunk is read after a fatal frame and r keeps the value
    // KW_READ_CHUNK. None of the branches after the loop then applies, and the problem set by
    // scanFrame stands.
    while (!movieEnds && (r = kwMovieNext(&reader, &chunk, payload)) == KW_READ_CHUNK) {
        if (chunk.kind == 'A') {
            info.numHeaders++;
            // Later header chunks are counted, but the summary goes on describing the first.
            if (!info.haveHeader) {
                kwParseHeader(payload.data(), chunk.size, &info.header);  // checked by the reader
                if (!info.header.hasFrameRate) info.header.frameRate = 0;
                info.haveHeader = true;
                info.headerOffset = chunk.offset;
                info.headerSize = chunk.size;
            }
            if (info.listFrames)
                printf("header at offset %" PRIu64 " (0x%" PRIx64 "): %" PRIu32 " bytes\n", chunk.offset,
                       chunk.offset, chunk.size);
            continue;
        }
        uint32_t index = info.numFrames++;
        info.frameBytes += chunk.size;
        // The test for index 0 records the first frame even when its payload is empty, so index
        // and offset refer to a real frame.
        if (chunk.size > info.largestFrame || index == 0) {
            info.largestFrame = chunk.size;
            info.largestFrameIndex = index;
            info.largestFrameOffset = chunk.offset;
        }
        // Has to come before the sound is measured below, because it feeds this frame's IACT
        // payloads to the framer.
        bool whole = scanFrame(info, chunk, payload, index);
        if (info.haveHeader && info.header.hasFrameRate && info.header.frameRate) {
            // Sound decoded by the end of this frame against the time the frame ends.
            double lead = double(info.sound.framer.blocks) * kBlockFrames / kSoundRate -
                          double(index + 1) / info.header.frameRate;
            // With 4 blocks decoded by the end of frame 0 at 12 frames per second, the lead is
            // 4096 / 22050 - 1 / 12 = 0.102 s. The maximum starts at zero, so sound that lags
            // behind the pictures is not recorded.
            if (lead > info.maxSoundLead) {
                info.maxSoundLead = lead;
                info.maxSoundLeadFrame = index;
            }
        }
        movieEnds = !whole;
    }
    info.playerFrames = reader.playerFrames;
    info.endOffset = reader.pos;
    if (r == KW_READ_DAMAGED || r == KW_READ_NO_FILE) {
        // Has no effect when scanning already found a fault, since the earlier message is kept.
        setProblem(info, "%s", reader.error);
    } else if (r == KW_READ_END && reader.atPlayerEnd) {
        // What follows the player's last frame: counted, never judged.
        info.bytesAfter = kwMovieBytesLeft(&reader);
        // The bytes left are measured before this point, because kwMovieNext moves the position.
        // The extra frames are counted by chunk kind and are not given to scanFrame, so they do
        // not enter the statistics.
        reader.asPlayer = false;
        while (kwMovieNext(&reader, &chunk, payload) == KW_READ_CHUNK)
            if (chunk.kind == 'F') info.framesAfter++;
    } else if (r == KW_READ_END && !movieEnds) {
        // Tells a file that ends before any header or frame from one that stops short of its
        // declared frames; the latter message gives the number missing.
        if (!info.haveHeader && info.numFrames == 0)
            setProblem(info, "the movie ends at offset %" PRIu64 " (0x%" PRIx64 ") before its header", reader.pos,
                       reader.pos);
        else
            setProblem(info,
                       "the movie ends at offset %" PRIu64 " (0x%" PRIx64 ") after %" PRIu32 " of the %d frames"
                       " its header declares: %" PRId64 " missing",
                       reader.pos, reader.pos, info.numFrames, int(reader.playerFrames),
                       int64_t(reader.playerFrames) - int64_t(info.numFrames));
    }
    kwMovieClose(&reader);

    printSummary(info);
    // Comes after the summary, which is thus printed for a damaged movie too. The fault goes to
    // both streams, and the flush puts the standard output text ahead of the stderr line when they
    // share a terminal.
    if (!info.problem.empty()) {
        printf("damaged: %s\n", info.problem.c_str());
        fflush(stdout);
        fprintf(stderr, "kwint info: %s: %s\n", info.path, info.problem.c_str());
        return KWINT_EXIT_FAILED;
    }
    return KWINT_EXIT_OK;
}

KwintCommand reg("info", "the header, frames, chunk kinds, codecs, methods and sound of a movie", run);

}  // namespace
