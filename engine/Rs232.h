// Serial ports, addressed by COM port number as the program knows them.
//
// Port n is a device of the machine: "COMn" on Windows; on Linux "/dev/ttyS<n-1>" unless the
// optional file "SerialPorts.cfg" in the program's directory names another device in its section
// "Ports" under the key "COMn" (a USB adapter, or a pseudo-terminal of the sensor simulator).
//
// Every operation returns a negative ComError on failure. Nothing here runs a callback.
#pragma once

#include <string>
#include <string_view>

namespace rte {

enum ComError : int {
    COM_UNKNOWN_SYSTEM_ERROR = -1,
    COM_INVALID_PORT = -2, // no such port number, or its device does not exist
    COM_PORT_NOT_OPEN = -3,
    COM_IO_ERROR = -4,
    COM_NO_SERIAL_PORT = -6,
    COM_CANNOT_OPEN = -7, // the device exists but cannot be opened (busy, permission)
    COM_INVALID_BAUDRATE = -14,
    COM_TIMEOUT = -99,
};

enum ComParity : int {
    COM_PARITY_NONE = 0,
    COM_PARITY_ODD,
    COM_PARITY_EVEN,
    COM_PARITY_MARK,
    COM_PARITY_SPACE
};

// Line status bits of GetComStat.
enum ComStat : int {
    COMSTAT_INPUT_LOST = 0x0001, // bytes were lost before the program could read them
    COMSTAT_PARITY_ERROR = 0x0010,
    COMSTAT_OVERRUN = 0x0020, // the UART received faster than its driver took the bytes
    COMSTAT_FRAMING_ERROR = 0x0040,
    COMSTAT_BREAK = 0x0080,
    COMSTAT_DEVICE_ERROR = 0x0100, // the device failed (unplugged adapter, closed pseudo-terminal)
};

// The error counters a serial driver keeps for an open port (Linux: the TIOCGICOUNT counters).
struct ComLineCounters {
    long long parity = 0, framing = 0, overrun = 0, bufferOverrun = 0, breaks = 0;
};

inline constexpr int kMaxComPort = 255;
// The file in the program's directory that names the device of a port.
inline constexpr std::string_view kComPortMapFile = "SerialPorts.cfg";
inline constexpr int kComInputLimit = 256 * 1024;

// The device behind port n ("" for a number outside 1..kMaxComPort).
std::string ComPortDevice(int port);

// Reads the device that the file at `path` ("SerialPorts.cfg") names for port n; "" when it names
// none. The file's format is the program's: it installs its reader at start-up. Until then the
// file is not read and every port takes the default device.
using ComPortMapReader = std::string (*)(const std::string& path, int port);
void SetComPortMapReader(ComPortMapReader reader);

// Opens (or reopens) port n. An empty deviceName takes the device above. Returns 0.
// The input queue takes in whatever the device sends, whenever it comes, so a reader that waits
// for a whole frame never waits for bytes held back behind a full queue; inputQueueSize is only
// the least it holds. Beyond kComInputLimit unread bytes the oldest are dropped and the port
// reports COMSTAT_INPUT_LOST, as a driver's overflowing buffer would.
int OpenComConfig(int port, std::string_view deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
// The time-out of ComRd and ComWrt, in seconds.
int SetComTime(int port, double seconds);
// 1 = hardware (CTS/RTS) handshake on, 0 = off.
int SetCTSMode(int port, int mode);
int FlushInQ(int port);
int FlushOutQ(int port);
// Queues `count` bytes for sending and starts sending them; returns the number queued.
int ComWrt(int port, const void* data, int count);
// Reads at most `count` bytes into `buffer`, waiting up to the port's time-out for all of them to
// arrive; returns the number read (fewer after a time-out). Other events wait meanwhile.
int ComRd(int port, void* buffer, int count);
// Bytes waiting in the input queue.
int GetInQLen(int port);
// Moves what the device holds into the input queue now, without waiting and without letting other
// events through: the number of bytes added (0: none), or a negative error code. The event loop
// does the same whenever the device has bytes; a loop that holds it back (HoldIncomingData) gets
// at most what the system's line discipline keeps (4 KiB) from it, and pulls the rest.
int PullComInput(int port);
// Line status bits gathered since the last call (0 = no error); reading clears them. Parity,
// framing, overrun and break errors come from the driver's error counters where the device keeps
// them (a rise since the last look, or since the port was opened or its input flushed); a device
// without them (a pseudo-terminal) reports none.
int GetComStat(int port);
// 1 when the port's device has failed since it was opened (gone, as an unplugged adapter or a
// closed pseudo-terminal, or failing to read or write), 0 when not; COM_PORT_NOT_OPEN. Unlike
// GetComStat it clears nothing.
int ComDeviceFailed(int port);
int CloseCom(int port);

} // namespace rte
