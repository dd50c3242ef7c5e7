// Files addressed by a small integer handle: opened and closed within one operation, or kept open
// (a recording run's data files) and asked now and then to reach the disk and whether they are
// still the file at their path.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace rte {

enum FileMode : int { VAL_READ_ONLY = 1, VAL_WRITE_ONLY = 2, VAL_READ_WRITE = 3 };
// VAL_APPEND_EXISTING appends like VAL_APPEND but never creates the file: OpenFile then returns
// kFileMissing for a file (or folder) that is not there.
enum FileAction : int { VAL_TRUNCATE = 0, VAL_APPEND = 1, VAL_OPEN_AS_IS = 2, VAL_APPEND_EXISTING = 3 };
enum FileType : int { VAL_BINARY = 0, VAL_ASCII = 1 };
inline constexpr int kFileMissing = -2;

// Returns a handle >= 0, or -1 when the file cannot be opened. Writing creates a missing file
// (except with VAL_APPEND_EXISTING).
int OpenFile(std::string_view path, int mode, int action, int type);
// 0, or -1 when the handle is unknown or the system reports an error at closing.
int CloseFile(int handle);
// Reads one line without its terminator (LF, or CR LF), at most maxChars characters of it; the
// rest of a longer line is skipped. Returns the number of characters, -2 at the end of the file,
// -1 on an error.
int ReadLine(int handle, std::string* line, int maxChars);
// Writes the text and a line end (CR LF), in one piece as WriteFile does. Returns the number of
// bytes or -1.
int WriteLine(int handle, std::string_view text);
// Writes the bytes as they are, unbuffered. They are in the file whole or not at all: when the
// system takes only a part (a full disk), that part is cut off again. Returns the number of bytes
// or -1.
int WriteFile(int handle, std::string_view bytes);

// Asks for the bytes written to the file so far to be put on the disk (fdatasync; FlushFileBuffers
// on Windows) and returns at once: a thread of the file layer does it, so that a slow disk never
// holds up the caller. The handle may be closed meanwhile; what was written before still reaches
// the disk. A file asked for again before its last sync began is synced once. 0, or -1 when the
// handle is unknown.
int SyncFile(int handle);
// Waits until every sync asked for so far is done, at most `seconds`; true when they are.
bool WaitForFileSyncs(double seconds);
// Whether the open file is still the file at `path`: 1 when it is, 0 when it has been deleted or
// another file (or none) stands at the path now, -1 when the handle is unknown or the system cannot
// tell. Costs two look-ups of file attributes, no opening.
int FileIsAtPath(int handle, std::string_view path);
// Whether the open file still has a name in the file system: 0 when it has been deleted (or another
// file was renamed over it), 1 when it has one, -1 when the handle is unknown or the system cannot
// tell. One look at the open file's attributes, cheaper than FileIsAtPath; a file moved away under
// another name still has one.
int FileHasName(int handle);

// The system's reason of the last OpenFile, WriteFile or CloseFile that failed (on this thread),
// for messages that say why a file could not be made or written.
std::error_code LastFileError();

// Creates a folder and any missing folders above it. 0 when it exists afterwards, -1 otherwise.
int MakePath(std::string_view dir);

// Replaces the file at `path` as a whole, for files that must never be found half written: the
// bytes go to a new temporary file in the same directory, which is synced to the disk and only
// then renamed over the target (and the directory synced), so that after a failure or a power cut
// the target holds either all of its old bytes or all of the new ones. The new file keeps the
// permissions of the one it replaces (a new one gets those of any new file). 0, or -1 with the
// target untouched and no temporary file left (LastFileError says why).
int ReplaceFileWhole(std::string_view path, std::string_view bytes);

// The system calls behind the writes of WriteFile (and ReplaceFileWhole), its syncs and its
// rename, replaceable so that tests can make a write fail part-way as on a full disk, or see the
// order of the calls. Same contracts as POSIX write(), fsync() and rename(); nullptr restores the
// real one.
using FileWriteFunction = std::function<long(int fd, const void* data, std::size_t size)>;
void SetFileWriteFunction(FileWriteFunction fn);
// The sync behind ReplaceFileWhole and SyncFile: a replacement is called at once on the caller's
// thread, in place of the file layer's own thread for SyncFile, so that tests see when and in which
// order files are synced. Returns 0 or -1 as fsync does; nullptr restores the real one.
using FileSyncFunction = std::function<int(int fd)>;
void SetFileSyncFunction(FileSyncFunction fn);
using FileRenameFunction = std::function<int(const char* from, const char* to)>;
void SetFileRenameFunction(FileRenameFunction fn);

} // namespace rte
