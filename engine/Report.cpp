// Reports on Qt Print Support: laid out with ReportLayout, painted with QPainter into a PDF, which
// is either the output itself or the job handed to CUPS.
#include "engine/Report.h"

#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/ChartScale.h"
#include "engine/ReportLayout.h"
#include "engine/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTextLayout>
#include <QTimer>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

namespace rte {
namespace {

// Pictures are laid out first at this many (screen) pixels per inch, where a display panel takes a
// bit under half the width of the page and three sensor blocks fit on one page, and then enlarged
// together as far as that layout's pages allow (report::LargestPictureScale).
constexpr double kImagePixelsPerInch = 120.0;
// Panel pictures are taken at this many image pixels per screen pixel, so that their figures stay
// sharp at the size they are printed.
constexpr int kPanelPictureScale = 3;
// The dots per metre of a picture of screen pixels (96 per inch).
constexpr int kScreenDotsPerMetre = 3780;
constexpr double kMarginMm = 15.0;
// The print engine property under which Qt's print dialog leaves the options for CUPS (pairs of
// name and value); Qt's own CUPS support uses this key.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
constexpr double kPageTextPoints = 8.0;

QString Latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
std::string ToLatin1(const QString& s) {
    return s.toLatin1().toStdString();
}

struct Style {
    QString typeface = QStringLiteral("Arial");
    double size = 10.0;
    bool bold = false;
    bool italic = false;
};

struct Item {
    enum Kind { Line, PageBreak, Picture, Chart } kind = Line;
    QString text; // a line, or a picture's caption, or a chart's label under it
    Style style;
    QImage image;
    QSizeF screenPixels{};                    // a picture's size on screen
    std::vector<ReportChartColumn> columns{}; // a chart's
    std::vector<ReportChartMark> marks{};     // a chart's
    QString yLabel{};
    double heightMm = 0;
    bool fromZero = true; // a chart's value axis starts at 0 (or below)
};

struct Report {
    QString pageText[3];
    Style style;
    std::vector<Item> items;
    std::vector<QString> tempFiles;
};

struct Registry {
    std::map<int, std::unique_ptr<Report>> reports;
    int next = 1;
    std::string lastPrintError;
};

Registry& Reg() {
    static Registry r;
    return r;
}

Report* Find(int handle) {
    auto it = Reg().reports.find(handle);
    return it == Reg().reports.end() ? nullptr : it->second.get();
}

// The settings of the last print dialog, used again when printing on the printer chosen there.
struct ChosenPrinter {
    std::string name;
    QPageLayout layout;
    // Pages, their order and copies: applied here for a PDF file; a printer makes the copies
    // itself (sheets of a two-sided copy stay its own).
    report::PageChoice pages;
    bool greyscale = false;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    // The dialog's other print system options (banner pages, pages per sheet, a printer's own
    // settings), handed on to it.
    std::vector<std::pair<std::string, std::string>> cupsOptions;
};

ChosenPrinter& Chosen() {
    static ChosenPrinter c;
    return c;
}

int Fail(std::string why) {
    Reg().lastPrintError = std::move(why);
    return -1;
}

QFont MakeFont(const Style& s, QPaintDevice* device) {
    QFont f(s.typeface);
    f.setPointSizeF(s.size);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    return QFont(f, device);
}

// The report broken into pieces that pages can hold: wrapped text lines, blank lines, pictures.
struct Laid {
    struct Piece {
        const QTextLayout* layout = nullptr; // text line `line` of this layout; null: blank or picture
        int line = 0;
        const QImage* image = nullptr;
        QSizeF size;
        const Item* chart = nullptr;
    };
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<Piece> pieces;
    std::vector<report::FlowBox> boxes;
};

void LayOutText(Laid& out, const QString& text, const Style& style, QPaintDevice* device, double width,
                bool& pageBreak) {
    const QFont font = MakeFont(style, device);
    const QFontMetricsF fm(font, device);
    if (text.isEmpty()) {
        out.pieces.push_back({});
        out.boxes.push_back({fm.lineSpacing(), pageBreak});
        pageBreak = false;
        return;
    }
    auto layout = std::make_unique<QTextLayout>(text, font, device);
    QTextOption opt;
    // Long lines (a configuration line can hold 1024 characters) wrap, at a space where there is
    // one, anywhere else; nothing is cut.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops are given at 96 dpi and scaled to the device by the layout.
    opt.setTabStopDistance(fm.horizontalAdvance(QLatin1Char('x')) * 10 * 96.0 / device->logicalDpiX());
    layout->setTextOption(opt);
    layout->beginLayout();
    int n = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, 0));
        out.pieces.push_back({layout.get(), n++, nullptr, {}});
        out.boxes.push_back({std::max(line.height(), fm.lineSpacing()), pageBreak});
        pageBreak = false;
    }
    layout->endLayout();
    out.layouts.push_back(std::move(layout));
}

Laid LayOut(const Report& r, QPaintDevice* device, double width, double bodyHeight) {
    Laid out;
    bool pageBreak = false;
    const double devicePerImagePixel = device->logicalDpiX() / kImagePixelsPerInch;
    std::vector<report::PictureBox> pictures;
    for (const Item& item : r.items) {
        switch (item.kind) {
        case Item::PageBreak:
            pageBreak = true;
            break;
        case Item::Line:
            LayOutText(out, item.text, item.style, device, width, pageBreak);
            break;
        case Item::Picture: {
            const report::SizeF natural{item.screenPixels.width() * devicePerImagePixel,
                                        item.screenPixels.height() * devicePerImagePixel};
            pictures.push_back({out.boxes.size(), natural});
            const report::SizeF s = report::FitImage(natural, width, bodyHeight);
            out.pieces.push_back({nullptr, 0, &item.image, QSizeF(s.width, s.height)});
            out.boxes.push_back({s.height, pageBreak});
            pageBreak = false;
            if (!item.text.isEmpty()) LayOutText(out, item.text, item.style, device, width, pageBreak);
            break;
        }
        case Item::Chart: {
            const double height = std::min(bodyHeight, item.heightMm * device->logicalDpiY() / 25.4);
            out.pieces.push_back({nullptr, 0, nullptr, QSizeF(width, height), &item});
            out.boxes.push_back({height, pageBreak});
            pageBreak = false;
            break;
        }
        }
    }
    // As large as the pages laid out so allow.
    const double scale = report::LargestPictureScale(out.boxes, pictures, width, bodyHeight);
    for (const report::PictureBox& pic : pictures) {
        const report::SizeF s =
            report::FitImage({pic.natural.width * scale, pic.natural.height * scale}, width, bodyHeight);
        out.pieces[pic.box].size = QSizeF(s.width, s.height);
        out.boxes[pic.box].height = s.height;
    }
    return out;
}

// The marks of a range chart: shaded bands behind its columns, their labels above `plot`.
void DrawMarks(QPainter& p, const std::vector<ReportChartMark>& marks, const QRectF& plot, double step,
               double line, QPaintDevice* device) {
    if (marks.empty()) return;
    const double width = std::max(step, device->logicalDpiX() / 25.4);
    const QFontMetricsF fm(p.font(), device);
    p.save();
    p.setClipRect(plot);
    p.setPen(Qt::NoPen);
    const QColor orange(0xF5, 0xA6, 0x23, 0x70);
    for (const ReportChartMark& m : marks) {
        QColor fill = orange;
        if (m.color >= 0) {
            fill = QColor::fromRgb(QRgb(m.color & 0xFFFFFF));
            fill.setAlpha(0x50);
        }
        const double x = plot.left() + std::clamp(m.at, 0.0, 1.0) * plot.width();
        if (m.to > m.at) {
            const double x1 = plot.left() + std::clamp(m.to, 0.0, 1.0) * plot.width();
            p.fillRect(QRectF(x, plot.top(), std::max(x1 - x, width), plot.height()), fill);
        } else {
            p.fillRect(QRectF(x - width / 2, plot.top(), width, plot.height()), fill);
        }
    }
    p.restore();
    p.save();
    p.setPen(QColor(0xA0, 0x5A, 0x00));
    double freeFrom = plot.left() - line; // labels left of this would overlap the one before
    for (const ReportChartMark& m : marks) {
        if (m.label.empty()) continue;
        const QString text = Latin1(m.label);
        const double at = m.to > m.at ? (m.at + std::min(m.to, 1.0)) / 2 : m.at;
        const double x = plot.left() + std::clamp(at, 0.0, 1.0) * plot.width();
        const double w = fm.horizontalAdvance(text);
        // Kept over the plot, so a label at either edge stays beside the frame's corner.
        const double left = std::clamp(x - w / 2, plot.left() - w / 2, plot.right() - w / 2);
        if (left < freeFrom) continue;
        p.drawText(QRectF(left, plot.top() - line * 1.05, w, line), Qt::AlignCenter, text);
        freeFrom = left + w + fm.horizontalAdvance(QLatin1Char(' '));
    }
    p.restore();
}

// A range chart into `area`: value axis with its ticks at the left, the label line at the bottom.
void DrawChart(QPainter& p, const Item& chart, const QRectF& area, QPaintDevice* device) {
    const QFont font = MakeFont({chart.style.typeface, 8.0, false, false}, device);
    const QFontMetricsF fm(font, device);
    const double line = fm.lineSpacing();
    const double pen = device->logicalDpiX() / 144.0; // half a point
    double lo = 0, hi = 0;
    if (!chart.fromZero) {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
    }
    for (const ReportChartColumn& c : chart.columns) {
        if (std::isfinite(c.min)) lo = std::min(lo, c.min);
        for (double v : {c.max, c.limit})
            if (std::isfinite(v)) hi = std::max(hi, v);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = 0;
    if (!(hi > lo)) {
        lo -= chart.fromZero ? 0.0 : 0.5;
        hi = lo + 1.0;
    }
    const double room = chart.fromZero ? 0.0 : 0.05 * (hi - lo);
    const chart::AxisTicks axis = chart::niceTicks(lo - room, hi + 0.05 * (hi - lo), 6);
    double tickWidth = 0;
    for (int i = 0; i < axis.count; ++i)
        tickWidth =
            std::max(tickWidth, fm.horizontalAdvance(QString::number(axis.at(i), 'f', axis.decimals)));
    // The label stands turned at the very left: a line's height of its own beside the tick numbers,
    // however short the label is.
    const double axisWidth =
        std::max(fm.horizontalAdvance(chart.yLabel) + line, line * 1.2 + tickWidth + line * 0.6);
    // With marks, a line above the plot holds their labels.
    const double above = chart.marks.empty() ? line * 0.5 : line * 1.2;
    const QRectF plot(area.left() + axisWidth, area.top() + above, area.width() - axisWidth,
                      area.height() - above - line * 1.7);
    auto yOf = [&](double v) {
        return plot.bottom() - (v - axis.min) / (axis.max - axis.min) * plot.height();
    };
    p.setFont(font);
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), pen * 0.6));
    for (int i = 0; i < axis.count; ++i) {
        const double y = yOf(axis.at(i));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    // Behind the frame and the columns.
    if (!chart.columns.empty())
        DrawMarks(p, chart.marks, plot, plot.width() / double(chart.columns.size()), line, device);
    p.setPen(QPen(Qt::black, pen));
    p.drawRect(plot);
    for (int i = 0; i < axis.count; ++i) {
        const double y = yOf(axis.at(i));
        p.drawText(QRectF(area.left(), y - line / 2, axisWidth - line * 0.3, line),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(axis.at(i), 'f', axis.decimals));
    }
    p.save();
    p.translate(area.left() + line * 0.1, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line), Qt::AlignCenter, chart.yLabel);
    p.restore();
    p.drawText(QRectF(plot.left(), plot.bottom() + line * 0.2, plot.width(), line),
               Qt::AlignLeft | Qt::AlignTop, chart.text);

    const int n = int(chart.columns.size());
    if (n == 0) return;
    const double step = plot.width() / n;
    p.save();
    p.setClipRect(plot);
    // Each column a bar from its minimum to its maximum, at least one pen wide.
    p.setPen(
        QPen(QColor(0x1F, 0x4E, 0x9C), std::max(pen, std::min(step, pen * 4)), Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < n; ++i) {
        const ReportChartColumn& c = chart.columns[std::size_t(i)];
        if (!std::isfinite(c.min) || !std::isfinite(c.max)) continue;
        const double x = plot.left() + (i + 0.5) * step;
        double top = yOf(c.max), bottom = yOf(c.min);
        if (bottom - top < pen) {
            top -= pen / 2;
            bottom += pen / 2;
        }
        p.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    // The limit as a step line across the columns; a column without one (not a number) breaks it.
    QPolygonF limit;
    limit.reserve(2 * n);
    p.setPen(QPen(QColor(0xE0, 0x20, 0x20), pen * 1.5, Qt::DashLine));
    for (int i = 0; i <= n; ++i) {
        const double l = i < n ? chart.columns[std::size_t(i)].limit : std::nan("");
        if (!std::isfinite(l)) {
            if (limit.size() > 1) p.drawPolyline(limit);
            limit.clear();
            continue;
        }
        const double y = yOf(l);
        limit << QPointF(plot.left() + i * step, y) << QPointF(plot.left() + (i + 1) * step, y);
    }
    p.restore();
}

void DrawPageTexts(QPainter& p, const Report& r, const QFont& font, double width, double height, int page,
                   int pageCount, const std::string& date, const std::string& time) {
    p.setFont(font);
    const QRectF band(0, 0, width, height);
    const int align[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
        if (r.pageText[i].isEmpty()) continue;
        std::string t = report::ExpandPageText(ToLatin1(r.pageText[i]), date, time, page + 1, pageCount);
        p.drawText(band, align[i] | Qt::AlignTop, Latin1(t));
    }
}

// Paints the chosen pages in the chosen order; 0 on success.
int Render(const Report& r, QPrinter& printer, const report::PageChoice& choice) {
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double width = paint.width();
    const QFont pageFont = MakeFont({QStringLiteral("Arial"), kPageTextPoints, false, false}, &printer);
    const QFontMetricsF pfm(pageFont, &printer);
    const double bandHeight = pfm.lineSpacing();
    const double bodyTop = bandHeight * 2;
    const double bodyHeight = paint.height() - bodyTop;

    const Laid laid = LayOut(r, &printer, width, bodyHeight);
    // The page count must be known before the first page text is drawn.
    const report::Pagination pages = report::Paginate(laid.boxes, bodyHeight);
    const std::vector<int> order = report::PrintOrder(pages.pageCount, choice);
    if (order.empty())
        return Fail("none of the chosen pages is in the report, which has " +
                    std::to_string(pages.pageCount) + (pages.pageCount == 1 ? " page" : " pages"));
    // The pieces of each page, [first, end): pieces come in page order. A page without any
    // keeps an empty span.
    std::vector<std::pair<std::size_t, std::size_t>> onPage(std::size_t(pages.pageCount), {0, 0});
    for (std::size_t i = 0; i < laid.pieces.size(); ++i) {
        auto& span = onPage[std::size_t(pages.boxes[i].page)];
        if (span.first == span.second) span.first = i;
        span.second = i + 1;
    }
    const std::string date = DateStr(), time = TimeStr();

    QPainter p;
    if (!p.begin(&printer)) return Fail("the output could not be opened");
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pictures of panels hold figures: stored without loss (Flate, not JPEG), which would blur them.
    p.setRenderHint(QPainter::LosslessImageRendering);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && !printer.newPage()) return Fail("the output could not take another page");
        const int page = order[k];
        DrawPageTexts(p, r, pageFont, width, bandHeight, page, pages.pageCount, date, time);
        p.setPen(QPen(Qt::black, printer.resolution() / 144.0));
        p.drawLine(QPointF(0, bandHeight * 1.4), QPointF(width, bandHeight * 1.4));
        const auto [first, end] = onPage[std::size_t(page)];
        for (std::size_t i = first; i < end; ++i) {
            const Laid::Piece& piece = laid.pieces[i];
            const double top = bodyTop + pages.boxes[i].top;
            if (piece.layout) {
                p.setPen(Qt::black);
                piece.layout->lineAt(piece.line).draw(&p, QPointF(0, top));
            } else if (piece.image) {
                p.drawImage(QRectF(QPointF(0, top), piece.size), *piece.image);
            } else if (piece.chart) {
                DrawChart(p, *piece.chart, QRectF(QPointF(0, top), piece.size), &printer);
            }
        }
    }
    if (!p.end()) return Fail("the output could not be finished");
    if (printer.printerState() == QPrinter::Error) return Fail("the output failed");
    return 0;
}

// A PDF written to the end: it begins with the PDF signature and its last bytes hold the
// end-of-file mark, which a full disk or a failed write leaves out.
bool PdfComplete(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16) return false;
    if (f.read(5) != "%PDF-") return false;
    const qint64 tail = std::min<qint64>(f.size(), 1024);
    f.seek(f.size() - tail);
    return f.read(tail).contains("%%EOF");
}

// Gives the finished PDF under its temporary name the name of the file it replaces, in one step,
// once it is on the disk; with that file's permissions, or those of any new file.
int TakeName(QTemporaryFile& written, const QString& target) {
    const QByteArray from = QFile::encodeName(written.fileName());
    const QByteArray to = QFile::encodeName(target);
    struct stat old {};
    mode_t mode = 0;
    if (::stat(to.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode = ::umask(0);
        ::umask(mode);
        mode = 0666 & ~mode;
    }
    ::chmod(from.constData(), mode);
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (::rename(from.constData(), to.constData()) != 0)
        return Fail("the PDF file could not take its name: " + ToLatin1(target));
    written.setAutoRemove(false);
    return 0;
}

QPageLayout LayoutFor(const std::string& name, bool toFile) {
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    if (Chosen().name == name && Chosen().layout.isValid()) {
        layout = Chosen().layout;
    } else if (!toFile) {
        QPrinterInfo info = QPrinterInfo::printerInfo(Latin1(name));
        if (!info.isNull() && info.defaultPageSize().isValid()) layout.setPageSize(info.defaultPageSize());
    }
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm));
    return layout;
}

} // namespace

int NIReport_New(int* report) {
    if (!report || !QCoreApplication::instance()) return -1;
    Registry& reg = Reg();
    int h = reg.next++;
    reg.reports[h] = std::make_unique<Report>();
    *report = h;
    return 0;
}

int NIReport_SetReportAttribute(int report, int attr, std::string_view text) {
    Report* r = Find(report);
    if (!r || attr < REPORT_PAGE_TEXT_LEFT || attr > REPORT_PAGE_TEXT_RIGHT) return -1;
    r->pageText[attr - REPORT_PAGE_TEXT_LEFT] = Latin1(text);
    return 0;
}

int NIReport_SetTextAttribute(int report, int attr, std::string_view value) {
    Report* r = Find(report);
    if (!r || attr != REPORT_TEXT_TYPEFACE) return -1;
    r->style.typeface = Latin1(value);
    return 0;
}

int NIReport_SetTextAttribute(int report, int attr, double value) {
    Report* r = Find(report);
    if (!r || attr != REPORT_TEXT_SIZE || !(value > 0)) return -1;
    r->style.size = value;
    return 0;
}

int NIReport_SetTextAttribute(int report, int attr, int value) {
    Report* r = Find(report);
    if (!r) return -1;
    switch (attr) {
    case REPORT_TEXT_BOLD:
        r->style.bold = value != 0;
        return 0;
    case REPORT_TEXT_ITALIC:
        r->style.italic = value != 0;
        return 0;
    case REPORT_TEXT_SIZE:
        return NIReport_SetTextAttribute(report, attr, double(value));
    default:
        return -1;
    }
}

int NIReport_AppendLine(int report, std::string_view text) {
    Report* r = Find(report);
    if (!r) return -1;
    r->items.push_back({Item::Line, Latin1(text), r->style, {}});
    return 0;
}

int NIReport_NewLine(int report) {
    return NIReport_AppendLine(report, {});
}

int NIReport_NewPage(int report) {
    Report* r = Find(report);
    if (!r) return -1;
    r->items.push_back({Item::PageBreak, {}, r->style, {}});
    return 0;
}

int NIReport_AppendFile(int report, std::string_view path) {
    Report* r = Find(report);
    if (!r) return -1;
    QFile f(Latin1(path));
    if (!f.open(QIODevice::ReadOnly)) return -2;
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) return -2;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        qsizetype len = end - start;
        if (len > 0 && all[end - 1] == '\r') --len;
        r->items.push_back({Item::Line, QString::fromLatin1(all.constData() + start, len), r->style, {}});
        start = end + 1;
    }
    return 0;
}

int NIReport_AppendImageFile(int report, std::string_view path, std::string_view caption) {
    Report* r = Find(report);
    if (!r) return -1;
    QImage image(Latin1(path));
    if (image.isNull()) return -2;
    // A picture taken at more pixels than the screen's stands for its size on screen.
    const double perScreenPixel = image.dotsPerMeterX() > kScreenDotsPerMetre
                                      ? double(image.dotsPerMeterX()) / kScreenDotsPerMetre
                                      : 1.0;
    const QSizeF screenPixels(image.width() / perScreenPixel, image.height() / perScreenPixel);
    r->items.push_back({Item::Picture, Latin1(caption), r->style, std::move(image), screenPixels});
    return 0;
}

int NIReport_AppendRangeChart(int report, const std::vector<ReportChartColumn>& columns,
                              std::string_view yLabel, std::string_view xLabel, double heightMm,
                              const std::vector<ReportChartMark>& marks, bool fromZero) {
    Report* r = Find(report);
    if (!r || !(heightMm > 0)) return -1;
    Item item{Item::Chart, Latin1(xLabel), r->style, {}};
    item.columns = columns;
    item.marks = marks;
    item.yLabel = Latin1(yLabel);
    item.heightMm = heightMm;
    item.fromZero = fromZero;
    r->items.push_back(std::move(item));
    return 0;
}

int NIReport_NewTempFile(int report, std::string_view suffix, std::string* path) {
    Report* r = Find(report);
    if (!r || !path) return -1;
    QTemporaryFile t(QDir::tempPath() + QStringLiteral("/kx-report-XXXXXX") + Latin1(suffix));
    t.setAutoRemove(false);
    if (!t.open()) return -2;
    const QString name = t.fileName();
    t.close();
    r->tempFiles.push_back(name);
    *path = ToLatin1(name);
    return 0;
}

int NIReport_Print(int report, std::string_view printerName, int) {
    Reg().lastPrintError.clear();
    Report* r = Find(report);
    if (!r) return Fail("no such report");
    const std::string name(printerName);
    if (name.empty()) return Fail("no printer");
    const bool toFile = name.find('/') != std::string::npos;

    // Output to a printer goes through a PDF of our own, handed to CUPS, so that a refused job
    // is known (Qt's own CUPS path does not say). A PDF file is written under a temporary name
    // beside it and takes its name only once it is whole: a failed print leaves a file that was
    // there as it was, and no file where there was none. A path that is no plain file (a device)
    // is written as it is.
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/kx-print-XXXXXX.pdf"));
    QString target;
    if (toFile) {
        target = Latin1(name);
        const QFileInfo fi(target);
        if (fi.isSymLink()) target = fi.symLinkTarget(); // the file the link names, not the link
        if (fi.exists() && !fi.isFile()) target.clear();
    }
    if (!toFile || !target.isEmpty()) {
        spool.setFileTemplate(toFile ? target + QStringLiteral(".XXXXXX") : spool.fileTemplate());
        if (!spool.open())
            return Fail(toFile ? "no file can be made beside " + name : "no room for the print file");
        spool.close();
    }
    const QString out = toFile && target.isEmpty() ? Latin1(name) : spool.fileName();

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setDocName(QStringLiteral("KALORIX Monitoring"));
    printer.setCreator(QStringLiteral("KALORIX Monitoring"));
    printer.setPageLayout(LayoutFor(name, toFile));
    // The dialog's settings count only for the printer or file chosen in it.
    const ChosenPrinter chosen = Chosen().name == name ? Chosen() : ChosenPrinter{};
    report::PageChoice pages = chosen.pages;
    if (!toFile) pages.copies = 1;
    // Grey in the PDF itself: for a file and for a printer alike.
    printer.setColorMode(chosen.greyscale ? QPrinter::GrayScale : QPrinter::Color);
    if (Render(*r, printer, pages) != 0) return -1;
    if (!PdfComplete(out)) return Fail("the PDF file was not written completely: " + name);
    if (toFile) return target.isEmpty() ? 0 : TakeName(spool, target);

    int numOptions = 0;
    cups_option_t* options = nullptr;
    for (const auto& [key, value] : chosen.cupsOptions)
        numOptions = cupsAddOption(key.c_str(), value.c_str(), numOptions, &options);
    if (chosen.pages.copies > 1) {
        numOptions =
            cupsAddOption("copies", std::to_string(chosen.pages.copies).c_str(), numOptions, &options);
        numOptions = cupsAddOption("Collate", chosen.pages.collate ? "True" : "False", numOptions, &options);
    }
    if (chosen.duplex != QPrinter::DuplexNone) {
        const bool portrait = printer.pageLayout().orientation() == QPageLayout::Portrait;
        const bool longSide =
            chosen.duplex == QPrinter::DuplexLongSide || (chosen.duplex == QPrinter::DuplexAuto && portrait);
        numOptions = cupsAddOption("sides", longSide ? "two-sided-long-edge" : "two-sided-short-edge",
                                   numOptions, &options);
    }
    const int job = cupsPrintFile(name.c_str(), QFile::encodeName(out).constData(), "KALORIX Monitoring",
                                  numOptions, options);
    cupsFreeOptions(numOptions, options);
    if (job <= 0) return Fail("the printer refused the job: " + std::string(cupsLastErrorString()));
    return 0;
}

std::string NIReport_LastPrintError() {
    return Reg().lastPrintError;
}

int NIReport_Discard(int report) {
    auto it = Reg().reports.find(report);
    if (it == Reg().reports.end()) return -1;
    for (const QString& f : it->second->tempFiles)
        QFile::remove(f);
    Reg().reports.erase(it);
    return 0;
}

int NIReport_OpenCount() {
    return int(Reg().reports.size());
}

int PrinterSelectPopup(std::string* printer) {
    // Settings count only from the dialog shown now; a host that gives just a name prints as is.
    Chosen() = {};
    std::string chosen;
    if (CurrentDialogHost().printSelect(&chosen) <= 0 || chosen.empty()) return 0;
    *printer = chosen;
    return 1;
}

namespace {

struct PrintDialogAnswer {
    bool pending = false;
    std::string printer;
    bool accept = false;
    std::string pdfFile;
    testing::PrintDialogSettings settings;
};

PrintDialogAnswer& NextAnswer() {
    static PrintDialogAnswer a;
    return a;
}

// Picks the entry of the dialog's printer list and presses Print or Cancel.
void AnswerDialog(QPrintDialog& dlg, const PrintDialogAnswer& a) {
    const QString want = Latin1(a.printer);
    for (QComboBox* list : dlg.findChildren<QComboBox*>()) {
        int index = -1;
        for (int i = 0; i < list->count() && index < 0; ++i) {
            const QString item = list->itemText(i);
            if (a.pdfFile.empty()
                    ? item == want
                    : item.contains(QStringLiteral("PDF")) && item.contains(QStringLiteral("File")))
                index = i;
        }
        if (index < 0 || (a.printer.empty() && a.pdfFile.empty())) continue;
        list->setCurrentIndex(index);
        break;
    }
    if (!a.pdfFile.empty())
        for (QLineEdit* e : dlg.findChildren<QLineEdit*>())
            if (e->objectName() == QStringLiteral("filename")) e->setText(Latin1(a.pdfFile));
    // The settings as a user makes them, in the dialog's own fields.
    const testing::PrintDialogSettings& set = a.settings;
    auto radio = [&](const char* name) { return dlg.findChild<QRadioButton*>(QLatin1String(name)); };
    auto spin = [&](const char* name) { return dlg.findChild<QSpinBox*>(QLatin1String(name)); };
    auto box = [&](const char* name) { return dlg.findChild<QCheckBox*>(QLatin1String(name)); };
    if (set.fromPage > 0 && radio("printRange") && spin("from") && spin("to")) {
        radio("printRange")->click();
        spin("from")->setValue(set.fromPage);
        spin("to")->setValue(set.toPage);
    }
    if (spin("copies")) spin("copies")->setValue(set.copies);
    if (box("collate")) box("collate")->setChecked(set.collate);
    if (box("reverse")) box("reverse")->setChecked(set.reverse);
    if (set.greyscale && radio("grayscale")) radio("grayscale")->click();
    if (a.accept)
        dlg.accept();
    else
        dlg.reject();
}

} // namespace

namespace testing {
void AnswerNextPrintDialog(std::string printer, bool accept, std::string pdfFile,
                           PrintDialogSettings settings) {
    NextAnswer() = {true, std::move(printer), accept, std::move(pdfFile), settings};
}
} // namespace testing

int DialogHost::printSelect(std::string* printer) {
    QPrinter qp(QPrinter::HighResolution);
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    QPrintDialog dlg(&qp, parent);
    // Pages, copies, their order and grey are honoured (NIReport_Print). No selection or current
    // page: the report has neither.
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
                   QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies);
    if (NextAnswer().pending) {
        const PrintDialogAnswer a = NextAnswer();
        NextAnswer().pending = false;
        QTimer::singleShot(0, &dlg, [&dlg, a] { AnswerDialog(dlg, a); });
    }
    if (dlg.exec() != QDialog::Accepted) return 0;
    std::string name = qp.outputFileName().isEmpty()
                           ? ToLatin1(qp.printerName())
                           : ToLatin1(QFileInfo(qp.outputFileName()).absoluteFilePath());
    if (name.empty()) return 0;
    ChosenPrinter c;
    c.name = name;
    c.layout = qp.pageLayout();
    c.pages.copies = std::max(1, qp.copyCount());
    c.pages.collate = qp.collateCopies();
    c.pages.reverse = qp.pageOrder() == QPrinter::LastPageFirst;
    if (qp.printRange() == QPrinter::PageRange && qp.fromPage() > 0)
        c.pages.ranges = {{qp.fromPage(), std::max(qp.fromPage(), qp.toPage())}};
    c.greyscale = qp.colorMode() == QPrinter::GrayScale;
    c.duplex = qp.duplex();
    // A printer's page list and odd or even pages come as options for the print system; they are
    // applied here like the range, so that every page is chosen in one place.
    const QStringList cups =
        qp.printEngine() ? qp.printEngine()->property(kCupsOptions).toStringList() : QStringList();
    for (qsizetype i = 0; i + 1 < cups.size(); i += 2) {
        const std::string key = ToLatin1(cups[i]), value = ToLatin1(cups[i + 1]);
        if (key == "page-ranges") {
            report::ParsePageRanges(value, &c.pages.ranges); // the dialog checked it
        } else if (key == "page-set") {
            c.pages.set = value == "odd"    ? report::PageChoice::Set::Odd
                          : value == "even" ? report::PageChoice::Set::Even
                                            : report::PageChoice::Set::All;
        } else if (key != "copies" && key != "Collate" && key != "sides") {
            c.cupsOptions.emplace_back(key, value);
        }
    }
    Chosen() = std::move(c);
    *printer = name;
    return 1;
}

int SavePanelDisplayToFile(int panel, int top, int left, int height, int width, std::string_view path) {
    detail::PanelRec* p = detail::FindPanel(panel);
    if (!p || !p->widget) return -1;
    detail::FlushStaleFields(); // the figures and colours as they stand now
    QWidget* w = p->widget;
    // A panel on a view that was never shown has never been laid out (its tabs and charts have
    // no size yet): its hidden views are shown for the moment of the picture. Nothing is painted
    // on screen meanwhile, as the event loop does not run.
    std::vector<QWidget*> hidden;
    for (QWidget* a = w; a && !a->isWindow(); a = a->parentWidget())
        if (a->isHidden()) hidden.push_back(a);
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
        (*it)->setVisible(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect area(left, top, width < 0 ? w->width() - left : width,
                     height < 0 ? w->height() - top : height);
    // Drawn at several image pixels per screen pixel: text and lines as sharp as the printer
    // can make them, the layout as on screen. The picture's resolution says so.
    QImage picture;
    if (area.width() > 0 && area.height() > 0) {
        QPixmap pm(area.size() * kPanelPictureScale);
        pm.setDevicePixelRatio(kPanelPictureScale);
        pm.fill(w->palette().window().color());
        w->render(&pm, QPoint(), QRegion(area));
        picture = pm.toImage();
        picture.setDevicePixelRatio(1);
        picture.setDotsPerMeterX(kScreenDotsPerMetre * kPanelPictureScale);
        picture.setDotsPerMeterY(kScreenDotsPerMetre * kPanelPictureScale);
    }
    for (QWidget* a : hidden)
        a->setVisible(false);
    if (picture.isNull()) return -2;
    const QString file = Latin1(path);
    const char* format = file.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ? "BMP" : "PNG";
    return picture.save(file, format) ? 0 : -3;
}

} // namespace rte
