// The picture encoders of both codecs spread a frame over threads: what they
// code must not depend on how many. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/enc_scenes.h"
#include "tools/make/enc47.h"
#include "tools/make/enc48.h"

namespace {

using namespace encscenes;

// Both picture encoders spread a frame over threads; what they code must
// not depend on how many: every frame's bytes and the code counts are the
// same on 1, 2, 3 and 8 threads, lossless and lossy, for pictures whose
// height is and is not a whole number of block rows.
TEST(EncoderThreads, SameBytesOnAnyNumberOfThreads) {
    const struct {
        int codec, w, h, maxError;
        bool droppable;
    } cases[] = {
        {47, 136, 72, 0, true},  {47, 136, 76, 0, true},   {47, 136, 72, 400, true}, {47, 64, 48, 2000, false},
        {48, 136, 72, 0, true},  {48, 136, 72, 400, true}, {48, 64, 48, 2000, false}, {48, 8, 8, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << " " << c.w << "x" << c.h << " error "
                                        << c.maxError);
        // The interpolated pictures are made of whole tiles.
        const Scene scenes[] = {scroll(3, 1), objects, noise, scroll(4, -2), c.h % 8 ? Scene(still) : interpolated};
        std::vector<Bytes> reference;
        long referenceCodes[256] = {};
        for (int threads : {1, 2, 3, 8}) {
            std::vector<Bytes> coded;
            const long *codes;
            tEnc47 *e47 = nullptr;
            tEnc48 *e48 = nullptr;
            if (c.codec == 47) {
                tEnc47Options o;
                o.maxError = c.maxError;
                o.droppable = c.droppable;
                o.keyInterval = 9;
                o.threads = threads;
                e47 = enc47_create(c.w, c.h, o);
                ASSERT_NE(e47, nullptr);
            } else {
                tEnc48Options o;
                o.maxError = c.maxError;
                o.droppable = c.droppable;
                o.keyInterval = 9;
                o.threads = threads;
                e48 = enc48_create(c.w, c.h, o);
                ASSERT_NE(e48, nullptr);
            }
            for (int f = 0; f < 20; f++) {
                const Bytes pic = scenes[(f / 4) % 5](c.w, c.h, f);
                coded.push_back(e47 ? enc47_encode(e47, pic.data(), f == 12) : enc48_encode(e48, pic.data(), f == 12));
            }
            codes = e47 ? enc47_stats(e47).codes8 : enc48_stats(e48).codes;
            if (threads == 1) {
                reference = coded;
                memcpy(referenceCodes, codes, sizeof referenceCodes);
            } else {
                ASSERT_EQ(coded.size(), reference.size());
                for (size_t f = 0; f < coded.size(); f++)
                    ASSERT_EQ(coded[f], reference[f]) << "threads " << threads << " frame " << f;
                for (int k = 0; k < 256; k++) ASSERT_EQ(codes[k], referenceCodes[k]) << "threads " << threads;
            }
            if (e47) enc47_destroy(e47);
            if (e48) enc48_destroy(e48);
        }
    }
}

}  // namespace
