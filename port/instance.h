// One running instance of a program per user. The first instance holds a
// lock on a file and listens on a local socket, both in a directory that
// only the user can reach; a later start finds the lock taken, asks the
// first over the socket to come to the front, and ends. The lock dies with
// its process, so a run that crashed never blocks the next start.
//
// The directory is, unless given: $XDG_RUNTIME_DIR, or /tmp/vok-<uid>
// (made 0700) when that is unset or not private. A directory is used only
// when it is a real directory (not a symbolic link), owned by the user and
// closed to everyone else.
//
// POSIX only; no display needed. The window service polls the socket while
// it pumps its messages (portWindow_Raise on a request).
#pragma once

enum portInstanceClaim {
    PORT_INSTANCE_FIRST = 0,   // this process is the one instance
    PORT_INSTANCE_RUNNING,     // another instance runs; it was asked to come forward
    PORT_INSTANCE_UNGUARDED,   // no private directory or lock could be had (see portInstance_Error)
};

// The request a later start sends to the first instance; nothing else is
// accepted on the socket.
constexpr char kPortInstanceRaise[] = "vok-raise 1";

// Claims the instance `name` (letters, digits, '.', '-' and '_' are kept,
// anything else becomes '_'; cut to 64 characters) in `dir`, or in the
// default directory when `dir` is null. A missing `dir` is made 0700 (its
// parent must exist). Claiming again in the same process gives
// PORT_INSTANCE_FIRST while the claim holds; a child made by fork starts
// with no claim. The first instance's files are removed by
// portInstance_Release, which also runs at exit.
int portInstance_Claim(const char *name, const char *dir);
// Gives the claim up: removes the socket and the lock file, then drops the
// lock. Does nothing without a claim of this process.
void portInstance_Release();
// True when at least one raise request arrived since the last call; takes
// every waiting datagram, never waits. False without a claim.
bool portInstance_PollRaise();
// Why the last claim was not guarded, or why its socket could not be made
// ("" when nothing went wrong).
const char *portInstance_Error();
// The directory of the current claim ("" without one).
const char *portInstance_Dir();
