// How the libraries say why something failed.
//
// Every function keeps the results the system gives it (0, 1, -1, a null
// pointer, ...), because callers and file formats rely on them. Where one
// result stands for several causes, the module also records the cause, and a
// caller or a test asks for it with the module's last-reason call, named
// <module>_last_reason (for example vokfob_block_last_reason):
//
//     if (vokfob_block_decompress(...) < 0)
//         printf("object not decoded: %s\n", vokfob_block_last_reason());
//
// A reason is a short constant text in lower case without a full stop
// ("object shorter than its headers"); a call that succeeds clears it to "".
// Reasons are kept per module and per thread of the caller: a module that
// runs on one thread keeps a plain static.
#pragma once

// Records `reason` in `slot` and gives back `result`, so a failure reads as
//     return kwFail(&lastReason, "picture larger than the frame", -1);
template <class T> inline T kwFail(const char **slot, const char *reason, T result) {
    *slot = reason;
    return result;
}
