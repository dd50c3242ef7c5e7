// A file read in place, memory-mapped and read only: the review of a recorded run reads files of
// many gigabytes without copying them. The platform seam of such reading (mmap here; Windows has
// its file mappings) and of the background threads that do it. No Qt: plain C++.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rte {

// One mapping of a file as it was when it was opened: growing the file later does not change it
// (open the file again for the new part). A 0-byte file maps to an empty view.
class MappedFile {
  public:
    // Opens and maps `path`; nullptr and the reason in *why when it cannot be read.
    static std::shared_ptr<const MappedFile> Open(std::string_view path, std::string* why);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

    // The bytes [offset, offset + length) will be read once, in order, soon: the system may read
    // ahead. Only a hint.
    void WillReadInOrder(std::size_t offset, std::size_t length) const;
    // The bytes [offset, offset + length) have been read: their pages may leave this process's
    // memory (they stay in the system's file cache), so that reading a huge file does not grow the
    // process by its size. Reading them again brings them back. Only whole pages inside the range go.
    void DoneWith(std::size_t offset, std::size_t length) const;

  private:
    MappedFile() = default;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The size of the file at `path` now (-1 when it cannot be had), and an identity that changes when
// the file is replaced by another of the same name (the inode), so that a follower notices.
struct FileStamp {
    long long size = -1;
    unsigned long long identity = 0;
};
FileStamp StampOfFile(std::string_view path);

// Lowers the priority of the calling thread, for work that must never slow down the recording
// going on beside it (a review's reading of files). Harmless where it cannot be done.
void LowerThisThreadPriority();

} // namespace rte
