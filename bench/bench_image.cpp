// Loading and writing a 640 x 480 picture in each image format of the std
// library: BM, BMP, PCX, GIF, LBM, PIC and PNG. The pictures are made here:
// an 8-bit one with a palette (sky and ground gradients, flat areas, a sun,
// a few thin details, as a movie frame looks after palette reduction) and a
// 24-bit one of the same scene for the formats that take true colour (BMP,
// PIC, PNG; BM stores either). Beside them, in the same run: a memcpy of the
// same pixels (the floor any load or write is measured against), and for
// GIF and PNG the whole `convert in out` process of ImageMagick on the file
// written here, with the start of an empty process (/bin/true) as the share
// of that time no image program can avoid. The convert benchmarks are
// skipped when no `convert` is on PATH. The process benchmarks count wall
// time (the child's work is not this process's CPU time).
//
// Each load iteration reads the file (from the page cache) into a new bitmap
// and frees it; each write iteration writes the whole file anew (the old one
// removed outside the timing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "std/General/stdColor.h"
#include "std/General/std.h"
#include "std/General/stdBitmap.h"
#include "std/General/stdBmp.h"
#include "std/General/stdGif.h"
#include "std/General/stdLbm.h"
#include "std/General/stdMemory.h"
#include "std/General/stdPcx.h"
#include "std/General/stdPic.h"
#include "std/General/stdPng.h"
#include "std/System/stdDisplay.h"

extern char **environ;

namespace {

constexpr int kWidth = 640, kHeight = 480;

int quiet(const char *, ...) { return 0; }


// The scene as palette indices and as true colour. Palette: 0..127 a sky
// ramp from deep blue to pale orange, 128..191 a ground ramp of browns and
// greens, 192..255 flat colours (sun, buildings, windows, outlines).
struct Scene {
    std::vector<uint8_t> palette;  // 768 bytes
    std::vector<uint8_t> index;    // kWidth * kHeight
    std::vector<uint8_t> rgb;      // kWidth * kHeight * 3, red first
};

Scene makeScene() {
    Scene s;
    s.palette.resize(768);
    for (int i = 0; i < 128; i++) {
        s.palette[i * 3] = uint8_t(20 + i * 230 / 127);
        s.palette[i * 3 + 1] = uint8_t(30 + i * 150 / 127);
        s.palette[i * 3 + 2] = uint8_t(140 - i * 60 / 127);
    }
    for (int i = 0; i < 64; i++) {
        s.palette[(128 + i) * 3] = uint8_t(90 - i);
        s.palette[(128 + i) * 3 + 1] = uint8_t(70 + i);
        s.palette[(128 + i) * 3 + 2] = uint8_t(30 + i / 4);
    }
    for (int i = 192; i < 256; i++) {
        s.palette[i * 3] = uint8_t((i * 53) & 255);
        s.palette[i * 3 + 1] = uint8_t((i * 97) & 255);
        s.palette[i * 3 + 2] = uint8_t((i * 29) & 255);
    }
    s.index.resize(size_t(kWidth) * kHeight);
    s.rgb.resize(size_t(kWidth) * kHeight * 3);
    const int horizon = 300;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            int v;
            double r, g, b;  // true colour before the palette's steps
            if (y < horizon) {
                const double t = double(y) / horizon;  // sky: vertical gradient
                v = int(t * 127);
                r = 20 + t * 230;
                g = 30 + t * 150;
                b = 140 - t * 60;
            } else {
                // ground: slower gradient with a gentle horizontal slope
                const double t = double(y - horizon) / (kHeight - horizon) * 0.8 + double(x) / kWidth * 0.2;
                v = 128 + int(t * 63);
                r = 90 - t * 63;
                g = 70 + t * 63;
                b = 30 + t * 16;
            }
            const int dx = x - 480, dy = y - 110;
            if (dx * dx + dy * dy < 45 * 45) v = 200;  // the sun
            if (x >= 60 && x < 220 && y >= 180 && y < 360) {
                v = 210;  // a building with a grid of windows
                if ((x - 60) % 32 >= 8 && (x - 60) % 32 < 24 && (y - 180) % 30 >= 8 && (y - 180) % 30 < 22) v = 220;
            }
            if (x >= 300 && x < 380 && y >= 240 && y < 330) v = 230;
            if (y == horizon || ((x == 60 || x == 219) && y >= 180 && y < 360)) v = 255;  // outlines
            const size_t at = size_t(y) * kWidth + x;
            s.index[at] = uint8_t(v);
            if (v >= 192) {
                r = s.palette[v * 3];
                g = s.palette[v * 3 + 1];
                b = s.palette[v * 3 + 2];
            }
            s.rgb[at * 3] = uint8_t(std::lround(r));
            s.rgb[at * 3 + 1] = uint8_t(std::lround(g));
            s.rgb[at * 3 + 2] = uint8_t(std::lround(b));
        }
    }
    return s;
}

// A one-frame bitmap of the scene, 8 or 24 bits; null on failure.
tBitmap *sceneBitmap(const Scene &s, int bpp) {
    const tColorInfo fmt = bpp == 8 ? stdColor_FormatPal8() : stdColor_FormatRGB24();
    uint8_t *palette = nullptr;
    if (bpp == 8) {
        palette = static_cast<uint8_t *>(stdMemory_Malloc(768, __FILE__, __LINE__));
        if (!palette) return nullptr;
        memcpy(palette, s.palette.data(), 768);
    }
    tBitmap *bm = stdBitmap_New(1, palette, STDBITMAP_STORAGE_RAW, palette ? STDBITMAP_FLAG_PALETTE : 0, &fmt);
    if (!bm) return nullptr;
    tRasterInfo info{};
    info.width = kWidth;
    info.height = kHeight;
    info.colorInfo = fmt;
    tVBuffer *v = stdDisplay_VBufferNew(&info, 0, 0, nullptr);
    if (!v) {
        stdBitmap_Free(bm);
        return nullptr;
    }
    const int rowBytes = kWidth * (bpp / 8);
    const uint8_t *src = bpp == 8 ? s.index.data() : s.rgb.data();
    for (int y = 0; y < kHeight; y++)
        memcpy(v->pPixels + size_t(y) * v->rasterInfo.pitch, src + size_t(y) * rowBytes, size_t(rowBytes));
    if (!stdBitmap_AddFrame(bm, 0, v)) {
        stdDisplay_VBufferFree(v);
        stdBitmap_Free(bm);
        return nullptr;
    }
    return bm;
}

using WriteFn = int (*)(const char *, tBitmap *);
using LoadFn = tBitmap *(*)(const char *, int, int);

// A format and depth measured: the writer, the loader, the file name.
struct Format {
    const char *name;
    int bpp;
    WriteFn write;
    LoadFn load;
    const char *file;
};

const Format kFormats[] = {
    {"BM/8", 8, stdBitmap_Write, stdBitmap_Load, "pic8.bm"},
    {"BM/24", 24, stdBitmap_Write, stdBitmap_Load, "pic24.bm"},
    {"BMP/8", 8, stdBmp_Write, stdBmp_Load, "pic8.bmp"},
    {"BMP/24", 24, stdBmp_Write, stdBmp_Load, "pic24.bmp"},
    {"PCX/8", 8, stdPcx_Write, stdPcx_Load, "pic8.pcx"},
    {"GIF/8", 8, stdGif_Write, stdGif_Load, "pic8.gif"},
    {"LBM/8", 8, stdLbm_Write, stdLbm_Load, "pic8.lbm"},
    {"PIC/24", 24, stdPic_Write, stdPic_Load, "pic24.pic"},
    {"PNG/8", 8, stdPng_Write, stdPng_Load, "pic8.png"},
    {"PNG/24", 24, stdPng_Write, stdPng_Load, "pic24.png"},
};

// The library started quietly, the scene's two bitmaps, the temporary
// directory with one file per format written up front (the load input),
// removed with the directory at exit.
struct Setup {
    Scene scene;
    tBitmap *bitmap8 = nullptr;
    tBitmap *bitmap24 = nullptr;
    std::string dir;
    std::vector<std::string> made;  // files to remove at exit

    std::string path(const char *file) const { return dir + "/" + file; }
    tBitmap *bitmap(int bpp) const { return bpp == 8 ? bitmap8 : bitmap24; }
};

Setup &setup() {
    static Setup *s = [] {
        static tHostServices hs;
        stdInitServices(&hs);
        hs.statusPrint = hs.messagePrint = hs.warningPrint = hs.errorPrint = quiet;
        stdStartup(&hs);
        auto *made = new Setup();
        made->scene = makeScene();
        made->bitmap8 = sceneBitmap(made->scene, 8);
        made->bitmap24 = sceneBitmap(made->scene, 24);
        char dirName[] = "/tmp/bench_image_XXXXXX";
        if (mkdtemp(dirName)) made->dir = dirName;
        atexit([] {
            const Setup &done = setup();
            for (const std::string &p : done.made) remove(p.c_str());
            if (!done.dir.empty()) rmdir(done.dir.c_str());
        });
        return made;
    }();
    return *s;
}

// Remembers a file of the temporary directory for removal; its path.
std::string scratch(const char *file) {
    Setup &s = setup();
    const std::string p = s.path(file);
    for (const std::string &known : s.made)
        if (known == p) return p;
    s.made.push_back(p);
    return p;
}

// The load input of a format, written once.
bool inputFile(const Format &f, std::string &path) {
    Setup &s = setup();
    if (s.dir.empty() || !s.bitmap(f.bpp)) return false;
    path = scratch(f.file);
    static std::vector<std::string> written;
    for (const std::string &w : written)
        if (w == path) return true;
    if (!f.write(path.c_str(), s.bitmap(f.bpp))) return false;
    written.push_back(path);
    return true;
}

off_t fileSize(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_Memcpy(benchmark::State &state) {
    const size_t bytes = size_t(kWidth) * kHeight * size_t(state.range(0) / 8);
    std::vector<uint8_t> src(bytes), dst(bytes);
    const Scene &sc = setup().scene;
    memcpy(src.data(), state.range(0) == 8 ? sc.index.data() : sc.rgb.data(), bytes);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(8)->Arg(24)->ArgName("bpp");

void BM_Write(benchmark::State &state, const Format &f) {
    Setup &s = setup();
    tBitmap *bm = s.bitmap(f.bpp);
    if (s.dir.empty() || !bm) {
        state.SkipWithError("no picture or no temporary directory");
        return;
    }
    const std::string path = scratch((std::string("out_") + f.file).c_str());
    for (auto _ : state) {
        // A new file each time, as a saved picture is: rewriting one in
        // place makes ext4 flush the data at close (milliseconds of disk
        // time that have nothing to do with the format).
        state.PauseTiming();
        remove(path.c_str());
        state.ResumeTiming();
        if (!f.write(path.c_str(), bm)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["fileBytes"] = double(fileSize(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * (f.bpp / 8));
}

void BM_Load(benchmark::State &state, const Format &f) {
    std::string path;
    if (!inputFile(f, path)) {
        state.SkipWithError("the input file could not be written");
        return;
    }
    for (auto _ : state) {
        tBitmap *bm = f.load(path.c_str(), 0, 0);
        if (!bm) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(bm->apFrames[0]->pPixels);
        stdBitmap_Free(bm);
    }
    state.counters["fileBytes"] = double(fileSize(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * (f.bpp / 8));
}

// The first executable `name` on PATH, or "".
std::string onPath(const char *name) {
    const char *env = getenv("PATH");
    std::string all = env ? env : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = end > start ? all.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Runs the program with its output thrown away and waits: its exit status,
// or -1 when it could not be started or did not exit normally.
int runQuiet(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The whole `convert in out` process on the file written by the format.
void BM_Convert(benchmark::State &state, const Format &f) {
    const std::string convert = onPath("convert");
    if (convert.empty()) {
        state.SkipWithError("no convert on PATH");
        return;
    }
    std::string in;
    if (!inputFile(f, in)) {
        state.SkipWithError("the input file could not be written");
        return;
    }
    const std::string out = scratch((std::string("convert_") + f.file).c_str());
    for (auto _ : state) {
        state.PauseTiming();  // a new output file, as for the writes above
        remove(out.c_str());
        state.ResumeTiming();
        if (runQuiet(convert, {in, out}) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    state.counters["fileBytes"] = double(fileSize(out));
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * (f.bpp / 8));
    state.SetLabel(convert);
}

// Starting and waiting for an empty process: the part of a convert run
// that is process start alone.
void BM_SpawnTrue(benchmark::State &state) {
    const std::string program = access("/bin/true", X_OK) == 0 ? "/bin/true" : onPath("true");
    if (program.empty()) {
        state.SkipWithError("no true program");
        return;
    }
    for (auto _ : state) {
        if (runQuiet(program, {}) != 0) {
            state.SkipWithError("true failed");
            break;
        }
    }
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One write, one load (and for GIF and PNG one convert) per format.
[[maybe_unused]] const bool registered = [] {
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string("BM_Write/") + f.name).c_str(), BM_Write, f)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Load/") + f.name).c_str(), BM_Load, f)
            ->Unit(benchmark::kMicrosecond);
        if (f.write == stdGif_Write || f.write == stdPng_Write)
            benchmark::RegisterBenchmark((std::string("BM_Convert/") + f.name).c_str(), BM_Convert, f)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
