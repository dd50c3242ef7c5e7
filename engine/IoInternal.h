// Inside the engine: what the serial ports and TCP conversations share with the rest of it.
#pragma once

#include <QElapsedTimer>

namespace rte::detail {

// Closes every serial port and every TCP conversation (the engine is shutting down).
void CloseAllComPorts();
void CloseAllConversations();

// A time-out of an I/O wait. It runs by the engine's clock, so tests with a fake clock do not wait
// real seconds; real time bounds it too, so a clock that stands still cannot hang a wait.
class IoDeadline {
  public:
    explicit IoDeadline(double seconds);
    bool passed() const;
    // Milliseconds for the next slice of a blocking wait (at least 1, at most `sliceMs`).
    int sliceMs(int sliceMs) const;

  private:
    double start_;
    double seconds_;
    QElapsedTimer real_;
};

} // namespace rte::detail
