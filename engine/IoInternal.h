// Inside the engine: what the serial ports and TCP conversations share with the rest of it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <vector>

namespace rte::detail {

// Closes every serial port and every TCP conversation (the engine is shutting down).
void CloseAllComPorts();
void CloseAllConversations();

// The read notifiers of serial ports and TCP conversations that HoldIncomingData switched off, to
// be switched on again at the release. Qt's socket and serial port objects keep their read notifier
// among their children; switching it off is what they do themselves when their buffer is full, and
// they switch it on again when the program reads.
class HeldReads {
  public:
    // Switches off the read notifiers of `device` (and its children) that are on.
    void hold(QObject* device) {
        for (const QPointer<QSocketNotifier>& n : notifiersOf(device)) {
            if (!n || n->type() != QSocketNotifier::Read || !n->isEnabled()) continue;
            n->setEnabled(false);
            held_.emplace_back(n);
        }
    }
    // Switches on again what hold() switched off (notifiers that went meanwhile are skipped).
    void release() {
        for (const QPointer<QSocketNotifier>& n : held_)
            if (n) n->setEnabled(true);
        held_.clear();
    }

  private:
    // A device's notifiers, looked up among its children once and then now and then again (a
    // reconnected socket makes new ones): the recording loop holds and releases the devices on
    // every pass.
    struct Known {
        QPointer<QObject> device;
        std::vector<QPointer<QSocketNotifier>> notifiers;
        int uses = 0;
    };
    static constexpr int kLookAgainAfter = 100;

    const std::vector<QPointer<QSocketNotifier>>& notifiersOf(QObject* device) {
        Known* known = nullptr;
        for (Known& k : known_)
            if (k.device == device) known = &k;
        if (!known) {
            // Devices that went leave their entries to the next one.
            for (Known& k : known_)
                if (!k.device) known = &k;
            if (!known) known = &known_.emplace_back();
            known->device = device;
            known->uses = kLookAgainAfter;
        }
        bool gone = false;
        for (const QPointer<QSocketNotifier>& n : known->notifiers)
            gone = gone || !n;
        if (gone || ++known->uses >= kLookAgainAfter) {
            known->uses = 0;
            known->notifiers.clear();
            for (QSocketNotifier* n : device->findChildren<QSocketNotifier*>())
                known->notifiers.emplace_back(n);
        }
        return known->notifiers;
    }

    std::vector<QPointer<QSocketNotifier>> held_;
    std::vector<Known> known_;
};

// Holds or releases the data arriving on every serial port, every TCP conversation.
void HoldComPorts(bool hold);
void HoldConversations(bool hold);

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
