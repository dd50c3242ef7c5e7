// Files opened and closed within one operation, addressed by a small integer handle.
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
using FileSyncFunction = std::function<int(int fd)>;
void SetFileSyncFunction(FileSyncFunction fn);
using FileRenameFunction = std::function<int(const char* from, const char* to)>;
void SetFileRenameFunction(FileRenameFunction fn);

} // namespace rte
