/*
 * Keeps open stdio streams in a map from small integer handles to FILE pointers. OpenFile adds an
 * entry, the read and write calls look their stream up through Find, and CloseFile takes the entry
 * out again. Handles count up from 1 and are not reused, so a closed handle stays unknown and gets
 * -1 instead of reaching a later file.
 */
#include "app/engine/Files.h"

#include <cstdio>
#include <map>

namespace rte {
namespace {

// Being static inside the function, the map is built on the first call, so a file can be opened
// even while other global objects are still being constructed.
std::map<int, std::FILE*>& Open() {
    static std::map<int, std::FILE*> files;
    return files;
}
int gNext = 1;

std::FILE* Find(int handle) {
    auto it = Open().find(handle);
    return it == Open().end() ? nullptr : it->second;
}

} // namespace

int OpenFile(std::string_view path, int mode, int action, int) {
    // Text and binary are the same on this system: nothing translates line ends.
    const char* m = nullptr;
    // Read-only is tested first, so the action has no effect on it and a missing file is not
    // created.
    if (mode == VAL_READ_ONLY) m = "rb";
    else if (action == VAL_APPEND) m = mode == VAL_READ_WRITE ? "a+b" : "ab";
    else if (action == VAL_TRUNCATE) m = mode == VAL_READ_WRITE ? "w+b" : "wb";
    else m = "r+b";
    // The view need not end in a zero, which fopen requires; hence the copy into a string.
    std::FILE* f = std::fopen(std::string(path).c_str(), m);
    // "r+b" keeps what a file already holds but cannot create one. Only after that open has failed
    // does "w+b" make the missing file, because trying it first would empty an existing one.
    if (!f && action == VAL_OPEN_AS_IS && mode != VAL_READ_ONLY) f = std::fopen(std::string(path).c_str(), "w+b");
    if (!f) return -1;
    int h = gNext++;
    Open()[h] = f;
    return h;
}

int CloseFile(int handle) {
    std::FILE* f = Find(handle);
    if (!f) return -1;
    // The entry goes before fclose, since the stream is unusable afterwards even when fclose
    // reports a failure. A -1 here can therefore mean a late write error, and the handle is gone
    // all the same.
    Open().erase(handle);
    return std::fclose(f) == 0 ? 0 : -1;
}

int ReadLine(int handle, std::string* line, int maxChars) {
    std::FILE* f = Find(handle);
    if (!f) return -1;
    line->clear();
    int c = std::fgetc(f);
    // End of file counts only when it comes before the first byte. An empty line returns 0, and a
    // last line without a line end is still delivered; the call after it returns -2.
    if (c == EOF) return std::ferror(f) ? -1 : -2;
    // The loop runs on to the line feed after maxChars is reached, so that the next call begins at
    // a new line and not in the remainder of this one.
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
        if (int(line->size()) < maxChars) line->push_back(char(c));
    // The CR of a CR LF pair has been stored like any other character: "ab" CR LF with maxChars 10
    // holds three characters here and returns 2.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return int(line->size());
}

int WriteLine(int handle, std::string_view text) {
    int n = WriteFile(handle, text);
    // The text and the line end are two writes, so a failure of the second returns -1 although the
    // text was already handed over. On success "abc" returns 5.
    if (n < 0 || WriteFile(handle, "\r\n") < 0) return -1;
    return n + 2;
}

int WriteFile(int handle, std::string_view bytes) {
    std::FILE* f = Find(handle);
    if (!f) return -1;
    // A short count is reported as -1 even though some bytes may have gone out. stdio buffers the
    // data, so a full disk may show only when the file is closed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return -1;
    return int(bytes.size());
}

} // namespace rte
