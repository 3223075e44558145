// File names: small functions that take paths apart and put them together.
// A path separates directories with backslashes and may begin with a drive
// prefix ending in ':'. On this system a slash separates directories too, so
// that the paths people type work; a path written with backslashes gives the
// same results as anywhere else.
//
// The file-name part of a path is the text after its last separator; its
// extension is the text after the last '.' of the file-name part. Functions
// that write into a caller's buffer take the buffer's size in bytes (the
// terminator included) and never write past it; a size of 0 or less writes
// nothing. The functions that work in place without a size (AddDefaultExt,
// ChangeExt) need room for "." and the extension after the path.
#pragma once

// The file-name part: just after the last separator, or the path itself.
const char *stdFnames_FindMedName(const char *path);
char *stdFnames_FindMedName(char *path);
// The extension (after the last '.' of the file-name part), or null.
const char *stdFnames_FindExt(const char *path);
char *stdFnames_FindExt(char *path);
// Appends "." and the extension when the file name has none: 1; else 0.
int stdFnames_AddDefaultExt(char *path, const char *extension);
// Ends the path where its extension began, keeping the '.'.
void stdFnames_StripExt(char *path);
// Ends the path at the extension's '.'; returns the old extension text
// (still in the buffer, after the terminator), or null when there was none.
char *stdFnames_StripExtAndDot(char *path);
// Strips extension and dot, then appends "." and `extension`; returns path.
char *stdFnames_ChangeExt(char *path, const char *extension);
// Reduces the path to its bare base name (no drive, directories or
// extension), moved to the start of the buffer.
void stdFnames_StripDirAndExt(char *path);
// Copies the extension: 1, or 0 with an empty buffer when there is none.
int stdFnames_CopyExt(char *buffer, int size, const char *path);
// Copies the file-name part.
void stdFnames_CopyMedName(char *buffer, int size, const char *path);
// Copies the path up to its last separator (the directory, without a
// trailing separator); a path without one is copied unchanged.
void stdFnames_CopyDir(char *buffer, int size, const char *path);
// Copies the file-name part without its extension and dot; returns what
// stdFnames_StripExtAndDot returns for the copy.
char *stdFnames_CopyShortName(char *buffer, int size, const char *path);
// Appends a separator when the path is not empty, does not end with one and
// leaves room, then as much of `addition` as fits; returns path. The
// separator is the kind the path already uses last (a backslash by default).
char *stdFnames_Concat(char *path, const char *addition, int size);
// Copies `first`, then concatenates `second` (and `third`); returns buffer.
char *stdFnames_MakePath(char *buffer, int size, const char *first, const char *second);
char *stdFnames_MakePath3(char *buffer, int size, const char *first, const char *second,
                          const char *third);
