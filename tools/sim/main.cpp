// kx_sim: simulated KALORIX sensors over TCP and pseudo-terminal serial lines, for trying the
// monitoring program without hardware. See tools/sim/README.md.
#include "tools/sim/SimLines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Takes text for either stream; the terminating newline is added here, so callers pass lines
// without one.
void Print(const QString& line, FILE* to = stdout) {
    // The converted bytes live in a temporary that lasts only until this statement ends, so the
    // pointer must not be kept for later use.
    std::fputs(line.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to); // a launcher may be waiting for these lines on a pipe
}

// Returns the exit status instead of exiting, so main can write "return Fail(...)" and its local
// objects are still destroyed on the way out. Errors go to stderr, which keeps stdout for the
// sensor lines and counts.
int Fail(const QString& why) {
    Print("kx_sim: " + why, stderr);
    return 2;
}

// Both bounds are inclusive, and *out is written only on success, so a rejected value leaves the
// caller's default in place. With bounds 0..32, "32" is accepted, while "33", "4x" and an empty
// text all return false.
bool ToInt(const QString& text, int lo, int hi, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Block the stop signals before Qt starts any thread, so that every thread inherits the mask
    // and the signals are only ever taken from the signalfd, inside the event loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // A signalfd delivers only signals that are blocked; with the default action still in force,
    // Ctrl+C would end the process before the frame counts are printed. The call returns an error
    // number directly, hence the comparison with 0.
    if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return Fail("cannot block signals");
    // Writing to a pipe or socket whose reader has gone then fails with an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kx_sim");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated KALORIX colour sensors for trying KALORIX Monitoring without hardware.\n"
        "Sensors 1..N listen on TCP ports of 127.0.0.1; sensors N+1..N+M are serial lines on\n"
        "pseudo-terminals whose device paths are printed (and can be written to SerialPorts.cfg).\n"
        "Each sensor answers the line check (order 7), read data (order 8, a 48-byte measurement\n"
        "record) and autosend on/off (order 30), and sends measurement frames by itself while\n"
        "autosend is on. Runs until Ctrl+C (SIGINT) or SIGTERM, then prints frame counts.\n"
        "\n"
        "Faults (--fault SENSOR:FAULT[,FAULT...], may be repeated):\n"
        "  silent              never answers, never sends\n"
        "  bad-header-crc      every header CRC byte is wrong\n"
        "  bad-payload-crc     frames with a payload announce a wrong payload CRC\n"
        "  split               frames go out in random pieces of 1..7 bytes\n"
        "  garbage             1..12 random bytes before every frame\n"
        "  delay=MS            replies go out MS milliseconds late\n"
        "  disconnect-after=N  after N frames: TCP closes the connection, serial stops answering\n"
        "  down-for=S          with disconnect-after: the line is then gone S seconds (TCP refuses\n"
        "                      connections, the pseudo-terminal disappears) and comes back\n"
        "  silent-after=N,silent-for=S  after N frames nothing is sent or answered for S seconds,\n"
        "                      then the sensor carries on (again after N more frames)\n"
        "  restart-after=N,off-for=S  after N frames the sensor loses power for S seconds (it\n"
        "                      takes in, sends and answers nothing; its line stays), then starts\n"
        "                      afresh with autosend off (again after N more frames)\n"
        "Example: kx_sim --tcp 4 --serial 4 --serial-cfg build/bin --fault 3:silent --fault 2:delay=500");
    parser.addHelpOption();
    // The defaults are given as text because they pass through the same parsing and range checks
    // below as typed values.
    const QCommandLineOption tcpOpt("tcp", "Number of TCP sensors (default 8).", "N", "8");
    const QCommandLineOption portOpt("tcp-base-port",
                                     "Port of the first TCP sensor (default 10001); the others "
                                     "follow on consecutive ports. 0 takes free ports.",
                                     "P", "10001");
    const QCommandLineOption serialOpt("serial", "Number of serial sensors on pseudo-terminals (default 0).",
                                       "M", "0");
    const QCommandLineOption cfgOpt("serial-cfg",
                                    "Write DIR/SerialPorts.cfg so that COM ports name the "
                                    "pseudo-terminals (other entries of the file are kept).",
                                    "DIR");
    const QCommandLineOption firstComOpt("first-com", "COM number of the first serial sensor (default 1).",
                                         "K", "1");
    const QCommandLineOption rateOpt("rate", "Autosend rate in frames per second per sensor (default 20).",
                                     "HZ", "20");
    const QCommandLineOption tolOpt("tolerance", "Delta E the readings normally stay within (default 1.0).",
                                    "DE", "1.0");
    const QCommandLineOption seedOpt("seed", "Seed of the simulated readings and faults (default 1).", "S",
                                     "1");
    const QCommandLineOption faultOpt(
        "fault", "Inject a fault into a sensor, e.g. 3:silent or 5:split,garbage.", "SENSOR:FAULT");
    parser.addOptions({tcpOpt, portOpt, serialOpt, cfgOpt, firstComOpt, rateOpt, tolOpt, seedOpt, faultOpt});
    parser.process(app); // exits on --help and on unknown options

    kxsim::SimulatorOptions opt;
    int port = 0, firstCom = 1;
    if (!ToInt(parser.value(tcpOpt), 0, 1000, &opt.tcpCount)) return Fail("--tcp needs a count of 0..1000");
    if (!ToInt(parser.value(serialOpt), 0, 32, &opt.serialCount))
        return Fail("--serial needs a count of 0..32");
    // Neither count can be negative after the checks above, so the sum is 0 only when both are 0.
    if (opt.tcpCount + opt.serialCount == 0)
        return Fail("no sensors: give --tcp or --serial a count above 0");
    if (!ToInt(parser.value(portOpt), 0, 65535, &port))
        return Fail("--tcp-base-port needs a port of 0..65535");
    // The range check just above makes this narrowing lossless: 65535 is the largest value a
    // quint16 holds.
    opt.tcpBasePort = static_cast<quint16>(port);
    if (!ToInt(parser.value(firstComOpt), 1, 32, &firstCom))
        return Fail("--first-com needs a number of 1..32");
    bool ok = false;
    opt.autosendRateHz = parser.value(rateOpt).toDouble(&ok);
    if (!ok || !(opt.autosendRateHz >= 0.1 && opt.autosendRateHz <= 100000.0))
        return Fail("--rate needs a rate of 0.1..100000 frames per second");
    opt.tolerance = parser.value(tolOpt).toDouble(&ok);
    // The same negated form keeps NaN out here, and the upper bound of 1000 also stops "inf".
    if (!ok || !(opt.tolerance > 0.0 && opt.tolerance <= 1000.0))
        return Fail("--tolerance needs a value above 0");
    opt.seed = parser.value(seedOpt).toUInt(&ok);
    if (!ok) return Fail("--seed needs an unsigned 32-bit number");
    // Each --fault adds to the same map, and the first one that cannot be parsed ends the start
    // with its own reason. This has to be finished before the simulator is built, because it
    // receives its options by value.
    for (const QString& f : parser.values(faultOpt)) {
        QString why;
        if (!kxsim::parseFaultOption(f, opt.faults, &why)) return Fail(why);
    }
    if (!parser.positionalArguments().isEmpty())
        return Fail("unexpected argument " + parser.positionalArguments().first() + " (see --help)");

    // Declared after app, so it is destroyed first, while the application object still exists.
    kxsim::Simulator sim(opt);
    QString why;
    if (!sim.start(&why)) return Fail(why);
    const bool writeCfg = parser.isSet(cfgOpt);
    // This must follow start(): the device paths of the pseudo-terminals are known only once the
    // lines are open. If writing fails, returning destroys the simulator and its lines with it.
    if (writeCfg && !sim.writeSerialPortsCfg(parser.value(cfgOpt), firstCom, &why)) return Fail(why);

    // Uses the same set that was blocked above. A stop signal that arrived during start-up has
    // stayed pending and is read as soon as the event loop runs. SFD_NONBLOCK is what lets the
    // read loop below end.
    const int sfd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sfd < 0) return Fail("cannot create a signalfd");
    QSocketNotifier stopNotifier(sfd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [sfd] {
        signalfd_siginfo info{};
        // Drains every queued record until the read finds nothing, since the notifier would fire
        // again while data remains. With SIGINT and SIGTERM both pending, one activation reads two
        // records and quits once. The contents are not looked at because all three signals mean
        // the same.
        while (::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        QCoreApplication::quit();
    });

    // Passing 0 leaves the COM numbers out of the lines, as they mean something only when
    // SerialPorts.cfg has been written.
    for (const QString& line : sim.describe(writeCfg ? firstCom : 0))
        Print(line);
    if (writeCfg) Print("kx_sim: wrote " + parser.value(cfgOpt) + "/SerialPorts.cfg");
    Print(QString("kx_sim: running, autosend rate %1 Hz; stop with Ctrl+C").arg(opt.autosendRateHz));

    // The lines are served inside this call, which returns once the handler above calls quit().
    const int rc = app.exec();
    // The notifier goes quiet before its descriptor is closed; otherwise it would keep watching a
    // number that is invalid or may be reused.
    stopNotifier.setEnabled(false);
    ::close(sfd);
    Print("kx_sim: stopped");
    // The event loop has ended but the simulator still exists, so these are the final counts.
    for (const QString& line : sim.countsSummary())
        Print(line);
    // quit() makes exec() return 0, so a stop by signal counts as success, unlike the 2 from Fail.
    return rc;
}
