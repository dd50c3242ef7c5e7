// libFuzzer target for the frame receiver of the recording loops: a TCP sensor slot fed a byte
// stream in random splits, polled as the triggered loop or the interval cycle polls it.
//
// The stream is built from the input: raw bytes, well-formed frames, and frames with a byte
// changed or cut short, so that good frames and their damaged neighbours meet in every way. It
// reaches the slot's buffer as the TCP callback puts it there (in arrival order, at most up to the
// buffer's 1024 bytes; the rest waits in the socket). Checked after every step:
//   - the receive counters stay inside the buffer;
//   - a measurement is taken only from a frame whose header CRC and payload CRC hold, whose
//     payload was wholly received (no byte read beyond what came), and it is the record that frame
//     carried.
// The program runs offscreen with its real panel files, as the benchmarks start it.

#include "app/AppState.h"
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "com232/Frames.h"
#include "sensors/Sessions.h"
#include "tests/common/ProgramDir.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSensor = 1;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "frame receiver fuzz check failed: %s\n", what);
        std::abort();
    }
}

com232::SensorLink& Slot() {
    return com232::Links().slots[kSensor];
}

Bytes MakeFrame(std::uint8_t order, std::uint16_t argument, const Bytes& payload) {
    Bytes f(8 + payload.size());
    std::copy(payload.begin(), payload.end(), f.begin() + 8);
    const auto length = static_cast<std::uint16_t>(payload.size());
    f[0] = com232::kSync;
    f[1] = order;
    f[2] = std::uint8_t(argument & 0xFF);
    f[3] = std::uint8_t(argument >> 8);
    f[4] = std::uint8_t(length & 0xFF);
    f[5] = std::uint8_t(length >> 8);
    f[6] = com232::crc8Update(f.data(), 8, int(payload.size()), com232::crc8Table.data());
    f[7] = com232::crc8Update(f.data(), 0, 7, com232::crc8Table.data());
    return f;
}

// The byte stream of one input.
Bytes BuildStream(FuzzedDataProvider& in) {
    Bytes stream;
    const int pieces = in.ConsumeIntegralInRange(1, 24);
    for (int i = 0; i < pieces && in.remaining_bytes() > 0; ++i) {
        const int kind = in.ConsumeIntegralInRange(0, 3);
        if (kind == 0) {
            Bytes raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 120));
            stream.insert(stream.end(), raw.begin(), raw.end());
            continue;
        }
        const auto order = in.ConsumeIntegral<std::uint8_t>();
        const auto argument = in.ConsumeIntegral<std::uint16_t>();
        // Mostly measurement-sized payloads; sometimes none, short ones or long ones.
        const int length = in.ConsumeBool() ? 48 : in.ConsumeIntegralInRange(0, 1100);
        Bytes payload = in.ConsumeBytes<std::uint8_t>(std::size_t(length));
        payload.resize(std::size_t(length), std::uint8_t(i));
        Bytes f = MakeFrame(order, argument, payload);
        if (kind == 2 && !f.empty()) {
            f[in.ConsumeIntegralInRange<std::size_t>(0, f.size() - 1)] ^=
                in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
        } else if (kind == 3) {
            f.resize(in.ConsumeIntegralInRange<std::size_t>(0, f.size()));
        }
        stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

// The bytes the TCP callback takes into the buffer, as the link's callback does.
void Deliver(std::deque<std::uint8_t>& socket) {
    com232::SensorLink& s = Slot();
    const Bytes piece(socket.begin(), socket.begin() + std::ptrdiff_t(std::min<std::size_t>(
                                                           socket.size(), std::size_t(s.rxBuffer.room()))));
    const int taken = s.rxBuffer.feed(piece);
    socket.erase(socket.begin(), socket.begin() + taken);
}

void CheckCounters() {
    const com232::SensorLink& s = Slot();
    Check(s.rxBuffer.count() >= 0 && s.rxBuffer.count() <= com232::kBufferSize, "count inside the buffer");
}

// One payload step, checked: a measurement must come from a frame that holds, wholly received.
void ReadPayloadChecked() {
    display::DisplayState& d = display::State();
    const com232::SensorLink before = Slot();
    const double count = d.measurementCount[kSensor - 1];
    sensors::ReadDataFromSensor(kSensor);
    CheckCounters();
    if (d.measurementCount[kSensor - 1] == count) return;
    std::uint16_t length = 0;
    std::uint8_t crc = 0;
    Check(com232::CheckHeaderBytes(before.rxBuffer.data(), &length, &crc) == 1,
          "measurement from a good header");
    Check(length == before.dataLength && crc == before.dataCrc, "measurement from the header taken in");
    Check(before.rxBuffer.count() >= com232::kHeaderSize + length, "measurement wholly received");
    Check(com232::crc8Update(before.rxBuffer.data(), com232::kHeaderSize, length, com232::crc8Table.data()) ==
              crc,
          "measurement with a good payload CRC");
    const auto& record = d.rawRecord;
    Check(length >= record.size(), "measurement holds a whole record");
    Check(std::memcmp(record.data(), before.rxBuffer.data() + com232::kHeaderSize, record.size()) == 0,
          "the record is the frame's");
}

void Reset(int mode) {
    config::RunCopies& cfg = config::Copies();
    cfg.recordMode = std::uint16_t(mode);
    cfg.saveDataToFile = 0;
    for (auto& sensor : cfg.sensor)
        sensor.enabled = 0;
    cfg.sensor[kSensor - 1].enabled = 1;
    com232::SensorLink& s = Slot();
    s.protocol = 1;
    s.tcpConnected = 0; // nothing is sent anywhere
    s.rxBuffer.clear();
    s.headerReady = 0;
    s.dataReady = 1; // as after switching autosend on
    s.dataLength = 0;
    s.dataCrc = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static std::string dir = kxtest::MakeProgramDir("fuzz-frames", KX_PANEL_DIR).string();
    Check(!dir.empty(), "temporary program directory");
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
    Check(rte::InitEngine(0, nullptr) != 0, "engine started");
    rte::SetProjectDir(dir);
    Check(core::StartUp(0, nullptr) == 0, "program started");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const bool triggered = in.ConsumeBool();
    Reset(triggered ? 2 : 0);
    const Bytes stream = BuildStream(in);
    std::deque<std::uint8_t> socket(stream.begin(), stream.end());

    // Deliveries of random sizes, each followed by polling; afterwards polling goes on until
    // nothing changes any more.
    int quiet = 0;
    for (int step = 0; step < 4000 && quiet < 3; ++step) {
        const std::size_t piece =
            in.remaining_bytes() > 0 ? in.ConsumeIntegralInRange<std::size_t>(0, 200) : socket.size();
        std::deque<std::uint8_t> now(socket.begin(),
                                     socket.begin() + std::ptrdiff_t(std::min(piece, socket.size())));
        socket.erase(socket.begin(), socket.begin() + std::ptrdiff_t(now.size()));
        Deliver(now);
        // Whatever did not fit waits in the socket ahead of later bytes.
        socket.insert(socket.begin(), now.begin(), now.end());
        const int countBefore = Slot().rxBuffer.count();
        const std::size_t socketBefore = socket.size();
        com232::SensorLink& s = Slot();
        if (triggered) {
            if (s.dataReady == 1) sensors::ReadHeaderFromSensor(kSensor);
            CheckCounters();
            if (s.headerReady == 1) ReadPayloadChecked();
        } else {
            // One interval cycle's reads; a new order empties the buffer now and then.
            if (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange(0, 7) == 0)
                sensors::WriteOrderToSensors();
            sensors::ReadHeaderFromSensor(kSensor);
            CheckCounters();
            if (s.headerReady == 1 && s.dataLength != 0) ReadPayloadChecked();
        }
        const bool idle = in.remaining_bytes() == 0 && socket.empty() &&
                          Slot().rxBuffer.count() == countBefore && socket.size() == socketBefore;
        quiet = idle ? quiet + 1 : 0;
    }
    return 0;
}
