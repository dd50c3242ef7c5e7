#include "engine/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rte {

namespace {

std::size_t PageSize() {
    static const std::size_t page = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? std::size_t(p) : std::size_t(4096);
    }();
    return page;
}

} // namespace

std::shared_ptr<const MappedFile> MappedFile::Open(std::string_view path, std::string* why) {
    const std::string p(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (why) *why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = S_ISDIR(st.st_mode) ? "it is a directory, not a file" : "it is not a plain file";
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<MappedFile> file(new MappedFile());
    if (st.st_size > 0) {
        void* at = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED) {
            if (why) *why = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        file->data_ = static_cast<const char*>(at);
        file->size_ = std::size_t(st.st_size);
    }
    // The mapping keeps the file's contents reachable without its descriptor.
    ::close(fd);
    return file;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

void MappedFile::WillReadInOrder(std::size_t offset, std::size_t length) const {
    if (!data_ || offset >= size_) return;
    const std::size_t page = PageSize();
    const std::size_t from = offset / page * page;
    const std::size_t to = std::min(size_, offset + length);
    ::madvise(const_cast<char*>(data_) + from, to - from, MADV_WILLNEED);
}

void MappedFile::DoneWith(std::size_t offset, std::size_t length) const {
    if (!data_ || offset >= size_) return;
    const std::size_t page = PageSize();
    const std::size_t from = (offset + page - 1) / page * page;
    const std::size_t end = std::min(size_, offset + length);
    // The last page of the file may be partly used: it goes only when the range reaches the end.
    const std::size_t to = end == size_ ? (end + page - 1) / page * page : end / page * page;
    if (to <= from) return;
    // A shared read-only mapping of a file: the pages are dropped from this process only; the
    // file and the system's cache keep them.
    ::madvise(const_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
}

FileStamp StampOfFile(std::string_view path) {
    struct stat st {};
    if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<long long>(st.st_size),
            (static_cast<unsigned long long>(st.st_dev) << 40) ^ static_cast<unsigned long long>(st.st_ino)};
}

void LowerThisThreadPriority() {
    // On Linux the nice value of a thread is its own (the id of the thread, not of the process).
    const long tid = ::syscall(SYS_gettid);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 10);
}

} // namespace rte
