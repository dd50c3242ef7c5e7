// The line to a sensor, a serial port or a TCP conversation, behind one small interface. Code
// that talks to sensors asks a slot for its line and never asks which kind it is.
#pragma once

#include "com232/LinkState.h"

#include <span>
#include <string>
#include <string_view>

namespace com232 {

class Line {
  public:
    virtual ~Line() = default;

    // Sends the bytes: the count sent, or a negative error code. A line that is not open sends
    // nothing.
    virtual int write(SensorLink& s, std::span<const std::uint8_t> bytes) const = 0;
    // Bytes that wait on the line and have not been read yet.
    virtual int available(const SensorLink& s) const = 0;
    // Reads what waits, at most into.size() bytes, and never waits: the count read.
    virtual int read(SensorLink& s, std::span<std::uint8_t> into) const = 0;
    // Reads into.size() bytes, waiting no longer than the line's own time-out: the count read.
    virtual int readWaiting(SensorLink& s, std::span<std::uint8_t> into) const = 0;
    // Takes in what the device holds now that the event loop has not handed over yet, without
    // waiting: true when bytes came. A serial device hands over at most what its line discipline
    // holds (4 KiB) at a time, so a loop that lets events through only now and then pulls the
    // rest; a TCP socket hands over all it has at once.
    virtual bool pull(SensorLink& s) const = 0;
    // Drops what waits to be read and what waits to be sent.
    virtual void flush(SensorLink& s) const = 0;
    // The errors the line reported since the last look (> 0), or 0.
    virtual int lineErrors(SensorLink& s) const = 0;
    // Lets what was just written leave: a serial port sends while events are processed.
    virtual void settle() const = 0;

    // Opening without waiting, for links opened during a run: 1 = open now, 0 = under way with
    // *pending to be polled, negative = the error code.
    virtual int beginOpen(int slot, unsigned* pending) const = 0;
    // 1 = open, 0 = still under way, negative = failed.
    virtual int pollOpen(int slot, unsigned pending) const = 0;
    // Gives up an opening still under way.
    virtual void cancelOpen(unsigned pending) const = 0;
    // The status text of an error code of this kind of line, and of an opening that took too long.
    virtual std::string_view errorText(int code) const = 0;
    virtual std::string_view openTimeoutText() const = 0;
    // What an error code means, for people: a short phrase ("refused, or the server cannot be
    // reached").
    virtual std::string_view errorMeaning(int code) const = 0;
    // As the run log tells it: what it means, the status text and the line ("refused, or the
    // server cannot be reached (FailedToConnect, TCP 10.0.0.5:10001)").
    virtual std::string describeError(const SensorLink& s, int code) const = 0;
    virtual std::string describeOpenTimeout(const SensorLink& s) const = 0;

    // The line itself is gone (a failed device, an ended conversation), and how to say so.
    virtual bool ended(const SensorLink& s) const = 0;
    virtual std::string_view endText() const = 0;
    virtual std::string_view endedDuringLineCheckText() const = 0;
    // "COM3", "TCP 192.168.0.10:10001".
    virtual std::string name(const SensorLink& s) const = 0;
};

// The line of a slot, as its protocol says (anything but TCP/IP is a serial port).
const Line& LineOf(const SensorLink& s);

} // namespace com232
