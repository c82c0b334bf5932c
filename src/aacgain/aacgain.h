// The AAC lossless gain module: plain functions over an untyped handle. The file's single
// AAC track is walked access unit by access unit, every non-zero global_gain is moved by the
// gain envelope in whole 1.5 dB steps in a working copy, and the copy then replaces the file.
#pragma once

class Multiplicator;

/// aac_open's flag for a file that is its caller's own working file (never a user's file in
/// its place): the changed copy is written beside it and renamed over it without a flush to
/// disk, which the caller does before the file takes a user's file's place.
const int kAacWorkingFile = 1;

/// Opens an MP4 file for a gain change. Sets *handle to null first. Returns 0 with a handle:
/// opened; 0 without a handle: not an MP4 file (unreadable, or bytes 4..7 are not "ftyp");
/// 1: refused (".m4p", not exactly one sound track, ALAC or another codec than AAC, a decoder
/// configuration the walk cannot parse, explicit SBR) or failed. `flags` is 0 or
/// kAacWorkingFile. `path` is UTF-8.
int aac_open(const char* path, int flags, void** handle);

/// Analyses the track (once per handle: the access units whose fields the envelope changes
/// are walked, every unit is read) and rewrites every recorded global_gain by the envelope's
/// gain at its access unit in a working copy. 0 on success; -1 for a null
/// envelope; 1 when the track has no samples, a sample cannot be read, or the working copy or
/// a patch fails; else the walk's error code. On failure the handle is marked so that
/// aac_close leaves the file untouched. The envelope is only read.
int aac_modify_gain(void* handle, const Multiplicator* envelope);

/// Releases the handle (null is ignored) and, unless an error was recorded, puts the changed
/// copy, made beside the file, in its place through FileReplacement (flushed to disk first,
/// except for a working file). 0, or 1 when the changed file
/// could not take the file's place (the file then stays as it was).
int aac_close(void* handle);

/// A new unique name in the temporary folder from "KVC%%%%%%%%.tmp" (UTF-8, malloc'ed: the
/// caller frees it); the file is created empty so that the name stays unique. Null on failure.
char* temp_file_name();
