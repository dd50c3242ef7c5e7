// Files opened and closed within one operation, addressed by a small integer handle.
#pragma once

#include <string>
#include <string_view>

namespace rte {

enum FileMode : int { VAL_READ_ONLY = 1, VAL_WRITE_ONLY = 2, VAL_READ_WRITE = 3 };
enum FileAction : int { VAL_TRUNCATE = 0, VAL_APPEND = 1, VAL_OPEN_AS_IS = 2 };
enum FileType : int { VAL_BINARY = 0, VAL_ASCII = 1 };

// Returns a handle >= 0, or -1 when the file cannot be opened. Writing creates a missing file.
int OpenFile(std::string_view path, int mode, int action, int type);
int CloseFile(int handle);
// Reads one line without its terminator (LF, or CR LF), at most maxChars characters of it; the
// rest of a longer line is skipped. Returns the number of characters, -2 at the end of the file,
// -1 on an error.
int ReadLine(int handle, std::string* line, int maxChars);
// Writes the text and a line end (CR LF). Returns the number of bytes or -1.
int WriteLine(int handle, std::string_view text);
// Writes the bytes as they are. Returns the number of bytes or -1.
int WriteFile(int handle, std::string_view bytes);

} // namespace rte
