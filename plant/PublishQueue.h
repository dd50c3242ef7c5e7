// The measurements waiting for the broker: first in, first out, with a fixed limit. When it is
// full, the oldest is dropped and counted, so the newest readings always get through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace plant {

template <typename T> class BoundedQueue {
  public:
    explicit BoundedQueue(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

    // Adds at the back; returns true when the oldest had to go to make room.
    bool push(T item) {
        bool dropped = false;
        if (items_.size() >= limit_) {
            items_.pop_front();
            ++dropped_;
            dropped = true;
        }
        items_.push_back(std::move(item));
        return dropped;
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    std::size_t limit() const { return limit_; }
    T& front() { return items_.front(); }
    const T& at(std::size_t k) const { return items_[k]; }
    void pop() { items_.pop_front(); }
    // Items dropped since the queue was made.
    std::uint64_t dropped() const { return dropped_; }

  private:
    std::deque<T> items_;
    std::size_t limit_;
    std::uint64_t dropped_ = 0;
};

} // namespace plant
