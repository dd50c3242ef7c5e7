// The toolbox's masked password entry and its random generator.
#include "engine/EngineInternal.h"
#include "engine/Toolbox.h"
#include "engine/Widgets.h"

#include <QLineEdit>
#include <QProxyStyle>

#include <chrono>
#include <cmath>
#include <random>

namespace rte {
using namespace detail;

namespace detail {

// Draws the mask character of a password entry. Qt's styles draw a platform dot by default; a
// style sheet would do too but replaces the platform look of the whole entry.
class MaskStyle : public QProxyStyle {
  public:
    explicit MaskStyle(QChar mask) : mask_(mask) {}
    void setMask(QChar mask) { mask_ = mask; }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0; // never show the last typed character
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

  private:
    QChar mask_;
};

void ApplyPasswordMask(QLineEdit* e, bool on, char mask) {
    auto* style = e->findChild<MaskStyle*>(QString(), Qt::FindDirectChildrenOnly);
    if (!on) {
        e->setEchoMode(QLineEdit::Normal);
        return;
    }
    if (!style) {
        style = new MaskStyle(QChar::fromLatin1(mask));
        style->setParent(e); // goes with the entry
        e->setStyle(style);
    } else {
        style->setMask(QChar::fromLatin1(mask));
    }
    // Password mode also tells screen readers that this is a password field and keeps the text
    // out of the clipboard.
    e->setEchoMode(QLineEdit::Password);
    e->setProperty("kx_mask", int(mask));
    e->update();
}

} // namespace detail

namespace {

Ctrl* MaskedEntry(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    return (c && c->kind == KIND_STRING && c->edit && !c->combo && c->password) ? c : nullptr;
}

} // namespace

int PasswordCtrl_ConvertFromString(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || c->kind != KIND_STRING || !c->edit || c->combo) return -1;
    c->password = true;
    ApplyPasswordMask(c->edit, true, '*');
    return control;
}

int PasswordCtrl_SetAttribute(int panel, int control, int attr, int value) {
    Ctrl* c = MaskedEntry(panel, control);
    if (!c) return -1;
    switch (attr) {
    case ATTR_PASSWORD_MAX_LENGTH:
        return SetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, value);
    case ATTR_PASSWORD_MASK_CHARACTER:
        if (value < 33 || value > 126) return -1;
        ApplyPasswordMask(c->edit, true, char(value));
        return 0;
    default:
        return -1;
    }
}

int PasswordCtrl_SetAttribute(int panel, int control, int attr, std::string_view value) {
    Ctrl* c = MaskedEntry(panel, control);
    if (!c || attr != ATTR_PASSWORD_VAL) return -1;
    return SetCtrlVal(panel, control, value);
}

int PasswordCtrl_GetAttribute(int panel, int control, int attr, int* value) {
    Ctrl* c = MaskedEntry(panel, control);
    if (!c) return -1;
    switch (attr) {
    case ATTR_PASSWORD_MAX_LENGTH:
        *value = c->maxLen;
        return 0;
    case ATTR_PASSWORD_MASK_CHARACTER:
        *value = c->edit->property("kx_mask").toInt();
        return 0;
    default:
        return -1;
    }
}

int PasswordCtrl_GetAttribute(int panel, int control, int attr, std::string* value) {
    Ctrl* c = MaskedEntry(panel, control);
    if (!c || attr != ATTR_PASSWORD_VAL) return -1;
    // What stands in the entry now, committed or not: a save button reads it without an Enter.
    *value = c->edit->text().toLatin1().toStdString();
    if (int(value->size()) > c->maxLen) value->resize(size_t(c->maxLen));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The random generator.

namespace {
std::mt19937_64& Generator() {
    static std::mt19937_64 g(1);
    return g;
}
} // namespace

void SetRandomSeed(unsigned int seed) {
    if (seed != 0) {
        Generator().seed(seed);
        return;
    }
    std::random_device device;
    std::seed_seq seq{device(),
                      device(),
                      device(),
                      device(),
                      unsigned(std::chrono::steady_clock::now().time_since_epoch().count()),
                      unsigned(std::chrono::system_clock::now().time_since_epoch().count())};
    Generator().seed(seq);
}

double Random(double low, double high) {
    if (!(high > low)) return low;
    double v = std::uniform_real_distribution<double>(low, high)(Generator());
    // The distribution may round up to its upper bound; it is excluded.
    return v < high ? v : std::nextafter(high, low);
}

} // namespace rte
