/*
 * Simulates colour sensors that answer framed orders and can misbehave on request. Bytes from the
 * line enter SimSensor::feed, which finds order headers and hands them to handleOrder; replies and
 * the frames of autosendTick both go through sendFrame, which applies the faults and queues the
 * result for pump to write. MeasurementModel makes the records, and parseFaultOption turns option
 * text into the faults that model and sensor consult. The sensor lives on Qt timers, so delays,
 * autosend, silences and restarts need a running event loop. The counter conversation_ ties late
 * work to the conversation it began in: reset and powerOff raise it, and whatever still holds the
 * old number gives up.
 */
#include "tools/sim/SimCore.h"

#include "com232/Frames.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kxsim {
namespace {

// Own output waiting in the sensor (delayed or split frames) beyond which new frames are dropped.
constexpr qint64 kMaxQueuedBytes = 64 * 1024;
// Replies are dropped only beyond this, so that orders sent to a line nobody reads cost bounded memory.
constexpr qint64 kMaxReplyBacklog = 4 * 1024 * 1024;
// Autosend never sends more than this many frames in one timer tick; a longer stall of the event
// loop is not caught up, so a busy program is not flooded afterwards.
constexpr std::int64_t kMaxAutosendBurst = 64;

// Gives each pair of sensor and purpose its own random stream from one seed. Seed 1, index 2,
// stream 1 combine to 0x100000201, and one generator step scatters such neighbouring numbers. The
// model uses stream 1 and the line faults stream 2, so the draws for garbage or split writes do
// not change the measured values.
std::uint64_t MixSeed(std::uint32_t seed, int index, int stream) {
    SimRandom r((static_cast<std::uint64_t>(seed) << 32) ^ (static_cast<std::uint64_t>(index) << 8) ^
                static_cast<std::uint64_t>(stream));
    return r.next();
}

// Stores a value as signed 16.16 fixed point, low byte first: 1.5 becomes 98304, or 00 80 01 00.
// The clamp comes before the cast because converting a double outside the int32 range is
// undefined; 40000.0 is therefore stored as the largest int32. The offset must leave four bytes in
// the record.
void Put32(std::array<std::uint8_t, kRecordSize>& rec, int offset, double value) {
    const double scaled = std::round(value * 65536.0);
    const double lo = std::numeric_limits<std::int32_t>::min();
    const double hi = std::numeric_limits<std::int32_t>::max();
    const auto raw = static_cast<std::int32_t>(std::clamp(scaled, lo, hi));
    const auto u = static_cast<std::uint32_t>(raw);
    for (int i = 0; i < 4; ++i)
        rec[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Stores a signed 16-bit value, low byte first, and saturates instead of wrapping: 40000 is stored
// as 32767 (FF 7F), and -1 as FF FF.
void Put16(std::array<std::uint8_t, kRecordSize>& rec, int offset, int value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
    rec[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(v & 0xFF);
    rec[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>(v >> 8);
}

// Kept apart from Put16 because the sequence number uses the whole unsigned range: Put16 would
// hold 32768 and above at 32767, while here 65535 is followed by 0.
void PutSequence(std::array<std::uint8_t, kRecordSize>& rec, std::uint16_t seq) {
    rec[kRecordSequenceOffset] = static_cast<std::uint8_t>(seq & 0xFF);
    rec[kRecordSequenceOffset + 1] = static_cast<std::uint8_t>(seq >> 8);
}

// CIE L*a*b* to tristimulus X, Y, Z under D65.
std::array<double, 3> LabToXyz(double L, double a, double b) {
    // L = 50 with a = b = 0 gives fy = 66/116 = 0.569, whose cube 0.184 makes Y about 18.4. At or
    // below t = 6/29 the curve goes over to a straight line that meets the cube there, both being
    // about 0.00886.
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const double d = 6.0 / 29.0;
    auto inv = [d](double t) { return t > d ? t * t * t : 3.0 * d * d * (t - 4.0 / 29.0); };
    return {95.047 * inv(fx), 100.0 * inv(fy), 108.883 * inv(fz)};
}

struct SetPoint {
    double L, a, b;
};
constexpr SetPoint kSetPoints[] = {
    {50.0, 20.0, 10.0}, {60.0, -15.0, 25.0}, {70.0, 5.0, 40.0},  {40.0, 30.0, -20.0},
    {85.0, -2.0, 5.0},  {35.0, 10.0, -35.0}, {65.0, 40.0, 30.0}, {90.0, 0.0, 2.0},
};

} // namespace

// --- SimRandom ---------------------------------------------------------------------------------

std::uint64_t SimRandom::next() {
    // This is the SplitMix64 generator: the state only moves on by a constant and the output is a
    // scrambled copy of it. The same seed thus repeats the same run, as long as the order and
    // number of draws stay the same.
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result lies
// in [0, 1): 0 can occur, 1 cannot.
double SimRandom::uniform() {
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

// Box-Muller transform for mean 0 and variance 1. The second value the method could yield is
// dropped, so a call always costs two uniform draws and no state is kept between calls.
double SimRandom::normal() {
    const double u1 = 1.0 - uniform(); // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// Both ends are included: range(3, 6) has a span of 4 and yields 3, 4, 5 or 6. An empty or
// reversed range returns lo without drawing. The difference is formed in 64 bits because hi - lo
// can overflow an int.
int SimRandom::range(int lo, int hi) {
    if (hi <= lo) return lo;
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
    return lo + static_cast<int>(next() % span);
}

// --- Faults ------------------------------------------------------------------------------------

bool SensorFaults::any() const {
    // The durations are not tested here, because they only qualify a fault that has its own frame
    // count. A count of 0 is a set value, hence the tests for >= 0.
    return silent || badHeaderCrc || badPayloadCrc || splitWrites || garbageBetweenFrames || delayMs > 0 ||
           disconnectAfterFrames >= 0 || silentAfterFrames >= 0 || restartAfterFrames >= 0 || processFault();
}

// Uses the spelling parseFaultOption reads, so the text after a sensor number and a colon can be
// given as an option again, with numbers rounded to Qt's default six digits. The word "none" is
// for display only; the parser refuses it.
QString SensorFaults::describe() const {
    QStringList items;
    if (silent) items << "silent";
    if (badHeaderCrc) items << "bad-header-crc";
    if (badPayloadCrc) items << "bad-payload-crc";
    if (splitWrites) items << "split";
    if (garbageBetweenFrames) items << "garbage";
    if (delayMs > 0) items << QString("delay=%1").arg(delayMs);
    if (disconnectAfterFrames >= 0) items << QString("disconnect-after=%1").arg(disconnectAfterFrames);
    if (downForSeconds > 0) items << QString("down-for=%1").arg(downForSeconds);
    if (silentAfterFrames >= 0)
        items << QString("silent-after=%1").arg(silentAfterFrames)
              << QString("silent-for=%1").arg(silentForSeconds);
    if (restartAfterFrames >= 0)
        items << QString("restart-after=%1").arg(restartAfterFrames)
              << QString("off-for=%1").arg(offForSeconds);
    if (shiftAfterFrames >= 0)
        items << QString("shift-after=%1").arg(shiftAfterFrames) << QString("shift=%1").arg(shiftSpreads);
    if (driftPerFrame != 0.0) {
        items << QString("drift=%1").arg(driftPerFrame);
        if (driftAfterFrames > 0) items << QString("drift-after=%1").arg(driftAfterFrames);
    }
    return items.isEmpty() ? QString("none") : items.join(',');
}

// Reads one option such as "3:silent-after=40,silent-for=5". The items are applied to a copy of
// what the sensor already has, and the copy is stored only after all checks, so a refused option
// leaves the map unchanged. Several options for one sensor add up, with a later value replacing an
// earlier one. Paired items must be complete after each option, so they belong in the same one.
bool parseFaultOption(const QString& text, std::map<int, SensorFaults>& faults, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QString("bad --fault '%1': %2").arg(text, why);
        return false;
    };
    const qsizetype colon = text.indexOf(':');
    // Catches a missing colon as well as one with no sensor number before it.
    if (colon <= 0) return fail("expected SENSOR:FAULT[,FAULT...], e.g. 3:silent");
    bool ok = false;
    const int sensor = text.left(colon).trimmed().toInt(&ok);
    if (!ok || sensor < 1 || sensor > 999) return fail("the sensor number must be 1 or more");
    const QStringList items = text.mid(colon + 1).split(',');
    SensorFaults f = faults.count(sensor) ? faults[sensor] : SensorFaults{};
    // Empty items are not skipped: "3:" or a trailing comma gives an item without a name, which
    // ends in the unknown-fault message.
    for (const QString& raw : items) {
        const QString item = raw.trimmed().toLower();
        const qsizetype eq = item.indexOf('=');
        const QString name = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        auto seconds = [&](double* out) {
            bool good = false;
            const double v = value.toDouble(&good);
            // Written as a negated range so that NaN, for which every comparison is false, is
            // refused too.
            if (!good || !(v > 0.0 && v <= 86400.0)) return false;
            *out = v;
            return true;
        };
        auto number = [&](int lo, int hi, int* out) {
            bool good = false;
            const int v = value.toInt(&good);
            if (!good || v < lo || v > hi) return false;
            *out = v;
            return true;
        };
        // A plain switch must come without a value: "silent=1" fails the eq test and is reported
        // as unknown.
        if (name == "silent" && eq < 0) {
            f.silent = true;
        } else if (name == "bad-header-crc" && eq < 0) {
            f.badHeaderCrc = true;
        } else if (name == "bad-payload-crc" && eq < 0) {
            f.badPayloadCrc = true;
        } else if (name == "split" && eq < 0) {
            f.splitWrites = true;
        } else if (name == "garbage" && eq < 0) {
            f.garbageBetweenFrames = true;
        } else if (name == "delay") {
            // Zero is accepted here and takes back a delay set by an earlier option for the same
            // sensor.
            if (!number(0, 600000, &f.delayMs)) return fail("delay=MS needs 0..600000 milliseconds");
        } else if (name == "disconnect-after") {
            if (!number(1, 1000000000, &f.disconnectAfterFrames))
                return fail("disconnect-after=N needs a frame count of 1 or more");
        } else if (name == "down-for") {
            if (!seconds(&f.downForSeconds)) return fail("down-for=S needs 0 < S <= 86400 seconds");
        } else if (name == "silent-after") {
            if (!number(1, 1000000000, &f.silentAfterFrames))
                return fail("silent-after=N needs a frame count of 1 or more");
        } else if (name == "silent-for") {
            if (!seconds(&f.silentForSeconds)) return fail("silent-for=S needs 0 < S <= 86400 seconds");
        } else if (name == "restart-after") {
            if (!number(1, 1000000000, &f.restartAfterFrames))
                return fail("restart-after=N needs a frame count of 1 or more");
        } else if (name == "off-for") {
            if (!seconds(&f.offForSeconds)) return fail("off-for=S needs 0 < S <= 86400 seconds");
        } else if (name == "shift-after") {
            if (!number(0, 1000000000, &f.shiftAfterFrames))
                return fail("shift-after=N needs a frame count of 0 or more");
        } else if (name == "shift" || name == "drift") {
            bool good = false;
            const double v = value.toDouble(&good);
            const double most = name == "shift" ? 100.0 : 10.0;
            if (!good || !std::isfinite(v) || v == 0.0 || std::fabs(v) > most)
                return fail(
                    QString("%1 needs a number other than 0, at most %2 either way").arg(name).arg(most));
            (name == "shift" ? f.shiftSpreads : f.driftPerFrame) = v;
        } else if (name == "drift-after") {
            if (!number(0, 1000000000, &f.driftAfterFrames))
                return fail("drift-after=N needs a frame count of 0 or more");
        } else {
            return fail(QString("unknown fault '%1' (known: silent, bad-header-crc, bad-payload-crc, split, "
                                "garbage, delay=MS, disconnect-after=N, down-for=S, silent-after=N, "
                                "silent-for=S, restart-after=N, off-for=S, shift-after=N, shift=K, drift=D, "
                                "drift-after=N)")
                            .arg(item));
        }
    }
    // These checks look at the merged faults, not just at this option's items. A disconnect may
    // stand without down-for, whose default is then handed to the hang-up callback, whereas
    // silences and restarts need their duration.
    if (f.downForSeconds > 0 && f.disconnectAfterFrames < 0)
        return fail("down-for=S needs disconnect-after=N");
    if ((f.silentAfterFrames >= 0) != (f.silentForSeconds > 0))
        return fail("silent-after=N and silent-for=S go together");
    if ((f.restartAfterFrames >= 0) != (f.offForSeconds > 0))
        return fail("restart-after=N and off-for=S go together");
    // The count is compared with >= 0 because shift-after=0 is valid and moves the readings from
    // the first frame on.
    if ((f.shiftAfterFrames >= 0) != (f.shiftSpreads != 0.0))
        return fail("shift-after=N and shift=K go together");
    if (f.driftAfterFrames > 0 && f.driftPerFrame == 0.0) return fail("drift-after=N needs drift=D");
    faults[sensor] = f;
    return true;
}

SensorOptions defaultSensorOptions(int index, std::uint32_t seed, double autosendRateHz, double tolerance) {
    SensorOptions o;
    o.index = index;
    o.seed = seed;
    o.autosendRateHz = autosendRateHz;
    o.tolerance = tolerance;
    // Set points repeat after the table's eight entries, so sensor 9 gets those of sensor 1; an
    // index of 0 or less is treated as 1.
    const SetPoint& sp = kSetPoints[static_cast<std::size_t>(std::max(index - 1, 0)) % std::size(kSetPoints)];
    o.setL = sp.L;
    o.setA = sp.a;
    o.setB = sp.b;
    return o;
}

// --- MeasurementModel --------------------------------------------------------------------------

MeasurementModel::MeasurementModel(const SensorOptions& options)
    : opt_(options), rng_(MixSeed(options.seed, options.index, 1)) {}

// The slow walk of the colour and the noise of each reading, per axis and per unit of tolerance.
constexpr double kWalkKeep = 0.99, kWalkStep = 0.03, kNoise = 0.05;

double ReadingSpread(double tolerance) {
    // The walk's stationary variance is step² / (1 - keep²); the noise adds its own.
    return tolerance * std::sqrt(kWalkStep * kWalkStep / (1.0 - kWalkKeep * kWalkKeep) + kNoise * kNoise);
}

// Makes the next record and advances walk, excursion, temperature and sequence number together.
// Each call uses up a sequence number, even if sendFrame then drops the frame, so a reader sees a
// loss as a jump in the sequence. The order of the random draws is part of the result: moving or
// adding one changes every later reading of a seeded run.
std::array<std::uint8_t, kRecordSize> MeasurementModel::next() {
    const double tol = opt_.tolerance > 0 ? opt_.tolerance : 1.0;
    const SensorFaults& f = opt_.faults;
    ++frames_;
    // Slow drift: a mean-reverting walk whose spread stays near a fifth of the tolerance per axis.
    for (double& d : drift_)
        d = d * kWalkKeep + kWalkStep * tol * rng_.normal();
    // The process faults move a* away from its usual course; they take the place of the excursions.
    double moved = 0.0;
    // frames_ was already raised, so the first record is frame 1 and shift-after=100 shows first
    // in frame 101.
    if (f.shiftAfterFrames >= 0 && frames_ > std::uint64_t(f.shiftAfterFrames))
        moved += f.shiftSpreads * ReadingSpread(tol);
    // The drift grows by one step a frame: drift=0.01 with drift-after=100 adds 0.01 at frame 101
    // and 0.5 at frame 150.
    if (f.driftPerFrame != 0.0 && frames_ > std::uint64_t(f.driftAfterFrames))
        moved += f.driftPerFrame * double(frames_ - std::uint64_t(f.driftAfterFrames));
    // Without a process fault, an excursion starts on average once in 120 of the frames that have
    // none under way. It lasts 3 to 6 frames and keeps one random direction, with a length of 1.6
    // to 3 times the tolerance, enough to carry most of its frames out of tolerance.
    const double chance = f.processFault() ? 0.0 : 1.0 / 120.0;
    if (excursionLeft_ == 0 && rng_.uniform() < chance) {
        excursionLeft_ = rng_.range(3, 6);
        std::array<double, 3> dir{rng_.normal(), rng_.normal(), rng_.normal()};
        // The lower bound prevents a division by zero should all three draws be 0.
        const double len = std::max(std::hypot(dir[0], dir[1], dir[2]), 1e-9);
        const double magnitude = tol * (1.6 + 1.4 * rng_.uniform());
        for (std::size_t k = 0; k < 3; ++k)
            excursion_[k] = dir[k] / len * magnitude;
    }
    std::array<double, 3> offset{};
    if (excursionLeft_ > 0) {
        offset = excursion_;
        --excursionLeft_;
    }
    const double L = std::clamp(opt_.setL + drift_[0] + offset[0] + kNoise * tol * rng_.normal(), 0.0, 100.0);
    const double a = opt_.setA + drift_[1] + offset[1] + moved + kNoise * tol * rng_.normal();
    const double b = opt_.setB + drift_[2] + offset[2] + kNoise * tol * rng_.normal();
    // Plain Euclidean distance in L*a*b*, taken after L was clamped, so the stored difference
    // agrees with the stored colour.
    const double dE = std::sqrt((a - opt_.setA) * (a - opt_.setA) + (b - opt_.setB) * (b - opt_.setB) +
                                (L - opt_.setL) * (L - opt_.setL));
    // A random walk pulled back towards 25 by 0.2 percent of its distance per frame, so it wanders
    // without running away.
    temperature_ += 0.01 * rng_.normal() - 0.002 * (temperature_ - 25.0);
    const auto xyz = LabToXyz(L, a, b);
    ++sequence_;

    std::array<std::uint8_t, kRecordSize> rec{};
    Put32(rec, 0, a);
    Put32(rec, 4, b);
    Put32(rec, 8, L);
    Put32(rec, 12, xyz[0]);
    Put32(rec, 16, xyz[1]);
    Put32(rec, 20, xyz[2]);
    Put32(rec, 24, dE);
    // Scales by 300 and stays within a signed 16-bit field: 100 gives 30000, and anything above
    // about 109.2 is held at 32767.
    auto counts = [](double v) { return static_cast<int>(std::lround(std::clamp(v * 300.0, 0.0, 32767.0))); };
    Put16(rec, 28, counts(xyz[0]));
    Put16(rec, 30, counts(xyz[1]));
    PutSequence(rec, sequence_);
    Put16(rec, 34, counts(xyz[2]));
    // Stored in tenths, so 25.0 is written as 250.
    Put16(rec, 36, static_cast<int>(std::lround(temperature_ * 10.0)));
    Put16(rec, 38, 200);
    Put16(rec, 40, opt_.index);
    Put16(rec, 42, dE > tol ? 1 : 0);
    Put16(rec, 44, 0);
    return rec;
}

// --- SimSensor ---------------------------------------------------------------------------------

SimSensor::SimSensor(const SensorOptions& options, QObject* parent)
    : QObject(parent), opt_(options), model_(options), faultRng_(MixSeed(options.seed, options.index, 2)) {
    // The negated test also replaces NaN. setAutosend divides by this rate, so it has to be
    // positive.
    if (!(opt_.autosendRateHz > 0.0)) opt_.autosendRateHz = 20.0;
    clock_.start();
    pumpTimer_.setSingleShot(true);
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, [this] { pump(); });
    autosendTimer_.setTimerType(Qt::PreciseTimer);
    connect(&autosendTimer_, &QTimer::timeout, this, [this] { autosendTick(); });
    quietTimer_.setSingleShot(true);
    connect(&quietTimer_, &QTimer::timeout, this, [this] { endQuiet(); });
    offTimer_.setSingleShot(true);
    connect(&offTimer_, &QTimer::timeout, this, [this] { powerOn(); });
}

// Ends the conversation from the sensor's side and leaves only offTimer_ running, which calls
// powerOn. While off_ is set, feed takes in nothing and sendFrame sends nothing. The reader must
// order autosend again afterwards, since powerOn does not restore it.
void SimSensor::powerOff() {
    off_ = true;
    ++counts_.restarts;
    // Whatever was under way is lost with the power, late callbacks of it included.
    ++conversation_;
    setAutosend(false);
    queue_.clear();
    queuedBytes_ = 0;
    lastDueMs_ = 0;
    pumpTimer_.stop();
    rx_.clear();
    skipPayload_ = 0;
    offTimer_.start(static_cast<int>(std::lround(opt_.faults.offForSeconds * 1000.0)));
}

void SimSensor::powerOn() {
    // A sensor starts with autosend off and waits for orders.
    off_ = false;
    framesSinceRestart_ = 0;
    rx_.clear();
    skipPayload_ = 0;
}

// The frame count starts anew, so the sensor falls silent again after another silentAfterFrames
// frames.
void SimSensor::endQuiet() {
    quiet_ = false;
    framesSinceQuiet_ = 0;
    // Autosend carries on at its rate from now; the frames of the silence are not caught up.
    if (autosend_) {
        autosendSent_ = 0;
        autosendClock_.start();
    }
}

QString SimSensor::lineText() const {
    return opt_.lineText.isEmpty() ? QString("KALORIX SIM %1 V1.0").arg(opt_.index) : opt_.lineText;
}

// Drops all input and output of the conversation and lifts a hang-up. The states off_ and quiet_
// with their frame counts stay, so a power-off or a silence lasts its full time even if the line
// is reset meanwhile.
void SimSensor::reset() {
    ++conversation_;
    rx_.clear();
    skipPayload_ = 0;
    queue_.clear();
    queuedBytes_ = 0;
    lastDueMs_ = 0;
    pumpTimer_.stop();
    setAutosend(false);
    framesThisConversation_ = 0;
    hungUp_ = false;
}

// Takes bytes in pieces of any size. An incomplete header stays in rx_ for the next call, and
// skipPayload_ remembers how much of a payload is still to come. An order is handled as soon as
// its header checks out, without waiting for the payload, whose content is not used.
void SimSensor::feed(QByteArrayView bytes) {
    // Without power nothing is taken in.
    if (bytes.isEmpty() || off_) return;
    rx_.append(bytes.data(), bytes.size());
    const std::uint64_t conversation = conversation_;
    qsizetype pos = 0;
    for (;;) {
        // Payload bytes are passed over before the search for a sync byte, so a sync value inside
        // a payload is not taken for a header.
        if (skipPayload_ > 0) {
            const qsizetype n = std::min<qsizetype>(skipPayload_, rx_.size() - pos);
            pos += n;
            skipPayload_ -= static_cast<int>(n);
            if (skipPayload_ > 0) break;
        }
        const qsizetype sync = rx_.indexOf(static_cast<char>(com232::kSync), pos);
        if (sync < 0) {
            counts_.bytesSkipped += static_cast<std::uint64_t>(rx_.size() - pos);
            pos = rx_.size();
            break;
        }
        counts_.bytesSkipped += static_cast<std::uint64_t>(sync - pos);
        pos = sync;
        if (rx_.size() - pos < com232::kHeaderSize) break;
        const auto* h = reinterpret_cast<const std::uint8_t*>(rx_.constData() + pos);
        std::uint16_t length = 0;
        std::uint8_t dataCrc = 0;
        if (com232::CheckHeaderBytes(h, &length, &dataCrc) != 1 || length > com232::kMaxPayload) {
            ++pos; // not a header after all: look for the next sync byte
            ++counts_.bytesSkipped;
            continue;
        }
        const std::uint8_t order = h[1];
        const auto argument = static_cast<std::uint16_t>(h[2] | (h[3] << 8));
        pos += com232::kHeaderSize;
        skipPayload_ = length;
        handleOrder(order, argument);
        // Answering can write to the line at once, which may lead to reset or powerOff. Both clear
        // rx_, so pos would no longer fit the buffer.
        if (conversation != conversation_) return; // the line reset us while answering
    }
    rx_.remove(0, pos);
}

void SimSensor::handleOrder(std::uint8_t order, std::uint16_t argument) {
    ++counts_.framesReceived;
    // The order has been counted as received by now, even though a sensor in one of these states
    // does not answer.
    if (opt_.faults.silent || hungUp_ || quiet_ || off_) return;
    switch (order) {
    case com232::ORDER_CHECK_LINE: {
        // Cut to leave room for the terminating zero within the largest payload.
        QByteArray text = lineText().toUtf8().left(com232::kMaxPayload - 1);
        text.append('\0');
        sendFrame(order, argument, reinterpret_cast<const std::uint8_t*>(text.constData()),
                  static_cast<int>(text.size()), false, true);
        break;
    }
    case com232::ORDER_READ_DATA: {
        const auto rec = model_.next();
        sendFrame(order, argument, rec.data(), kRecordSize, true, true);
        break;
    }
    case com232::ORDER_AUTOSEND:
        // Reply first, so that the first autosend frame follows the reply.
        sendFrame(order, argument, nullptr, 0, false, true);
        if (argument == 1) setAutosend(true);
        if (argument == 0) setAutosend(false);
        break;
    default:
        sendFrame(order, argument, nullptr, 0, false, true);
        break;
    }
}

// Builds one frame, spoils it as the faults ask and queues it. The payload may be null when length
// is 0. isReply decides the congestion limit and whether the delay applies; measurement only
// steers the count in frameWritten.
void SimSensor::sendFrame(std::uint8_t order, std::uint16_t argument, const std::uint8_t* payload, int length,
                          bool measurement, bool isReply) {
    if (opt_.faults.silent || hungUp_ || quiet_ || off_) return;
    // Frames the sensor sends by itself give way when the line is congested; a reply to an order
    // always goes out, unless the line has not taken anything for a very long time.
    const qint64 backlog = io_.backlog ? io_.backlog() : 0;
    const bool congested = isReply ? backlog + queuedBytes_ > kMaxReplyBacklog
                                   : backlog > io_.maxBacklog || queuedBytes_ > kMaxQueuedBytes;
    if (congested) {
        ++counts_.framesDropped;
        return;
    }
    length = std::clamp(length, 0, com232::kMaxPayload);
    com232::FrameBuffers fb;
    if (length > 0)
        std::memcpy(fb.txFrame.data() + com232::kHeaderSize, payload, static_cast<std::size_t>(length));
    com232::FillTxBuf(fb, order, argument, static_cast<unsigned int>(length));
    QByteArray frame(reinterpret_cast<const char*>(fb.txBuffer.data()), com232::kHeaderSize + length);
    auto byteAt = [&frame](int i) { return static_cast<std::uint8_t>(frame[i]); };
    // Byte 6 is the payload checksum. After spoiling it, the header checksum in byte 7 is computed
    // again, so the header still passes and only the payload check fails. badHeaderCrc comes
    // afterwards, or this step would overwrite its damage.
    if (opt_.faults.badPayloadCrc && length > 0) {
        frame[6] = static_cast<char>(byteAt(6) ^ 0x5A);
        frame[7] = static_cast<char>(com232::crc8Update(
            reinterpret_cast<const std::uint8_t*>(frame.constData()), 0, 7, com232::crc8Table.data()));
    }
    if (opt_.faults.badHeaderCrc) frame[7] = static_cast<char>(byteAt(7) ^ 0xFF);

    QByteArray out;
    if (opt_.faults.garbageBetweenFrames) {
        // At least one byte of garbage goes before the frame. The whole frame follows it, so the
        // header check below has enough bytes even when it starts at the last garbage byte.
        const int n = faultRng_.range(1, 12);
        QByteArray garbage(n, '\0');
        for (int i = 0; i < n; ++i)
            garbage[i] =
                static_cast<char>(faultRng_.range(0, 3) == 0 ? com232::kSync : faultRng_.range(0, 255));
        out = garbage + frame;
        // A sync byte in the garbage must not start a header that happens to check out, or a reader
        // that resynchronises would take it for a frame. Fix from the back: a change at i only
        // affects windows that start at or before i.
        for (int i = n - 1; i >= 0; --i) {
            if (static_cast<std::uint8_t>(out[i]) != com232::kSync) continue;
            std::uint16_t len = 0;
            std::uint8_t crc = 0;
            if (com232::CheckHeaderBytes(reinterpret_cast<const std::uint8_t*>(out.constData() + i), &len,
                                         &crc) == 1)
                out[i] = 0;
        }
    } else {
        out = frame;
    }

    const qint64 now = clock_.elapsed();
    qint64 due = isReply ? now + opt_.faults.delayMs : now;
    // Due times never decrease, which keeps the queue in order. With delay=500, a reply made at 0
    // ms is due at 500; an autosend frame made at 100 ms then waits until 500 too instead of
    // overtaking it.
    due = std::max(due, lastDueMs_);
    lastDueMs_ = due;
    if (opt_.faults.splitWrites) {
        qsizetype pos = 0;
        while (pos < out.size()) {
            const qsizetype n = std::min<qsizetype>(faultRng_.range(1, 7), out.size() - pos);
            // Only the last piece carries endOfFrame, so a split frame is counted once, when its
            // final byte has been written.
            Piece p{due, out.mid(pos, n), pos + n == out.size(), measurement};
            queuedBytes_ += n;
            queue_.push_back(std::move(p));
            pos += n;
        }
    } else {
        queuedBytes_ += out.size();
        queue_.push_back(Piece{due, std::move(out), true, measurement});
    }
    pump();
}

// Writes whatever is due and sets the timer for the rest. A write can lead back here through feed
// and sendFrame; pumping_ makes that inner call return at once, and its frame waits in the queue
// for the outer call, so frames do not interleave.
void SimSensor::pump() {
    if (pumping_) return;
    pumping_ = true;
    const qint64 now = clock_.elapsed();
    while (!queue_.empty() && queue_.front().dueMs <= now) {
        Piece p = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= p.bytes.size();
        if (io_.write) io_.write(p.bytes);
        if (p.endOfFrame) frameWritten(p.measurement);
        // frameWritten may have emptied the queue through a restart, a silence or a hang-up, so it
        // is checked again before front() is used.
        if (opt_.faults.splitWrites && !queue_.empty()) {
            // One piece per turn of the event loop, sometimes with a short pause.
            Piece& nextPiece = queue_.front();
            nextPiece.dueMs = std::max(nextPiece.dueMs, now + faultRng_.range(0, 2));
            break;
        }
    }
    if (!queue_.empty())
        pumpTimer_.start(static_cast<int>(std::clamp<qint64>(queue_.front().dueMs - now, 0, 600000)));
    pumping_ = false;
}

// Called once per frame written, replies included, and starts the faults that depend on frame
// counts. Restart is tested first, then silence, then disconnect; the first that applies returns,
// so one frame sets off at most one. With disconnect-after=40 the 40th frame still goes out whole
// and what is queued behind it is discarded.
void SimSensor::frameWritten(bool measurement) {
    ++counts_.framesSent;
    if (measurement) ++counts_.measurementFramesSent;
    ++framesThisConversation_;
    ++framesSinceQuiet_;
    ++framesSinceRestart_;
    const int restartAfter = opt_.faults.restartAfterFrames;
    if (restartAfter >= 0 && !off_ && framesSinceRestart_ >= static_cast<std::uint64_t>(restartAfter)) {
        powerOff();
        return;
    }
    const int quietAfter = opt_.faults.silentAfterFrames;
    if (quietAfter >= 0 && !quiet_ && framesSinceQuiet_ >= static_cast<std::uint64_t>(quietAfter)) {
        quiet_ = true;
        ++counts_.silences;
        queue_.clear();
        queuedBytes_ = 0;
        quietTimer_.start(static_cast<int>(std::lround(opt_.faults.silentForSeconds * 1000.0)));
        return;
    }
    const int limit = opt_.faults.disconnectAfterFrames;
    if (limit < 0 || hungUp_ || framesThisConversation_ < static_cast<std::uint64_t>(limit)) return;
    hungUp_ = true;
    ++counts_.hangUps;
    setAutosend(false);
    queue_.clear();
    queuedBytes_ = 0;
    // Hang up from the event loop, not from inside a write of the line.
    const std::uint64_t conversation = conversation_;
    const double down = opt_.faults.downForSeconds;
    QTimer::singleShot(0, this, [this, conversation, down] {
        // If reset or powerOff came in between, the number differs and the new conversation is not
        // cut off.
        if (conversation == conversation_ && io_.hangUp) io_.hangUp(down);
    });
}

void SimSensor::setAutosend(bool on) {
    // A repeated order to switch on changes nothing, so it does not restart the clock or the frame
    // count.
    if (on == autosend_) return;
    autosend_ = on;
    if (!on) {
        autosendTimer_.stop();
        return;
    }
    if (opt_.faults.silent || hungUp_) {
        autosend_ = false;
        return;
    }
    autosendSent_ = 0;
    autosendClock_.start();
    const double intervalMs = 1000.0 / opt_.autosendRateHz;
    // The interval is kept between 1 and 1000 ms. At 5000 frames a second the timer fires each
    // millisecond at best and autosendTick sends about five frames a time; at 0.5 a second it
    // fires every second and about every other tick sends nothing.
    autosendTimer_.start(static_cast<int>(std::clamp(intervalMs, 1.0, 1000.0)));
}

void SimSensor::autosendTick() {
    if (!autosend_) return;
    // Frame k is due k / rate seconds after autosend went on; send all that are due, so the
    // average rate holds even when it is above the timer's resolution.
    const double elapsed = static_cast<double>(autosendClock_.nsecsElapsed()) / 1e9;
    const auto target = static_cast<std::int64_t>(std::floor(elapsed * opt_.autosendRateHz));
    // After a stall with 500 frames due and 100 sent, the count jumps to 436, so 64 frames go out
    // and the other 336 are given up.
    if (target - autosendSent_ > kMaxAutosendBurst) autosendSent_ = target - kMaxAutosendBurst;
    // Frames skipped here are counted without asking the model for them, so they take no sequence
    // numbers.
    if (quiet_) {
        counts_.framesSkippedQuiet +=
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, target - autosendSent_));
        autosendSent_ = target;
        return;
    }
    // autosend_ is tested again for each frame because sendFrame can reach frameWritten, where a
    // restart or hang-up switches autosend off in the middle of a burst.
    while (autosend_ && autosendSent_ < target) {
        ++autosendSent_;
        const auto rec = model_.next();
        sendFrame(com232::ORDER_READ_DATA, 0, rec.data(), kRecordSize, true, false);
    }
}

} // namespace kxsim
