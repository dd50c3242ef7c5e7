#include "engine/Files.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rte {
namespace {

struct Handle {
    int fd = -1;
    bool append = false;
    // Read-ahead of ReadLine.
    std::string in;
    std::size_t inAt = 0;
};

std::map<int, Handle>& Open() {
    static std::map<int, Handle> files;
    return files;
}
int gNext = 1;
thread_local std::error_code gLastError;

// Keeps the reason of a failure (errno as the failing call left it) and gives `result`.
int Failed(int result) {
    gLastError = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return result;
}

FileWriteFunction& WriteFunction() {
    static FileWriteFunction fn;
    return fn;
}
FileSyncFunction& SyncFunction() {
    static FileSyncFunction fn;
    return fn;
}
FileRenameFunction& RenameFunction() {
    static FileRenameFunction fn;
    return fn;
}

Handle* Find(int handle) {
    auto it = Open().find(handle);
    return it == Open().end() ? nullptr : &it->second;
}

// Puts what was written to `fd` on the disk; the file's own data, not its times, is what matters.
int SysSync(int fd) {
#if defined(_WIN32)
    return ::_commit(fd); // FlushFileBuffers
#elif defined(__APPLE__)
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}

// The thread that syncs files. Each request holds a duplicate of the file's descriptor, so the
// caller may close its own at any time. Made at the first request; at the end of the program it
// finishes what was asked before it ends.
class Syncer {
  public:
    ~Syncer() {
        {
            std::lock_guard lock(m_);
            ending_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        for (auto& [handle, fd] : queue_)
            ::close(fd);
    }

    void request(int handle, int fd) {
        std::unique_lock lock(m_);
        for (const auto& q : queue_)
            if (q.first == handle) return; // the waiting sync takes in this file's newer bytes too
#if defined(_WIN32)
        const int copy = ::_dup(fd);
#else
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
        if (copy < 0) return;
        queue_.emplace_back(handle, copy);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        lock.unlock();
        wake_.notify_one();
    }

    bool waitIdle(double seconds) {
        std::unique_lock lock(m_);
        return idle_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return queue_.empty() && !busy_; });
    }

  private:
    void run() {
        std::unique_lock lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty()) return; // ending, nothing left
            const int fd = queue_.front().second;
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            SysSync(fd);
            ::close(fd);
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<std::pair<int, int>> queue_; // (handle, duplicate descriptor)
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

Syncer& Syncs() {
    static Syncer s;
    return s;
}

long SysWrite(int fd, const char* data, std::size_t size) {
    const FileWriteFunction& fn = WriteFunction();
    return fn ? fn(fd, data, size) : long(::write(fd, data, size));
}
int SysSyncReplaceable(int fd) {
    const FileSyncFunction& fn = SyncFunction();
    return fn ? fn(fd) : ::fsync(fd);
}
int SysRename(const char* from, const char* to) {
    const FileRenameFunction& fn = RenameFunction();
    return fn ? fn(from, to) : ::rename(from, to);
}

// Registers an open descriptor as a handle.
int AddHandle(int fd, bool append) {
    int h = gNext++;
    Handle& e = Open()[h];
    e.fd = fd;
    e.append = append;
    return h;
}

// Fills the read-ahead; false at the end of the file or on an error (`error` tells which).
bool Refill(Handle& h, bool* error) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(h.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        *error = n < 0;
        if (n <= 0) return false;
        h.in.assign(buf, std::size_t(n));
        h.inAt = 0;
        return true;
    }
}

} // namespace

int OpenFile(std::string_view path, int mode, int action, int) {
    // Text and binary are the same on this system: nothing translates line ends.
    int flags = O_CLOEXEC;
    if (mode == VAL_READ_ONLY)
        flags |= O_RDONLY;
    else
        flags |= mode == VAL_READ_WRITE ? O_RDWR : O_WRONLY;
    const bool append = mode != VAL_READ_ONLY && (action == VAL_APPEND || action == VAL_APPEND_EXISTING);
    if (mode != VAL_READ_ONLY) {
        if (action == VAL_APPEND)
            flags |= O_APPEND | O_CREAT;
        else if (action == VAL_APPEND_EXISTING)
            flags |= O_APPEND;
        else if (action == VAL_TRUNCATE)
            flags |= O_TRUNC | O_CREAT;
        else
            flags |= O_CREAT;
    }
    const std::string p(path);
    int fd;
    do {
        fd = ::open(p.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(action == VAL_APPEND_EXISTING && errno == ENOENT ? kFileMissing : -1);
    return AddHandle(fd, append);
}

int CloseFile(int handle) {
    auto it = Open().find(handle);
    if (it == Open().end()) return -1;
    int fd = it->second.fd;
    Open().erase(it);
    return ::close(fd) == 0 ? 0 : Failed(-1);
}

int ReadLine(int handle, std::string* line, int maxChars) {
    Handle* h = Find(handle);
    if (!h) return -1;
    line->clear();
    bool error = false;
    bool any = false;
    for (;;) {
        if (h->inAt >= h->in.size() && !Refill(*h, &error)) {
            if (error) return -1;
            if (!any) return -2;
            break;
        }
        any = true;
        char c = h->in[h->inAt++];
        if (c == '\n') break;
        if (int(line->size()) < maxChars) line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return int(line->size());
}

int WriteLine(int handle, std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bytes.append(text);
    bytes += "\r\n";
    return WriteFile(handle, bytes);
}

int WriteFile(int handle, std::string_view bytes) {
    Handle* h = Find(handle);
    if (!h) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        long n = SysWrite(h->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing and names no error: the disk is full.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    if (done == bytes.size()) return int(bytes.size());
    Failed(-1);
    // A part of the bytes would glue the next write to a broken piece: cut it off. Where they
    // began is found only now, so that a write costs no more than the write itself. Shortening a
    // file needs no space, so this works on a full disk too.
    if (done > 0) {
        int saved = errno;
        off_t end = -1;
        if (h->append) {
            struct stat st {};
            if (::fstat(h->fd, &st) == 0) end = st.st_size;
        } else {
            end = ::lseek(h->fd, 0, SEEK_CUR);
        }
        const off_t start = end - off_t(done);
        if (end >= 0 && start >= 0 && ::ftruncate(h->fd, start) == 0 && !h->append)
            ::lseek(h->fd, start, SEEK_SET);
        errno = saved;
    }
    return -1;
}

int ReplaceFileWhole(std::string_view path, std::string_view bytes) {
    const std::string target(path);
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Failed(-1);
    // mkostemp makes the file private to its owner; the replacement keeps the permissions of the
    // file it replaces (or gets those of a new file), so that whoever could read it still can.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        mode = ::umask(0);
        ::umask(mode);
        mode = 0666 & ~mode;
    }
    // Keeps the reason of a failing step.
    auto fails = [] {
        Failed(-1);
        return false;
    };
    const int h = AddHandle(fd, false);
    bool ok = ::fchmod(fd, mode) == 0 || fails();
    ok = ok && WriteFile(h, bytes) == int(bytes.size());
    // On the disk before it takes the old file's name: a power cut after the rename must not
    // leave an empty or partly written file under that name.
    ok = ok && (SysSyncReplaceable(fd) == 0 || fails());
    ok = CloseFile(h) == 0 && ok;
    ok = ok && (SysRename(temp.c_str(), target.c_str()) == 0 || fails());
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return -1;
    }
    // The rename itself should survive a power cut too; it has happened either way.
    std::string dir = std::filesystem::path(target).parent_path().string();
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (dfd >= 0) {
        SysSyncReplaceable(dfd);
        ::close(dfd);
    }
    return 0;
}

int MakePath(std::string_view dir) {
    std::error_code ec;
    const std::filesystem::path p{std::string(dir)};
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec) ? 0 : -1;
}

int SyncFile(int handle) {
    Handle* h = Find(handle);
    if (!h) return -1;
    if (const FileSyncFunction& fn = SyncFunction()) {
        fn(h->fd);
        return 0;
    }
    Syncs().request(handle, h->fd);
    return 0;
}

bool WaitForFileSyncs(double seconds) {
    return Syncs().waitIdle(seconds);
}

int FileIsAtPath(int handle, std::string_view path) {
    Handle* h = Find(handle);
    if (!h) return -1;
    const std::string p(path);
#if defined(_WIN32)
    // The volume and file index name a file; a path opened for its attributes only, shared with
    // everyone, disturbs no one.
    BY_HANDLE_FILE_INFORMATION open{}, atPath{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(h->fd)), &open)) return -1;
    if (open.nNumberOfLinks == 0) return 0;
    HANDLE other =
        CreateFileA(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return 0;
    const bool got = GetFileInformationByHandle(other, &atPath);
    CloseHandle(other);
    if (!got) return -1;
    return open.dwVolumeSerialNumber == atPath.dwVolumeSerialNumber &&
                   open.nFileIndexHigh == atPath.nFileIndexHigh && open.nFileIndexLow == atPath.nFileIndexLow
               ? 1
               : 0;
#else
    struct stat open {
    }, atPath{};
    if (::fstat(h->fd, &open) != 0) return -1;
    // Deleted: no name leads to it any more.
    if (open.st_nlink == 0) return 0;
    if (::stat(p.c_str(), &atPath) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    return open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino ? 1 : 0;
#endif
}

int FileHasName(int handle) {
    Handle* h = Find(handle);
    if (!h) return -1;
#if defined(_WIN32)
    BY_HANDLE_FILE_INFORMATION open{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(h->fd)), &open)) return -1;
    return open.nNumberOfLinks == 0 ? 0 : 1;
#else
    struct stat open {};
    if (::fstat(h->fd, &open) != 0) return -1;
    return open.st_nlink == 0 ? 0 : 1;
#endif
}

std::error_code LastFileError() {
    return gLastError;
}

void SetFileWriteFunction(FileWriteFunction fn) {
    WriteFunction() = std::move(fn);
}

void SetFileSyncFunction(FileSyncFunction fn) {
    SyncFunction() = std::move(fn);
}

void SetFileRenameFunction(FileRenameFunction fn) {
    RenameFunction() = std::move(fn);
}

} // namespace rte
