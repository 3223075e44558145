/*
 * Weaves coded pictures and a PCM track into one movie, with a payload per picture. Each payload
 * holds the palette chunks, the object, the sound blocks that have come due and a palette
 * transition, in that order. One block index runs on across the pictures, so each block is coded
 * once and in sequence. The fade maker stands apart: its results are meant for the frames' XPAL
 * lists.
 */
#include "tools/make/mux.h"

#include <cmath>
#include <cstring>

#include "base/byteorder.h"
#include "tools/common/movie_writer.h"
#include "tools/make/enc_sound.h"

std::vector<uint8_t> kwMuxMovie(const uint8_t headerPalette[768], int fps, const std::vector<tMuxFrame> &frames,
                                const std::vector<int16_t> &pcm, tMuxStats *stats) {
    tMuxStats local;
    if (!stats) stats = &local;
    *stats = {};
    const size_t numFrames = frames.size();

    // Sound up to the end of the pictures, in whole blocks.
    size_t pictureSamples = size_t(std::ceil(double(numFrames) * kSoundRate / fps));
    size_t soundFrames = std::min(pcm.size() / 2, pictureSamples);
    // Rounded up, so a partial last block is still sent, filled out with silence.
    size_t numBlocks = (soundFrames + kBlockFrames - 1) / kBlockFrames;
    std::vector<int16_t> block(2 * kBlockFrames), decoded(2 * kBlockFrames);
    double signal = 0, noise = 0;
    size_t nextBlock = 0;

    std::vector<std::vector<uint8_t>> payloads;
    payloads.reserve(numFrames);
    for (size_t f = 0; f < numFrames; f++) {
        const tMuxFrame &fr = frames[f];
        std::vector<uint8_t> payload;
        if (!fr.newPalette.empty()) kwWriteChunk(payload, "NPAL", fr.newPalette);
        for (const auto &x : fr.xpal) kwWriteChunk(payload, "XPAL", x);
        kwWriteChunk(payload, "FOBJ", fr.object);

        // Blocks due by the end of this frame plus the lead.
        double due = (double(f + 1) / fps + kSoundLeadSeconds) * kSoundRate / kBlockFrames;
        // At 12 fps the first frame is due (1/12 + 1) * 22050 = 23887.5 sample frames of sound,
        // the whole lead at once; each later frame adds 1837.5.
        size_t until = std::min(numBlocks, size_t(std::ceil(due)));
        if (nextBlock < until) {
            std::vector<uint8_t> body;
            for (; nextBlock < until; nextBlock++) {
                size_t first = nextBlock * kBlockFrames;
                size_t have = std::min<size_t>(kBlockFrames, soundFrames - first);
                // The buffer is reused, so clearing it keeps the previous block's samples out of
                // the tail of a short last one.
                std::fill(block.begin(), block.end(), 0);
                memcpy(block.data(), &pcm[2 * first], have * 4);
                std::vector<uint8_t> coded = kwEncodeSoundBlock(block.data(), decoded.data());
                for (int i = 0; i < 2 * kBlockFrames; i++) {
                    signal += double(block[i]) * block[i];
                    double d = double(block[i]) - decoded[i];
                    noise += d * d;
                }
                body.insert(body.end(), coded.begin(), coded.end());
                stats->soundBlocks++;
                stats->soundBytes += long(coded.size());
            }
            kwWriteChunk(payload, "IACT", kwMakeIactPayload(0, body.data(), body.size()));
        }
        // A kind outside 1..5 or a palette of another size is left out without an error.
        if (fr.transitionKind >= 1 && fr.transitionKind <= 5 && fr.transitionPalette.size() == 768) {
            kwWriteChunk(payload, "IACT",
                         kwMakeIactPayload(int16_t(fr.transitionKind), fr.transitionPalette.data(), 768));
        }
        payloads.push_back(std::move(payload));
    }
    // With no coding error, or no sound at all, the ratio is reported as infinite.
    stats->snrDb = noise > 0 ? 10.0 * std::log10(signal / noise) : INFINITY;
    std::vector<uint8_t> header = kwMakeHeader(2, uint16_t(numFrames), headerPalette, uint16_t(fps));
    return kwMakeMovie(header, payloads);
}

std::vector<std::vector<uint8_t>> kwMakeFade(const uint8_t from[768], const uint8_t to[768], int steps) {
    std::vector<std::vector<uint8_t>> out;
    if (steps < 1) steps = 1;
    // The first frame sets the starting palette and the per-component steps
    // (in 1/128 of a level) and takes the first step at once.
    std::vector<uint8_t> start(1540 + 768, 0);
    wrLE16(&start[2], 0x200);
    for (int i = 0; i < 768; i++) {
        // From 0 to 255 in 10 steps gives 255 * 128 / 10 = 3264. Even a single step changes by at
        // most 32640, which still fits a signed 16-bit value.
        int step = int(std::lround((double(to[i]) - from[i]) * 128.0 / steps));
        wrLE16(&start[4 + 2 * i], uint16_t(int16_t(step)));
    }
    memcpy(&start[1540], from, 768);
    std::vector<uint8_t> advance(6, 0);
    wrLE16(&advance[2], 0x100);
    out.push_back(start);
    for (int s = 0; s < steps; s++) out.push_back(advance);
    return out;
}
