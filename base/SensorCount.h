// How many sensors the program serves, and the one way to walk over them. Every per-sensor array
// is sized from kSensorCount and every loop over the sensors goes through SensorNumbers() (sensor
// numbers 1..kSensorCount, as the files, panels and messages count them) or SensorIndices()
// (array indices 0..kSensorCount - 1). Pure: no engine, no state.
#pragma once

#include <array>
#include <cstddef>

inline constexpr int kSensorCount = 8;

// Link slots: slot n serves sensor n, slot 0 the connection dialog's test link.
inline constexpr int kSlotCount = kSensorCount + 1;

// A per-sensor value, at index sensor number - 1.
template <class T> using PerSensor = std::array<T, kSensorCount>;

// A half-open run of integers for range-for; I is the loop variable's type.
template <class I> class CountRange {
  public:
    class iterator {
      public:
        constexpr explicit iterator(I v) : v_(v) {}
        constexpr I operator*() const { return v_; }
        constexpr iterator& operator++() {
            ++v_;
            return *this;
        }
        constexpr bool operator!=(const iterator& o) const { return v_ != o.v_; }
        constexpr bool operator==(const iterator& o) const { return v_ == o.v_; }

      private:
        I v_;
    };
    constexpr CountRange(I first, I end) : first_(first), end_(end) {}
    constexpr iterator begin() const { return iterator(first_); }
    constexpr iterator end() const { return iterator(end_); }

  private:
    I first_;
    I end_;
};

// Sensor numbers 1..kSensorCount.
constexpr CountRange<int> SensorNumbers() {
    return {1, kSensorCount + 1};
}

// Array indices 0..kSensorCount - 1, as int or (SensorIndices<std::size_t>()) as std::size_t.
template <class I = int> constexpr CountRange<I> SensorIndices() {
    return {I{0}, static_cast<I>(kSensorCount)};
}

// Whether n is a sensor number (1..kSensorCount).
constexpr bool IsSensorNumber(int n) {
    return n >= 1 && n <= kSensorCount;
}

// Link slots 0..kSlotCount - 1 (0: the connection dialog's).
constexpr CountRange<int> SlotNumbers() {
    return {0, kSlotCount};
}
