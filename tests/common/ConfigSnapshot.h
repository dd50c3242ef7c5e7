// Every value of the four configuration records as the configuration panels hold them, for
// comparing a whole configuration in one assertion (a readable text diff on failure).
#pragma once

#include "app/AppState.h"
#include "engine/Engine.h"
#include "base/PanelIds.h"

#include <array>
#include <cstdio>
#include <string>

namespace kxtest {

// Plain values with no link to the panels: TakeConfig fills one from the controls, PutConfig
// writes one back, and Describe turns it into text for comparison. A new field must be added to
// all three, or a difference in it goes unnoticed.
struct ConfigSnapshot {
    // The initial values are the expected defaults, except the name, which depends on the sensor's
    // number and is set by DefaultConfig. The port is a string because its control is read as
    // text.
    struct Sensor {
        std::string name;
        int enabled = 0;
        unsigned short protocol = 0, comPort = 1, baud = 1;
        std::string ip, port = "10001";
        int colourSpace = 1, fixed = 0;
        double x = 0, y = 0, i = 0, tolerance = 1;
    };
    // Entry 0 is sensor 1; the parameter and DATA arrays below are shifted by one in the same way.
    std::array<Sensor, 8> sensors;
    std::array<int, 10> paraEnabled{};
    std::array<std::string, 10> paraText;
    int saveData = 0;
    std::string outDir = "D:", ext = "dat";
    int manual = 0, automatic = 0;
    std::array<int, 10> paraInName{};
    std::array<int, 16> saveDataJ{};
    unsigned short mode = 0, interval = 1, count = 1000;
};

// The values a file without any of them gives, written out here rather than taken from the code.
inline ConfigSnapshot DefaultConfig() {
    // All defaults but the names come from the member initialisers, so changing an initialiser
    // also changes what the tests expect.
    ConfigSnapshot c;
    for (int n = 1; n <= 8; ++n)
        c.sensors[n - 1].name = "Sensor " + std::to_string(n);
    return c;
}

// A configuration where (almost) every value differs from its default and from its neighbours;
// odd sensors are disabled, so their values must survive as well.
inline ConfigSnapshot DistinctiveConfig() {
    ConfigSnapshot c;
    for (int i = 0; i < 8; ++i) {
        auto& s = c.sensors[i];
        s.name = "Name " + std::to_string(i + 1) + " \"q\" \\ end";
        // "Odd" means the index i, not the sensor number: i = 0 gives 1, so sensor 1 is enabled
        // and sensor 2 is disabled.
        s.enabled = (i + 1) % 2;
        // Runs 0, 0, 1, 1 and repeats, so together with the alternating enabled flag all four
        // combinations occur.
        s.protocol = static_cast<unsigned short>((i / 2) % 2);
        s.comPort = static_cast<unsigned short>(2 + i);
        // Gives 3, 4, 5, 6, 7, 0, 1, 2, so each index from 0 to 7 is used once. Sensor 7 thereby
        // gets 1, which is also the default.
        s.baud = static_cast<unsigned short>((i + 3) % 8);
        s.ip = "192.168.0." + std::to_string(10 + i);
        s.port = std::to_string(20000 + i);
        s.colourSpace = (i + 2) % 4;
        s.fixed = i % 2;
        // The fractions here and below are sums of powers of two, which a double holds exactly, so
        // a difference after a round trip is not caused by the decimal literals. The y values are
        // all negative, from -0.5 to -11.
        s.x = i + 0.125;
        s.y = -1.5 * i - 0.5;
        s.i = 12.5 * i + 0.0625;
        s.tolerance = 0.25 + i;
    }
    for (int k = 0; k < 10; ++k) {
        c.paraEnabled[k] = k % 2;
        c.paraText[k] = "Param " + std::to_string(k + 1);
        // The opposite of paraEnabled for the same k, so mixing up the two arrays would show.
        c.paraInName[k] = (k + 1) % 2;
    }
    c.saveData = 1;
    // The blank in the path checks that the directory is not cut at the first space.
    c.outDir = "/tmp/out dir";
    c.ext = "csv";
    c.manual = 1;
    c.automatic = 0;
    // Switches on j = 0, 3, 6, 9, 12 and 15, which are DATA1, 4, 7, 10, 13 and 16. The uneven
    // pattern reveals an entry shifted by one.
    for (int j = 0; j < 16; ++j)
        c.saveDataJ[j] = j % 3 == 0;
    c.mode = 1;
    c.interval = 7;
    c.count = 4321;
    return c;
}

inline std::string CtrlText(int panel, int id) {
    std::string v;
    rte::GetCtrlVal(panel, id, &v);
    return v;
}
inline int CtrlInt(int panel, int id) {
    // An unlikely start value: if the read leaves v untouched, the comparison shows -12345 rather
    // than a believable 0. The other numeric readers do the same.
    int v = -12345;
    rte::GetCtrlVal(panel, id, &v);
    return v;
}
inline unsigned short CtrlUShort(int panel, int id) {
    // Positive here because the type is unsigned and could not hold -12345.
    unsigned short v = 12345;
    rte::GetCtrlVal(panel, id, &v);
    return v;
}
inline double CtrlDouble(int panel, int id) {
    double v = -12345.0;
    rte::GetCtrlVal(panel, id, &v);
    return v;
}

// The helpers below reach a control by adding an index to the first id. If the panel ids are
// renumbered so that first and last are no longer 9 or 15 apart, compilation stops here instead of
// the tests reading other controls.
static_assert(ui::PRODPARAP_ENABLE10 - ui::PRODPARAP_ENABLE1 == 9 &&
              ui::PRODPARAP_TEXT10 - ui::PRODPARAP_TEXT1 == 9 &&
              ui::OUTPUTP_PARAINNAME10 - ui::OUTPUTP_PARAINNAME1 == 9 &&
              ui::OUTPUTP_SAVEDATA16 - ui::OUTPUTP_SAVEDATA1 == 15);
inline int ParaEnableId(int k) {
    return ui::PRODPARAP_ENABLE1 + k;
} // k = 0..9, ids are consecutive
inline int ParaTextId(int k) {
    return ui::PRODPARAP_TEXT1 + k;
}
inline int ParaInNameId(int k) {
    return ui::OUTPUTP_PARAINNAME1 + k;
}
inline int SaveDataId(int j) {
    return ui::OUTPUTP_SAVEDATA1 + j;
} // j = 0..15

// Reads the controls as they stand, so the panels must be loaded. Each value is read with the
// helper for its field's type.
inline ConfigSnapshot TakeConfig() {
    using namespace ui;
    const ui::PanelHandles& s = ui::Panels();
    ConfigSnapshot c;
    for (int i = 0; i < 8; ++i) {
        // The eight sensors have a panel each with the same control ids, so only the panel handle
        // changes from one to the next.
        const int p = s.SENSGROUPP[i];
        auto& x = c.sensors[i];
        x.name = CtrlText(p, SENSGROUPP_NAME);
        x.enabled = CtrlInt(p, SENSGROUPP_ENABLE);
        x.protocol = CtrlUShort(p, SENSGROUPP_PROTOCOL);
        x.comPort = CtrlUShort(p, SENSGROUPP_COMPORT);
        x.baud = CtrlUShort(p, SENSGROUPP_BAUDRATE);
        x.ip = CtrlText(p, SENSGROUPP_IPADDRESS);
        x.port = CtrlText(p, SENSGROUPP_PORTNUMBER);
        x.colourSpace = CtrlInt(p, SENSGROUPP_COLORSPACE);
        x.fixed = CtrlInt(p, SENSGROUPP_FIXEDSETVAL);
        x.x = CtrlDouble(p, SENSGROUPP_CSX);
        x.y = CtrlDouble(p, SENSGROUPP_CSY);
        x.i = CtrlDouble(p, SENSGROUPP_CSI);
        x.tolerance = CtrlDouble(p, SENSGROUPP_TOLERANCE);
    }
    for (int k = 0; k < 10; ++k) {
        c.paraEnabled[k] = CtrlInt(s.PRODPARAP, ParaEnableId(k));
        c.paraText[k] = CtrlText(s.PRODPARAP, ParaTextId(k));
        // This flag sits on the output panel, unlike the two before it, which belong to the
        // parameter panel.
        c.paraInName[k] = CtrlInt(s.OUTPUTP, ParaInNameId(k));
    }
    c.saveData = CtrlInt(s.OUTPUTP, OUTPUTP_SAVEDATA);
    c.outDir = CtrlText(s.OUTPUTP, OUTPUTP_OUTDIR);
    c.ext = CtrlText(s.OUTPUTP, OUTPUTP_FILEEXT);
    c.manual = CtrlInt(s.OUTPUTP, OUTPUTP_FILEMANUAL);
    c.automatic = CtrlInt(s.OUTPUTP, OUTPUTP_FILEAUTO);
    for (int j = 0; j < 16; ++j)
        c.saveDataJ[j] = CtrlInt(s.OUTPUTP, SaveDataId(j));
    c.mode = CtrlUShort(s.RECCONFP, RECCONFP_MODE);
    c.interval = CtrlUShort(s.RECCONFP, RECCONFP_INTERVAL);
    c.count = CtrlUShort(s.RECCONFP, RECCONFP_COUNT);
    return c;
}

// The counterpart of TakeConfig, with the same controls in the same order. The value's type goes
// to SetCtrlVal with it, so the unsigned short fields must keep that type.
inline void PutConfig(const ConfigSnapshot& c) {
    using namespace ui;
    const ui::PanelHandles& s = ui::Panels();
    for (int i = 0; i < 8; ++i) {
        const int p = s.SENSGROUPP[i];
        const auto& x = c.sensors[i];
        rte::SetCtrlVal(p, SENSGROUPP_NAME, x.name);
        rte::SetCtrlVal(p, SENSGROUPP_ENABLE, x.enabled);
        rte::SetCtrlVal(p, SENSGROUPP_PROTOCOL, x.protocol);
        rte::SetCtrlVal(p, SENSGROUPP_COMPORT, x.comPort);
        rte::SetCtrlVal(p, SENSGROUPP_BAUDRATE, x.baud);
        rte::SetCtrlVal(p, SENSGROUPP_IPADDRESS, x.ip);
        rte::SetCtrlVal(p, SENSGROUPP_PORTNUMBER, x.port);
        rte::SetCtrlVal(p, SENSGROUPP_COLORSPACE, x.colourSpace);
        rte::SetCtrlVal(p, SENSGROUPP_FIXEDSETVAL, x.fixed);
        rte::SetCtrlVal(p, SENSGROUPP_CSX, x.x);
        rte::SetCtrlVal(p, SENSGROUPP_CSY, x.y);
        rte::SetCtrlVal(p, SENSGROUPP_CSI, x.i);
        rte::SetCtrlVal(p, SENSGROUPP_TOLERANCE, x.tolerance);
    }
    for (int k = 0; k < 10; ++k) {
        rte::SetCtrlVal(s.PRODPARAP, ParaEnableId(k), c.paraEnabled[k]);
        rte::SetCtrlVal(s.PRODPARAP, ParaTextId(k), c.paraText[k]);
        rte::SetCtrlVal(s.OUTPUTP, ParaInNameId(k), c.paraInName[k]);
    }
    rte::SetCtrlVal(s.OUTPUTP, OUTPUTP_SAVEDATA, c.saveData);
    rte::SetCtrlVal(s.OUTPUTP, OUTPUTP_OUTDIR, c.outDir);
    rte::SetCtrlVal(s.OUTPUTP, OUTPUTP_FILEEXT, c.ext);
    rte::SetCtrlVal(s.OUTPUTP, OUTPUTP_FILEMANUAL, c.manual);
    rte::SetCtrlVal(s.OUTPUTP, OUTPUTP_FILEAUTO, c.automatic);
    for (int j = 0; j < 16; ++j)
        rte::SetCtrlVal(s.OUTPUTP, SaveDataId(j), c.saveDataJ[j]);
    rte::SetCtrlVal(s.RECCONFP, RECCONFP_MODE, c.mode);
    rte::SetCtrlVal(s.RECCONFP, RECCONFP_INTERVAL, c.interval);
    rte::SetCtrlVal(s.RECCONFP, RECCONFP_COUNT, c.count);
}

// One line per value, so that a failed comparison shows which values differ.
inline std::string Describe(const ConfigSnapshot& c) {
    std::string out;
    auto num = [](double v) {
        char b[40];
        // 17 significant digits tell any two different doubles apart, so equal text means equal
        // values. The longest such number has 24 characters and fits the buffer.
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    for (int i = 0; i < 8; ++i) {
        const auto& x = c.sensors[i];
        std::string p = "sensor " + std::to_string(i + 1) + " ";
        // Texts stand in brackets so that empty strings and blanks at either end can be seen. Each
        // line repeats the sensor number, so a line in a diff makes sense by itself.
        out += p + "name=[" + x.name + "]\n" + p + "enabled=" + std::to_string(x.enabled) + "\n" + p +
               "protocol=" + std::to_string(x.protocol) + "\n" + p + "comPort=" + std::to_string(x.comPort) +
               "\n" + p + "baud=" + std::to_string(x.baud) + "\n" + p + "ip=[" + x.ip + "]\n" + p + "port=[" +
               x.port + "]\n" + p + "colourSpace=" + std::to_string(x.colourSpace) + "\n" + p +
               "fixed=" + std::to_string(x.fixed) + "\n" + p + "x=" + num(x.x) + "\n" + p + "y=" + num(x.y) +
               "\n" + p + "i=" + num(x.i) + "\n" + p + "tolerance=" + num(x.tolerance) + "\n";
    }
    for (int k = 0; k < 10; ++k) {
        std::string p = "parameter " + std::to_string(k + 1) + " ";
        out += p + "enabled=" + std::to_string(c.paraEnabled[k]) + "\n" + p + "text=[" + c.paraText[k] +
               "]\n" + p + "inName=" + std::to_string(c.paraInName[k]) + "\n";
    }
    out += "saveData=" + std::to_string(c.saveData) + "\noutDir=[" + c.outDir + "]\next=[" + c.ext +
           "]\nmanual=" + std::to_string(c.manual) + "\nautomatic=" + std::to_string(c.automatic) + "\n";
    // Numbered from 1 like the controls: saveDataJ[0] appears as DATA1.
    for (int j = 0; j < 16; ++j)
        out += "DATA" + std::to_string(j + 1) + "=" + std::to_string(c.saveDataJ[j]) + "\n";
    out += "mode=" + std::to_string(c.mode) + "\ninterval=" + std::to_string(c.interval) +
           "\ncount=" + std::to_string(c.count) + "\n";
    return out;
}

} // namespace kxtest
