// File names: taking paths apart and putting them together.
#include "std/General/stdFnames.h"

#include <cstring>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Copies at most size - 1 characters of `text` and a terminator (the two may
// overlap).
void copyCut(char *buffer, int size, const char *text) {
    // Without this, a size of 0 would wrap in the unsigned subtraction below and the text would be
    // copied uncut.
    if (size <= 0) return;
    size_t n = strlen(text);
    if (n > size_t(size) - 1) n = size_t(size) - 1;
    memmove(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace

const char *stdFnames_FindMedName(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (isSeparator(*p)) name = p + 1;
    while (isSeparator(*name)) name++;
    return name;
}

char *stdFnames_FindMedName(char *path) {
    return const_cast<char *>(stdFnames_FindMedName(static_cast<const char *>(path)));
}

const char *stdFnames_FindExt(const char *path) {
    // The search starts at the name part, so a dot in a directory does not count: "dir.x\file"
    // gives null.
    const char *dot = strrchr(stdFnames_FindMedName(path), '.');
    return dot ? dot + 1 : nullptr;
}

char *stdFnames_FindExt(char *path) {
    return const_cast<char *>(stdFnames_FindExt(static_cast<const char *>(path)));
}

int stdFnames_AddDefaultExt(char *path, const char *extension) {
    // A name ending in '.' has an empty extension, not a null one, so "name." is left as it is.
    if (stdFnames_FindExt(path)) return 0;
    strcat(path, ".");
    strcat(path, extension);
    return 1;
}

void stdFnames_StripExt(char *path) {
    if (char *ext = stdFnames_FindExt(path)) *ext = '\0';
}

char *stdFnames_StripExtAndDot(char *path) {
    char *ext = stdFnames_FindExt(path);
    if (ext) ext[-1] = '\0';
    return ext;
}

char *stdFnames_ChangeExt(char *path, const char *extension) {
    // `extension` must not point into `path`: the old extension text is overwritten as the new one
    // is appended.
    stdFnames_StripExtAndDot(path);
    strcat(path, ".");
    strcat(path, extension);
    return path;
}

void stdFnames_StripDirAndExt(char *path) {
    const char *name = path;
    // "C:file.txt" has no separator, so the drive prefix has to be skipped here first.
    if (const char *colon = strrchr(path, ':')) name = colon + 1;
    name = stdFnames_FindMedName(name);
    const size_t length = strlen(name);
    memmove(path, name, length + 1);
    // Only the file name is left by now, so a plain search will do: "a.tar.gz" ends as "a.tar".
    if (char *dot = strrchr(path, '.')) *dot = '\0';
}

int stdFnames_CopyExt(char *buffer, int size, const char *path) {
    const char *ext = stdFnames_FindExt(path);
    copyCut(buffer, size, ext ? ext : "");
    return ext ? 1 : 0;
}

void stdFnames_CopyMedName(char *buffer, int size, const char *path) {
    copyCut(buffer, size, stdFnames_FindMedName(path));
}

void stdFnames_CopyDir(char *buffer, int size, const char *path) {
    // The cut comes before the separator search: with size 6, "ab\cdef\g" is cut to "ab\cd" and
    // gives "ab".
    copyCut(buffer, size, path);
    // Nothing was copied in this case, so the buffer may hold no terminator for the scan to stop
    // at.
    if (size <= 0) return;
    char *last = nullptr;
    for (char *p = buffer; *p; p++)
        if (isSeparator(*p)) last = p;
    if (last) *last = '\0';
}

char *stdFnames_CopyShortName(char *buffer, int size, const char *path) {
    stdFnames_CopyMedName(buffer, size, path);
    if (size <= 0) return nullptr;
    return stdFnames_StripExtAndDot(buffer);
}

char *stdFnames_Concat(char *path, const char *addition, int size) {
    if (size <= 0) return path;
    size_t length = strnlen(path, size_t(size));
    if (length >= size_t(size)) return path;  // no terminator within the size: nothing fits
    // The last test keeps one byte for the terminator after the separator.
    if (length > 0 && !isSeparator(path[length - 1]) && length < size_t(size) - 1) {
        char separator = '\\';
        for (size_t i = length; i-- > 0;)
            if (isSeparator(path[i])) {
                separator = path[i];
                break;
            }
        path[length++] = separator;
        path[length] = '\0';
    }
    // `length` is at most size - 1 here, so this cannot wrap. With size 8, "ab" becomes "ab\",
    // room is 4, and "cdefg" gives "ab\cdef".
    const size_t room = size_t(size) - length - 1;
    size_t n = strlen(addition);
    if (n > room) n = room;
    memmove(path + length, addition, n);
    path[length + n] = '\0';
    return path;
}

char *stdFnames_MakePath(char *buffer, int size, const char *first, const char *second) {
    // `first` may be `buffer` itself, but `second` must not lie in it, since this copy overwrites
    // it.
    copyCut(buffer, size, first);
    return stdFnames_Concat(buffer, second, size);
}

char *stdFnames_MakePath3(char *buffer, int size, const char *first, const char *second,
                          const char *third) {
    stdFnames_MakePath(buffer, size, first, second);
    return stdFnames_Concat(buffer, third, size);
}
