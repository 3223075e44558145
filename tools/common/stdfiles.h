// The std library's file services under the kwint commands: the libraries a
// command starts read files through them, so that a member of a bundle loaded
// with `--bundle FILE` and an MCMP sound file (read as its decoded content)
// open like any file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/hostserv.h"
#include "tools/common/movie_reader.h"
#include "tools/common/options.h"

// Starts the std library once in the process, on a record of its own whose
// messages go to stderr as the command's (kwToolHostServices).
void kwStdStart();

// For a host record the movie libraries start with: the std library's
// entries (stdInitServices), and the library started. An `adjust` for
// kwLibrariesStart, or the first step of one.
void kwStdServices(tHostServices *hs);

// `--bundle FILE`, repeatable: the bundles to load, in order.
tKwOption kwBundleOption(std::vector<const char *> *bundles);
// The line for a command's usage that describes it.
extern const char *const kwBundleUsage;

// Loads the bundles in order (starting the std library). 0; 2 after
// "kwint <command>: <bundle>: <reason>" on stderr for one that does not load.
int kwLoadBundles(const char *command, const std::vector<const char *> &bundles);

// Reads a whole file through the std library: as its decoded content (an
// MCMP file decoded) or as it is stored (`decoded` false: an MCMP file's own
// bytes, a member's bytes). False with the reason when it cannot be opened
// or read, or holds more than `limit` bytes.
bool kwStdReadFile(const char *path, bool decoded, std::vector<uint8_t> *out, std::string *error,
                   uint64_t limit = 0xFFFFFFFFu);

// Opens a movie for the tools' reader as the movie core will open it through
// the std library. A plain file is read from the file as kwMovieOpenFile does;
// a bundle member or an MCMP file is read whole into `hold` and read from
// there (the reader then points into it). The results are kwMovieOpenFile's.
int kwMovieOpenStd(tKwMovieReader *r, const char *path, uint64_t offset, std::vector<uint8_t> *hold);
