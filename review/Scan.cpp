/*
 * Splits the bytes after `from` into numbered chunks, parses them on several threads and feeds
 * their lines to the sink in order. Each thread claims the next chunk number, waits until that
 * chunk's slot in a ring of kAhead is free, and parses into it without holding the mutex.
 * Whichever thread then finds nobody taking in becomes the taker and empties the ring from
 * `taken_` on, as far as ready chunks reach. The mutex guards `taken_` and `taking_`; the sink and
 * `result_` belong to the thread that set `taking_`.
 */
#include "review/Scan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace review {

namespace {

// Chunks parsed ahead of the one being taken in, at most: bounds the memory of a scan.
constexpr std::size_t kAhead = 4;

struct Chunk {
    std::size_t begin = 0, end = 0;  // whole lines, and perhaps an incomplete one at the very end
    std::vector<double> values;      // kSeries per line
    std::vector<std::uint32_t> next; // per line: where the next line starts, from `begin`
    std::vector<std::uint8_t> bad;   // per line: damaged
    std::vector<std::pair<std::uint32_t, std::string>> why; // damaged lines (index in the chunk)
    std::size_t tail = 0; // an incomplete last line starts here (== end when none)
    bool ready = false;

    void Clear() {
        values.clear();
        next.clear();
        bad.clear();
        why.clear();
        ready = false;
    }
};

class Scanner {
  public:
    Scanner(std::string_view bytes, std::size_t from, const Layout& layout, const ScanSink& sink,
            const ScanOptions& options)
        : bytes_(bytes), from_(from), layout_(layout), sink_(sink), options_(options) {
        // A `from` beyond the end would wrap the unsigned difference, hence the test. The minimum
        // of 16 keeps the division below from dividing by zero, and the count rounds up: 100 bytes
        // in chunks of 16 make 7.
        const std::size_t size = bytes_.size() > from_ ? bytes_.size() - from_ : 0;
        chunkBytes_ = std::max<std::size_t>(options_.chunkBytes, 16);
        chunks_ = (size + chunkBytes_ - 1) / chunkBytes_;
        result_.end = from_;
    }

    ScanResult Run() {
        const int threads =
            std::max(1, std::min<int>(options_.threads, int(std::min<std::size_t>(chunks_, 8))));
        std::vector<std::thread> others;
        for (int t = 1; t < threads; ++t)
            others.emplace_back([this] { Work(true); });
        Work(false);
        for (std::thread& t : others)
            t.join();
        result_.cancelled = stop_.load();
        return result_;
    }

  private:
    // The start of the first line at or after `nominal`.
    std::size_t LineStartAtOrAfter(std::size_t nominal) const {
        // The search below starts one byte early so that a line starting exactly at `nominal`
        // counts: in "ab\ncd\n" 3 gives 3, while 4 gives 6. Parse finds both ends of a chunk this
        // way, so each chunk ends where the next begins, and a line longer than a chunk can leave
        // a chunk empty.
        if (nominal <= from_) return from_;
        if (nominal >= bytes_.size()) return bytes_.size();
        const void* nl = std::memchr(bytes_.data() + nominal - 1, '\n', bytes_.size() - (nominal - 1));
        return nl ? std::size_t(static_cast<const char*>(nl) - bytes_.data()) + 1 : bytes_.size();
    }

    bool Cancelled() const {
        return stop_.load(std::memory_order_relaxed) ||
               (options_.cancel && options_.cancel->load(std::memory_order_relaxed));
    }

    void Parse(std::size_t k, Chunk& c) {
        c.Clear();
        c.begin = LineStartAtOrAfter(from_ + k * chunkBytes_);
        c.end = LineStartAtOrAfter(from_ + (k + 1) * chunkBytes_);
        c.tail = c.end;
        const std::size_t lines = (c.end - c.begin) / 64 + 16;
        c.values.reserve(lines * kSeries);
        c.next.reserve(lines);
        c.bad.reserve(lines);
        std::size_t at = c.begin;
        double v[kSeries];
        std::string why;
        while (at < c.end) {
            std::size_t next = 0;
            const int parsed = ParseLineAt(bytes_, at, layout_, v, &next, &why);
            if (parsed < 0) {
                c.tail = at;
                break;
            }
            const bool ok = parsed == 1;
            // `next` has no entry for this line yet, so its size is the line's index in the chunk.
            if (!ok) c.why.emplace_back(std::uint32_t(c.next.size()), std::move(why));
            // A damaged line gets its kSeries values too, so that line i stays at i * kSeries for
            // Take.
            c.values.insert(c.values.end(), v, v + kSeries);
            c.next.push_back(std::uint32_t(next - c.begin));
            c.bad.push_back(ok ? 0 : 1);
            at = next;
        }
    }

    // Takes a parsed chunk in: the only place the sink is written, one chunk at a time, in order.
    void Take(const Chunk& c) {
        const std::size_t n = c.next.size();
        std::size_t why = 0;
        std::size_t start = c.begin;
        for (std::size_t i = 0; i < n; ++i) {
            const double* v = &c.values[i * kSeries];
            const std::size_t next = c.begin + c.next[i];
            if (sink_.pyramid) sink_.pyramid->Append(v);
            if (sink_.index) sink_.index->Append(start, next);
            if (c.bad[i]) {
                if (sink_.damaged) ++*sink_.damaged;
                if (sink_.problems && sink_.problems->size() < sink_.maxProblems)
                    sink_.problems->push_back(
                        {sink_.file, sink_.firstLineNumber + result_.lines, c.why[why].second});
                // Moves on even when the problem was not listed, since `why` has one entry per
                // damaged line, not per line.
                ++why;
            } else if (std::isfinite(v[0])) {
                if (sink_.stats) sink_.stats->Add(v[0], sink_.tolerance, v + 1, sink_.hueAngle);
                if (sink_.history) sink_.history->Add(v[0], sink_.tolerance);
            }
            ++result_.lines;
            start = next;
        }
        result_.end = c.tail;
        if (options_.progress) options_.progress->fetch_add(c.tail - c.begin);
        if (options_.doneWith && c.tail > c.begin) options_.doneWith(c.begin, c.tail - c.begin);
        // A chunk that ends in an incomplete line is the last one with lines to take.
        if (c.tail < c.end) stop_ = true;
    }

    void Work(bool extra) {
        if (extra && options_.onThreadStart) options_.onThreadStart();
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= chunks_) return;
            Chunk* slot = nullptr;
            {
                // Chunk k shares its slot with chunk k - kAhead and must wait until that one is
                // taken in: chunk 5 needs `taken_` to be at least 2, when slot 1 is free again.
                // The wait has a timeout because setting the caller's cancel flag does not notify
                // `changed_`.
                std::unique_lock lock(mutex_);
                // Never more than kAhead chunks ahead of the one being taken in.
                while (!(k < taken_ + kAhead || stop_.load() || Cancelled()))
                    changed_.wait_for(lock, std::chrono::milliseconds(20));
                if (Cancelled()) {
                    stop_ = true;
                    changed_.notify_all();
                    return;
                }
                slot = &slots_[k % kAhead];
            }
            Parse(k, *slot);
            std::unique_lock lock(mutex_);
            slot->ready = true;
            // The present taker looks at `ready` again under the mutex before it gives up
            // `taking_`, so a chunk left to it here is not forgotten.
            if (taking_) continue;
            taking_ = true;
            while (!stop_.load() && slots_[taken_ % kAhead].ready && taken_ < chunks_) {
                Chunk& c = slots_[taken_ % kAhead];
                // Unlocked so that other threads can publish their chunks meanwhile; this slot is
                // not reused until `taken_` moves on.
                lock.unlock();
                Take(c);
                lock.lock();
                // Cleared before `taken_` moves on: with four slots, a flag left from chunk 0
                // would pass for chunk 4.
                c.ready = false;
                ++taken_;
                if (Cancelled()) stop_ = true;
                changed_.notify_all();
            }
            taking_ = false;
            changed_.notify_all();
        }
    }

    std::string_view bytes_;
    std::size_t from_;
    const Layout& layout_;
    const ScanSink& sink_;
    const ScanOptions& options_;
    std::size_t chunkBytes_ = 0;
    std::size_t chunks_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t taken_ = 0;
    bool taking_ = false;
    Chunk slots_[kAhead];
    ScanResult result_;
};

} // namespace

ScanResult ScanLines(std::string_view bytes, std::size_t from, const Layout& layout, const ScanSink& sink,
                     const ScanOptions& options) {
    Scanner scanner(bytes, from, layout, sink, options);
    ScanResult r = scanner.Run();
    // Run has joined its threads by now, so no Append of this scan comes after Seal, even when it
    // stopped early.
    if (sink.pyramid) sink.pyramid->Seal();
    return r;
}

} // namespace review
