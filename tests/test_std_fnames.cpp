// File names: every function over one table of paths, with backslash paths
// and drive prefixes, slash paths as typed on this system, and buffers cut
// to the byte. Every case runs in a buffer filled with '#' and checks that
// nothing past the size was written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "std/General/stdFnames.h"

namespace {

enum Op {
    FindMedName,
    FindExt,
    AddDefaultExt,
    StripExt,
    StripExtAndDot,
    ChangeExt,
    StripDirAndExt,
    CopyExt,
    CopyMedName,
    CopyDir,
    CopyShortName,
    Concat,
    MakePath,
    MakePath3,
};

constexpr int kAll = 64;    // size given when the case does not cut
constexpr char kNull[] = "(null)";

struct Case {
    Op op;
    const char *path;  // the path worked on (the first part for MakePath)
    const char *arg;   // extension, addition or second part
    const char *arg2;  // third part
    int size;          // buffer size given
    const char *text;  // the buffer afterwards
    const char *result;  // pointer results as text ("(null)"), int results as "0"/"1", "" for none
};

const Case kCases[] = {
    // The file-name part.
    {FindMedName, "C:\\GAME\\ART\\TITLE.BMP", "", "", kAll, "C:\\GAME\\ART\\TITLE.BMP", "TITLE.BMP"},
    {FindMedName, "TITLE.BMP", "", "", kAll, "TITLE.BMP", "TITLE.BMP"},
    {FindMedName, "DIR\\", "", "", kAll, "DIR\\", ""},
    {FindMedName, "", "", "", kAll, "", ""},
    {FindMedName, "/home/ann/a.txt", "", "", kAll, "/home/ann/a.txt", "a.txt"},
    {FindMedName, "A\\B/C", "", "", kAll, "A\\B/C", "C"},
    // The extension lies in the file-name part only.
    {FindExt, "C:\\DIR.X\\NAME", "", "", kAll, "C:\\DIR.X\\NAME", kNull},
    {FindExt, "NAME.TAR.GZ", "", "", kAll, "NAME.TAR.GZ", "GZ"},
    {FindExt, "NAME.", "", "", kAll, "NAME.", ""},
    {FindExt, "NAME", "", "", kAll, "NAME", kNull},
    {FindExt, "/src/x.d/name", "", "", kAll, "/src/x.d/name", kNull},
    {FindExt, "C:\\ART\\.PROFILE", "", "", kAll, "C:\\ART\\.PROFILE", "PROFILE"},
    // Default extension, only when there is none.
    {AddDefaultExt, "NAME", "BMP", "", kAll, "NAME.BMP", "1"},
    {AddDefaultExt, "NAME.PCX", "BMP", "", kAll, "NAME.PCX", "0"},
    {AddDefaultExt, "DIR.X\\NAME", "BMP", "", kAll, "DIR.X\\NAME.BMP", "1"},
    {AddDefaultExt, "NAME.", "BMP", "", kAll, "NAME.", "0"},
    // Stripping keeps or drops the dot.
    {StripExt, "NAME.BMP", "", "", kAll, "NAME.", ""},
    {StripExt, "NAME", "", "", kAll, "NAME", ""},
    {StripExt, "A.B\\C", "", "", kAll, "A.B\\C", ""},
    {StripExtAndDot, "NAME.BMP", "", "", kAll, "NAME", "BMP"},
    {StripExtAndDot, "NAME", "", "", kAll, "NAME", kNull},
    {StripExtAndDot, "A.B.C", "", "", kAll, "A.B", "C"},
    {ChangeExt, "NAME", "PCX", "", kAll, "NAME.PCX", "NAME.PCX"},
    {ChangeExt, "NAME.BMP", "PCX", "", kAll, "NAME.PCX", "NAME.PCX"},
    {ChangeExt, "DIR.X\\NAME", "PCX", "", kAll, "DIR.X\\NAME.PCX", "DIR.X\\NAME.PCX"},
    // The bare base name, moved to the front.
    {StripDirAndExt, "C:\\GAME\\ART\\TITLE.BMP", "", "", kAll, "TITLE", ""},
    {StripDirAndExt, "C:TITLE.BMP", "", "", kAll, "TITLE", ""},
    {StripDirAndExt, "TITLE", "", "", kAll, "TITLE", ""},
    {StripDirAndExt, "C:\\DIR.X\\NAME", "", "", kAll, "NAME", ""},
    {StripDirAndExt, "/usr/share/t.tar.gz", "", "", kAll, "t.tar", ""},
    // Copies, whole and cut.
    {CopyExt, "NAME.TAR.GZ", "", "", kAll, "GZ", "1"},
    {CopyExt, "NAME", "", "", kAll, "", "0"},
    {CopyExt, "A.BMP", "", "", 2, "B", "1"},
    {CopyExt, "A.BMP", "", "", 1, "", "1"},
    {CopyExt, "A.BMP", "", "", 0, "########", "1"},
    {CopyMedName, "C:\\GAME\\TITLE.BMP", "", "", kAll, "TITLE.BMP", ""},
    {CopyMedName, "C:\\GAME\\TITLE.BMP", "", "", 6, "TITLE", ""},
    {CopyMedName, "C:\\GAME\\TITLE.BMP", "", "", 1, "", ""},
    {CopyDir, "TITLE.BMP", "", "", kAll, "TITLE.BMP", ""},
    {CopyDir, "ART\\TITLE.BMP", "", "", kAll, "ART", ""},
    {CopyDir, "C:\\GAME\\ART\\TITLE.BMP", "", "", kAll, "C:\\GAME\\ART", ""},
    {CopyDir, "\\TITLE.BMP", "", "", kAll, "", ""},
    {CopyDir, "/home/ann/f", "", "", kAll, "/home/ann", ""},
    {CopyDir, "ART\\TITLE.BMP", "", "", 4, "ART", ""},
    {CopyDir, "ART\\TITLE.BMP", "", "", 0, "########", ""},
    {CopyShortName, "C:\\GAME\\TITLE.BMP", "", "", kAll, "TITLE", "BMP"},
    {CopyShortName, "NAME", "", "", kAll, "NAME", kNull},
    {CopyShortName, "TITLE.BMP", "", "", 4, "TIT", kNull},
    {CopyShortName, "TITLE.BMP", "", "", 0, "########", kNull},
    // Joining: one separator, of the kind the path uses, and never past the size.
    {Concat, "", "A", "", kAll, "A", "A"},
    {Concat, "DIR\\", "A", "", kAll, "DIR\\A", "DIR\\A"},
    {Concat, "DIR", "A", "", kAll, "DIR\\A", "DIR\\A"},
    {Concat, "dir/", "a", "", kAll, "dir/a", "dir/a"},
    {Concat, "/home/ann", "f", "", kAll, "/home/ann/f", "/home/ann/f"},
    {Concat, "DIR", "ABCDEF", "", 6, "DIR\\A", "DIR\\A"},
    {Concat, "DIRE", "A", "", 5, "DIRE", "DIRE"},
    {Concat, "DIRECTORY", "A", "", 5, "DIRECTORY", "DIRECTORY"},  // already longer than the size
    {Concat, "DIR", "A", "", 0, "DIR", "DIR"},
    {MakePath, "ABCDEF", "GHIJ", "", 8, "ABCDEF\\", "ABCDEF\\"},
    {MakePath, "C:\\GAME", "ART", "", kAll, "C:\\GAME\\ART", "C:\\GAME\\ART"},
    {MakePath, "ABCDEF", "X", "", 4, "ABC", "ABC"},
    {MakePath, "", "X", "", kAll, "X", "X"},
    {MakePath3, "C:\\GAME", "ART", "TITLE.BMP", kAll, "C:\\GAME\\ART\\TITLE.BMP", "C:\\GAME\\ART\\TITLE.BMP"},
    {MakePath3, "data", "art", "t.bmp", kAll, "data\\art\\t.bmp", "data\\art\\t.bmp"},
    {MakePath3, "/data", "art", "t.bmp", kAll, "/data/art/t.bmp", "/data/art/t.bmp"},
    {MakePath3, "AB", "CD", "EF", 7, "AB\\CD\\", "AB\\CD\\"},
};

bool worksInPlace(Op op) {
    return op == FindMedName || op == FindExt || op == AddDefaultExt || op == StripExt ||
           op == StripExtAndDot || op == ChangeExt || op == StripDirAndExt || op == Concat;
}

std::string pointerText(const char *p) { return p ? p : kNull; }

class Fnames : public testing::TestWithParam<Case> {};

TEST_P(Fnames, Case) {
    const Case &c = GetParam();
    char buffer[kAll + 16];
    memset(buffer, '#', sizeof buffer);
    if (worksInPlace(c.op)) memcpy(buffer, c.path, strlen(c.path) + 1);
    char before[sizeof buffer];
    memcpy(before, buffer, sizeof buffer);

    std::string result;
    const char *pointer = nullptr;
    bool pointsIntoBuffer = false;
    switch (c.op) {
        case FindMedName: pointer = stdFnames_FindMedName(buffer); pointsIntoBuffer = true; break;
        case FindExt: pointer = stdFnames_FindExt(buffer); pointsIntoBuffer = true; break;
        case AddDefaultExt: result = std::to_string(stdFnames_AddDefaultExt(buffer, c.arg)); break;
        case StripExt: stdFnames_StripExt(buffer); break;
        case StripExtAndDot: pointer = stdFnames_StripExtAndDot(buffer); pointsIntoBuffer = true; break;
        case ChangeExt: pointer = stdFnames_ChangeExt(buffer, c.arg); pointsIntoBuffer = true; break;
        case StripDirAndExt: stdFnames_StripDirAndExt(buffer); break;
        case CopyExt: result = std::to_string(stdFnames_CopyExt(buffer, c.size, c.path)); break;
        case CopyMedName: stdFnames_CopyMedName(buffer, c.size, c.path); break;
        case CopyDir: stdFnames_CopyDir(buffer, c.size, c.path); break;
        case CopyShortName:
            pointer = stdFnames_CopyShortName(buffer, c.size, c.path);
            pointsIntoBuffer = true;
            break;
        case Concat: pointer = stdFnames_Concat(buffer, c.arg, c.size); pointsIntoBuffer = true; break;
        case MakePath: pointer = stdFnames_MakePath(buffer, c.size, c.path, c.arg); pointsIntoBuffer = true; break;
        case MakePath3:
            pointer = stdFnames_MakePath3(buffer, c.size, c.path, c.arg, c.arg2);
            pointsIntoBuffer = true;
            break;
    }
    if (pointsIntoBuffer) {
        result = pointerText(pointer);
        if (pointer) {
            EXPECT_GE(pointer, buffer);
            EXPECT_LT(pointer, buffer + sizeof buffer);
        }
    }

    // The buffer's text: up to its terminator, or the untouched canary.
    const char *end = static_cast<const char *>(memchr(buffer, '\0', sizeof buffer));
    std::string text = end ? std::string(static_cast<const char *>(buffer), end) : std::string(buffer, 8);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(result, c.result);
    // Nothing written past the size given.
    const int limit = c.size > 0 ? c.size : 0;
    if (!worksInPlace(c.op) || c.op == Concat) {
        for (int i = limit; i < int(sizeof buffer); i++) ASSERT_EQ(buffer[i], before[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Fnames, testing::ValuesIn(kCases));

}  // namespace
